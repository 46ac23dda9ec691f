/*
 * Builds the receivables and payables list page from a configuration record that LedgerListPage
 * consumes, then adds a three-way settlement filter and a settle link on each row. A calculated
 * "btn" field shows "还款" while a row still has an outstanding amount. Clicking the link goes
 * through SettlementFor, which checks right "5" and yields the values that prefill a journal
 * editor (Tf_jzbadd), with the shared editjfid pointing back at the record. Editing a row sets the
 * shared editid and ypicfiles before building Tf_ysyfadd, because that editor reads both while it
 * is being constructed. The other methods override LedgerListPage virtuals for deletion, export
 * title, column titles and the extra search field.
 */
#include "u_ysyf.h"

#include "dialogs.h"
#include "ledgerwidgets.h"
#include "u_data.h"
#include "u_jzbadd.h"
#include "u_ysyfadd.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

#include <cmath>

using namespace vemo;
using namespace vemo::ledger;

namespace {

// One right guards both the settle link and editing or deleting (s.rights.edit below), so both
// share one refusal text.
const QString kChangeRight = QStringLiteral("5");
const QString kChangeRefusal = QStringLiteral("你没有【应收应付修改、删除权限】，请联系您的账本管理员分配权限。");

} // namespace

namespace vemo::ledger {

QString SettleLinkText(double outstanding)
{
    // Rounds to whole cents before comparing with zero, so a floating leftover shows no link. For
    // example, 0.004 gives 0.4, which rounds to 0, so the text is empty. -0.005 gives -0.5, which
    // llround takes away from zero to -1, so the link shows; negative amounts show it as well.
    return std::llround(outstanding * 100) != 0 ? QStringLiteral("还款") : QString();
}

// Only the rights list is consulted; the row's maker and month play no part. The record number
// becomes editjfid, and the row's unit, subject and project are keyed by the journal editor's box
// names jcom, jleixing and jxiangmu.
SettleHandOff SettlementFor(const QStringList &rights, const SettleRow &row)
{
    SettleHandOff h;
    // Without the right, the hand-off carries only the refusal, and allowed stays false.
    if (!rights.contains(kChangeRight)) {
        h.refusal = kChangeRefusal;
        return h;
    }
    h.allowed = true;
    h.editjfid = row.yid;
    h.boxes = {{QStringLiteral("jcom"), row.ycom},
               {QStringLiteral("jleixing"), row.yleixing},
               {QStringLiteral("jxiangmu"), row.yxiangmu}};
    h.amount = row.yyumoney;
    return h;
}

} // namespace vemo::ledger

