/*
 * Drives the main window TF_main and the pure helpers behind it: navigation decisions by rights,
 * zoom steps, maximise geometry, the navigation table and the clock text. The fixture places the
 * data module, the settings file and the style log in a temporary folder and fixes the clock. It
 * also swaps in a modal runner that records each dialog's class name and rejects it, so no test
 * blocks on a dialog. Messages and confirmations go to the recording dialogs, so a test reads what
 * the user would have been told. Tests then call the window's handlers or click its bar items and
 * check pages, titles, globals, sizes, log lines and the dialogs that were opened.
 */
#include "u_main.h"
#include "weblinks.h"

#include "calculatordialog.h"
#include "u_data.h"
#include "u_style.h"
#include "vemowidgets.h"

#include "clock.h"
#include "dialogs.h"
#include "fontheight.h"
#include "inifile.h"
#include "modalrun.h"
#include "qtdialogs.h"
#include "textutil.h"
#include "titlestrip.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QPointer>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWindow>

#include <gtest/gtest.h>

#include <iterator>
#include <stdexcept>

namespace {

// Every test gets a fresh temporary folder, a fixed clock, recording dialogs and an empty list of
// opened dialogs. TearDown resets the runner, the clock, the log folder and the data module.
class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The data module is pointed at the temporary folder, so jzb_set.ini, which ini() reads
        // and zooming writes, starts anew for each test.
        CreateDataModule(dir.path());
        // Style log lines go to the same folder, and tests count them in the log file named after
        // the fixed clock's day.
        setStyleLogFolder(dir.path());
        // Every read of the current time gets the fixed time, which keeps the clock label and the
        // log file name predictable.
        vemo::setClock(&clock);
        // Each dialog run modally is recorded by class name and answered Rejected without being
        // shown. Tests that need Accepted, or that need to act while a dialog runs, install their
        // own runner.
        vemo::setModalRunner([this](QDialog *d) {
            opened.append(QString::fromLatin1(d->metaObject()->className()));
            return int(QDialog::Rejected);
        });
        // Stand-ins for the ledger pages, so that opening them can be seen.
        for (const char *cls : {"TF_jzb", "TF_jzbtj", "TF_ysyf", "TF_ysyftj"}) {
            // The name is captured by value because the factory is called long after this loop
            // iteration has ended.
            const QString name = QString::fromLatin1(cls);
            // Each factory builds a plain widget named after its page class, so
            // currentPage()->objectName() shows which page the window put in its page area.
            TF_main::RegisterPage(name, [name](QWidget *parent) {
                auto *w = new QWidget(parent);
                w->setObjectName(name);
                return w;
            });
        }
    }
    void TearDown() override
    {
        // Clears the hooks so that a later test, including one that does not use this fixture,
        // does not see this test's runner or clock.
        vemo::setModalRunner({});
        vemo::setClock(nullptr);
        setStyleLogFolder(QString());
        ResetDataModuleForTests();
    }

    QString ini(const char *section, const char *key) const
    {
        return vemo::IniFile(dir.filePath(QStringLiteral("jzb_set.ini")))
            .readString(QString::fromLatin1(section), QString::fromLatin1(key), QStringLiteral("<none>"));
    }

    QTemporaryDir dir;
    vemo::FixedClock clock{QDateTime(QDate(2025, 3, 14), QTime(9, 30, 15))};
    // Collects messages and confirmation calls instead of showing boxes. confirmAnswers supplies,
    // in order, what each confirmation returns.
    vemo::ScopedRecordingDialogs rec;
    // Class names of the dialogs handed to the modal runner, in the order they ran.
    QStringList opened;
};

// Refusal expected from the income, expense and income/expense statistics items when the rights do
// not allow them.
const QString kNoLedger = QStringLiteral("您没有【收支记账查看权限】，请联系您的账本管理员帮你开通权限。");
// Refusal expected from the receivables, payables and receivables statistics items.
const QString kNoRecv = QStringLiteral("您没有【应收应付查看权限】，请联系您的账本管理员帮你开通权限。");
// Refusal expected from sub-user management when the rights are not the administrator's.
const QString kAdmin = QStringLiteral("【该功能仅限管理员操作】，请联系您的账本管理员。");
const QString kAdminPwd = QStringLiteral("【该功能仅限管理员操作】，请联系您的账本管理员帮你修改密码。");

} // namespace

