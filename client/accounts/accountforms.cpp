/*
 * Holds the helpers the account windows share: length checks on names and passwords, showing a
 * failed check or a refused reply in a message box, posting requests to the session's API address
 * with the data module's busy display, and giving the forms' boxes, buttons and grids common
 * settings. A failed check or reply is shown to the user here, and only a bool or an empty
 * optional goes back, so a caller just stops.
 */
#include "accountforms.h"

#include "datagrid.h"
#include "u_data.h"

#include "dialogs.h"
#include "textutil.h"

#include <QAbstractItemView>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QWidget>

QString TooShortMessage(Credential kind, const QString &text)
{
    // Length is counted in UTF-8 bytes after trimming: "张三" is 6 bytes and passes, while "abcde"
    // is 5 and fails.
    if (vemo::utf8Length(vemo::trimText(text)) >= 6)
        return {};
    switch (kind) {
    case Credential::UserName:
        return QStringLiteral("用户名太短啦，至少要有6位！");
    case Credential::Password:
        return QStringLiteral("密码，太短啦，至少要有6位！");
    case Credential::OldPassword:
        return QStringLiteral("密码太短啦，至少要有6位！");
    }
    // Reached only for a value outside the three cases, which gets no message.
    return {};
}

bool PassFieldCheck(QWidget *window, const FieldCheck &check)
{
    if (check.passed())
        return true;
    vemo::dialogs().message(window, check.message);
    // The focus name is looked up among window's descendants by object name; an unknown name
    // leaves the focus where it is.
    if (!check.focus.isEmpty()) {
        if (auto *box = window->findChild<QWidget *>(check.focus))
            box->setFocus();
    }
    return false;
}

std::optional<ReplyJson> AcceptedReply(QWidget *parent, const QString &reply)
{
    // A ReplyError from parseReply, such as a reply that is no envelope, is shown as its text
    // instead of reaching the caller.
    try {
        ReplyEnvelope env = parseReply(reply);
        if (!env.ok) {
            vemo::dialogs().message(parent, env.message);
            return std::nullopt;
        }
        return std::move(env.data);
    } catch (const ReplyError &e) {
        vemo::dialogs().message(parent, QString::fromUtf8(e.what()));
        return std::nullopt;
    }
}

QString IncompleteReplyText()
{
    return QStringLiteral("返回的数据不完整，请稍后再试！");
}

TStringEvent BusyEvent()
{
    // Without a data module an empty event is passed in place of ShowBusyState.
    return f_data ? TStringEvent(f_data, &Tf_data::ShowBusyState) : TStringEvent();
}

void PostAccountRequest(const QStringList &fields, const TStringEvent &onDone)
{
    // Without a session the address is an empty string, and the optional argument is left empty.
    SendApiRequest(sysmain ? sysmain->apiurl : QString(), std::nullopt, fields, onDone, BusyEvent());
}

void MakePasswordBox(QLineEdit *box, int maxLength)
{
    box->setMaxLength(maxLength);
    box->setEchoMode(QLineEdit::Password);
    box->ensurePolished();
    // 42 is the character code of "*", the echo character the password boxes show.
    box->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));
}

void KeepLowerCase(QLineEdit *box)
{
    const QString text = box->text();
    const QString lower = text.toLower();
    // Returning early avoids setText when nothing changes, since setText would also move the
    // cursor.
    if (lower == text)
        return;
    const int pos = box->cursorPosition();
    box->setText(lower);
    box->setCursorPosition(pos);
}

QLineEdit *MakeBox(QWidget *parent, const char *name, int maxLength, const QString &hint, int minHeight)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    e->setMaxLength(maxLength);
    e->setMinimumHeight(minHeight);
    if (!hint.isEmpty()) {
        e->setToolTip(hint);
        e->setPlaceholderText(hint);
    }
    return e;
}

QPushButton *MakeWideButton(QWidget *parent, const char *name, const QString &text, int minHeight)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setMinimumHeight(minHeight);
    // Auto-default off keeps the button from becoming the dialog's default button when it gets the
    // focus.
    b->setAutoDefault(false);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

void MakeRowGrid(vemo::DataGrid *grid, int rowHeight)
{
    grid->view()->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->view()->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->view()->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->view()->verticalHeader()->setDefaultSectionSize(rowHeight);
}
