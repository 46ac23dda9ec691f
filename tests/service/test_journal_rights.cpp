/*
 * Checks the journal service's permission rules. SetUp creates sub-users of boss01's account with
 * different right lists, one sub-user of a second account, and two books. The tests call the list,
 * insert, update, delete and Wfenlei methods with each user's token. Every call is expected to
 * return ret 200, with the decision in data.code (200, 403 or 404) and, for refusals, a fixed text
 * in data.msg. Rows for update and delete are first stored through ls.storeEntry and then read
 * back with rowState. That lets a test confirm a refused call left the row unchanged and an
 * allowed one changed or removed it.
 */
#include "ledgertest.h"

using namespace vemo::test;

namespace {

enum class Method { List, Insert, Update, Delete };
// Self stores the row under the caller's own login name and Other under "someone"; None is for
// list and insert, which touch no stored row.
enum class Maker { None, Self, Other };
// This maps to LedgerService::thisMonthDay() and Old to otherMonthDay() through the day lambda.
enum class Month { This, Old };

// Returns the exact method string passed to ls.call, with its casing as written; the final return
// is reached only for a value outside the four enumerators.
const char *methodName(Method m)
{
    switch (m) {
    case Method::List: return "Wjzblist.getListpage";
    case Method::Insert: return "wjzblist.jzbinsert";
    case Method::Update: return "wjzblist.jzbupdate";
    case Method::Delete: return "Wjzblist.jzbdelete";
    }
    return "";
}

// Users of the account of boss01, and one of another account.
//   none:  no right          view:  "0"          add:   "0,1"
//   edit:  "0,1,2", member of book2              edit7: "0,1,2,7", member of book2
//   lone:  "0,1,2", member of no book             boss:  "0,1,2,99"
//   boss01: the administrator                    outsider: every right, account of boss02
class JournalRights : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(ls.ok());
        ASSERT_TRUE(ls.service.createAdmin(QStringLiteral("boss02"), QStringLiteral("secret-98")));
        // tokens maps each role key to the token used for calls.
        tokens["boss01"] = ls.admin;
        tokens["none"] = ls.addSubUser(QStringLiteral("none01"), QStringLiteral("x"));
        tokens["view"] = ls.addSubUser(QStringLiteral("view01"), QStringLiteral("0"));
        tokens["add"] = ls.addSubUser(QStringLiteral("add001"), QStringLiteral("0,1"));
        tokens["edit"] = ls.addSubUser(QStringLiteral("edit01"), QStringLiteral("0,1,2"));
        tokens["edit7"] = ls.addSubUser(QStringLiteral("edit07"), QStringLiteral("0,1,2,7"));
        tokens["lone"] = ls.addSubUser(QStringLiteral("lone01"), QStringLiteral("0,1,2"));
        tokens["boss"] = ls.addSubUser(QStringLiteral("boss99"), QStringLiteral("0,1,2,99"));
        // outsider holds every right listed but belongs to boss02, so refusals for it come from
        // the account boundary alone.
        tokens["outsider"] = ls.addSubUser(QStringLiteral("outs01"), QStringLiteral("0,1,2,3,4,5,7,99"),
                                           QStringLiteral("boss02"));
        // logins maps role keys to login names, because storeEntry records a row's maker by login
        // name, not by token.
        logins = {{"boss01", "boss01"}, {"none", "none01"}, {"view", "view01"}, {"add", "add001"},
                  {"edit", "edit01"}, {"edit7", "edit07"}, {"lone", "lone01"}, {"boss", "boss99"},
                  {"outsider", "outs01"}};
        // An empty token from a failed setup would make later cases fail for the wrong reason, so
        // it stops the test here.
        for (const auto &[who, token] : tokens)
            ASSERT_FALSE(token.isEmpty()) << who;
        // lone has the same rights as edit but is in no book, which isolates book membership as
        // the deciding fact; bookx belongs to boss02's account.
        ls.addBook(QStringLiteral("book2"), {QStringLiteral("edit01"), QStringLiteral("edit07")});
        ls.addBook(QStringLiteral("bookx"), {QStringLiteral("outs01")}, QStringLiteral("boss02"));
    }

    // Joins jdate, jleixing, jmoney and fuser with '|' so a single string comparison covers all
    // four columns. Returns "gone" when no row with this id remains, which is what an allowed
    // delete must produce.
    std::string rowState(std::int64_t id)
    {
        auto db = ls.database();
        auto st = db.prepare("SELECT jdate || '|' || jleixing || '|' || jmoney || '|' || fuser FROM journal WHERE id = ?1");
        st.bind(1, id);
        return st.step() ? st.textAt(0) : std::string("gone");
    }

    LedgerService ls;
    std::map<std::string, QString> tokens;
    std::map<std::string, std::string> logins;
};

