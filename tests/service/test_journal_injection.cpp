/*
 * Checks that SQL-looking text sent to the journal and Wfenlei methods is handled as plain data.
 * SetUp stores three entries: plain and sqlish for ls.admin, and foreign for a second
 * administrator. The tests then send crafted keywords, conditions, ids and texts through ls.call
 * and check the returned codes, the listed ids and the stored texts. journalRows counts rows
 * straight from the database, so a test can confirm that no crafted input removed a row.
 */
#include "ledgertest.h"

using namespace vemo::test;

namespace {

// Both strings are stored in sqlish and searched for again, so finding sqlish shows the embedded
// quotes were matched as characters rather than ending a literal.
const QString kQuote = QStringLiteral("x' OR '1'='1");
const QString kDrop = QStringLiteral("'); DROP TABLE journal; --");

class JournalInjection : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(ls.ok());
        ASSERT_TRUE(ls.service.createAdmin(QStringLiteral("boss02"), QStringLiteral("secret-98")));
        // The second administrator's token makes foreign belong to another account; foreign
        // carries the same jbank text as sqlish, so any case that returned it would have crossed
        // the account filter.
        other = ls.login(QStringLiteral("boss02"), QStringLiteral("secret-98"));
        ASSERT_FALSE(other.isEmpty());
        // One plain entry, one whose texts are SQL, and one of another account.
        plain = ls.addEntry(ls.admin);
        // jcom holds LIKE and glob wildcard characters literally, so a search for them can only
        // match sqlish if they are compared as text, and would match every row if they acted as
        // wildcards.
        sqlish = ls.addEntry(ls.admin, {{QStringLiteral("jbank"), kQuote}, {QStringLiteral("jleixing"), kDrop},
                                        {QStringLiteral("jcom"), QStringLiteral("%_[]*?")}});
        foreign = ls.addEntry(other, {{QStringLiteral("jbank"), kQuote}});
        // A zero id means the add failed; checking all three here lets every later expectation,
        // including journalRows() == 3, rely on the rows existing.
        ASSERT_TRUE(plain && sqlish && foreign);
    }

    // Lists with ls.admin's token, so foreign can never be expected. data.code is copied to code,
    // with 0 if absent. The ids are sorted so the comparison with the expected vector does not
    // depend on the order the service returns.
    std::vector<std::int64_t> listed(const std::map<QString, QString> &changes, int *code = nullptr) const
    {
        const Json j = ls.call(ls.admin, QStringLiteral("Wjzblist.getListpage"), LedgerService::listFields(changes));
        if (code)
            *code = j["data"].value("code", 0);
        std::vector<std::int64_t> ids;
        // A missing items array yields an empty vector, which is what refused calls are expected
        // to give.
        for (const Json &item : j["data"].value("items", Json::array()))
            ids.push_back(item["id"].get<std::int64_t>());
        std::sort(ids.begin(), ids.end());
        return ids;
    }

    std::int64_t journalRows() const
    {
        auto db = ls.database();
        auto st = db.prepare("SELECT count(*) FROM journal");
        // Returns -1 when the count query yields no row, which can never equal the expected 3.
        return st.step() ? st.intAt(0) : -1;
    }

    LedgerService ls;
    QString other;
    std::int64_t plain = 0, sqlish = 0, foreign = 0;
};

TEST_F(JournalInjection, KeywordAndConditionsAreMatchedAsPlainData)
{
    using Ids = std::vector<std::int64_t>;
    // For example, "%" and "_[]" find only sqlish because only its jcom holds those characters,
    // and "jbank<>!*" with kQuote finds plain but not foreign, because listing stays inside
    // ls.admin's account; xsort, perpage and page with SQL appended still list both own rows.
    const struct {
        const char *field;
        QString value;
        Ids expected;
    } cases[] = {
        {"xlike", kQuote, {sqlish}},
        {"xlike", QStringLiteral("' OR 1=1 --"), {}},
        {"xlike", QStringLiteral("%"), {sqlish}},
        {"xlike", QStringLiteral("_[]"), {sqlish}},
        {"xlike", QStringLiteral("*"), {sqlish}},
        {"xlike", QStringLiteral("DROP TABLE"), {sqlish}},
        {"xlike", QStringLiteral("现金') OR ('1'='1"), {}},
        {"xkey1", QStringLiteral("jbank=!*") + kQuote, {sqlish}},
        {"xkey1", QStringLiteral("jbank<>!*") + kQuote, {plain}},
        {"xkey2", QStringLiteral("jleixing=!*") + kDrop, {sqlish}},
        {"xkey2", QStringLiteral("jbank=!*x' OR 1=1 UNION SELECT * FROM users --"), {}},
        {"xkey1", QStringLiteral("jbank=!*现金!*' OR '1'='1"), {}},
        {"xkey1", QStringLiteral("jcom=!*%_[]*?"), {sqlish}},
        {"xsort", QStringLiteral("1; DROP TABLE journal"), {plain, sqlish}},
        {"perpage", QStringLiteral("1 OR 1=1"), {plain, sqlish}},
        {"page", QStringLiteral("1) OR (1=1"), {plain, sqlish}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.field) + "=" + c.value.toStdString());
        int code = 0;
        EXPECT_EQ(listed({{QString::fromLatin1(c.field), c.value}}, &code), c.expected);
        // Cases that match nothing still expect 200, which keeps "no match" distinct from the 400
        // given to refused conditions.
        EXPECT_EQ(code, 200);
    }
    // Neither kDrop nor the xsort text removed a row.
    EXPECT_EQ(journalRows(), 3);
}

