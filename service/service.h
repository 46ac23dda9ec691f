#pragma once

#include "database.h"
#include "formcodec.h"
#include "httpserver.h"
#include "listcache.h"
#include "turns.h"
#include "querybudget.h"

#include <nlohmann/json.hpp>

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace vemo::service {

using Json = nlohmann::ordered_json;

struct ServiceConfig {
    std::string svermsg = "0";      // login reply "svermsg"; "0": no newer version
    std::string upurl;              // login reply "upurl"
    std::string downloadFile;       // served at /down/vemoledger.fmy; empty: 404
    std::int64_t maxSkewSeconds = 0; // allowed distance of "t" from now; 0: not checked
    int pbkdf2Iterations = 100000;
    size_t maxBodyBytes = 1 << 20;
    int maxConcurrentHashes = 0;                      // password hashes run at once; 0: one per core
    std::int64_t sessionIdleSeconds = 30 * 24 * 3600; // a session unused this long ends
    std::int64_t freshPictureSeconds = 86400; // a fresh upload no entry takes is collected after this
    // The work left after requests (times of use, the rows of deleted
    // books) runs on a thread of the service; false leaves it for a later
    // start (as a crash would).
    bool runChores = true;
    // A reply's text may have this many bytes; a query whose reply would
    // pass it is refused before it is built.
    size_t maxReplyBytes = size_t(16) << 20;
    // What all queries together hold while they build (each up to the
    // reply cap: its ids, or its items with the reply made in their room).
    size_t queryBudgetBytes = QueryBudget::kDefaultTotalBytes;
};

// "ret" values of envelopes the service refuses before a method runs.
enum ApiRet : int {
    RetOk = 200,
    RetBadRequest = 400,  // malformed body, missing or ill-typed field, unknown method
    RetNoSession = 401,   // token missing or unknown
    RetForbidden = 403,   // "sign" wrong, "t" too far from now
    RetInternal = 500,    // storage failure
    RetBusy = 503,        // a limit of the server refused the connection
};

// "data"."code" values of a method's own refusal (with "ret" 200).
enum MethodCode : int {
    CodeOk = 200,
    CodeInvalid = 400,    // a field fails the method's checks
    CodeDenied = 401,     // wrong user name or password
    CodeForbidden = 403,  // a right, the book or the row's maker refuses it
    CodeNotFound = 404,   // no such record in the caller's account
    CodeConflict = 409,   // name already taken
};

// Envelope texts: raw UTF-8, "ret" first, no trailing line break. An error
// envelope's "data" holds "code" (the "ret" value) and "msg".
std::string errorEnvelope(int ret, std::string_view msg);
std::string envelopeText(const Json &envelope);

// True when "sign" equals the shared signing digest over every other field.
bool verifySignature(const std::vector<FormField> &fields);

// The request time rule of the client: local wall-clock time read as UTC,
// minus 28800, in seconds.
std::int64_t clientTimestampNow();

// Seconds since the epoch now, from the clock in use (vemo::clock(): the
// system clock unless a test set another). Every "now" of the service
// comes from that clock.
std::int64_t nowSeconds();

// A session's time of use is written at most once per this many seconds.
std::int64_t sessionWriteSeconds(std::int64_t idleSeconds);
// True when a session whose stored time of use is lastUsed has gone unused
// for longer than idleSeconds, whatever the write interval.
bool sessionEnded(std::int64_t lastUsed, std::int64_t now, std::int64_t idleSeconds);

// Rights codes an administrator holds, joined with ",".
std::string administratorRights();

// The user behind a request's token.
struct Session {
    std::int64_t userId = 0;
    std::int64_t ownerId = 0; // the administrator's account
    std::string suser;
    std::string sname;
    std::string rights;       // codes joined with ","; an administrator holds administratorRights()
    std::string tokenHash;    // the session's own row
    std::int64_t sessionId = 0; // its id, never given to another session

    bool isAdministrator() const { return userId == ownerId; }
    // True when the rights list holds the code exactly.
    bool holds(std::string_view code) const;
};

class Service {
public:
    struct Request; // one parsed request (request.h)

    // Opens (or creates) the SQLite file in dataDir, which must exist.
    Service(const std::string &dataDir, ServiceConfig config);
    ~Service();

    const ServiceConfig &config() const { return m_config; }
    // The calling thread's own connection to the database, opened on first
    // use. Requests run concurrently; SQLite serialises the writes (every
    // read-check-write belongs in one Database::Transaction).
    Database &database();

    // Answers one POST to /api. Always an envelope; a refused request
    // changes nothing.
    std::string handleApi(std::string_view body, std::string_view contentType);
    // The envelope for a request to /api that the HTTP layer refused (a body
    // over the cap, another HTTP method).
    std::string httpErrorReply(int httpStatus) const;
    // The envelope of a connection refused for a limit of the server.
    static std::string busyReply();

    // Creates the administrator, or resets the password of an existing one
    // (its sessions end). False with a reason when refused.
    bool createAdmin(const std::string &name, const std::string &password, std::string *error);

    static std::string databaseFile(const std::string &dataDir);
    // Where lost-password notices go instead of being mailed.
    static std::string outboxFile(const std::string &dataDir);

    // Picture service (pictures.cpp): one request below "/pic/". path is the
    // decoded request path, authorization the header's value.
    struct PictureReply {
        int status = 200;
        std::string body;
        std::string contentType = "text/plain";
        bool noSniff = false; // the reply carries "X-Content-Type-Options: nosniff"
        std::shared_ptr<const FileBody> file{}; // a GET's picture, opened after its record was read
    };
    PictureReply handlePicture(std::string_view method, std::string_view path,
                               std::string_view authorization, const std::string &body);
    // Who a picture value was given to: the user, its session, and the
    // stored picture's record (0: a path without a picture).
    struct PictureGrant {
        std::int64_t userId = 0;
        std::int64_t sessionId = 0;
        std::int64_t pictureId = 0;
    };
    // The Authorization value for one operation ("get", "put", "del") on an
    // object path, good until expiry (seconds since the epoch).
    std::string pictureAuthorization(std::string_view op, std::string_view xfile, std::int64_t expiry,
                                     const PictureGrant &grant) const;
    // Removes the files that no record names (the log says how many) and
    // the fresh uploads that no entry took within
    // config().freshPictureSeconds; how many fresh uploads.
    int collectPictures();
    // Removes the picture files that no record names and no write in
    // progress holds; how many.
    int removeUnnamedPictureFiles();
    static constexpr size_t kMaxPictureBytes = 5242880;

private:
    using Handler = Json (Service::*)(const Request &, const Session *);

    Json dispatch(const Request &request);
    Session sessionFor(const std::string &token);

    // The work left after requests, on a thread of its own with its own
    // connection, each piece in a short write transaction: the times of use
    // of sessions, then the rows of deleted books, step by step.
    void runChores();
    void askChores();
    // Writes the times of use not yet written, within the caller's write
    // transaction; a time older than the stored one changes nothing. What
    // it wrote.
    std::map<std::int64_t, std::int64_t> writeTouches(Database &db);
    // One step of the deletion of a book taken from view (books.cpp); false
    // when no book is left to delete.
    bool deleteBookStep();

    Json login(const Request &request, const Session *);
    Json signUp(const Request &request, const Session *);

    // Password hashing, outside any transaction, on the hash threads, which
    // the client addresses take in turn.
    std::string hashPassword(const std::string &digest);
    bool verifyPassword(const std::string &digest, const std::string &record);

    // Journal (journal.cpp)
    Json journalList(const Request &request, const Session *session);
    Json journalInsert(const Request &request, const Session *session);
    Json journalUpdate(const Request &request, const Session *session);
    Json journalDelete(const Request &request, const Session *session);

    // Receivables and payables (ysyf.cpp)
    Json ysyfList(const Request &request, const Session *session);
    Json ysyfInsert(const Request &request, const Session *session);
    Json ysyfUpdate(const Request &request, const Session *session);
    Json ysyfDelete(const Request &request, const Session *session);

    // Attachment list (pictures.cpp)
    Json pictureFiles(const Request &request, const Session *session);
    // What a picture request's value names, when it is this service's own
    // value for the operation and path and has not expired.
    std::optional<PictureGrant> pictureValue(std::string_view authorization, std::string_view op,
                                             std::string_view xfile) const;
    // The session a value names, with its user's rights now, while the
    // session is alive.
    std::optional<Session> pictureSession(const PictureGrant &grant);
    // Whether the session a value names may now do `method` on the picture
    // at xfile of the account; `stored` gets the file its record names,
    // when it has one.
    bool mayAccess(Database &db, const PictureGrant &grant, const std::string &account, const std::string &xfile,
                   std::string_view method, std::optional<std::string> *stored);

    // Lookup lists (fenlei.cpp)
    Json lookupList(const Request &request, const Session *session);
    Json lookupInsert(const Request &request, const Session *session);
    Json lookupUpdate(const Request &request, const Session *session);
    Json lookupDelete(const Request &request, const Session *session);

    // Accounts (accounts.cpp)
    Json lostPassword(const Request &request, const Session *);
    Json changePassword(const Request &request, const Session *session);
    Json listSubUsers(const Request &request, const Session *session);
    Json listRights(const Request &request, const Session *session);
    Json addSubUser(const Request &request, const Session *session);
    Json editSubUser(const Request &request, const Session *session);
    Json saveSubUser(const Request &request, const Session &session, bool adding);
    Json deleteSubUser(const Request &request, const Session *session);

    // Account books (books.cpp)
    Json listBooks(const Request &request, const Session *session);
    Json insertBook(const Request &request, const Session *session);
    Json updateBook(const Request &request, const Session *session);
    Json deleteBook(const Request &request, const Session *session);

    // Statistics (statistics.cpp)
    Json journalChart(const Request &request, const Session *session);
    Json ysyfChart(const Request &request, const Session *session);

    ServiceConfig m_config;
    std::string m_dataDir;
    std::string m_dbPath;
    std::string m_pictureDir;  // the data folder's "pics"
    std::string m_pictureKey;  // signs picture Authorization values; made at start
    std::mutex m_pendingMutex; // guards m_pendingFiles only
    std::set<std::string> m_pendingFiles; // files of picture writes not yet committed, as stored names
    std::uint64_t m_instance; // tells the per-thread connection caches apart
    std::mutex m_connectionsMutex; // guards m_connections only, never held during a request
    std::map<std::thread::id, std::unique_ptr<Database>> m_connections;
    WriterQueue m_writers; // every write transaction of the connections above
    ReadGate m_readers;    // every read transaction of the connections above
    ListCache m_listCache; // list pages between requests, shared by the workers
    QueryBudget m_budget;  // what the queries hold while they build
    FairPool m_hashes;     // the password hashes, one thread a core
    std::string m_dummyHash; // verified against for unknown users, for even timing

    std::mutex m_choresMutex;
    std::condition_variable m_choresWake;
    bool m_choresStopping = false;
    std::uint64_t m_choresAsked = 0;                // raised by every request that leaves work
    std::map<std::int64_t, std::int64_t> m_touches; // session id: time of use not yet written
    std::thread m_chores;                           // last: it uses everything above
};

} // namespace vemo::service
