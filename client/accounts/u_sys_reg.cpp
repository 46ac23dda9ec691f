/*
 * Signs up a new account-book administrator and provides shared helpers: HasNonAlnum, the sign-up
 * checks and request lines, and the notes box that the lost-password dialog also uses. The
 * login-name box is kept lower-case as the user types. The save button runs CheckSignUpInput and
 * is disabled while the request is out; SaveDone enables it again before deciding whether the
 * dialog closes. The dialog centres itself on every show.
 */
#include "u_sys_reg.h"

#include "textwrap.h"

#include "u_data.h"
#include "u_style.h"

#include "dialogs.h"
#include "textutil.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const QString kPasswordBlanks = QStringLiteral("密码前后不能有空格，请重新输入！");

} // namespace

// Looks at bytes, not characters. Each byte of a non-ASCII character falls outside the three
// ranges, so "ab中" gives true, as do a blank or "_".
bool HasNonAlnum(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    for (const char c : bytes) {
        const bool alnum = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        if (!alnum)
            return true;
    }
    return false;
}

FieldCheck CheckSignUpInput(const QString &user, const QString &password, const QString &password2,
                            const QString &email)
{
    const QString u = vemo::trimText(user);
    const QString p = vemo::trimText(password);
    // This test sees the name untrimmed and comes before the emptiness test, so "  " gets the
    // letters-only message while "" gets the empty message.
    if (HasNonAlnum(user))
        return {QStringLiteral("用户名仅限英文和字母,不能用汉字和特殊符号！！"), QStringLiteral("edt_user")};
    if (u.isEmpty())
        return {QStringLiteral("请输入要注册的管理员用户名！！"), QStringLiteral("edt_user")};
    if (p.isEmpty())
        return {QStringLiteral("请输入管理员密码！！"), QStringLiteral("edt_pwd")};
    // The two passwords are compared as typed, so " abc" and "abc" count as different.
    if (password != password2)
        return {QStringLiteral("两次密码输入不一致，请重新输入！"), QStringLiteral("edt_pwd2")};
    // Login digests the password as typed, so blanks around it never match.
    if (p != password)
        return {kPasswordBlanks, QStringLiteral("edt_pwd")};
    // Length limits come after the blank test, so a password reported as short has no blanks
    // around it.
    if (QString m = TooShortMessage(Credential::UserName, u); !m.isEmpty())
        return {m, QStringLiteral("edt_user")};
    if (QString m = TooShortMessage(Credential::Password, p); !m.isEmpty())
        return {m, QStringLiteral("edt_pwd")};
    if (vemo::utf8Length(vemo::trimText(email)) < 6)
        return {QStringLiteral("密保邮箱格式不正确，请重新输入！\n例如：yourname@163.com 或 12345678@qq.com"),
                QStringLiteral("edt_email")};
    return {};
}

// u= and e= go as given; p= carries the trimmed password.
QStringList SignUpFields(const QString &user, const QString &password, const QString &email, const QString &qd,
                         const QString &token)
{
    return {QStringLiteral("u=") + user,
            QStringLiteral("p=") + vemo::trimText(password),
            QStringLiteral("e=") + email,
            QStringLiteral("qd=") + qd,
            QStringLiteral("s=wkuser.xreg"),
            QStringLiteral("t=") + RequestTimestamp(),
            QStringLiteral("token=") + token};
}

// The title is the same for every caller. Each line is shown as plain text and word-wrapped, and
// only the line at index redLine turns red, so -1 or an index past the end colours none.
QWidget *MakeNotesBox(QWidget *parent, const QStringList &lines, int redLine)
{
    auto *box = new QGroupBox(QStringLiteral("注册说明"), parent);
    auto *lay = new QVBoxLayout(box);
    for (int i = 0; i < lines.size(); ++i) {
        auto *l = new QLabel(vemo::KeepLastCharactersTogether(lines.at(i)), box);
        l->setTextFormat(Qt::PlainText);
        l->setWordWrap(true);
        if (i == redLine) {
            QPalette pal = l->palette();
            pal.setColor(QPalette::WindowText, Qt::red);
            l->setPalette(pal);
        }
        lay->addWidget(l);
    }
    return box;
}

