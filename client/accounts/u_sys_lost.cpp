/*
 * Lets an account-book administrator ask the service to mail out a new password. The dialog holds
 * a user box and an e-mail box, and its button runs CheckLostInput and then posts the
 * LostPasswordFields lines. The reply comes back through LostDone, which closes the dialog with
 * the accepted result only when the reply is accepted; otherwise the dialog stays open for another
 * try. Centring happens on every show, after the base class has handled the event.
 */
#include "u_sys_lost.h"
#include "u_sys_reg.h"

#include "u_data.h"
#include "u_style.h"

#include "dialogs.h"
#include "textutil.h"

#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

// Checks run in order and the first failure wins, naming the box to focus. The e-mail emptiness
// test uses the text as typed, so "   " gets past it and then fails the length test, because its
// trimmed length is 0.
FieldCheck CheckLostInput(const QString &user, const QString &email)
{
    const QString u = vemo::trimText(user);
    if (u.isEmpty())
        return {QStringLiteral("请填写登陆用户名"), QStringLiteral("edt_user")};
    if (QString m = TooShortMessage(Credential::UserName, u); !m.isEmpty())
        return {m, QStringLiteral("edt_user")};
    if (email.isEmpty())
        return {QStringLiteral("请填写密保邮箱！"), QStringLiteral("edt_email")};
    if (vemo::utf8Length(vemo::trimText(email)) < 6)
        return {QStringLiteral("邮箱填写不正确，请重新输入！"), QStringLiteral("edt_email")};
    return {};
}

// Values go as given and untrimmed; the checks trim only for testing.
QStringList LostPasswordFields(const QString &user, const QString &email, const QString &token)
{
    return {QStringLiteral("s=Wkuser.lost"), QStringLiteral("u=") + user, QStringLiteral("e=") + email,
            QStringLiteral("t=") + RequestTimestamp(), QStringLiteral("token=") + token};
}

TF_sys_lost::TF_sys_lost(QWidget *parent)
    : FramedDialog(QStringLiteral("找回管理员密码"), QStringLiteral("管理员账号找回密码"), QSize(522, 525), parent)
{
    setObjectName(QStringLiteral("F_sys_lost"));
    auto *form = new QFormLayout;
    form->setVerticalSpacing(12);
    edt_user = MakeBox(body(), "edt_user", 30, QStringLiteral("请输入用户名"));
    edt_email = MakeBox(body(), "edt_email", 60, QStringLiteral("请输入密保邮箱"));
    form->addRow(QStringLiteral("登陆用户名："), edt_user);
    form->addRow(QStringLiteral("密保邮箱："), edt_email);
    bodyLayout()->addLayout(form);

    btn_ok1 = MakeWideButton(body(), "btn_ok1", QStringLiteral("确定"));
    bodyLayout()->addWidget(btn_ok1);

    bodyLayout()->addWidget(MakeNotesBox(body(), {QStringLiteral("1、此功能仅供账本管理员找回密码。"),
                                                  QStringLiteral("2、记账成员的密码，可以通过账本管理员进行修改。"),
                                                  QStringLiteral("3、找回密码成功后，发送到注册时填的密保邮箱。"),
                                                  QStringLiteral("4、找回密码成功后，请登陆自己的邮箱查看密码。")}),
                            1);

    connect(btn_ok1, &QPushButton::clicked, this, &TF_sys_lost::btn_ok1Click);
    FormCreate();
}

void TF_sys_lost::FormCreate()
{
    ApplyDisplaySettings(this);
    fitContentsHeight();
}

void TF_sys_lost::showEvent(QShowEvent *event)
{
    FramedDialog::showEvent(event);
    FormShow();
}

void TF_sys_lost::FormShow()
{
    centreOnScreen(this);
}

void TF_sys_lost::btn_ok1Click()
{
    // A failing box stops here, before any request is posted.
    if (!PassFieldCheck(this, CheckLostInput(edt_user->text(), edt_email->text())))
        return;
    // Without a session the token line is sent empty rather than left out.
    PostAccountRequest(LostPasswordFields(edt_user->text(), edt_email->text(), sysmain ? sysmain->token : QString()),
                       TStringEvent(this, &TF_sys_lost::LostDone));
}

void TF_sys_lost::LostDone(const QString &reply)
{
    if (!AcceptedReply(this, reply))
        return;
    vemo::dialogs().message(this, QStringLiteral("操作成功"));
    accept();
}
