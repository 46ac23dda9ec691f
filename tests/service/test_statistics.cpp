/*
 * Checks the journal and receivables chart methods against a ledger whose entries are written
 * straight into the service's database file. SetUp creates the accounts and then fills the
 * figures. Each test posts field lists through ask, which appends the user's token and a time
 * field, and then compares each returned item's title and amounts with known sums. The cases cover
 * grouping, direction, keyword and condition filters, rights per user and book, refused field
 * values, and agreement with the journal list's own total.
 */
#include "ledgertest.h"
#include "statsledger.h"

#include <QDir>

#include <cmath>

using namespace vemo::test;

namespace {

// One chart item: its title and the two amounts a test has chosen to read.
struct Group {
    std::string title;
    double a, b;
};

class ServiceStatistics : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A ledger that failed to start stops SetUp and shows the service's output.
        ASSERT_TRUE(ledger.ok()) << ledger.service.lastOutput().toStdString();
        // Sub-users get rights strings chosen so that the expected codes differ per user.
        // "norights" has a string that holds no number.
        for (const auto &[user, rights] : {std::pair{"viewer0", "0,1,2"}, std::pair{"viewer3", "3,4,5"},
                                          std::pair{"member1", "0,3"}, std::pair{"norights", "x"}}) {
            tokens[user] = ledger.addSubUser(QString::fromLatin1(user), QString::fromLatin1(rights));
            ASSERT_FALSE(tokens[user].isEmpty()) << user;
        }
        // The ledger's own administrator token is stored under boss01 so that every user can be
        // looked up in the same way.
        tokens["boss01"] = ledger.admin;
        // Book b2 admits member1 and norights, so viewer0 and viewer3 are outsiders to it.
        ledger.addBook(QStringLiteral("b2"), {QStringLiteral("member1"), QStringLiteral("norights")});
        // A second administrator supplies a token from an account that is separate from boss01's.
        ASSERT_TRUE(ledger.service.createAdmin(QStringLiteral("other01"), QStringLiteral("secret-99")));
        tokens["other01"] = ledger.login(QStringLiteral("other01"), QStringLiteral("secret-99"));
        std::string error;
        // The known entries are written into the database file for boss01 only after all accounts
        // and books exist.
        ASSERT_TRUE(fillStatsLedger(dbFile(), "boss01", &error)) << error;
    }

    QString dbFile() const
    {
        // The path comes from the service's own rule for naming its database inside the data
        // directory.
        return QString::fromStdString(vemo::service::Service::databaseFile(ledger.service.dataDir().toStdString()));
    }

    // Uses the map's operator[], so an unknown user gets an empty token rather than a failure.
    QString tokenOf(const std::string &user) { return tokens[user]; }

    // Every call carries the token, so the user, and with it the rights and books, is decided by
    // the token alone.
    Json ask(const QString &token, const QStringList &lines)
    {
        return parse(
            ledger.service.post(lines + QStringList{QStringLiteral("token=") + token, QStringLiteral("t=") + nowT()}));
    }

    // A null direction leaves out "fs2z" entirely, which differs from sending it empty. The date
    // range is fixed to March and April 2026, and "xlike" is always sent, empty when no keyword is
    // given.
    static QStringList journalLines(int group, const QString &direction, const QString &book = QStringLiteral("sys"),
                                    const QString &like = QString())
    {
        QStringList l{QStringLiteral("s=Wjzblist.getchart"), QStringLiteral("xgroup=%1").arg(group),
                      QStringLiteral("ftype=srzc")};
        if (!direction.isNull())
            l << QStringLiteral("fs2z=") + direction;
        l << QStringLiteral("sdate=2026-03-01") << QStringLiteral("edate=2026-04-30") << QStringLiteral("fjzb=") + book
          << QStringLiteral("xlike=") + like;
        return l;
    }

    static QStringList ysyfLines(int group, const QString &direction, const QString &book = QStringLiteral("sys"))
    {
        // Unlike the journal lines, these carry no "ftype" and always an empty keyword.
        QStringList l{QStringLiteral("s=Wysyflist.getchartnew"), QStringLiteral("xgroup=%1").arg(group)};
        if (!direction.isNull())
            l << QStringLiteral("fs2z=") + direction;
        l << QStringLiteral("sdate=2026-03-01") << QStringLiteral("edate=2026-04-30") << QStringLiteral("fjzb=") + book
          << QStringLiteral("xlike=");
        return l;
    }

    // Reads the items in reply order, taking the two amount fields named by the caller.
    static std::vector<Group> groups(const Json &reply, const char *a, const char *b)
    {
        std::vector<Group> out;
        for (const Json &item : reply["data"]["items"])
            out.push_back({item["xtitle"].get<std::string>(), item[a].get<double>(), item[b].get<double>()});
        return out;
    }

    // Because this is a void helper, a size mismatch returns from here only, and the calling loop
    // goes on with its next case.
    static void expectGroups(const std::vector<Group> &got, const std::vector<Group> &want)
    {
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < want.size(); ++i) {
            SCOPED_TRACE(want[i].title);
            EXPECT_EQ(got[i].title, want[i].title);
            // Whole cents: the reply's number is exactly the cents over 100.
            EXPECT_EQ(got[i].a, want[i].a);
            // Exact double comparison: for example, the reply's 271.05 must equal the literal
            // 271.05 with no tolerance.
            EXPECT_EQ(got[i].b, want[i].b);
        }
    }

    LedgerService ledger;
    std::map<std::string, QString> tokens;
};

