/*
 * Builds the WHERE clause, page window and page reply of list requests, and parses the amounts and
 * dates a client sends. addCondition, addKeyword and addDateRange each append fragments with "?"
 * placeholders to one SqlFilter. The where() text of that filter goes into a statement, and bindTo
 * binds the collected values in the same order. listRows keeps the ids and sum of one scan in the
 * ListCache, keyed by owner and book plus the query, and scans again only when the book's
 * generation read from book_writes differs; idPage then reads one page of those ids row by row.
 * The field helpers read a request value, fall back to a stored one, and throw Refusal with
 * CodeInvalid on bad input.
 */
#include "listquery.h"

#include "request.h"

#include <QDate>

#include <algorithm>
#include <charconv>
#include <cstdint>

namespace vemo::service {

namespace {

// Refusal messages that the helpers below throw with CodeInvalid.
const char *const kMsgBadCondition = "查询条件格式不正确";
const char *const kMsgUnknownKey = "不支持的查询条件字段";
const char *const kMsgMoneyCondition = "金额查询条件必须是数字，最多两位小数";
const char *const kMsgBadDate = "日期格式不正确，应为yyyy-mm-dd";
const char *const kMsgNoDate = "请选择日期";
const char *const kMsgNoMoney = "请输入金额";
const char *const kMsgBadMoney = "金额格式不正确，最多两位小数";
const char *const kMsgMoneyTooLarge = "金额不能超过999999999.99";

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// True only for a non-empty run of ASCII digits, so an empty whole part, fraction or date part
// fails every caller's check.
bool allDigits(std::string_view s)
{
    for (char c : s)
        if (!isDigit(c))
            return false;
    return !s.empty();
}

// A whole number; out of range saturates at the sign's end.
bool parseWhole(std::string_view text, std::int64_t &out)
{
    // Only the unsigned digits are checked, but from_chars gets the whole text, minus sign
    // included, which it accepts for a signed type.
    std::string_view digits = text;
    const bool negative = !digits.empty() && digits.front() == '-';
    if (negative)
        digits.remove_prefix(1);
    // A lone "-", a "+5" or a " 5" fails here, so from_chars only ever sees an optional minus and
    // digits.
    if (!allDigits(digits))
        return false;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), out);
    // On result_out_of_range from_chars leaves `out` untouched, hence the explicit saturation:
    // twenty nines give INT64_MAX.
    if (r.ec == std::errc::result_out_of_range)
        out = negative ? INT64_MIN : INT64_MAX;
    return true;
}

// The operator that stands right after a key, longest first.
constexpr std::string_view kOperators[] = {"<>", "=", ">", "<"};

} // namespace

// The sign is removed first, so "-" alone leaves an empty whole part and fails. "12." fails on its
// empty fraction, ".5" on its empty whole part, and "1.234" on its third decimal.
bool parseCents(std::string_view text, std::int64_t &cents, bool *tooLarge)
{
    if (tooLarge)
        *tooLarge = false;
    const bool negative = !text.empty() && text.front() == '-';
    if (negative)
        text.remove_prefix(1);
    const size_t point = text.find('.');
    const std::string_view whole = text.substr(0, point);
    const std::string_view fraction = point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
    if (!allDigits(whole) || (point != std::string_view::npos && (fraction.empty() || fraction.size() > 2 || !allDigits(fraction))))
        return false;
    // This skips leading zeros but keeps at least one digit. For "0012", lead is 2; for "000",
    // find_first_not_of gives npos and the min clamps it to 2, leaving "0". `whole` is known
    // non-empty here, so size() - 1 cannot wrap.
    const size_t lead = std::min(whole.find_first_not_of('0'), whole.size() - 1);
    std::int64_t value = 0;
    // More than nine significant digits is over 999999999 and is flagged tooLarge. The check comes
    // before the loop, so `value` never nears the int64 range.
    if (whole.size() - lead > 9) {
        if (tooLarge)
            *tooLarge = true;
        return false;
    }
    for (char c : whole.substr(lead))
        value = value * 10 + (c - '0');
    value *= 100;
    if (!fraction.empty())
        value += (fraction[0] - '0') * 10 + (fraction.size() > 1 ? fraction[1] - '0' : 0);
    cents = negative ? -value : value;
    return true;
}

