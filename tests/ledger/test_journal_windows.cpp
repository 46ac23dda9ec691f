// The journal windows without a service: texts, lookup buttons, refusals,
// and replies that arrive for a window that is gone.

#include "ledgerpages.h"
#include "ledgertestkit.h"
#include "ledgerwidgets.h"
#include "pictureslots.h"
#include "picturestrip.h"
#include "popupitem.h"
#include "textutil.h"
#include "u_fenlei_sel.h"
#include "u_jzb.h"
#include "u_jzbadd.h"
#include "u_ysyf.h"
#include "u_ysyfadd.h"
#include <QFontMetrics>

#include "calculatordialog.h"
#include "dataset.h"
#include "gridlayout.h"
#include "titlestrip.h"
#include "u_data.h"
#include "u_main.h"
#include "u_style.h"
#include "xhttp.h"

#include "clock.h"
#include "dialogs.h"
#include "fontheight.h"
#include "modalrun.h"

#include <QCalendarWidget>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>

namespace {

using vemo::ledger::AmountEdit;

// Runs the windows with no service behind them. Each request fails, and the windows' replies to
// that failure are what these tests check. Dates come from a fixed clock instead of the system.
class JournalWindowTest : public vemo::test::OfflineLedgerTest {
protected:
    void SetUp() override
    {
        OfflineLedgerTest::SetUp();
        // Used as the maker name shown in the editor.
        sysmain->sname = QStringLiteral("张三");
        // The last second of a day: a test that read the system's date
        // apart from the clock would see the next one.
        clock.set(QDateTime(QDate::currentDate(), QTime(23, 59, 59)));
        // Installed for each test. TearDown removes it before the base fixture tears down.
        vemo::setClock(&clock);
    }
    void TearDown() override
    {
        vemo::setClock(nullptr);
        OfflineLedgerTest::TearDown();
    }

    // Starts out invalid. SetUp gives it the last second of today.
    vemo::FixedClock clock{QDateTime()};
};

} // namespace

// At the default font the editors open at their designed sizes, and the
// lists' grid menu items are 160 by 38 pixels times the zoom, wider only
// for a caption that would be cut.
TEST_F(JournalWindowTest, EditorsAndGridMenuHaveTheirDesignedSizes)
{
    // Each direction builds both editors. Their sizes must not depend on the side.
    for (const char *side : {"sr", "zc"}) {
        SCOPED_TRACE(side);
        fs2z = QString::fromLatin1(side);
        Tf_jzbadd journal;
        Tf_ysyfadd receivable;
        for (QDialog *d : {static_cast<QDialog *>(&journal), static_cast<QDialog *>(&receivable)}) {
            d->show();
            // Lets the shown dialogs finish laying out before their sizes are read.
            QCoreApplication::processEvents();
        }
        EXPECT_EQ(journal.size(), QSize(864, 710));
        EXPECT_EQ(receivable.size(), QSize(864, 680));
        // Lets whatever the editors sent finish before they go out of scope at the end of this
        // pass.
        ASSERT_TRUE(waitIdle());
    }
    // At zoom 1.5 the item height is roundHalfEven(57.0) = 57. The minimum width is
    // roundHalfEven(240.0) = 240.
    for (double bei : {1.0, 1.5}) {
        SCOPED_TRACE(bei);
        sysmain->bei = bei;
        TF_jzb page;
        QMenu *menu = page.Pop_gridset;
        menu->ensurePolished();
        const QFont font = vemo::fontWithHeight(menu->font(), vemo::popupItemFontPixels());
        for (QAction *item : menu->actions()) {
            SCOPED_TRACE(item->text().toStdString());
            const QRect r = menu->actionGeometry(item);
            EXPECT_EQ(r.height(), int(vemo::roundHalfEven(38 * bei)));
            // 5 pixels beyond the caption's advance in the item font is the least width that keeps
            // the caption whole.
            const int need = 5 + QFontMetrics(font).horizontalAdvance(item->text());
            EXPECT_GE(r.width(), need);
            EXPECT_GE(r.width(), int(vemo::roundHalfEven(160 * bei)));
        }
        // No wider than the widest caption needs.
        int widest = int(vemo::roundHalfEven(160 * bei));
        for (QAction *item : menu->actions())
            widest = std::max(widest, 5 + QFontMetrics(font).horizontalAdvance(item->text()));
        EXPECT_EQ(menu->actionGeometry(page.exportItem).width(), widest);
        ASSERT_TRUE(waitIdle());
    }
}

