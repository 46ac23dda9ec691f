/*
 * Sets up the shared entry editor for one journal entry and fills it in. JournalEditorConfig lists
 * the boxes, the two panels' rows and the checks. At construction Tf_jzbadd edits an existing
 * entry when editid, editjfid and jpicfiles have been left by the list; otherwise it starts a new
 * entry with a fresh number and the current user as maker. FormShow sets the labels for the income
 * or expense side and records the amount shown. saveLines gathers the boxes into a JournalEntry
 * and hands it to JournalSaveLines.
 */
#include "u_jzbadd.h"

#include "ledgerlist.h"

#include "ledgerwidgets.h"
#include "u_data.h"

#include <QLabel>
#include <QLineEdit>

using namespace vemo::ledger;

// Read once at construction, so it must be set before each editor is created.
QString jpicfiles;

EntryEditorConfig JournalEditorConfig()
{
    using B = EditorBoxConfig;
    EntryEditorConfig s;
    s.objectName = QStringLiteral("f_jzbadd");
    s.size = QSize(864, 710);
    s.boxes = {
        {QStringLiteral("jid"), QStringLiteral("单号:"), B::Plain, 80, {}, {}, {}, false},
        {QStringLiteral("jdate"), QStringLiteral("日期："), B::Date, 10, {}, {}, {}, true},
        {QStringLiteral("jleixing"), QStringLiteral("收入科目"), B::Lookup, 150, QStringLiteral("可输入可选择"),
         QStringLiteral("请选择【科目】"), {}, true},
        {QStringLiteral("jbank"), QStringLiteral("账户："), B::Lookup, 150, {}, QStringLiteral("请选择【账户】"),
         QStringLiteral("比如现金账户、XX银行账户"), true},
        {QStringLiteral("jcom"), QStringLiteral("单位/人员："), B::Lookup, 150, {}, QStringLiteral("请选择【单位/人员】"),
         QStringLiteral("比如(XX人、XX公司)"), false},
        {QStringLiteral("jmoney"), QStringLiteral("金额："), B::Amount, 16, {}, {}, {}, true},
        {QStringLiteral("jxiangmu"), QStringLiteral("业务项目："), B::Lookup, 150, QStringLiteral("可输入可选择"),
         QStringLiteral("请选择【业务项目】"), {}, false},
        {QStringLiteral("jmark"), QStringLiteral("标签："), B::Lookup, 150, {}, QStringLiteral("请选择【标签】"), {}, false},
        {QStringLiteral("jother1"), QStringLiteral("备用："), B::Lookup, 150, {}, QStringLiteral("请选择【备用】"), {},
         false},
        {QStringLiteral("jother2"), QStringLiteral("备注："), B::Lookup, 200, {}, QStringLiteral("请选择【备注】"), {},
         false},
    };
    // The number box is sized to fit the widest document number.
    s.figureBoxes.insert(QStringLiteral("jid"), WidestDocumentNumber(QString()));
    s.panel1Rows = {{QStringLiteral("jid"), QStringLiteral("jdate")},
                    {QStringLiteral("jleixing"), QStringLiteral("jbank")},
                    {QStringLiteral("jcom"), QStringLiteral("jmoney")},
                    {QStringLiteral("jxiangmu"), QStringLiteral("jmark")}};
    // The second panel holds the two remark boxes, one per row.
    s.panel2Rows = {{QStringLiteral("jother1")}, {QStringLiteral("jother2")}};
    s.checks = JournalEntryChecks();
    s.panelRadius = 20;
    s.successText = QStringLiteral("保存成功！");
    return s;
}

Tf_jzbadd::Tf_jzbadd(QWidget *parent) : EntryEditor(JournalEditorConfig(), parent)
{
    FormCreate();
}

void Tf_jzbadd::FormCreate()
{
    // Copied at construction, so later changes to the shared values do not reach this editor.
    m_editid = editid;
    m_jfid = editjfid;
    setAttachments(!m_editid.isEmpty(), jpicfiles);
    // An edit leaves the boxes and the maker label to the list, which fills them after
    // construction. Only a new entry gets a number, a maker and a side title here.
    if (!m_editid.isEmpty()) {
        setTitle(QStringLiteral("修改记账"));
        return;
    }
    box(QStringLiteral("jid"))->setText(NewDocumentNumber(QString()));
    lab_zdr->setText(QStringLiteral("制单人：") + (sysmain ? sysmain->sname : QString()));
    setTitle(fs2z == QLatin1String("sr") ? QStringLiteral("收入记账") : QStringLiteral("支出记账"));
}

void Tf_jzbadd::FormShow()
{
    const bool income = fs2z == QLatin1String("sr");
    setBoxLabel(QStringLiteral("jleixing"), income ? QStringLiteral("收入科目") : QStringLiteral("支出科目"));
    box(QStringLiteral("jleixing"))
        ->setPlaceholderText(income ? QStringLiteral("比如(销售XX产品，收红包)") : QStringLiteral("比如(购买XX产品，发红包)"));
    box(QStringLiteral("jxiangmu"))->setPlaceholderText(QStringLiteral("比如(XX工程、XX业务)"));
    // If the list filled the amount before the editor was shown, this holds that amount. saveLines
    // sends it together with the amount the box holds at save time.
    m_amountShown = amountBox()->value();
}

QStringList Tf_jzbadd::saveLines() const
{
    JournalEntry e;
    e.jid = box(QStringLiteral("jid"))->text();
    e.jdate = box(QStringLiteral("jdate"))->text();
    e.jleixing = box(QStringLiteral("jleixing"))->text();
    e.jxiangmu = box(QStringLiteral("jxiangmu"))->text();
    e.jmark = box(QStringLiteral("jmark"))->text();
    e.jcom = box(QStringLiteral("jcom"))->text();
    e.jother1 = box(QStringLiteral("jother1"))->text();
    e.jother2 = box(QStringLiteral("jother2"))->text();
    e.jbank = box(QStringLiteral("jbank"))->text();
    e.amount = amountBox()->value();
    e.amountShown = m_amountShown;
    e.fs2z = fs2z;
    e.t = RequestTimestamp();
    // Without sysmain, the ledger, maker and token stay at JournalEntry's defaults.
    if (sysmain) {
        e.fjzb = sysmain->jzbnum;
        e.fname = sysmain->sname;
        e.token = sysmain->token;
    }
    e.jpicjson = attachmentJsonText();
    e.jfid = m_jfid;
    e.editid = m_editid;
    return JournalSaveLines(e);
}
