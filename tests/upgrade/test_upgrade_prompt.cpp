/*
 * Exercises the upgrade prompt, the home page and the two support windows through their widgets. A
 * fixture installs a recording hand-over and a URL opener that only collects links, so no tool is
 * started and no browser is opened. The hand-over tests check which program the prompt starts,
 * with which arguments, and that the client quits first. The picture tests decode the shown codes
 * with the zbarimg command-line tool, which must be installed for those checks to pass.
 */
#include "u_data.h"
#include "u_index.h"
#include "u_okefu.h"
#include "u_oshouji.h"
#include "u_style.h"
#include "u_up.h"
#include "weblinks.h"

#include "titlestrip.h"

#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// Records every hand-over instead of starting a process, and forwards quits to realQuit when it is
// set.
class RecordingHandOver final : public UpgradeHandOver {
public:
    void startDetached(const QString &program, const QStringList &arguments) override
    {
        started.append({program, arguments});
        // Becomes true if a quit was requested at any point before some start, and stays true for
        // later starts.
        quitBeforeStart = quitBeforeStart || quits > 0;
    }
    void quitApplication() override
    {
        ++quits;
        if (realQuit)
            realQuit->quitApplication();
    }
    UpgradeHandOver *realQuit = nullptr; // forwards the quit to the real hand-over

    struct Start {
        QString program;
        QStringList arguments;
    };
    // One entry per startDetached call, in call order.
    QList<Start> started;
    int quits = 0;
    bool quitBeforeStart = false;
};

class UpgradePromptTest : public ::testing::Test {
protected:
    // Every window is built over a data module and style log folder inside the temporary
    // directory, so tests never touch a real profile.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        CreateDataModule(dir.path());
        setStyleLogFolder(dir.path());
        setUpgradeHandOver(&handOver);
        // The opener reports success without opening anything; tests read the collected links from
        // opened.
        vemo::setUrlOpener([this](const QUrl &u) {
            opened.append(u);
            return true;
        });
    }
    void TearDown() override
    {
        // Undoes SetUp in reverse order, so later tests start with no opener, no hand-over and no
        // data module.
        vemo::setUrlOpener({});
        setUpgradeHandOver(nullptr);
        setStyleLogFolder(QString());
        ResetDataModuleForTests();
    }

    QTemporaryDir dir;
    RecordingHandOver handOver;
    QList<QUrl> opened;
};

// Decodes a picture with zbarimg; empty when nothing is found.
QString decodeCode(const QPixmap &pm, const QString &folder)
{
    // Every call writes to the same file name, so each decode overwrites the previous picture.
    const QString path = folder + QStringLiteral("/code.png");
    if (!pm.save(path))
        return {};
    QProcess p;
    p.start(QStringLiteral("zbarimg"), {QStringLiteral("-q"), QStringLiteral("--raw"), path});
    // Gives up after 30 seconds; a missing or hanging zbarimg yields an empty result, and the
    // startsWith checks then fail.
    if (!p.waitForFinished(30000))
        return {};
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

} // namespace

TEST_F(UpgradePromptTest, WindowShowsTheUpdateNotesAsPlainText)
{
    // The notes carry HTML-like markup, so the plain-text comparison below only passes if the
    // markup is shown literally rather than rendered.
    sysmain->svermsg = QStringLiteral("1. 修复了导出\n<b>2.</b> 新增统计");
    TF_up w;
    EXPECT_EQ(w.windowTitle(), QStringLiteral("软件升级"));
    EXPECT_EQ(w.titlePanel->caption(), QStringLiteral("软件在线升级"));
    EXPECT_EQ(w.GroupBox1->title(), QStringLiteral("更新说明"));
    EXPECT_EQ(w.btn_save->text(), QStringLiteral("马上升级新版本"));
    EXPECT_EQ(w.btn_save1->text(), QStringLiteral("暂时不升级"));
    EXPECT_EQ(w.size(), QSize(584, 413));
    EXPECT_TRUE(w.meo_msg->isReadOnly());
    EXPECT_EQ(w.meo_msg->toPlainText(), sysmain->svermsg);
}

TEST_F(UpgradePromptTest, NotNowAndThePictureCloseWithoutHandOver)
{
    // Pass 0 uses the second button and pass 1 the title picture; each pass builds and opens a
    // fresh window.
    for (int which = 0; which < 2; ++which) {
        TF_up w;
        w.open();
        if (which == 0)
            w.btn_save1->click();
        else
            w.cyAdvSpeedButton1->click();
        EXPECT_FALSE(w.isVisible());
        EXPECT_EQ(w.result(), QDialog::Rejected);
    }
    // Checked once after both passes: neither way of closing may start the tool or quit.
    EXPECT_TRUE(handOver.started.isEmpty());
    EXPECT_EQ(handOver.quits, 0);
}