TEST_F(MainWindowTest, NavigationItemsFollowTheRights)
{
    // One row per click: the rights held, the refusal expected (an empty refusal means the item is
    // allowed), and the page, title, fs2z and editjfid expected afterwards.
    struct Case {
        void (TF_main::*handler)();
        QStringList rights;
        QString refusal;  // empty: the page opens
        QString page;     // page class expected in the page area
        QString title;
        QString fs2zAfter;
        QString editjfidAfter;
    };
    const QString none;
    // Rights match whole entries: " 0" with a leading space does not grant income, "33" does not
    // grant receivables statistics, and "99" grants the administrator tools but neither ledger.
    // Only the income and expense pages clear editjfid. Every refused row leaves both globals as
    // they were.
    const Case cases[] = {
        {&TF_main::incomeClick, {"0"}, none, "TF_jzb", "收入记账", "sr", ""},
        {&TF_main::incomeClick, {"3", "99", " 0"}, kNoLedger, none, none, "kept", "Y1"},
        {&TF_main::expenseClick, {"1", "0"}, none, "TF_jzb", "支出记账", "zc", ""},
        {&TF_main::expenseClick, {}, kNoLedger, none, none, "kept", "Y1"},
        {&TF_main::incomeExpenseStatsClick, {"0"}, none, "TF_jzbtj", "收支统计", "srzc", "Y1"},
        {&TF_main::incomeExpenseStatsClick, {"3"}, kNoLedger, none, none, "kept", "Y1"},
        {&TF_main::receivablesClick, {"3"}, none, "TF_ysyf", "应收款管理", "sr", "Y1"},
        {&TF_main::receivablesClick, {"0", "99"}, kNoRecv, none, none, "kept", "Y1"},
        {&TF_main::payablesClick, {"3"}, none, "TF_ysyf", "应付款管理", "zc", "Y1"},
        {&TF_main::receivablesStatsClick, {"3"}, none, "TF_ysyftj", "应收应付款统计", "ysyf", "Y1"},
        {&TF_main::receivablesStatsClick, {"33"}, kNoRecv, none, none, "kept", "Y1"},
        {&TF_main::subUsersClick, {"0", "3"}, kAdmin, none, none, "kept", "Y1"},
        {&TF_main::subUsersClick, {"99"}, none, none, none, "kept", "Y1"},
        {&TF_main::passwordClick, {"9"}, kAdminPwd, none, none, "kept", "Y1"},
        {&TF_main::passwordClick, {"99"}, none, none, none, "kept", "Y1"},
    };
    // One window serves every row, so each row first resets the rights, the globals, the title and
    // the recorded messages it checks.
    TF_main w;
    int row = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(row++);
        sysmain->rights = c.rights;
        fs2z = QStringLiteral("kept");
        editjfid = QStringLiteral("Y1");
        w.lab_title->setText(QStringLiteral("before"));
        rec->clear();
        (w.*c.handler)();
        // A refused click shows exactly one message, and an allowed click shows none.
        EXPECT_EQ(rec->messages(), c.refusal.isEmpty() ? QStringList() : QStringList{c.refusal});
        EXPECT_EQ(fs2z, c.fs2zAfter);
        EXPECT_EQ(editjfid, c.editjfidAfter);
        // With no page expected, the title must still read "before". That covers both refused
        // items and administrator tools that only open a dialog.
        if (c.page.isEmpty()) {
            EXPECT_EQ(w.lab_title->text(), QStringLiteral("before"));
        } else {
            ASSERT_NE(w.currentPage(), nullptr);
            EXPECT_EQ(w.currentPage()->objectName(), c.page);
            // The title is the current book's name in brackets, followed by the page caption.
            EXPECT_EQ(w.lab_title->text(), QStringLiteral("[系统主账套]-") + c.title);
        }
    }
}

TEST(NavigationDecision, AdministratorToolsNameTheirDialogs)
{
    // DecideNavigation is the rule behind the handlers. From an action and the rights, it returns
    // the refusal, page class, dialog class, title and an optional fs2z.
    EXPECT_EQ(DecideNavigation(NavAction::SubUsers, {"99"}).dialogClass, QStringLiteral("TF_system_son"));
    EXPECT_EQ(DecideNavigation(NavAction::AdminPassword, {"99"}).dialogClass, QStringLiteral("TF_sys_pwd"));
    const NavDecision home = DecideNavigation(NavAction::HomePage, {});
    EXPECT_TRUE(home.refusal.isEmpty());
    EXPECT_EQ(home.pageClass, QStringLiteral("Tf_index"));
    EXPECT_EQ(home.title, QStringLiteral("我的主页"));
    // The home page decision carries no fs2z value at all, which is different from carrying an
    // empty one.
    EXPECT_FALSE(home.fs2z.has_value());
}

TEST_F(MainWindowTest, RefusedItemIsStillHighlighted)
{
    TF_main w;
    // The rights allow only the receivables side, so the first click opens TF_ysyf and the second
    // is refused.
    sysmain->rights = {QStringLiteral("3")};
    w.receivablesBar->item(0)->click();
    w.incomeExpenseBar->item(0)->click();
    EXPECT_EQ(rec->messages().last(), kNoLedger);
    // A refused item still takes the check mark from the previous item, but the page it refused
    // leaves the earlier page in place.
    EXPECT_TRUE(w.incomeExpenseBar->isItemChecked(0));
    EXPECT_FALSE(w.receivablesBar->isItemChecked(0));
    EXPECT_EQ(w.currentPage()->objectName(), QStringLiteral("TF_ysyf"));
}

// The checked item is the platform's sky blue, the others white.
TEST_F(MainWindowTest, CheckedNavigationItemIsSkyBlue)
{
    TF_main w;
    w.receivablesBar->item(1)->click();
    // grab() renders the item off screen, so the background colour can be read without showing the
    // window.
    auto background = [](QToolButton *item) { return item->grab().toImage().pixelColor(3, item->height() / 2); };
    EXPECT_EQ(background(w.receivablesBar->item(1)), QColor(0xA6, 0xCA, 0xF0));
    EXPECT_EQ(background(w.receivablesBar->item(0)), QColor(Qt::white));
    EXPECT_EQ(background(w.incomeExpenseBar->item(0)), QColor(Qt::white));
}

TEST_F(MainWindowTest, ClosedPageIsDestroyed)
{
    TF_main w;
    sysmain->rights = {QStringLiteral("0")};
    w.incomeClick();
    QPointer<QWidget> income = w.currentPage();
    ASSERT_TRUE(income);
    w.expenseClick();
    // The old page is hidden at once but deleted later. The QPointer goes null only after the
    // deferred deletes are delivered, and then the page area holds exactly one direct child.
    EXPECT_FALSE(income->isVisible());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(income.isNull());
    ASSERT_TRUE(w.currentPage());
    EXPECT_EQ(w.PnlMain->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly).size(), 1);
}