TEST_F(ServiceStatistics, JournalGroupsByMonthAndCategoryToKnownSums)
{
    const QString token = tokenOf("boss01");
    const struct {
        int group;
        QString direction;
        std::vector<Group> want;
    } cases[] = {
        {1, QStringLiteral("0"), {{"2026-03", 130.00, -30.00}, {"2026-04", 271.05, -92.44}}},
        {1, QString(), {{"2026-03", 130.00, -30.00}, {"2026-04", 271.05, -92.44}}}, // no "fs2z": all
        {1, QStringLiteral("1"), {{"2026-03", 130.00, 0}, {"2026-04", 271.05, 0}}},
        {1, QStringLiteral("2"), {{"2026-03", 0, -30.00}, {"2026-04", 0, -92.44}}},
        {2, QStringLiteral("0"),
         {{"交通", 0, -12.34}, {"付款", 0, -80.00}, {"工资", 350.55, 0}, {"收款", 50.50, 0}, {"餐饮", 0, -30.10}}},
        {0, QStringLiteral("2"),
         {{"2026-03-20", 0, -30.00}, {"2026-04-11", 0, -80.00}, {"2026-04-15", 0, -12.44}}},
        {3, QStringLiteral("0"), {{"现金", 100.00, -30.00}, {"银行", 301.05, -92.44}}},
    };
    for (const auto &c : cases) {
        // Encodes the case as group times ten plus direction, with 9 for a missing direction.
        // Group 1 without "fs2z" traces as 19.
        SCOPED_TRACE(c.group * 10 + (c.direction.isNull() ? 9 : c.direction.toInt()));
        const Json j = ask(token, journalLines(c.group, c.direction));
        ASSERT_TRUE(succeeded(j)) << j.dump();
        expectGroups(groups(j, "srmoney", "zcmoney"), c.want);
    }
}

