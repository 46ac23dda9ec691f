/*
 * Tests the login dialog end to end: the input checks, Enter handling, links, remembering the name
 * and password in the ini file, and how a login reply fills the global session `sysmain` and
 * `helplist`. The fixture points the data module, data protection keys and style log at a fresh
 * temporary folder and installs a fixed clock. A recording scope collects every message the dialog
 * raises, so tests compare messages instead of waiting on boxes. Logins go either to a real
 * service process started per test or to `CannedService`, which returns a fixed JSON body so
 * single reply members can be varied. The `login` helper treats the login button turning enabled
 * again as the sign that the reply has been handled.
 */
#include "u_login.h"
#include "weblinks.h"

#include "servicefixture.h"
#include "u_data.h"
#include "u_style.h"

#include "clock.h"
#include "dataprotect.h"
#include "dialogs.h"
#include "inifile.h"
#include "modalrun.h"
#include "titlestrip.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <httplib.h>

#include <gtest/gtest.h>

#include <thread>

namespace {

// A loopback HTTP server that answers every post to /api with one body.
class CannedService {
public:
    // The handler is registered before binding, and the port is bound here rather than in the
    // thread, so `apiUrl` already holds the real port when the constructor returns.
    explicit CannedService(std::string body) : m_body(std::move(body))
    {
        // The handler captures `this` and reads `m_body` on each request, so the object must
        // outlive the server thread; the destructor makes sure of that.
        m_server.Post("/api", [this](const httplib::Request &, httplib::Response &res) {
            res.set_content(m_body, "application/json");
        });
        // Binding to any free port on loopback lets several services in a row avoid port clashes.
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
    }
    // `stop` must come before `join`, because `listen_after_bind` only returns once the server is
    // stopped; joining first would block forever.
    ~CannedService()
    {
        m_server.stop();
        m_thread.join();
    }
    QString apiUrl() const { return QStringLiteral("http://127.0.0.1:%1/api").arg(m_port); }

private:
    std::string m_body;
    httplib::Server m_server;
    int m_port = 0;
    std::thread m_thread;
};

std::string loginReply(const std::string &sauth, const std::string &omit = {})
{
    // `xdate` is today's date, the same day the fixture's clock holds, so replies built here raise
    // no date warning.
    const std::pair<const char *, std::string> members[] = {
        {"sname", "张三"}, {"suser", "alice01"}, {"token", "tok123"}, {"kid", "7"},
        {"upurl", "http://127.0.0.1/down"}, {"svermsg", "0"},
        {"xdate", QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")).toStdString()},
        {"email", "a@example.com"}, {"sauth", sauth}};
    // `code` is sent here as a number, while another test sends it as the text "200"; the dialog
    // accepts both forms.
    std::string data = "\"code\":200,\"msg\":\"登录成功\"";
    for (const auto &[name, value] : members) {
        // An empty `omit` matches no member name, so the default keeps every member.
        if (omit != name)
            data += ",\"" + std::string(name) + "\":\"" + value + "\"";
    }
    // `help` is handled apart from the loop because it is a JSON array, not a quoted string.
    if (omit != "help")
        data += ",\"help\":[\"h1\",\"h2\"]";
    return "{\"ret\":200,\"msg\":\"\",\"data\":{" + data + "}}";
}

class LoginTest : public ::testing::Test {
protected:
    // The data module is created first because the other hooks and the ini file live under the
    // same temporary folder; an `ASSERT` here stops the test before it runs.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        CreateDataModule(dir.path());
        vemo::setDataProtectionFolder(dir.filePath(QStringLiteral("keys")));
        setStyleLogFolder(dir.path());
        vemo::setClock(&clock);
    }
    // Every global hook is cleared in reverse order before `dir`, a member, deletes the folder, so
    // no later test keeps a path into a removed directory or a dangling clock.
    void TearDown() override
    {
        vemo::setClock(nullptr);
        setStyleLogFolder(QString());
        vemo::setDataProtectionFolder(QString());
        ResetDataModuleForTests();
    }

    // Types the boxes, presses the login button and waits for the reply.
    void login(Tf_login &dlg, const QString &user, const QString &pwd, bool remember)
    {
        dlg.show();
        dlg.s_user->setText(user);
        dlg.s_pwd->setText(pwd);
        dlg.rememberBox->setChecked(remember);
        dlg.btn_saveClick();
        // A disabled button proves the input checks passed and a request went out; a refused input
        // leaves it enabled and fails here rather than timing out below.
        ASSERT_FALSE(dlg.btn_save->isEnabled());
        // `qWaitFor` keeps processing events for up to 30 seconds, which the asynchronous reply
        // needs in order to be delivered.
        ASSERT_TRUE(QTest::qWaitFor([&] { return dlg.btn_save->isEnabled(); }, 30000));
    }

    QString ini(const char *key) const
    {
        return vemo::IniFile(dir.filePath(QStringLiteral("jzb_set.ini")))
            .readString(QStringLiteral("login"), QString::fromLatin1(key), QStringLiteral("<none>"));
    }

    QTemporaryDir dir;
    vemo::FixedClock clock{QDateTime::currentDateTime()};
    // Dereferenced as `rec->` to read and clear the messages collected since the last clear.
    vemo::ScopedRecordingDialogs rec;
};

} // namespace