// The field list fixes each column's type; the three money fields are Currency, and id is the only
// Integer.
LedgerListConfig ReceivableListConfig()
{
    LedgerListConfig s;
    s.pageName = QStringLiteral("F_ysyf");
    s.datasetName = QStringLiteral("cds_ysyfsr");
    s.gridName = QStringLiteral("dbg_ysyfsr");
    const FieldType text = FieldType::String;
    s.fields = {{QStringLiteral("id"), FieldType::Integer}, {QStringLiteral("yid"), text},
                {QStringLiteral("yleixing"), text},         {QStringLiteral("ycom"), text},
                {QStringLiteral("ymoney"), FieldType::Currency}, {QStringLiteral("yother1"), text},
                {QStringLiteral("yxiangmu"), text},         {QStringLiteral("fuser"), text},
                {QStringLiteral("fname"), text},            {QStringLiteral("ydate"), text},
                {QStringLiteral("ypicjson"), text},         {QStringLiteral("ysfmoney"), FieldType::Currency},
                {QStringLiteral("yyumoney"), FieldType::Currency}, {QStringLiteral("ylastdate"), text},
                {QStringLiteral("ypeople"), text}};
    // "btn" is computed per row from yyumoney, so the link follows the outstanding amount as
    // loaded.
    s.addCalculatedFields = [](MemDataset &ds) {
        ds.addCalcField(QStringLiteral("btn"), FieldType::String, QStringLiteral("操作"),
                        [](const MemDataset &d, int row) {
                            return QVariant(SettleLinkText(d.value(row, QStringLiteral("yyumoney")).toDouble()));
                        });
    };
    // The only column with link set; the constructor's linkClicked handler ignores the column name
    // and treats every link click as a settle request.
    GridColumn link = ListColumn("btn", QStringLiteral("操作"), 50);
    link.link = true;
    s.columns = {ListColumn("id", QStringLiteral("id"), 60, false),
                 ListColumn("yid", QStringLiteral("单号"), 120, false),
                 ListColumn("ydate", QStringLiteral("日期"), 130),
                 ListColumn("ycom", QStringLiteral("人员单位"), 200),
                 ListColumn("yleixing", QStringLiteral("收入科目"), 190),
                 ListColumn("ymoney", QStringLiteral("应收金额"), 140),
                 ListColumn("ysfmoney", QStringLiteral("已收款"), 100),
                 ListColumn("yyumoney", QStringLiteral("欠款"), 100),
                 link,
                 ListColumn("yxiangmu", QStringLiteral("业务项目"), 120),
                 ListColumn("ylastdate", QStringLiteral("收款期限"), 150),
                 ListColumn("yother1", QStringLiteral("备注"), 180),
                 ListColumn("ypeople", QStringLiteral("经手人"), 150),
                 ListColumn("fname", QStringLiteral("制单人"), 150)};
    s.dateField = QStringLiteral("ydate");
    // New records get numbers with the same "Y" prefix in Tf_ysyfadd, so both places must change
    // together.
    s.numberField = QStringLiteral("yid");
    s.numberPrefix = QStringLiteral("Y");
    s.numberMenuText = QStringLiteral("[显示/隐藏]单号");
    s.listMethod = QStringLiteral("Wysyflist.getListpage");
    s.panel.secondPlaceholder = QStringLiteral("选择更多查询条件");
    // Maps each search-panel caption to the field it filters; captions lists the same six names in
    // their display order.
    s.panel.keyMap = {{QStringLiteral("科目"), QStringLiteral("yleixing")},
                      {QStringLiteral("人员单位"), QStringLiteral("ycom")},
                      {QStringLiteral("制单人"), QStringLiteral("fname")},
                      {QStringLiteral("业务项目"), QStringLiteral("yxiangmu")},
                      {QStringLiteral("经手人"), QStringLiteral("ypeople")},
                      {QStringLiteral("备注"), QStringLiteral("yother1")}};
    s.panel.captions = {QStringLiteral("人员单位"), QStringLiteral("科目"), QStringLiteral("业务项目"),
                        QStringLiteral("经手人"), QStringLiteral("制单人"), QStringLiteral("备注")};
    s.panel.size = QSize(312, 327);
    // Adding needs right "4", while editing and settling need right "5".
    s.rights.add = QStringLiteral("4");
    s.rights.addRefusal = QStringLiteral("你没有【应收应付增加权限】，请联系您的账本管理员分配权限。");
    s.rights.edit = kChangeRight;
    s.rights.editRefusal = kChangeRefusal;
    s.sumCaption = QStringLiteral("欠款合计：");
    s.rowIndicator = false;
    return s;
}

// The grid font follows sysmain's font only when one is set.
TF_ysyf::TF_ysyf(QWidget *parent) : LedgerListPage(ReceivableListConfig(), parent)
{
    if (sysmain && !sysmain->font.isEmpty()) {
        QFont font = grid->font();
        font.setFamily(sysmain->font);
        grid->setFont(font);
    }
    allButton = new QRadioButton(QStringLiteral("全部"), Group_search);
    openButton = new QRadioButton(QStringLiteral("未还清"), Group_search);
    settledButton = new QRadioButton(QStringLiteral("已还清"), Group_search);
    // Checked before any handler is connected, so no toggled signal sets FHuanqing here; its
    // initial "0" already matches "全部".
    allButton->setChecked(true);
    auto *row = new QHBoxLayout;
    const std::pair<QRadioButton *, const char *> buttons[] = {{allButton, "0"}, {openButton, "1"}, {settledButton, "2"}};
    for (const auto &[button, value] : buttons) {
        row->addWidget(button);
        const QString v = QString::fromLatin1(value);
        // toggled also fires on the button being switched off, so only the button turning on
        // writes its code ("0" all, "1" open, "2" settled).
        connect(button, &QRadioButton::toggled, this, [this, v](bool on) {
            if (on)
                FHuanqing = v;
        });
    }
    Group_search->extraLayout()->addLayout(row);
    connect(grid, &DataGrid::linkClicked, this, [this](const QString &, int row) { dbg_ysyfsrColumns1CellDataLinkClick(row); });
}

