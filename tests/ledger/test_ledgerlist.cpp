/*
 * Table-driven checks of the ledger list's helpers, which need no window or service: the request
 * fields each list mode sends, condition texts, page buttons, row rights, default start dates,
 * reply reading and amount formatting. Each test feeds fixed inputs and compares the output
 * exactly. baseQuery fills every query field with a distinct value, so a mode's expected list
 * shows which fields it keeps, blanks or replaces.
 */
#include "conditionpanel.h"
#include "ledgerlist.h"

#include <gtest/gtest.h>

using namespace vemo::ledger;

namespace {

// Every field gets a recognisable value so a missing, blanked or changed one shows in the
// comparison. Page 3 differs from the 1 that Plain and Advanced send, and the keyword carries
// blanks and a tab so the trimmed "早餐" can be told apart from the typed text.
ListQuery baseQuery(ListMode mode)
{
    ListQuery q;
    q.method = QStringLiteral("Wjzblist.getListpage");
    q.mode = mode;
    q.page = 3;
    q.perpage = QStringLiteral("20");
    q.fs2z = QStringLiteral("zc");
    q.sdate = QStringLiteral("2025-03-01");
    q.edate = QStringLiteral("2025-03-14");
    q.fjzb = QStringLiteral("sys");
    q.keyword = QStringLiteral("  早餐 \t");
    q.xkey1 = QStringLiteral("jbank=!*现金");
    q.xkey2 = QStringLiteral("jmoney>!*100");
    q.sort = 1;
    q.token = QStringLiteral("tok");
    q.t = QStringLiteral("1741916415");
    // The extras are expected as whole lines of their own, after xkey2 and before xsort.
    q.advancedExtra = {QStringLiteral("huanqing=1")};
    return q;
}

} // namespace

// EXPECT_EQ on QStringList checks the order as well as the content. Each expected list is head,
// page, the five common fields, a part that depends on the mode, then the tail.
TEST(ListRequest, EachModeSendsItsColumnOfTheTable)
{
    struct Case {
        ListMode mode;
        QStringList lines;
    };
    const QString head = QStringLiteral("s=Wjzblist.getListpage");
    const QStringList common{QStringLiteral("perpage=20"), QStringLiteral("fs2z=zc"), QStringLiteral("sdate=2025-03-01"),
                             QStringLiteral("edate=2025-03-14"), QStringLiteral("fjzb=sys")};
    const QStringList tail{QStringLiteral("xsort=1"), QStringLiteral("token=tok"), QStringLiteral("t=1741916415")};
    // Plain still sends xkey1 and xkey2, but empty. Advanced leaves out xlike entirely rather than
    // sending it blank. Only Page keeps page=3 from the query.
    const Case cases[] = {
        // The plain query: page 1, the keyword trimmed, no conditions, no extras.
        {ListMode::Plain, QStringList{head, QStringLiteral("page=1")} + common
                              + QStringList{QStringLiteral("xlike=早餐"), QStringLiteral("xkey1="), QStringLiteral("xkey2=")}
                              + tail},
        // The advanced query: page 1, the conditions and extras, no keyword.
        {ListMode::Advanced, QStringList{head, QStringLiteral("page=1")} + common
                                 + QStringList{QStringLiteral("xkey1=jbank=!*现金"), QStringLiteral("xkey2=jmoney>!*100"),
                                               QStringLiteral("huanqing=1")}
                                 + tail},
        // A page button: the page asked for, the keyword, the stored
        // conditions and extras.
        {ListMode::Page, QStringList{head, QStringLiteral("page=3")} + common
                             + QStringList{QStringLiteral("xlike=早餐"), QStringLiteral("xkey1=jbank=!*现金"),
                                           QStringLiteral("xkey2=jmoney>!*100"), QStringLiteral("huanqing=1")}
                             + tail},
    };
    // The mode is streamed as an int so that a failure names its case.
    for (const Case &c : cases)
        EXPECT_EQ(ListRequestFields(baseQuery(c.mode)), c.lines) << int(c.mode);
}

// ListRequestFields does no escaping of its own: a keyword holding &, = and % is expected verbatim
// after "xlike=".
TEST(ListRequest, KeywordValuesGoOutAsTyped)
{
    ListQuery q = baseQuery(ListMode::Plain);
    q.keyword = QStringLiteral("a&b=c%");
    EXPECT_TRUE(ListRequestFields(q).contains(QStringLiteral("xlike=a&b=c%")));
}

