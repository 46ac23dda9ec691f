// The account windows against a vemoservice: sign-up, lost password, books,
// sub-users and the password change.
#include "u_jzbnum.h"
#include "u_login.h"
#include "u_sys_lost.h"
#include "u_sys_pwd.h"
#include "u_sys_reg.h"
#include "u_system_add.h"
#include "u_system_son.h"

#include "datagrid.h"
#include "dataset.h"
#include "servicefixture.h"
#include "u_data.h"
#include "u_style.h"
#include "xhttp.h"

#include "dataprotect.h"
#include "dialogs.h"
#include "modalrun.h"
#include "signing.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QTableView>
#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace {

#define S(x) QStringLiteral(x)

using Json = nlohmann::ordered_json;

class AccountWindows : public ::testing::Test {
protected:
    // The service process starts here in the member initializer, before SetUp runs. Members are
    // built in declaration order, so the temporary folder already exists by then, and SetUp only
    // checks the result with ok().
    AccountWindows() : svc({S("--pbkdf2-iterations"), S("10000")}) {}

    void SetUp() override
    {
        // In gtest, a fatal assertion in SetUp skips the test body. So a test never runs against a
        // missing folder or a service that did not start.
        ASSERT_TRUE(dir.isValid());
        // On failure the service's captured output is printed, to show why it did not come up.
        ASSERT_TRUE(svc.ok()) << svc.lastOutput().toStdString();
        // The data module, key folder and style log all live in this test's temporary folder, and
        // sysmain->apiurl points at this test's service. Every dialog a test opens therefore talks
        // only to its own service.
        CreateDataModule(dir.path());
        vemo::setDataProtectionFolder(dir.filePath(S("keys")));
        setStyleLogFolder(dir.path());
        sysmain->apiurl = svc.apiUrl();
    }
    void TearDown() override
    {
        // Resets everything SetUp and the tests changed, in the reverse order SetUp set it, so no
        // global state carries over into the next test.
        vemo::setModalRunner({});
        setStyleLogFolder(QString());
        vemo::setDataProtectionFolder(QString());
        ResetDataModuleForTests();
    }

    // Whole seconds since the epoch, sent as the t field of every request.
    static QString now() { return QString::number(QDateTime::currentSecsSinceEpoch()); }

    // A request sent by hand with the session's token.
    Json post(QStringList fields)
    {
        // The token is read when the call is made, not when the fixture is built. After login()
        // switches users, the same helper acts as the new user.
        fields << S("t=") + now() << S("token=") + sysmain->token;
        // With allow_exceptions false, a reply that is not JSON does not throw here. The caller's
        // comparison on the result then reports it.
        return Json::parse(svc.post(fields).toStdString(), nullptr, false);
    }

    // Logs in through the login dialog; true when it was accepted.
    bool login(const QString &user, const QString &password)
    {
        // The dialog is driven as a user would drive it. btn_saveClick disables the save button
        // while the request is out, so waiting for it to become enabled again means the reply has
        // been handled. The result is false both on a refusal and on the 30-second timeout.
        Tf_login dlg;
        dlg.show();
        dlg.s_user->setText(user);
        dlg.s_pwd->setText(password);
        dlg.btn_saveClick();
        // qWaitFor keeps processing events while it waits, so the reply handler runs on this
        // thread during the wait.
        const bool replied = QTest::qWaitFor([&] { return dlg.btn_save->isEnabled(); }, 30000);
        return replied && dlg.result() == QDialog::Accepted;
    }

    void signUp(const QString &user, const QString &password, const QString &email)
    {
        // Creates the account straight through the service, without the registration dialog, and
        // with an empty token. Unlike post(), this parse throws on a reply that is not JSON.
        const Json j = Json::parse(svc.post({S("u=") + user, S("p=") + password, S("e=") + email, S("qd=pc"),
                                             S("s=wkuser.xreg"), S("t=") + now(), S("token=")})
                                       .toStdString());
        // An ASSERT inside a void helper returns only from the helper. Callers keep running, but
        // the failure is still recorded.
        ASSERT_EQ(j["data"]["code"], 200) << j.dump();
    }

    void addSubUser(const QString &user, const QString &rights)
    {
        // Rights go as a comma list of right indexes: "0,1" later shows as the names of rights 0
        // and 1. Every sub-user gets pass01, which the later logins rely on.
        const Json j = post({S("s=wkuser.useradd"), S("sid=0"), S("u=") + user, S("a=") + rights, S("n=") + user,
                             S("p=pass01")});
        ASSERT_EQ(j["data"]["code"], 200) << j.dump();
    }