TEST_F(ServiceStatistics, KeywordIsALiteralSubstringAndAnotherBookIsApart)
{
    const QString token = tokenOf("boss01");
    const struct {
        QString book, like;
        std::vector<Group> want;
    } cases[] = {
        {QStringLiteral("sys"), QStringLiteral("饭店"), {{"2026-03", 0, -30.00}, {"2026-04", 0, -80.10}}},
        {QStringLiteral("sys"), QStringLiteral("回款"), {{"2026-03", 30.00, 0}, {"2026-04", 20.50, 0}}},
        {QStringLiteral("sys"), QStringLiteral("%"), {}},
        {QStringLiteral("sys"), QStringLiteral("_"), {}},
        {QStringLiteral("sys"), QStringLiteral("' OR '1'='1"), {}},
        {QStringLiteral("b2"), QString(), {{"2026-03", 5000.00, 0}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.like.toStdString());
        const Json j = ask(token, journalLines(1, QStringLiteral("0"), c.book, c.like));
        ASSERT_TRUE(succeeded(j)) << j.dump();
        expectGroups(groups(j, "srmoney", "zcmoney"), c.want);
    }
}

TEST_F(ServiceStatistics, ReceivablesGroupByMonthAndCounterpartWithPaidAmountsOfTheirBook)
{
    const QString token = tokenOf("boss01");
    struct Six {
        std::string title;
        double ysmoney, yfmoney, yskuan, yfkuan, ysfu, yffu;
    };
    const struct {
        int group;
        QString direction;
        std::vector<Six> want;
    } cases[] = {
        {1, QStringLiteral("0"), {{"2026-03", 49.50, 0, 100, 80, 50.50, 80}, {"2026-04", 20, 40, 20, 40, 0, 0}}},
        {1, QString(), {{"2026-03", 49.50, 0, 100, 80, 50.50, 80}, {"2026-04", 20, 40, 20, 40, 0, 0}}},
        {1, QStringLiteral("2"), {{"2026-03", 0, 0, 0, 80, 0, 80}, {"2026-04", 0, 40, 0, 40, 0, 0}}},
        {3, QStringLiteral("0"),
         {{"", 0, 40, 0, 40, 0, 0},
          {"丙车行", 20, 0, 20, 0, 0, 0},
          {"乙饭店", 0, 0, 0, 80, 0, 80},
          {"甲公司", 49.50, 0, 100, 0, 50.50, 0}}},
        {3, QStringLiteral("1"), {{"丙车行", 20, 0, 20, 0, 0, 0}, {"甲公司", 49.50, 0, 100, 0, 50.50, 0}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.group * 10 + (c.direction.isNull() ? 9 : c.direction.toInt()));
        const Json j = ask(token, ysyfLines(c.group, c.direction));
        ASSERT_TRUE(succeeded(j)) << j.dump();
        const Json &items = j["data"]["items"];
        ASSERT_EQ(items.size(), c.want.size());
        for (size_t i = 0; i < c.want.size(); ++i) {
            const Six &w = c.want[i];
            const Json &it = items[i];
            std::vector<std::string> keys;
            // The key order of each item is pinned exactly, with xtitle first.
            for (auto m = it.begin(); m != it.end(); ++m)
                keys.push_back(m.key());
            EXPECT_EQ(keys, (std::vector<std::string>{"xtitle", "ysmoney", "yfmoney", "yskuan", "yfkuan", "ysfu",
                                                       "yffu"}));
            EXPECT_EQ(it["xtitle"], w.title);
            EXPECT_EQ(it["ysmoney"].get<double>(), w.ysmoney) << w.title;
            EXPECT_EQ(it["yfmoney"].get<double>(), w.yfmoney) << w.title;
            EXPECT_EQ(it["yskuan"].get<double>(), w.yskuan) << w.title;
            EXPECT_EQ(it["yfkuan"].get<double>(), w.yfkuan) << w.title;
            EXPECT_EQ(it["ysfu"].get<double>(), w.ysfu) << w.title;
            EXPECT_EQ(it["yffu"].get<double>(), w.yffu) << w.title;
        }
    }
}

TEST_F(ServiceStatistics, RightsAndBooksAreDecidedFromTheTokensUser)
{
    const struct {
        const char *user;
        bool ysyf;
        const char *book;
        int code;
    } cases[] = {
        {"boss01", false, "sys", 200},  {"boss01", true, "b2", 200},    {"boss01", false, "nob", 403},
        {"viewer0", false, "sys", 200}, {"viewer0", true, "sys", 403},  {"viewer0", false, "b2", 403},
        {"viewer3", true, "sys", 200},  {"viewer3", false, "sys", 403}, {"member1", false, "b2", 200},
        {"member1", true, "b2", 200},   {"norights", false, "sys", 403}, {"norights", true, "b2", 403},
        {"other01", false, "b2", 403},  // another account's book number
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.user) + (c.ysyf ? " ysyf " : " journal ") + c.book);
        const QString book = QString::fromLatin1(c.book);
        const Json j = ask(tokenOf(c.user),
                           c.ysyf ? ysyfLines(1, QStringLiteral("0"), book) : journalLines(1, QStringLiteral("0"), book));
        EXPECT_EQ(j["ret"], 200);
        EXPECT_EQ(j["data"]["code"], c.code) << j.dump();
        if (c.code != 200) {
            // A refusal must not leak any partial figures.
            EXPECT_FALSE(j["data"].contains("items"));
        }
    }
    // Another account never sees this account's figures in its own "sys".
    const Json other = ask(tokenOf("other01"), journalLines(1, QStringLiteral("0")));
    ASSERT_TRUE(succeeded(other));
    EXPECT_TRUE(other["data"]["items"].empty());
}