std::string centsText(std::int64_t cents)
{
    // The magnitude is taken in unsigned arithmetic, so INT64_MIN negates without signed overflow.
    const std::uint64_t magnitude = cents < 0 ? std::uint64_t(0) - std::uint64_t(cents) : std::uint64_t(cents);
    // The fraction is padded to two digits: -5 cents gives magnitude 5, "05", and "-0.05"; 1250
    // gives "12.50".
    std::string fraction = std::to_string(magnitude % 100);
    if (fraction.size() < 2)
        fraction.insert(0, 1, '0');
    return (cents < 0 ? "-" : "") + std::to_string(magnitude / 100) + "." + fraction;
}

double centsAmount(std::int64_t cents)
{
    // Dividing as double turns 1250 into 12.5.
    return double(cents) / 100.0;
}

bool isIsoDate(std::string_view text)
{
    // The layout is checked before any stoi, so stoi only ever sees four or two digits and cannot
    // throw.
    if (text.size() != 10 || text[4] != '-' || text[7] != '-')
        return false;
    if (!allDigits(text.substr(0, 4)) || !allDigits(text.substr(5, 2)) || !allDigits(text.substr(8, 2)))
        return false;
    const int y = std::stoi(std::string(text.substr(0, 4)));
    const int m = std::stoi(std::string(text.substr(5, 2)));
    const int d = std::stoi(std::string(text.substr(8, 2)));
    // y >= 1 refuses year 0000; QDate::isValid refuses month 13, day 32 and a February 29 outside
    // leap years.
    return y >= 1 && QDate::isValid(y, m, d);
}

void SqlFilter::add(std::string fragment, std::vector<Value> values)
{
    // Values are appended in call order. Fragments and values stay paired only while each fragment
    // has as many "?" as the values passed with it.
    m_fragments.push_back(std::move(fragment));
    for (Value &v : values)
        m_values.push_back(std::move(v));
}

std::string SqlFilter::where() const
{
    std::string sql;
    // The first fragment gets " WHERE ", each later one " AND ": "a = ?" and "b >= ?" give " WHERE
    // a = ? AND b >= ?".
    for (const std::string &f : m_fragments)
        sql += (sql.empty() ? " WHERE " : " AND ") + f;
    return sql;
}

int SqlFilter::bindTo(Statement &st, int first) const
{
    for (const Value &v : m_values) {
        // Each value is bound as text or as an integer according to its variant alternative. The
        // returned index lets a caller bind further parameters after the filter's.
        if (const auto *text = std::get_if<std::string>(&v))
            st.bind(first++, std::string_view(*text));
        else
            st.bind(first++, std::get<std::int64_t>(v));
    }
    return first;
}

void addCondition(SqlFilter &filter, std::string_view text, std::span<const ConditionKey> keys)
{
    if (text.empty())
        return;
    // The split happens at the first "!*": `head` is the key plus the operator, and `value` is the
    // rest, which may be empty or hold further "!*".
    const size_t mark = text.find("!*");
    if (mark == std::string_view::npos)
        throw Refusal{CodeInvalid, kMsgBadCondition};
    const std::string_view head = text.substr(0, mark);
    const std::string_view value = text.substr(mark + 2);
    // Keys are tried in table order. A key matches only when what follows it in `head` is exactly
    // one operator, so a key that is a prefix of another (e.g. "a" before "ab") does not capture
    // "ab=", since "b=" is no operator.
    for (const ConditionKey &key : keys) {
        if (!head.starts_with(key.key))
            continue;
        const std::string_view op = head.substr(key.key.size());
        if (std::find(std::begin(kOperators), std::end(kOperators), op) == std::end(kOperators))
            continue;
        // Only the column and operator from the tables reach the SQL text; the value is always a
        // bound parameter. For a Money key "amt" on column x, the text "amt>!*12.5" adds "x > ?"
        // bound to 1250.
        const std::string fragment = std::string(key.column) + " " + std::string(op) + " ?";
        if (key.kind == KeyKind::Money) {
            std::int64_t cents = 0;
            // A money value is trimmed before parsing, while a text value is bound exactly as
            // sent, spaces included.
            if (!parseCents(trimmed(std::string(value)), cents))
                throw Refusal{CodeInvalid, kMsgMoneyCondition};
            filter.add(fragment, {cents});
        } else {
            filter.add(fragment, {std::string(value)});
        }
        return;
    }
    // A known key with an unknown operator is a malformed condition.
    for (const ConditionKey &key : keys)
        if (head.starts_with(key.key))
            throw Refusal{CodeInvalid, kMsgBadCondition};
    // Reached only when no key is a prefix of `head`.
    throw Refusal{CodeInvalid, kMsgUnknownKey};
}