    // Waits until the recorded messages grow past `count`.
    bool waitMessage(int count = 0)
    {
        // count is the number of messages already seen. With the default 0 it waits for the first
        // message, and waitMessage(1) waits for the second.
        return QTest::qWaitFor([&] { return rec->messages().size() > count; }, 30000);
    }

    // Every request sent so far has had its reply handled.
    static bool requestsEnded()
    {
        // Used where a flow may end with no message at all, such as a declined confirm, so
        // waitMessage could not tell when it is over.
        return QTest::qWaitFor([] { return TSearchThread::RunningCount() == 0; }, 30000);
    }

    // An administrator with three sub-users, logged in.
    void adminWithClerks()
    {
        // Leaves the administrator logged in, so sysmain->token and post() act as boss01
        // afterwards.
        signUp(S("boss01"), S("secret1"), S("boss@example.com"));
        ASSERT_TRUE(login(S("boss01"), S("secret1")));
        for (const char *name : {"clerk01", "clerk02", "clerk03"})
            addSubUser(QString::fromLatin1(name), S("0,1"));
    }

    // Linear scan by field text that returns -1 when no row matches. Callers use the result
    // without checking it.
    static int rowOf(vemo::MemDataset *ds, const QString &field, const QString &value)
    {
        for (int r = 0; r < ds->recordCount(); ++r)
            if (ds->value(r, field).toString() == value)
                return r;
        return -1;
    }

    QTemporaryDir dir;
    vemo::test::ServiceProcess svc;
    // Records messages, input prompts and confirms instead of showing them. Tests script the
    // answers through inputAnswers and confirmAnswers and read the calls back.
    vemo::ScopedRecordingDialogs rec;
};

TEST_F(AccountWindows, SignUpFromTheLoginLinkMakesAnAccountThatLogsIn)
{
    Tf_login loginDialog;
    bool ran = false;
    // The runner stands in for exec on the dialog that signUpClick opens. It plays the user and
    // returns the code exec would have returned. ran proves the runner was reached at all.
    vemo::setModalRunner([&](QDialog *d) {
        auto *reg = qobject_cast<TF_sys_reg *>(d);
        EXPECT_NE(reg, nullptr);
        if (!reg)
            return int(QDialog::Rejected);
        ran = true;
        reg->show();
        // Typed and pasted capitals become lower case, the cursor stays.
        QTest::keyClicks(reg->edt_user, S("Boss"));
        // "Boss" typed becomes "boss". With the cursor at 2, inserting "XY" gives "bo"+"xy"+"ss" =
        // "boxyss", and the cursor ends at 2+2 = 4.
        reg->edt_user->setCursorPosition(2);
        reg->edt_user->insert(S("XY"));
        EXPECT_EQ(reg->edt_user->text(), S("boxyss"));
        EXPECT_EQ(reg->edt_user->cursorPosition(), 4);
        reg->edt_user->setText(S("boss01"));
        // The click lands at the end of "boss01", so the account made is boss01a, the name used by
        // the later login.
        QTest::keyClicks(reg->edt_user, S("A"));
        EXPECT_EQ(reg->edt_user->text(), S("boss01a"));
        reg->edt_pwd->setText(S("secret1"));
        reg->edt_pwd2->setText(S("secret1"));
        reg->edt_email->setText(S("boss@example.com"));
        reg->btn_saveClick();
        // The button stays disabled only while the request is out, and is enabled again once the
        // reply message is recorded.
        EXPECT_FALSE(reg->btn_save->isEnabled());
        EXPECT_TRUE(waitMessage());
        EXPECT_TRUE(reg->btn_save->isEnabled());
        return reg->result();
    });
    loginDialog.signUpClick();
    ASSERT_TRUE(ran);
    EXPECT_EQ(rec->messages(), QStringList{S("操作成功")});
    EXPECT_TRUE(login(S("boss01a"), S("secret1")));
    // A successful login fills sysmain->email from the account.
    EXPECT_EQ(sysmain->email, S("boss@example.com"));
}

