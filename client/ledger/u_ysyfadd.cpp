/*
 * Builds the receivable and payable editor from an EntryEditorConfig (boxes, panel rows, checks)
 * and turns its boxes into save-request lines. Construction reads the shared editid, ypicfiles and
 * fs2z. A non-empty editid edits that record, with its stored attachments and a read-only number.
 * An empty one starts a new record with a fresh "Y" number and the current user as maker.
 * saveLines gathers the boxes and session values into a ReceivableRecord, and ReceivableSaveLines
 * orders them, choosing insert or update by the editid captured at construction. fs2z equal to
 * "sr" selects the receivable wording, and anything else the payable wording.
 */
#include "u_ysyfadd.h"

#include "ledgerlist.h"
#include "ledgerwidgets.h"
#include "u_data.h"

#include <QLabel>
#include <QLineEdit>

using namespace vemo::ledger;

// Written by the list page just before it builds an editor for an existing row; FormCreate reads
// it once.
QString ypicfiles;

namespace vemo::ledger {

// Both date boxes are required with the same message, and the amount has both a required check and
// an upper-limit check.
QList<EntryCheck> ReceivableChecks()
{
    const QString ydate = QStringLiteral("ydate");
    const QString ymoney = QStringLiteral("ymoney");
    return {
        {EntryCheck::OtherMonth, ydate, OtherMonthEditorText()},
        {EntryCheck::Required, ydate, QStringLiteral("请选择日期")},
        {EntryCheck::Required, QStringLiteral("ylastdate"), QStringLiteral("请选择日期")},
        {EntryCheck::Required, QStringLiteral("ycom"), QStringLiteral("请输入或选择【单位/人员】")},
        {EntryCheck::Required, ymoney, QStringLiteral("请输入金额")},
        {EntryCheck::AmountLimit, ymoney, QStringLiteral("金额不能超过999999999.99")},
    };
}

// Each line is name=value with the value as it stands, unescaped; only the amount is reformatted,
// by FormatMoney00.
QStringList ReceivableSaveLines(const ReceivableRecord &r)
{
    auto line = [](const char *name, const QString &value) { return QString::fromLatin1(name) + u'=' + value; };
    QStringList out{line("yid", r.yid),
                    line("ydate", r.ydate),
                    line("ylastdate", r.ylastdate),
                    line("yxiangmu", r.yxiangmu),
                    line("ycom", r.ycom),
                    line("ymoney", FormatMoney00(r.amount)),
                    line("yleixing", r.yleixing),
                    line("yother1", r.yother1),
                    line("ypeople", r.ypeople),
                    line("t", r.t),
                    line("fs2z", r.fs2z),
                    line("fjzb", r.fjzb),
                    line("fname", r.fname),
                    line("ypicjson", r.ypicjson),
                    line("token", r.token)};
    // The method and id lines come last. With an empty editid they are "s=wysyflist.jzbinsert" and
    // "id=0"; with editid "17" they are "s=wysyflist.jzbupdate" and "id=17".
    if (r.editid.isEmpty())
        out << QStringLiteral("s=wysyflist.jzbinsert") << QStringLiteral("id=0");
    else
        out << QStringLiteral("s=wysyflist.jzbupdate") << line("id", r.editid);
    return out;
}

} // namespace vemo::ledger

