/*
 * Runs the frameless login dialog: it checks the typed user name and password locally, sends a
 * login request through SendApiRequest, and on a good reply copies the reply's members into
 * sysmain and helplist, then stores or clears the remembered credentials in setini before
 * accepting. The clickable labels have no signals of their own; each label installs this dialog as
 * its event filter, and eventFilter turns left-button releases into the matching action. FormShow
 * fills the boxes from the settings once, on the first show. ShowLoginDialog runs the dialog
 * modally and reports whether the login went through.
 */
#include "u_login.h"
#include "accountforms.h"
#include "u_sys_lost.h"
#include "u_sys_reg.h"
#include "weblinks.h"

#include "firstframe.h"
#include "u_data.h"
#include "u_style.h"
#include "xhttp.h"

#include "clock.h"
#include "dataprotect.h"
#include "dialogs.h"
#include "modalrun.h"
#include "inifile.h"
#include "signing.h"
#include "textutil.h"
#include "titlestrip.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Prefix for every message shown when a reply cannot be read or its results cannot be stored;
// errorDescription appends the kind and text of the caught exception.
const QString kLoginFailed = QStringLiteral("用户登陆异常，有问题请联系客服");

// The dialog's artwork: a band with the product's name on the left, white
// on the right where the boxes sit.
class LoginArtwork : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // The band takes 45% of the width, matching the empty 45-stretch left part of the artwork's
    // layout, so the boxes sit on white. At the initial width of 800 the band is 360 px, so the
    // title is 360/11 = 32 px and the subtitle 360/20 = 18 px; they never go below 12 and 10 px.
    // The title is drawn in the band minus its lower fifth and the subtitle in the band minus its
    // upper fifth, so the two stack around the middle.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillRect(rect(), Qt::white);
        const QRect band(0, 0, width() * 45 / 100, height());
        QLinearGradient g(band.topLeft(), band.bottomRight());
        g.setColorAt(0, QColor(0x21, 0x96, 0xf3));
        g.setColorAt(1, QColor(0x0d, 0x47, 0xa1));
        p.fillRect(band, g);
        p.setPen(Qt::white);
        QFont f = font();
        f.setBold(true);
        f.setPixelSize(std::max(12, band.width() / 11));
        p.setFont(f);
        p.drawText(band.adjusted(20, 0, -20, -band.height() / 5), Qt::AlignCenter, QStringLiteral("Vemo收支记账软件"));
        f.setBold(false);
        f.setPixelSize(std::max(10, band.width() / 20));
        p.setFont(f);
        p.drawText(band.adjusted(20, band.height() / 5, -20, 0), Qt::AlignCenter,
                   QStringLiteral("收入支出 · 应收应付 · 随时记账"));
    }
};

// The bubble body ends 6 px above the bottom edge, and the tail's tip reaches to 1 px above it, so
// the tail points down out of the body; the two white dots sit at 35% and 65% of the width.
QPixmap chatIcon(int side)
{
    QPixmap pm(side, side);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(0x2d, 0xc1, 0x00));
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(1, 3, side - 2, side - 9), 6, 6);
    QPolygonF tail;
    tail << QPointF(side * 0.3, side - 7) << QPointF(side * 0.25, side - 1) << QPointF(side * 0.5, side - 7);
    p.drawPolygon(tail);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(side * 0.35, side * 0.42), 2, 2);
    p.drawEllipse(QPointF(side * 0.65, side * 0.42), 2, 2);
    return pm;
}