TEST(ZoomArithmetic, EnlargeStopsAboveTwoAndShrinkRestoresAtOne)
{
    // Zoom arithmetic tested without a window: EnlargeStep and ShrinkStep return whether the
    // factor changes, the new factor, and whether a restore was reached.
    double bei = 1.0;
    for (int i = 0; i < 10; ++i) {
        const ZoomStep s = EnlargeStep(bei);
        ASSERT_TRUE(s.change) << i;
        bei = s.factor;
    }
    // Ten additions of 0.1 to 1.0 land slightly above 2 in binary floating point. That is why the
    // check is greater-than, and why the eleventh step is refused.
    EXPECT_GT(bei, 2.0);
    EXPECT_FALSE(EnlargeStep(bei).change) << "the eleventh click does nothing";
    EXPECT_EQ(ZoomText(bei), QStringLiteral("2")) << "15 significant digits";

    // The stop test is strict. Exactly 2.0 is not above 2, so it still grows once, to 2.1, while
    // 2.05 further down does not.
    const ZoomStep fromTwo = EnlargeStep(2.0);
    EXPECT_TRUE(fromTwo.change);
    EXPECT_DOUBLE_EQ(fromTwo.factor, 2.1);

    // At 1.0 or below, shrinking reports a restore instead of a change. The window turns that into
    // the restore message and writes 1 as the factor.
    EXPECT_TRUE(ShrinkStep(1.0).restored);
    EXPECT_FALSE(ShrinkStep(1.0).change);
    EXPECT_TRUE(ShrinkStep(0.5).restored);
    // A factor the styling takes as 1 steps from 1.
    EXPECT_NEAR(EnlargeStep(0.0).factor, 1.1, 1e-12);
    EXPECT_NEAR(EnlargeStep(-3.0).factor, 1.1, 1e-12);
    EXPECT_TRUE(ShrinkStep(-1.0).restored);
    // Above 1, shrinking subtracts 0.1, so 1.2 goes to 1.1. It is compared within a tolerance
    // because decimal tenths are not exact in binary.
    const ZoomStep down = ShrinkStep(1.2);
    EXPECT_TRUE(down.change);
    EXPECT_NEAR(down.factor, 1.1, 1e-12);
}

TEST_F(MainWindowTest, ZoomCommandsRestyleAndWriteTheFactor)
{
    TF_main w;
    // The design size at zoom 1 is 1440 x 889, and every size below is derived from it.
    ASSERT_EQ(w.size(), QSize(1440, 889));
    w.enlargeClick();
    EXPECT_DOUBLE_EQ(sysmain->bei, 1.1);
    EXPECT_EQ(ini("myset", "bei"), QStringLiteral("1.1"));
    // 1440 x 1.1 = 1584, and 889 x 1.1 = 977.9 rounds to 978. The factor is written to [myset] bei
    // as 1.1.
    EXPECT_EQ(w.size(), QSize(1584, 978));
    EXPECT_EQ(w.incomeExpenseBar->headerHeight(), 26 + 18); // h = 26.4 -> 26

    // Shrinking from 1.1 gives back exactly the design size and shows no message, because the
    // factor actually changed.
    w.shrinkClick();
    EXPECT_NEAR(sysmain->bei, 1.0, 1e-12);
    EXPECT_EQ(w.size(), QSize(1440, 889));
    EXPECT_TRUE(rec->messages().isEmpty());

    // Setting exactly 1.0 removes any drift, so the next shrink is the restore case: one message,
    // 1 written, size unchanged.
    sysmain->bei = 1.0;
    w.shrinkClick();
    EXPECT_EQ(rec->messages(), QStringList{QStringLiteral("已还原到默认大小")});
    EXPECT_EQ(ini("myset", "bei"), QStringLiteral("1"));
    EXPECT_EQ(w.size(), QSize(1440, 889));

    // Exactly 2.0 from the file still grows once, to 2.1.
    sysmain->bei = 2.0;
    w.enlargeClick();
    EXPECT_DOUBLE_EQ(sysmain->bei, 2.1);
    EXPECT_EQ(ini("myset", "bei"), QStringLiteral("2.1"));
    EXPECT_EQ(w.size(), QSize(3024, 1867)); // 1440 x 2.1, 889 x 2.1 = 1866.9

    // 2.05 is above 2, so enlarging leaves both the factor and the window size as they were.
    sysmain->bei = 2.05;
    const QSize before = w.size();
    w.enlargeClick();
    EXPECT_DOUBLE_EQ(sysmain->bei, 2.05);
    EXPECT_EQ(w.size(), before);
}

// A zoom whose factor cannot be written says so, as the settings dialog does.
TEST_F(MainWindowTest, ZoomReportsASettingsFileThatCannotBeWritten)
{
    TF_main w;
    const QString file = dir.filePath(QStringLiteral("jzb_set.ini"));
    QFile::remove(file);
    // A folder at the file's path makes the settings write fail without changing any permissions.
    ASSERT_TRUE(QDir().mkdir(file)); // a folder in the file's place
    w.enlargeClick();
    sysmain->bei = 1.0;
    w.shrinkClick();
    const QStringList shown = rec->messages();
    // The enlarge reports its failed save. The restore reports its failed save first and then the
    // restore notice, which gives three messages in that order.
    ASSERT_EQ(shown.size(), 3);
    EXPECT_TRUE(shown[0].startsWith(QStringLiteral("设置保存失败："))) << shown[0].toStdString();
    EXPECT_TRUE(shown[1].startsWith(QStringLiteral("设置保存失败：")));
    EXPECT_EQ(shown[2], QStringLiteral("已还原到默认大小"));
}

