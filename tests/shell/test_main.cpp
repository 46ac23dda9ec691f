#include "u_main.h"

#include "calculatordialog.h"
#include "u_data.h"
#include "u_style.h"
#include "vemowidgets.h"

#include "clock.h"
#include "dialogs.h"
#include "inifile.h"
#include "textutil.h"

#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        CreateDataModule(dir.path());
        setStyleLogFolder(dir.path());
        vemo::setClock(&clock);
        TF_main::SetModalRunner([this](QDialog *d) {
            opened.append(QString::fromLatin1(d->metaObject()->className()));
            return int(QDialog::Rejected);
        });
        // Stand-ins for the ledger pages, so that opening them can be seen.
        for (const char *cls : {"TF_jzb", "TF_jzbtj", "TF_ysyf", "TF_ysyftj"}) {
            const QString name = QString::fromLatin1(cls);
            TF_main::RegisterPage(name, [name](QWidget *parent) {
                auto *w = new QWidget(parent);
                w->setObjectName(name);
                return w;
            });
        }
    }
    void TearDown() override
    {
        TF_main::SetModalRunner({});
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
    vemo::ScopedRecordingDialogs rec;
    QStringList opened;
};

const QString kNoLedger = QStringLiteral("您没有【收支记账查看权限】，请联系您的账本管理员帮你开通权限。");
const QString kNoRecv = QStringLiteral("您没有【应收应付查看权限】，请联系您的账本管理员帮你开通权限。");
const QString kAdmin = QStringLiteral("【该功能仅限管理员操作】，请联系您的账本管理员。");
const QString kAdminPwd = QStringLiteral("【该功能仅限管理员操作】，请联系您的账本管理员帮你修改密码。");

} // namespace

TEST_F(MainWindowTest, NavigationItemsFollowTheRights)
{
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
    const Case cases[] = {
        {&TF_main::JvXPBar5Items0Click, {"0"}, none, "TF_jzb", "收入记账", "sr", ""},
        {&TF_main::JvXPBar5Items0Click, {"3", "99", " 0"}, kNoLedger, none, none, "kept", "Y1"},
        {&TF_main::JvXPBar5Items1Click, {"1", "0"}, none, "TF_jzb", "支出记账", "zc", ""},
        {&TF_main::JvXPBar5Items1Click, {}, kNoLedger, none, none, "kept", "Y1"},
        {&TF_main::JvXPBar5Items2Click, {"0"}, none, "TF_jzbtj", "收支统计", "srzc", "Y1"},
        {&TF_main::JvXPBar5Items2Click, {"3"}, kNoLedger, none, none, "kept", "Y1"},
        {&TF_main::JvXPBar4Items0Click, {"3"}, none, "TF_ysyf", "应收款管理", "sr", "Y1"},
        {&TF_main::JvXPBar4Items0Click, {"0", "99"}, kNoRecv, none, none, "kept", "Y1"},
        {&TF_main::JvXPBar4Items1Click, {"3"}, none, "TF_ysyf", "应付款管理", "zc", "Y1"},
        {&TF_main::JvXPBar4Items5Click, {"3"}, none, "TF_ysyftj", "应收应付款统计", "ysyf", "Y1"},
        {&TF_main::JvXPBar4Items5Click, {"33"}, kNoRecv, none, none, "kept", "Y1"},
        {&TF_main::BCButtonFocus3Click, {"0", "3"}, kAdmin, none, none, "kept", "Y1"},
        {&TF_main::BCButtonFocus3Click, {"99"}, none, none, none, "kept", "Y1"},
        {&TF_main::BCButtonFocus4Click, {"9"}, kAdminPwd, none, none, "kept", "Y1"},
        {&TF_main::BCButtonFocus4Click, {"99"}, none, none, none, "kept", "Y1"},
    };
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
        EXPECT_EQ(rec->messages(), c.refusal.isEmpty() ? QStringList() : QStringList{c.refusal});
        EXPECT_EQ(fs2z, c.fs2zAfter);
        EXPECT_EQ(editjfid, c.editjfidAfter);
        if (c.page.isEmpty()) {
            EXPECT_EQ(w.lab_title->text(), QStringLiteral("before"));
        } else {
            ASSERT_NE(w.currentPage(), nullptr);
            EXPECT_EQ(w.currentPage()->objectName(), c.page);
            EXPECT_EQ(w.lab_title->text(), QStringLiteral("[系统主账套]-") + c.title);
        }
    }
}