TEST(ConditionBuilder, KeyOperatorMarkerAndValueAsTyped)
{
    // Captions map to field keys. The index is the caption's position in the condition list, where
    // 0 is the placeholder.
    const ConditionKeyMap map{{QStringLiteral("账户"), QStringLiteral("jbank")},
                              {QStringLiteral("金额"), QStringLiteral("jmoney")},
                              {QStringLiteral("备注"), QStringLiteral("jother2")}};
    struct Case {
        int index;
        QString caption, op, value, expected;
    };
    // The result is key, operator, the "!*" marker, then the value. For example {2, "金额", ">",
    // "100"} gives "jmoney" + ">" + "!*" + "100". A value that is only blanks counts as empty and
    // gives "", yet a value with text keeps its blanks. Index 0 and a caption missing from the map
    // also give "".
    const Case cases[] = {
        {1, "账户", "=", "现金", "jbank=!*现金"},
        {2, "金额", ">", "100", "jmoney>!*100"},
        {3, "备注", "<>", "abc", "jother2<>!*abc"},
        {1, "账户", "=", " 现金 ", "jbank=!* 现金 "}, // not trimmed
        {1, "账户", "<", "   ", ""},                // a blank value
        {1, "账户", "=", "", ""},
        {0, "请选择查询条件", "=", "现金", ""},       // the placeholder
        {4, "人员单位", "=", "张三", ""},             // a caption without key
    };
    for (const Case &c : cases)
        EXPECT_EQ(BuildConditionText(map, c.index, c.caption, c.op, c.value), c.expected)
            << c.caption.toStdString() << c.value.toStdString();
}