TEST_F(JournalRights, TheServiceDecidesFromTheTokensUser)
{
    // As a worked example, boss, holding "99" but not "7", may update another user's row of this
    // month (200), but not a row dated in another month (403). outsider gets 404 on rows of
    // boss01's account, as if they did not exist, but 403 when listing or inserting into book2.
    const struct {
        const char *who;
        Method method;
        Maker maker;     // whose row an update or delete touches
        Month rowMonth;  // the row's date, or the new entry's
        Month newMonth;  // an update's new date
        const char *book;
        int code;
    } cases[] = {
        // list: right "0" and the book
        {"none", Method::List, Maker::None, Month::This, Month::This, "sys", 403},
        {"view", Method::List, Maker::None, Month::This, Month::This, "sys", 200},
        {"view", Method::List, Maker::None, Month::This, Month::This, "book2", 403},
        {"edit", Method::List, Maker::None, Month::This, Month::This, "book2", 200},
        {"boss", Method::List, Maker::None, Month::This, Month::This, "book2", 200},
        {"boss01", Method::List, Maker::None, Month::This, Month::This, "book2", 200},
        {"boss01", Method::List, Maker::None, Month::This, Month::This, "bookx", 403},
        {"boss01", Method::List, Maker::None, Month::This, Month::This, "nosuch", 403},
        {"outsider", Method::List, Maker::None, Month::This, Month::This, "book2", 403},
        // insert: right "1", "7" for another month, the book
        {"view", Method::Insert, Maker::None, Month::This, Month::This, "sys", 403},
        {"add", Method::Insert, Maker::None, Month::This, Month::This, "sys", 200},
        {"add", Method::Insert, Maker::None, Month::Old, Month::Old, "sys", 403},
        {"edit7", Method::Insert, Maker::None, Month::Old, Month::Old, "sys", 200},
        {"boss", Method::Insert, Maker::None, Month::Old, Month::Old, "sys", 403},
        {"boss01", Method::Insert, Maker::None, Month::Old, Month::Old, "sys", 200},
        {"add", Method::Insert, Maker::None, Month::This, Month::This, "book2", 403},
        {"edit", Method::Insert, Maker::None, Month::This, Month::This, "book2", 200},
        {"outsider", Method::Insert, Maker::None, Month::This, Month::This, "book2", 403},
        // update: right "2", the maker unless "99", "7" for the old and the new date, the row's book
        {"add", Method::Update, Maker::Self, Month::This, Month::This, "sys", 403},
        {"edit", Method::Update, Maker::Self, Month::This, Month::This, "sys", 200},
        {"edit", Method::Update, Maker::Other, Month::This, Month::This, "sys", 403},
        {"edit", Method::Update, Maker::Self, Month::Old, Month::This, "sys", 403},
        {"edit", Method::Update, Maker::Self, Month::This, Month::Old, "sys", 403},
        {"edit7", Method::Update, Maker::Self, Month::Old, Month::Old, "sys", 200},
        {"edit7", Method::Update, Maker::Other, Month::This, Month::This, "sys", 403},
        {"boss", Method::Update, Maker::Other, Month::This, Month::This, "sys", 200},
        {"boss", Method::Update, Maker::Other, Month::Old, Month::This, "sys", 403},
        {"boss01", Method::Update, Maker::Other, Month::Old, Month::Old, "sys", 200},
        {"edit", Method::Update, Maker::Self, Month::This, Month::This, "book2", 200},
        {"lone", Method::Update, Maker::Self, Month::This, Month::This, "book2", 403},
        {"boss", Method::Update, Maker::Other, Month::This, Month::This, "book2", 200},
        {"outsider", Method::Update, Maker::Other, Month::This, Month::This, "sys", 404},
        // delete: as update, with the row's date only
        {"add", Method::Delete, Maker::Self, Month::This, Month::This, "sys", 403},
        {"edit", Method::Delete, Maker::Self, Month::This, Month::This, "sys", 200},
        {"edit", Method::Delete, Maker::Other, Month::This, Month::This, "sys", 403},
        {"edit", Method::Delete, Maker::Self, Month::Old, Month::Old, "sys", 403},
        {"edit7", Method::Delete, Maker::Self, Month::Old, Month::Old, "sys", 200},
        {"boss", Method::Delete, Maker::Other, Month::This, Month::This, "sys", 200},
        {"boss", Method::Delete, Maker::Other, Month::Old, Month::Old, "sys", 403},
        {"boss01", Method::Delete, Maker::Other, Month::Old, Month::Old, "book2", 200},
        {"lone", Method::Delete, Maker::Self, Month::This, Month::This, "book2", 403},
        {"outsider", Method::Delete, Maker::Other, Month::This, Month::This, "book2", 404},
    };
    // Gives the date string for a Month value, used both for stored rows and for sent jdate
    // fields.
    auto day = [](Month m) { return m == Month::This ? LedgerService::thisMonthDay() : LedgerService::otherMonthDay(); };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.who) + " " + methodName(c.method) + " maker " + std::to_string(int(c.maker))
                     + " months " + std::to_string(int(c.rowMonth)) + "/" + std::to_string(int(c.newMonth)) + " "
                     + c.book);
        const QString token = tokens.at(c.who);
        const QString book = QString::fromLatin1(c.book);
        std::int64_t row = 0;
        // Only update and delete need an existing row; it is stored with amount 500 in the case's
        // book, under the caller's login when the maker is Self.
        if (c.method == Method::Update || c.method == Method::Delete)
            row = ls.storeEntry(day(c.rowMonth).toStdString(), 500,
                                c.maker == Maker::Self ? logins.at(c.who) : "someone", c.book);
        const std::string before = row ? rowState(row) : std::string();
        QStringList fields;
        switch (c.method) {
        case Method::List:
            fields = LedgerService::listFields({{QStringLiteral("fjzb"), book}});
            break;
        case Method::Insert:
            // For insert, rowMonth is the new entry's own date, since no stored row exists.
            fields = LedgerService::entryFields({{QStringLiteral("fjzb"), book}, {QStringLiteral("jdate"), day(c.rowMonth)}});
            break;
        case Method::Update:
            // The update sets jleixing to "改过"; finding that text in rowState later shows the
            // update was written.
            fields = LedgerService::entryFields({{QStringLiteral("fjzb"), book},
                                                 {QStringLiteral("jdate"), day(c.newMonth)},
                                                 {QStringLiteral("id"), QString::number(row)},
                                                 {QStringLiteral("jleixing"), QStringLiteral("改过")}});
            break;
        case Method::Delete:
            fields = {QStringLiteral("id=") + QString::number(row), QStringLiteral("jfid="), QStringLiteral("jmoney=5")};
            break;
        }
        const Json j = ls.call(token, QString::fromLatin1(methodName(c.method)), fields);
        // ret stays 200 even when a call is refused; the permission decision is carried only in
        // data.code.
        EXPECT_EQ(j["ret"], 200);
        EXPECT_EQ(j["data"]["code"], c.code) << j.dump();
        if (!row)
            continue;
        const std::string after = rowState(row);
        // A refusal must leave all four columns exactly as before, an allowed delete must leave
        // "gone", and an allowed update must show the marker text.
        if (c.code != 200)
            EXPECT_EQ(after, before);
        else if (c.method == Method::Delete)
            EXPECT_EQ(after, "gone");
        else
            EXPECT_NE(after.find("改过"), std::string::npos) << after;
    }
}