void addKeyword(SqlFilter &filter, std::string_view keyword, std::span<const std::string_view> columns)
{
    if (keyword.empty() || columns.empty())
        return;
    // One placeholder for the keyword comes first, then the columns as further arguments of the
    // SQL function: columns a and b give "vemo_contains(?, a, b)".
    std::string fragment = "vemo_contains(?";
    for (const std::string_view column : columns)
        fragment += ", " + std::string(column);
    filter.add(fragment + ")", {std::string(keyword)});
}

void addDateRange(SqlFilter &filter, std::string_view column, std::string_view from, std::string_view to)
{
    // Both dates are validated before any fragment is added, so a refused range leaves the filter
    // unchanged.
    if ((!from.empty() && !isIsoDate(from)) || (!to.empty() && !isIsoDate(to)))
        throw Refusal{CodeInvalid, kMsgBadDate};
    if (!from.empty())
        filter.add(std::string(column) + " >= ?", {std::string(from)});
    if (!to.empty())
        filter.add(std::string(column) + " <= ?", {std::string(to)});
}

std::int64_t perPageOf(std::string_view text)
{
    std::int64_t n = 0;
    // "" or "abc" gives 20, "0" or "-5" gives 1, and "500" gives 100. A number too large for int64
    // saturates in parseWhole and then clamps to 100.
    if (!parseWhole(text, n))
        return 20;
    return std::clamp<std::int64_t>(n, 1, 100);
}

PageWindow pageWindow(std::string_view pageText, std::int64_t perPage, std::int64_t rows)
{
    PageWindow w;
    // perPage is raised to at least 1, so the division below cannot be by zero.
    perPage = std::max<std::int64_t>(perPage, 1);
    // The page count rounds up: 45 rows at 20 per page give (45 + 19) / 20 = 3. No rows still give
    // one page.
    w.total = std::max<std::int64_t>(1, (rows + perPage - 1) / perPage);
    std::int64_t wanted = 1;
    if (!parseWhole(pageText, wanted) || wanted < 1)
        wanted = 1;
    // Asking for page 5 of 3 sets pastEnd and serves page 3 at offset 40. With no rows, the offset
    // is 0.
    w.pastEnd = wanted > w.total;
    w.page = std::min(wanted, w.total);
    w.offset = (w.page - 1) * perPage;
    return w;
}

Json pageData(const PageWindow &window, std::int64_t sum, Json items)
{
    // The reply message differs only when a page past the end was asked for. page and total are
    // sent as strings, and the sum as two-decimal text.
    Json d = okData(window.pastEnd ? "已是最后一页" : "ok");
    d["page"] = std::to_string(window.page);
    d["total"] = std::to_string(window.total);
    d["xsum"] = centsText(sum);
    d["items"] = std::move(items);
    return d;
}

void writeItems(const Service::Request &request, Statement &st, const std::function<Json(const Statement &)> &itemOf,
                Json &data)
{
    CountedText &out = *request.itemsText;
    bool first = true;
    while (st.step()) {
        // Each item is serialized compactly, with invalid UTF-8 replaced rather than thrown on.
        const std::string item = itemOf(st).dump(-1, ' ', false, Json::error_handler_t::replace);
        // reserveMore is called for the item and its comma before either is appended, so the count
        // grows ahead of the text.
        out.reserveMore(item.size() + 1);
        // Items are joined by commas with no brackets. `data` only gets an empty array, whose
        // place the written text takes.
        if (!first)
            out.append(",");
        out.append(item);
        first = false;
    }
    data["items"] = Json::array();
}

std::int64_t bookGeneration(Database &db, std::int64_t owner, const std::string &jzbnum)
{
    Statement st = db.prepare("SELECT generation FROM book_writes WHERE owner_id = ?1 AND jzbnum = ?2");
    st.bind(1, owner).bind(2, jzbnum);
    // With no book_writes row, the result is 0.
    return st.step() ? st.intAt(0) : 0;
}

std::string keyOf(std::initializer_list<std::string_view> parts)
{
    std::string key;
    for (const std::string_view part : parts)
        key.append(std::to_string(part.size())).append(":").append(part);
    return key;
}

