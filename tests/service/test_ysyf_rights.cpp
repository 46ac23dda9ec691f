/*
 * Checks the ysyf service's rights against the user behind each token: viewing needs right 3,
 * adding needs 4, changing or deleting needs 5. Touching another user's record needs 99, dates
 * outside this month need 7, and each book and account is kept separate. SetUp creates a second
 * account and sub users of boss01 with fixed right lists, plus book2 shared with edit01, and maps
 * each role to its token and login. The table test builds the record or settling entry for each
 * case, calls the method, and compares data.code. After a refusal it also checks that recordState
 * and journalState are unchanged. A second test checks the exact refusal messages.
 */
#include "ledgertest.h"

using namespace vemo::test;

namespace {

// ChangeSettling and Unsettle call the same journal update method. They differ only in whether the
// sent jfid still names the record.
enum class Method { List, Insert, Update, Delete, Settle, ChangeSettling, Unsettle, DeleteSettling };
enum class Maker { None, Self, Other };
enum class Month { This, Old };

// Maps each Method to the service's method name. The names are passed with their mixed
// capitalisation as written.
const char *methodName(Method m)
{
    switch (m) {
    case Method::List: return "Wysyflist.getListpage";
    case Method::Insert: return "wysyflist.jzbinsert";
    case Method::Update: return "wysyflist.jzbupdate";
    case Method::Delete: return "Wysyflist.jzbdelete";
    case Method::Settle: return "wjzblist.jzbinsert";
    case Method::ChangeSettling: return "wjzblist.jzbupdate";
    case Method::Unsettle: return "wjzblist.jzbupdate";
    case Method::DeleteSettling: return "Wjzblist.jzbdelete";
    }
    // Reached only for a value outside the enum, and gives an empty name.
    return "";
}

// Users of the account of boss01, and one of another account.
//   view: "3"     add: "3,4"     edit: "3,4,5", member of book2     edit7: "3,4,5,7"
//   boss: "3,4,5,99"    jedit: "0,1,2" (journal only)    settle: "0,5"    settle2: "0,1,2,5"
//   outsider: every right, account of boss02
class YsyfRights : public ::testing::Test {
protected:
    // Sub users are created under boss01, except the outsider, who sits under boss02, so boss02
    // must exist first.
    void SetUp() override
    {
        ASSERT_TRUE(ls.ok());
        ASSERT_TRUE(ls.service.createAdmin(QStringLiteral("boss02"), QStringLiteral("secret-98")));
        const struct {
            const char *who, *login, *rights, *parent;
        } users[] = {
            {"view", "view01", "3", "boss01"},        {"add", "add001", "3,4", "boss01"},
            {"edit", "edit01", "3,4,5", "boss01"},    {"edit7", "edit07", "3,4,5,7", "boss01"},
            {"boss", "boss99", "3,4,5,99", "boss01"}, {"jedit", "jedit1", "0,1,2", "boss01"},
            {"settle", "settl1", "0,5", "boss01"},    {"settle2", "settl2", "0,1,2,5", "boss01"},
            {"outsider", "outs01", "0,1,2,3,4,5,7,99", "boss02"},
        };
        // boss01 is the fixture's own admin, so the table can name it like any other role.
        tokens["boss01"] = ls.admin;
        logins["boss01"] = "boss01";
        for (const auto &u : users) {
            // An empty token means the sub user could not be created, and every case using that
            // role would be meaningless.
            tokens[u.who] = ls.addSubUser(QString::fromLatin1(u.login), QString::fromLatin1(u.rights),
                                          QString::fromLatin1(u.parent));
            logins[u.who] = u.login;
            ASSERT_FALSE(tokens[u.who].isEmpty()) << u.who;
        }
        // Only edit01 is made a member of book2. That is why "view", "add" and "settle" are
        // refused there while "edit" is let in.
        ls.addBook(QStringLiteral("book2"), {QStringLiteral("edit01")});
    }

    // Reads date, ycom, amount and maker of one record joined by "|". "gone" means no row, which
    // lets a test tell an unchanged record from a deleted one.
    std::string recordState(std::int64_t id)
    {
        auto db = ls.database();
        auto st = db.prepare("SELECT ydate || '|' || ycom || '|' || ymoney || '|' || fuser FROM ysyf WHERE id = ?1");
        st.bind(1, id);
        return st.step() ? st.textAt(0) : std::string("gone");
    }