TEST_F(JournalWindowTest, LookupButtonsOpenThePickerWithTheirKindAndTitle)
{
    fs2z = QStringLiteral("zc");
    // No editid, so the editor opens for a new entry.
    editid.clear();
    Tf_jzbadd editor;
    struct Case {
        const char *box, *kind, *title;
    };
    // On the expense side jleixing looks up the zcleixing kind. Every other box always uses the
    // same kind.
    const Case cases[] = {
        {"jleixing", "zcleixing", "请选择【科目】"}, {"jxiangmu", "xiangmu", "请选择【业务项目】"},
        {"jcom", "com", "请选择【单位/人员】"},       {"jbank", "jbank", "请选择【账户】"},
        {"jmark", "jmark", "请选择【标签】"},         {"jother1", "jother1", "请选择【备用】"},
        {"jother2", "jother2", "请选择【备注】"},
    };
    for (const Case &c : cases) {
        auto *box = qobject_cast<vemo::ledger::ButtonEdit *>(editor.box(QString::fromLatin1(c.box)));
        ASSERT_TRUE(box) << c.box;
        box->setText(QStringLiteral("before"));
        QString kind, title;
        int answer = QDialog::Rejected;
        // The box sets pickftype and picktitle before the picker opens. The runner records them
        // and fakes a choice in pickvalue. `answer` decides whether the box takes that choice.
        vemo::setModalRunner([&](QDialog *d) {
            EXPECT_TRUE(qobject_cast<TF_fenlei_sel *>(d));
            kind = pickftype;
            title = picktitle;
            pickvalue = QStringLiteral("选中的值");
            return answer;
        });
        box->button()->trigger();
        EXPECT_EQ(kind, QString::fromUtf8(c.kind)) << c.box;
        EXPECT_EQ(title, QString::fromUtf8(c.title)) << c.box;
        // When the picker is rejected the box keeps its text. When it is accepted, pickvalue
        // replaces the text.
        EXPECT_EQ(box->text(), QStringLiteral("before")) << "cancelled: " << c.box;
        answer = QDialog::Accepted;
        box->button()->trigger();
        EXPECT_EQ(box->text(), QStringLiteral("选中的值")) << c.box;
    }
}