// Opening the calculator again shows it as and where it was left; it is
// styled anew only after the display settings changed.
TEST_F(MainWindowTest, CalculatorIsStyledOnceUntilTheSettingsChange)
{
    TF_main w;
    auto styledLines = [this] {
        QFile log(dir.filePath(QStringLiteral("2025_03_14.txt")));
        // A missing log gives -1, so a log that was never written fails the count check instead of
        // passing as zero lines.
        if (!log.open(QIODevice::ReadOnly))
            return qsizetype(-1);
        return QString::fromUtf8(log.readAll()).count(QStringLiteral("jisuanqi["));
    };
    w.calculatorClick();
    // The first open styles the dialog and writes three log lines for it.
    EXPECT_EQ(styledLines(), 3);
    const QSize designed = w.jisuanqi->size();
    const QPoint moved = w.jisuanqi->pos() + QPoint(40, 30);
    w.jisuanqi->move(moved);
    // Two more opens neither restyle the dialog nor move it back from where it was dragged.
    w.calculatorClick();
    w.calculatorClick();
    EXPECT_EQ(styledLines(), 3);
    EXPECT_EQ(w.jisuanqi->pos(), moved);

    // Enlarging changes the display settings, so the next open styles again (three more lines) and
    // the open after that does not.
    w.enlargeClick();
    w.calculatorClick();
    w.calculatorClick();
    EXPECT_EQ(styledLines(), 6);
    // The new width is the design width times 1.1, rounded half to even.
    EXPECT_EQ(w.jisuanqi->width(), int(vemo::roundHalfEven(designed.width() * 1.1)));
    // Five clicks in all, and each one runs the same dialog through the modal runner.
    EXPECT_EQ(opened.count(QStringLiteral("CalculatorDialog")), 5);
}

TEST(MaximiseToggle, Geometry)
{
    struct Case {
        QRect window;
        QSize screen;
        int taskbar;
        QRect expected;
    };
    // Rows whose window is as wide as the screen expect a restore rect of at most 1440 x 900,
    // centred on the whole screen. For example, x = (1920 - 1440) / 2 = 240 and y = (1080 - 900) /
    // 2 = 90. Narrower windows expect the screen less the taskbar: 1920 x 1040, or 1366 x 738.
    const Case cases[] = {
        {{0, 0, 1920, 1040}, {1920, 1080}, 40, {240, 90, 1440, 900}},
        {{0, 0, 1366, 728}, {1366, 768}, 40, {0, 25, 1366, 718}},
        {{0, 0, 1441, 900}, {1441, 901}, 0, {0, 0, 1440, 900}}, // halves toward zero
        {{100, 50, 1440, 889}, {1920, 1080}, 40, {0, 0, 1920, 1040}},
        {{0, 0, 1365, 700}, {1366, 768}, 30, {0, 0, 1366, 738}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(MaximiseToggleGeometry(c.window, c.screen, c.taskbar), c.expected) << c.screen.width();
}

// The program's main window: created and styled (with its log lines) before
// login, its controls built on the first show and styled the same way.
TEST_F(MainWindowTest, ControlsBuiltAtFirstShowAreStyledAsAtCreation)
{
    sysmain->fontsize = 30;
    sysmain->bei = 1.2;
    // The window built with its controls at once is hidden. The log is then removed, so the lines
    // counted next come only from the second window.
    TF_main now;
    now.hide();
    QFile::remove(dir.filePath(QStringLiteral("2025_03_14.txt")));

    // AtFirstShow leaves the controls unbuilt, but the window is already sized and has logged its
    // three style lines at construction.
    TF_main later(nullptr, TF_main::Contents::AtFirstShow);
    EXPECT_EQ(later.incomeExpenseBar, nullptr);
    EXPECT_EQ(later.size(), now.size());
    QFile log(dir.filePath(QStringLiteral("2025_03_14.txt")));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(log.readAll()).count(QStringLiteral("F_main[")), 3);
    log.close();

    // After the first show, the deferred controls exist and match the first window's header
    // height, icon sizes, button size and label fonts. The log gains no lines, so the late
    // controls are styled without logging again.
    later.show();
    ASSERT_NE(later.incomeExpenseBar, nullptr);
    EXPECT_EQ(later.size(), now.size());
    EXPECT_EQ(later.incomeExpenseBar->headerHeight(), now.incomeExpenseBar->headerHeight());
    EXPECT_EQ(later.incomeExpenseBar->item(0)->iconSize(), now.incomeExpenseBar->item(0)->iconSize());
    EXPECT_EQ(later.homeButton->size(), now.homeButton->size());
    for (const auto &[a, b] : {std::pair{later.lab_fname, now.lab_fname}, std::pair{later.lab_jzbname, now.lab_jzbname}})
        EXPECT_EQ(a->font(), b->font()) << a->objectName().toStdString();
    // The first show also opens the home page, whose title is then shown.
    EXPECT_EQ(later.lab_title->text(), QStringLiteral("[系统主账套]-我的主页"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(log.readAll()).count(QStringLiteral("F_main[")), 3) << "no more lines";
}

TEST_F(MainWindowTest, ClockShowsTheInjectedTime)
{
    // ClockText keeps hours and minutes only, dropping the seconds, and ends with a space.
    EXPECT_EQ(ClockText(clock.now()), QStringLiteral("电脑时间:2025-03-14 09:30 "));
    TF_main w;
    w.clockTick();
    EXPECT_EQ(w.lab_time->text(), QStringLiteral("电脑时间:2025-03-14 09:30 "));
    // The label is refreshed every 30 000 ms, so it can trail the clock by up to half a minute.
    EXPECT_EQ(w.clockTimer->interval(), 30000);
    // advance takes seconds, so 60 moves the label on by one minute.
    clock.advance(60);
    w.clockTick();
    EXPECT_EQ(w.lab_time->text(), QStringLiteral("电脑时间:2025-03-14 09:31 "));
}

TEST_F(MainWindowTest, FirstShowFillsTheUserPanelAndOffersTheUpgrade)
{
    sysmain->sname = QStringLiteral("张三");
    sysmain->suser = QStringLiteral("alice01");
    sysmain->svermsg = QStringLiteral("发现新版本 2.0");
    TF_main w;
    bool mainOnScreen = false;
    // This runner also notes whether the main window was visible and exposed at the moment the
    // upgrade offer ran.
    vemo::setModalRunner([&](QDialog *d) {
        opened.append(QString::fromLatin1(d->metaObject()->className()));
        mainOnScreen = w.isVisible() && w.windowHandle() && w.windowHandle()->isExposed();
        return int(QDialog::Rejected);
    });
    w.show();
    EXPECT_EQ(w.lab_fname->text(), QStringLiteral("张三"));
    EXPECT_EQ(w.lab_fuser->text(), QStringLiteral("alice01"));
    EXPECT_EQ(w.lab_title->text(), QStringLiteral("[系统主账套]-我的主页"));
    // The offer is queued rather than run inside show(), and qWaitFor spins the event loop until
    // it arrives.
    EXPECT_TRUE(opened.isEmpty()) << "the offer follows the main window";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !opened.isEmpty(); }));
    EXPECT_EQ(opened, QStringList{QStringLiteral("TF_up")});
    EXPECT_TRUE(mainOnScreen);
    // Hiding and showing the window again must not queue a second offer.
    w.hide();
    w.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(opened.size(), 1) << "offered once";
}