TF_sys_reg::TF_sys_reg(QWidget *parent)
    : FramedDialog(QStringLiteral("账本管理员用户注册"), QStringLiteral("用户注册-管理员账号注册"), QSize(545, 585),
                   parent)
{
    setObjectName(QStringLiteral("F_sys_reg"));
    auto *form = new QFormLayout;
    form->setVerticalSpacing(12);
    edt_user = MakeBox(body(), "edt_user", 30, QStringLiteral("仅限英文和数字，不能用汉字"));
    edt_pwd = MakeBox(body(), "edt_pwd", 30);
    MakePasswordBox(edt_pwd);
    edt_pwd2 = MakeBox(body(), "edt_pwd2", 30);
    MakePasswordBox(edt_pwd2);
    edt_email = MakeBox(body(), "edt_email", 60, QStringLiteral("忘记密码时可用该邮箱接收验证码"));
    form->addRow(QStringLiteral("管理员用户名："), edt_user);
    form->addRow(QStringLiteral("管理员密码："), edt_pwd);
    form->addRow(QStringLiteral("密码确认："), edt_pwd2);
    form->addRow(QStringLiteral("密保邮箱："), edt_email);
    bodyLayout()->addLayout(form);

    btn_save = MakeWideButton(body(), "btn_save", QStringLiteral("确定"));
    bodyLayout()->addWidget(btn_save);

    bodyLayout()->addWidget(MakeNotesBox(body(),
                                         {QStringLiteral("1、从这里注册的用户为账本的管理员超级账户。"),
                                          QStringLiteral("2、管理员登陆后可创建记账成员，为每个成员设置权限。"),
                                          QStringLiteral("3、账号在电脑端和手机端都可以登陆，数据自动同步。"),
                                          QStringLiteral("4、本软件是绿色软件，可以装在电脑/U盘，任意登陆。"),
                                          QStringLiteral("5、填写管理员用户名不能是汉字。")},
                                         2),
                            1);

    // textEdited fires only on typing, not on setText, so a change the handler makes to the text
    // does not fire it again.
    connect(edt_user, &QLineEdit::textEdited, this, [this] { KeepLowerCase(edt_user); });
    connect(btn_save, &QPushButton::clicked, this, &TF_sys_reg::btn_saveClick);
    FormCreate();
}

void TF_sys_reg::FormCreate()
{
    ApplyDisplaySettings(this);
    fitContentsHeight();
}

void TF_sys_reg::showEvent(QShowEvent *event)
{
    FramedDialog::showEvent(event);
    FormShow();
}

void TF_sys_reg::FormShow()
{
    centreOnScreen(this);
}

void TF_sys_reg::btn_saveClick()
{
    if (!PassFieldCheck(this, CheckSignUpInput(edt_user->text(), edt_pwd->text(), edt_pwd2->text(),
                                               edt_email->text())))
        return;
    // Stays disabled until SaveDone runs, so a second click can't post the same sign-up while the
    // first is out.
    btn_save->setEnabled(false);
    // Without a session qd falls back to "pc" and the token is empty.
    PostAccountRequest(SignUpFields(edt_user->text(), edt_pwd->text(), edt_email->text(),
                                    sysmain ? sysmain->qd : QStringLiteral("pc"),
                                    sysmain ? sysmain->token : QString()),
                       TStringEvent(this, &TF_sys_reg::SaveDone));
}

void TF_sys_reg::SaveDone(const QString &reply)
{
    // Enabled again before the reply check, so a refused sign-up leaves the button usable for a
    // corrected try.
    btn_save->setEnabled(true);
    if (!AcceptedReply(this, reply))
        return;
    vemo::dialogs().message(this, QStringLiteral("操作成功"));
    accept();
}
