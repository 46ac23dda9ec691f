/*
 * Holds the entry editors' rules that need no widgets. CheckEntry runs an editor's checks in order
 * against the box texts and stops at the first that fails. JournalEntryChecks lists the journal
 * editor's six checks. JournalSaveLines turns a JournalEntry into the name=value lines of an
 * insert or update request. LookupKind maps a box name to the kind of its lookup list. The month
 * rule and the money format come from the ledger list helpers.
 */
#include "entrysave.h"

#include "ledgerlist.h"
#include "textutil.h"

namespace vemo::ledger {

namespace {

// Reads a box's amount with its commas dropped, so "1,234.50" counts as 1234.5. Text that is still
// no number counts as 0, which never exceeds kMaxAmount.
double amountOf(const QString &text)
{
    QString t = trimText(text);
    t.remove(QLatin1Char(','));
    bool ok = false;
    const double v = t.toDouble(&ok);
    return ok ? v : 0;
}

QString line(const char *name, const QString &value)
{
    return QString::fromLatin1(name) + QLatin1Char('=') + value;
}

} // namespace

QString OtherMonthEditorText()
{
    return QStringLiteral("你没有【增加、修改、删除历史记账权限】，只能选择【本月】日期记账。");
}

EntryCheckResult CheckEntry(const QList<EntryCheck> &checks, const QMap<QString, QString> &texts,
                            const QStringList &rights, const QString &xdate)
{
    for (const EntryCheck &c : checks) {
        const QString text = texts.value(c.box);
        bool failed = false;
        switch (c.kind) {
        case EntryCheck::OtherMonth:
            // Only the first seven characters are compared, so any day in the service date's month
            // passes; right "7" lifts the rule.
            failed = MonthOf(text) != MonthOf(xdate) && !rights.contains(kOtherMonthRight);
            break;
        case EntryCheck::Required:
            failed = trimText(text).isEmpty();
            break;
        case EntryCheck::AmountLimit:
            failed = amountOf(text) > kMaxAmount;
            break;
        }
        // The first failure wins: its message is shown and its box focused, so the order of the
        // list decides which message the user sees.
        if (failed)
            return {c.message, c.box};
    }
    return {};
}

QList<EntryCheck> JournalEntryChecks()
{
    const QString jdate = QStringLiteral("jdate");
    const QString jmoney = QStringLiteral("jmoney");
    return {
        {EntryCheck::OtherMonth, jdate, OtherMonthEditorText()},
        {EntryCheck::Required, jdate, QStringLiteral("请选择日期")},
        {EntryCheck::Required, QStringLiteral("jleixing"), QStringLiteral("请输入或选择【科目】名")},
        {EntryCheck::Required, QStringLiteral("jbank"), QStringLiteral("请输入或选择【账户】名")},
        {EntryCheck::Required, jmoney, QStringLiteral("请输入金额")},
        {EntryCheck::AmountLimit, jmoney, QStringLiteral("金额不能超过999999999.99")},
    };
}

QStringList JournalSaveLines(const JournalEntry &e)
{
    // An expense is sent negative: amount 30 with fs2z "zc" gives jmoney "-30.00".
    const bool expense = e.fs2z == QLatin1String("zc");
    QStringList out{
        line("jid", e.jid),
        line("jdate", e.jdate),
        line("jleixing", e.jleixing),
        line("jxiangmu", e.jxiangmu),
        line("jmark", e.jmark),
        line("jcom", e.jcom),
        line("jmoney", FormatMoney00(expense ? -e.amount : e.amount)),
        line("jother1", e.jother1),
        line("jother2", e.jother2),
        line("jbank", e.jbank),
        line("t", e.t),
        line("fs2z", e.fs2z),
        line("fjzb", e.fjzb),
        line("fname", e.fname),
        line("jpicjson", e.jpicjson),
        line("token", e.token),
        line("jfid", e.jfid),
    };
    // An update sends the change against the amount shown at open: shown 100 and saved as 150
    // gives jxmoney "50.00". A new entry sends id "0" and jxmoney "0".
    if (!e.editid.isEmpty())
        out << line("s", QStringLiteral("wjzblist.jzbupdate")) << line("id", e.editid)
            << line("jxmoney", FormatMoney00(e.amount - e.amountShown));
    else
        out << line("s", QStringLiteral("wjzblist.jzbinsert")) << line("id", QStringLiteral("0"))
            << line("jxmoney", QStringLiteral("0"));
    return out;
}

QString LookupKind(const QString &boxName, const QString &fs2z)
{
    // The category boxes depend on the side: fs2z "sr" gives "srleixing" and "zc" gives
    // "zcleixing".
    if (boxName == QLatin1String("jleixing") || boxName == QLatin1String("yleixing"))
        return fs2z + QStringLiteral("leixing");
    if (boxName == QLatin1String("jxiangmu") || boxName == QLatin1String("yxiangmu"))
        return QStringLiteral("xiangmu");
    if (boxName == QLatin1String("jcom") || boxName == QLatin1String("ycom"))
        return QStringLiteral("com");
    return boxName;
}

} // namespace vemo::ledger
