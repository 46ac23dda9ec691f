/*
 * Sets up the shared ledger list page for journal entries. JournalListConfig describes the record
 * fields, grid columns, search-panel keys, list method and rights codes; TF_jzb supplies the
 * row-specific parts: the delete request, its question, the editor and the titles. The editor gets
 * the row through editid, editjfid and jpicfiles, which Tf_jzbadd reads when it is constructed.
 * Whether entries are shown as income or expense follows fs2z and IncomeSide().
 */
#include "u_jzb.h"

#include "ledgerwidgets.h"
#include "u_data.h"
#include "u_jzbadd.h"

#include <QLabel>
#include <QLineEdit>

using namespace vemo;
using namespace vemo::ledger;

// id is an integer and jmoney a currency; all other fields are text. jpicjson and jfid have no
// grid column but are held for the editor and the delete request.
LedgerListConfig JournalListConfig()
{
    LedgerListConfig s;
    s.pageName = QStringLiteral("F_jzb");
    s.datasetName = QStringLiteral("cds_jzbsr");
    s.gridName = QStringLiteral("dbg_jzbsr");
    const FieldType text = FieldType::String;
    s.fields = {{QStringLiteral("id"), FieldType::Integer}, {QStringLiteral("jid"), text},
                {QStringLiteral("jleixing"), text},         {QStringLiteral("jmark"), text},
                {QStringLiteral("jcom"), text},             {QStringLiteral("jmoney"), FieldType::Currency},
                {QStringLiteral("jother1"), text},          {QStringLiteral("jother2"), text},
                {QStringLiteral("jbank"), text},            {QStringLiteral("fuser"), text},
                {QStringLiteral("fname"), text},            {QStringLiteral("jdate"), text},
                {QStringLiteral("jxiangmu"), text},         {QStringLiteral("jpicjson"), text},
                {QStringLiteral("jfid"), text}};
    s.columns = {ListColumn("id", QStringLiteral("id"), 60, false),
                 ListColumn("jid", QStringLiteral("单号"), 140, false),
                 ListColumn("jdate", QStringLiteral("日期"), 125),
                 ListColumn("jcom", QStringLiteral("人员单位"), 200),
                 ListColumn("jleixing", QStringLiteral("收入科目"), 190),
                 ListColumn("jbank", QStringLiteral("账户"), 200),
                 ListColumn("jmoney", QStringLiteral("金额"), 140),
                 ListColumn("jxiangmu", QStringLiteral("业务项目"), 150),
                 ListColumn("jmark", QStringLiteral("标签"), 150),
                 ListColumn("jother1", QStringLiteral("备用"), 180),
                 ListColumn("jother2", QStringLiteral("备注"), 200),
                 ListColumn("fname", QStringLiteral("制单人"), 150)};
    s.dateField = QStringLiteral("jdate");
    s.numberField = QStringLiteral("jid");
    s.numberMenuText = QStringLiteral("[显示/隐藏]单号");
    s.listMethod = QStringLiteral("Wjzblist.getListpage");
    // Each search-panel caption maps to the field it searches. Both lists hold the same nine
    // captions, with captions giving the order shown.
    s.panel.keyMap = {{QStringLiteral("账户"), QStringLiteral("jbank")},
                      {QStringLiteral("科目"), QStringLiteral("jleixing")},
                      {QStringLiteral("业务项目"), QStringLiteral("jxiangmu")},
                      {QStringLiteral("标签"), QStringLiteral("jmark")},
                      {QStringLiteral("单位人员"), QStringLiteral("jcom")},
                      {QStringLiteral("制单人"), QStringLiteral("fname")},
                      {QStringLiteral("金额"), QStringLiteral("jmoney")},
                      {QStringLiteral("备用"), QStringLiteral("jother1")},
                      {QStringLiteral("备注"), QStringLiteral("jother2")}};
    s.panel.captions = {QStringLiteral("账户"), QStringLiteral("业务项目"), QStringLiteral("科目"),
                        QStringLiteral("单位人员"), QStringLiteral("制单人"), QStringLiteral("金额"),
                        QStringLiteral("标签"), QStringLiteral("备注"), QStringLiteral("备用")};
    // Right codes checked before adding and before editing or deleting, each with the refusal text
    // shown when the user lacks it.
    s.rights.add = QStringLiteral("1");
    s.rights.addRefusal = QStringLiteral("你没有【收支记账增加权限】，请联系您的账本管理员分配权限。");
    s.rights.edit = QStringLiteral("2");
    s.rights.editRefusal = QStringLiteral("你没有【收支记账修改、删除权限】，请联系您的账本管理员分配权限。");
    return s;
}

TF_jzb::TF_jzb(QWidget *parent) : LedgerListPage(JournalListConfig(), parent) {}

QStringList TF_jzb::deleteFields(int row) const
{
    // Besides the id, the request carries the row's jfid and amount, taken as grid text.
    return {QStringLiteral("s=Wjzblist.jzbdelete"), QStringLiteral("id=") + rowText(row, QStringLiteral("id")),
            QStringLiteral("jfid=") + rowText(row, QStringLiteral("jfid")),
            QStringLiteral("jmoney=") + rowText(row, QStringLiteral("jmoney")),
            QStringLiteral("token=") + (sysmain ? sysmain->token : QString()),
            QStringLiteral("t=") + RequestTimestamp()};
}

QString TF_jzb::deleteQuestion(int row) const
{
    // The question ends with the row's amount after the currency sign.
    return QStringLiteral("是否确认删除所选记录？￥") + rowText(row, QStringLiteral("jmoney"));
}

QDialog *TF_jzb::createEditor(int row)
{
    // A negative row means a new entry: the editor opens empty and fills its own defaults.
    if (row < 0)
        return new Tf_jzbadd(this);
    // These values must be set before the editor is constructed, because its FormCreate copies
    // them then.
    editid = rowText(row, QStringLiteral("id"));
    editjfid = rowText(row, QStringLiteral("jfid"));
    jpicfiles = rowText(row, QStringLiteral("jpicjson"));
    auto *editor = new Tf_jzbadd(this);
    // Boxes the editor lacks return null and are skipped.
    for (const char *name : {"jid", "jdate", "jxiangmu", "jleixing", "jmark", "jbank", "jcom", "jother1", "jother2"}) {
        const QString field = QString::fromLatin1(name);
        if (QLineEdit *box = editor->box(field))
            setStoredText(box, rowText(row, field));
    }
    const double amount = rowNumber(row, QStringLiteral("jmoney"));
    // On the expense side the stored amount is negated for the box. For example, a stored -25.5
    // shows as 25.5.
    editor->amountBox()->setValue(fs2z == QLatin1String("zc") ? -amount : amount);
    editor->lab_zdr->setText(QStringLiteral("制单人：") + rowText(row, QStringLiteral("fname")));
    return editor;
}

QString TF_jzb::exportTitle() const
{
    return IncomeSide() ? QStringLiteral("日常记账收入") : QStringLiteral("日常记账支出");
}

// The subject column title follows the side shown.
void TF_jzb::showTitles()
{
    grid->setColumnTitle(QStringLiteral("jleixing"), IncomeSide() ? QStringLiteral("收入科目") : QStringLiteral("支出科目"));
}