// Each case uses a new dialog with focus placed on the remember box, so the focus check shows
// which box the failed check moved focus to.
TEST_F(LoginTest, BoxChecksShowTheirMessageAndFocusTheirBox)
{
    struct Case {
        QString user, pwd, message;
        bool focusUser;
    };
    // Blanks are trimmed before the checks, so "  alice  " counts as five letters, and the name is
    // checked before the password. Two CJK characters are six UTF-8 bytes, so that name passes its
    // length check and the five-digit password is refused.
    const Case cases[] = {
        {"", "secret12", "请输入用户名！", true},
        {" \t ", "secret12", "请输入用户名！", true},
        {"alice01", "   ", "密码不能为空！", false},
        {"", "", "请输入用户名！", true},
        {"alice", "secret12", "用户名太短啦，至少要有6位！", true},
        {"  alice  ", "secret12", "用户名太短啦，至少要有6位！", true},
        {"张三", "12345", "密码，太短啦，至少要有6位！", false}, // six bytes pass
        {"alice01", " 12345 ", "密码，太短啦，至少要有6位！", false},
    };
    for (const Case &c : cases) {
        Tf_login dlg;
        dlg.show();
        QApplication::setActiveWindow(&dlg);
        dlg.rememberBox->setFocus();
        dlg.s_user->setText(c.user);
        dlg.s_pwd->setText(c.pwd);
        rec->clear();
        dlg.btn_saveClick();
        EXPECT_EQ(rec->messages(), QStringList{c.message}) << c.user.toStdString();
        EXPECT_EQ(dlg.focusWidget(), c.focusUser ? static_cast<QWidget *>(dlg.s_user) : dlg.s_pwd)
            << c.user.toStdString();
        EXPECT_TRUE(dlg.btn_save->isEnabled());
        // A refused input never reaches the session, so the session password stays empty.
        EXPECT_TRUE(sysmain->loginpwd.isEmpty());
    }
}