TEST_F(JournalWindowTest, EditorTitlesNumberAndHints)
{
    // With rights {"1"} both directions open a new editor without a refusal message.
    sysmain->rights = {QStringLiteral("1")};
    for (const char *direction : {"sr", "zc"}) {
        fs2z = QString::fromLatin1(direction);
        editid.clear();
        Tf_jzbadd editor;
        editor.show();
        const bool income = fs2z == QLatin1String("sr");
        EXPECT_EQ(editor.windowTitle(), income ? QStringLiteral("收入记账") : QStringLiteral("支出记账"));
        EXPECT_TRUE(editor.label(QStringLiteral("jleixing"))->text().startsWith(income ? QStringLiteral("收入科目")
                                                                                      : QStringLiteral("支出科目")));
        EXPECT_EQ(editor.box(QStringLiteral("jleixing"))->placeholderText(),
                  income ? QStringLiteral("比如(销售XX产品，收红包)") : QStringLiteral("比如(购买XX产品，发红包)"));
        // A new entry gets a 15-character jid.
        EXPECT_EQ(editor.box(QStringLiteral("jid"))->text().size(), 15);
        EXPECT_EQ(editor.lab_zdr->text(), QStringLiteral("制单人：张三"));
        // The date comes from the fixed clock, not from the system date.
        EXPECT_EQ(editor.box(QStringLiteral("jdate"))->text(),
                  clock.now().date().toString(QStringLiteral("yyyy-MM-dd")));
        // Four empty slots; their actions stay off while no list has arrived,
        // and after the list request failed.
        EXPECT_FALSE(editor.pictureArea->isHidden());
        // "图片：" stands left of the strip, on its row.
        const QLabel *picLabel = editor.label(QStringLiteral("pic1"));
        ASSERT_TRUE(picLabel);
        EXPECT_EQ(picLabel->text(), QStringLiteral("图片："));
        EXPECT_TRUE(picLabel->isVisible());
        EXPECT_LE(picLabel->geometry().right(), editor.pictureArea->geometry().left());
        EXPECT_EQ(picLabel->geometry().top(), editor.pictureArea->geometry().top());
        EXPECT_EQ(editor.pictureStrip->lab_up->text(), QStringLiteral("上传"));
        EXPECT_FALSE(editor.pictureStrip->pnl_btn->isEnabled());
        // Cleared just before the wait, so that the picture-list failure is the only message.
        rec->clear();
        ASSERT_TRUE(waitIdle());
        EXPECT_EQ(rec->messages(), QStringList{QStringLiteral("网络可能开小差了，请检查一下网络1009")});
        EXPECT_FALSE(editor.pictureStrip->pnl_btn->isEnabled());
        // After the failed list request the strip holds no attachments.
        EXPECT_EQ(editor.pictures()->attachmentJson(), QByteArray("[]"));
    }
    // An editid puts the editor into edit mode. jid stays empty here, because no stored entry has
    // arrived.
    editid = QStringLiteral("5");
    Tf_jzbadd edit;
    EXPECT_EQ(edit.windowTitle(), QStringLiteral("修改记账"));
    EXPECT_TRUE(edit.box(QStringLiteral("jid"))->text().isEmpty());
}

// The amount's calculator: styled, starting from the box's amount; only
// Enter or OK take its result, Escape and the close picture keep the amount.
TEST_F(JournalWindowTest, CalculatorStartsFromTheAmountAndTakesOnlyItsResult)
{
    // The calculator's font height must follow sysmain->fontsize.
    sysmain->fontsize = 30;
    struct Case {
        const char *keys;
        const char *end; // "esc", "close", "ok", "enter"
        QString amount;  // the box afterwards
    };
    // The box starts at 100.00. "+5=" then OK gives 105.00. "*3" then OK gives 300.00, so OK
    // finishes the pending operation. "/0=" leaves 100.00. A bare "7" then OK replaces the amount
    // with 7.00.
    const Case cases[] = {
        {"7", "esc", "100.00"},  {"7", "close", "100.00"}, {"", "close", "100.00"},
        {"+5=", "ok", "105.00"}, {"*3", "ok", "300.00"},   {"-0.5", "enter", "99.50"},
        {"", "enter", "100.00"}, {"/0=", "ok", "100.00"},  {"7", "ok", "7.00"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.keys) + " " + c.end);
        AmountEdit box;
        box.setValue(100);
        QString started;
        int fontHeight = 0;
        vemo::setModalRunner([&](QDialog *d) {
            auto *calc = qobject_cast<CalculatorDialog *>(d);
            if (!calc)
                return int(QDialog::Rejected);
            started = calc->display();
            fontHeight = fontHeightOf(calc);
            QTest::keyClicks(calc, QString::fromLatin1(c.keys));
            const QString end = QString::fromLatin1(c.end);
            if (end == QLatin1String("esc"))
                QTest::keyClick(calc, Qt::Key_Escape);
            else if (end == QLatin1String("enter"))
                QTest::keyClick(calc, Qt::Key_Return);
            else if (end == QLatin1String("ok"))
                calc->findChild<QPushButton *>(QStringLiteral("calcOk"))->click();
            else
                calc->findChild<vemo::TitleStrip *>()->findChild<QToolButton *>()->click();
            return calc->result();
        });
        box.buttonClicked();
        // Cleared so that later dialogs are not answered by a lambda holding this pass's locals.
        vemo::setModalRunner({});
        EXPECT_EQ(started, QStringLiteral("100"));
        EXPECT_EQ(fontHeight, 30);
        EXPECT_EQ(box.text(), c.amount);
    }
}

