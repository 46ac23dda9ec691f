#pragma once

#include "accountforms.h"
#include "framed_dialog.h"

class QLabel;
class QLineEdit;
class QPushButton;

// True when any byte of the UTF-8 text lies outside 0-9, A-Z and a-z; an
// empty text gives false.
bool HasNonAlnum(const QString &text);

// The sign-up button's checks, in their order (the boxes as typed).
FieldCheck CheckSignUpInput(const QString &user, const QString &password, const QString &password2,
                            const QString &email);

// The request lines of a sign-up.
QStringList SignUpFields(const QString &user, const QString &password, const QString &email, const QString &qd,
                         const QString &token);

// The note box of the two dialogs: its title and numbered lines, the
// highlighted line (0-based, -1 for none) in red.
QWidget *MakeNotesBox(QWidget *parent, const QStringList &lines, int redLine = -1);

// Sign-up of a new account-book administrator.
class TF_sys_reg : public FramedDialog {
    Q_OBJECT
public:
    explicit TF_sys_reg(QWidget *parent = nullptr);

    QLineEdit *edt_user;
    QLineEdit *edt_pwd;
    QLineEdit *edt_pwd2;
    QLineEdit *edt_email;
    QPushButton *btn_save;

    void btn_saveClick();
    void SaveDone(const QString &reply);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void FormCreate();
    void FormShow();
};
