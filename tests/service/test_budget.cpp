// What queries hold while they build, and the reply cap.
#include "servicetest.h"

#include "database.h"
#include "querybudget.h"
#include "request.h"

#include <QTemporaryDir>

#include <thread>

using namespace vemo::test;
using vemo::service::ApiError;
using vemo::service::CountedText;
using vemo::service::QueryBudget;

namespace {

// Fills text through a lease until the budget refuses, and checks where the refusal falls.
TEST(QueryBudget, APieceThatWouldPassTheLimitIsRefusedBeforeItIsHeld)
{
    QueryBudget budget(1 << 20, 1 << 20);
    QueryBudget::Lease lease(budget);
    // The text is limited to 1000 counted bytes.
    CountedText text(lease, 1000);
    const std::string piece(90, 'x');
    int pieces = 0;
    try {
        // Appends 90 bytes at a time. After 11 pieces the text has 990 bytes, and a twelfth would
        // make 1080, past 1000, so it throws before anything is appended.
        for (;; ++pieces)
            text.append(piece);
    } catch (const ApiError &e) {
        EXPECT_EQ(e.ret, 500);
        EXPECT_EQ(e.msg, "查询结果太大，请缩小日期范围或加上查询条件后再试！");
    }
    EXPECT_EQ(pieces, 11);
    EXPECT_EQ(text.text().size(), 990u);
    // The lease counts at least the string's capacity, not just its size, and still stays within
    // the limit.
    EXPECT_LE(lease.held(), 1000u) << "never more counted, nor held, than the limit";
    EXPECT_GE(lease.held(), text.text().capacity());
}

TEST(QueryBudget, ShareIsPerRequestAndTheBudgetMakesOthersWaitTheOldestGoingOn)
{
    // From the charges below, 100 is the total budget and 60 is what a single lease may take.
    QueryBudget budget(100, 60);
    // Made first, so older is the oldest lease and the one allowed past the budget.
    QueryBudget::Lease older(budget);
    QueryBudget::Lease younger(budget);
    // A refused charge holds nothing, so the budget stays at 0.
    EXPECT_THROW(younger.charge(61), ApiError) << "past the share";
    EXPECT_EQ(budget.heldBytes(), 0u);
    younger.charge(60);
    // 60 + 40 fills the budget of 100.
    older.charge(40);
    // The budget is taken; the oldest may pass it by up to one share.
    older.charge(20);
    // 60 + 40 + 20 = 120: the oldest went 20 past the budget, within its share of 60.
    EXPECT_EQ(budget.heldBytes(), 120u);

    // A third waits until others give back.
    std::thread third([&] {
        // The charge of 30 blocks while 120 are held. After younger returns 60, 60 + 30 = 90 fits,
        // and the lease's end gives the 30 back.
        QueryBudget::Lease lease(budget);
        lease.charge(30);
        EXPECT_EQ(lease.held(), 30u);
    });
    younger.release(60);
    third.join();
    EXPECT_EQ(budget.heldBytes(), 60u) << "the third gave back what it held when it went";
}

// Lookup values, entries and receivables of 300 counterparts, in a
// service whose replies may have 4 KiB.
class ReplyCap : public ::testing::Test {
protected:
    // The service is made with replies capped at 4096 bytes and seeded with counterparts before
    // any test runs.
    void SetUp() override
    {
        vemo::service::ServiceConfig config;
        config.pbkdf2Iterations = 10000;
        config.maxReplyBytes = 4096;
        service = std::make_unique<vemo::service::Service>(dir.path().toStdString(), config);
        std::string why;
        ASSERT_TRUE(service->createAdmin("boss01", "secret1", &why)) << why;
        token = loginInProcess(*service, QStringLiteral("boss01"), QStringLiteral("secret1"));
        vemo::service::Database &db = service->database();
        std::int64_t id = 0;
        {
            auto owner = db.prepare("SELECT id FROM users WHERE suser = 'boss01'");
            ASSERT_TRUE(owner.step());
            id = owner.intAt(0);
        }
        // Writes 301 counterparts, 单位0 to 单位300, each with one entry, one receivable and one
        // lookup value. Days cycle through January: i = 8 gives 8 % 28 = 8, below 9, so "0" is
        // prefixed to 9, giving 2025-01-09. Only 单位300 falls on 2025-02-01, and only its lookup
        // value has the kind jbank.
        for (int i = 0; i <= 300; ++i) {
            // The last of each kind alone in February.
            const std::string date =
                i == 300 ? "2025-02-01" : "2025-01-" + std::string(i % 28 < 9 ? "0" : "") + std::to_string(1 + i % 28);
            const std::string who = "单位" + std::to_string(i);
            db.prepare("INSERT INTO journal (owner_id, jzbnum, fs2z, jdate, jleixing, jbank, jmoney, jcom, fuser, "
                       "created) VALUES (?1, 'sys', 'sr', ?2, '销售', '现金', 100, ?3, 'boss01', 'now')")
                .bind(1, id)
                .bind(2, date)
                .bind(3, who)
                .run();
            db.prepare("INSERT INTO ysyf (owner_id, jzbnum, fs2z, yid, ydate, ylastdate, ycom, ymoney, fuser, created) "
                       "VALUES (?1, 'sys', 'sr', ?2, ?3, ?3, ?4, 100, 'boss01', 'now')")
                .bind(1, id)
                .bind(2, "Y" + std::to_string(i))
                .bind(3, date)
                .bind(4, who)
                .run();
            db.prepare(
                  "INSERT INTO fenlei (owner_id, jzbnum, ftype, fname, fuser) VALUES (?1, 'sys', ?2, ?3, 'boss01')")
                .bind(1, id)
                .bind(2, std::string(i == 300 ? "jbank" : "com"))
                .bind(3, who)
                .run();
        }
    }