// Enter logs in wherever the focus is: on the ticked remember box (clicked
// with the mouse), the login button or the dialog itself; in the name box it
// moves to the password box, as before.
TEST_F(LoginTest, EnterLogsInWhereverTheFocusIs)
{
    // The five cases share one dialog; each one clears the name box, so any login started by Enter
    // fails the name check with exactly one message.
    Tf_login dlg;
    dlg.show();
    QApplication::setActiveWindow(&dlg);
    const struct {
        const char *where;
        QWidget *focus;
        Qt::Key key;
        QStringList messages;
        QWidget *focusAfter;
    } cases[] = {
        {"remember box", dlg.rememberBox, Qt::Key_Return, {"请输入用户名！"}, dlg.s_user},
        {"remember box, keypad", dlg.rememberBox, Qt::Key_Enter, {"请输入用户名！"}, dlg.s_user},
        {"login button", dlg.btn_save, Qt::Key_Return, {"请输入用户名！"}, dlg.s_user},
        {"password box", dlg.s_pwd, Qt::Key_Return, {"请输入用户名！"}, dlg.s_user},
        {"name box", dlg.s_user, Qt::Key_Return, {}, dlg.s_pwd},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.where);
        dlg.s_user->clear();
        dlg.s_pwd->setText(QStringLiteral("secret12"));
        // The mouse click both ticks the box and gives it focus, which is the path the first two
        // cases exercise.
        if (c.focus == dlg.rememberBox)
            QTest::mouseClick(dlg.rememberBox, Qt::LeftButton);
        else
            c.focus->setFocus();
        ASSERT_EQ(dlg.focusWidget(), c.focus);
        rec->clear();
        // The keypad Enter carries the keypad modifier, as a real keypad key would.
        QTest::keyClick(c.focus, c.key, c.key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        // Two logins for one key press would record the message twice.
        EXPECT_EQ(rec->messages(), c.messages) << "one login per Enter";
        EXPECT_EQ(dlg.focusWidget(), c.focusAfter);
    }
}

TEST_F(LoginTest, PasswordIsShownAsStars)
{
    Tf_login dlg;
    dlg.show();
    dlg.s_pwd->setText(QStringLiteral("secret12"));
    // Eight typed characters show as eight stars; both boxes stop at 30 characters.
    EXPECT_EQ(dlg.s_pwd->displayText(), QStringLiteral("********"));
    EXPECT_EQ(dlg.s_pwd->maxLength(), 30);
    EXPECT_EQ(dlg.s_user->maxLength(), 30);
}

TEST_F(LoginTest, ChatCodeToggleAndCloseLabel)
{
    Tf_login dlg;
    dlg.show();
    EXPECT_FALSE(dlg.chatCodeImage->isVisible());
    // The icon shows the code picture, the label toggles it, a click on the picture itself hides
    // it again, and the close label rejects and hides the dialog.
    QTest::mouseClick(dlg.chatIconImage, Qt::LeftButton);
    EXPECT_TRUE(dlg.chatCodeImage->isVisible());
    QTest::mouseClick(dlg.chatLabel, Qt::LeftButton);
    EXPECT_FALSE(dlg.chatCodeImage->isVisible());
    QTest::mouseClick(dlg.chatLabel, Qt::LeftButton);
    QTest::mouseClick(dlg.chatCodeImage, Qt::LeftButton);
    EXPECT_FALSE(dlg.chatCodeImage->isVisible());
    QTest::mouseClick(dlg.closeLabel, Qt::LeftButton);
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
    EXPECT_FALSE(dlg.isVisible());
}

// A click on a link opens its dialog and leaves no window drag behind; only
// a press on the background picture arms one, and its release ends it.
TEST_F(LoginTest, LinkClicksStartNoDrag)
{
    Tf_login dlg;
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    QStringList opened;
    bool dragWhileOpen = false;
    // The replaced modal runner returns at once instead of blocking. It records each opened
    // dialog's class and whether a window drag was active while it was open.
    vemo::setModalRunner([&](QDialog *d) {
        opened << QString::fromLatin1(d->metaObject()->className());
        dragWhileOpen = dragWhileOpen || vemo::DragMoveFilter::dragging(dlg.artwork);
        return int(QDialog::Rejected);
    });
    for (QLabel *link : {dlg.signUpLink, dlg.lostPasswordLink}) {
        SCOPED_TRACE(link->objectName().toStdString());
        // The press and release land in the middle of the link, as a real click would.
        const QPoint mid = link->rect().center();
        QTest::mousePress(link, Qt::LeftButton, {}, mid);
        EXPECT_FALSE(vemo::DragMoveFilter::dragging(dlg.artwork));
        QTest::mouseRelease(link, Qt::LeftButton, {}, mid);
        EXPECT_FALSE(vemo::DragMoveFilter::dragging(dlg.artwork));
    }
    // An empty runner is installed again so later tests run dialogs normally.
    vemo::setModalRunner({});
    EXPECT_EQ(opened, (QStringList{QStringLiteral("TF_sys_reg"), QStringLiteral("TF_sys_lost")}));
    EXPECT_FALSE(dragWhileOpen);

    // The background picture: armed by the press, ended by the release.
    const QPoint bare(5, dlg.artwork->height() - 5);
    // The point sits 5 px in from the bottom-left corner; this check makes sure it hits the
    // picture itself and not a child label, otherwise the drag checks below would test a link.
    ASSERT_EQ(dlg.artwork->childAt(bare), nullptr);
    QTest::mousePress(dlg.artwork, Qt::LeftButton, {}, bare);
    EXPECT_TRUE(vemo::DragMoveFilter::dragging(dlg.artwork));
    QTest::mouseRelease(dlg.artwork, Qt::LeftButton, {}, bare);
    EXPECT_FALSE(vemo::DragMoveFilter::dragging(dlg.artwork));
}