TEST_F(MainWindowTest, NoUpgradeOfferWhenThereIsNoNewVersion)
{
    // A version message of "0" means there is no new version, so showing the window offers
    // nothing.
    sysmain->svermsg = QStringLiteral("0");
    TF_main w;
    w.show();
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(MainWindowTest, UpgradeCheckWithoutNewVersionAsksAndRestoresTheNote)
{
    sysmain->svermsg = QStringLiteral("0");
    TF_main w;
    // The first confirmation is declined and opens nothing. The second chooses the forced repair,
    // which opens the upgrade dialog.
    rec->confirmAnswers = {false, true};
    w.Lab_upClick();
    EXPECT_TRUE(opened.isEmpty());
    w.Lab_upClick();
    ASSERT_EQ(rec->calls.size(), 2);
    EXPECT_EQ(rec->calls[1].title, QStringLiteral("软件升级检测"));
    EXPECT_EQ(rec->calls[1].text, QStringLiteral("没有发现新版本，如果有异常问题可以尝试强制修复"));
    EXPECT_EQ(rec->calls[1].buttons, QStringList({QStringLiteral("强制升级修复软件"), QStringLiteral("关闭")}));
    EXPECT_EQ(opened, QStringList{QStringLiteral("TF_up")});
    // The forced upgrade path leaves the version message as it found it.
    EXPECT_EQ(sysmain->svermsg, QStringLiteral("0"));
}

TEST_F(MainWindowTest, SeveralSectionsOpenAtOnce)
{
    TF_main w;
    // The two ledger bars start open and the other two start collapsed. A header click toggles
    // only its own bar, so several sections can be open at once.
    EXPECT_FALSE(w.incomeExpenseBar->isCollapsed());
    EXPECT_FALSE(w.receivablesBar->isCollapsed());
    EXPECT_TRUE(w.settingsBar->isCollapsed());
    EXPECT_TRUE(w.moreBar->isCollapsed());
    w.settingsBar->header()->click();
    w.moreBar->header()->click();
    EXPECT_FALSE(w.settingsBar->isCollapsed());
    EXPECT_FALSE(w.moreBar->isCollapsed());
    EXPECT_FALSE(w.incomeExpenseBar->isCollapsed());
    w.incomeExpenseBar->header()->click();
    EXPECT_TRUE(w.incomeExpenseBar->isCollapsed());
    EXPECT_FALSE(w.receivablesBar->isCollapsed());
}

TEST_F(MainWindowTest, SupportToolsOpenTheirWindows)
{
    struct Case {
        void (TF_main::*handler)();
        QString dialog;
    };
    const Case cases[] = {
        {&TF_main::Lab_kefuClick, "TF_okefu"},      {&TF_main::Lab_shoujiClick, "TF_oshouji"},
        {&TF_main::img_zhiset1Click, "TF_sys_set"}, {&TF_main::calculatorClick, "CalculatorDialog"},
        {&TF_main::Lab_upRightClick, "TF_up"},
    };
    TF_main w;
    for (const Case &c : cases) {
        // Cleared for each row, so each handler must open exactly its own dialog and nothing else.
        opened.clear();
        (w.*c.handler)();
        EXPECT_EQ(opened, QStringList{c.dialog});
    }
}

// "帮助中心" opens the maker's site; when no browser can be started, the user
// reads the address instead.
TEST_F(MainWindowTest, HelpCentreTellsTheAddressWhenNoBrowserStarts)
{
    TF_main w;
    for (bool started : {true, false}) {
        QList<QUrl> asked;
        // The opener records the requested URL and reports success or failure as the loop variable
        // says. On failure, the message must contain the address text.
        vemo::setUrlOpener([&](const QUrl &url) {
            asked.append(url);
            return started;
        });
        rec->clear();
        w.helpCentreClick();
        EXPECT_EQ(asked, QList<QUrl>{vemo::makerSiteUrl()});
        if (started) {
            EXPECT_TRUE(rec->messages().isEmpty());
        } else {
            ASSERT_EQ(rec->messages().size(), 1);
            EXPECT_TRUE(rec->messages()[0].contains(vemo::makerSiteUrl().toString()))
                << rec->messages()[0].toStdString();
        }
    }
    // Reset here because TearDown does not reset the URL opener.
    vemo::setUrlOpener({});
}

TEST_F(MainWindowTest, SettingsDialogOkRestylesAndOpensTheHomePage)
{
    TF_main w;
    w.lab_title->setText(QStringLiteral("before"));
    // Accepting the settings dialog restyles with font size 30, giving a header of 30 + 18. The
    // window keeps its design size at zoom 1 and opens the home page.
    vemo::setModalRunner([](QDialog *) { return int(QDialog::Accepted); });
    sysmain->fontsize = 30;
    w.img_zhiset1Click();
    EXPECT_EQ(w.lab_title->text(), QStringLiteral("[系统主账套]-我的主页"));
    EXPECT_EQ(w.incomeExpenseBar->headerHeight(), 30 + 18);
    EXPECT_EQ(w.size(), QSize(1440, 889));
}

// A page that fails while it is built leaves its title over an empty page
// area, and no box.
TEST_F(MainWindowTest, PageThatFailsToBuildLeavesItsTitleOverAnEmptyArea)
{
    // Replaces the income page's factory with one that throws while the page is being built.
    TF_main::RegisterPage(QStringLiteral("TF_jzb"), [](QWidget *) -> QWidget * {
        throw std::runtime_error("page failed");
    });
    TF_main w;
    w.show();
    QPointer<QWidget> home = w.currentPage();
    ASSERT_TRUE(home);
    sysmain->rights = {QStringLiteral("0")};
    editjfid = QStringLiteral("Y1");
    w.incomeClick();
    // fs2z and editjfid are set before the page is built, so they change even though the build
    // fails.
    EXPECT_EQ(fs2z, QStringLiteral("sr"));
    EXPECT_TRUE(editjfid.isEmpty());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The earlier home page is still closed, the page area is left with no child, the title names
    // the failed page, and no message is shown.
    EXPECT_TRUE(home.isNull()) << "the page shown before is closed";
    EXPECT_EQ(w.currentPage(), nullptr);
    EXPECT_TRUE(w.PnlMain->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly).isEmpty());
    EXPECT_EQ(w.lab_title->text(), QStringLiteral("[系统主账套]-收入记账"));
    EXPECT_TRUE(rec->messages().isEmpty());
}