TEST_F(JournalRights, RefusalsCarryTheClientsMessages)
{
    // others is made by a user outside every role, and oldOwn belongs to edit01 but is dated in
    // another month, so edit reaches the own-history check rather than the maker check.
    const std::int64_t others = ls.storeEntry(LedgerService::thisMonthDay().toStdString(), 100, "someone");
    const std::int64_t oldOwn = ls.storeEntry(LedgerService::otherMonthDay().toStdString(), 100, "edit01");
    const struct {
        const char *who;
        const char *method;
        QStringList fields;
        const char *msg;
    } cases[] = {
        {"none", "Wjzblist.getListpage", LedgerService::listFields(), "您没有【收支记账查看权限】，请联系您的账本管理员帮你开通权限。"},
        {"view", "wjzblist.jzbinsert", LedgerService::entryFields(), "你没有【收支记账增加权限】，请联系您的账本管理员分配权限。"},
        {"add", "Wjzblist.jzbdelete", {QStringLiteral("id=") + QString::number(others)}, "你没有【收支记账修改、删除权限】，请联系您的账本管理员分配权限。"},
        {"edit", "Wjzblist.jzbdelete", {QStringLiteral("id=") + QString::number(others)}, "子账号用户只能修改、删除自己录入的记账，只有管理员才能修改、删除他人记账"},
        {"edit", "Wjzblist.jzbdelete", {QStringLiteral("id=") + QString::number(oldOwn)}, "你没有【增加、修改、删除本人历史记账权限】，请联系您的账本管理员分配权限。"},
        {"add", "wjzblist.jzbinsert", LedgerService::entryFields({{QStringLiteral("jdate"), LedgerService::otherMonthDay()}}), "你没有【增加、修改、删除历史记账权限】，只能选择【本月】日期记账。"},
        {"view", "Wjzblist.getListpage", LedgerService::listFields({{QStringLiteral("fjzb"), QStringLiteral("book2")}}), "你没有该账套的操作权限，请联系你的管理员分配套餐"},
        {"outsider", "Wjzblist.jzbdelete", {QStringLiteral("id=") + QString::number(others)}, "该记账不存在或已被删除"},
    };
    // Each case fails a different check, so each expects a different fixed text: view right,
    // insert right, change right, maker, own history, other month, book, and absence for another
    // account's row.
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.who) + " " + c.method);
        const Json j = ls.call(tokens.at(c.who), QString::fromLatin1(c.method), c.fields);
        EXPECT_EQ(j["data"]["msg"], c.msg);
    }
}