TEST_F(LoginTest, WebLinksOpenTheSameAddressesAsTheMainWindow)
{
    QList<QUrl> opened;
    // The replaced opener records each address and reports success, so no browser starts.
    vemo::setUrlOpener([&opened](const QUrl &u) {
        opened << u;
        return true;
    });
    Tf_login dlg;
    dlg.show();
    QTest::mouseClick(dlg.siteLink, Qt::LeftButton);
    QTest::mouseClick(dlg.serviceLink, Qt::LeftButton);
    QTest::mouseClick(dlg.serviceIconImage, Qt::LeftButton);
    vemo::setUrlOpener({});
    // The service text link and the service icon open the same chat address, and the dialog stays
    // open.
    EXPECT_EQ(opened, (QList<QUrl>{vemo::makerSiteUrl(), vemo::serviceChatUrl(), vemo::serviceChatUrl()}));
    EXPECT_TRUE(dlg.isVisible());
}

TEST_F(LoginTest, TypedLettersBecomeLowerCase)
{
    Tf_login dlg;
    dlg.show();
    // `keyClicks` sends real key events, so the lower-casing done while typing is what gets
    // tested, not `setText`.
    QTest::keyClicks(dlg.s_user, QStringLiteral("AliCE01"));
    EXPECT_EQ(dlg.s_user->text(), QStringLiteral("alice01"));
}

TEST_F(LoginTest, SuccessfulLoginFillsTheSessionAndRemembers)
{
    vemo::test::ServiceProcess svc;
    ASSERT_TRUE(svc.ok()) << svc.lastOutput().toStdString();
    // The service is started with one user that the login below uses.
    ASSERT_TRUE(svc.createAdmin(QStringLiteral("alice01"), QStringLiteral("secret12")));
    sysmain->apiurl = svc.apiUrl();

    Tf_login dlg;
    login(dlg, QStringLiteral("alice01"), QStringLiteral("secret12"), true);
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_TRUE(rec->messages().isEmpty()) << rec->messages().join('|').toStdString();
    EXPECT_EQ(sysmain->suser, QStringLiteral("alice01"));
    EXPECT_FALSE(sysmain->token.isEmpty());
    EXPECT_EQ(sysmain->svermsg, QStringLiteral("0"));
    EXPECT_EQ(sysmain->xdate, QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));
    EXPECT_TRUE(sysmain->rights.contains(QStringLiteral("99")));
    EXPECT_EQ(sysmain->loginpwd, QStringLiteral("secret12"));
    EXPECT_FALSE(helplist.isEmpty());

    EXPECT_EQ(ini("ispwd"), QStringLiteral("1"));
    // The name is stored as plain Base64, while the password is stored protected, and `unprotect`
    // turns it back into the typed text.
    EXPECT_EQ(ini("u"), QString::fromLatin1(QByteArray("alice01").toBase64()));
    const QString p = ini("p");
    EXPECT_NE(p, QString::fromLatin1(QByteArray("secret12").toBase64())) << "not stored in the clear";
    bool wasProtected = false;
    EXPECT_EQ(vemo::unprotect(p, &wasProtected), QByteArray("secret12"));
    EXPECT_TRUE(wasProtected);

    // The next start fills the boxes from the file.
    ResetDataModuleForTests();
    CreateDataModule(dir.path());
    Tf_login again;
    again.show();
    EXPECT_EQ(again.s_user->text(), QStringLiteral("alice01"));
    EXPECT_EQ(again.s_pwd->text(), QStringLiteral("secret12"));
    EXPECT_TRUE(again.rememberBox->isChecked());
}