TEST_F(MainWindowTest, AccountToolsOpenTheirWindows)
{
    struct Case {
        void (TF_main::*handler)();
        QStringList rights;
        QString dialog;
    };
    const Case cases[] = {
        {&TF_main::subUsersClick, {"99"}, "TF_system_son"},
        {&TF_main::passwordClick, {"99"}, "TF_sys_pwd"},
        {&TF_main::btn_jzbnumClick, {"0"}, "Tf_jzbnum"},
        {&TF_main::subUsersClick, {"0"}, ""},
    };
    TF_main w;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.dialog.toStdString());
        sysmain->rights = c.rights;
        opened.clear();
        (w.*c.handler)();
        EXPECT_EQ(opened, c.dialog.isEmpty() ? QStringList() : QStringList{c.dialog});
    }
    // The user panel's switch button opens the book window too.
    opened.clear();
    // The user panel's switch button runs the same book dialog as the settings bar item.
    w.bookSwitchButton->click();
    EXPECT_EQ(opened, QStringList{QStringLiteral("Tf_jzbnum")});
}

TEST_F(MainWindowTest, BookSwitchShowsTheNewBookAndOpensTheHomePage)
{
    TF_main w;
    w.lab_title->setText(QStringLiteral("before"));
    // A rejected book dialog leaves the book label and the title untouched.
    vemo::setModalRunner([](QDialog *) { return int(QDialog::Rejected); });
    w.btn_jzbnumClick();
    EXPECT_EQ(w.lab_jzbname->text(), QStringLiteral("系统主账套"));
    EXPECT_EQ(w.lab_title->text(), QStringLiteral("before")) << "no switch, nothing changes";

    // This runner acts as the book dialog: it sets the new book in sysmain before accepting. The
    // window then shows that book and opens the home page under its name.
    vemo::setModalRunner([](QDialog *) {
        sysmain->jzbnum = QStringLiteral("jzb01");
        sysmain->jzbname = QStringLiteral("门店");
        return int(QDialog::Accepted);
    });
    w.btn_jzbnumClick();
    EXPECT_EQ(w.lab_jzbname->text(), QStringLiteral("门店"));
    EXPECT_EQ(w.lab_title->text(), QStringLiteral("[门店]-我的主页"));
    ASSERT_NE(w.currentPage(), nullptr);
}