    std::string journalState()
    {
        auto db = ls.database();
        // count, sum of jmoney and the jleixing values in one string. Any added, removed or
        // changed entry alters it, and coalesce keeps the sum at 0 for an empty journal.
        auto st = db.prepare("SELECT count(*) || '|' || coalesce(sum(jmoney), 0) || '|' || group_concat(jleixing) FROM journal");
        st.step();
        return st.textAt(0);
    }

    LedgerService ls;
    std::map<std::string, QString> tokens;
    std::map<std::string, std::string> logins;
};

// Every case makes its own rows, so a refusal in one case cannot affect the next.
TEST_F(YsyfRights, TheServiceDecidesFromTheTokensUser)
{
    const struct {
        const char *who;
        Method method;
        Maker maker;    // whose record (or settling entry) the request touches
        Month rowMonth; // the record's date, the new record's, or the settling entry's
        Month newMonth; // an update's new date
        const char *book;
        int code;
    } cases[] = {
        // list: right "3" and the book
        {"jedit", Method::List, Maker::None, Month::This, Month::This, "sys", 403},
        {"view", Method::List, Maker::None, Month::This, Month::This, "sys", 200},
        {"view", Method::List, Maker::None, Month::This, Month::This, "book2", 403},
        {"edit", Method::List, Maker::None, Month::This, Month::This, "book2", 200},
        {"outsider", Method::List, Maker::None, Month::This, Month::This, "book2", 403},
        // insert: right "4", "7" for another month, the book
        {"view", Method::Insert, Maker::None, Month::This, Month::This, "sys", 403},
        {"jedit", Method::Insert, Maker::None, Month::This, Month::This, "sys", 403},
        {"add", Method::Insert, Maker::None, Month::This, Month::This, "sys", 200},
        {"add", Method::Insert, Maker::None, Month::Old, Month::Old, "sys", 403},
        {"edit7", Method::Insert, Maker::None, Month::Old, Month::Old, "sys", 200},
        {"add", Method::Insert, Maker::None, Month::This, Month::This, "book2", 403},
        {"edit", Method::Insert, Maker::None, Month::This, Month::This, "book2", 200},
        // update: right "5", the maker unless "99", "7" for the old and the new date
        {"add", Method::Update, Maker::Self, Month::This, Month::This, "sys", 403},
        {"edit", Method::Update, Maker::Self, Month::This, Month::This, "sys", 200},
        {"edit", Method::Update, Maker::Other, Month::This, Month::This, "sys", 403},
        {"edit", Method::Update, Maker::Self, Month::Old, Month::This, "sys", 403},
        {"edit", Method::Update, Maker::Self, Month::This, Month::Old, "sys", 403},
        {"edit7", Method::Update, Maker::Self, Month::Old, Month::Old, "sys", 200},
        {"boss", Method::Update, Maker::Other, Month::This, Month::This, "sys", 200},
        {"boss01", Method::Update, Maker::Other, Month::Old, Month::Old, "book2", 200},
        {"outsider", Method::Update, Maker::Other, Month::This, Month::This, "sys", 404},
        // delete: as update, with the record's date only
        {"add", Method::Delete, Maker::Self, Month::This, Month::This, "sys", 403},
        {"edit", Method::Delete, Maker::Self, Month::This, Month::This, "sys", 200},
        {"edit", Method::Delete, Maker::Other, Month::This, Month::This, "sys", 403},
        {"edit", Method::Delete, Maker::Self, Month::Old, Month::Old, "sys", 403},
        {"boss", Method::Delete, Maker::Other, Month::This, Month::This, "sys", 200},
        {"outsider", Method::Delete, Maker::Other, Month::This, Month::This, "sys", 404},
        // settling: a journal insert naming the record needs "5" in place of
        // "1", whoever made the record and whatever its month; the entry's
        // own date still needs "7" in another month
        {"jedit", Method::Settle, Maker::Other, Month::This, Month::This, "sys", 403},
        {"settle", Method::Settle, Maker::Other, Month::This, Month::This, "sys", 200},
        {"settle", Method::Settle, Maker::Other, Month::Old, Month::This, "sys", 200},
        {"settle", Method::Settle, Maker::Other, Month::This, Month::Old, "sys", 403},
        {"settle", Method::Settle, Maker::Other, Month::This, Month::This, "book2", 403},
        {"outsider", Method::Settle, Maker::Other, Month::This, Month::This, "sys", 400},
        // changing or deleting a settling entry: the journal's rules and "5"
        {"jedit", Method::ChangeSettling, Maker::Self, Month::This, Month::This, "sys", 403},
        {"settle2", Method::ChangeSettling, Maker::Self, Month::This, Month::This, "sys", 200},
        {"settle", Method::ChangeSettling, Maker::Self, Month::This, Month::This, "sys", 403},
        // an entry that settles before the change only: "5" all the same
        {"jedit", Method::Unsettle, Maker::Self, Month::This, Month::This, "sys", 403},
        {"settle2", Method::Unsettle, Maker::Self, Month::This, Month::This, "sys", 200},
        {"jedit", Method::DeleteSettling, Maker::Self, Month::This, Month::This, "sys", 403},
        {"settle2", Method::DeleteSettling, Maker::Self, Month::This, Month::This, "sys", 200},
        {"settle2", Method::DeleteSettling, Maker::Other, Month::This, Month::This, "sys", 403},
    };
    // Old dates come from otherMonthDay, which all the old-month cases use for the historic-date
    // right 7.
    auto day = [](Month m) { return m == Month::This ? LedgerService::thisMonthDay() : LedgerService::otherMonthDay(); };
    int serial = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.who) + " " + methodName(c.method) + " maker " + std::to_string(int(c.maker))
                     + " months " + std::to_string(int(c.rowMonth)) + "/" + std::to_string(int(c.newMonth)) + " "
                     + c.book);
        const QString token = tokens.at(c.who);
        const QString book = QString::fromLatin1(c.book);
        // "someone" is a maker that belongs to no role, so Maker::Other always means another
        // user's row.
        const std::string maker = c.maker == Maker::Self ? logins.at(c.who) : "someone";
        // A fresh yid per case keeps inserts clear of the rule that numbers are unique within a
        // book.
        const QString yid = QStringLiteral("Y%1").arg(++serial);
        std::int64_t record = 0, entry = 0;
        if (c.method == Method::Update || c.method == Method::Delete)
            record = ls.storeRecord(yid.toStdString(), day(c.rowMonth).toStdString(), 500, maker, c.book);
        // The record to settle always belongs to "someone" in "sys". The book and month rules
        // checked here apply to the entry: book2 is refused because the entry's fjzb differs, not
        // the record's.
        if (c.method == Method::Settle)
            record = ls.storeRecord(yid.toStdString(), day(c.rowMonth).toStdString(), 500, "someone", "sys");
        if (c.method == Method::ChangeSettling || c.method == Method::Unsettle || c.method == Method::DeleteSettling) {
            // The settling entry gets the case's maker, book and date. The UPDATE then points its
            // jfid at the record directly in SQL, so no rights are needed to set the case up.
            record = ls.storeRecord(yid.toStdString(), day(Month::This).toStdString(), 500, "someone", "sys");
            entry = ls.storeEntry(day(c.rowMonth).toStdString(), 100, maker, c.book);
            ls.database().prepare("UPDATE journal SET jfid = ?1 WHERE id = ?2").bind(1, yid.toStdString()).bind(2, entry).run();
        }
        // Snapshots are taken before the call so that a refusal can be proved to have written
        // nothing.
        const std::string recordBefore = record ? recordState(record) : std::string();
        const std::string journalBefore = journalState();
        QStringList fields;
        switch (c.method) {
        case Method::List:
            fields = LedgerService::listFields({{QStringLiteral("fjzb"), book}});
            break;
        case Method::Insert:
            fields = LedgerService::recordFields({{QStringLiteral("fjzb"), book}, {QStringLiteral("yid"), yid},
                                                  {QStringLiteral("ydate"), day(c.rowMonth)}});
            break;
        case Method::Update:
            fields = LedgerService::recordFields({{QStringLiteral("fjzb"), book}, {QStringLiteral("yid"), yid},
                                                  {QStringLiteral("ydate"), day(c.newMonth)},
                                                  {QStringLiteral("id"), QString::number(record)},
                                                  {QStringLiteral("ycom"), QStringLiteral("改过")}});
            break;
        case Method::Delete:
            fields = {QStringLiteral("id=") + QString::number(record), QStringLiteral("yid=") + yid};
            break;
        case Method::Settle:
            // jdate carries newMonth, so the entry's own date can need right 7 while the record's
            // month does not.
            fields = LedgerService::entryFields({{QStringLiteral("fjzb"), book}, {QStringLiteral("jfid"), yid},
                                                 {QStringLiteral("jdate"), day(c.newMonth)},
                                                 {QStringLiteral("jleixing"), QStringLiteral("改过")}});
            break;
        case Method::ChangeSettling:
            fields = LedgerService::entryFields({{QStringLiteral("id"), QString::number(entry)},
                                                 {QStringLiteral("jfid"), yid},
                                                 {QStringLiteral("jleixing"), QStringLiteral("改过")}});
            break;
        case Method::Unsettle:
            // The entry is sent with an empty jfid, so it settles the record only before the
            // change, and right 5 is still required.
            fields = LedgerService::entryFields({{QStringLiteral("id"), QString::number(entry)},
                                                 {QStringLiteral("jfid"), QString()},
                                                 {QStringLiteral("jleixing"), QStringLiteral("改过")}});
            break;
        case Method::DeleteSettling:
            fields = {QStringLiteral("id=") + QString::number(entry)};
            break;
        }
        // The transport answer is 200 in every case; the decision is carried in data.code.
        const Json j = ls.call(token, QString::fromLatin1(methodName(c.method)), fields);
        EXPECT_EQ(j["ret"], 200);
        EXPECT_EQ(j["data"]["code"], c.code) << j.dump();
        const bool journalMethod =
            c.method == Method::Settle || c.method == Method::ChangeSettling || c.method == Method::Unsettle ||
            c.method == Method::DeleteSettling;
        // On refusal neither the journal nor the record may differ. On success each method shows
        // its effect: delete removes the row, update writes ycom "改过", and journal methods change
        // the journal summary.
        if (c.code != 200) {
            EXPECT_EQ(journalState(), journalBefore);
            if (record) {
                EXPECT_EQ(recordState(record), recordBefore);
            }
        } else if (c.method == Method::Delete) {
            EXPECT_EQ(recordState(record), "gone");
        } else if (c.method == Method::Update) {
            EXPECT_NE(recordState(record).find("改过"), std::string::npos);
        } else if (journalMethod) {
            EXPECT_NE(journalState(), journalBefore);
        }
        // Removes the case's settling entry so its jfid link and amount do not carry over into
        // later cases.
        if (entry)
            ls.database().prepare("DELETE FROM journal WHERE id = ?1").bind(1, entry).run();
    }
}