// A picture in the manner of a two-dimensional code, drawn from a fixed pattern.
QPixmap chatCodePicture(int side)
{
    // Draws 25×25 cells inside a 10 px margin; at side 220 each cell is 200/25 = 8 px. The seed
    // takes one linear congruential step per cell in row order, even for finder cells, so the
    // picture is identical on every call. Bit 28 decides ordinary cells. The three 7×7 corner
    // blocks ignore that bit and draw a ring plus a 3×3 centre: for example, x=20 and y=3 give
    // fx=2 and fy=3, which lies in the centre, so the cell is filled.
    QPixmap pm(side, side);
    pm.fill(Qt::white);
    QPainter p(&pm);
    const int n = 25;
    const double cell = double(side - 20) / n;
    quint32 seed = 0x5eed1234u;
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            seed = seed * 1664525u + 1013904223u;
            const bool finder = (x < 7 && y < 7) || (x >= n - 7 && y < 7) || (x < 7 && y >= n - 7);
            bool on = (seed >> 28) & 1;
            if (finder) {
                const int fx = x < 7 ? x : x - (n - 7), fy = y < 7 ? y : y - (n - 7);
                on = fx == 0 || fy == 0 || fx == 6 || fy == 6 || (fx >= 2 && fx <= 4 && fy >= 2 && fy <= 4);
            }
            if (on)
                p.fillRect(QRectF(10 + x * cell, 10 + y * cell, cell, cell), Qt::black);
        }
    }
    return pm;
}

// A label gives no click signal of its own, so the owner's filter sees its presses and releases
// and eventFilter below decides what a click does.
QLabel *clickLabel(const QString &text, QWidget *parent, QObject *filter)
{
    auto *l = new QLabel(text, parent);
    l->setCursor(Qt::PointingHandCursor);
    l->installEventFilter(filter);
    return l;
}

// The same clickable label, underlined and with blue text, so it reads as a web link.
QLabel *linkLabel(const QString &text, QWidget *parent, QObject *filter)
{
    QLabel *l = clickLabel(text, parent, filter);
    QFont f = l->font();
    f.setUnderline(true);
    l->setFont(f);
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, QColor(0x17, 0x8a, 0xff));
    l->setPalette(pal);
    return l;
}

// The kind is Latin-1 and the exception text is read as UTF-8, giving for example "ReplyError:
// member \"help\" is missing".
QString errorDescription(const char *kind, const char *what)
{
    return QString::fromLatin1(kind) + QStringLiteral(": ") + QString::fromUtf8(what);
}

} // namespace

// An empty text gives no rights at all, whereas a plain split would give one empty item. Empty
// parts are otherwise kept, so "a,,b" gives three items and a trailing comma gives a trailing
// empty item.
QStringList SplitRights(const QString &sauth)
{
    if (sauth.isEmpty())
        return {};
    return sauth.split(QLatin1Char(','), Qt::KeepEmptyParts);
}

// The "help" member must exist and be an array, or ReplyError is thrown; each item becomes text
// through jsonText. Every member lands in the returned value first, so LoginDone can copy them all
// only once reading has succeeded.
LoginReplyData ReadLoginData(const nlohmann::ordered_json &data)
{
    LoginReplyData r;
    r.sname = memberText(data, "sname");
    r.suser = memberText(data, "suser");
    r.token = memberText(data, "token");
    r.kid = memberText(data, "kid");
    r.upurl = memberText(data, "upurl");
    r.svermsg = memberText(data, "svermsg");
    r.xdate = memberText(data, "xdate");
    r.email = memberText(data, "email");
    r.rights = SplitRights(memberText(data, "sauth"));
    const auto help = data.find("help");
    if (help == data.end())
        throw ReplyError("member \"help\" is missing");
    if (!help->is_array())
        throw ReplyError("member \"help\" is not an array");
    for (const auto &item : *help)
        r.help.append(jsonText(item));
    return r;
}

// Both values are trimmed first. The checks then run in a fixed order (empty user, empty password,
// short user, short password), and the first failure wins and names the box to focus. For example,
// user "  " with an empty password reports the user. An empty message means the input passed.
LoginInputCheck CheckLoginInput(const QString &user, const QString &password)
{
    const QString u = vemo::trimText(user);
    const QString p = vemo::trimText(password);
    if (u.isEmpty())
        return {QStringLiteral("请输入用户名！"), LoginInputCheck::User};
    if (p.isEmpty())
        return {QStringLiteral("密码不能为空！"), LoginInputCheck::Password};
    if (QString m = TooShortMessage(Credential::UserName, u); !m.isEmpty())
        return {m, LoginInputCheck::User};
    if (QString m = TooShortMessage(Credential::Password, p); !m.isEmpty())
        return {m, LoginInputCheck::Password};
    return {};
}