TEST(NavigationDecision, AdministratorToolsNameTheirDialogs)
{
    EXPECT_EQ(DecideNavigation(NavAction::SubUsers, {"99"}).dialogClass, QStringLiteral("TF_system_son"));
    EXPECT_EQ(DecideNavigation(NavAction::AdminPassword, {"99"}).dialogClass, QStringLiteral("TF_sys_pwd"));
    const NavDecision home = DecideNavigation(NavAction::HomePage, {});
    EXPECT_TRUE(home.refusal.isEmpty());
    EXPECT_EQ(home.pageClass, QStringLiteral("Tf_index"));
    EXPECT_EQ(home.title, QStringLiteral("我的主页"));
    EXPECT_FALSE(home.fs2z.has_value());
}

TEST_F(MainWindowTest, RefusedItemIsStillHighlighted)
{
    TF_main w;
    sysmain->rights = {QStringLiteral("3")};
    w.JvXPBar4->item(0)->click();
    w.JvXPBar5->item(0)->click();
    EXPECT_EQ(rec->messages().last(), kNoLedger);
    EXPECT_TRUE(w.JvXPBar5->isItemChecked(0));
    EXPECT_FALSE(w.JvXPBar4->isItemChecked(0));
    EXPECT_EQ(w.currentPage()->objectName(), QStringLiteral("TF_ysyf"));
}

// The checked item is the platform's sky blue, the others white.
TEST_F(MainWindowTest, CheckedNavigationItemIsSkyBlue)
{
    TF_main w;
    w.JvXPBar4->item(1)->click();
    auto background = [](QToolButton *item) { return item->grab().toImage().pixelColor(3, item->height() / 2); };
    EXPECT_EQ(background(w.JvXPBar4->item(1)), QColor(0xA6, 0xCA, 0xF0));
    EXPECT_EQ(background(w.JvXPBar4->item(0)), QColor(Qt::white));
    EXPECT_EQ(background(w.JvXPBar5->item(0)), QColor(Qt::white));
}

TEST_F(MainWindowTest, ClosedPageIsDestroyed)
{
    TF_main w;
    sysmain->rights = {QStringLiteral("0")};
    w.JvXPBar5Items0Click();
    QPointer<QWidget> income = w.currentPage();
    ASSERT_TRUE(income);
    w.JvXPBar5Items1Click();
    EXPECT_FALSE(income->isVisible());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(income.isNull());
    ASSERT_TRUE(w.currentPage());
    EXPECT_EQ(w.PnlMain->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly).size(), 1);
}

TEST(ZoomArithmetic, EnlargeStopsAboveTwoAndShrinkRestoresAtOne)
{
    double bei = 1.0;
    for (int i = 0; i < 10; ++i) {
        const ZoomStep s = EnlargeStep(bei);
        ASSERT_TRUE(s.change) << i;
        bei = s.factor;
    }
    EXPECT_GT(bei, 2.0);
    EXPECT_FALSE(EnlargeStep(bei).change) << "the eleventh click does nothing";
    EXPECT_EQ(ZoomText(bei), QStringLiteral("2")) << "15 significant digits";

    const ZoomStep fromTwo = EnlargeStep(2.0);
    EXPECT_TRUE(fromTwo.change);
    EXPECT_DOUBLE_EQ(fromTwo.factor, 2.1);

    EXPECT_TRUE(ShrinkStep(1.0).restored);
    EXPECT_FALSE(ShrinkStep(1.0).change);
    EXPECT_TRUE(ShrinkStep(0.5).restored);
    // A factor the styling takes as 1 steps from 1.
    EXPECT_NEAR(EnlargeStep(0.0).factor, 1.1, 1e-12);
    EXPECT_NEAR(EnlargeStep(-3.0).factor, 1.1, 1e-12);
    EXPECT_TRUE(ShrinkStep(-1.0).restored);
    const ZoomStep down = ShrinkStep(1.2);
    EXPECT_TRUE(down.change);
    EXPECT_NEAR(down.factor, 1.1, 1e-12);
}