TEST_F(UpgradePromptTest, HandOverStartsTheToolWithTheAddressAsOneArgument)
{
    const QString addresses[] = {
        QStringLiteral("http://127.0.0.1:8780/down/vemoledger.fmy"),
        QStringLiteral("http://127.0.0.1:8780/down/new version.fmy"), // blanks stay in the one argument
        QString(),                                                   // a reply without an address
    };
    for (const QString &address : addresses) {
        SCOPED_TRACE(address.toStdString());
        // Clears the recording between addresses; realQuit stays null here, so no real quit
        // happens.
        handOver = RecordingHandOver();
        sysmain->upurl = address;
        TF_up w;
        w.open();
        w.btn_save->click();

        ASSERT_EQ(handOver.started.size(), 1);
        EXPECT_EQ(handOver.started[0].program, QCoreApplication::applicationDirPath() + QStringLiteral("/vemoupgrade"));
        // The address is passed whole as the single argument, blanks included; an empty address
        // still gives a list holding one empty string.
        EXPECT_EQ(handOver.started[0].arguments, QStringList{address});
        EXPECT_EQ(handOver.quits, 1);
        // The quit must be requested before the tool is started.
        EXPECT_TRUE(handOver.quitBeforeStart);
        EXPECT_FALSE(w.isVisible());
    }
}

TEST_F(UpgradePromptTest, HandOverFromTheModalWindowEndsTheRunningClient)
{
    // With no hand-over installed, upgradeHandOver() yields the default one, which becomes the
    // forward target for real quits.
    setUpgradeHandOver(nullptr);
    handOver.realQuit = &upgradeHandOver();
    setUpgradeHandOver(&handOver);
    sysmain->upurl = QStringLiteral("http://127.0.0.1:8780/down/vemoledger.fmy");

    bool modalEnded = false;
    // The modal window runs inside the application loop, and its click is queued so it fires once
    // exec has started.
    QTimer::singleShot(0, [&] {
        TF_up w;
        QTimer::singleShot(0, w.btn_save, &QPushButton::click);
        w.exec();
        modalEnded = true;
    });
    // Bound: a client that does not quit ends the loop with another code.
    QTimer bound;
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, [] { QCoreApplication::exit(7); });
    bound.start(20000);
    // Exit code 0 comes only from the real quit; the 20-second timer exits with 7 instead, so a
    // missing quit fails here rather than hanging.
    EXPECT_EQ(QCoreApplication::exec(), 0);
    EXPECT_TRUE(modalEnded);
    EXPECT_EQ(handOver.quits, 1);
    ASSERT_EQ(handOver.started.size(), 1);
    EXPECT_EQ(handOver.started[0].arguments, QStringList{sysmain->upurl});
}

// The offer after login comes from the main window's first show, before the
// program enters its message loop: the client still ends once the loop runs.
TEST_F(UpgradePromptTest, HandOverBeforeTheMessageLoopEndsTheClientWhenItRuns)
{
    // Same forwarding as above, but the dialog's own loop runs before the application loop exists.
    setUpgradeHandOver(nullptr);
    handOver.realQuit = &upgradeHandOver();
    setUpgradeHandOver(&handOver);
    {
        TF_up w;
        QTimer::singleShot(0, w.btn_save, &QPushButton::click);
        QTimer::singleShot(20000, &w, &QDialog::reject); // bound, should the click not end it
        // The click accepts the dialog; the reject timer only ends a window whose click had no
        // effect, which the Accepted check then reports.
        EXPECT_EQ(w.exec(), QDialog::Accepted);
    }
    ASSERT_EQ(handOver.started.size(), 1);
    QTimer bound;
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, [] { QCoreApplication::exit(7); });
    bound.start(20000);
    // Returns 0 only if the quit requested during the dialog still takes effect once the
    // application loop starts.
    EXPECT_EQ(QCoreApplication::exec(), 0);
}

TEST_F(UpgradePromptTest, HomePageTextsAndPictures)
{
    Tf_index page;
    // The texts are addressed by position below, so their order on the page matters as much as
    // their count.
    ASSERT_EQ(page.texts.size(), 15);
    // The texts as shown: word joiners keep their last characters together.
    auto shown = [](const QLabel *l) { return QString(l->text()).remove(QChar(0x2060)); };
    EXPECT_EQ(shown(page.texts.first()), QStringLiteral("操作流程 快速入门"));
    EXPECT_TRUE(page.texts.first()->font().bold());
    // The payables line is not bold, and its note repeats the receivables note.
    EXPECT_EQ(shown(page.texts[7]), QStringLiteral("应付款记账：用来记你欠别人的钱，你目前为止还没有还款。"));
    EXPECT_FALSE(page.texts[7]->font().bold());
    // Compares the raw texts, word joiners included, so the two notes must be identical character
    // for character.
    EXPECT_EQ(page.texts[8]->text(), page.texts[6]->text());
    EXPECT_TRUE(page.texts.last()->text().startsWith(QStringLiteral("3、管理员账号")));
    // Index 9 must use the red text colour and index 10 the dark grey one.
    EXPECT_EQ(page.texts[9]->palette().color(QPalette::WindowText), QColor(0xFF, 0x5E, 0x5E));
    EXPECT_EQ(page.texts[10]->palette().color(QPalette::WindowText), QColor(0x3C, 0x3C, 0x3C));
    EXPECT_EQ(page.banner->height(), 330);
    EXPECT_EQ(page.helpButton->text(), QStringLiteral("查看更多帮助信息>>"));
    EXPECT_EQ(page.wxIcon->size(), QSize(80, 80));
    EXPECT_EQ(page.img_wx->size(), QSize(178, 170));
}