TEST_F(LoginTest, NotRememberingClearsThePasswordAndKeepsTheName)
{
    vemo::test::ServiceProcess svc;
    ASSERT_TRUE(svc.ok());
    ASSERT_TRUE(svc.createAdmin(QStringLiteral("alice01"), QStringLiteral("secret12")));
    sysmain->apiurl = svc.apiUrl();
    // The ini file is seeded with a remembered name and password, so the test can see which
    // entries this login rewrites.
    setini->writeEntries({{"login", "ispwd", "1"}, {"login", "u", "b2xkbmFtZQ=="}, {"login", "p", "c2VjcmV0"}});

    Tf_login dlg;
    login(dlg, QStringLiteral("alice01"), QStringLiteral("secret12"), false);
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(ini("ispwd"), QStringLiteral("0"));
    EXPECT_EQ(ini("p"), QString());
    // The name entry is left untouched, but with `ispwd` at 0 the next start fills neither box.
    EXPECT_EQ(ini("u"), QStringLiteral("b2xkbmFtZQ=="));

    ResetDataModuleForTests();
    CreateDataModule(dir.path());
    Tf_login again;
    again.show();
    EXPECT_TRUE(again.s_user->text().isEmpty());
    EXPECT_TRUE(again.s_pwd->text().isEmpty());
}

TEST_F(LoginTest, OldPlainBase64PasswordStillFillsTheBox)
{
    // A password stored as plain Base64 without protection is still read back into the box.
    setini->writeEntries({{"login", "ispwd", "1"},
                          {"login", "u", QString::fromLatin1(QByteArray("alice01").toBase64())},
                          {"login", "p", QString::fromLatin1(QByteArray("secret12").toBase64())}});
    Tf_login dlg;
    dlg.show();
    EXPECT_EQ(dlg.s_user->text(), QStringLiteral("alice01"));
    EXPECT_EQ(dlg.s_pwd->text(), QStringLiteral("secret12"));
}

TEST_F(LoginTest, RememberedPasswordThatNoLongerDecryptsLeavesTheBoxEmpty)
{
    // The first `protect` creates the key, so the blob below is sealed with the key that reading
    // will use.
    ASSERT_FALSE(vemo::protect("make a key").isEmpty());
    QByteArray blob = QByteArray::fromBase64(vemo::protect("secret12").toLatin1());
    // Flipping one bit in the last byte damages the sealed data while keeping it valid Base64.
    blob[blob.size() - 1] = char(blob[blob.size() - 1] ^ 0x40);
    const QString cases[] = {
        QString::fromLatin1(blob.toBase64()),                            // damaged
        QString::fromLatin1(QByteArray("\x01\x9c\x00junk").toBase64()), // not text
    };
    for (const QString &p : cases) {
        SCOPED_TRACE(p.toStdString());
        setini->writeEntries({{"login", "ispwd", "1"},
                              {"login", "u", QString::fromLatin1(QByteArray("alice01").toBase64())},
                              {"login", "p", p}});
        Tf_login dlg;
        dlg.show();
        EXPECT_EQ(dlg.s_user->text(), QStringLiteral("alice01"));
        // The name is still filled in; only the password that cannot be read back is dropped.
        EXPECT_TRUE(dlg.s_pwd->text().isEmpty()) << dlg.s_pwd->text().toStdString();
    }
}