TEST_F(JournalRights, LookupListsNeedTheBookAndAnEntryRightToChange)
{
    // The admin adds a jbank entry to book2 so the change cases have a target that only book2
    // members may reach.
    const Json added = ls.call(ls.admin, QStringLiteral("Wfenlei.insert"),
                               {QStringLiteral("fname=现金"), QStringLiteral("ftype=jbank"), QStringLiteral("jzb=book2")});
    ASSERT_TRUE(succeeded(added));
    // data.id is expected as a JSON string; get<std::string> throws if it comes back as a number.
    const QString id = QString::fromStdString(added["data"]["id"].get<std::string>());
    const struct {
        const char *who;
        const char *method;
        QStringList fields;
        int code;
    } cases[] = {
        {"none", "Wfenlei.getlist", {QStringLiteral("ftype=jbank"), QStringLiteral("jzb=sys")}, 200},
        {"view", "Wfenlei.getlist", {QStringLiteral("ftype=jbank"), QStringLiteral("jzb=book2")}, 403},
        {"edit", "Wfenlei.getlist", {QStringLiteral("ftype=jbank"), QStringLiteral("jzb=book2")}, 200},
        {"outsider", "Wfenlei.getlist", {QStringLiteral("ftype=jbank"), QStringLiteral("jzb=book2")}, 403},
        {"view", "Wfenlei.insert", {QStringLiteral("fname=a"), QStringLiteral("ftype=jbank"), QStringLiteral("jzb=sys")}, 403},
        {"add", "Wfenlei.insert", {QStringLiteral("fname=a"), QStringLiteral("ftype=jbank"), QStringLiteral("jzb=sys")}, 200},
        {"add", "Wfenlei.insert", {QStringLiteral("fname=a"), QStringLiteral("ftype=jbank"), QStringLiteral("jzb=book2")}, 403},
        {"lone", "Wfenlei.update", {QStringLiteral("id=") + id, QStringLiteral("jzb=book2"), QStringLiteral("fname=b")}, 403},
        {"view", "Wfenlei.delete", {QStringLiteral("id=") + id}, 403},
        {"outsider", "Wfenlei.update", {QStringLiteral("id=") + id, QStringLiteral("jzb=book2"), QStringLiteral("fname=b")}, 404},
        {"outsider", "Wfenlei.delete", {QStringLiteral("id=") + id}, 404},
        {"edit", "Wfenlei.update", {QStringLiteral("id=") + id, QStringLiteral("jzb=book2"), QStringLiteral("fname=银行")}, 200},
        {"edit", "Wfenlei.delete", {QStringLiteral("id=") + id}, 200},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.who) + " " + c.method + " " + c.fields.join(u' ').toStdString());
        const Json j = ls.call(tokens.at(c.who), QString::fromLatin1(c.method), c.fields);
        // As with journal calls, ret is 200 for refusals too, and the decision is read from
        // data.code.
        EXPECT_EQ(j["ret"], 200);
        EXPECT_EQ(j["data"]["code"], c.code) << j.dump();
    }
}

} // namespace