TEST_F(UpgradePromptTest, HomePageClicks)
{
    Tf_index page;
    // The page must be shown, since isVisible stays false for a child of a hidden window.
    page.show();
    EXPECT_FALSE(page.img_wx->isVisible());
    // Each click on the icon toggles the enlarged picture, so two clicks leave it hidden again.
    QTest::mouseClick(page.wxIcon, Qt::LeftButton);
    EXPECT_TRUE(page.img_wx->isVisible());
    QTest::mouseClick(page.wxIcon, Qt::LeftButton);
    EXPECT_FALSE(page.img_wx->isVisible());

    page.helpButton->click();
    QTest::mouseClick(page.serviceIcon, Qt::LeftButton);
    // One link per click, in click order: the maker site from the help button, then the service
    // chat from the icon.
    ASSERT_EQ(opened.size(), 2);
    EXPECT_EQ(opened[0], vemo::makerSiteUrl());
    EXPECT_EQ(opened[1], vemo::serviceChatUrl());
    // Every link must point to the local host, so the tests never reach an outside service.
    for (const QUrl &u : opened)
        EXPECT_EQ(u.host(), QStringLiteral("127.0.0.1"));
}

TEST_F(UpgradePromptTest, SupportWindowsShowReadableCodes)
{
    TF_okefu kefu;
    EXPECT_EQ(kefu.windowTitle(), QStringLiteral("在线客服"));
    EXPECT_EQ(kefu.titlePanel->caption(), QStringLiteral("在线客服"));
    EXPECT_EQ(kefu.size(), QSize(790, 570));
    EXPECT_EQ(kefu.img_code->size(), QSize(400, 400));
    EXPECT_EQ(kefu.lab_code->text(), QStringLiteral("微信【扫一扫】联系微信客服"));
    EXPECT_EQ(kefu.GroupBox1->title(), QStringLiteral("服务说明"));
    EXPECT_TRUE(kefu.lab_notes->text().contains(QStringLiteral("请牢记投诉邮箱\n") + vemo::complaintAddress()));
    // The grabbed picture must decode to a link on the local host, so the shown code is readable
    // and points at the test server.
    EXPECT_TRUE(decodeCode(kefu.img_code->grab(), dir.path()).startsWith(QStringLiteral("http://127.0.0.1:")));

    TF_oshouji mobile;
    EXPECT_EQ(mobile.windowTitle(), QStringLiteral("手机版下载说明"));
    EXPECT_EQ(mobile.titlePanel->caption(), QStringLiteral("手机版下载"));
    EXPECT_EQ(mobile.GroupBox1->title(), QStringLiteral("安卓手机版扫码下载"));
    EXPECT_EQ(mobile.GroupBox2->title(), QStringLiteral("微信小程序版扫码直接使用"));
    EXPECT_EQ(mobile.img_android->size(), QSize(340, 340));
    EXPECT_TRUE(decodeCode(mobile.img_android->grab(), dir.path()).startsWith(QStringLiteral("http://127.0.0.1:")));
    EXPECT_TRUE(decodeCode(mobile.img_miniapp->grab(), dir.path()).startsWith(QStringLiteral("http://127.0.0.1:")));

    // Both windows close through the same title-bar button of their common FramedDialog base.
    for (FramedDialog *d : {static_cast<FramedDialog *>(&kefu), static_cast<FramedDialog *>(&mobile)}) {
        d->open();
        d->cyAdvSpeedButton1->click();
        EXPECT_FALSE(d->isVisible());
    }
}

// A larger font height than the windows were laid out for: the windows grow,
// so the texts are whole and no picture is drawn over a text.
TEST_F(UpgradePromptTest, SupportWindowsFitTheirTextsAtALargerFont)
{
    // Raising the font size makes the wrapped notes need more height than the 570 pixels the
    // window is laid out for.
    sysmain->fontsize = 36;
    // A label counts as whole when it is visible, is at least as tall as its wrapped text needs at
    // its current width, and lies inside its parent's content area.
    auto whole = [](QLabel *l) {
        return l->isVisible() && l->height() >= l->heightForWidth(l->width())
            && l->parentWidget()->contentsRect().contains(l->geometry());
    };
    TF_okefu kefu;
    kefu.open();
    EXPECT_TRUE(whole(kefu.lab_notes));
    EXPECT_GT(kefu.height(), 570);
    kefu.reject();

    TF_oshouji mobile;
    mobile.open();
    for (const auto &[picture, text] : {std::pair{mobile.img_android, mobile.lab_android},
                                        std::pair{mobile.img_miniapp, mobile.lab_miniapp}}) {
        EXPECT_TRUE(whole(text));
        // Each text must start at or below the bottom edge of its picture, so the picture never
        // covers it.
        EXPECT_GE(text->y(), picture->geometry().bottom());
    }
    mobile.reject();
}
