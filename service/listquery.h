#pragma once

// What the list methods share: the filter of a list request (book,
// direction, date range, keyword and the two "key op !* value"
// conditions), the page window and the page's reply, and amounts in whole
// cents.
//
// Every value a client sends ends up a bound parameter. Column names and
// operators come only from the tables of this unit and of its callers.

#include "database.h"
#include "service.h"

#include <cstdint>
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
// substring (no wildcards, case as typed). An empty keyword adds nothing.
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

// One page of a list as its reply's "data": "page", "total", "xsum" and
// "items". `totalsSql` yields the number of rows and the sum "xsum" shows;
// `rowsSql` the rows in order, to which " LIMIT ? OFFSET ?" is added; both
// take the filter's values. `pageText` and `perPageText` as the request
// sends them; `itemOf` makes one item of a row.
Json listPage(Database &db, const SqlFilter &filter, const std::string &totalsSql, const std::string &rowsSql,
              std::string_view pageText, std::string_view perPageText, Json (*itemOf)(const Statement &));

} // namespace vemo::service
