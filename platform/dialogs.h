#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class QWidget;

namespace vemo {

// The icon of a confirmation: the question mark (none when it names its own
// buttons) or the information icon.
enum class ConfirmIcon { Question, Information };

// Every message box, confirmation, input box and file dialog goes through
// this interface, so that tests answer them without a modal loop.
class UserDialogs {
public:
    virtual ~UserDialogs() = default;

    // A box with one OK button; the text is shown as plain text.
    virtual void message(QWidget *parent, const QString &text, const QString &title = QString()) = 0;
    // OK / Cancel (or the given button texts, with no icon); true for OK.
    // Cancel is the default button.
    virtual bool confirm(QWidget *parent, const QString &text, const QString &title = QString(),
                         const QString &okText = QString(), const QString &cancelText = QString(),
                         ConfirmIcon icon = ConfirmIcon::Question) = 0;
    // Input box; false when cancelled. `value` holds the default on entry.
    virtual bool input(QWidget *parent, const QString &title, const QString &prompt, QString &value,
                       bool masked = false) = 0;
    // Save dialog; empty when cancelled. `filter` is in Qt's "Name (*.x);;..." form.
    // `confirmOverwrite` asks before an existing file is named.
    virtual QString saveFileName(QWidget *parent, const QString &title, const QString &filter,
                                 const QString &defaultSuffix, const QString &proposedName,
                                 bool confirmOverwrite = true) = 0;
    // Open dialog; empty when cancelled.
    virtual QString openFileName(QWidget *parent, const QString &title, const QString &filter) = 0;
};

// The program's title: the caption of every box that is given none. Kept
// apart from Qt's application display name, which the window system would
// append to the title of every window.
void setApplicationTitle(const QString &title);
QString applicationTitle();

// The dialogs in use. Programs install the Qt implementation at start;
// tests install a RecordingDialogs.
UserDialogs &dialogs();
void setDialogs(UserDialogs *d); // not owned

// For a process that can show no window: every box is written to standard
// error as one line ("title：text") and taken as answered with its default
// button: a message is acknowledged, a confirmation cancelled, an input and
// a file dialog cancelled.
class UnattendedDialogs final : public UserDialogs {
public:
    void message(QWidget *parent, const QString &text, const QString &title) override;
    bool confirm(QWidget *parent, const QString &text, const QString &title, const QString &okText,
                 const QString &cancelText, ConfirmIcon icon) override;
    bool input(QWidget *parent, const QString &title, const QString &prompt, QString &value,
               bool masked) override;
    QString saveFileName(QWidget *parent, const QString &title, const QString &filter,
                         const QString &defaultSuffix, const QString &proposedName,
                         bool confirmOverwrite) override;
    QString openFileName(QWidget *parent, const QString &title, const QString &filter) override;

    // Messages written so far, and the text of the last one.
    int messageCount() const { return m_messages; }
    QString lastMessage() const { return m_last; }

private:
    void write(const QString &title, const QString &text);
    int m_messages = 0;
    QString m_last;
};

// Records every call and answers from queues of canned replies; with an
// empty queue a confirmation is OK, an input is cancelled and a file dialog
// is cancelled.
class RecordingDialogs final : public UserDialogs {
public:
    struct Call {
        QString kind; // "message", "confirm", "input", "save", "open"
        QString title;
        QString text; // message text, prompt, or "filter|suffix|proposed"
        QStringList buttons; // confirm: the button texts given, if any
        QString icon;        // confirm: "question", "information" or "none"
    };

    void message(QWidget *parent, const QString &text, const QString &title) override;
    bool confirm(QWidget *parent, const QString &text, const QString &title, const QString &okText,
                 const QString &cancelText, ConfirmIcon icon) override;
    bool input(QWidget *parent, const QString &title, const QString &prompt, QString &value,
               bool masked) override;
    QString saveFileName(QWidget *parent, const QString &title, const QString &filter,
                         const QString &defaultSuffix, const QString &proposedName,
                         bool confirmOverwrite) override;
    QString openFileName(QWidget *parent, const QString &title, const QString &filter) override;

    QList<Call> calls;
    QList<bool> confirmAnswers;
    QList<QString> inputAnswers; // a null QString cancels
    QList<QString> fileAnswers;  // empty cancels

    QStringList messages() const; // texts of the "message" calls, in order
    void clear() { calls.clear(); }
};

// Tells the user that a settings file could not be written ("设置保存失败："
// and the file's error), as every window that writes settings reports it.
void reportSettingsNotSaved(QWidget *parent, const QString &error);

// What a confirmation shows: its own button texts show no icon.
QString confirmIconName(ConfirmIcon icon, bool ownButtonTexts);

// Installs a RecordingDialogs for the lifetime of the object.
class ScopedRecordingDialogs {
public:
    ScopedRecordingDialogs();
    ~ScopedRecordingDialogs();
    RecordingDialogs *operator->() { return &rec; }
    RecordingDialogs &operator*() { return rec; }

private:
    RecordingDialogs rec;
    UserDialogs *previous;
};

} // namespace vemo
