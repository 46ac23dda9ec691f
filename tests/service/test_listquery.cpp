/*
 * Checks the list-query helpers against tables of cases. Money text is read to and written from
 * whole cents, and dates are accepted only as real days in the dashed form. Page numbers and page
 * sizes are kept in range, and each condition, date range or keyword becomes fixed SQL text with
 * its value bound to a "?" placeholder. The second group checks that ListCache keeps under its
 * byte bound, drops the least recently used query first and stops serving a book once a write
 * gives it another number. It also checks that CompactIds gives back every slice exactly as pushed
 * while spending only a few bytes per id.
 */
#include "listquery.h"
#include "request.h"

#include <gtest/gtest.h>

using namespace vemo::service;

namespace {

// Each row gives the text, whether parseCents accepts it, the cents expected, and whether a
// refusal is for size alone. The rows show the accepted shape: an optional leading minus, at least
// one integer digit, leading zeros allowed, and one or two fraction digits ("12.5" reads 1250).
// The limit is on the value, not the digit count: "999999999.99" is accepted, while both
// "1000000000" and "0001000000000.00" set tooLarge.
TEST(ListQuery, AmountsAreReadAndWrittenInWholeCents)
{
    const struct {
        const char *text;
        bool ok;
        std::int64_t cents;
        bool tooLarge;
    } cases[] = {
        {"12.50", true, 1250, false},      {"-12.50", true, -1250, false},  {"12.5", true, 1250, false},
        {"35", true, 3500, false},         {"-0.00", true, 0, false},       {"0.01", true, 1, false},
        {"007.10", true, 710, false},      {"999999999.99", true, 99999999999, false},
        {"-999999999.99", true, -99999999999, false},
        {"1000000000", false, 0, true},    {"0001000000000.00", false, 0, true},
        {"", false, 0, false},             {"-", false, 0, false},          {".5", false, 0, false},
        {"5.", false, 0, false},           {"1.234", false, 0, false},      {"+1", false, 0, false},
        {"1,000", false, 0, false},        {"1e3", false, 0, false},        {" 1", false, 0, false},
        {"--1", false, 0, false},          {"1.-5", false, 0, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        // The outputs start at values the parse must overwrite: cents at -7 and tooLarge at the
        // opposite of what the row expects, so a parse that leaves either untouched fails the
        // checks below.
        std::int64_t cents = -7;
        bool tooLarge = !c.tooLarge;
        EXPECT_EQ(parseCents(c.text, cents, &tooLarge), c.ok);
        EXPECT_EQ(tooLarge, c.tooLarge);
        // Cents are compared only on success, since the rows expect nothing of them after a
        // refusal.
        if (c.ok) {
            EXPECT_EQ(cents, c.cents);
        }
    }
    // centsText always writes two fraction digits, at least one integer digit and a minus for
    // negatives: 5 gives "0.05", -5 gives "-0.05" and -100 gives "-1.00".
    const struct {
        std::int64_t cents;
        const char *text;
    } texts[] = {{0, "0.00"}, {5, "0.05"}, {-5, "-0.05"}, {1250, "12.50"}, {-1250, "-12.50"},
                 {99999999999, "999999999.99"}, {-100, "-1.00"}};
    for (const auto &t : texts)
        EXPECT_EQ(centsText(t.cents), t.text);
}

// The accepted dates include a leap day (2024-02-29) and both ends of the four-digit year range,
// 0001 and 9999. A non-leap 29 February, month 13 or 00, a one-digit month, other separators, no
// separators, a trailing blank, year 0000, full-width digits and empty text are all refused.
TEST(ListQuery, DatesAreRealDaysInTheDashedForm)
{
    for (const char *good : {"2025-03-01", "2024-02-29", "0001-01-01", "9999-12-31"})
        EXPECT_TRUE(isIsoDate(good)) << good;
    for (const char *bad : {"2025-02-29", "2025-13-01", "2025-00-10", "2025-3-01", "2025/03/01", "20250301",
                            "2025-03-01 ", "0000-01-01", "２０２５-03-01", ""})
        EXPECT_FALSE(isIsoDate(bad)) << bad;
}

// Columns: the page text, rows per page and row count, then the page served, the page count, the
// row offset and whether the asked page lay past the end. Example: page "9" at 10 per page over
// 100 rows is page 9 of 10 with offset (9-1)*10 = 80. Page "10" at 20 per page has only 5 pages,
// so page 5 is served at offset 80 and flagged pastEnd. Zero rows still make one page at offset 0.
TEST(ListQuery, PageWindowComparesNumbersAndStaysInRange)
{
    const struct {
        const char *page;
        std::int64_t perPage, rows;
        std::int64_t served, total, offset;
        bool pastEnd;
    } cases[] = {
        {"1", 20, 0, 1, 1, 0, false},     {"2", 20, 0, 1, 1, 0, true},     {"1", 20, 20, 1, 1, 0, false},
        {"2", 20, 21, 2, 2, 20, false},   {"10", 20, 100, 5, 5, 80, true}, {"9", 10, 100, 9, 10, 80, false},
        {"0", 20, 50, 1, 3, 0, false},    {"-1", 20, 50, 1, 3, 0, false},  {"x", 20, 50, 1, 3, 0, false},
        {"", 20, 50, 1, 3, 0, false},     {"99999999999999999999", 20, 50, 3, 3, 40, true},
    };
    for (const auto &c : cases) {
        // The trace holds both the page text and the row count because several rows share the same
        // page text.
        SCOPED_TRACE(std::string(c.page) + " " + std::to_string(c.rows));
        const PageWindow w = pageWindow(c.page, c.perPage, c.rows);
        EXPECT_EQ(w.page, c.served);
        EXPECT_EQ(w.total, c.total);
        EXPECT_EQ(w.offset, c.offset);
        EXPECT_EQ(w.pastEnd, c.pastEnd);
    }
    // perPageOf falls back to 20 for text that is not a number, including empty text. It clamps
    // numbers to 1..100, so "0" and "-3" give 1 and "101" gives 100. Overflowing text clamps the
    // same way: a huge positive gives 100 and a huge negative gives 1.
    const struct {
        const char *text;
        std::int64_t perPage;
    } sizes[] = {{"20", 20}, {"1", 1}, {"100", 100}, {"101", 100}, {"0", 1}, {"-3", 1}, {"abc", 20}, {"", 20},
                 {"99999999999999999999", 100}, {"-99999999999999999999", 1}, {"20 ", 20}};
    for (const auto &s : sizes)
        EXPECT_EQ(perPageOf(s.text), s.perPage) << s.text;
}

TEST(ListQuery, ConditionsBecomeFixedSqlWithOneBoundValue)
{
    // Each key maps the field name a condition may use to its column and kind. Money keys have
    // their value checked as cents, and a condition naming a field outside this table is refused.
    constexpr ConditionKey keys[] = {{"jbank", "jbank", KeyKind::Text}, {"jmoney", "jmoney", KeyKind::Money},
                                     {"jother1", "jother1", KeyKind::Text}};
    const struct {
        const char *condition;
        const char *where; // empty: refused
    } cases[] = {
        {"", ""},
        {"jbank=!*现金", " WHERE jbank = ?"},
        {"jbank<>!*' OR 1=1 --", " WHERE jbank <> ?"},
        {"jbank>!*a", " WHERE jbank > ?"},
        {"jbank<!*a!*b", " WHERE jbank < ?"},
        {"jmoney>!*100", " WHERE jmoney > ?"},
        {"jother1=!*", " WHERE jother1 = ?"},
        {"jbank=现金", nullptr},
        {"jbank>=!*1", nullptr},
        {"jbank =!*1", nullptr},
        {"JBANK=!*1", nullptr},
        {"jdate=!*2025-03-01", nullptr},
        {"jmoney=!*abc", nullptr},
        {"jmoney=!*1.234", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.condition);
        // A fresh filter for each case, so where() shows only that case's clause.
        SqlFilter filter;
        if (!c.where) {
            EXPECT_THROW(addCondition(filter, c.condition, keys), Refusal);
            continue;
        }
        addCondition(filter, c.condition, keys);
        EXPECT_EQ(filter.where(), c.where);
    }
    // Clauses are joined with AND in the order they were added. A date range with an empty end
    // adds only the ">=" bound. A keyword becomes one vemo_contains call with the text bound and
    // the listed columns named, and an empty keyword adds nothing. A range end that is not a real
    // day ("2025-03-32") is refused with Refusal.
    SqlFilter filter;
    constexpr std::string_view columns[] = {"jbank", "jcom"};
    addDateRange(filter, "jdate", "2025-03-01", "");
    addKeyword(filter, "%'", columns);
    addKeyword(filter, "", columns);
    EXPECT_EQ(filter.where(), " WHERE jdate >= ? AND vemo_contains(?, jbank, jcom)");
    EXPECT_THROW(addDateRange(filter, "jdate", "2025-03-01", "2025-03-32"), Refusal);
}

TEST(ListCache, KeepsWithinItsBoundAndForgetsWhatAWriteOutdated)
{
    using vemo::service::ListCache;
    // rowsOf builds n ids alternating between 0 and 1<<52, shrunk to fit so the cache's byte count
    // reflects the content. The sum is set to n so a found entry can be told apart by its size.
    auto rowsOf = [](size_t n) {
        auto rows = std::make_shared<ListCache::Rows>();
        // Ids far apart, each about eight bytes however they are coded.
        for (size_t i = 0; i < n; ++i)
            rows->ids.push(std::int64_t(i % 2) << 52);
        rows->ids.shrinkToFit();
        rows->sum = std::int64_t(n);
        return rows;
    };
    // A 64 KB bound against entries of about 8 KB each means only a few of the 20 queries below
    // fit, and the bound must hold after every single store.
    ListCache cache(64 * 1024);
    // Queries of 1,000 ids (about 8 KB) each: the oldest go first.
    for (int i = 0; i < 20; ++i) {
        // An entry is keyed by book, query text and the book's number, here 1 throughout.
        cache.store("book", "q" + std::to_string(i), 1, rowsOf(1000));
        EXPECT_LE(cache.bytes(), cache.maxBytes());
    }
    // The first query stored was pushed out, and the last one is found with its own rows.
    EXPECT_EQ(cache.find("book", "q0", 1), nullptr);
    ASSERT_NE(cache.find("book", "q19", 1), nullptr);
    EXPECT_EQ(cache.find("book", "q19", 1)->sum, 1000);
    // A query used again stays while newer ones push others out.
    ASSERT_NE(cache.find("book", "q14", 1), nullptr);
    for (int i = 20; i < 25; ++i)
        cache.store("book", "q" + std::to_string(i), 1, rowsOf(1000));
    EXPECT_NE(cache.find("book", "q14", 1), nullptr);
    EXPECT_EQ(cache.find("book", "q15", 1), nullptr);
    // Rows larger than the bound are not kept.
    cache.store("book", "huge", 1, rowsOf(100000));
    EXPECT_EQ(cache.find("book", "huge", 1), nullptr);
    EXPECT_LE(cache.bytes(), cache.maxBytes());

    // After a write (another number) nothing of the book is served, and
    // the next query kept drops the rest of it; other books stay.
    cache.store("other", "q", 1, rowsOf(10));
    EXPECT_EQ(cache.find("book", "q24", 2), nullptr);
    EXPECT_EQ(cache.find("book", "q24", 1), nullptr);
    // Storing under number 2 drops every entry of the book kept under number 1. After that only
    // two entries of 10 ids remain, which the final check bounds at under 2048 bytes.
    cache.store("book", "q", 2, rowsOf(10));
    EXPECT_EQ(cache.find("book", "q23", 1), nullptr);
    EXPECT_NE(cache.find("book", "q", 2), nullptr);
    EXPECT_NE(cache.find("other", "q", 1), nullptr);
    EXPECT_LT(cache.bytes(), 2048u);
}

} // namespace

namespace {

// Every slice of every sequence must read back exactly as pushed, whatever its start and length.
TEST(CompactIds, EveryStretchReadsBackAsPushed)
{
    struct Case {
        const char *what;
        std::vector<std::int64_t> ids;
    };
    // dated has 9 days of 23 ids each, rising by 3 within a day, with each day starting 100 lower
    // (1000..1066, then 900..966, and so on). extremes cycles through values near INT64_MAX, near
    // INT64_MIN and 0, so the differences between neighbours are as wide as 64 bits allow.
    std::vector<std::int64_t> dated, extremes;
    // Ids of a book in date order: runs going up, with jumps back between days.
    for (int day = 0; day < 9; ++day)
        for (int i = 0; i < 23; ++i)
            dated.push_back(1000 - day * 100 + i * 3);
    for (int i = 0; i < 150; ++i)
        extremes.push_back(i % 3 == 0 ? INT64_MAX - i : i % 3 == 1 ? INT64_MIN + i : 0);
    const Case cases[] = {{"none", {}}, {"one", {42}}, {"in date order", dated}, {"far apart", extremes}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        CompactIds ids;
        for (const std::int64_t id : c.ids)
            ids.push(id);
        ASSERT_EQ(ids.size(), c.ids.size());
        // The starts straddle 64 and 128 and include the size itself, and the counts run from one
        // id to more than any case holds.
        for (const size_t first :
             {size_t(0), size_t(1), size_t(63), size_t(64), size_t(65), size_t(130), c.ids.size()}) {
            for (const size_t count : {size_t(1), size_t(20), size_t(100), size_t(1000)}) {
                // The expected slice clamps both start and end to the size. A start at or past the
                // end therefore expects an empty slice, and a count running past the end expects
                // only the ids that are there.
                const size_t from = std::min(first, c.ids.size());
                const std::vector<std::int64_t> expected(c.ids.begin() + std::ptrdiff_t(from),
                                                         c.ids.begin()
                                                             + std::ptrdiff_t(std::min(from + count, c.ids.size())));
                EXPECT_EQ(ids.slice(first, count), expected) << first << " " << count;
            }
        }
    }
    // A book's ids take a few bytes each.
    CompactIds book;
    for (const std::int64_t id : dated)
        book.push(id);
    // After shrinking, 207 dated ids must take under 621 bytes (3 per id), against 8 bytes each as
    // plain int64_t.
    book.shrinkToFit();
    EXPECT_LT(book.bytes(), dated.size() * 3);
}

} // namespace