// Checks only the reply messages. "others" is another user's record of this month, and "oldOwn" is
// edit01's own record in an old month, which isolates the maker rule from the historic-date rule.
TEST_F(YsyfRights, RefusalsCarryTheClientsMessages)
{
    const std::int64_t others = ls.storeRecord("Y90", LedgerService::thisMonthDay().toStdString(), 100, "someone");
    const std::int64_t oldOwn = ls.storeRecord("Y91", LedgerService::otherMonthDay().toStdString(), 100, "edit01");
    const struct {
        const char *who;
        const char *method;
        QStringList fields;
        const char *msg;
    } cases[] = {
        {"jedit", "Wysyflist.getListpage", LedgerService::listFields(), "您没有【应收应付查看权限】，请联系您的账本管理员帮你开通权限。"},
        {"view", "wysyflist.jzbinsert", LedgerService::recordFields(), "你没有【应收应付增加权限】，请联系您的账本管理员分配权限。"},
        {"add", "Wysyflist.jzbdelete", {QStringLiteral("id=") + QString::number(others)}, "你没有【应收应付修改、删除权限】，请联系您的账本管理员分配权限。"},
        {"jedit", "wjzblist.jzbinsert", LedgerService::entryFields({{QStringLiteral("jfid"), QStringLiteral("Y90")}}), "你没有【应收应付修改、删除权限】，请联系您的账本管理员分配权限。"},
        {"edit", "Wysyflist.jzbdelete", {QStringLiteral("id=") + QString::number(others)}, "子账号用户只能修改、删除自己录入的记账，只有管理员才能修改、删除他人记账"},
        {"edit", "Wysyflist.jzbdelete", {QStringLiteral("id=") + QString::number(oldOwn)}, "你没有【增加、修改、删除本人历史记账权限】，请联系您的账本管理员分配权限。"},
        {"add", "wysyflist.jzbinsert", LedgerService::recordFields({{QStringLiteral("ydate"), LedgerService::otherMonthDay()}}), "你没有【增加、修改、删除历史记账权限】，只能选择【本月】日期记账。"},
        {"outsider", "Wysyflist.jzbdelete", {QStringLiteral("id=") + QString::number(others)}, "该应收应付记录不存在或已被删除"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.who) + " " + c.method);
        // Each case covers one refusal reason, and the message text is compared exactly as the
        // client receives it.
        const Json j = ls.call(tokens.at(c.who), QString::fromLatin1(c.method), c.fields);
        EXPECT_EQ(j["data"]["msg"], c.msg);
    }
}

} // namespace