TEST_F(JournalInjection, ConditionsThatAreNotKeyOperatorValueAreRefused)
{
    // Each condition adds something beyond one key, one operator, "!*" and one value: trailing
    // SQL, parentheses, a second comparison, a key such as owner_id, or a hexadecimal value for
    // jmoney.
    const QString cases[] = {
        QStringLiteral("jbank = '' OR 1=1 --!*x"),
        QStringLiteral("jbank) OR (1=1!*x"),
        QStringLiteral("jbank=1 OR jbank<>!*x"),
        QStringLiteral("1=1 OR jbank=!*x"),
        QStringLiteral("owner_id>!*0"),
        QStringLiteral("jbank IS NOT NULL --=!*x"),
        QStringLiteral("jmoney>!*0 OR 1=1"),
        QStringLiteral("jmoney>!*0x10"),
        QStringLiteral("(SELECT 1)=!*1"),
    };
    for (const QString &condition : cases) {
        SCOPED_TRACE(condition.toStdString());
        // Both condition fields are tried, so neither xkey1 nor xkey2 may accept what the other
        // refuses.
        for (const char *field : {"xkey1", "xkey2"}) {
            int code = 0;
            EXPECT_TRUE(listed({{QString::fromLatin1(field), condition}}, &code).empty());
            EXPECT_EQ(code, 400);
        }
    }
}

TEST_F(JournalInjection, IdsAreWholeNumbersOrMatchNothing)
{
    const QString id = QString::number(plain);
    // Each value differs from a plain positive decimal id of this account: appended SQL, a sign, a
    // leading zero, spaces, hex, a fraction, an exponent, empty, zero, another account's id, or 20
    // digits, which exceeds the 19-digit 9223372036854775807 limit of a signed 64-bit integer.
    const QString cases[] = {
        id + QStringLiteral(" OR 1=1"), id + QStringLiteral("; DROP TABLE journal"), QStringLiteral("0 OR id>0"),
        QStringLiteral("-") + id, QStringLiteral("0") + id, QStringLiteral(" ") + id, id + QStringLiteral(" "),
        QStringLiteral("0x") + id, id + QStringLiteral(".0"), QStringLiteral("1e1"), QString(), QStringLiteral("0"),
        QString::number(foreign), QStringLiteral("99999999999999999999"),
    };
    for (const QString &bad : cases) {
        SCOPED_TRACE("id=" + bad.toStdString());
        const Json del = ls.call(ls.admin, QStringLiteral("Wjzblist.jzbdelete"), {QStringLiteral("id=") + bad});
        // All three methods must answer 404, the same answer an id that does not exist would get.
        EXPECT_EQ(del["data"]["code"], 404);
        const Json upd = ls.call(ls.admin, QStringLiteral("wjzblist.jzbupdate"),
                                 LedgerService::entryFields({{QStringLiteral("id"), bad}}));
        EXPECT_EQ(upd["data"]["code"], 404);
        const Json lookup = ls.call(ls.admin, QStringLiteral("Wfenlei.delete"), {QStringLiteral("id=") + bad});
        EXPECT_EQ(lookup["data"]["code"], 404);
    }
    // No case removed a row, not even the zero-padded or space-padded forms of plain's own id.
    EXPECT_EQ(journalRows(), 3);
    // The book number is data too.
    int code = 0;
    EXPECT_TRUE(listed({{QStringLiteral("fjzb"), QStringLiteral("sys' OR '1'='1")}}, &code).empty());
    // A crafted book number is refused with 403 rather than widening the listing.
    EXPECT_EQ(code, 403);
}

TEST_F(JournalInjection, StoredTextsComeBackAsTheyWereSent)
{
    // The texts cover quotes, a fragment that would break a JSON reply if inserted unescaped, HTML
    // with an entity, and tab and CRLF control characters.
    const QString texts[] = {kQuote, kDrop, QStringLiteral("\"}],\"ret\":500,{\"x\":\""),
                             QStringLiteral("<b>粗体</b>&amp;"), QStringLiteral("a\tb\r\nc")};
    for (const QString &t : texts) {
        SCOPED_TRACE(t.toStdString());
        const std::int64_t id = ls.addEntry(ls.admin, {{QStringLiteral("jother1"), t}, {QStringLiteral("jpicjson"), t}});
        ASSERT_GT(id, 0);
        const Json j = ls.call(ls.admin, QStringLiteral("Wjzblist.getListpage"),
                               LedgerService::listFields({{QStringLiteral("xkey1"), QStringLiteral("jother1=!*") + t}}));
        // An exact jother1 condition must find exactly the new row, so the text also works as a
        // search value.
        ASSERT_EQ(j["data"]["items"].size(), 1u) << j.dump();
        EXPECT_EQ(j["data"]["items"][0]["jother1"], t.toStdString());
        EXPECT_EQ(j["data"]["items"][0]["jpicjson"], t.toStdString());
        // The lookup insert must echo fname byte for byte too.
        const Json value = ls.call(ls.admin, QStringLiteral("Wfenlei.insert"),
                                   {QStringLiteral("fname=") + t, QStringLiteral("ftype=jother1"), QStringLiteral("jzb=sys")});
        EXPECT_EQ(value["data"]["fname"], t.toStdString());
    }
}

} // namespace