TEST_F(AccountWindows, RefusedSignUpStaysOpenWithItsBoxesAndItsButtonEnabled)
{
    // The name is taken in advance, so the dialog's request is refused by the service.
    signUp(S("boss01"), S("secret1"), S("boss@example.com"));
    TF_sys_reg reg;
    reg.show();
    reg.edt_user->setText(S("boss01"));
    reg.edt_pwd->setText(S("other22"));
    reg.edt_pwd2->setText(S("other22"));
    reg.edt_email->setText(S("x@example.com"));
    reg.btn_saveClick();
    ASSERT_TRUE(waitMessage());
    EXPECT_EQ(rec->messages(), QStringList{S("该用户名已被注册，请换一个用户名！")});
    // The refusal leaves the dialog open, unaccepted, and with the typed boxes kept for another
    // try.
    EXPECT_NE(reg.result(), QDialog::Accepted);
    EXPECT_TRUE(reg.isVisible());
    EXPECT_TRUE(reg.btn_save->isEnabled());
    EXPECT_EQ(reg.edt_pwd->text(), S("other22"));

    // A check that fails sends nothing and focuses its box.
    rec->clear();
    // Mismatched passwords are caught before anything is sent. The message is recorded at once,
    // with no wait.
    reg.edt_pwd2->setText(S("other2"));
    reg.btn_saveClick();
    EXPECT_EQ(rec->messages(), QStringList{S("两次密码输入不一致，请重新输入！")});
    EXPECT_TRUE(reg.btn_save->isEnabled());
    EXPECT_EQ(QApplication::focusWidget(), reg.edt_pwd2);
}

TEST_F(AccountWindows, LostPasswordFromTheLoginLinkGivesAPasswordThatLogsIn)
{
    signUp(S("boss01"), S("secret1"), S("boss@example.com"));
    Tf_login loginDialog;
    vemo::setModalRunner([&](QDialog *d) {
        auto *lost = qobject_cast<TF_sys_lost *>(d);
        EXPECT_NE(lost, nullptr);
        if (!lost)
            return int(QDialog::Rejected);
        lost->show();
        lost->edt_user->setText(S("boss01"));
        lost->edt_email->setText(S("wrong@example.com"));
        lost->btn_ok1Click();
        // Checked straight after the click, before the reply arrives.
        EXPECT_TRUE(lost->btn_ok1->isEnabled());
        EXPECT_TRUE(waitMessage());
        EXPECT_EQ(rec->messages().value(0), S("用户名或密保邮箱不正确！"));
        lost->edt_email->setText(S("boss@example.com"));
        lost->btn_ok1Click();
        // Waits for the second message, the reply to the corrected email.
        EXPECT_TRUE(waitMessage(1));
        return lost->result();
    });
    loginDialog.lostPasswordClick();
    EXPECT_EQ(rec->messages().value(1), S("操作成功"));

    QProcess outbox;
    // Runs the service binary against the same data folder with --outbox. It prints the sent
    // notice as one tab-separated line, and the test takes its fourth field as the new password.
    outbox.start(vemo::test::serviceBinary(), {S("--data"), svc.dataDir(), S("--outbox")});
    ASSERT_TRUE(outbox.waitForFinished(30000));
    const QStringList notice = QString::fromUtf8(outbox.readAllStandardOutput()).trimmed().split(QLatin1Char('\t'));
    ASSERT_EQ(notice.size(), 4);
    // The reset replaces the old password, so only the mailed one logs in.
    EXPECT_FALSE(login(S("boss01"), S("secret1")));
    EXPECT_TRUE(login(S("boss01"), notice[3]));
}

