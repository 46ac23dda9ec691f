#pragma once

#include "accountforms.h"
#include "framed_dialog.h"

#include <QStringList>

class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPushButton;
class QToolButton;

namespace vemo {
class DataGrid;
class MemDataset;
class TitleStrip;
}

// The member list of the book being changed; decides the ticks.
extern QString editjzbuser;

// True when the login name equals one item of the member text split at
// "," (the empty item after the last comma matches nothing).
bool IsBookMember(const QString &suser, const QString &jzbuser);

// The switch rule: an administrator may use any book, everybody the main
// book (id "0"), a sub-user a book of which it is a member.
bool MayUseBook(const QStringList &rights, const QString &suser, const QString &bookId, const QString &jzbuser);

// The member list sent for the ticked names: each followed by ",".
QString BookMemberList(const QStringList &tickedNames);

// A modal input box with masked input; true when confirmed with OK.
bool PasswordQuery(QWidget *parent, const QString &caption, const QString &prompt, const QString &defaultValue,
                   QString &value);

// The account-book window: the list of books, their management and the switch.
class Tf_jzbnum : public FramedDialog {
    Q_OBJECT
public:
    explicit Tf_jzbnum(QWidget *parent = nullptr);

    vemo::DataGrid *DBG_list;
    vemo::MemDataset *cds_fenlei;
    QWidget *bottomBar;
    QPushButton *btn_add;
    QPushButton *switchButton;
    QMenu *Pop_fenlei;
    QAction *addBookAction;
    QAction *changeBookAction;
    QAction *deleteBookAction;

    QFrame *group_save;
    vemo::TitleStrip *panelHeader;
    QToolButton *Img_close;
    QLineEdit *jzbname;
    QLineEdit *jzbother;
    QListWidget *cklist_user;
    QLabel *addMembersLink;
    QPushButton *saveButton;

    void btn_addClick();
    void addBookClick();
    void changeBookClick();
    void deleteBookClick();
    void saveClick();
    void addMembersClick();
    void switchClick();
    void Img_closeClick();
    void done(int result) override;

    void ListDone(const QString &reply);
    void UsersDone(const QString &reply);
    void SaveDone(const QString &reply);

    // The names of the member list's ticked lines, in order.
    QStringList tickedMembers() const;
    // The popup menu's place for "管理", in screen coordinates.
    QPoint menuPosition() const;

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void FormCreate();
    void FormShow();
    void sendUsers();
    void placePanel();
    int rowWithId(const QString &id) const;
    QString selected(const char *field) const;

    bool m_shown = false;
    QString m_panelBook;    // the book the edit panel saves; empty: a new one
    QString m_sentId;       // the book of the insert, update or delete under way
    bool m_sessionMoved = false; // the session's book changed while open
    QPoint m_grab;               // where the panel's header was pressed
};