EntryEditorConfig ReceivableEditorConfig()
{
    using B = EditorBoxConfig;
    EntryEditorConfig s;
    s.objectName = QStringLiteral("f_ysyfadd");
    s.size = QSize(864, 680);
    s.boxes = {
        {QStringLiteral("yid"), QStringLiteral("单号"), B::Plain, 80, {}, {}, {}, false},
        {QStringLiteral("ydate"), QStringLiteral("日期："), B::Date, 10, {}, {}, {}, true},
        {QStringLiteral("yleixing"), QStringLiteral("收入科目"), B::Lookup, 150, {}, QStringLiteral("请选择【科目】"), {},
         false},
        {QStringLiteral("yxiangmu"), QStringLiteral("业务项目："), B::Lookup, 150, QStringLiteral("可输入可选择"),
         QStringLiteral("请选择【业务项目】"), {}, false},
        {QStringLiteral("ycom"), QStringLiteral("单位/人员："), B::Lookup, 150, {}, QStringLiteral("请选择【单位/人员】"),
         QStringLiteral("比如XX公司、XX人"), true},
        // The star is part of this label, in front.
        {QStringLiteral("ymoney"), QStringLiteral("*金额："), B::Amount, 16, {}, {}, {}, false},
        {QStringLiteral("ylastdate"), QStringLiteral("收款期限："), B::Date, 10, {}, {}, {}, true},
        {QStringLiteral("ypeople"), QStringLiteral("经手人："), B::Lookup, 150, QStringLiteral("可输入可选择"),
         QStringLiteral("请选择【经手人】"), {}, false},
        {QStringLiteral("yother1"), QStringLiteral("备注："), B::Lookup, 200, {}, QStringLiteral("请选择【备注】"), {},
         false},
    };
    // The number box is sized to the widest "Y" number.
    s.figureBoxes.insert(QStringLiteral("yid"), WidestDocumentNumber(QStringLiteral("Y")));
    // The first panel holds three rows of two boxes. The second holds the deadline and handler,
    // then the note alone.
    s.panel1Rows = {{QStringLiteral("yid"), QStringLiteral("ydate")},
                    {QStringLiteral("yleixing"), QStringLiteral("yxiangmu")},
                    {QStringLiteral("ycom"), QStringLiteral("ymoney")}};
    s.panel2Rows = {{QStringLiteral("ylastdate"), QStringLiteral("ypeople")}, {QStringLiteral("yother1")}};
    s.checks = ReceivableChecks();
    s.panelRadius = 30;
    s.successText = QStringLiteral("保存成功");
    s.raiseAfterPick = false;
    s.raiseAfterRefusal = true;
    s.raiseOnFiles = true;
    return s;
}

// FormCreate runs once the EntryEditor base is built, so its box() lookups reach the configured
// boxes.
Tf_ysyfadd::Tf_ysyfadd(QWidget *parent) : EntryEditor(ReceivableEditorConfig(), parent)
{
    FormCreate();
}

void Tf_ysyfadd::FormCreate()
{
    // Captured here so a later change to the shared editid, such as the list's settle link
    // clearing it, cannot retarget this editor's save.
    m_editid = editid;
    // Stored attachments are loaded only when editing; a new record starts with none.
    setAttachments(!m_editid.isEmpty(), ypicfiles);
    const bool receivable = fs2z == QLatin1String("sr");
    if (!m_editid.isEmpty()) {
        // The number is what settling entries point at: it stays as stored.
        box(QStringLiteral("yid"))->setReadOnly(true);
        setTitle(receivable ? QStringLiteral("修改应收记账") : QStringLiteral("修改应付记账"));
        return;
    }
    // A new record gets a fresh number and the signed-in user's name as maker (empty without
    // sysmain).
    box(QStringLiteral("yid"))->setText(NewDocumentNumber(QStringLiteral("Y")));
    lab_zdr->setText(QStringLiteral("制单人：") + (sysmain ? sysmain->sname : QString()));
    setTitle(receivable ? QStringLiteral("应收款记账") : QStringLiteral("应付款记账"));
}

// The subject label and hints follow fs2z each time the dialog shows, not only when it is created.
void Tf_ysyfadd::FormShow()
{
    const bool receivable = fs2z == QLatin1String("sr");
    setBoxLabel(QStringLiteral("yleixing"), receivable ? QStringLiteral("收入科目") : QStringLiteral("支出科目"));
    box(QStringLiteral("yleixing"))
        ->setPlaceholderText(receivable ? QStringLiteral("比如(销售XX产品)") : QStringLiteral("比如(购买XX产品)"));
    box(QStringLiteral("yxiangmu"))->setPlaceholderText(QStringLiteral("比如(XX工程、XX业务)"));
}

// Session fields stay empty without sysmain. The timestamp is taken anew on each save, and the
// attachment list is read from the editor, not from ypicfiles.
QStringList Tf_ysyfadd::saveLines() const
{
    ReceivableRecord r;
    r.yid = box(QStringLiteral("yid"))->text();
    r.ydate = box(QStringLiteral("ydate"))->text();
    r.ylastdate = box(QStringLiteral("ylastdate"))->text();
    r.yxiangmu = box(QStringLiteral("yxiangmu"))->text();
    r.ycom = box(QStringLiteral("ycom"))->text();
    r.yleixing = box(QStringLiteral("yleixing"))->text();
    r.yother1 = box(QStringLiteral("yother1"))->text();
    r.ypeople = box(QStringLiteral("ypeople"))->text();
    r.amount = amountBox()->value();
    r.fs2z = fs2z;
    r.t = RequestTimestamp();
    if (sysmain) {
        r.fjzb = sysmain->jzbnum;
        r.fname = sysmain->sname;
        r.token = sysmain->token;
    }
    r.ypicjson = attachmentJsonText();
    r.editid = m_editid;
    return ReceivableSaveLines(r);
}