TEST_F(AccountWindows, BooksWithMembersAndTheSwitchRuleForASubUser)
{
    adminWithClerks();
    QString shopNumber;
    {
        Tf_jzbnum w;
        w.show();
        // A fresh administrator sees just the main book, number "sys".
        ASSERT_TRUE(QTest::qWaitFor([&] { return w.cds_fenlei->recordCount() == 1; }, 30000));
        EXPECT_EQ(w.cds_fenlei->value(0, S("jzbnum")).toString(), S("sys"));
        EXPECT_EQ(w.cds_fenlei->value(0, S("jzbname")).toString(), S("系统主账套"));

        // A book with two members, and one with the third sub-user.
        const struct {
            QString name;
            QStringList members;
        } books[] = {{S("门店"), {S("clerk01"), S("clerk02")}}, {S("仓库"), {S("clerk03")}}};
        for (const auto &b : books) {
            w.cklist_user->clear(); // so that the wait below sees the new list
            w.addBookClick();
            ASSERT_TRUE(w.group_save->isVisible());
            // The wait succeeds only once the three sub-users have loaded. Because the list is
            // cleared first, the second book cannot pass it on the first book's items.
            ASSERT_TRUE(QTest::qWaitFor([&] { return w.cklist_user->count() == 3; }, 30000));
            for (int i = 0; i < 3; ++i) {
                // A new book starts with no member ticked.
                EXPECT_EQ(w.cklist_user->item(i)->checkState(), Qt::Unchecked);
                if (b.members.contains(w.cklist_user->item(i)->text()))
                    w.cklist_user->item(i)->setCheckState(Qt::Checked);
            }
            w.jzbname->setText(b.name);
            // The messages seen so far; the wait below is for the next one, the save reply.
            const int before = int(rec->messages().size());
            w.saveClick();
            ASSERT_TRUE(waitMessage(before));
            EXPECT_EQ(rec->messages().last(), S("操作成功"));
            EXPECT_FALSE(w.group_save->isVisible());
        }
        // The main book plus the two books just added.
        ASSERT_EQ(w.cds_fenlei->recordCount(), 3);
        const int shop = rowOf(w.cds_fenlei, S("jzbname"), S("门店"));
        // Members are stored as one text with a trailing comma after each name.
        EXPECT_EQ(w.cds_fenlei->value(shop, S("jzbuser")).toString(), S("clerk01,clerk02,"));
        shopNumber = w.cds_fenlei->value(shop, S("jzbnum")).toString();

        // Changing it ticks exactly its two members.
        w.cds_fenlei->setCurrentRow(shop);
        w.cklist_user->clear();
        w.changeBookClick();
        ASSERT_TRUE(QTest::qWaitFor([&] { return w.cklist_user->count() == 3; }, 30000));
        EXPECT_EQ(w.tickedMembers(), (QStringList{S("clerk01"), S("clerk02")}));
        EXPECT_EQ(w.jzbname->text(), S("门店"));
        w.Img_closeClick();

        // The main book cannot be changed or deleted.
        w.cds_fenlei->setCurrentRow(0);
        rec->clear();
        w.changeBookClick();
        w.deleteBookClick();
        EXPECT_EQ(rec->messages(), (QStringList{S("系统主账套，不能修改。"), S("系统主账套，不能删除。")}));
    }

    // Logging in as clerk02 replaces the session token. The clerk still sees all three books.
    ASSERT_TRUE(login(S("clerk02"), S("pass01")));
    Tf_jzbnum w;
    w.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.cds_fenlei->recordCount() == 3; }, 30000));
    rec->clear();
    w.btn_addClick();
    EXPECT_EQ(rec->messages(), QStringList{S("【该功能仅限管理员操作】，请联系您的账本管理员。")});

    rec->clear();
    // clerk02 is not a member of this book, so the switch is refused and the session stays on
    // "sys".
    w.cds_fenlei->setCurrentRow(rowOf(w.cds_fenlei, S("jzbname"), S("仓库")));
    w.switchClick();
    EXPECT_EQ(rec->messages(), QStringList{S("你没有该账套的操作权限，请联系你的管理员分配套餐")});
    EXPECT_EQ(sysmain->jzbnum, S("sys"));
    EXPECT_NE(w.result(), QDialog::Accepted);

    // clerk02 is a member of this book, so the window accepts and the session moves to it.
    w.cds_fenlei->setCurrentRow(rowOf(w.cds_fenlei, S("jzbname"), S("门店")));
    w.switchClick();
    EXPECT_EQ(w.result(), QDialog::Accepted);
    EXPECT_EQ(sysmain->jzbnum, shopNumber);
    EXPECT_EQ(sysmain->jzbname, S("门店"));
}