// The window is frameless, so the close label and dragging on the artwork take the place of a
// title bar. The artwork's horizontal layout is split 45:55, leaving the left part free for the
// painted band.
Tf_login::Tf_login(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("f_login"));
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    framePanel = new QFrame(this);
    framePanel->setObjectName(QStringLiteral("framePanel"));
    framePanel->setFrameShape(QFrame::NoFrame);
    framePanel->setStyleSheet(
        QStringLiteral("#framePanel{background:white;border:2px solid palette(highlight);}"));
    outer->addWidget(framePanel);
    auto *panelLay = new QVBoxLayout(framePanel);
    panelLay->setContentsMargins(2, 2, 2, 2);

    artwork = new LoginArtwork(framePanel);
    artwork->setObjectName(QStringLiteral("artwork"));
    panelLay->addWidget(artwork);
    vemo::DragMoveFilter::install(artwork);

    auto *art = new QHBoxLayout(artwork);
    art->setContentsMargins(0, 0, 0, 0);
    art->addStretch(45);
    auto *right = new QVBoxLayout();
    right->setContentsMargins(40, 0, 0, 16);
    art->addLayout(right, 55);

    auto *top = new QHBoxLayout();
    top->addStretch(1);
    closeLabel = clickLabel(QStringLiteral("×"), artwork, this);
    closeLabel->setObjectName(QStringLiteral("closeLabel"));
    closeLabel->setFixedSize(40, 28);
    closeLabel->setAlignment(Qt::AlignCenter);
    top->addWidget(closeLabel);
    right->addLayout(top);
    right->addStretch(1);

    auto *heading = new QLabel(QStringLiteral("用户登录"), artwork);
    QFont hf = heading->font();
    hf.setBold(true);
    heading->setFont(hf);
    right->addWidget(heading);
    right->addSpacing(12);

    auto *form = new QVBoxLayout();
    form->setSpacing(8);
    auto *rowUser = new QHBoxLayout();
    rowUser->addWidget(new QLabel(QStringLiteral("用户名"), artwork));
    s_user = new QLineEdit(artwork);
    s_user->setObjectName(QStringLiteral("s_user"));
    s_user->setFixedSize(176, 31);
    s_user->setMaxLength(30); // as long as sign-up and the sub-user editor allow
    rowUser->addWidget(s_user);
    rowUser->addStretch(1);
    form->addLayout(rowUser);
    auto *rowPwd = new QHBoxLayout();
    rowPwd->addWidget(new QLabel(QStringLiteral("密　码"), artwork));
    s_pwd = new QLineEdit(artwork);
    s_pwd->setObjectName(QStringLiteral("s_pwd"));
    s_pwd->setFixedSize(176, 31);
    s_pwd->setMaxLength(30);
    s_pwd->setEchoMode(QLineEdit::Password);
    // The edit takes its mask character from the style only on a style
    // change, which a sheet set before polishing does not send.
    s_pwd->ensurePolished();
    s_pwd->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));
    rowPwd->addWidget(s_pwd);
    rowPwd->addStretch(1);
    form->addLayout(rowPwd);
    rememberBox = new QCheckBox(QStringLiteral("记住用户名和密码"), artwork);
    rememberBox->setObjectName(QStringLiteral("rememberBox"));
    // Click focus only, so Tab moves between the two boxes and the button without stopping on the
    // check box.
    rememberBox->setFocusPolicy(Qt::ClickFocus);
    form->addWidget(rememberBox);
    right->addLayout(form);
    right->addSpacing(10);

    btn_save = new QPushButton(QStringLiteral("登　录"), artwork);
    btn_save->setObjectName(QStringLiteral("btn_save"));
    btn_save->setFixedSize(261, 57);
    // Neither autoDefault nor default is set, so Enter is never routed to this button;
    // keyPressEvent and the boxes' returnPressed handle Enter instead.
    btn_save->setAutoDefault(false);
    btn_save->setDefault(false);
    btn_save->setCursor(Qt::PointingHandCursor);
    btn_save->setStyleSheet(QStringLiteral(
        "QPushButton{background:#2196f3;color:white;border:none;border-radius:4px;}"
        "QPushButton:disabled{background:#9ecbf5;}"));
    right->addWidget(btn_save);

    auto *links = new QHBoxLayout();
    signUpLink = clickLabel(QStringLiteral("免费注册"), artwork, this);
    signUpLink->setObjectName(QStringLiteral("signUpLink"));
    signUpLink->setFixedSize(96, 20);
    lostPasswordLink = clickLabel(QStringLiteral("忘记密码"), artwork, this);
    lostPasswordLink->setObjectName(QStringLiteral("lostPasswordLink"));
    lostPasswordLink->setFixedSize(96, 20);
    links->addWidget(signUpLink);
    links->addWidget(lostPasswordLink);
    links->addStretch(1);
    right->addLayout(links);
    right->addStretch(1);

    auto *bottom = new QHBoxLayout();
    // Both chat pictures use the same 28 px bubble drawing, and each one is a clickable label
    // filtered by this dialog.
    auto chatPicture = [this](const char *name) {
        QLabel *l = clickLabel(QString(), artwork, this);
        l->setObjectName(QString::fromLatin1(name));
        l->setFixedSize(28, 28);
        l->setPixmap(chatIcon(28));
        l->setScaledContents(true);
        return l;
    };
    chatIconImage = chatPicture("chatIconImage");
    chatLabel = clickLabel(QStringLiteral("微信客服"), artwork, this);
    chatLabel->setObjectName(QStringLiteral("chatLabel"));
    serviceIconImage = chatPicture("serviceIconImage");
    serviceLink = linkLabel(QStringLiteral("在线客服"), artwork, this);
    serviceLink->setObjectName(QStringLiteral("serviceLink"));
    siteLink = linkLabel(QStringLiteral("访问官网"), artwork, this);
    siteLink->setObjectName(QStringLiteral("siteLink"));
    bottom->addWidget(chatIconImage);
    bottom->addWidget(chatLabel);
    bottom->addSpacing(12);
    bottom->addWidget(serviceIconImage);
    bottom->addWidget(serviceLink);
    bottom->addSpacing(12);
    bottom->addWidget(siteLink);
    bottom->addStretch(1);
    right->addLayout(bottom);

    // The code picture is a child of the artwork but sits in no layout, so it floats above the
    // other controls; showEvent places it, and it stays hidden until the chat label toggles it.
    chatCodeImage = clickLabel(QString(), artwork, this);
    chatCodeImage->setObjectName(QStringLiteral("chatCodeImage"));
    chatCodeImage->setFixedSize(220, 220);
    chatCodeImage->setScaledContents(true);
    chatCodeImage->setPixmap(chatCodePicture(220));
    chatCodeImage->setFrameShape(QFrame::Box);
    chatCodeImage->hide();

    // textEdited fires only on user typing, so the names that FormShow loads with setText are left
    // unchanged.
    connect(s_user, &QLineEdit::textEdited, this, &Tf_login::keepLowerCase);
    connect(s_user, &QLineEdit::returnPressed, this, &Tf_login::s_userKeyPress);
    connect(s_pwd, &QLineEdit::returnPressed, this, &Tf_login::s_pwdKeyPress);
    connect(btn_save, &QPushButton::clicked, this, &Tf_login::btn_saveClick);

    // The size is set before FormCreate so that the centring there uses 800×470.
    resize(800, 470);
    FormCreate();
}