TEST_F(MainWindowTest, ZoomCommandsRestyleAndWriteTheFactor)
{
    TF_main w;
    ASSERT_EQ(w.size(), QSize(1440, 889));
    w.MenuItem7Click();
    EXPECT_DOUBLE_EQ(sysmain->bei, 1.1);
    EXPECT_EQ(ini("myset", "bei"), QStringLiteral("1.1"));
    EXPECT_EQ(w.size(), QSize(1584, 978));
    EXPECT_EQ(w.JvXPBar5->headerHeight(), 26 + 18); // h = 26.4 -> 26

    w.MenuItem8Click();
    EXPECT_NEAR(sysmain->bei, 1.0, 1e-12);
    EXPECT_EQ(w.size(), QSize(1440, 889));
    EXPECT_TRUE(rec->messages().isEmpty());

    sysmain->bei = 1.0;
    w.MenuItem8Click();
    EXPECT_EQ(rec->messages(), QStringList{QStringLiteral("已还原到默认大小")});
    EXPECT_EQ(ini("myset", "bei"), QStringLiteral("1"));
    EXPECT_EQ(w.size(), QSize(1440, 889));

    // Exactly 2.0 from the file still grows once, to 2.1.
    sysmain->bei = 2.0;
    w.MenuItem7Click();
    EXPECT_DOUBLE_EQ(sysmain->bei, 2.1);
    EXPECT_EQ(ini("myset", "bei"), QStringLiteral("2.1"));
    EXPECT_EQ(w.size(), QSize(3024, 1867)); // 1440 x 2.1, 889 x 2.1 = 1866.9

    sysmain->bei = 2.05;
    const QSize before = w.size();
    w.MenuItem7Click();
    EXPECT_DOUBLE_EQ(sysmain->bei, 2.05);
    EXPECT_EQ(w.size(), before);
}

// Opening the calculator again shows it as and where it was left; it is
// styled anew only after the display settings changed.
TEST_F(MainWindowTest, CalculatorIsStyledOnceUntilTheSettingsChange)
{
    TF_main w;
    auto styledLines = [this] {
        QFile log(dir.filePath(QStringLiteral("2025_03_14.txt")));
        if (!log.open(QIODevice::ReadOnly))
            return qsizetype(-1);
        return QString::fromUtf8(log.readAll()).count(QStringLiteral("jisuanqi["));
    };
    w.BCButtonFocus2Click();
    EXPECT_EQ(styledLines(), 3);
    const QSize designed = w.jisuanqi->size();
    const QPoint moved = w.jisuanqi->pos() + QPoint(40, 30);
    w.jisuanqi->move(moved);
    w.BCButtonFocus2Click();
    w.BCButtonFocus2Click();
    EXPECT_EQ(styledLines(), 3);
    EXPECT_EQ(w.jisuanqi->pos(), moved);

    w.MenuItem7Click();
    w.BCButtonFocus2Click();
    w.BCButtonFocus2Click();
    EXPECT_EQ(styledLines(), 6);
    EXPECT_EQ(w.jisuanqi->width(), int(vemo::roundHalfEven(designed.width() * 1.1)));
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
    TF_main now;
    now.hide();
    QFile::remove(dir.filePath(QStringLiteral("2025_03_14.txt")));

    TF_main later(nullptr, TF_main::Contents::AtFirstShow);
    EXPECT_EQ(later.JvXPBar5, nullptr);
    EXPECT_EQ(later.size(), now.size());
    QFile log(dir.filePath(QStringLiteral("2025_03_14.txt")));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(log.readAll()).count(QStringLiteral("F_main[")), 3);
    log.close();

    later.show();
    ASSERT_NE(later.JvXPBar5, nullptr);
    EXPECT_EQ(later.size(), now.size());
    EXPECT_EQ(later.JvXPBar5->headerHeight(), now.JvXPBar5->headerHeight());
    EXPECT_EQ(later.JvXPBar5->item(0)->iconSize(), now.JvXPBar5->item(0)->iconSize());
    EXPECT_EQ(later.BCButtonFocus7->size(), now.BCButtonFocus7->size());
    for (const auto &[a, b] : {std::pair{later.lab_fname, now.lab_fname}, std::pair{later.lab_jzbname, now.lab_jzbname}})
        EXPECT_EQ(a->font(), b->font()) << a->objectName().toStdString();
    EXPECT_EQ(later.lab_title->text(), QStringLiteral("[系统主账套]-我的主页"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(log.readAll()).count(QStringLiteral("F_main[")), 3) << "no more lines";
}

