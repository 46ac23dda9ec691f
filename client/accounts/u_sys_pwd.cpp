/*
 * Changes the administrator's password and security e-mail. The constructor fills the e-mail box
 * from the session, and the button runs CheckPasswordChange and then posts a repwd request with
 * the old and new passwords as typed. ChangeDone copies the trimmed new values into the session
 * once the reply is accepted. IsValidEmail and CountAt are the format tests the check uses, and
 * they look at UTF-8 bytes, not characters.
 */
#include "u_sys_pwd.h"

#include "u_data.h"
#include "u_style.h"

#include "dialogs.h"
#include "textutil.h"

#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

const QString kEmailReasonA = QStringLiteral("邮箱格式不正确(例如：yourname@163.com  12345678@qq.com)");
const QString kEmailReasonB = QStringLiteral("邮箱格式不正确(例如：yourname@126.com  12345678@qq.com)");
const QString kEmailReasonC = QStringLiteral("邮箱格式不正确(例如：yourname@sina.com 12345678@qq.com)");

int CountAt(const QString &text)
{
    return int(text.count(QLatin1Char('@')));
}

bool IsValidEmail(const QString &text, QString &reason)
{
    const QByteArray bytes = text.toUtf8();
    const qsizetype p = bytes.indexOf('@') + 1;
    // With no "@" the tail is empty and q comes out 0, but p==0 is tested first, so that case
    // still gets reason A.
    const QByteArray tail = p > 0 ? bytes.mid(p) : QByteArray();
    const qsizetype q = tail.indexOf('.') + 1;
    const QString *fail = nullptr;
    if (p == 0)
        fail = &kEmailReasonA;
    else if (p == 1 || p == bytes.size() || q == 0)
        fail = &kEmailReasonB;
    else if (q == 1 || q == tail.size() || CountAt(text) >= 2)
        fail = &kEmailReasonC;
    if (!fail)
        return true;
    reason = *fail;
    return false;
}

FieldCheck CheckPasswordChange(const QString &oldPassword, const QString &newPassword, const QString &newPassword2,
                               const QString &email)
{
    QString reason;
    // The e-mail format is tested before any password and carries no box name, so no box takes the
    // focus.
    if (!IsValidEmail(email, reason))
        return {QStringLiteral("EMail地址输入错误\n提示: ") + reason, QString()};
    if (QString m = TooShortMessage(Credential::OldPassword, oldPassword); !m.isEmpty())
        return {m, QStringLiteral("edt_sys_pwdold")};
    const QString p = vemo::trimText(newPassword);
    if (p.isEmpty())
        return {QStringLiteral("密码不能为空！"), QStringLiteral("edt_sys_pwd1")};
    if (QString m = TooShortMessage(Credential::Password, p); !m.isEmpty())
        return {m, QStringLiteral("edt_sys_pwd1")};
    if (newPassword != newPassword2)
        return {QStringLiteral("两次密码输入不一致，请重新输入！"), QStringLiteral("edt_sys_pwd2")};
    if (vemo::utf8Length(vemo::trimText(email)) < 6)
        return {QStringLiteral("请输入正确的密保邮箱(例如：yourname@163.com 或 12345678@qq.com)！"),
                QStringLiteral("edt_email")};
    return {};
}

TF_sys_pwd::TF_sys_pwd(QWidget *parent)
    : FramedDialog(QStringLiteral("管理员密码和密保邮箱修改"), QStringLiteral("管理员密码和密保修改"), QSize(530, 420),
                   parent)
{
    setObjectName(QStringLiteral("F_sys_pwd"));
    auto *form = new QFormLayout;
    form->setVerticalSpacing(12);
    edt_sys_pwdold = MakeBox(body(), "edt_sys_pwdold", 30);
    MakePasswordBox(edt_sys_pwdold);
    edt_sys_pwd1 = MakeBox(body(), "edt_sys_pwd1", 30);
    MakePasswordBox(edt_sys_pwd1);
    edt_sys_pwd2 = MakeBox(body(), "edt_sys_pwd2", 30);
    MakePasswordBox(edt_sys_pwd2);
    edt_email = MakeBox(body(), "edt_email", 60, QStringLiteral("忘记密码时可用该邮箱接收验证码"));
    form->addRow(QStringLiteral("原密码确认："), edt_sys_pwdold);
    form->addRow(QStringLiteral("设置新密码："), edt_sys_pwd1);
    form->addRow(QStringLiteral("新密码确认："), edt_sys_pwd2);
    form->addRow(QStringLiteral("密保邮箱："), edt_email);
    bodyLayout()->addLayout(form);
    bodyLayout()->addStretch(1);

    btn_ok1 = MakeWideButton(body(), "btn_ok1", QStringLiteral("确定"));
    bodyLayout()->addWidget(btn_ok1);

    connect(btn_ok1, &QPushButton::clicked, this, &TF_sys_pwd::btn_ok1Click);
    FormCreate();
}

void TF_sys_pwd::FormCreate()
{
    if (sysmain)
        edt_email->setText(sysmain->email);
    ApplyDisplaySettings(this);
    fitContentsHeight();
}

void TF_sys_pwd::btn_ok1Click()
{
    if (!PassFieldCheck(this, CheckPasswordChange(edt_sys_pwdold->text(), edt_sys_pwd1->text(), edt_sys_pwd2->text(),
                                                  edt_email->text())))
        return;
    // All values go as typed; without a session the suser and token lines are sent empty.
    PostAccountRequest({QStringLiteral("s=wkuser.repwd"),
                        QStringLiteral("suser=") + (sysmain ? sysmain->suser : QString()),
                        QStringLiteral("pwdold=") + edt_sys_pwdold->text(),
                        QStringLiteral("pwdnew=") + edt_sys_pwd1->text(),
                        QStringLiteral("semail=") + edt_email->text(),
                        QStringLiteral("t=") + RequestTimestamp(),
                        QStringLiteral("token=") + (sysmain ? sysmain->token : QString())},
                       TStringEvent(this, &TF_sys_pwd::ChangeDone));
}

void TF_sys_pwd::ChangeDone(const QString &reply)
{
    if (!AcceptedReply(this, reply))
        return;
    // The session follows the change: the book deletion's password check
    // and this dialog's next e-mail are the new ones.
    if (sysmain) {
        sysmain->loginpwd = vemo::trimText(edt_sys_pwd1->text());
        sysmain->email = vemo::trimText(edt_email->text());
    }
    vemo::dialogs().message(this, QStringLiteral("操作成功"));
    accept();
}