    // Adds the token and time field, as every call needs.
    Json ask(const QStringList &lines)
    {
        return callInProcess(*service,
                             lines + QStringList{QStringLiteral("token=") + token, QStringLiteral("t=") + nowT()});
    }

    QTemporaryDir dir;
    std::unique_ptr<vemo::service::Service> service;
    QString token;
};

TEST_F(ReplyCap, AQueryWhoseReplyWouldPassTheCapIsRefusedWithAnEnvelope)
{
    struct Case {
        const char *what;
        QStringList large, small; // 300 items or more; one
    };
    // Builds a chart request for the main book over a date range and a counterpart filter.
    auto chart = [](const char *method, const char *group, const char *from, const char *to, const char *like) {
        return QStringList{QStringLiteral("s=") + QString::fromLatin1(method),
                           QStringLiteral("xgroup=") + QString::fromLatin1(group),
                           QStringLiteral("ftype=srzc"),
                           QStringLiteral("fs2z=0"),
                           QStringLiteral("sdate=") + QString::fromLatin1(from),
                           QStringLiteral("edate=") + QString::fromLatin1(to),
                           QStringLiteral("fjzb=sys"),
                           QStringLiteral("xlike=") + QString::fromUtf8(like)};
    };
    // Each large query spans the whole year or kind, with 300 or more items. Each small one
    // selects only 单位300, through February or through the jbank kind.
    const Case cases[] = {
        {"journal by counterpart, kept totals", chart("Wjzblist.getchart", "4", "2025-01-01", "2025-12-31", ""),
         chart("Wjzblist.getchart", "4", "2025-02-01", "2025-02-28", "")},
        {"journal by counterpart, rows read", chart("Wjzblist.getchart", "4", "2025-01-01", "2025-12-31", "单位"),
         chart("Wjzblist.getchart", "4", "2025-02-01", "2025-02-28", "单位")},
        {"receivables by counterpart", chart("Wysyflist.getchartnew", "3", "2025-01-01", "2025-12-31", ""),
         chart("Wysyflist.getchartnew", "3", "2025-02-01", "2025-02-28", "")},
        {"lookup values",
         {QStringLiteral("s=Wfenlei.getlist"), QStringLiteral("ftype=com"), QStringLiteral("jzb=sys")},
         {QStringLiteral("s=Wfenlei.getlist"), QStringLiteral("ftype=jbank"), QStringLiteral("jzb=sys")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A refused reply carries 500 both at the top and in its data part.
        const Json refused = ask(c.large);
        EXPECT_EQ(refused["ret"], 500) << refused.dump();
        EXPECT_EQ(refused["msg"], "查询结果太大，请缩小日期范围或加上查询条件后再试！");
        EXPECT_EQ(refused["data"]["code"], 500);
        const Json one = ask(c.small);
        ASSERT_TRUE(succeeded(one)) << one.dump();
        ASSERT_EQ(one["data"]["items"].size(), 1u) << one.dump();
        const Json &item = one["data"]["items"][0];
        // Charts name an item xtitle, lookup values name it fname.
        EXPECT_EQ(item.contains("xtitle") ? item["xtitle"] : item["fname"], "单位300");
    }
    // A list page of the whole result holds its page alone.
    const Json page =
        ask({QStringLiteral("s=Wjzblist.getListpage"), QStringLiteral("page=1"), QStringLiteral("perpage=5"),
             QStringLiteral("fs2z=sr"), QStringLiteral("sdate="), QStringLiteral("edate="), QStringLiteral("fjzb=sys"),
             QStringLiteral("xlike=单位"), QStringLiteral("xsort=1")});
    ASSERT_TRUE(succeeded(page)) << page.dump();
    // All 301 rows match, and 301 over pages of 5 rounds up to 61, the value expected here, as a
    // string.
    EXPECT_EQ(page["data"]["total"], "61");
    EXPECT_EQ(page["data"]["items"].size(), 5u);
}

} // namespace
