// The journal list, its editor and the lookup-list picker against vemoservice.

#include "ledgertestkit.h"
#include "modalrun.h"

#include "ledgerwidgets.h"
#include "u_fenlei_sel.h"
#include "u_jzb.h"
#include "u_jzbadd.h"
#include "u_ysyf.h"
#include "u_ysyfadd.h"

#include "entryeditor.h"
#include "xhttp.h"

#include "datagrid.h"
#include "inifile.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using vemo::ledger::EntryEditor;
using vemo::ledger::LedgerListPage;
using vemo::test::LedgerServiceTest;

namespace {

class JournalServiceTest : public LedgerServiceTest {
protected:
    // Opens the page of a direction and waits for its first query.
    std::unique_ptr<TF_jzb> openPage(const char *direction)
    {
        // The direction is set before the page is built and shown, so its first query and its
        // column titles follow it.
        fs2z = QString::fromLatin1(direction);
        auto page = std::make_unique<TF_jzb>();
        page->show();
        // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions
        // that return void. The page is returned even if the wait fails.
        EXPECT_TRUE(waitIdle());
        return page;
    }

    // Reads a field by name from the page's dataset, in the dataset's own row order, as text.
    static QString cell(const TF_jzb &page, int row, const char *field)
    {
        return page.dataset->value(row, QString::fromLatin1(field)).toString();
    }

    // Answers the editor: fills what `fill` says, presses save twice and
    // waits for the reply.
    void answerEditorWith(std::function<void(Tf_jzbadd &)> fill)
    {
        // Every modal dialog opened while this runner is set goes through the lambda. Anything
        // that is not a Tf_jzbadd is rejected unseen. `fill` is captured by value because the
        // runner is kept after this function returns.
        vemo::setModalRunner([this, fill](QDialog *d) {
            auto *editor = qobject_cast<Tf_jzbadd *>(d);
            if (!editor)
                return int(QDialog::Rejected);
            editor->show();
            fill(*editor);
            // The first press sends the save and disables the button until the reply arrives. The
            // second press then finds it disabled, so the test can expect a single stored record.
            editor->BCButton5Click();
            EXPECT_FALSE(editor->BCButton5->isEnabled());
            editor->BCButton5Click(); // a double press sends nothing more
            EXPECT_TRUE(waitIdle());
            // Taken after waitIdle so that it holds the save request. The test reads it once
            // btn_addClick has returned.
            lastSave = editor->lastRequest();
            editor->hide();
            // The result the save path left on the dialog, which the page acts on once the runner
            // returns.
            return editor->result();
        });
    }

    // Overwritten by each editor that answerEditorWith handles, so it only holds the most recent
    // save.
    QStringList lastSave;
};

} // namespace

