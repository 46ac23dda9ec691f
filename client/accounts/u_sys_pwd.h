#pragma once

#include "accountforms.h"
#include "framed_dialog.h"

class QLineEdit;
class QPushButton;

// The number of "@" in the text.
int CountAt(const QString &text);

// The e-mail format tests in their order; false with the reason of the
// first that applies (positions count UTF-8 bytes from 1). The reason is
// left as it was when the text passes.
bool IsValidEmail(const QString &text, QString &reason);

// The reasons, each "邮箱格式不正确" with two example addresses.
extern const QString kEmailReasonA; // no "@"
extern const QString kEmailReasonB; // "@" first or last, or no "." after it
extern const QString kEmailReasonC; // "." right after the "@" or last, or a second "@"

// The "确定" button's checks, in their order (the boxes as typed).
FieldCheck CheckPasswordChange(const QString &oldPassword, const QString &newPassword, const QString &newPassword2,
                               const QString &email);

// The administrator's password and security e-mail change.
class TF_sys_pwd : public FramedDialog {
    Q_OBJECT
public:
    explicit TF_sys_pwd(QWidget *parent = nullptr);

    QLineEdit *edt_sys_pwdold;
    QLineEdit *edt_sys_pwd1;
    QLineEdit *edt_sys_pwd2;
    QLineEdit *edt_email;
    QPushButton *btn_ok1;

    void btn_ok1Click();
    void ChangeDone(const QString &reply);

private:
    void FormCreate();
};