TEST_F(MainWindowTest, ClockShowsTheInjectedTime)
{
    EXPECT_EQ(ClockText(clock.now()), QStringLiteral("电脑时间:2025-03-14 09:30 "));
    TF_main w;
    w.clockTick();
    EXPECT_EQ(w.lab_time->text(), QStringLiteral("电脑时间:2025-03-14 09:30 "));
    EXPECT_EQ(w.clockTimer->interval(), 30000);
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
    w.show();
    EXPECT_EQ(w.lab_fname->text(), QStringLiteral("张三"));
    EXPECT_EQ(w.lab_fuser->text(), QStringLiteral("alice01"));
    EXPECT_EQ(w.lab_title->text(), QStringLiteral("[系统主账套]-我的主页"));
    EXPECT_EQ(opened, QStringList{QStringLiteral("TF_up")});
    w.hide();
    w.show();
    EXPECT_EQ(opened.size(), 1) << "offered once";
}

TEST_F(MainWindowTest, NoUpgradeOfferWhenThereIsNoNewVersion)
{
    sysmain->svermsg = QStringLiteral("0");
    TF_main w;
    w.show();
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(MainWindowTest, UpgradeCheckWithoutNewVersionAsksAndRestoresTheNote)
{
    sysmain->svermsg = QStringLiteral("0");
    TF_main w;
    rec->confirmAnswers = {false, true};
    w.Lab_upClick();
    EXPECT_TRUE(opened.isEmpty());
    w.Lab_upClick();
    ASSERT_EQ(rec->calls.size(), 2);
    EXPECT_EQ(rec->calls[1].title, QStringLiteral("软件升级检测"));
    EXPECT_EQ(rec->calls[1].text, QStringLiteral("没有发现新版本，如果有异常问题可以尝试强制修复"));
    EXPECT_EQ(rec->calls[1].buttons, QStringList({QStringLiteral("强制升级修复软件"), QStringLiteral("关闭")}));
    EXPECT_EQ(opened, QStringList{QStringLiteral("TF_up")});
    EXPECT_EQ(sysmain->svermsg, QStringLiteral("0"));
}

TEST_F(MainWindowTest, SeveralSectionsOpenAtOnce)
{
    TF_main w;
    EXPECT_FALSE(w.JvXPBar5->isCollapsed());
    EXPECT_FALSE(w.JvXPBar4->isCollapsed());
    EXPECT_TRUE(w.JvXPBar3->isCollapsed());
    EXPECT_TRUE(w.JvXPBar6->isCollapsed());
    w.JvXPBar3->header()->click();
    w.JvXPBar6->header()->click();
    EXPECT_FALSE(w.JvXPBar3->isCollapsed());
    EXPECT_FALSE(w.JvXPBar6->isCollapsed());
    EXPECT_FALSE(w.JvXPBar5->isCollapsed());
    w.JvXPBar5->header()->click();
    EXPECT_TRUE(w.JvXPBar5->isCollapsed());
    EXPECT_FALSE(w.JvXPBar4->isCollapsed());
}

TEST_F(MainWindowTest, SupportToolsOpenTheirWindows)
{
    struct Case {
        void (TF_main::*handler)();
        QString dialog;
    };
    const Case cases[] = {
        {&TF_main::Lab_kefuClick, "TF_okefu"},
        {&TF_main::Lab_shoujiClick, "TF_oshouji"},
        {&TF_main::img_zhiset1Click, "TF_sys_set"},
        {&TF_main::BCButtonFocus2Click, "CalculatorDialog"},
        {&TF_main::Lab_upRightClick, "TF_up"},
    };
    TF_main w;
    for (const Case &c : cases) {
        opened.clear();
        (w.*c.handler)();
        EXPECT_EQ(opened, QStringList{c.dialog});
    }
}

TEST_F(MainWindowTest, SettingsDialogOkRestylesAndOpensTheHomePage)
{
    TF_main w;
    w.lab_title->setText(QStringLiteral("before"));
    TF_main::SetModalRunner([](QDialog *) { return int(QDialog::Accepted); });
    sysmain->fontsize = 30;
    w.img_zhiset1Click();
    EXPECT_EQ(w.lab_title->text(), QStringLiteral("[系统主账套]-我的主页"));
    EXPECT_EQ(w.JvXPBar5->headerHeight(), 30 + 18);
    EXPECT_EQ(w.size(), QSize(1440, 889));
}

TEST_F(MainWindowTest, ItemWhosePageIsNotBuiltKeepsTheShownPage)
{
    TF_main::RegisterPage(QStringLiteral("TF_jzb"), {});
    TF_main w;
    w.show();
    QPointer<QWidget> home = w.currentPage();
    ASSERT_TRUE(home);
    sysmain->rights = {QStringLiteral("0")};
    editjfid = QStringLiteral("Y1");
    w.JvXPBar5Items0Click();
    EXPECT_EQ(fs2z, QStringLiteral("sr"));
    EXPECT_TRUE(editjfid.isEmpty());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(w.currentPage(), home.data());
    EXPECT_EQ(w.lab_title->text(), QStringLiteral("[系统主账套]-我的主页"));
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
        {&TF_main::BCButtonFocus3Click, {"99"}, "TF_system_son"},
        {&TF_main::BCButtonFocus4Click, {"99"}, "TF_sys_pwd"},
        {&TF_main::btn_jzbnumClick, {"0"}, "Tf_jzbnum"},
        {&TF_main::BCButtonFocus3Click, {"0"}, ""},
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
    w.BCButtonFocus8->click();
    EXPECT_EQ(opened, QStringList{QStringLiteral("Tf_jzbnum")});
}

TEST_F(MainWindowTest, BookSwitchShowsTheNewBookAndOpensTheHomePage)
{
    TF_main w;
    w.lab_title->setText(QStringLiteral("before"));
    TF_main::SetModalRunner([](QDialog *) { return int(QDialog::Rejected); });
    w.btn_jzbnumClick();
    EXPECT_EQ(w.lab_jzbname->text(), QStringLiteral("系统主账套"));
    EXPECT_EQ(w.lab_title->text(), QStringLiteral("before")) << "no switch, nothing changes";

    TF_main::SetModalRunner([](QDialog *) {
        sysmain->jzbnum = QStringLiteral("jzb01");
        sysmain->jzbname = QStringLiteral("门店");
        return int(QDialog::Accepted);
    });
    w.btn_jzbnumClick();
    EXPECT_EQ(w.lab_jzbname->text(), QStringLiteral("门店"));
    EXPECT_EQ(w.lab_title->text(), QStringLiteral("[门店]-我的主页"));
    ASSERT_NE(w.currentPage(), nullptr);
}