TEST_F(JournalServiceTest, QueryPagesAndSortToggle)
{
    const QDate today = QDate::currentDate();
    // Adds 25 income entries, dated today back to today−24, with amounts 1 to 25. Their sum is
    // 25·26/2 = 325. The one expense entry of −7 must not show on an "sr" page.
    for (int i = 0; i < 25; ++i)
        insertEntry(QStringLiteral("sr"), today.addDays(-i), QString::number(i + 1));
    insertEntry(QStringLiteral("zc"), today, QStringLiteral("-7"));
    // With 10 rows a page, the 25 entries span 3 pages of 10, 10 and 5 rows.
    sysmain->perpage = QStringLiteral("10");

    auto page = openPage("sr");
    EXPECT_TRUE(rec->messages().isEmpty()) << rec->messages().join('|').toStdString();
    EXPECT_EQ(page->lab_now->text(), QStringLiteral("1"));
    // lab_count is the page count, not the row count. lab_sum totals every matching entry, not
    // just the 10 rows shown.
    EXPECT_EQ(page->lab_count->text(), QStringLiteral("3"));
    EXPECT_EQ(page->lab_sum->text().toDouble(), 325.0);
    ASSERT_EQ(page->dataset->recordCount(), 10);
    // The default order is newest first, so row 0 is today's entry.
    EXPECT_EQ(cell(*page, 0, "jdate"), today.toString(QStringLiteral("yyyy-MM-dd")));
    EXPECT_EQ(page->grid->columnTitle(page->grid->columnIndex(QStringLiteral("jleixing"))), QStringLiteral("收入科目"));

    page->nextPageButton->click();
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(page->lab_now->text(), QStringLiteral("2"));
    EXPECT_EQ(page->dataset->recordCount(), 10);
    // Page 2 starts with the 11th newest entry, which is today−10.
    EXPECT_EQ(cell(*page, 0, "jdate"), today.addDays(-10).toString(QStringLiteral("yyyy-MM-dd")));
    page->lastPageButton->click();
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(page->lab_now->text(), QStringLiteral("3"));
    EXPECT_EQ(page->dataset->recordCount(), 5);
    // Kept so the next check can prove that the press on the last page sent no request at all.
    const QStringList before = page->lastRequest();
    page->nextPageButton->click(); // on the last page: nothing is sent
    EXPECT_EQ(page->lastRequest(), before);

    // The date title: message first, then the marker and the setting; the
    // rows keep their order until the next query, which carries xsort=1.
    ASSERT_TRUE(page->sortMarkerDown());
    const QString firstBefore = cell(*page, 0, "jdate");
    // The message says the new default sort takes effect on the next query. The marker flips and
    // sysmain->sort becomes 1. The setting is written to jzb_set.ini under myset/sort. The rows
    // already held are not re-sorted.
    page->titleClick(QStringLiteral("jdate"));
    EXPECT_EQ(rec->messages(), QStringList{QStringLiteral("更改默认排序，下次查询生效！")});
    EXPECT_FALSE(page->sortMarkerDown());
    EXPECT_EQ(sysmain->sort, 1);
    EXPECT_EQ(vemo::IniFile(dir.filePath(QStringLiteral("jzb_set.ini"))).readString(QStringLiteral("myset"), QStringLiteral("sort"), {}),
              QStringLiteral("1"));
    EXPECT_EQ(cell(*page, 0, "jdate"), firstBefore);
    // The new query goes back to page 1 with xsort=1. Oldest first puts today−24 in row 0.
    page->btn_search->click();
    ASSERT_TRUE(waitIdle());
    EXPECT_TRUE(page->lastRequest().contains(QStringLiteral("xsort=1")));
    EXPECT_EQ(cell(*page, 0, "jdate"), today.addDays(-24).toString(QStringLiteral("yyyy-MM-dd")));
    EXPECT_EQ(page->lab_now->text(), QStringLiteral("1"));

    // Another title changes nothing.
    page->titleClick(QStringLiteral("jcom"));
    EXPECT_EQ(rec->messages().size(), 1);
    EXPECT_EQ(page->grid->header()->sortIndicatorSection(), page->grid->columnIndex(QStringLiteral("jdate")));
}

TEST_F(JournalServiceTest, AdvancedQueryAndItsPanelMessage)
{
    const QDate today = QDate::currentDate();
    // Two entries of 50 and 150 with different names, so that the amount filter keeps exactly one.
    insertEntry(QStringLiteral("sr"), today, QStringLiteral("50"), QStringLiteral("张三"));
    insertEntry(QStringLiteral("sr"), today, QStringLiteral("150"), QStringLiteral("李四"));
    auto page = openPage("sr");
    ASSERT_EQ(page->dataset->recordCount(), 2);

    page->Edt_key->setText(QStringLiteral("ignored"));
    // The key button opens the advanced panel. It empties the key box and makes it read-only.
    page->Edt_keyButtonClick();
    EXPECT_TRUE(page->Edt_key->text().isEmpty());
    EXPECT_TRUE(page->Edt_key->isReadOnly());
    const QStringList before = page->lastRequest();
    // While the panel is open, the plain search only points the user at the panel's button and
    // sends nothing.
    page->btn_searchClick();
    EXPECT_EQ(rec->messages(), QStringList{QStringLiteral("高级综合查询，请点下面按钮")});
    EXPECT_EQ(page->lastRequest(), before);

    page->Group_search->Com_akey->setCurrentText(QStringLiteral("金额"));
    page->Group_search->Com_atype->setCurrentText(QStringLiteral(">"));
    page->Group_search->Edt_avalue->setText(QStringLiteral("100"));
    // Field 金额, operator ">" and value 100 travel as xkey1=jmoney>!*100, with no xlike parameter.
    // Only the 150 entry (李四) matches.
    page->Group_search->btn_hight->click();
    ASSERT_TRUE(waitIdle());
    EXPECT_TRUE(page->lastRequest().contains(QStringLiteral("xkey1=jmoney>!*100")));
    EXPECT_FALSE(page->lastRequest().join('\n').contains(QStringLiteral("xlike=")));
    ASSERT_EQ(page->dataset->recordCount(), 1);
    EXPECT_EQ(cell(*page, 0, "jcom"), QStringLiteral("李四"));

    // Closing the panel unlocks the key box. A plain search then sends an xkey1 parameter and gets
    // both rows back.
    page->closePanelClick();
    EXPECT_FALSE(page->Edt_key->isReadOnly());
    page->btn_searchClick();
    ASSERT_TRUE(waitIdle());
    EXPECT_TRUE(page->lastRequest().contains(QStringLiteral("xkey1=")));
    EXPECT_EQ(page->dataset->recordCount(), 2);
}