Tf_login::~Tf_login() = default;

// The font is taken from sysmain only when sysmain exists, with its size clamped to at least 1.
void Tf_login::FormCreate()
{
    setWindowTitle(QStringLiteral("Vemo收支记账软件"));
    if (sysmain)
        setPixelFont(this, sysmain->font, std::max(1, sysmain->fontsize));
    ApplyDisplaySettings(this);
    btn_save->setIconSize(QSize(btn_save->width(), btn_save->height()));
    centreOnScreen(this);
}

// FormShow runs only on the first show, guarded by m_shown, while the code picture is re-centred
// on every show as (artwork size − 220)/2 in each direction.
void Tf_login::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!m_shown) {
        m_shown = true;
        FormShow();
    }
    // The chat code picture sits over the lower middle of the artwork.
    chatCodeImage->move((artwork->width() - chatCodeImage->width()) / 2,
                        (artwork->height() - chatCodeImage->height()) / 2);
}

// Nothing is loaded unless setini exists and "ispwd" is true. The name is stored as Base64 of
// UTF-8, and the password goes through vemo::unprotect; the check box is ticked to match.
void Tf_login::FormShow()
{
    if (!setini || !setini->readBool(QStringLiteral("login"), QStringLiteral("ispwd"), false))
        return;
    const QString user = QString::fromUtf8(
        QByteArray::fromBase64(setini->readString(QStringLiteral("login"), QStringLiteral("u")).toLatin1()));
    const QString stored = setini->readString(QStringLiteral("login"), QStringLiteral("p"));
    const QString pwd = QString::fromUtf8(vemo::unprotect(stored));
    s_user->setText(user);
    s_pwd->setText(pwd);
    rememberBox->setChecked(true);
}