TEST_F(AccountWindows, DeletingABookAsksForTheLoginPasswordAndMovesTheSessionOffIt)
{
    adminWithClerks();
    // The book is made directly through the service, with no members and no remark.
    ASSERT_EQ(post({S("s=Wusernum.insert"), S("jzbname=旧账"), S("jzbother="), S("jzbuser=")})["data"]["code"], 200);
    Tf_jzbnum w;
    w.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.cds_fenlei->recordCount() == 2; }, 30000));
    w.cds_fenlei->setCurrentRow(1);
    // The session is put on the book about to be deleted, so a successful deletion must move the
    // session off it.
    sysmain->jzbnum = w.cds_fenlei->value(1, S("jzbnum")).toString();
    sysmain->jzbname = S("旧账");

    const struct {
        QString answer; // a null text cancels
        bool confirm;
    } refused[] = {{QString(), true}, {S("secret2"), true}, {S("secret1"), false}};
    for (const auto &r : refused) {
        rec->clear();
        rec->inputAnswers = {r.answer};
        rec->confirmAnswers = {r.confirm};
        w.deleteBookClick();
        // requestsEnded also covers the declined confirm, which records no message.
        ASSERT_TRUE(requestsEnded());
        if (r.confirm)
            EXPECT_EQ(rec->messages(), QStringList{S("密码验证错误！！不能删除！")});
        else
            EXPECT_TRUE(rec->messages().isEmpty());
        EXPECT_EQ(w.cds_fenlei->recordCount(), 2);
    }
    // The last call of the last round is the confirm. It is asked only after the password was
    // accepted, and names the book.
    const auto confirmCall = rec->calls.last();
    EXPECT_EQ(confirmCall.kind, S("confirm"));
    EXPECT_EQ(confirmCall.text, S("是否确认删除账套【旧账】\n删除账套，该账套下的数据也会删除"));

    rec->clear();
    rec->inputAnswers = {S("secret1")};
    w.deleteBookClick();
    ASSERT_TRUE(waitMessage());
    EXPECT_EQ(rec->messages(), QStringList{S("操作成功")});
    // The password input is the first call of the successful round.
    EXPECT_EQ(rec->calls.first().title, S("为了你的数据安全，删除账套需要验证你的密码"));
    EXPECT_EQ(rec->calls.first().text, S("请输入登陆密码"));
    EXPECT_EQ(w.cds_fenlei->recordCount(), 1);
    // Deleting the session's book moves the session back to the main book.
    EXPECT_EQ(sysmain->jzbnum, S("sys"));
    EXPECT_EQ(sysmain->jzbname, S("系统主账套"));
    w.cyAdvSpeedButton1Click();
    EXPECT_EQ(w.result(), QDialog::Accepted) << "the opener shows the main book";
}

TEST_F(AccountWindows, SubUsersAreAddedChangedAndDeletedThroughTheListAndTheEditor)
{
    signUp(S("boss01"), S("secret1"), S("boss@example.com"));
    ASSERT_TRUE(login(S("boss01"), S("secret1")));
    TF_system_son list;
    list.show();
    ASSERT_TRUE(requestsEnded()) << "the list has loaded";

    // Held by reference, so each step can swap in new editor actions while the one runner stays
    // installed.
    std::function<void(TF_system_add *)> fill;
    vemo::setModalRunner([&](QDialog *d) {
        auto *editor = qobject_cast<TF_system_add *>(d);
        EXPECT_NE(editor, nullptr);
        if (!editor)
            return int(QDialog::Rejected);
        editor->show();
        // Save stays disabled until the rights list has arrived from the service. Then eight boxes
        // exist.
        EXPECT_FALSE(editor->saveButton->isEnabled()) << "no save before the rights are there";
        EXPECT_TRUE(QTest::qWaitFor([&] { return editor->saveButton->isEnabled(); }, 30000));
        EXPECT_EQ(editor->authBoxes.size(), 8);
        fill(editor);
        editor->saveClick();
        // Waits for the service reply to accept the editor. On timeout, the recorded messages
        // joined by "|" show why.
        EXPECT_TRUE(QTest::qWaitFor([&] { return editor->result() == QDialog::Accepted; }, 30000))
            << rec->messages().join(QLatin1Char('|')).toStdString();
        return editor->result();
    });

    fill = [&](TF_system_add *e) {
        e->edt_suser->setText(S("Clerk01"));
        e->edt_sname->setText(S("王五"));
        e->edt_spwd->setText(S("pass01"));
        e->edt_pwd2->setText(S("pass01"));
        e->authBoxes[0]->setChecked(true);
        e->authBoxes[1]->setChecked(true);
    };
    list.btn_addClick();
    ASSERT_TRUE(QTest::qWaitFor([&] { return list.cds_user->recordCount() == 1; }, 30000));
    // The row in the list is the service's reply, not a local copy of the form.
    EXPECT_FALSE(list.cds_user->value(0, S("id")).isNull()) << "the new row comes from the service";
    EXPECT_EQ(list.cds_user->value(0, S("sauth")).toString(), S("0,1"));
    // The code "0,1" is shown as the bracketed names of rights 0 and 1, in index order.
    EXPECT_EQ(list.cds_user->value(0, S("xauths")).toString(), S("[查看收支记账][增加收支记账]"));
    EXPECT_EQ(newsauth, S("0,1"));

    // A change without touching the passwords keeps the password.
    list.cds_user->setCurrentRow(0);
    fill = [&](TF_system_add *e) {
        // In an edit, the user name is fixed. The password boxes arrive filled, and leaving them
        // as they are keeps the stored password, which the clerk login further down checks.
        EXPECT_FALSE(e->edt_suser->isEnabled());
        EXPECT_EQ(e->edt_suser->text(), S("Clerk01"));
        EXPECT_EQ(e->edt_spwd->text(), S("7.2-8.6"));
        EXPECT_EQ(e->edt_pwd2->text(), S("7.2-8.6"));
        EXPECT_TRUE(e->authBoxes[0]->isChecked());
        EXPECT_TRUE(e->authBoxes[1]->isChecked());
        EXPECT_FALSE(e->authBoxes[2]->isChecked());
        e->authBoxes[1]->setChecked(false);
        e->authBoxes[3]->setChecked(true);
        e->edt_sname->setText(S("赵六"));
    };
    list.btn_editClick();
    EXPECT_EQ(list.cds_user->value(0, S("sname")).toString(), S("赵六"));
    // Unticking 1 and ticking 3 gives the indexes "0,3" in ascending order.
    EXPECT_EQ(list.cds_user->value(0, S("sauth")).toString(), S("0,3"));
    EXPECT_EQ(list.cds_user->value(0, S("xauths")).toString(), S("[查看收支记账][查看应收应付款]"));
    // Cross-checks the change against the service's own list.
    const Json users = post({S("s=wkuser.getusers")})["data"]["items"];
    EXPECT_EQ(users[0]["sauth"], "0,3");

    // After a change, "增加" starts with no right ticked.
    fill = [&](TF_system_add *e) {
        for (QCheckBox *ck : e->authBoxes)
            EXPECT_FALSE(ck->isChecked());
        e->reject();
    };
    // Replaces the earlier runner. It does not check the cast, and it returns Rejected after fill
    // has rejected the editor.
    vemo::setModalRunner([&](QDialog *d) {
        auto *editor = qobject_cast<TF_system_add *>(d);
        editor->show();
        EXPECT_TRUE(QTest::qWaitFor([&] { return editor->saveButton->isEnabled(); }, 30000));
        fill(editor);
        return int(QDialog::Rejected);
    });
    list.btn_addClick();

    // The password kept by the change still logs in, whatever the case typed.
    const QString adminToken = sysmain->token;
    ASSERT_TRUE(login(S("clerk01"), S("pass01")));
    // The stored code "0,3" is split into one entry per right.
    EXPECT_EQ(sysmain->rights, (QStringList{S("0"), S("3")}));
    sysmain->token = adminToken;

    rec->clear();
    list.btn_delClick();
    ASSERT_TRUE(waitMessage());
    EXPECT_EQ(rec->messages(), QStringList{S("删除成功")});
    // The first recorded call is the delete confirm.
    EXPECT_EQ(rec->calls.first().title, S("删除提醒"));
    EXPECT_EQ(rec->calls.first().text, S("是否确认删除所选记录？\n是否确认删除所选用户？"));
    EXPECT_EQ(list.cds_user->recordCount(), 0);
    // The grid stays active with zero rows.
    EXPECT_TRUE(list.cds_user->active());
    rec->clear();
    // With no row selected, edit and delete open nothing, so no call is recorded.
    list.btn_editClick();
    list.btn_delClick();
    EXPECT_TRUE(rec->calls.isEmpty()) << "nothing happens on an empty grid";
}