TEST_F(JournalServiceTest, AddEditAndDeleteOfTheRightRow)
{
    auto page = openPage("zc");
    ASSERT_EQ(page->dataset->recordCount(), 0);

    // The first editor adds an expense typed as a positive 35.
    answerEditorWith([](Tf_jzbadd &e) {
        EXPECT_EQ(e.windowTitle(), QStringLiteral("支出记账"));
        e.box(QStringLiteral("jleixing"))->setText(QStringLiteral("餐费"));
        e.box(QStringLiteral("jbank"))->setText(QStringLiteral("现金"));
        e.box(QStringLiteral("jcom"))->setText(QStringLiteral("食堂"));
        e.amountBox()->setText(QStringLiteral("35"));
    });
    page->btn_addClick();
    ASSERT_TRUE(waitIdle());
    // On the expense side the amount is stored negative with two decimals (35 → −35.00). A new
    // entry goes to wjzblist.jzbinsert.
    EXPECT_TRUE(lastSave.contains(QStringLiteral("jmoney=-35.00")));
    EXPECT_TRUE(lastSave.contains(QStringLiteral("s=wjzblist.jzbinsert")));
    EXPECT_EQ(rec->messages(), QStringList{QStringLiteral("保存成功！")});
    ASSERT_EQ(page->dataset->recordCount(), 1) << "one record for two presses";
    EXPECT_EQ(page->dataset->value(0, QStringLiteral("jmoney")).toDouble(), -35.0);

    // A second expense of 12.5 gives two rows. Their order for the same date is not fixed, so
    // later steps find the row by its jleixing.
    answerEditorWith([](Tf_jzbadd &e) {
        e.box(QStringLiteral("jleixing"))->setText(QStringLiteral("车费"));
        e.box(QStringLiteral("jbank"))->setText(QStringLiteral("银行"));
        e.amountBox()->setText(QStringLiteral("12.5"));
    });
    page->btn_addClick();
    ASSERT_TRUE(waitIdle());
    ASSERT_EQ(page->dataset->recordCount(), 2);

    // Edit the row of 35: the editor shows it positive, with the maker.
    int row35 = cell(*page, 0, "jleixing") == QStringLiteral("餐费") ? 0 : 1;
    page->dataset->setCurrentRow(row35);
    // In edit mode the editor shows the stored −35 as 35 and names the maker from sysmain->sname.
    answerEditorWith([](Tf_jzbadd &e) {
        EXPECT_EQ(e.windowTitle(), QStringLiteral("修改记账"));
        EXPECT_EQ(e.box(QStringLiteral("jcom"))->text(), QStringLiteral("食堂"));
        EXPECT_EQ(e.amountBox()->value(), 35.0);
        EXPECT_EQ(e.lab_zdr->text(), QStringLiteral("制单人：") + sysmain->sname);
        e.amountBox()->setText(QStringLiteral("30"));
        e.box(QStringLiteral("jother2"))->setText(QStringLiteral("改过"));
    });
    page->btn_editClick();
    ASSERT_TRUE(waitIdle());
    // An edit goes to wjzblist.jzbupdate. For the change from 35 to 30 it also carries
    // jxmoney=-5.00, and the row then holds −30.
    EXPECT_TRUE(lastSave.contains(QStringLiteral("s=wjzblist.jzbupdate")));
    EXPECT_TRUE(lastSave.contains(QStringLiteral("jxmoney=-5.00")));
    ASSERT_EQ(page->dataset->recordCount(), 2);
    row35 = cell(*page, 0, "jleixing") == QStringLiteral("餐费") ? 0 : 1;
    EXPECT_EQ(page->dataset->value(row35, QStringLiteral("jmoney")).toDouble(), -30.0);
    EXPECT_EQ(cell(*page, row35, "jother2"), QStringLiteral("改过"));

    // Delete that row; the current row moves before the reply arrives.
    rec->clear();
    const QString keptId = cell(*page, 1 - row35, "id");
    page->dataset->setCurrentRow(row35);
    page->btn_delClick();
    ASSERT_EQ(rec->calls.size(), 1);
    EXPECT_EQ(rec->calls[0].kind, QStringLiteral("confirm"));
    // The question shows the row's stored amount, −30.
    EXPECT_EQ(rec->calls[0].text, QStringLiteral("是否确认删除所选记录？￥-30"));
    EXPECT_TRUE(page->lastRequest().contains(QStringLiteral("jmoney=-30")));
    // The current row moves to the other entry before the reply. The reply must still remove the
    // −30 row it was sent for, so the kept id survives.
    page->dataset->setCurrentRow(1 - row35);
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(rec->messages(), QStringList{QStringLiteral("删除成功")});
    ASSERT_EQ(page->dataset->recordCount(), 1);
    EXPECT_EQ(cell(*page, 0, "id"), keptId);

    // What the service holds: one entry, seen again by a new page.
    auto again = openPage("zc");
    ASSERT_EQ(again->dataset->recordCount(), 1);
    EXPECT_EQ(cell(*again, 0, "id"), keptId);
    EXPECT_EQ(again->lab_sum->text().toDouble(), -12.5);
}