// Only Enter or Return pressed with no modifier other than the keypad one logs in, and only when
// focus is outside the two boxes, for example on the check box. Any other key, Escape included,
// goes to QDialog.
void Tf_login::keyPressEvent(QKeyEvent *event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        // The boxes have run their own Enter already (and passed the key on).
        QWidget *focus = focusWidget();
        if (focus != s_user && focus != s_pwd)
            btn_saveClick();
        return;
    }
    QDialog::keyPressEvent(event);
}

void Tf_login::keepLowerCase(const QString &)
{
    KeepLowerCase(s_user);
}

void Tf_login::s_userKeyPress()
{
    s_pwd->setFocus();
}

void Tf_login::s_pwdKeyPress()
{
    btn_saveClick();
}

// Local checks run before anything is sent, and without sysmain there is nothing to send to. The
// button stays disabled until LoginDone re-enables it, so a second request cannot start while one
// is under way. The password is sent only as its MD5 hex digest, and the busy-state callback is
// passed only when f_data exists.
void Tf_login::btn_saveClick()
{
    const LoginInputCheck check = CheckLoginInput(s_user->text(), s_pwd->text());
    if (!check.message.isEmpty()) {
        vemo::dialogs().message(this, check.message);
        (check.focus == LoginInputCheck::User ? s_user : s_pwd)->setFocus();
        return;
    }
    if (!sysmain)
        return;
    sysmain->loginpwd = vemo::trimText(s_pwd->text());
    btn_save->setEnabled(false);
    const QStringList fields{
        QStringLiteral("s=wkuser.login"),
        QStringLiteral("ver=13"),
        QStringLiteral("u=") + s_user->text(),
        QStringLiteral("p=") + vemo::md5Hex(s_pwd->text()),
        QStringLiteral("t=") + RequestTimestamp(),
    };
    SendApiRequest(sysmain->apiurl, std::nullopt, fields, TStringEvent(this, &Tf_login::LoginDone),
                   f_data ? TStringEvent(f_data, &Tf_data::ShowBusyState) : TStringEvent());
}