TEST_F(AccountWindows, StoredCodeBeyondTheRightsListKeepsTheSaveDisabled)
{
    signUp(S("boss01"), S("secret1"), S("boss@example.com"));
    ASSERT_TRUE(login(S("boss01"), S("secret1")));
    // These globals set up the editor as an edit of user 5. Its stored code holds 40, which is
    // beyond the eight rights boxes.
    editid = S("5");
    editsauth = S("0,2,40,3");
    TF_system_add editor;
    editor.show();
    ASSERT_TRUE(waitMessage());
    EXPECT_EQ(rec->messages(), QStringList{S("网络开小差啦，请检测网络！")});
    ASSERT_EQ(editor.authBoxes.size(), 8);
    EXPECT_TRUE(editor.authBoxes[0]->isChecked());
    EXPECT_TRUE(editor.authBoxes[2]->isChecked());
    // Boxes 0 and 2 come before 40 in the code and are ticked. Box 3 comes after 40 and stays
    // unticked.
    EXPECT_FALSE(editor.authBoxes[3]->isChecked()) << "ticks stop at the code beyond the list";
    EXPECT_FALSE(editor.saveButton->isEnabled());
}

TEST_F(AccountWindows, PasswordChangeUpdatesTheSessionAfterTheServiceAccepts)
{
    signUp(S("boss01"), S("secret1"), S("boss@example.com"));
    ASSERT_TRUE(login(S("boss01"), S("secret1")));
    TF_sys_pwd dlg;
    dlg.show();
    EXPECT_EQ(dlg.edt_email->text(), S("boss@example.com"));
    dlg.edt_sys_pwdold->setText(S("secret9"));
    dlg.edt_sys_pwd1->setText(S("fresh99"));
    dlg.edt_sys_pwd2->setText(S("fresh99"));
    dlg.edt_email->setText(S("new@example.com"));
    dlg.btn_ok1Click();
    ASSERT_TRUE(waitMessage());
    // The wrong old password is refused by the service, and the session keeps its old password.
    EXPECT_EQ(rec->messages(), QStringList{S("原密码不正确！")});
    EXPECT_EQ(sysmain->loginpwd, S("secret1"));

    dlg.edt_sys_pwdold->setText(S("secret1"));
    dlg.btn_ok1Click();
    ASSERT_TRUE(waitMessage(1));
    EXPECT_EQ(rec->messages().last(), S("操作成功"));
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    // The session's password and email change only after the service accepts.
    EXPECT_EQ(sysmain->loginpwd, S("fresh99"));
    EXPECT_EQ(sysmain->email, S("new@example.com"));
    EXPECT_TRUE(login(S("boss01"), S("fresh99")));
}

