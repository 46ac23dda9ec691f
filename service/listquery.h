#pragma once

// What the list methods share: the filter of a list request (book,
// direction, date range, keyword and the two "key op !* value"
// conditions), the page window and the page's reply, and amounts in whole
// cents.
//
// Every value a client sends ends up a bound parameter. Column names and
// operators come only from the tables of this unit and of its callers.

#include "database.h"
#include "listcache.h"
#include "service.h"

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vemo::service {

// Amount text as the client writes it ("-12.50", "12.5", "35"): optional
// sign, digits, at most two decimals, at most 999999999.99 either way.
// `tooLarge` tells a text of that form whose value is over the limit.
bool parseCents(std::string_view text, std::int64_t &cents, bool *tooLarge = nullptr);
// Two decimals, no grouping: "-12.50", "0.00".
std::string centsText(std::int64_t cents);
// The amount as a JSON number (-12.5).
double centsAmount(std::int64_t cents);

constexpr std::int64_t kMaxCents = 99999999999; // 999999999.99

// "yyyy-mm-dd" of a real calendar day.
bool isIsoDate(std::string_view text);

// The WHERE clause of one list: SQL fragments with "?" placeholders joined
// with AND, and their values in placeholder order.
class SqlFilter {
public:
    using Value = std::variant<std::string, std::int64_t>;

    void add(std::string fragment, std::vector<Value> values = {});
    // " WHERE a AND b", or "" when nothing was added.
    std::string where() const;
    // Binds the values from placeholder `first` on; returns the next index.
    int bindTo(Statement &st, int first = 1) const;

private:
    std::vector<std::string> m_fragments;
    std::vector<Value> m_values;
};

enum class KeyKind {
    Text,  // compared as text, byte by byte
    Money, // value read as an amount, compared in cents
};

// One key a method accepts in its conditions.
struct ConditionKey {
    std::string_view key;    // as the client sends it
    std::string_view column; // the column it stands for
    KeyKind kind;
};

// Adds one condition "key op !* value", op one of "=", "<>", ">", "<", the
// value everything after the first "!*" as sent. An empty text adds
// nothing. Refuses (400) any other form, a key not in `keys` and a money
// value that is no amount.
void addCondition(SqlFilter &filter, std::string_view text, std::span<const ConditionKey> keys);

// Rows where any of the columns contains the keyword as a literal
// substring (no wildcards, case as typed), each column read once. An empty
// keyword adds nothing.
void addKeyword(SqlFilter &filter, std::string_view keyword, std::span<const std::string_view> columns);

// `column` between the two "yyyy-mm-dd" dates, both ends included; an
// empty date leaves that end open. Refuses (400) any other date text.
void addDateRange(SqlFilter &filter, std::string_view column, std::string_view from, std::string_view to);

// The rows per page a request asks for: 1 to 100; text that is no whole
// number gives 20.
std::int64_t perPageOf(std::string_view text);

// Which rows one page holds.
struct PageWindow {
    std::int64_t page = 1;   // the page served, 1 to total
    std::int64_t total = 1;  // pages of the whole result, never 0
    std::int64_t offset = 0; // rows before the page
    bool pastEnd = false;    // a page after the last was asked for; the last is served
};

// Page wanted as sent (text that is no whole number, or below 1: page 1),
// the page size and the number of rows of the whole result.
PageWindow pageWindow(std::string_view pageText, std::int64_t perPage, std::int64_t rows);

// The reply "data" of one page: "page", "total", "xsum" and "items".
Json pageData(const PageWindow &window, std::int64_t sum, Json items);

// The rows of `st`, one item each, as the reply's "items": written as text
// into the request's reply items, counted as they grow, and refused as
// soon as the reply would pass its cap. `data` gets the empty "items"
// whose place the text takes; nothing may follow it.
void writeItems(const Service::Request &request, Statement &st, const std::function<Json(const Statement &)> &itemOf,
                Json &data);

// The book's write number now (book_writes; 0 before its first write).
std::int64_t bookGeneration(Database &db, std::int64_t owner, const std::string &jzbnum);

// A key text made of the parts, none of which can run into the next.
std::string keyOf(std::initializer_list<std::string_view> parts);

// The rows of one list query, in list order, with the sum its reply shows:
// kept in `cache` under the book and the query's key while the book's write
// number stays; else `scanSql`, which yields id and amount in list order
// with the filter's values, runs once (for all requests of the query that
// come while it runs) and is kept. The ids are counted against `lease` as
// they grow. Call within the read transaction of the page.
std::shared_ptr<const ListCache::Rows> listRows(Database &db, ListCache &cache, QueryBudget::Lease &lease,
                                                std::int64_t owner, const std::string &jzbnum, const std::string &query,
                                                const std::string &scanSql, const SqlFilter &filter);

// One page of those rows, each read with `rowSql`, which takes the id as
// ?1. `pageText` and `perPageText` as the request sends them.
Json idPage(Database &db, const ListCache::Rows &rows, std::string_view pageText, std::string_view perPageText,
            const std::string &rowSql, Json (*itemOf)(const Statement &));

} // namespace vemo::service