// The button is re-enabled first, so every outcome below leaves the dialog ready for another try.
// A failed envelope only shows its message and leaves the dialog open.
void Tf_login::LoginDone(const QString &reply)
{
    raise();
    activateWindow();
    btn_save->setEnabled(true);
    try {
        const ReplyEnvelope env = parseReply(reply);
        if (!env.ok) {
            vemo::dialogs().message(this, env.message);
            return;
        }
        // Every member is read before the session takes any of them.
        const LoginReplyData d = ReadLoginData(env.data);
        sysmain->sname = d.sname;
        sysmain->suser = d.suser;
        sysmain->token = d.token;
        sysmain->kid = d.kid;
        sysmain->upurl = d.upurl;
        sysmain->svermsg = d.svermsg;
        sysmain->xdate = d.xdate;
        sysmain->email = d.email;
        sysmain->rights = d.rights;
        helplist = d.help;

        // A mismatch between the local date and the service's xdate, compared as yyyy-MM-dd text,
        // only warns; the login still goes through.
        if (vemo::clock().now().date().toString(QStringLiteral("yyyy-MM-dd")) != sysmain->xdate)
            vemo::dialogs().message(this, QStringLiteral("您的电脑日期不准确，请尽快调整电脑日期！"));

        QList<vemo::IniFile::Entry> entries;
        const QString login = QStringLiteral("login");
        bool ok = false;
        // Without a usable key the password is not remembered; the login
        // the service accepted stands.
        const QString protectedPwd = rememberBox->isChecked() ? vemo::protect(s_pwd->text().toUtf8(), &ok) : QString();
        // ok can be true only when the box is ticked and protect succeeded. Otherwise "ispwd"
        // becomes "0" and the stored password is cleared, while a user name stored earlier stays.
        if (ok) {
            entries = {{login, QStringLiteral("ispwd"), QStringLiteral("1")},
                       {login, QStringLiteral("u"), QString::fromLatin1(s_user->text().toUtf8().toBase64())},
                       {login, QStringLiteral("p"), protectedPwd}};
        } else {
            entries = {{login, QStringLiteral("ispwd"), QStringLiteral("0")}, {login, QStringLiteral("p"), QString()}};
        }
        // A failed write throws; the handler below reports it, and the dialog stays open even
        // though sysmain already holds the new session values.
        if (!setini || !setini->writeEntries(entries))
            throw std::runtime_error(
                (setini ? setini->lastError() : QStringLiteral("no settings file")).toUtf8().constData());
        // The dialog is accepted only after the settings are written, so a true result from
        // ShowLoginDialog implies the credentials were stored or cleared.
        accept();
    } catch (const ReplyError &e) {
        vemo::dialogs().message(this, kLoginFailed + errorDescription("ReplyError", e.what()));
    } catch (const std::exception &e) {
        vemo::dialogs().message(this, kLoginFailed + errorDescription("Exception", e.what()));
    }
}

void Tf_login::closeClick()
{
    reject();
}

void Tf_login::signUpClick()
{
    TF_sys_reg dlg(this);
    vemo::runModal(&dlg);
}

void Tf_login::lostPasswordClick()
{
    // Freed with this dialog.
    auto *dlg = new TF_sys_lost(this);
    vemo::runModal(dlg);
}

// Clicking the chat label or its icon toggles the code picture. raise lifts it above the laid-out
// siblings in the artwork, which would otherwise cover it.
void Tf_login::chatLabelClick()
{
    chatCodeImage->setVisible(!chatCodeImage->isVisible());
    if (chatCodeImage->isVisible())
        chatCodeImage->raise();
}

void Tf_login::chatCodeImageClick()
{
    chatCodeImage->hide();
}

bool Tf_login::eventFilter(QObject *watched, QEvent *event)
{
    // A press on a link or picture of its own is that control's: it never
    // reaches the background picture, which would take it for a drag.
    if (event->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        for (const QObject *own : {static_cast<QObject *>(closeLabel), static_cast<QObject *>(signUpLink),
                                   static_cast<QObject *>(lostPasswordLink), static_cast<QObject *>(chatLabel),
                                   static_cast<QObject *>(chatIconImage), static_cast<QObject *>(chatCodeImage),
                                   static_cast<QObject *>(siteLink), static_cast<QObject *>(serviceLink),
                                   static_cast<QObject *>(serviceIconImage)})
            if (watched == own)
                return true;
    }
    // A release on a known control runs that control's action and is consumed. Releases on any
    // other watched object fall through to QDialog.
    if (event->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        if (watched == closeLabel)
            closeClick();
        else if (watched == signUpLink)
            signUpClick();
        else if (watched == lostPasswordLink)
            lostPasswordClick();
        else if (watched == chatLabel || watched == chatIconImage)
            chatLabelClick();
        else if (watched == chatCodeImage)
            chatCodeImageClick();
        else if (watched == siteLink)
            vemo::openExternalUrl(vemo::makerSiteUrl());
        else if (watched == serviceLink || watched == serviceIconImage)
            vemo::openExternalUrl(vemo::serviceChatUrl());
        else
            return QDialog::eventFilter(watched, event);
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

// The dialog lives on the stack and is run with exec. The callback passed to RunAfterFirstFrame is
// handed the dialog, and the result is true only when LoginDone accepted.
bool ShowLoginDialog(const std::function<void()> &afterFirstFrame)
{
    Tf_login dlg;
    RunAfterFirstFrame(&dlg, afterFirstFrame);
    return dlg.exec() == QDialog::Accepted;
}
