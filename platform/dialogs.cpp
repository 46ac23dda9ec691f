/*
 * Holds the process-wide dialog implementation and the application title, and implements the
 * non-interactive dialogs. UnattendedDialogs writes each box to standard error and answers with
 * its default. RecordingDialogs logs every call and answers from its queues. dialogs() falls back
 * to a NullDialogs that cancels everything while nothing is installed. ScopedRecordingDialogs
 * installs a recorder and restores the previous implementation when it is destroyed.
 */
#include "dialogs.h"

#include <cstdio>

namespace vemo {

namespace {

// Used when a program installed nothing: answers like a user who cancels.
class NullDialogs final : public UserDialogs {
public:
    // Messages are dropped; the other calls return false or empty, the cancel answers.
    void message(QWidget *, const QString &, const QString &) override {}
    bool confirm(QWidget *, const QString &, const QString &, const QString &, const QString &, ConfirmIcon) override
    {
        return false;
    }
    bool input(QWidget *, const QString &, const QString &, QString &, bool) override { return false; }
    QString saveFileName(QWidget *, const QString &, const QString &, const QString &, const QString &,
                         bool) override
    {
        return {};
    }
    QString openFileName(QWidget *, const QString &, const QString &) override { return {}; }
};

// Returned by dialogs() while current is null; setDialogs(nullptr) goes back to it.
NullDialogs nullDialogs;
UserDialogs *current = nullptr;
QString g_applicationTitle;

} // namespace

void setApplicationTitle(const QString &title)
{
    g_applicationTitle = title;
}

QString applicationTitle()
{
    return g_applicationTitle;
}

UserDialogs &dialogs()
{
    return current ? *current : nullDialogs;
}

void setDialogs(UserDialogs *d)
{
    current = d;
}

void UnattendedDialogs::write(const QString &title, const QString &text)
{
    const QString caption = title.isEmpty() ? applicationTitle() : title;
    // The colon separates the caption and text only when both are non-empty. With neither, an
    // empty line is written.
    const QString shown = caption.isEmpty() || text.isEmpty() ? caption + text : caption + QStringLiteral("：") + text;
    const QByteArray line = shown.toUtf8() + '\n';
    // Written as UTF-8 and flushed at once, so each box appears as one line.
    std::fwrite(line.constData(), 1, std::size_t(line.size()), stderr);
    std::fflush(stderr);
}

void UnattendedDialogs::message(QWidget *, const QString &text, const QString &title)
{
    write(title, text);
    // Only messages are counted; confirmations and inputs are written but not counted.
    ++m_messages;
    m_last = text;
}

bool UnattendedDialogs::confirm(QWidget *, const QString &text, const QString &title, const QString &,
                                const QString &, ConfirmIcon)
{
    write(title, text);
    return false;
}

bool UnattendedDialogs::input(QWidget *, const QString &title, const QString &prompt, QString &, bool)
{
    write(title, prompt);
    return false;
}

QString UnattendedDialogs::saveFileName(QWidget *, const QString &title, const QString &, const QString &,
                                        const QString &, bool)
{
    write(title, QString());
    return {};
}

QString UnattendedDialogs::openFileName(QWidget *, const QString &title, const QString &)
{
    write(title, QString());
    return {};
}

void RecordingDialogs::message(QWidget *, const QString &text, const QString &title)
{
    // An empty title is recorded empty, not as the application title.
    calls.append({QStringLiteral("message"), title, text, {}, {}});
}

void reportSettingsNotSaved(QWidget *parent, const QString &error)
{
    dialogs().message(parent, QStringLiteral("设置保存失败：%1").arg(error));
}

// Information keeps its icon even with own button texts.
QString confirmIconName(ConfirmIcon icon, bool ownButtonTexts)
{
    if (icon == ConfirmIcon::Information)
        return QStringLiteral("information");
    return ownButtonTexts ? QStringLiteral("none") : QStringLiteral("question");
}

bool RecordingDialogs::confirm(QWidget *, const QString &text, const QString &title, const QString &okText,
                               const QString &cancelText, ConfirmIcon icon)
{
    QStringList buttons;
    // Either text alone counts as own buttons, and both texts are then recorded.
    const bool own = !okText.isEmpty() || !cancelText.isEmpty();
    if (own)
        buttons << okText << cancelText;
    calls.append({QStringLiteral("confirm"), title, text, buttons, confirmIconName(icon, own)});
    // An empty queue answers OK, unlike UnattendedDialogs and NullDialogs.
    return confirmAnswers.isEmpty() ? true : confirmAnswers.takeFirst();
}

bool RecordingDialogs::input(QWidget *, const QString &title, const QString &prompt, QString &value, bool)
{
    calls.append({QStringLiteral("input"), title, prompt, {}, {}});
    if (inputAnswers.isEmpty())
        return false;
    const QString a = inputAnswers.takeFirst();
    // A null QString cancels, while an empty non-null one submits an empty entry.
    if (a.isNull())
        return false;
    value = a;
    return true;
}

QString RecordingDialogs::saveFileName(QWidget *, const QString &title, const QString &filter,
                                       const QString &defaultSuffix, const QString &proposedName, bool)
{
    // confirmOverwrite is not recorded.
    calls.append({QStringLiteral("save"), title, filter + u'|' + defaultSuffix + u'|' + proposedName, {}, {}});
    // Save and open share one answer queue, consumed in call order.
    return fileAnswers.isEmpty() ? QString() : fileAnswers.takeFirst();
}

QString RecordingDialogs::openFileName(QWidget *, const QString &title, const QString &filter)
{
    calls.append({QStringLiteral("open"), title, filter, {}, {}});
    return fileAnswers.isEmpty() ? QString() : fileAnswers.takeFirst();
}

QStringList RecordingDialogs::messages() const
{
    QStringList out;
    for (const Call &c : calls)
        if (c.kind == u"message")
            out << c.text;
    return out;
}

// previous is taken before the recorder is installed, so nested scopes restore in reverse order.
ScopedRecordingDialogs::ScopedRecordingDialogs() : previous(&dialogs())
{
    setDialogs(&rec);
}

ScopedRecordingDialogs::~ScopedRecordingDialogs()
{
    setDialogs(previous);
}

} // namespace vemo