// The user closes the editor while its save is on its way: the reply that
// comes after still says "保存成功！" (or the service's refusal) through the
// dialogs, and a stored entry has the list query again.
TEST_F(JournalServiceTest, ASaveAnsweredAfterItsEditorClosedTellsTheUserAndRequeries)
{
    auto journal = openPage("sr");
    // TF_ysyf is built while fs2z is "sr", like the journal page.
    fs2z = QStringLiteral("sr");
    TF_ysyf receivables;
    receivables.show();
    ASSERT_TRUE(waitIdle());
    // One save per case: the page to add on, what to type into its editor, whether the service
    // refuses it, and the message expected on success.
    struct Case {
        const char *name;
        LedgerListPage *page;
        std::function<void(EntryEditor &)> fill;
        bool refused;
        QString message;
    };
    // The third case swaps sysmain->token for an unknown one inside `fill`, so that its save is
    // refused. Each case restores the token after its wait.
    const Case cases[] = {
        {"journal", journal.get(),
         [](EntryEditor &e) {
             e.box(QStringLiteral("jleixing"))->setText(QStringLiteral("工资"));
             e.box(QStringLiteral("jbank"))->setText(QStringLiteral("现金"));
             e.amountBox()->setText(QStringLiteral("88"));
         },
         false, QStringLiteral("保存成功！")},
        {"receivables", &receivables,
         [](EntryEditor &e) {
             e.box(QStringLiteral("ycom"))->setText(QStringLiteral("甲公司"));
             e.amountBox()->setText(QStringLiteral("66"));
         },
         false, QStringLiteral("保存成功")},
        {"journal refused", journal.get(),
         [](EntryEditor &e) {
             e.box(QStringLiteral("jleixing"))->setText(QStringLiteral("工资"));
             e.box(QStringLiteral("jbank"))->setText(QStringLiteral("现金"));
             e.amountBox()->setText(QStringLiteral("77"));
             sysmain->token = QStringLiteral("no-such-token");
         },
         true, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString token = sysmain->token;
        const int rows = c.page->dataset->recordCount();
        bool closedBeforeReply = false;
        // The runner presses save once and closes the editor at once. closedBeforeReply records
        // whether a search thread was still running at that moment, which shows the close came
        // before the reply.
        vemo::setModalRunner([&](QDialog *d) {
            auto *editor = qobject_cast<EntryEditor *>(d);
            if (!editor)
                return int(QDialog::Rejected);
            editor->show();
            c.fill(*editor);
            editor->BCButton5Click();
            closedBeforeReply = TSearchThread::RunningCount() > 0;
            editor->reject(); // the close picture, before the reply
            return editor->result();
        });
        rec->clear();
        // Kept so that the refused case can show no list query followed.
        const QStringList listBefore = c.page->lastRequest();
        c.page->btn_addClick();
        EXPECT_TRUE(closedBeforeReply);
        ASSERT_TRUE(waitIdle());
        // Restored only after the wait, so the refused save went out with the bad token, and the
        // next case runs with the good one.
        sysmain->token = token;
        // Exactly one message, from the reply, although its editor is already closed.
        ASSERT_EQ(rec->messages().size(), 1) << rec->messages().join(u'|').toStdString();
        if (c.refused) {
            EXPECT_FALSE(rec->messages()[0].startsWith(QStringLiteral("保存成功")));
            EXPECT_EQ(c.page->lastRequest(), listBefore);
            EXPECT_EQ(c.page->dataset->recordCount(), rows);
            continue;
        }
        // The journal's success text ends with "！" and the receivables' does not.
        EXPECT_EQ(rec->messages()[0], c.message);
        // A stored entry triggers the list query again, which brings back one more row.
        EXPECT_EQ(c.page->dataset->recordCount(), rows + 1);
    }
}

TEST_F(JournalServiceTest, EntryWithEveryBoxFullOfChineseTextSaves)
{
    auto page = openPage("sr");
    // Every lookup box gets 150 characters, and jother2 gets 200 characters.
    const QString longText = QString(150, QChar(0x6536)); // 收 x 150
    answerEditorWith([&](Tf_jzbadd &e) {
        for (const char *name : {"jleixing", "jbank", "jcom", "jxiangmu", "jmark", "jother1"})
            e.box(QString::fromLatin1(name))->setText(longText);
        e.box(QStringLiteral("jother2"))->setText(QString(200, QChar(0x652F)));
        e.amountBox()->setText(QStringLiteral("1"));
    });
    page->btn_addClick();
    ASSERT_TRUE(waitIdle());
    // The messages are printed on failure, to show why nothing was stored.
    ASSERT_EQ(page->dataset->recordCount(), 1) << rec->messages().join('|').toStdString();
    EXPECT_EQ(cell(*page, 0, "jcom"), longText);

    // The stored texts come back whole into the editor.
    page->dataset->setCurrentRow(0);
    vemo::setModalRunner([&](QDialog *d) {
        auto *e = qobject_cast<Tf_jzbadd *>(d);
        EXPECT_EQ(e->box(QStringLiteral("jother2"))->text(), QString(200, QChar(0x652F)));
        EXPECT_EQ(e->box(QStringLiteral("jcom"))->text(), longText);
        return int(QDialog::Rejected);
    });
    page->btn_editClick();
}

// The boxes and the service count the same units: what a box holds is
// stored whole.
TEST_F(JournalServiceTest, BoxesFullOfCharactersOutsideTheBasicPlaneSaveWhole)
{
    auto page = openPage("sr");
    // 100 characters that each take two UTF-16 units.
    const QString emoji = QStringLiteral("😀").repeated(100);
    QString jid, jcom;
    answerEditorWith([&](Tf_jzbadd &e) {
        e.box(QStringLiteral("jid"))->setText(emoji);
        e.box(QStringLiteral("jcom"))->setText(emoji);
        e.box(QStringLiteral("jleixing"))->setText(QStringLiteral("工资"));
        e.box(QStringLiteral("jbank"))->setText(QStringLiteral("现金"));
        e.amountBox()->setText(QStringLiteral("1"));
        // Read back after setText, so the checks use what each box actually kept rather than what
        // was typed.
        jid = e.box(QStringLiteral("jid"))->text();
        jcom = e.box(QStringLiteral("jcom"))->text();
    });
    page->btn_addClick();
    ASSERT_TRUE(waitIdle());
    ASSERT_EQ(page->dataset->recordCount(), 1) << rec->messages().join('|').toStdString();
    // The jid box keeps 40 of the 100. The stored jid and jcom must equal what their boxes held.
    EXPECT_EQ(jid, QStringLiteral("😀").repeated(40));
    EXPECT_EQ(cell(*page, 0, "jid"), jid);
    EXPECT_EQ(cell(*page, 0, "jcom"), jcom);
}

TEST_F(JournalServiceTest, PickerAddsRenamesAndDeletesValues)
{
    // The picker takes its kind from pickftype and its window title from picktitle.
    pickftype = QStringLiteral("jbank");
    picktitle = QStringLiteral("请选择【账户】");
    auto picker = std::make_unique<TF_fenlei_sel>();
    picker->show();
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(picker->windowTitle(), QStringLiteral("请选择【账户】"));
    EXPECT_EQ(picker->cds_fenlei->recordCount(), 0);

    // While a save is pending, the save button stays disabled.
    auto save = [&](const QString &name) {
        picker->Edt_txt->setText(name);
        picker->saveClick();
        EXPECT_FALSE(picker->saveButton->isEnabled());
        ASSERT_TRUE(waitIdle());
    };
    // addClick opens the edit group for a new value. After the two saves the group is hidden
    // again.
    picker->addClick();
    save(QStringLiteral("现金"));
    picker->addClick();
    save(QStringLiteral("工商银行"));
    EXPECT_EQ(rec->messages(), (QStringList{QStringLiteral("操作成功"), QStringLiteral("操作成功")}));
    ASSERT_EQ(picker->cds_fenlei->recordCount(), 2);
    EXPECT_TRUE(picker->Group_save->isHidden());

    // Gives −1 when no row has that name.
    auto rowOf = [&](const QString &name) {
        for (int r = 0; r < picker->cds_fenlei->recordCount(); ++r)
            if (picker->cds_fenlei->value(r, QStringLiteral("fname")).toString() == name)
                return r;
        return -1;
    };
    // Rename 现金; the current row moves before the reply.
    picker->cds_fenlei->setCurrentRow(rowOf(QStringLiteral("现金")));
    picker->renameClick();
    EXPECT_EQ(picker->Edt_txt->text(), QStringLiteral("现金"));
    picker->Edt_txt->setText(QStringLiteral("现金账户"));
    picker->saveClick();
    EXPECT_TRUE(picker->lastRequest().contains(QStringLiteral("fname=现金账户")));
    EXPECT_FALSE(picker->lastRequest().join('\n').contains(QStringLiteral("ftype=")));
    // The current row moves before the reply. The reply must rename the 现金 row, and 工商银行 must keep
    // its name.
    picker->cds_fenlei->setCurrentRow(rowOf(QStringLiteral("工商银行")));
    ASSERT_TRUE(waitIdle());
    EXPECT_GE(rowOf(QStringLiteral("现金账户")), 0);
    EXPECT_GE(rowOf(QStringLiteral("工商银行")), 0);

    // The filter is a literal match on the rows held.
    picker->Edt_key->setText(QStringLiteral("银行"));
    EXPECT_FALSE(picker->rowShown(rowOf(QStringLiteral("现金账户"))));
    EXPECT_TRUE(picker->rowShown(rowOf(QStringLiteral("工商银行"))));
    picker->Edt_key->setText(QStringLiteral("  "));
    EXPECT_TRUE(picker->rowShown(rowOf(QStringLiteral("现金账户"))));

    // Delete 工商银行 while 现金账户 becomes current.
    picker->cds_fenlei->setCurrentRow(rowOf(QStringLiteral("工商银行")));
    picker->deleteClick();
    // The delete request holds exactly these four fields, with no name or kind.
    EXPECT_EQ(picker->lastRequest().size(), 4); // s, id, token, t
    // Moving the current row before the reply must not change which row is removed.
    picker->cds_fenlei->setCurrentRow(rowOf(QStringLiteral("现金账户")));
    ASSERT_TRUE(waitIdle());
    ASSERT_EQ(picker->cds_fenlei->recordCount(), 1);
    EXPECT_EQ(picker->cds_fenlei->value(0, QStringLiteral("fname")).toString(), QStringLiteral("现金账户"));

    // A new picker of the same kind lists what the service stored; choosing
    // hands the value to the opener.
    auto again = std::make_unique<TF_fenlei_sel>();
    again->show();
    ASSERT_TRUE(waitIdle());
    ASSERT_EQ(again->cds_fenlei->recordCount(), 1);
    again->btn_okClick();
    EXPECT_EQ(again->result(), QDialog::Accepted);
    EXPECT_EQ(pickvalue, QStringLiteral("现金账户"));

    // Another kind holds none of them.
    pickftype = QStringLiteral("jmark");
    auto other = std::make_unique<TF_fenlei_sel>();
    other->show();
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(other->cds_fenlei->recordCount(), 0);
}