// Ignores row numbers outside the dataset. The row's number, unit, subject, project and
// outstanding amount feed SettlementFor. Missing sysmain means an empty rights list, which is
// refused.
void TF_ysyf::dbg_ysyfsrColumns1CellDataLinkClick(int row)
{
    if (row < 0 || row >= dataset->recordCount())
        return;
    SettleRow r;
    r.yid = rowText(row, QStringLiteral("yid"));
    r.ycom = rowText(row, QStringLiteral("ycom"));
    r.yleixing = rowText(row, QStringLiteral("yleixing"));
    r.yxiangmu = rowText(row, QStringLiteral("yxiangmu"));
    r.yyumoney = rowNumber(row, QStringLiteral("yyumoney"));
    const SettleHandOff h = SettlementFor(sysmain ? sysmain->rights : QStringList(), r);
    if (!h.allowed) {
        dialogs().message(this, h.refusal);
        return;
    }
    // The shared editid is emptied and editjfid set to the record number before the journal editor
    // is built.
    editid.clear();
    editjfid = h.editjfid;
    auto *editor = new Tf_jzbadd(this);
    // Boxes are matched by name; a name the editor has no box for is skipped.
    for (auto it = h.boxes.begin(); it != h.boxes.end(); ++it)
        if (QLineEdit *box = editor->box(it.key()))
            setStoredText(box, it.value());
    // The outstanding amount goes in with its sign unchanged.
    editor->amountBox()->setValue(h.amount);
    runEditor(editor);
}

// Delete request lines: the method, the row's yid and id, the session token (empty without
// sysmain) and a fresh timestamp.
QStringList TF_ysyf::deleteFields(int row) const
{
    return {QStringLiteral("s=Wysyflist.jzbdelete"), QStringLiteral("yid=") + rowText(row, QStringLiteral("yid")),
            QStringLiteral("id=") + rowText(row, QStringLiteral("id")),
            QStringLiteral("token=") + (sysmain ? sysmain->token : QString()),
            QStringLiteral("t=") + RequestTimestamp()};
}

QString TF_ysyf::deleteQuestion(int) const
{
    return QStringLiteral("是否确认删除所选记录？");
}

// A negative row means a new record and returns a bare editor. For a row, editid and ypicfiles
// must be set first, since Tf_ysyfadd reads them in its constructor. Eight text boxes are then
// filled by name, and the amount comes from ymoney, the full amount, not yyumoney.
QDialog *TF_ysyf::createEditor(int row)
{
    if (row < 0)
        return new Tf_ysyfadd(this);
    editid = rowText(row, QStringLiteral("id"));
    ypicfiles = rowText(row, QStringLiteral("ypicjson"));
    auto *editor = new Tf_ysyfadd(this);
    for (const char *name : {"yid", "ydate", "yleixing", "yxiangmu", "ypeople", "ycom", "yother1", "ylastdate"}) {
        const QString field = QString::fromLatin1(name);
        if (QLineEdit *box = editor->box(field))
            setStoredText(box, rowText(row, field));
    }
    editor->amountBox()->setValue(rowNumber(row, QStringLiteral("ymoney")));
    editor->lab_zdr->setText(QStringLiteral("制单人：") + rowText(row, QStringLiteral("fname")));
    return editor;
}

QString TF_ysyf::exportTitle() const
{
    return IncomeSide() ? QStringLiteral("应收记账") : QStringLiteral("应付记账");
}

// Three column captions switch between the receiving and paying wording by IncomeSide().
void TF_ysyf::showTitles()
{
    const bool r = IncomeSide();
    grid->setColumnTitle(QStringLiteral("yleixing"), r ? QStringLiteral("收入科目") : QStringLiteral("支出科目"));
    grid->setColumnTitle(QStringLiteral("ymoney"), r ? QStringLiteral("应收金额") : QStringLiteral("应付金额"));
    grid->setColumnTitle(QStringLiteral("ysfmoney"), r ? QStringLiteral("已收款") : QStringLiteral("已付款"));
}

// Sends the radio choice as "huanqing=0", "=1" or "=2".
QStringList TF_ysyf::advancedExtraFields() const
{
    return {QStringLiteral("huanqing=") + FHuanqing};
}
