// The maker of an entry or a receivable/payable is the user who made it,
// not whoever later carries the same login name.
#include "ledgertest.h"

using namespace vemo::test;

namespace {

// The refusal message expected each time the new sub-user touches a row it did not make.
const char *const kNotMaker = "子账号用户只能修改、删除自己录入的记账，只有管理员才能修改、删除他人记账";

class Makers : public ::testing::Test {
protected:
    // Every test needs the ledger service running with its administrator logged in.
    void SetUp() override { ASSERT_TRUE(ls.ok()) << ls.service.lastOutput().toStdString(); }

    // A sub-user made by the administrator's own method; its token.
    QString addSubUser(const QString &suser)
    {
        // Adds the sub-user as the administrator with sid=0, rights 0..5, the same display name
        // for every such user, and the password "pass-" plus the name. It then logs in with that
        // password and returns the token, which is empty when login fails.
        const Json added = ls.call(ls.admin, QStringLiteral("wkuser.useradd"),
                                   {QStringLiteral("sid=0"), QStringLiteral("u=") + suser,
                                    QStringLiteral("a=0,1,2,3,4,5"), QStringLiteral("n=同名"),
                                    QStringLiteral("p=pass-") + suser});
        EXPECT_TRUE(succeeded(added)) << added.dump();
        return ls.login(suser, QStringLiteral("pass-") + suser);
    }

    // Reads the row's changeable columns and its fuser joined by "|", or "gone" when no row has
    // that id. This lets a test compare a row before and after a call and tell a delete from an
    // update.
    std::string state(bool record, std::int64_t id)
    {
        auto db = ls.database();
        auto st = db.prepare(record ? "SELECT yid || '|' || ycom || '|' || ymoney || '|' || fuser FROM ysyf WHERE id = ?1"
                                    : "SELECT jcom || '|' || jmoney || '|' || fuser FROM journal WHERE id = ?1");
        st.bind(1, id);
        return st.step() ? st.textAt(0) : std::string("gone");
    }

    LedgerService ls;
};

// One row-changing method under test, with what it acts on and whether it removes the row.
struct Change {
    const char *what;
    const char *method;
    bool record;  // a receivable/payable, else a journal entry
    bool deletes;
};

const Change kChanges[] = {
    {"entry update", "wjzblist.jzbupdate", false, false},
    {"entry delete", "Wjzblist.jzbdelete", false, true},
    {"record update", "wysyflist.jzbupdate", true, false},
    {"record delete", "Wysyflist.jzbdelete", true, true},
};

// Builds the request fields for a change: a delete sends only the id. A record update sends the
// id, a yid of the case's label and a changed ycom, and an entry update sends the id and a changed
// jcom.
QStringList changeFields(const Change &c, std::int64_t id)
{
    const QString idText = QString::number(id);
    if (c.deletes)
        return {QStringLiteral("id=") + idText};
    if (c.record)
        return LedgerService::recordFields({{QStringLiteral("id"), idText},
                                            {QStringLiteral("yid"), QString::fromLatin1(c.what)},
                                            {QStringLiteral("ycom"), QStringLiteral("改过")}});
    return LedgerService::entryFields({{QStringLiteral("id"), idText}, {QStringLiteral("jcom"), QStringLiteral("改过")}});
}

TEST_F(Makers, ANewSubUserOfADeletedSubUsersNameIsNotTheMaker)
{
    const QString first = addSubUser(QStringLiteral("samecase01"));
    ASSERT_FALSE(first.isEmpty());
    // Two rows of each kind; the maker can change its own before it goes.
    std::map<std::string, std::int64_t> rows;
    for (const Change &c : kChanges) {
        rows[c.what] = c.record ? ls.addRecord(first, {{QStringLiteral("yid"), QString::fromLatin1(c.what)}})
                                : ls.addEntry(first);
        ASSERT_NE(rows[c.what], 0) << c.what;
    }
    // Before its name is deleted, the maker updates its own entry. This shows that the rights
    // given are enough, so the later refusals come from who is asking and not from the rights
    // list.
    const Json own = ls.call(first, QStringLiteral("wjzblist.jzbupdate"), changeFields(kChanges[0], rows["entry update"]));
    EXPECT_TRUE(succeeded(own)) << own.dump();

    // The administrator deletes the sub-user, and a new one is added under the same name with the
    // same display name and rights.
    const Json gone = ls.call(ls.admin, QStringLiteral("wkuser.userdelete"), {QStringLiteral("u=samecase01")});
    ASSERT_TRUE(succeeded(gone)) << gone.dump();
    // The last user removed: the new one may well get the same row id.
    const QString second = addSubUser(QStringLiteral("samecase01"));
    ASSERT_FALSE(second.isEmpty());

    for (const Change &c : kChanges) {
        SCOPED_TRACE(c.what);
        // Each refused call must leave the row exactly as it was, deletes included.
        const std::string before = state(c.record, rows[c.what]);
        const Json refused = ls.call(second, QString::fromLatin1(c.method), changeFields(c, rows[c.what]));
        // The refusal is a 403 inside data, with the maker message.
        EXPECT_EQ(refused["data"]["code"], 403) << refused.dump();
        EXPECT_EQ(refused["data"]["msg"], kNotMaker);
        EXPECT_EQ(state(c.record, rows[c.what]), before);
    }

    // The rows still show the name they were made under, and "99" changes them.
    const Json list = ls.call(ls.admin, QStringLiteral("Wjzblist.getListpage"), LedgerService::listFields());
    ASSERT_FALSE(list["data"]["items"].empty()) << list.dump();
    EXPECT_EQ(list["data"]["items"][0]["fuser"], "samecase01");
    EXPECT_EQ(list["data"]["items"][0]["fname"], "同名");
    for (const Change &c : kChanges) {
        SCOPED_TRACE(c.what);
        // The administrator succeeds on every change: deletes leave the row gone, and updates
        // leave it in place.
        const Json j = ls.call(ls.admin, QString::fromLatin1(c.method), changeFields(c, rows[c.what]));
        EXPECT_TRUE(succeeded(j)) << j.dump();
        EXPECT_EQ(state(c.record, rows[c.what]) == "gone", c.deletes);
    }
}

} // namespace
