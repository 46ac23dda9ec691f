#pragma once

// What the account windows share: box checks with their focus, the reply
// test that shows a refusal and the busy callback.

#include "xhttp.h"

#include <QString>

#include <optional>

class QLineEdit;
class QPushButton;
class QWidget;

namespace vemo {
class DataGrid;
}

// The outcome of a box check: the message and the object name of the box
// that gets the focus (empty: none); an empty message when the boxes pass.
struct FieldCheck {
    QString message;
    QString focus;

    bool passed() const { return message.isEmpty(); }
};

// The texts that need at least 6 bytes of UTF-8 once trimmed.
enum class Credential { UserName, Password, OldPassword };

// The message when the trimmed text is shorter than 6 bytes of UTF-8 (the
// old password's wording has no comma); empty when it is long enough.
QString TooShortMessage(Credential kind, const QString &text);

// Shows a failed check's message and focuses its box (a child of window).
// True when the check passed.
bool PassFieldCheck(QWidget *window, const FieldCheck &check);

// Tests a reply envelope: the "data" object when "ret" and "data"."code"
// read "200"; otherwise the refusal's message (or the error of a reply that
// is no envelope) is shown and nothing is returned.
std::optional<ReplyJson> AcceptedReply(QWidget *parent, const QString &reply);

// The message for a reply that lacks what the window needs (a list that is
// missing or of the wrong kind, a member that is not there).
QString IncompleteReplyText();

// The data module's ShowBusyState, when there is a data module.
TStringEvent BusyEvent();

// Signs and posts the fields to the session's endpoint.
void PostAccountRequest(const QStringList &fields, const TStringEvent &onDone);

// The plain box of the account forms, with its hint as tooltip and prompt.
QLineEdit *MakeBox(QWidget *parent, const char *name, int maxLength, const QString &hint = QString(),
                   int minHeight = 34);

// The wide button across a form's bottom.
QPushButton *MakeWideButton(QWidget *parent, const char *name, const QString &text, int minHeight = 44);

// A read-only list grid that selects whole rows, rows of the given height.
void MakeRowGrid(vemo::DataGrid *grid, int rowHeight);

// A password box: "*" echo, at most maxLength characters.
void MakePasswordBox(QLineEdit *box, int maxLength = 30);

// Turns the box's letters to lower case, keeping the cursor where it was.
void KeepLowerCase(QLineEdit *box);