// A deletion cancelled while the edit panel is open leaves the panel bound
// to its book: "保存" then changes that book only.
TEST_F(AccountWindows, CancelledDeletionKeepsTheEditPanelOnItsBook)
{
    adminWithClerks();
    // Two books, each with clerk01 as member and the same remark, so any stray write to the wrong
    // book would show.
    for (const char *name : {"门店", "仓库"})
        ASSERT_EQ(post({S("s=Wusernum.insert"), S("jzbname=") + QString::fromUtf8(name), S("jzbother=原备注"),
                        S("jzbuser=clerk01,")})["data"]["code"],
                  200);
    Tf_jzbnum w;
    w.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.cds_fenlei->recordCount() == 3; }, 30000));
    const int shop = rowOf(w.cds_fenlei, S("jzbname"), S("门店"));
    const int store = rowOf(w.cds_fenlei, S("jzbname"), S("仓库"));

    // The panel for 门店, then a deletion of 仓库 refused at each of its steps.
    w.cds_fenlei->setCurrentRow(shop);
    w.changeBookClick();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.cklist_user->count() == 3; }, 30000));
    // The current row moves to another book while the panel is still bound to 门店.
    w.cds_fenlei->setCurrentRow(store);
    // The three clicks use these answers in order: the first is cancelled, the second gets a wrong
    // password, the third passes the password and is declined at the confirm.
    rec->inputAnswers = {QString(), S("wrong99"), S("secret1")};
    rec->confirmAnswers = {false};
    for (int i = 0; i < 3; ++i)
        w.deleteBookClick();
    ASSERT_TRUE(w.group_save->isVisible());

    w.jzbname->setText(S("门店二"));
    w.jzbother->setText(S("新备注"));
    // Ticks clerk02 alone, so the saved member text must become "clerk02,".
    for (int i = 0; i < w.cklist_user->count(); ++i)
        w.cklist_user->item(i)->setCheckState(w.cklist_user->item(i)->text() == S("clerk02") ? Qt::Checked
                                                                                              : Qt::Unchecked);
    rec->clear();
    w.saveClick();
    ASSERT_TRUE(waitMessage());
    EXPECT_EQ(rec->messages(), QStringList{S("操作成功")});

    // Books are keyed by name, as the service lists them, to check both books independently of row
    // order.
    std::map<std::string, Json> books;
    const Json list = post({S("s=Wusernum.getlist")});
    for (const Json &b : list["data"]["items"])
        books[b["jzbname"].get<std::string>()] = b;
    ASSERT_EQ(books.size(), 2u);
    ASSERT_TRUE(books.count("门店二"));
    EXPECT_EQ(books["门店二"]["jzbother"], "新备注");
    EXPECT_EQ(books["门店二"]["jzbuser"], "clerk02,");
    ASSERT_TRUE(books.count("仓库")) << "the book of the cancelled deletion is unchanged";
    EXPECT_EQ(books["仓库"]["jzbother"], "原备注");
    EXPECT_EQ(books["仓库"]["jzbuser"], "clerk01,");
    // The grid is updated in place: only the edited row is renamed.
    EXPECT_EQ(w.cds_fenlei->value(shop, S("jzbname")).toString(), S("门店二"));
    EXPECT_EQ(w.cds_fenlei->value(store, S("jzbname")).toString(), S("仓库"));
}