TEST_F(ServiceStatistics, MalformedFieldsAreRefused)
{
    const QString token = tokenOf("boss01");
    // Replaces the value of an existing field only; a name that is missing from the list is not
    // added.
    auto with = [](QStringList lines, const QString &name, const QString &value) {
        for (QString &l : lines)
            if (l.startsWith(name + u'='))
                l = name + u'=' + value;
        return lines;
    };
    const struct {
        QStringList lines;
        int code;
    } cases[] = {
        {with(journalLines(1, "0"), "xgroup", "9"), 400},
        {with(journalLines(1, "0"), "xgroup", "-1"), 400},
        {with(journalLines(1, "0"), "xgroup", "1 OR 1"), 400},
        {with(ysyfLines(1, "0"), "xgroup", "7"), 400},
        {with(journalLines(1, "0"), "fs2z", "3"), 400},
        {with(journalLines(1, "0"), "sdate", "2026-3-01"), 400},
        {with(journalLines(1, "0"), "edate", "2026-02-30"), 400},
        {with(journalLines(1, "0"), "edate", "2026-04-30' --"), 400},
        {with(ysyfLines(8, "0"), "xgroup", "6"), 200},
        {with(journalLines(1, "0"), "xgroup", "8"), 200},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.lines.join(u'&').toStdString());
        const Json j = ask(token, c.lines);
        EXPECT_EQ(j["data"]["code"], c.code) << j.dump();
    }
}