// The date boxes' calendar reads Chinese in the display font, also when the
// program's locale is another.
TEST_F(JournalWindowTest, DateBoxCalendarSpeaksChineseInTheDisplayFont)
{
    // The program's locale is set to C to show that the calendar chooses Chinese itself. It is
    // restored before the first ASSERT, so that a failing assertion cannot leave the C locale
    // behind.
    const QLocale before;
    QLocale::setDefault(QLocale::c());
    sysmain->fontsize = 28;
    QWidget panel;
    panel.setObjectName(QStringLiteral("panel"));
    panel.setStyleSheet(QStringLiteral("#panel { background: white; }"));
    // The panel owns the box and deletes it.
    auto *boxPtr = new vemo::ledger::DateBox(&panel);
    vemo::ledger::DateBox &box = *boxPtr;
    box.setDate(QDate(2026, 12, 17));
    panel.show();
    // The button signal opens the calendar as a child of the box.
    emit box.buttonClicked();
    auto *cal = box.findChild<QCalendarWidget *>();
    QLocale::setDefault(before);
    ASSERT_TRUE(cal);
    EXPECT_EQ(cal->locale().language(), QLocale::Chinese);
    EXPECT_EQ(cal->locale().standaloneMonthName(12), QStringLiteral("十二月"));
    EXPECT_EQ(cal->selectedDate(), QDate(2026, 12, 17));
    // The day grid and the month bar too, under a style sheet as in the editors.
    for (QWidget *part : cal->findChildren<QWidget *>()) {
        if (!part->isVisibleTo(cal))
            continue;
        EXPECT_EQ(part->font().family(), sysmain->font) << part->metaObject()->className();
        EXPECT_EQ(part->font().pixelSize(), vemo::fontWithHeight(part->font(), 28).pixelSize())
            << part->metaObject()->className();
    }
    cal->window()->close();
}

// Enter in the picker's edit box saves the value, as its save button does,
// and opens no menu.
TEST_F(JournalWindowTest, EnterInThePickersBoxSaves)
{
    pickftype = QStringLiteral("jbank");
    TF_fenlei_sel picker;
    picker.show();
    ASSERT_TRUE(waitIdle());
    picker.addClick();
    picker.Edt_txt->setText(QStringLiteral("招商银行"));
    // Return sends a Wfenlei.insert with the typed name. It does not open Pop_fenlei and does not
    // close the picker.
    QTest::keyClick(picker.Edt_txt, Qt::Key_Return);
    EXPECT_TRUE(picker.lastRequest().contains(QStringLiteral("s=Wfenlei.insert")));
    EXPECT_TRUE(picker.lastRequest().contains(QStringLiteral("fname=招商银行")));
    EXPECT_FALSE(picker.Pop_fenlei->isVisible());
    EXPECT_TRUE(picker.isVisible());
    // Lets the failing insert finish before the picker is destroyed.
    ASSERT_TRUE(waitIdle());
}