// The sub-user editor is styled and centred once: the rights list that
// arrives styles its boxes and leaves the window where it is.
TEST_F(AccountWindows, RightsListStylesItsBoxesWithoutMovingTheEditor)
{
    signUp(S("boss01"), S("secret1"), S("boss@example.com"));
    ASSERT_TRUE(login(S("boss01"), S("secret1")));
    // A large font, so every styled box can be told apart from the default.
    sysmain->fontsize = 30;
    // An id of "0" with no stored code opens the editor as an add.
    editid = S("0");
    editsauth.clear();
    // Removes today's style log, named by date in the folder set in SetUp, so the count below
    // covers only this editor.
    QFile::remove(dir.filePath(QDate::currentDate().toString(S("yyyy_MM_dd")) + S(".txt")));
    TF_system_add editor;
    editor.show();
    const QPoint placed(37, 41);
    // Moved after show. If the arrival of the rights list re-centred the window, its position
    // would differ from this point.
    editor.move(placed);
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor.saveButton->isEnabled(); }, 30000));
    EXPECT_EQ(editor.pos(), placed);
    ASSERT_FALSE(editor.authBoxes.isEmpty());
    for (QCheckBox *ck : editor.authBoxes)
        EXPECT_EQ(fontHeightOf(ck), 30) << ck->text().toStdString();
    QFile log(dir.filePath(QDate::currentDate().toString(S("yyyy_MM_dd")) + S(".txt")));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    // The log entries for the editor must add up to a single styling pass.
    EXPECT_EQ(QString::fromUtf8(log.readAll()).count(S("F_system_add[")), 3) << "styled once";
}

// At the default font the editor keeps its designed 580 by 680 pixels once
// the rights list, with its longest names in two columns, is in.
TEST_F(AccountWindows, SubUserEditorKeepsItsDesignedSizeWithTheRightsList)
{
    signUp(S("boss01"), S("secret1"), S("boss@example.com"));
    ASSERT_TRUE(login(S("boss01"), S("secret1")));
    editid = S("0");
    editsauth.clear();
    TF_system_add editor;
    editor.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor.saveButton->isEnabled(); }, 30000));
    ASSERT_FALSE(editor.authBoxes.isEmpty());
    // Lets any pending layout run before the size is read.
    QCoreApplication::processEvents();
    EXPECT_EQ(editor.size(), QSize(580, 680));
}

// A list reply without its items shows the client's own Chinese message.
TEST_F(AccountWindows, ListRepliesWithoutItemsSayItInChinese)
{
    // One reply with no items field, and one where items is a number rather than an array.
    const QString noItems = S("{\"ret\":200,\"data\":{\"code\":200,\"msg\":\"ok\"},\"msg\":\"ok\"}");
    const QString notArray = S("{\"ret\":200,\"data\":{\"code\":200,\"items\":5},\"msg\":\"ok\"}");
    Tf_jzbnum books;
    TF_system_son users;
    // The handlers are fed the raw text directly, without the service. That makes three handlers
    // times two replies: six cases, each recording exactly the one message.
    const std::function<void(const QString &)> handlers[] = {
        [&](const QString &r) { books.ListDone(r); },
        [&](const QString &r) { books.UsersDone(r); },
        [&](const QString &r) { users.ListDone(r); },
    };
    for (const auto &handle : handlers) {
        for (const QString &reply : {noItems, notArray}) {
            rec->clear();
            handle(reply);
            EXPECT_EQ(rec->messages(), QStringList{S("返回的数据不完整，请稍后再试！")}) << reply.toStdString();
        }
    }
}

// The title rows of the book and sub-user grids paint in the title font,
// h + 4, like their cells in h, inside the framed windows.
TEST_F(AccountWindows, GridTitlesPaintInTheTitleFont)
{
    sysmain->fontsize = 26;
    sysmain->bei = 1.2;
    // h is the cell font height for this size and scale. Titles are expected at h + 4.
    const int h = scaledFontHeight(26, 1.2);
    Tf_jzbnum books;
    TF_system_son users;
    for (vemo::DataGrid *grid : {books.DBG_list, users.DBG_user}) {
        SCOPED_TRACE(grid->objectName().toStdString());
        // Shown so that the window's fonts and styles apply before they are measured.
        grid->window()->show();
        QHeaderView *titles = grid->header();
        // What the sections are painted with: the viewport's font.
        EXPECT_EQ(fontHeightOf(titles->viewport()), h + 4);
        // The header's own font and its viewport's font agree in pixel size.
        EXPECT_EQ(titles->viewport()->font().pixelSize(), titles->font().pixelSize());
        EXPECT_EQ(fontHeightOf(grid->view()), h);
        grid->window()->hide();
    }
}

} // namespace