std::shared_ptr<const ListCache::Rows> listRows(Database &db, ListCache &cache, QueryBudget::Lease &lease,
                                                std::int64_t owner, const std::string &jzbnum, const std::string &query,
                                                const std::string &scanSql, const SqlFilter &filter)
{
    const std::string book = keyOf({std::to_string(owner), jzbnum});
    // The generation read here, inside the caller's read transaction, is what findOrScan is given
    // to compare with a kept entry.
    const std::int64_t generation = bookGeneration(db, owner, jzbnum);
    // The lambda captures by reference and runs only when findOrScan needs a scan.
    return cache.findOrScan(book, query, generation, [&] {
        auto rows = std::make_shared<ListCache::Rows>();
        std::size_t counted = 0;
        Statement scan = db.prepare(scanSql.c_str());
        filter.bindTo(scan);
        while (scan.step()) {
            // Counted before the ids grow.
            if (const std::size_t next = rows->ids.bytesAfterNextPush(); next > counted) {
                lease.charge(next - counted);
                counted = next;
            }
            rows->ids.push(scan.intAt(0));
            // Column 0 is the id and column 1 the amount in cents, summed as an integer.
            rows->sum += scan.intAt(1);
        }
        rows->ids.shrinkToFit(); // what the cache counts is what it holds
        return std::shared_ptr<const ListCache::Rows>(std::move(rows));
    });
}

Json idPage(Database &db, const ListCache::Rows &rows, std::string_view pageText, std::string_view perPageText,
            const std::string &rowSql, Json (*itemOf)(const Statement &))
{
    const std::int64_t perPage = perPageOf(perPageText);
    // The page window uses the cached id count, so no COUNT query is needed.
    const PageWindow window = pageWindow(pageText, perPage, std::int64_t(rows.ids.size()));
    Statement row = db.prepare(rowSql.c_str());
    Json items = Json::array();
    // slice takes at most perPage ids from the offset. That offset is below the id count, or 0
    // when there are none.
    for (const std::int64_t id : rows.ids.slice(size_t(window.offset), size_t(perPage))) {
        row.bind(1, id);
        // An id whose row no longer exists is skipped, so a page can hold fewer items than
        // perPage.
        if (row.step())
            items.push_back(itemOf(row));
        // The reset lets the one prepared statement be bound again for the next id.
        row.reset();
    }
    return pageData(window, rows.sum, std::move(items));
}

std::vector<std::string> textFields(const Service::Request &request, std::span<const TextField> fields,
                                    const std::vector<std::string> *stored)
{
    std::vector<std::string> values;
    values.reserve(fields.size());
    for (size_t i = 0; i < fields.size(); ++i) {
        const TextField &f = fields[i];
        // With `stored`, a missing field keeps its stored value, otherwise the field's empty text;
        // `stored` must have an entry for every field, or at() throws.
        values.push_back(request.get(f.name, stored ? stored->at(i) : std::string(f.empty)));
        // The limit counts characters via charCount, not bytes.
        if (charCount(values.back()) > f.maxChars)
            throw Refusal{CodeInvalid, std::string("【") + f.label + "】最多" + std::to_string(f.maxChars) + "个字"};
    }
    return values;
}

std::string dateField(const Service::Request &request, const char *name, const std::string *stored)
{
    std::string date = request.get(name, stored ? *stored : std::string());
    // A value that is empty or only whitespace gets the no-date message. Otherwise the untrimmed
    // value must be an exact date, so a date with surrounding spaces is refused as bad.
    if (trimmed(date).empty())
        throw Refusal{CodeInvalid, kMsgNoDate};
    if (!isIsoDate(date))
        throw Refusal{CodeInvalid, kMsgBadDate};
    return date;
}

std::int64_t amountField(const Service::Request &request, const char *name, const std::int64_t *stored)
{
    // A stored amount is offered as centsText, so a missing field round-trips: 1250 becomes
    // "12.50" and then 1250 again.
    const std::string money = trimmed(request.get(name, stored ? centsText(*stored) : std::string()));
    if (money.empty())
        throw Refusal{CodeInvalid, kMsgNoMoney};
    std::int64_t cents = 0;
    bool tooLarge = false;
    if (!parseCents(money, cents, &tooLarge))
        throw Refusal{CodeInvalid, tooLarge ? kMsgMoneyTooLarge : kMsgBadMoney};
    return cents;
}

} // namespace vemo::service