// The delete questions of the journal, the receivables and the picker carry
// the information icon; cancelling sends nothing.
TEST_F(JournalWindowTest, DeleteQuestionsCarryTheInformationIcon)
{
    // With rows dated sysmain->xdate and rights {"2","5"}, each of the three deletes gets as far
    // as its question.
    const QString today = sysmain->xdate;
    sysmain->rights = {QStringLiteral("2"), QStringLiteral("5")};
    fs2z = QStringLiteral("sr");
    TF_jzb journal;
    ASSERT_TRUE(vemo::JsonItemsToDataset(
        *journal.dataset,
        nlohmann::ordered_json::parse(
            QStringLiteral(R"([{"id":7,"jid":"J1","jleixing":"工资","jmark":"","jcom":"","jmoney":35,"jother1":"",
            "jother2":"","jbank":"现金","fuser":"alice01","fname":"张三","jdate":"%1","jxiangmu":"",
            "jpicjson":"[]","jfid":""}])")
                .arg(today)
                .toStdString())));
    TF_ysyf receivables;
    ASSERT_TRUE(vemo::JsonItemsToDataset(
        *receivables.dataset,
        nlohmann::ordered_json::parse(
            QStringLiteral(R"([{"id":8,"yid":"Y1","yleixing":"货款","ycom":"李四","ymoney":100,"yxiangmu":"",
            "yother1":"","fuser":"alice01","fname":"张三","ydate":"%1","ypicjson":"[]","ysfmoney":0,
            "yyumoney":100,"ylastdate":"%1","ypeople":""}])")
                .arg(today)
                .toStdString())));
    TF_fenlei_sel picker;
    picker.cds_fenlei->appendRow({QStringLiteral("3"), QStringLiteral("现金"), QStringLiteral("alice01")});
    picker.cds_fenlei->setCurrentRow(0);
    const std::pair<const char *, std::function<void()>> cases[] = {
        {"journal", [&] { journal.btn_delClick(); }},
        {"receivables", [&] { receivables.btn_delClick(); }},
        {"picker", [&] { picker.deleteClick(); }},
    };
    for (const auto &[name, remove] : cases) {
        SCOPED_TRACE(name);
        rec->clear();
        // The single question is answered No.
        rec->confirmAnswers = {false};
        remove();
        ASSERT_EQ(rec->calls.size(), 1);
        EXPECT_EQ(rec->calls[0].kind, QStringLiteral("confirm"));
        EXPECT_EQ(rec->calls[0].icon, QStringLiteral("information"));
    }
    // After the No, neither the journal nor the picker has sent a request.
    EXPECT_TRUE(journal.lastRequest().isEmpty());
    EXPECT_TRUE(picker.lastRequest().isEmpty());
}

TEST_F(JournalWindowTest, FailedCheckFocusesItsBoxAndSendsNothing)
{
    sysmain->rights = {QStringLiteral("1")};
    fs2z = QStringLiteral("sr");
    editid.clear();
    Tf_jzbadd editor;
    editor.show();
    // Made active so that a failed check can move the keyboard focus into a box.
    QApplication::setActiveWindow(&editor);
    editor.box(QStringLiteral("jleixing"))->setText(QStringLiteral("工资"));
    // With jleixing filled and jbank empty, the check names the account. Focus goes to jbank,
    // nothing is sent, and save stays enabled.
    editor.BCButton5Click();
    EXPECT_EQ(rec->messages(), QStringList{QStringLiteral("请输入或选择【账户】名")});
    EXPECT_EQ(QApplication::focusWidget(), editor.box(QStringLiteral("jbank")));
    EXPECT_TRUE(editor.lastRequest().isEmpty());
    EXPECT_TRUE(editor.BCButton5->isEnabled());
}