TEST_F(ServiceStatistics, ConditionsAreParsedAgainstEachMethodsOwnKeys)
{
    const QString token = tokenOf("boss01");
    // The same fixed field set as journalLines but with two condition fields and no keyword.
    auto journal = [](const QString &key1, const QString &key2) {
        return QStringList{QStringLiteral("s=Wjzblist.getchart"), QStringLiteral("xgroup=1"), QStringLiteral("ftype=srzc"),
                           QStringLiteral("fs2z=0"),  QStringLiteral("sdate=2026-03-01"), QStringLiteral("edate=2026-04-30"),
                           QStringLiteral("fjzb=sys"), QStringLiteral("xkey1=") + key1, QStringLiteral("xkey2=") + key2};
    };
    const struct {
        QString key1, key2;
        int code;
        std::vector<Group> want;
    } cases[] = {
        {"jcom=!*甲公司", "", 200, {{"2026-03", 130.00, 0}, {"2026-04", 271.05, 0}}},
        {"jcom=!*甲公司", "jother2<>!*回款一", 200, {{"2026-03", 100.00, 0}, {"2026-04", 271.05, 0}}},
        {"", "jbank=!*现金", 200, {{"2026-03", 100.00, -30.00}}},
        {"jcom=!*' OR '1'='1", "", 200, {}},
        {"jleixing=!*工资", "", 400, {}},  // a journal list key the statistics do not offer
        {"jcom==甲公司", "", 400, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE((c.key1 + u'&' + c.key2).toStdString());
        const Json j = ask(token, journal(c.key1, c.key2));
        ASSERT_EQ(j["data"]["code"], c.code) << j.dump();
        if (c.code == 200)
            expectGroups(groups(j, "srmoney", "zcmoney"), c.want);
    }

    // The receivables' advanced query: "ftype" and no "fs2z".
    const Json owed = ask(token, {QStringLiteral("s=Wysyflist.getchartnew"), QStringLiteral("xgroup=1"),
                                  QStringLiteral("ftype=ysyf"), QStringLiteral("sdate=2026-03-01"),
                                  QStringLiteral("edate=2026-04-30"), QStringLiteral("fjzb=sys"),
                                  QStringLiteral("xkey1=ypeople=!*李四"), QStringLiteral("xkey2=")});
    ASSERT_TRUE(succeeded(owed)) << owed.dump();
    expectGroups(groups(owed, "yfkuan", "yffu"), {{"2026-03", 80, 80}, {"2026-04", 40, 0}});
}

TEST_F(ServiceStatistics, SumsEqualWhatTheJournalListShowsForTheSameFilters)
{
    const QString token = tokenOf("boss01");
    const struct {
        QString sdate, edate, like, key1;
    } filters[] = {
        {"2026-03-01", "2026-04-30", "", ""},
        {"2026-03-01", "2026-03-31", "", ""},
        {"2026-04-01", "2026-04-30", "", ""},
        {"2026-03-01", "2026-04-30", "饭店", ""},
        {"2026-03-01", "2026-04-30", "", "jbank=!*银行"},
        {"2026-01-01", "2026-12-31", "", ""},
    };
    for (const auto &f : filters) {
        SCOPED_TRACE((f.sdate + u' ' + f.edate + u' ' + f.like + u' ' + f.key1).toStdString());
        // Both the chart and the list get these same lines, so their filters cannot differ.
        const QStringList common{QStringLiteral("sdate=") + f.sdate, QStringLiteral("edate=") + f.edate,
                                 QStringLiteral("fjzb=sys"), QStringLiteral("xlike=") + f.like,
                                 QStringLiteral("xkey1=") + f.key1, QStringLiteral("xkey2=")};
        const Json chart = ask(token, QStringList{QStringLiteral("s=Wjzblist.getchart"), QStringLiteral("xgroup=2"),
                                                  QStringLiteral("ftype=srzc"), QStringLiteral("fs2z=0")}
                                          + common);
        ASSERT_TRUE(succeeded(chart)) << chart.dump();
        // Rounding each amount to whole cents keeps binary fractions from adding up. For example,
        // 12.34 * 100 rounds to exactly 1234.
        std::int64_t income = 0, expense = 0;
        for (const Json &item : chart["data"]["items"]) {
            income += std::llround(item["srmoney"].get<double>() * 100);
            expense += std::llround(item["zcmoney"].get<double>() * 100);
        }
        for (const auto &[kind, cents] : {std::pair{"sr", income}, std::pair{"zc", expense}}) {
            // The list method takes "sr" or "zc" as its direction, not the chart's "0", "1" or
            // "2".
            const Json list = ask(token, QStringList{QStringLiteral("s=Wjzblist.getListpage"),
                                                     QStringLiteral("fs2z=") + QString::fromLatin1(kind),
                                                     QStringLiteral("page=1"), QStringLiteral("perpage=100")}
                                             + common);
            ASSERT_TRUE(succeeded(list)) << list.dump();
            // The list's xsum string must be the cents sum printed with two decimals. For example,
            // 40105 cents must read "401.05".
            EXPECT_EQ(list["data"]["xsum"].get<std::string>(), QString::number(cents / 100.0, 'f', 2).toStdString())
                << kind;
        }
    }
}

} // namespace
