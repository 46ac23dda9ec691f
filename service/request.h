#pragma once

// What the method families of the service share: the parsed request, the
// two kinds of refusal and the small text helpers their checks use.

#include "service.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vemo::service {

// A request refused before (or instead of) its method: "ret" is not 200.
struct ApiError {
    int ret;
    std::string msg;
};

// A method's own refusal: "ret" 200, "data"."code" not 200.
struct Refusal {
    int code;
    std::string msg;
};

struct Service::Request {
    std::map<std::string, std::string> fields;
    std::string method; // "s" in lower case
    QueryBudget::Lease *budget = nullptr; // what the request's query holds, counted
    // The reply's "items" written as JSON text by writeItems(), in place of
    // the empty "items" its "data" carries.
    CountedText *itemsText = nullptr;

    // The field's value; a missing field refuses the request (400).
    const std::string &need(const std::string &name) const;
    std::string get(const std::string &name, const std::string &def = {}) const;
    bool has(const std::string &name) const { return fields.count(name) != 0; }
};

// "data" of a successful reply: "code" 200 and "msg".
Json okData(std::string_view msg);

QString qs(std::string_view s);
// The text trimmed of characters up to U+0020 at both ends.
std::string trimmed(const std::string &s);
// Length in characters (UTF-16 units of the decoded text).
qsizetype charCount(const std::string &s);
// Optional "-", then 1 to 18 decimal digits.
bool isInteger(std::string_view s);

// The client's HasNonAlnum: any byte outside 0-9, A-Z, a-z.
bool hasNonAlnum(std::string_view s);
std::string asciiLower(std::string s);
// What the login sends for a password: lower-case hex MD5 of its UTF-8 text.
std::string loginDigest(const std::string &password);
// Now, local time, from the clock in use.
QDateTime localNow();
// "yyyy-MM-dd HH:mm:ss" of now, local time.
std::string nowText();
// The whole content of a file; false when it cannot be read.
bool readFile(const std::string &path, std::string &out);

// The refusal of an administrator's method to anybody without right "99".
extern const char *const kMsgAdminOnly;

// Ends every session of the user but the one `kept` names (null: none),
// as a new password does.
void endSessions(Database &db, std::int64_t userId, const std::string *kept);

// True when the session holds a right that opens an entry editor ("1",
// "2", "4", "5" or "99"): it may maintain the lookup lists and store fresh
// pictures.
bool opensEditor(const Session &session);

// Refuses (403, with the message) unless the session holds the right.
void requireRight(const Session &session, std::string_view code, const char *message);

// Refuses (403) unless the session's user may work in the book of its
// account: the main book "sys" admits every user; another book must exist
// in the account and admits the administrator, a holder of right "99" and
// its member sub-users.
void requireBook(Database &db, const Session &session, const std::string &jzbnum);

// The id of a record as a client sends it: 1 to 18 digits. Anything else
// matches no record (404 with the message).
std::int64_t recordId(const std::string &text, const char *message);

// Right "7" (else 403 with the message) for a date, "yyyy-mm-dd", in
// another month than the service's current one.
void requireMonth(const Session &session, const std::string &date, const char *message);

// "fs2z" of the request: "sr" or "zc", else refused (400 with the message).
const std::string &directionOf(const Service::Request &request, const char *message);

// Refuses (400) unless a receivable or payable numbered `yid` exists in
// the book and on the side `fs2z` of the session's account: the record a
// journal entry with this "jfid" settles.
void requireSettleTarget(Database &db, const Session &session, const std::string &jzbnum, const std::string &fs2z,
                         const std::string &yid);

// What the journal and the receivables/payables families share for the
// rows they store.

// The refusal of a new date (an insert's, an update's) in another month
// than the service's without right "7".
extern const char *const kMsgNewMonth;

// Where a stored row belongs and who made it.
struct RowOrigin {
    std::string jzbnum, fs2z;
    std::int64_t makerId = 0; // 0: a maker that is no user any more
};

// The first three columns of a row's query: its book, its side and
// "coalesce(fuser_id, 0)".
void readOrigin(const Statement &st, RowOrigin &row);

// One family's right and texts for changing its rows.
struct ChangeRules {
    std::string_view right; // needed to update or delete a row
    const char *noRight;
    const char *otherBook;  // an update names another book than the row's
    const char *otherKind;  // an update names the other side
};

// Refuses a change (update, delete) of a stored row: the row's book, the
// rules' right, the maker unless "99" (the row's maker id against the
// session's user) and right "7" when the row's date lies in another month.
void requireChange(Database &db, const Session &session, const RowOrigin &row, const std::string &date,
                   const ChangeRules &rules);

// Refuses (400) an update whose book or side as sent is not the row's.
void requireSamePlace(const RowOrigin &row, const std::string &book, const std::string &fs2z, const ChangeRules &rules);

// Runs a new row's prepared INSERT, then beforeCommit with the new id, and
// commits: the reply "addok" with the row's id.
Json insertRow(Database &db, Statement &insert, Database::Transaction &tx,
               const std::function<void(std::int64_t)> &beforeCommit = {});

// A text field of a row as the editor sends it, with the most characters
// its box takes.
struct TextField {
    const char *name;
    qsizetype maxChars;
    const char *label;
    const char *empty = ""; // stored when a new row lacks the field
};

// The fields' values in table order. A field the request does not carry
// keeps its `stored` value (an update), or is `empty` when stored is null
// (an insert). Refuses (400) a value over its length.
std::vector<std::string> textFields(const Service::Request &request, std::span<const TextField> fields,
                                    const std::vector<std::string> *stored);

// A date field, "yyyy-mm-dd"; missing keeps `stored` (null: none).
// Refuses (400) an empty and an ill-formed date.
std::string dateField(const Service::Request &request, const char *name, const std::string *stored);

// An amount field in cents; missing keeps `stored` (null: none). Refuses
// (400) an empty amount, one that is no amount and one over the limit.
std::int64_t amountField(const Service::Request &request, const char *name, const std::int64_t *stored);

} // namespace vemo::service