TEST_F(JournalWindowTest, RefusalsByRightsSendNothing)
{
    fs2z = QStringLiteral("sr");
    TF_jzb page;
    // One entry made by bob02 on an earlier date, to be refused under each set of rights.
    const auto items = nlohmann::ordered_json::parse(R"([{"id":7,"jid":"J1","jleixing":"工资","jmark":"","jcom":"",
        "jmoney":35,"jother1":"","jother2":"","jbank":"现金","fuser":"bob02","fname":"李四","jdate":"2025-01-02",
        "jxiangmu":"","jpicjson":"[]","jfid":""}])");
    vemo::JsonItemsToDataset(*page.dataset, items);
    ASSERT_EQ(page.dataset->recordCount(), 1);
    // Each refusal must come before any dialog opens.
    vemo::setModalRunner([](QDialog *) -> int {
        ADD_FAILURE() << "no editor opens";
        return QDialog::Rejected;
    });
    struct Case {
        QStringList rights;
        void (TF_jzb::*command)();
        QString message;
    };
    // Each rights set meets a different refusal: no add right, no edit or delete right, another
    // user's entry, and the right over one's own earlier entries.
    const Case cases[] = {
        {{"0"}, &TF_jzb::btn_addClick, "你没有【收支记账增加权限】，请联系您的账本管理员分配权限。"},
        {{"0", "1"}, &TF_jzb::btn_editClick, "你没有【收支记账修改、删除权限】，请联系您的账本管理员分配权限。"},
        {{"2", "7"}, &TF_jzb::btn_delClick, "子账号用户只能修改、删除自己录入的记账，只有管理员才能修改、删除他人记账"},
        {{"2", "99"}, &TF_jzb::btn_editClick, "你没有【增加、修改、删除本人历史记账权限】，请联系您的账本管理员分配权限。"},
    };
    for (const Case &c : cases) {
        rec->clear();
        sysmain->rights = c.rights;
        (page.*c.command)();
        EXPECT_EQ(rec->messages(), QStringList{c.message}) << c.rights.join(',').toStdString();
        EXPECT_TRUE(page.lastRequest().isEmpty());
    }
}

// The editor is gone when its save's reply (here the failed exchange) comes:
// the reply is still told, without the editor.
TEST_F(JournalWindowTest, ReplyForAnEditorThatIsGoneIsToldWithoutIt)
{
    sysmain->rights = {QStringLiteral("1"), QStringLiteral("7")};
    fs2z = QStringLiteral("sr");
    editid.clear();
    // Made on the heap so that it can be deleted while its save is still pending.
    auto *editor = new Tf_jzbadd;
    editor->box(QStringLiteral("jleixing"))->setText(QStringLiteral("工资"));
    editor->box(QStringLiteral("jbank"))->setText(QStringLiteral("现金"));
    editor->amountBox()->setText(QStringLiteral("1"));
    editor->BCButton5Click();
    // The disabled save button shows the request is in flight at the moment of deletion.
    EXPECT_FALSE(editor->BCButton5->isEnabled());
    delete editor;
    ASSERT_TRUE(waitIdle());
    // The failed exchange is still reported exactly once after its editor is gone.
    EXPECT_EQ(rec->messages(), QStringList{QStringLiteral("网络可能开小差了，请检查一下网络1009")});
}

TEST_F(JournalWindowTest, NavigationOpensTheJournalPage)
{
    RegisterLedgerPages();
    TF_main w;
    sysmain->svermsg = QStringLiteral("0");
    w.show();
    sysmain->rights = {QStringLiteral("0")};
    // With rights {"0"} the expense item opens the journal page on the "zc" side. That gives the
    // expense column title and a query with fs2z=zc.
    w.expenseClick();
    auto *page = qobject_cast<TF_jzb *>(w.currentPage());
    ASSERT_TRUE(page);
    EXPECT_EQ(w.lab_title->text(), QStringLiteral("[系统主账套]-支出记账"));
    EXPECT_EQ(page->grid->columnTitle(page->grid->columnIndex(QStringLiteral("jleixing"))), QStringLiteral("支出科目"));
    EXPECT_TRUE(page->lastRequest().contains(QStringLiteral("fs2z=zc")));
    ASSERT_TRUE(waitIdle());
    // The first query failed: the footer still reads 0, and a page button asks for page 1.
    EXPECT_EQ(rec->messages(), QStringList{QStringLiteral("网络可能开小差了，请检查一下网络1009")});
    // The failed first query leaves the footer at 0. The next-page button then asks for page 1.
    EXPECT_EQ(page->lab_now->text(), QStringLiteral("0"));
    page->nextPageButton->click();
    EXPECT_TRUE(page->lastRequest().contains(QStringLiteral("page=1")));
    // Registers TF_jzb with an empty entry, so this test's registration is not used after it.
    TF_main::RegisterPage(QStringLiteral("TF_jzb"), {});
}
