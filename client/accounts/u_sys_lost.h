#pragma once

#include "accountforms.h"
#include "framed_dialog.h"

class QLineEdit;
class QPushButton;

// The lost-password button's checks, in their order.
FieldCheck CheckLostInput(const QString &user, const QString &email);

// The request lines of a lost-password request.
QStringList LostPasswordFields(const QString &user, const QString &email, const QString &token);

// Asks the service to send an administrator a new password.
class TF_sys_lost : public FramedDialog {
    Q_OBJECT
public:
    explicit TF_sys_lost(QWidget *parent = nullptr);

    QLineEdit *edt_user;
    QLineEdit *edt_email;
    QPushButton *btn_ok1;

    void btn_ok1Click();
    void LostDone(const QString &reply);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void FormCreate();
    void FormShow();
};
