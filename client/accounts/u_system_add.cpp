/*
 * Edits one sub-user and their rights. Each show disables saving and requests the list of rights;
 * AuthsDone builds one checkbox per right in a two-column grid, ticks those named by the shared
 * editsauth codes, and only then enables saving. saveClick turns the ticks into codes and text
 * with RightsFromTicks and keeps them in newsauth and newxauths. It posts an add when editid is
 * "0" and an edit otherwise, and SaveDone closes the dialog only on an accepted reply.
 */
#include "u_system_add.h"
#include "u_sys_reg.h"

#include "u_data.h"
#include "u_style.h"

#include "dialogs.h"
#include "textutil.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

// These globals are read and written across dialogs. editsauth must be set before the dialog is
// shown, since AuthsDone reads it when the list arrives.
QString editsauth;
QString newsauth;
QString newxauths;

namespace {

const QString kRightsFailed = QStringLiteral("网络开小差啦，请检测网络！");

} // namespace

// Codes start as "x" and gain "," plus each ticked index; the leading "x," is then cut. Example:
// names A,B,C ticked at 0 and 2 give "x,0,2", then "0,2", with text "[A][C]". Nothing ticked
// leaves "x" and an empty text. Only as far as the shorter of the two lists is walked.
RightsValue RightsFromTicks(const QStringList &names, const QList<bool> &ticked)
{
    RightsValue r{QStringLiteral("x"), QString()};
    for (int i = 0; i < names.size() && i < ticked.size(); ++i) {
        if (!ticked.at(i))
            continue;
        r.codes += QLatin1Char(',') + QString::number(i);
        r.text += QLatin1Char('[') + names.at(i) + QLatin1Char(']');
    }
    const qsizetype at = r.codes.indexOf(QLatin1String("x,"));
    if (at >= 0)
        r.codes.remove(at, 2);
    return r;
}

// Example with count 5: "x, 1 3" gives [1,3], and "1,9" gives [1] with failed set, leaving the
// parts after 9 unread. Duplicates are kept, and an empty text gives an empty list with failed
// false.
QList<int> TicksFromCodes(const QString &codes, int count, bool *failed)
{
    QList<int> ticks;
    if (failed)
        *failed = false;
    // Static, so the pattern is built once for all calls.
    static const QRegularExpression separators(QStringLiteral("[,\\s]+"));
    for (const QString &part : codes.split(separators, Qt::SkipEmptyParts)) {
        if (part == QLatin1String("x"))
            continue;
        bool ok = false;
        const int code = part.toInt(&ok);
        if (!ok || code < 0 || code >= count) {
            if (failed)
                *failed = true;
            break;
        }
        ticks.append(code);
    }
    return ticks;
}

FieldCheck CheckSubUserInput(const QString &user, const QString &password, const QString &password2)
{
    const QString u = vemo::trimText(user);
    const QString p = vemo::trimText(password);
    // Here the emptiness test comes before the letters-only test, and the two see different text:
    // "" gets the empty message, and " ab" gets the letters-only one.
    if (u.isEmpty())
        return {QStringLiteral("用户登陆名不能为空，请重新输入"), QStringLiteral("edt_suser")};
    if (HasNonAlnum(user))
        return {QStringLiteral("用户名仅限英文和字母,不能用汉字和特殊符号！！"), QStringLiteral("edt_suser")};
    if (p.isEmpty())
        return {QStringLiteral("用户密码不能为空，请重新输入"), QStringLiteral("edt_spwd")};
    if (password != password2)
        return {QStringLiteral("两次密码输入不一致，请重新输入"), QStringLiteral("edt_spwd")};
    // Lengths are measured on the trimmed values.
    if (vemo::utf8Length(u) < 6)
        return {QStringLiteral("用户名太短啦，至少要有6位！"), QStringLiteral("edt_suser")};
    if (vemo::utf8Length(p) < 6)
        return {QStringLiteral("密码，太短啦，至少要有6位！"), QStringLiteral("edt_spwd")};
    return {};
}

