// An id a client holds names one record for ever: after the newest record
// was deleted and another made, a second device's delete and change of the
// old id are refused as not found and touch nothing.
#include "ledgertest.h"

#include <functional>

using namespace vemo::test;

namespace {

// One row per record kind: how to add its n-th record, the delete and update methods sent as
// spelled here, the SELECT that reads its stored values, and the exact msg both refused calls must
// return.
struct Kind {
    const char *name;
    // Adds the n-th record as the token; its id.
    std::function<std::int64_t(const LedgerService &, const QString &, int)> insert;
    const char *deleteMethod;
    const char *updateMethod;
    // The fields of a change of the record to the n-th one's values.
    std::function<QStringList(std::int64_t, int)> updateFields;
    // The stored values of a record, read from the database.
    const char *stored;
    const char *notFound;
};

// Gives the n-th record's money value with two decimals, e.g. 2 becomes "2.00".
QString n2(int n)
{
    return QString::number(n) + QStringLiteral(".00");
}

// Builds the form field naming a record, e.g. 42 becomes "id=42".
QString idField(std::int64_t id)
{
    return QStringLiteral("id=") + QString::number(id);
}

// A failed reply yields 0, so a failed insert trips the ASSERT_GT(…, 0) checks instead of
// throwing; the id is accepted either as a JSON number or as a numeric string ("17" gives 17).
std::int64_t idOf(const Json &reply)
{
    if (!succeeded(reply))
        return 0;
    const Json &id = reply["data"]["id"];
    return id.is_string() ? std::stoll(id.get<std::string>()) : id.get<std::int64_t>();
}

// The first two kinds add through LedgerService helpers that return the id; the last two go
// through a raw call and take the id from the reply with idOf.
const Kind kKinds[] = {
    {"journal entry",
     [](const LedgerService &ls, const QString &token, int n) {
         return ls.addEntry(token, {{QStringLiteral("jmoney"), n2(n)}});
     },
     "Wjzblist.jzbdelete", "wjzblist.jzbupdate",
     [](std::int64_t id, int n) {
         return LedgerService::entryFields(
             {{QStringLiteral("id"), QString::number(id)}, {QStringLiteral("jmoney"), n2(n)}});
     },
     "SELECT jmoney || ',' || jcom FROM journal WHERE id = ?1", "该记账不存在或已被删除"},
    {"receivable",
     [](const LedgerService &ls, const QString &token, int n) {
         return ls.addRecord(
             token, {{QStringLiteral("yid"), QStringLiteral("Y%1").arg(n)}, {QStringLiteral("ymoney"), n2(n)}});
     },
     "Wysyflist.jzbdelete", "wysyflist.jzbupdate",
     [](std::int64_t id, int n) {
         return LedgerService::recordFields({{QStringLiteral("id"), QString::number(id)},
                                             {QStringLiteral("yid"), QStringLiteral("Y%1").arg(n)},
                                             {QStringLiteral("ymoney"), n2(n)}});
     },
     "SELECT yid || ',' || ymoney FROM ysyf WHERE id = ?1", "该应收应付记录不存在或已被删除"},
    {"lookup value",
     [](const LedgerService &ls, const QString &token, int n) {
         return idOf(ls.call(
             token, QStringLiteral("Wfenlei.insert"),
             {QStringLiteral("ftype=jbank"), QStringLiteral("jzb=sys"), QStringLiteral("fname=账户%1").arg(n)}));
     },
     "Wfenlei.delete", "Wfenlei.update",
     [](std::int64_t id, int n) {
         return QStringList{idField(id), QStringLiteral("jzb=sys"), QStringLiteral("fname=账户%1").arg(n)};
     },
     "SELECT fname FROM fenlei WHERE id = ?1", "该分类不存在或已被删除"},
    {"account book",
     [](const LedgerService &ls, const QString &token, int n) {
         return idOf(ls.call(
             token, QStringLiteral("Wusernum.insert"),
             {QStringLiteral("jzbname=账套%1").arg(n), QStringLiteral("jzbother="), QStringLiteral("jzbuser=")}));
     },
     "Wusernum.delete", "Wusernum.update",
     [](std::int64_t id, int n) {
         return QStringList{idField(id), QStringLiteral("jzbname=账套%1").arg(n), QStringLiteral("jzbother="),
                            QStringLiteral("jzbuser=")};
     },
     "SELECT jzbname || ',' || jzbnum FROM books WHERE id = ?1", "该账套不存在！"},
};

TEST(ServiceRecordIds, AStaleIdOfTheNewestRecordIsRefusedAndTheNewRecordStaysAsItWas)
{
    LedgerService ls;
    ASSERT_TRUE(ls.ok()) << ls.service.lastOutput().toStdString();
    // Two devices of one user.
    const QString desk = ls.admin;
    const QString phone = ls.login(QStringLiteral("boss01"), QStringLiteral("secret-99"));
    ASSERT_FALSE(phone.isEmpty());
    // Runs the kind's SELECT bound to id on a fresh database handle and returns the first column,
    // or "(none)" when no row matches, so a deleted record compares as "(none)".
    auto stored = [&](const Kind &kind, std::int64_t id) {
        auto db = ls.database();
        auto st = db.prepare(kind.stored);
        st.bind(1, id);
        return st.step() ? st.textAt(0) : std::string("(none)");
    };
    for (const Kind &kind : kKinds) {
        SCOPED_TRACE(kind.name);
        // `older` is a neighbour of `newest`, kept to show that the stale calls spill onto no
        // other id.
        const std::int64_t older = kind.insert(ls, desk, 1);
        const std::int64_t newest = kind.insert(ls, desk, 2);
        ASSERT_GT(older, 0);
        ASSERT_GT(newest, older);
        // The desk holds `newest`; the phone deletes it and adds another.
        ASSERT_TRUE(succeeded(ls.call(phone, QString::fromUtf8(kind.deleteMethod), {idField(newest)})));
        const std::int64_t other = kind.insert(ls, phone, 3);
        ASSERT_GT(other, 0);
        // A new id above the deleted one shows ids are not reused; had `other` taken `newest`'s
        // id, the desk's stale calls would land on the phone's record.
        EXPECT_GT(other, newest);
        // Snapshots are taken after the phone's changes, so any later difference can only come
        // from the desk's stale calls.
        const std::string otherBefore = stored(kind, other), olderBefore = stored(kind, older);

        const Json removed = ls.call(desk, QString::fromUtf8(kind.deleteMethod), {idField(newest)});
        const Json changed = ls.call(desk, QString::fromUtf8(kind.updateMethod), kind.updateFields(newest, 4));
        // Both refusals keep the transport-level ret of 200 and report not-found inside data, with
        // code 404 and the kind's message.
        for (const Json *reply : {&removed, &changed}) {
            EXPECT_EQ((*reply)["ret"], 200);
            EXPECT_EQ((*reply)["data"]["code"], 404) << reply->dump();
            EXPECT_EQ((*reply)["data"]["msg"], kind.notFound);
        }
        EXPECT_EQ(stored(kind, other), otherBefore);
        EXPECT_EQ(stored(kind, older), olderBefore);
        // The stale update must not bring the deleted record back.
        EXPECT_EQ(stored(kind, newest), "(none)");
    }
}

} // namespace
