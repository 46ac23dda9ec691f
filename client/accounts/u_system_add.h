#pragma once

#include "accountforms.h"
#include "framed_dialog.h"

#include <QList>
#include <QStringList>

class QCheckBox;
class QGridLayout;
class QGroupBox;
class QLineEdit;
class QPushButton;

// Values shared with the sub-user list.
extern QString editsauth; // codes of the sub-user being changed; empty for a new one
extern QString newsauth;  // codes sent with the last save
extern QString newxauths; // their display text

// A sub-user's rights in both forms.
struct RightsValue {
    QString codes; // ticked positions in rising order joined with ","; "x" for none
    QString text;  // each ticked name in square brackets; empty for none
};
// From the rights' names and which of them are ticked (same order).
RightsValue RightsFromTicks(const QStringList &names, const QList<bool> &ticked);

// The positions to tick for stored codes (split at "," and blanks, empty
// parts and "x" dropped), in their order. A part that is no number or lies
// beyond the count stops the list there; `failed` tells.
QList<int> TicksFromCodes(const QString &codes, int count, bool *failed);

// The save button's checks, in their order (the boxes as typed).
FieldCheck CheckSubUserInput(const QString &user, const QString &password, const QString &password2);

// The editor of one sub-user: login name, name, password and rights.
class TF_system_add : public FramedDialog {
    Q_OBJECT
public:
    explicit TF_system_add(QWidget *parent = nullptr);

    QLineEdit *edt_suser;
    QLineEdit *edt_sname;
    QLineEdit *edt_spwd;
    QLineEdit *edt_pwd2;
    QGroupBox *ck_auth;
    QList<QCheckBox *> authBoxes; // one per right, in code order
    QPushButton *saveButton;

    void saveClick();
    void AuthsDone(const QString &reply);
    void SaveDone(const QString &reply);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void FormCreate();
    void FormShow();
    void clearRights();

    QGridLayout *m_authLayout = nullptr;
};