// The bars, their captions and what each item runs, top to bottom.
TEST(NavigationTable, BarsItemsAndTheirActions)
{
    using A = NavAction;
    const struct {
        QString name, caption;
        bool collapsed;
        QStringList items;
        QList<NavAction> actions;
    } expected[] = {
        {"incomeExpenseBar",
         "日常收支记账",
         false,
         {"收入记账", "支出记账", "收支综合统计"},
         {A::Income, A::Expense, A::IncomeExpenseStats}},
        {"receivablesBar",
         "应收应付款管理",
         false,
         {"应收款管理", "应付款管理", "应收应付统计"},
         {A::Receivables, A::Payables, A::ReceivablesStats}},
        {"settingsBar",
         "系统设置",
         true,
         {"账套切换", "子用户管理", "管理员修改密码"},
         {A::BookSwitch, A::SubUsers, A::AdminPassword}},
        {"moreBar",
         "更多介绍",
         true,
         {"手机版下载", "软件升级", "客服中心", "帮助中心"},
         {A::MobileApp, A::Upgrade, A::Service, A::HelpCentre}},
    };
    // The table lists the bars from top to bottom, each with its name, caption, starting state and
    // items with their actions.
    const QList<NavBarSpec> &table = NavigationTable();
    ASSERT_EQ(table.size(), int(std::size(expected)));
    for (int b = 0; b < table.size(); ++b) {
        SCOPED_TRACE(b);
        EXPECT_EQ(table[b].name, expected[b].name);
        EXPECT_EQ(table[b].caption, expected[b].caption);
        EXPECT_EQ(table[b].collapsed, expected[b].collapsed);
        QStringList captions;
        QList<NavAction> actions;
        for (const NavItemSpec &item : table[b].items) {
            captions << item.caption;
            actions << item.action;
        }
        EXPECT_EQ(captions, expected[b].items);
        EXPECT_EQ(actions, expected[b].actions);
    }
    // Actions that are tools decide no page, no dialog and no refusal.
    for (NavAction a : {A::BookSwitch, A::MobileApp, A::Upgrade, A::Service, A::HelpCentre}) {
        const NavDecision d = DecideNavigation(a, {});
        EXPECT_TRUE(d.refusal.isEmpty() && d.pageClass.isEmpty() && d.dialogClass.isEmpty());
    }
}

// The window's bars are the table's, and their items run their actions.
TEST_F(MainWindowTest, NavigationBarsAreBuiltFromTheTable)
{
    TF_main w;
    const QList<NavBarSpec> &table = NavigationTable();
    for (const NavBarSpec &entry : table) {
        // Bars are found by object name, so each one's name must equal the table entry's name.
        auto *bar = w.findChild<NavBar *>(entry.name);
        ASSERT_NE(bar, nullptr) << entry.name.toStdString();
        EXPECT_EQ(bar->caption(), entry.caption);
        ASSERT_EQ(bar->count(), entry.items.size());
        for (int i = 0; i < bar->count(); ++i)
            EXPECT_EQ(bar->item(i)->text(), entry.items[i].caption);
    }
    EXPECT_EQ(w.settingsBar->objectName(), QStringLiteral("settingsBar"));
    // Administrator rights, so the sub-user and password items open their dialogs instead of
    // refusing.
    sysmain->rights = {QStringLiteral("99")};
    const struct {
        NavBar *bar;
        int item;
        QString dialog;
    } cases[] = {{w.settingsBar, 0, "Tf_jzbnum"},
                 {w.settingsBar, 1, "TF_system_son"},
                 {w.settingsBar, 2, "TF_sys_pwd"},
                 {w.moreBar, 0, "TF_oshouji"},
                 {w.moreBar, 2, "TF_okefu"}};
    for (const auto &c : cases) {
        opened.clear();
        c.bar->item(c.item)->click();
        EXPECT_EQ(opened, QStringList{c.dialog});
        // Opening a dialog from an item still leaves that item checked.
        EXPECT_TRUE(c.bar->isItemChecked(c.item));
    }
}

namespace {

// The fonts and sizes of every control of a window, by object path.
QStringList styledState(QWidget *window)
{
    // The first line is the window size. Each later line covers one descendant in findChildren
    // order: class, object name, font family, pixel size, minimum width and maximum height.
    QStringList out{QStringLiteral("window %1x%2").arg(window->width()).arg(window->height())};
    const QList<QWidget *> all = window->findChildren<QWidget *>();
    // The index leads each line, so after a restyle that keeps the same controls, a line-by-line
    // comparison names the first control that differs.
    for (int i = 0; i < all.size(); ++i) {
        QWidget *w = all[i];
        out << QStringLiteral("%1 %2 %3 %4 px%5 %6-%7")
                   .arg(i)
                   .arg(QString::fromLatin1(w->metaObject()->className()), w->objectName(), w->font().family())
                   .arg(w->font().pixelSize())
                   .arg(w->minimumWidth())
                   .arg(w->maximumHeight());
    }
    return out;
}

} // namespace

// Styling again with the same settings changes nothing, at zoom 1 and
// above; the settings dialog's OK restyles the same way.
TEST_F(MainWindowTest, StylingTwiceWithTheSameSettingsChangesNothing)
{
    for (double bei : {1.0, 1.3}) {
        SCOPED_TRACE(bei);
        sysmain->bei = bei;
        sysmain->fontsize = 26;
        TF_main w;
        w.show();
        QCoreApplication::processEvents();
        const QStringList first = styledState(&w);
        const int fname = fontHeightOf(w.lab_fname);
        // The user name label's font height is 0.88 of the scaled display height, rounded half to
        // even.
        EXPECT_EQ(fname, int(vemo::roundHalfEven(scaledFontHeight(26, bei) * 0.88)));
        const QPoint bars = w.incomeExpenseBar->mapTo(&w, QPoint(0, 0));
        vemo::setModalRunner([](QDialog *) { return int(QDialog::Accepted); });
        // The accepted settings dialog restyles with unchanged settings, and every snapshot line
        // must come out the same.
        w.img_zhiset1Click();
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // the home page shown before
        const QStringList again = styledState(&w);
        ASSERT_EQ(again.size(), first.size());
        for (int i = 0; i < first.size(); ++i)
            EXPECT_EQ(again[i].toStdString(), first[i].toStdString());
        EXPECT_EQ(fontHeightOf(w.lab_fname), fname);
        EXPECT_EQ(fontHeightOf(w.lab_zhangtao), fname);
        EXPECT_EQ(w.incomeExpenseBar->mapTo(&w, QPoint(0, 0)), bars) << "the navigation stays where it was";
        // Calling the styling directly a third time must not change the window size either.
        ApplyDisplaySettings(&w);
        QCoreApplication::processEvents();
        EXPECT_EQ(styledState(&w).first(), first.first());
    }
}

