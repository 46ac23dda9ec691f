#pragma once

// Decisions of the entry editors that need no widgets: the checks before a
// save, the save lines of a journal entry and the lookup kind of a box.

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

namespace vemo::ledger {

// One check of an editor's save, run in order; the first that fails shows
// its message and puts the focus into its box.
struct EntryCheck {
    enum Kind {
        OtherMonth,  // the box's month differs from the service date's and right "7" is missing
        Required,    // the box's text, trimmed, is empty
        AmountLimit, // the box's amount is greater than kMaxAmount
    };
    Kind kind = Required;
    QString box;     // name of the box tested and focused
    QString message;
};

inline constexpr double kMaxAmount = 999999999.99;

// The first failing check, or an empty message when every check passes.
// `texts` holds the boxes' texts by name.
struct EntryCheckResult {
    QString message;
    QString focus;
    bool passed() const { return message.isEmpty(); }
};
EntryCheckResult CheckEntry(const QList<EntryCheck> &checks, const QMap<QString, QString> &texts,
                            const QStringList &rights, const QString &xdate);

// The month refusal of both editors.
QString OtherMonthEditorText();

// The six checks of the journal editor.
QList<EntryCheck> JournalEntryChecks();

// What a journal save sends, as the editor holds it.
struct JournalEntry {
    QString jid, jdate, jleixing, jxiangmu, jmark, jcom, jother1, jother2, jbank;
    double amount = 0;      // the amount box's value as shown (positive for an expense)
    double amountShown = 0; // the amount box's value when the editor was shown
    QString fs2z;           // "sr" or "zc"
    QString fjzb;
    QString fname;
    QString jpicjson;
    QString token;
    QString t;
    QString jfid;
    QString editid;         // empty: a new entry
};

// The save lines in their order; "jmoney" is negated for an expense,
// "jxmoney" (update only) is the change of the amount as shown.
QStringList JournalSaveLines(const JournalEntry &e);

// The lookup-list kind of an editor box: the category boxes take fs2z +
// "leixing", the project boxes "xiangmu", the counterpart boxes "com",
// every other box its own name.
QString LookupKind(const QString &boxName, const QString &fs2z);

} // namespace vemo::ledger