// PageWanted gives nullopt when the button would not move off the current page. Otherwise it gives
// the page to ask for.
TEST(Paging, NumbersWithinOneToTheCount)
{
    struct Case {
        PageButton button;
        QString now, count;
        std::optional<int> wanted;
    };
    using B = PageButton;
    // Page texts are read as trimmed numbers, so Next from "9" of "10" gives 10, and " 5" of "5 "
    // is already the last page. A current page past the count is clamped: Next from "10" of "9"
    // gives 9. With both boxes at "0", every button asks for page 1, but Next from "1" with a
    // count of "0" asks for nothing.
    const Case cases[] = {
        {B::First, "1", "5", std::nullopt},
        {B::First, "3", "5", 1},
        {B::Previous, "1", "5", std::nullopt},
        {B::Previous, "3", "5", 2},
        {B::Next, "3", "5", 4},
        {B::Next, "5", "5", std::nullopt},
        {B::Last, "5", "5", std::nullopt},
        {B::Last, "2", "5", 5},
        // Numbers, not texts: "10" is past "9", and blanks do not matter.
        {B::Next, "9", "10", 10},
        {B::Next, "10", "9", 9},
        {B::Last, " 5", "5 ", std::nullopt},
        // Before any reply, or after a failed first one, the boxes read "0".
        {B::First, "0", "0", 1},
        {B::Next, "0", "0", 1},
        {B::Previous, "0", "0", 1},
        {B::Last, "0", "0", 1},
        {B::Next, "1", "0", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PageWanted(c.button, c.now, c.count), c.wanted)
            << int(c.button) << ' ' << c.now.toStdString() << '/' << c.count.toStdString();
}

TEST(RowRights, RightsMakerAndMonthInTheirOrder)
{
    // The second and fourth strings are the messages returned on refusal. From the cases, "1" is
    // the right that CheckAdd needs and "2" the one CheckRowAction needs.
    const ListRights r{QStringLiteral("1"), QStringLiteral("add refused"), QStringLiteral("2"),
                       QStringLiteral("edit refused")};
    const QString own = OwnRowsOnlyText();
    const QString month = OtherMonthListText();
    struct Case {
        QStringList rights;
        bool exists;
        QString fuser, date, expected;
        bool allowed;
    };
    const QString me = QStringLiteral("alice01");
    const QString other = QStringLiteral("bob02");
    const QString thisMonth = QStringLiteral("2025-03-02");
    const QString lastMonth = QStringLiteral("2025-02-28");
    // The checks run in order: the row exists, then right "2", then owner (passed by the user's
    // own rows or by "99"), then month (passed by the current month or by "7"). Example: {"2","7"}
    // on another user's last-month row fails at the owner check with the own-rows text, even
    // though "7" would pass the month.
    const Case cases[] = {
        {{"0", "1", "2", "7", "99"}, false, me, thisMonth, "", false}, // no row: nothing shown
        {{"0", "1"}, true, me, thisMonth, "edit refused", false},
        {{"0", "99", "7"}, true, me, thisMonth, "edit refused", false}, // the administrator still needs "2"
        {{"2"}, true, me, thisMonth, "", true},
        {{"2"}, true, other, thisMonth, own, false},
        {{"2", "7"}, true, other, lastMonth, own, false}, // the owner test comes before the month
        {{"2", "99"}, true, other, thisMonth, "", true},
        {{"2"}, true, me, lastMonth, month, false},
        {{"2", "99"}, true, other, lastMonth, month, false},
        {{"2", "7"}, true, me, lastMonth, "", true},
        {{"2", "99", "7"}, true, other, lastMonth, "", true},
        {{"2"}, true, me, "", month, false}, // an empty date is another month
    };
    for (const Case &c : cases) {
        // Today is fixed at 2025-03-14, so thisMonth and lastMonth fall on either side of the
        // month start.
        const RightsVerdict v =
            CheckRowAction(r, c.rights, me, QStringLiteral("2025-03-14"), RowFacts{c.exists, c.fuser, c.date});
        EXPECT_EQ(v.allowed, c.allowed) << c.rights.join(',').toStdString() << ' ' << c.fuser.toStdString();
        EXPECT_EQ(v.message, c.expected) << c.rights.join(',').toStdString() << ' ' << c.fuser.toStdString();
    }
    // With "0" and "2" but no "1", adding is refused with the add message.
    EXPECT_EQ(CheckAdd(r, {QStringLiteral("0"), QStringLiteral("2")}).message, QStringLiteral("add refused"));
    EXPECT_TRUE(CheckAdd(r, {QStringLiteral("1")}).allowed);
}

TEST(DefaultRange, StartDateByTheSetting)
{
    const QDate today(2025, 3, 14);
    // Setting 0 goes back ten days (3-14 to 3-4), setting 1 thirty days (to 2-12), and setting 2
    // is today. Any other value, negative included, gives the first of the month.
    EXPECT_EQ(DefaultStartDate(0, today), QDate(2025, 3, 4));
    EXPECT_EQ(DefaultStartDate(1, today), QDate(2025, 2, 12));
    EXPECT_EQ(DefaultStartDate(2, today), today);
    for (int other : {3, 4, -1})
        EXPECT_EQ(DefaultStartDate(other, today), QDate(2025, 3, 1)) << other;
}

TEST(ListReplyReading, PageTotalSumAndItems)
{
    // Success needs data.code 200. The numeric total 3 and xsum -35.5 come back as the texts "3"
    // and "-35.5".
    const ListReply r = ReadListReply(QStringLiteral(
        R"({"ret":200,"msg":"","data":{"code":200,"msg":"","page":"1","total":3,"xsum":-35.5,"items":[{"id":1}]}})"));
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.page, QStringLiteral("1"));
    EXPECT_EQ(r.total, QStringLiteral("3"));
    EXPECT_EQ(r.xsum, QStringLiteral("-35.5"));
    EXPECT_EQ(r.items.size(), 1u);

    // With data.code 201 the reply is not ok, and data.msg becomes the message even though the
    // outer ret is 200.
    const ListReply refused =
        ReadListReply(QStringLiteral(R"({"ret":200,"msg":"","data":{"code":201,"msg":"没有权限"}})"));
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.message, QStringLiteral("没有权限"));
    EXPECT_TRUE(IsFirstPage(QStringLiteral("1")));
    // "10" is not taken as the first page even though it starts with "1".
    EXPECT_FALSE(IsFirstPage(QStringLiteral("10")));
}

TEST(Amounts, ShortestAndTwoDecimalForms)
{
    struct Case {
        double v;
        const char *shortest;
        const char *two;
    };
    // ShortestDecimal drops trailing zeros, and 0.1 + 0.2 shows as "0.3" without binary noise.
    // FormatMoney00 always gives two decimals. Both show -0.0 without a sign, and -0.001 rounds to
    // "0.00" without a minus.
    const Case cases[] = {
        {-35, "-35", "-35.00"}, {12.5, "12.5", "12.50"}, {0, "0", "0.00"}, {-0.0, "0", "0.00"},
        {-0.001, "-0.001", "0.00"}, {999999999.99, "999999999.99", "999999999.99"}, {0.1 + 0.2, "0.3", "0.30"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ShortestDecimal(c.v), QString::fromLatin1(c.shortest)) << c.v;
        EXPECT_EQ(FormatMoney00(c.v), QString::fromLatin1(c.two)) << c.v;
    }
}