// Zooming in and back out restores the window's size exactly, also one the
// user has dragged to a size of their own.
TEST_F(MainWindowTest, ZoomInAndOutRestoresTheWindowSize)
{
    TF_main w;
    w.show();
    QCoreApplication::processEvents();
    // The design size and two sizes of the user's own choosing are each zoomed in and back out, by
    // one step and by three steps.
    for (const QSize &size : {QSize(1440, 889), QSize(1415, 872), QSize(1603, 911)}) {
        SCOPED_TRACE(size.width());
        w.resize(size);
        QCoreApplication::processEvents();
        const QSize before = w.size();
        for (int steps : {1, 3}) {
            for (int i = 0; i < steps; ++i) {
                w.enlargeClick();
                QCoreApplication::processEvents();
            }
            EXPECT_NE(w.size(), before);
            for (int i = 0; i < steps; ++i) {
                w.shrinkClick();
                QCoreApplication::processEvents();
            }
            // The size must come back exactly and bei must end within 1e-9 of 1, so rounding must
            // not build up across the steps.
            EXPECT_EQ(w.size(), before) << steps;
            EXPECT_NEAR(sysmain->bei, 1.0, 1e-9);
        }
    }
    EXPECT_TRUE(rec->messages().isEmpty());
}

// On a screen smaller than the enlarged window the zoom keeps the window
// within the work area, title strip and its tools included; zooming back
// returns the size the window had.
TEST_F(MainWindowTest, ZoomKeepsTheWindowWithinASmallScreen)
{
    QScreen *small = nullptr;
    // Takes a screen narrower than 1728, the width the window would have after two enlargements
    // (1440 x 1.2).
    for (QScreen *s : QGuiApplication::screens())
        if (s->availableGeometry().width() < 1728)
            small = s;
    ASSERT_TRUE(small) << "the shell tests' screens fixture gives a 1600 x 1000 screen";
    const QRect area = small->availableGeometry();
    TF_main w;
    w.setScreen(small);
    w.show();
    w.move(area.topLeft() + QPoint(40, 40));
    QCoreApplication::processEvents();
    w.enlargeClick(); // 1584 x 978 still fits
    QCoreApplication::processEvents();
    ASSERT_EQ(w.size(), QSize(1584, 978));
    const QSize before = w.size();
    w.enlargeClick(); // 1728 x 1067 does not
    QCoreApplication::processEvents();
    // The whole frame, not just the client area, must stay within the work area.
    EXPECT_TRUE(area.contains(w.frameGeometry())) << w.frameGeometry().x() << "," << w.frameGeometry().y();
    for (QWidget *tool : {static_cast<QWidget *>(w.title), static_cast<QWidget *>(w.img_zhiset),
                          static_cast<QWidget *>(w.closeButton), static_cast<QWidget *>(w.minimiseButton)}) {
        // Each tool's global rect is checked as well, so the title strip and its buttons stay
        // reachable on the small screen.
        const QRect onScreen(tool->mapToGlobal(QPoint(0, 0)), tool->size());
        EXPECT_TRUE(area.contains(onScreen)) << tool->objectName().toStdString();
    }
    w.shrinkClick();
    QCoreApplication::processEvents();
    // Shrinking back returns the size the window had before the step that had to be fitted.
    EXPECT_EQ(w.size(), before);
    EXPECT_TRUE(area.contains(w.frameGeometry()));
}

// Message boxes, popup menus and file dialogs are windows that no styling
// reaches: they take the display face and height, and follow the zoom.
TEST_F(MainWindowTest, BoxesAndMenusCarryTheDisplayFaceAndHeight)
{
    sysmain->font = QStringLiteral("DejaVu Serif");
    sysmain->fontsize = 26;
    TF_main w;
    w.show();
    auto expectDisplayFont = [](const QFont &f, int h, const char *what) {
        EXPECT_EQ(f.family(), QStringLiteral("DejaVu Serif")) << what;
        EXPECT_EQ(f.pixelSize(), vemo::fontWithHeight(QFont(QStringLiteral("DejaVu Serif")), h).pixelSize()) << what;
    };
    auto boxFont = [] {
        QFont font;
        // The box runs modally inside message(), so this zero-delay timer fires from within its
        // event loop, reads the label font and closes the box.
        QTimer::singleShot(0, [&font] {
            if (QWidget *box = QApplication::activeModalWidget()) {
                if (auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label")))
                    font = label->font();
                box->close();
            }
        });
        vemo::QtUserDialogs().message(nullptr, QStringLiteral("保存成功"), QString());
        return font;
    };
    for (int zoom = 0; zoom < 2; ++zoom) {
        // Recomputed on each round, because the enlargeClick at the end of the round changes bei.
        const int h = scaledFontHeight(26, sysmain->bei);
        SCOPED_TRACE(h);
        expectDisplayFont(boxFont(), h, "box");
        // Menus and dialogs take their font when polished, before they show.
        w.pop_max->ensurePolished();
        expectDisplayFont(w.pop_max->font(), h, "zoom menu");
        QMenu more;
        more.addAction(QStringLiteral("导出Excel表格"));
        more.ensurePolished();
        expectDisplayFont(more.font(), h, "a new menu");
        QFileDialog files;
        // Qt's own file dialog widget is required, so that its polished font can be read here.
        files.setOption(QFileDialog::DontUseNativeDialog);
        files.ensurePolished();
        expectDisplayFont(files.font(), h, "file dialog");
        w.enlargeClick();
    }
}
