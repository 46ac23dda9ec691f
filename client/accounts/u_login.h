#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <functional>

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;

// The session values of a login reply, read in full before any is kept.
struct LoginReplyData {
    QString sname, suser, token, kid, upurl, svermsg, xdate, email;
    QStringList rights;
    QStringList help;
};

// Reads the login reply's "data" members in their order; throws ReplyError
// when one is missing or of the wrong kind.
LoginReplyData ReadLoginData(const nlohmann::ordered_json &data);

// "sauth" split at every "," (blanks stay part of the codes); empty: none.
QStringList SplitRights(const QString &sauth);

// The box checks of the login button: the message and which box gets the
// focus, or an empty message when the boxes pass.
struct LoginInputCheck {
    enum Field { None, User, Password };
    QString message;
    Field focus = None;
};
LoginInputCheck CheckLoginInput(const QString &user, const QString &password);

// The login dialog.
class Tf_login : public QDialog {
    Q_OBJECT
public:
    explicit Tf_login(QWidget *parent = nullptr);
    ~Tf_login() override;

    QFrame *framePanel;
    QWidget *artwork;
    QLineEdit *s_user;
    QLineEdit *s_pwd;
    QCheckBox *rememberBox;
    QPushButton *btn_save;
    QLabel *closeLabel;
    QLabel *signUpLink;
    QLabel *lostPasswordLink;
    QLabel *chatLabel;
    QLabel *chatIconImage;
    QLabel *chatCodeImage;
    QLabel *siteLink;
    QLabel *serviceIconImage;
    QLabel *serviceLink;

    void btn_saveClick();
    void LoginDone(const QString &reply);
    void closeClick();
    void signUpClick();
    void lostPasswordClick();
    void chatLabelClick();
    void chatCodeImageClick();

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    // Enter logs in wherever the focus is; the two boxes answer their own.
    void keyPressEvent(QKeyEvent *event) override;

private:
    void FormCreate();
    void FormShow();
    void s_userKeyPress();
    void s_pwdKeyPress();
    void keepLowerCase(const QString &text);

    bool m_shown = false;
};

// Shows the login dialog modally; true when it closed with the OK result.
// `afterFirstFrame` runs once the dialog's first frame is on the screen.
bool ShowLoginDialog(const std::function<void()> &afterFirstFrame = {});