TEST_F(LoginTest, DamagedKeyFileDoesNotFailAnAcceptedLogin)
{
    vemo::test::ServiceProcess svc;
    ASSERT_TRUE(svc.ok()) << svc.lastOutput().toStdString();
    ASSERT_TRUE(svc.createAdmin(QStringLiteral("alice01"), QStringLiteral("secret12")));
    sysmain->apiurl = svc.apiUrl();
    // A key is created first and then overwritten with five bytes, leaving a key file that cannot
    // be used.
    ASSERT_FALSE(vemo::protect("make a key").isEmpty());
    {
        QFile key(vemo::dataProtectionKeyFile());
        ASSERT_TRUE(key.open(QIODevice::WriteOnly | QIODevice::Truncate));
        key.write("short");
    }
    Tf_login dlg;
    login(dlg, QStringLiteral("alice01"), QStringLiteral("secret12"), true);
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_TRUE(rec->messages().isEmpty()) << rec->messages().join('|').toStdString();
    EXPECT_FALSE(sysmain->token.isEmpty());
    // The login itself still succeeds without a message; the password that cannot be protected is
    // neither remembered nor written out as plain text.
    EXPECT_EQ(ini("ispwd"), QStringLiteral("0")); // not remembered, and nothing in the clear
    EXPECT_EQ(ini("p"), QString());
}

TEST_F(LoginTest, WrongPasswordShowsTheServiceMessageAndKeepsTheDialogUsable)
{
    vemo::test::ServiceProcess svc;
    ASSERT_TRUE(svc.ok());
    ASSERT_TRUE(svc.createAdmin(QStringLiteral("alice01"), QStringLiteral("secret12")));
    sysmain->apiurl = svc.apiUrl();

    Tf_login dlg;
    // The digest covers the blanks, so the padded password is refused,
    // while the session keeps the trimmed text.
    login(dlg, QStringLiteral("alice01"), QStringLiteral(" secret12 "), false);
    EXPECT_EQ(rec->messages(), QStringList{QStringLiteral("用户名或密码错误！")});
    EXPECT_NE(dlg.result(), QDialog::Accepted);
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_TRUE(sysmain->token.isEmpty());
    EXPECT_EQ(sysmain->loginpwd, QStringLiteral("secret12"));

    // A second login on the same dialog succeeds, so a refused password leaves the dialog fully
    // usable.
    rec->clear();
    login(dlg, QStringLiteral("alice01"), QStringLiteral("secret12"), false);
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
}

TEST_F(LoginTest, PcDateOffByADayWarnsAndLogsIn)
{
    vemo::test::ServiceProcess svc;
    ASSERT_TRUE(svc.ok());
    ASSERT_TRUE(svc.createAdmin(QStringLiteral("alice01"), QStringLiteral("secret12")));
    sysmain->apiurl = svc.apiUrl();
    // The client clock is set one day ahead; the dialog warns once and still accepts the login.
    clock.set(QDateTime::currentDateTime().addDays(1));

    Tf_login dlg;
    login(dlg, QStringLiteral("alice01"), QStringLiteral("secret12"), false);
    EXPECT_EQ(rec->messages(), QStringList{QStringLiteral("您的电脑日期不准确，请尽快调整电脑日期！")});
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
}

TEST_F(LoginTest, RightsAreSplitAtCommasWithBlanksKept)
{
    struct Case {
        std::string sauth;
        QStringList rights;
    };
    // Splitting keeps blanks and empty pieces, such as the middle of "1,,2", but an empty `sauth`
    // gives an empty list rather than one empty right.
    const Case cases[] = {
        {"0,3,99", {"0", "3", "99"}},
        {"0, 3 ,99", {"0", " 3 ", "99"}},
        {"", {}},
        {"1,,2", {"1", "", "2"}},
    };
    for (const Case &c : cases) {
        // Each case starts its own canned service, which is stopped when the iteration ends.
        CannedService canned(loginReply(c.sauth));
        sysmain->apiurl = canned.apiUrl();
        Tf_login dlg;
        login(dlg, QStringLiteral("alice01"), QStringLiteral("secret12"), false);
        EXPECT_EQ(dlg.result(), QDialog::Accepted) << rec->messages().join('|').toStdString();
        EXPECT_EQ(sysmain->rights, c.rights) << c.sauth;
    }
    // `helplist` holds the last reply's help array.
    EXPECT_EQ(helplist, QStringList({"h1", "h2"}));
}

