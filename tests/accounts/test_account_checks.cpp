// The box checks and rules of the account windows, without windows.
#include "u_jzbnum.h"
#include "u_sys_lost.h"
#include "u_sys_pwd.h"
#include "u_sys_reg.h"
#include "u_system_add.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

// Prints a result as message and focus for a failing expectation.
std::string show(const FieldCheck &c)
{
    return (c.message + QStringLiteral(" -> ") + c.focus).toStdString();
}

// Short for QStringLiteral in the case tables.
#define S(x) QStringLiteral(x)

// Anything other than an ASCII letter or digit counts: blanks, tabs, underscores, dots, dashes,
// Chinese and full-width letters; the empty text has none.
TEST(AccountChecks, HasNonAlnumLooksAtEveryByte)
{
    const struct {
        QString text;
        bool expected;
    } cases[] = {
        {S(""), false},        {S("abcXYZ019"), false}, {S("ab c"), true},  {S(" abc"), true},
        {S("abc_1"), true},    {S("张三"), true},       {S("ａbc"), true}, {S("abc\t"), true},
        {S("a-b"), true},      {S("a.b"), true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(HasNonAlnum(c.text), c.expected) << c.text.toStdString();
}

// Length is counted in UTF-8 bytes after trimming the ends, so two Chinese characters make six
// bytes and pass while one with two letters makes five; inner blanks count. Each kind has its own
// text, the new password's with a comma after 密码.
TEST(AccountChecks, NamesAndPasswordsNeedSixBytesOnceTrimmed)
{
    const QString user = S("用户名太短啦，至少要有6位！");
    const QString pwd = S("密码，太短啦，至少要有6位！");
    const QString old = S("密码太短啦，至少要有6位！");
    const struct {
        Credential kind;
        QString text, message;
    } cases[] = {
        {Credential::UserName, S("abcde"), user},        // five bytes
        {Credential::UserName, S("abcdef"), S("")},      // six
        {Credential::UserName, S(" \tabcde\r\n"), user}, // blanks and controls do not count
        {Credential::UserName, S("张三"), S("")},        // two characters, six bytes
        {Credential::Password, S("张ab"), pwd},          // five bytes
        {Credential::Password, S("1 2 3"), pwd},         // inner blanks count: five
        {Credential::Password, S("1 2 34"), S("")},      // six
        {Credential::OldPassword, S(""), old},           // nothing
        {Credential::OldPassword, S(" 12345 "), old},    // five once trimmed
        {Credential::OldPassword, S("123456"), S("")},   // six
    };
    for (const auto &c : cases)
        EXPECT_EQ(TooShortMessage(c.kind, c.text), c.message) << c.text.toStdString();
}

TEST(AccountChecks, SignUpTestsRunInOrderWithTheirFocus)
{
    const QString mail = S("me@example.com");
    const struct {
        QString user, pwd, pwd2, email, message, focus;
    } cases[] = {
        {S("ab cdef"), S("secret1"), S("secret1"), mail, S("用户名仅限英文和字母,不能用汉字和特殊符号！！"), S("edt_user")},
        {S(" abcdef"), S(""), S(""), S(""), S("用户名仅限英文和字母,不能用汉字和特殊符号！！"), S("edt_user")},
        {S("张三abc"), S("secret1"), S("secret1"), mail, S("用户名仅限英文和字母,不能用汉字和特殊符号！！"), S("edt_user")},
        {S(""), S(""), S("x"), S(""), S("请输入要注册的管理员用户名！！"), S("edt_user")},
        {S("abc"), S("  "), S("x"), S(""), S("请输入管理员密码！！"), S("edt_pwd")},
        {S("abc"), S(" secret1"), S("secret1"), S(""), S("两次密码输入不一致，请重新输入！"), S("edt_pwd2")},
        {S("abc"), S("secret1 "), S("secret1 "), S(""), S("密码前后不能有空格，请重新输入！"), S("edt_pwd")},
        {S("abcde"), S("12345"), S("12345"), S(""), S("用户名太短啦，至少要有6位！"), S("edt_user")},
        {S("abcdef"), S("12345"), S("12345"), S(""), S("密码，太短啦，至少要有6位！"), S("edt_pwd")},
        {S("abcdef"), S("123456"), S("123456"), S("a@b.c"), S("密保邮箱格式不正确，请重新输入！\n例如：yourname@163.com 或 12345678@qq.com"), S("edt_email")},
        {S("abcdef"), S("123456"), S("123456"), S("  a@b.c  "), S("密保邮箱格式不正确，请重新输入！\n例如：yourname@163.com 或 12345678@qq.com"), S("edt_email")},
        {S("abcdef"), S("123456"), S("123456"), S("a@b.cn"), S(""), S("")},
        {S("abcdef"), S("123456"), S("123456"), S("xxxxxx"), S(""), S("")},
    };
    for (const auto &c : cases) {
        const FieldCheck r = CheckSignUpInput(c.user, c.pwd, c.pwd2, c.email);
        EXPECT_EQ(r.message, c.message) << show(r);
        EXPECT_EQ(r.focus, c.focus) << show(r);
    }
}

// Seven lines go out: the user, password, mail, the qd value, the service name, an empty token and
// one t line of digits only.
TEST(AccountChecks, SignUpSendsTheTrimmedPasswordAndAnEmptyTokenBeforeLogin)
{
    const QStringList f = SignUpFields(S("abcdef"), S("123456"), S("a@b.cn"), S("pc"), QString());
    for (const QString &line : {S("u=abcdef"), S("p=123456"), S("e=a@b.cn"), S("qd=pc"), S("s=wkuser.xreg"), S("token=")})
        EXPECT_TRUE(f.contains(line)) << line.toStdString();
    EXPECT_EQ(f.filter(QRegularExpression(S("^t=\\d+$"))).size(), 1);
    EXPECT_EQ(f.size(), 7);
}

// Unlike sign-up, the user name's characters are not tested, so ab cdef reaches the mail test; the
// user is trimmed before its length is taken. The field list keeps the user's capitals.
TEST(AccountChecks, LostPasswordTestsRunInOrder)
{
    const struct {
        QString user, email, message, focus;
    } cases[] = {
        {S("   "), S(""), S("请填写登陆用户名"), S("edt_user")},
        {S(" abcde "), S(""), S("用户名太短啦，至少要有6位！"), S("edt_user")},
        {S("ab cdef"), S(""), S("请填写密保邮箱！"), S("edt_email")},
        {S("abcdef"), S("a@b.c"), S("邮箱填写不正确，请重新输入！"), S("edt_email")},
        {S("abcdef"), S("   "), S("邮箱填写不正确，请重新输入！"), S("edt_email")},
        {S("abcdef"), S("a@b.cn"), S(""), S("")},
    };
    for (const auto &c : cases) {
        const FieldCheck r = CheckLostInput(c.user, c.email);
        EXPECT_EQ(r.message, c.message) << show(r);
        EXPECT_EQ(r.focus, c.focus) << show(r);
    }
    const QStringList f = LostPasswordFields(S("Abcdef"), S("a@b.cn"), QString());
    for (const QString &line : {S("s=Wkuser.lost"), S("u=Abcdef"), S("e=a@b.cn"), S("token=")})
        EXPECT_TRUE(f.contains(line)) << line.toStdString();
}

// A blank name or password counts as missing; mismatched passwords focus the first password box,
// and both lengths come after that. Padded passwords and punctuation in them are accepted here.
TEST(AccountChecks, SubUserEditorTestsRunInOrder)
{
    const struct {
        QString user, pwd, pwd2, message, focus;
    } cases[] = {
        {S("  "), S(""), S(""), S("用户登陆名不能为空，请重新输入"), S("edt_suser")},
        {S("clerk 01"), S(""), S(""), S("用户名仅限英文和字母,不能用汉字和特殊符号！！"), S("edt_suser")},
        {S("clerk01"), S(" "), S(" "), S("用户密码不能为空，请重新输入"), S("edt_spwd")},
        {S("clerk01"), S("pass01"), S("pass02"), S("两次密码输入不一致，请重新输入"), S("edt_spwd")},
        {S("clerk"), S("pass01"), S("pass01"), S("用户名太短啦，至少要有6位！"), S("edt_suser")},
        {S("clerk01"), S("pass1"), S("pass1"), S("密码，太短啦，至少要有6位！"), S("edt_spwd")},
        {S("Clerk01"), S(" pass01 "), S(" pass01 "), S(""), S("")},
        {S("clerk01"), S("7.2-8.6"), S("7.2-8.6"), S(""), S("")},
    };
    for (const auto &c : cases) {
        const FieldCheck r = CheckSubUserInput(c.user, c.pwd, c.pwd2);
        EXPECT_EQ(r.message, c.message) << show(r);
        EXPECT_EQ(r.focus, c.focus) << show(r);
    }
}

// The reason names the first failing test: A for no @; B for an @ at either end or no dot after
// it; C for a dot right after the @, a dot at the end or a second @. A valid mail leaves the
// passed reason untouched, and non-ASCII text passes as bytes.
TEST(AccountChecks, IsValidEmailGivesTheReasonOfTheFirstFailingTest)
{
    const struct {
        QString text;
        bool valid;
        QString reason;
    } cases[] = {
        {S("name.example.com"), false, kEmailReasonA},  // no "@"
        {S("@example.com"), false, kEmailReasonB},      // "@" first
        {S("name@"), false, kEmailReasonB},             // "@" last
        {S("na.me@examplecom"), false, kEmailReasonB},  // the only "." before the "@"
        {S("name@.com"), false, kEmailReasonC},         // "." right after the "@"
        {S("name@example."), false, kEmailReasonC},     // "." last
        {S("a@b@example.com"), false, kEmailReasonC},   // a second "@"
        {S("张三@例子.中国"), true, S("kept")},          // bytes, not characters
        {S("@"), false, kEmailReasonB},
        {S("a@b.c"), true, S("kept")},
    };
    for (const auto &c : cases) {
        QString reason = S("kept");
        EXPECT_EQ(IsValidEmail(c.text, reason), c.valid) << c.text.toStdString();
        EXPECT_EQ(reason, c.reason) << c.text.toStdString();
    }
    for (const QString &r : {kEmailReasonA, kEmailReasonB, kEmailReasonC})
        EXPECT_TRUE(r.startsWith(S("邮箱格式不正确")));
    EXPECT_EQ(CountAt(S("a@b@c@")), 3);
}

TEST(AccountChecks, PasswordChangeTestsRunInOrderWithBothTooShortTexts)
{
    const QString mail = S("me@example.com");
    const struct {
        QString old, pwd, pwd2, email, message, focus;
    } cases[] = {
        {S(""), S(""), S(""), S("a@b@example.com"), S("EMail地址输入错误\n提示: ") + kEmailReasonC, S("")},
        {S("12345"), S(""), S(""), mail, S("密码太短啦，至少要有6位！"), S("edt_sys_pwdold")},
        {S(" 12345 "), S("abcdef"), S("abcdef"), mail, S("密码太短啦，至少要有6位！"), S("edt_sys_pwdold")},
        {S("secret1"), S("  "), S(""), mail, S("密码不能为空！"), S("edt_sys_pwd1")},
        {S("secret1"), S("12345"), S("12345"), mail, S("密码，太短啦，至少要有6位！"), S("edt_sys_pwd1")},
        {S("secret1"), S(" abcdef"), S("abcdef"), mail, S("两次密码输入不一致，请重新输入！"), S("edt_sys_pwd2")},
        {S("secret1"), S("abcdef"), S("abcdef"), S("a@b.c"), S("请输入正确的密保邮箱(例如：yourname@163.com 或 12345678@qq.com)！"), S("edt_email")},
        {S("secret1"), S("abcdef"), S("abcdef"), mail, S(""), S("")},
    };
    for (const auto &c : cases) {
        const FieldCheck r = CheckPasswordChange(c.old, c.pwd, c.pwd2, c.email);
        EXPECT_EQ(r.message, c.message) << show(r);
        EXPECT_EQ(r.focus, c.focus) << show(r);
    }
}

// Membership needs an exact, case-sensitive item of the comma-ended list, never part of a name,
// and the empty name never matches. With right 0 the book with id 0 admits a non-member, right 99
// admits one to any book, and without rights a non-member is refused. BookMemberList ends each
// name with a comma.
TEST(AccountChecks, MembershipIsAWholeItemOfTheMemberList)
{
    const QString members = S("clerk01,clerk02,clerk03,");
    const struct {
        QStringList rights;
        QString suser, id, members;
        bool member, mayUse;
    } cases[] = {
        {{S("0")}, S("clerk02"), S("7"), members, true, true},    // the second of three
        {{S("0")}, S("clerk0"), S("7"), members, false, false},   // only the beginning of a name
        {{S("0")}, S("lerk01"), S("7"), members, false, false},   // another part of a name
        {{S("0")}, S("Clerk01"), S("7"), members, false, false},
        {{S("0")}, S(""), S("7"), members, false, false},         // the empty item matches nothing
        {{S("0")}, S("clerk09"), S("0"), S("管理员和子用户"), false, true}, // the main book admits all
        {{S("0"), S("99")}, S("boss01"), S("7"), members, false, true},
        {{}, S("clerk01"), S("7"), S(""), false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE((c.suser + S(" in ") + c.members).toStdString());
        EXPECT_EQ(IsBookMember(c.suser, c.members), c.member);
        EXPECT_EQ(MayUseBook(c.rights, c.suser, c.id, c.members), c.mayUse);
    }
    EXPECT_EQ(BookMemberList({S("clerk01"), S("clerk03")}), S("clerk01,clerk03,"));
    EXPECT_EQ(BookMemberList({}), S(""));
}

// Codes are the ticked positions joined by commas and the text each ticked name in brackets;
// nothing ticked, or no list yet, gives the code x and no text.
TEST(AccountChecks, RightsCodesAndTextFromTicks)
{
    const QStringList names{S("a"), S("b"), S("c"), S("d"), S("e"), S("f"), S("g"), S("h")};
    const struct {
        QList<bool> ticked;
        QString codes, text;
    } cases[] = {
        {{false, false, false, false, false, false, false, false}, S("x"), S("")},
        {{true, false, false, true, false, true, false, false}, S("0,3,5"), S("[a][d][f]")},
        {{false, false, false, false, false, false, false, true}, S("7"), S("[h]")},
        {{}, S("x"), S("")}, // the list has not arrived
    };
    for (const auto &c : cases) {
        const RightsValue r = RightsFromTicks(c.ticked.isEmpty() ? QStringList() : names, c.ticked);
        EXPECT_EQ(r.codes, c.codes);
        EXPECT_EQ(r.text, c.text);
    }
}

// Codes split on commas and blanks, empty items skipped, order kept. The first one that is not a
// number from 0 to the count minus one stops the reading and sets failed, keeping the ticks before
// it; x alone yields none without failure.
TEST(AccountChecks, TicksFromStoredCodesStopAtACodeBeyondTheList)
{
    const struct {
        QString codes;
        QList<int> ticks;
        bool failed;
    } cases[] = {
        {S(""), {}, false},
        {S("x"), {}, false},
        {S("0,3,5"), {0, 3, 5}, false},
        {S(" 5 ,, 1 "), {5, 1}, false},
        {S("1 2"), {1, 2}, false},
        {S("1,8,2"), {1}, true},  // 8 lies beyond a list of eight
        {S("2,99"), {2}, true},
        {S("a,1"), {}, true},
        {S("-1"), {}, true},
    };
    for (const auto &c : cases) {
        bool failed = false;
        EXPECT_EQ(TicksFromCodes(c.codes, 8, &failed), c.ticks) << c.codes.toStdString();
        EXPECT_EQ(failed, c.failed) << c.codes.toStdString();
    }
}

} // namespace