TF_system_add::TF_system_add(QWidget *parent)
    : FramedDialog(QStringLiteral("子用户管理"), QStringLiteral("子用户管理"), QSize(580, 680), parent)
{
    setObjectName(QStringLiteral("F_system_add"));
    auto *boxes = new QGroupBox(body());
    auto *form = new QFormLayout(boxes);
    form->setVerticalSpacing(10);
    edt_suser = MakeBox(boxes, "edt_suser", 30, QStringLiteral("仅限英文和数字"), 32);
    edt_sname = MakeBox(boxes, "edt_sname", 80, QString(), 32);
    edt_spwd = MakeBox(boxes, "edt_spwd", 30, QString(), 32);
    MakePasswordBox(edt_spwd);
    edt_pwd2 = MakeBox(boxes, "edt_pwd2", 30, QString(), 32);
    MakePasswordBox(edt_pwd2);
    form->addRow(QStringLiteral("用户名(登陆用)："), edt_suser);
    form->addRow(QStringLiteral("用户姓名："), edt_sname);
    form->addRow(QStringLiteral("用户密码："), edt_spwd);
    form->addRow(QStringLiteral("密码确认："), edt_pwd2);
    bodyLayout()->addWidget(boxes);

    ck_auth = new QGroupBox(QStringLiteral("权限分配"), body());
    ck_auth->setObjectName(QStringLiteral("ck_auth"));
    m_authLayout = new QGridLayout(ck_auth);
    // Narrow margins, so the two columns of the longest rights' names keep
    // the window at its designed width at the default font.
    m_authLayout->setContentsMargins(4, 6, 4, 6);
    m_authLayout->setHorizontalSpacing(8);
    bodyLayout()->setContentsMargins(8, 12, 8, 14);
    bodyLayout()->addWidget(ck_auth, 1);

    saveButton = MakeWideButton(body(), "saveButton", QStringLiteral("保存"), 46);
    saveButton->setStyleSheet(QStringLiteral(
        "QPushButton{background:#2196f3;color:white;border:none;border-radius:4px;}"
        "QPushButton:disabled{background:#9ecbf5;}"));
    // Until the rights list is there a save would send no rights.
    saveButton->setEnabled(false);
    bodyLayout()->addWidget(saveButton);

    connect(saveButton, &QPushButton::clicked, this, &TF_system_add::saveClick);
    FormCreate();
}

void TF_system_add::FormCreate()
{
    if (sysmain)
        setPixelFont(this, QString(), sysmain->fontsize);
    ApplyDisplaySettings(this);
    fitContentsHeight();
}

void TF_system_add::showEvent(QShowEvent *event)
{
    FramedDialog::showEvent(event);
    FormShow();
}

void TF_system_add::FormShow()
{
    // Each show requests the list afresh, and saving stays off until AuthsDone has built the
    // boxes.
    saveButton->setEnabled(false);
    PostAccountRequest({QStringLiteral("s=wkuser.getauths"), QStringLiteral("qd=") + (sysmain ? sysmain->qd : QString()),
                        QStringLiteral("t=") + RequestTimestamp(),
                        QStringLiteral("token=") + (sysmain ? sysmain->token : QString())},
                       TStringEvent(this, &TF_system_add::AuthsDone));
}

void TF_system_add::clearRights()
{
    qDeleteAll(authBoxes);
    authBoxes.clear();
}

void TF_system_add::AuthsDone(const QString &reply)
{
    try {
        const ReplyEnvelope env = parseReply(reply);
        if (!env.ok) {
            vemo::dialogs().message(this, env.message);
            return;
        }
        const auto items = env.data.find("items");
        if (items == env.data.end() || !items->is_array())
            throw ReplyError("member \"items\" is not an array");
        // Old boxes go first, so a second show doesn't add the list twice; deleting a widget also
        // takes it out of the grid.
        clearRights();
        for (const auto &item : *items) {
            auto *ck = new QCheckBox(jsonText(item), ck_auth);
            ck->setObjectName(QStringLiteral("ck_auth_%1").arg(authBoxes.size()));
            // Boxes fill two columns row by row: the sixth box (index 5) goes to row 2, column 1.
            m_authLayout->addWidget(ck, int(authBoxes.size()) / 2, int(authBoxes.size()) % 2);
            authBoxes.append(ck);
        }
        bool failed = false;
        // Ticks before a bad code are applied; the throw then shows the network message, and
        // saving stays disabled.
        for (int code : TicksFromCodes(editsauth, int(authBoxes.size()), &failed))
            authBoxes.at(code)->setChecked(true);
        if (failed)
            throw ReplyError("a stored right lies beyond the list");
        // The new boxes take the styling; the window stays as and where it is.
        ApplyDisplaySettingsToControls(ck_auth, sessionDisplaySettings());
        saveButton->setEnabled(true);
    } catch (const std::exception &) {
        vemo::dialogs().message(this, kRightsFailed);
    }
}

void TF_system_add::saveClick()
{
    if (!PassFieldCheck(this, CheckSubUserInput(edt_suser->text(), edt_spwd->text(), edt_pwd2->text())))
        return;
    QStringList names;
    QList<bool> ticked;
    for (QCheckBox *ck : authBoxes) {
        names << ck->text();
        ticked << ck->isChecked();
    }
    const RightsValue rights = RightsFromTicks(names, ticked);
    // Stored before the request, so they hold the last attempt even when the server refuses it.
    newsauth = rights.codes;
    newxauths = rights.text;
    const QString method = editid == QLatin1String("0") ? QStringLiteral("wkuser.useradd")
                                                        : QStringLiteral("wkuser.useredit");
    PostAccountRequest({QStringLiteral("s=") + method, QStringLiteral("sid=") + editid,
                        QStringLiteral("u=") + edt_suser->text(), QStringLiteral("a=") + rights.codes,
                        QStringLiteral("n=") + edt_sname->text(), QStringLiteral("p=") + edt_spwd->text(),
                        QStringLiteral("t=") + RequestTimestamp(),
                        QStringLiteral("token=") + (sysmain ? sysmain->token : QString())},
                       TStringEvent(this, &TF_system_add::SaveDone));
}

void TF_system_add::SaveDone(const QString &reply)
{
    if (AcceptedReply(this, reply))
        accept();
}