TEST_F(LoginTest, EveryReplyMemberGoesToItsSessionField)
{
    const std::string today = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")).toStdString();
    // `code` is sent as text, `kid` as the number 42 and `help` holds the number 7; numbers reach
    // the session as their text, so "42" and "7".
    CannedService canned("{\"ret\":200,\"msg\":\"\",\"data\":{\"code\":\"200\",\"msg\":\"\","
                         "\"sname\":\"张三\",\"suser\":\"alice01\",\"token\":\"tok123\",\"kid\":42,"
                         "\"upurl\":\"http://127.0.0.1/down\",\"svermsg\":\"新版本 2.0\",\"xdate\":\""
                         + today + "\",\"email\":\"a@example.com\",\"sauth\":\"0,99\",\"help\":[\"h1\",7]}}");
    sysmain->apiurl = canned.apiUrl();
    Tf_login dlg;
    login(dlg, QStringLiteral("alice01"), QStringLiteral("secret12"), false);
    ASSERT_EQ(dlg.result(), QDialog::Accepted) << rec->messages().join('|').toStdString();
    EXPECT_EQ(sysmain->sname, QStringLiteral("张三"));
    EXPECT_EQ(sysmain->suser, QStringLiteral("alice01"));
    EXPECT_EQ(sysmain->token, QStringLiteral("tok123"));
    EXPECT_EQ(sysmain->kid, QStringLiteral("42"));
    EXPECT_EQ(sysmain->upurl, QStringLiteral("http://127.0.0.1/down"));
    EXPECT_EQ(sysmain->svermsg, QStringLiteral("新版本 2.0"));
    EXPECT_EQ(sysmain->xdate, QString::fromStdString(today));
    EXPECT_EQ(sysmain->email, QStringLiteral("a@example.com"));
    EXPECT_EQ(sysmain->rights, QStringList({"0", "99"}));
    EXPECT_EQ(helplist, QStringList({"h1", "7"}));
}

TEST_F(LoginTest, ReplyMissingAMemberShowsTheFixedErrorAndLeavesTheSessionEmpty)
{
    // Whichever member is missing, exactly one message appears that starts with the fixed error
    // text and names that member.
    for (const char *omit : {"email", "sauth", "help", "sname"}) {
        CannedService canned(loginReply("0,3", omit));
        sysmain->apiurl = canned.apiUrl();
        rec->clear();
        Tf_login dlg;
        // Remember is ticked, yet no `p` entry may be written, because the login never completes.
        login(dlg, QStringLiteral("alice01"), QStringLiteral("secret12"), true);
        ASSERT_EQ(rec->messages().size(), 1) << omit;
        EXPECT_TRUE(rec->messages().first().startsWith(QStringLiteral("用户登陆异常，有问题请联系客服")))
            << rec->messages().first().toStdString();
        EXPECT_TRUE(rec->messages().first().contains(QString::fromLatin1(omit)));
        EXPECT_NE(dlg.result(), QDialog::Accepted);
        EXPECT_TRUE(dlg.btn_save->isEnabled());
        // A failed reply must not leave part of the session filled.
        EXPECT_TRUE(sysmain->sname.isEmpty() && sysmain->suser.isEmpty() && sysmain->token.isEmpty()
                    && sysmain->kid.isEmpty() && sysmain->rights.isEmpty())
            << omit;
        EXPECT_EQ(ini("p"), QStringLiteral("<none>")) << "nothing remembered";
    }
}

TEST_F(LoginTest, UnreachableServiceShowsTheNetworkMessage)
{
    // The address is expected to refuse connections, so the request fails at the network level.
    sysmain->apiurl = QStringLiteral("http://127.0.0.1:1/api");
    Tf_login dlg;
    login(dlg, QStringLiteral("alice01"), QStringLiteral("secret12"), false);
    EXPECT_EQ(rec->messages(), QStringList{QStringLiteral("网络可能开小差了，请检查一下网络1009")});
    EXPECT_NE(dlg.result(), QDialog::Accepted);
}
