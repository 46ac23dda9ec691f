/*
 * Turns one form-encoded API request into the text of a JSON reply. handleApi checks the content
 * type, size, form encoding, unique field names, signature and timestamp in that order. It then
 * hands the request to dispatch, which finds the handler by method name and, except for login,
 * sign-up and lost password, first resolves the session through sessionFor. Times of session use
 * are buffered in m_touches under m_choresMutex, and a chores thread writes them, which also runs
 * book-deletion steps when askChores counts one. Each thread gets its own database connection, and
 * password hashing goes through the m_hashes runner.
 */
#include "service.h"

#include "datafiles.h"
#include "request.h"
#include "secrets.h"
#include "clock.h"
#include "signing.h"
#include "textutil.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

namespace vemo::service {

namespace {

// Tokens travel as 64 lower-case hex characters, and only their SHA-256 hex is stored and looked
// up.
constexpr size_t kTokenBytes = 32;

const char *const kMsgBadRequest = "请求格式错误";
const char *const kMsgNoSession = "登录已失效，请重新登录！";
const char *const kMsgBadSign = "请求签名校验失败！";
const char *const kMsgSkew = "电脑时间与服务器时间相差太大，请校准电脑时间！";
const char *const kMsgUnknownMethod = "不支持的接口方法！";
const char *const kMsgInternal = "服务器内部错误，请稍后再试！";
const char *const kMsgTooLarge = "请求内容太大！";
const char *const kMsgPasswordBlanks = "密码前后不能有空格，请重新输入！";

bool isLowerHex(std::string_view s, size_t length)
{
    return s.size() == length
        && std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// U+0000 to U+001F and U+007F.
bool hasControlCharacter(std::string_view s)
{
    // Bytes of 0x80 and above pass, so UTF-8 text outside ASCII is never counted as a control
    // character.
    return std::any_of(s.begin(), s.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; });
}

Json envelope(int ret, std::string_view msg, Json data)
{
    // "data" is set last. handleApi checks that the dumped reply ends with data's empty items and
    // throws logic_error when it does not.
    Json j;
    j["ret"] = ret;
    j["msg"] = msg;
    j["data"] = std::move(data);
    return j;
}

// Sign-up checks of the client, in its order, with its texts; the service
// also caps the lengths at the client's box sizes.
void checkSignUp(const std::string &user, const std::string &password, const std::string &email)
{
    // The first check that fails gives the message. For example, "ab c" is refused for its blank
    // before it is refused for being short.
    if (hasNonAlnum(user))
        throw Refusal{CodeInvalid, "用户名仅限英文和字母,不能用汉字和特殊符号！！"};
    if (user.empty())
        throw Refusal{CodeInvalid, "请输入要注册的管理员用户名！！"};
    // A password of blanks alone gets the message asking for a password, not the one about blanks.
    if (trimmed(password).empty())
        throw Refusal{CodeInvalid, "请输入管理员密码！！"};
    // Login digests the password as typed: blanks around it could never match.
    if (trimmed(password) != password)
        throw Refusal{CodeInvalid, kMsgPasswordBlanks};
    // Byte counts equal character counts here because hasNonAlnum has already admitted ASCII only.
    if (user.size() < 6)
        throw Refusal{CodeInvalid, "用户名太短啦，至少要有6位！"};
    // The minimum counts bytes but the maximum counts characters, so two three-byte characters (6
    // bytes) pass the minimum and count as 2 against the maximum of 30.
    if (password.size() < 6)
        throw Refusal{CodeInvalid, "密码，太短啦，至少要有6位！"};
    if (hasControlCharacter(password))
        throw Refusal{CodeInvalid, "密码不能包含控制字符（如换行、制表符）！"};
    if (hasControlCharacter(email))
        throw Refusal{CodeInvalid, "密保邮箱不能包含控制字符（如换行、制表符）！"};
    if (email.size() < 6)
        throw Refusal{CodeInvalid, "密保邮箱格式不正确！\n例如：name@example.com 或 name@example.cn"};
    if (user.size() > 30)
        throw Refusal{CodeInvalid, "用户名太长啦，最多30位！"};
    if (charCount(password) > 30)
        throw Refusal{CodeInvalid, "密码太长啦，最多30位！"};
    if (charCount(email) > 60)
        throw Refusal{CodeInvalid, "密保邮箱太长啦，最多60位！"};
}

} // namespace

const std::string &Service::Request::need(const std::string &name) const
{
    const auto it = fields.find(name);
    if (it == fields.end())
        throw ApiError{RetBadRequest, std::string(kMsgBadRequest) + "：缺少字段 " + name};
    // The reference points into `fields` and stays valid while the request lives.
    return it->second;
}

std::string Service::Request::get(const std::string &name, const std::string &def) const
{
    const auto it = fields.find(name);
    // A field present with an empty value returns the empty value, not `def`.
    return it == fields.end() ? def : it->second;
}

QString qs(std::string_view s)
{
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

std::string trimmed(const std::string &s)
{
    return vemo::trimText(qs(s)).toStdString();
}

qsizetype charCount(const std::string &s)
{
    // For example, "密码" is 6 bytes but counts 2.
    return qs(s).size();
}

std::string asciiLower(std::string s)
{
    // Only A to Z change, so bytes of multi-byte UTF-8 sequences are left as they are.
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return char(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return s;
}

bool hasNonAlnum(std::string_view s)
{
    return std::any_of(s.begin(), s.end(), [](unsigned char c) {
        return !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'));
    });
}

std::string loginDigest(const std::string &password)
{
    return vemo::md5Hex(qs(password)).toStdString();
}

QDateTime localNow()
{
    return vemo::clock().now();
}

std::int64_t nowSeconds()
{
    // Session creation, last use and expiry are all in these seconds.
    return localNow().toSecsSinceEpoch();
}

std::string nowText()
{
    return localNow().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString();
}

bool readFile(const std::string &path, std::string &out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    out = buffer.str();
    return bool(in) || in.eof();
}

bool isInteger(std::string_view s)
{
    if (!s.empty() && s.front() == '-')
        s.remove_prefix(1);
    // "-" alone is refused. Eighteen digits stay below 2^63, so the std::stoll in handleApi cannot
    // overflow.
    return !s.empty() && s.size() <= 18 && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

Json okData(std::string_view msg)
{
    Json d;
    d["code"] = int(CodeOk);
    d["msg"] = msg;
    return d;
}

std::string envelopeText(const Json &envelope)
{
    // Compact output keeps non-ASCII text as UTF-8, and invalid UTF-8 is replaced instead of
    // making dump throw.
    return envelope.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string errorEnvelope(int ret, std::string_view msg)
{
    // "data" carries "code" and "msg" too, so that every member a handler
    // may read is there.
    Json d;
    // The reply's "ret" value also serves as "data"."code".
    d["code"] = ret;
    d["msg"] = msg;
    return envelopeText(envelope(ret, msg, std::move(d)));
}

bool verifySignature(const std::vector<FormField> &fields)
{
    QStringList lines;
    std::string sign;
    int signs = 0;
    // Every field except "sign" goes in as a "name=value" line, in the order received, so that
    // order forms part of what is signed.
    for (const FormField &f : fields) {
        if (f.name == "sign") {
            sign = f.value;
            ++signs;
        } else {
            lines << qs(f.name) + u'=' + qs(f.value);
        }
    }
    // Exactly one "sign" of 32 lower-case hex characters is required; a second one, or a malformed
    // one, refuses before any digest is computed.
    if (signs != 1 || !isLowerHex(sign, 32))
        return false;
    return equalConstantTime(vemo::signDigest(lines).toStdString(), sign);
}

std::int64_t clientTimestampNow()
{
    return vemo::requestSecondsOf(localNow());
}

std::int64_t sessionWriteSeconds(std::int64_t idleSeconds)
{
    // Idle 1800 gives 450, capped at 60; idle 120 gives 30; idle 3 gives 0, raised to 1.
    return std::clamp<std::int64_t>(idleSeconds / 4, 1, 60);
}

bool sessionEnded(std::int64_t lastUsed, std::int64_t now, std::int64_t idleSeconds)
{
    // The stored time of use may be up to one write interval older than the
    // last use itself.
    return now - lastUsed > idleSeconds + sessionWriteSeconds(idleSeconds);
}

std::string administratorRights()
{
    // Every top-level account gets these rights in place of its stored "sauth", in sessionFor as
    // well as in login.
    return "0,1,2,3,4,5,7,99";
}

bool Session::holds(std::string_view code) const
{
    // Without this check an empty code would match an empty item, such as the whole of an empty
    // rights text.
    if (code.empty())
        return false;
    std::string_view rest = rights;
    while (true) {
        const size_t comma = rest.find(',');
        // Items compare whole, so "9" never matches "99" and "1" never matches "10".
        if (rest.substr(0, comma) == code)
            return true;
        if (comma == std::string_view::npos)
            return false;
        rest.remove_prefix(comma + 1);
    }
}

std::string Service::databaseFile(const std::string &dataDir)
{
    return dataDir + "/vemoservice.sqlite";
}

std::string Service::outboxFile(const std::string &dataDir)
{
    return dataDir + "/outbox.txt";
}

namespace {

// Each Service gets its own instance number, so database()'s per-thread cache cannot hand out a
// connection that belongs to another Service.
std::atomic<std::uint64_t> nextInstance{1};

// Hashes are all work and no wait: a thread a core keeps every core busy,
// and below the others' priority they give a core at once to a request
// that needs no hash.
int hashThreadCount(int configured)
{
    // A configured value of 0 or less uses the hardware count, and a count the platform reports as
    // 0 still gives 1.
    return std::max(1, configured > 0 ? configured : int(std::thread::hardware_concurrency()));
}

} // namespace

// The budget's share is maxReplyBytes, so no single request may hold more than a full reply. The
// picture key is new and random at each start.
Service::Service(const std::string &dataDir, ServiceConfig config)
    : m_config(std::move(config)), m_dataDir(dataDir), m_dbPath(databaseFile(dataDir)), m_pictureDir(dataDir + "/pics"),
      m_pictureKey(randomBytes(32)), m_instance(nextInstance++),
      m_budget(m_config.queryBudgetBytes, m_config.maxReplyBytes),
      m_hashes(hashThreadCount(m_config.maxConcurrentHashes))
{
    // Password hashes, sessions, security e-mails and pictures: nobody else
    // may read them, whatever the folder was made with.
    if (const int narrowed = narrowDataFolder(m_dataDir))
        std::fprintf(stderr, "vemoservice: %s was open to other users; narrowed %d folders and files to the owner alone\n",
                     m_dataDir.c_str(), narrowed);
    // This must come before removeUnnamedPictureFiles, which reads the picture records.
    database(); // creates or migrates the schema, and fails early when it cannot
    // A crash between a picture's file and its record leaves a file that
    // no record names.
    if (const int unnamed = removeUnnamedPictureFiles())
        std::fprintf(stderr, "vemoservice: removed %d picture files that no record names\n", unnamed);
    // A random digest nobody knows, hashed with the configured iteration count, lets a login with
    // an unknown name run a full verification of the same cost.
    m_dummyHash = hashPassword(randomHex(16));
    if (m_config.runChores) {
        m_choresAsked = 1; // deletions that the last run left
        // runChores starts with `done` at 0, so this first count makes it run deletion steps at
        // once.
        m_chores = std::thread([this] { runChores(); });
    }
}

Service::~Service()
{
    if (m_chores.joinable()) {
        {
            std::lock_guard lock(m_choresMutex);
            // The flag is set under the mutex so that the chores thread's wait predicate cannot
            // miss it.
            m_choresStopping = true;
        }
        m_choresWake.notify_all();
        // The join comes before any member is destroyed, because the thread uses the database and
        // m_touches. Its last round still writes the pending times of use.
        m_chores.join();
    }
}

void Service::askChores()
{
    {
        std::lock_guard lock(m_choresMutex);
        // A counter, not a flag: an ask that arrives during a running step leaves asked different
        // from done, so the work is not lost.
        ++m_choresAsked;
    }
    m_choresWake.notify_all();
}

std::map<std::int64_t, std::int64_t> Service::writeTouches(Database &db)
{
    std::map<std::int64_t, std::int64_t> touches;
    {
        std::lock_guard lock(m_choresMutex);
        // The map is copied so the lock is not held while the database writes. The caller supplies
        // the transaction.
        touches = m_touches;
    }
    // The "last_used < ?2" condition means a stored time never moves backwards.
    Statement st = db.prepare("UPDATE sessions SET last_used = ?2 WHERE id = ?1 AND last_used < ?2");
    for (const auto &[id, used] : touches) {
        st.bind(1, id).bind(2, used).run();
        st.reset();
    }
    return touches;
}

void Service::runChores()
{
    std::uint64_t done = 0; // the requests for work seen
    bool stopping = false;
    while (!stopping) {
        std::uint64_t asked = 0;
        bool touches = false;
        {
            std::unique_lock lock(m_choresMutex);
            // The thread wakes for stopping, for a count of asks not yet handled, or for pending
            // times of use.
            m_choresWake.wait(lock, [&] { return m_choresStopping || m_choresAsked != done || !m_touches.empty(); });
            stopping = m_choresStopping;
            asked = m_choresAsked;
            touches = !m_touches.empty();
        }
        try {
            if (touches) {
                Database::Transaction tx(database());
                const std::map<std::int64_t, std::int64_t> written = writeTouches(database());
                tx.commit();
                // What was written leaves the list; a later use that came meanwhile stays.
                std::lock_guard lock(m_choresMutex);
                // Only entries whose time is no later than the one written are erased; a newer
                // time stays for the next round.
                for (const auto &[id, used] : written)
                    if (const auto t = m_touches.find(id); t != m_touches.end() && t->second <= used)
                        m_touches.erase(t);
            }
            // The rest of a deletion waits for the next start when stopping.
            if (!stopping && asked != done && !deleteBookStep())
                done = asked;
        } catch (const std::exception &e) {
            // After a failure the thread waits up to a second, or until stopping, before retrying,
            // with the times and asks still pending.
            std::fprintf(stderr, "vemoservice: work after requests: %s\n", e.what());
            std::unique_lock lock(m_choresMutex);
            m_choresWake.wait_for(lock, std::chrono::seconds(1), [&] { return m_choresStopping; });
        }
    }
}

Database &Service::database()
{
    thread_local std::uint64_t cachedInstance = 0;
    thread_local Database *cached = nullptr;
    // After a thread's first call this returns without any lock.
    if (cachedInstance == m_instance)
        return *cached;
    std::lock_guard lock(m_connectionsMutex);
    std::unique_ptr<Database> &slot = m_connections[std::this_thread::get_id()];
    if (!slot)
        slot = std::make_unique<Database>(m_dbPath, &m_writers, &m_readers);
    cachedInstance = m_instance;
    cached = slot.get();
    return *slot;
}

std::string Service::hashPassword(const std::string &digest)
{
    std::string record;
    // The record is read only after run returns, so run has completed the lambda by then.
    m_hashes.run(servedClient(), [&] { record = vemo::service::hashPassword(digest, m_config.pbkdf2Iterations); });
    return record;
}

bool Service::verifyPassword(const std::string &digest, const std::string &record)
{
    bool match = false;
    m_hashes.run(servedClient(), [&] { match = vemo::service::verifyPassword(digest, record); });
    return match;
}

std::string Service::busyReply()
{
    return errorEnvelope(RetBusy, "服务器繁忙，请稍后再试！");
}

std::string Service::httpErrorReply(int httpStatus) const
{
    // The "ret" is always RetBadRequest; only status 413 gets the too-large text.
    return errorEnvelope(RetBadRequest, httpStatus == 413 ? kMsgTooLarge : kMsgBadRequest);
}

std::string Service::handleApi(std::string_view body, std::string_view contentType)
{
    try {
        // Only the part before ';' is compared, lower-cased and trimmed, so
        // "Application/X-WWW-Form-Urlencoded; charset=utf-8" is accepted.
        const std::string type = asciiLower(std::string(contentType.substr(0, contentType.find(';'))));
        if (trimmed(type) != "application/x-www-form-urlencoded")
            throw ApiError{RetBadRequest, std::string(kMsgBadRequest) + "：内容类型不是表单"};
        // The size is checked before any decoding.
        if (body.size() > m_config.maxBodyBytes)
            throw ApiError{RetBadRequest, kMsgTooLarge};
        std::vector<FormField> fields;
        if (!decodeForm(body, fields))
            throw ApiError{RetBadRequest, std::string(kMsgBadRequest) + "：表单编码错误"};
        Request request;
        for (FormField &f : fields) {
            // A repeated name refuses the whole request, a repeated "sign" included.
            if (!request.fields.emplace(f.name, f.value).second)
                throw ApiError{RetBadRequest, std::string(kMsgBadRequest) + "：重复字段 " + f.name};
        }
        if (!request.fields.count("sign") || !verifySignature(fields))
            throw ApiError{RetForbidden, kMsgBadSign};
        const std::string &t = request.need("t");
        if (!isInteger(t))
            throw ApiError{RetBadRequest, std::string(kMsgBadRequest) + "：字段 t 不是整数"};
        if (m_config.maxSkewSeconds > 0) {
            // std::stoll cannot throw here because isInteger has limited t to 18 digits. A
            // maxSkewSeconds of 0 or less turns the check off.
            const std::int64_t skew = std::stoll(t) - clientTimestampNow();
            if (skew > m_config.maxSkewSeconds || skew < -m_config.maxSkewSeconds)
                throw ApiError{RetForbidden, kMsgSkew};
        }
        request.method = asciiLower(request.need("s"));
        // `items` is declared after `lease` and so is destroyed first, which means its destructor
        // releases into a lease that still exists.
        QueryBudget::Lease lease(m_budget);
        CountedText items(lease, m_config.maxReplyBytes);
        request.budget = &lease;
        request.itemsText = &items;
        std::string reply = envelopeText(envelope(RetOk, "ok", dispatch(request)));
        if (items.text().empty())
            return reply;
        // The items written as text take the place of the empty array the
        // reply ends with ("items":[]}}).
        constexpr std::string_view kTail = "[]}}";
        if (!reply.ends_with(kTail))
            throw std::logic_error("reply items out of place");
        reply.resize(reply.size() - kTail.size());
        // The whole reply is checked against the cap before the text grows.
        if (reply.size() + items.text().size() + kTail.size() > m_config.maxReplyBytes)
            refuseTooLarge();
        // In the items' own room, not copied.
        items.prepend(reply.append("["));
        items.append("]}}");
        // take() gives back the counted bytes before the lease ends and hands over the string.
        return items.take();
    } catch (const ApiError &e) {
        // ApiError, including refuseTooLarge, gives a "ret" other than 200. Refusal keeps "ret"
        // 200 with its code in "data". Any other exception is logged and answered as an internal
        // error.
        return errorEnvelope(e.ret, e.msg);
    } catch (const Refusal &r) {
        Json d;
        d["code"] = r.code;
        d["msg"] = r.msg;
        return envelopeText(envelope(RetOk, "ok", std::move(d)));
    } catch (const std::exception &e) {
        std::fprintf(stderr, "vemoservice: %s\n", e.what());
        return errorEnvelope(RetInternal, kMsgInternal);
    }
}

Json Service::dispatch(const Request &request)
{
    struct Entry {
        Handler handler;
        bool needsSession;
    };
    // The method in the request was lower-cased in handleApi, so the keys here are lower case.
    static const std::map<std::string, Entry> methods = {
        {"wkuser.login", {&Service::login, false}},
        {"wkuser.xreg", {&Service::signUp, false}},
        {"wjzblist.getlistpage", {&Service::journalList, true}},
        {"wjzblist.jzbinsert", {&Service::journalInsert, true}},
        {"wjzblist.jzbupdate", {&Service::journalUpdate, true}},
        {"wjzblist.jzbdelete", {&Service::journalDelete, true}},
        {"wysyflist.getlistpage", {&Service::ysyfList, true}},
        {"wysyflist.jzbinsert", {&Service::ysyfInsert, true}},
        {"wysyflist.jzbupdate", {&Service::ysyfUpdate, true}},
        {"wysyflist.jzbdelete", {&Service::ysyfDelete, true}},
        {"wcos.getfiles", {&Service::pictureFiles, true}},
        {"wfenlei.getlist", {&Service::lookupList, true}},
        {"wfenlei.insert", {&Service::lookupInsert, true}},
        {"wfenlei.update", {&Service::lookupUpdate, true}},
        {"wfenlei.delete", {&Service::lookupDelete, true}},
        {"wkuser.lost", {&Service::lostPassword, false}},
        {"wkuser.repwd", {&Service::changePassword, true}},
        {"wkuser.getusers", {&Service::listSubUsers, true}},
        {"wkuser.getauths", {&Service::listRights, true}},
        {"wkuser.useradd", {&Service::addSubUser, true}},
        {"wkuser.useredit", {&Service::editSubUser, true}},
        {"wkuser.userdelete", {&Service::deleteSubUser, true}},
        {"wusernum.getlist", {&Service::listBooks, true}},
        {"wusernum.insert", {&Service::insertBook, true}},
        {"wusernum.update", {&Service::updateBook, true}},
        {"wusernum.delete", {&Service::deleteBook, true}},
        {"wjzblist.getchart", {&Service::journalChart, true}},
        {"wysyflist.getchartnew", {&Service::ysyfChart, true}},
    };
    const auto it = methods.find(request.method);
    // Login, sign-up and lost password run without a session and get a null pointer.
    if (it != methods.end() && !it->second.needsSession)
        return (this->*it->second.handler)(request, nullptr);
    // Everything else needs a session first, so that callers without one
    // learn nothing about the method names.
    const auto token = request.fields.find("token");
    if (token == request.fields.end())
        throw ApiError{RetNoSession, kMsgNoSession};
    const Session session = sessionFor(token->second);
    // Even an unknown method is reported only to a caller whose token resolves to a live session.
    if (it == methods.end())
        throw ApiError{RetBadRequest, kMsgUnknownMethod};
    return (this->*it->second.handler)(request, &session);
}

Session Service::sessionFor(const std::string &token)
{
    // A malformed token is refused before any hashing or query.
    if (!isLowerHex(token, kTokenBytes * 2))
        throw ApiError{RetNoSession, kMsgNoSession};
    const std::string hash = sha256Hex(token);
    const std::int64_t now = nowSeconds();
    Session session;
    std::int64_t lastUsed = 0;
    {
        Statement st = database().prepare(
            "SELECT u.id, COALESCE(u.parent_id, u.id), u.suser, u.sname, u.parent_id IS NULL, u.sauth, s.last_used, s.id "
            "FROM sessions s JOIN users u ON u.id = s.user_id WHERE s.token_hash = ?1");
        st.bind(1, hash);
        if (!st.step())
            throw ApiError{RetNoSession, kMsgNoSession};
        // A user without a parent is its own owner and gets administratorRights(); a sub-user's
        // owner is its parent.
        session = Session{st.intAt(0), st.intAt(1), st.textAt(2), st.textAt(3),
                          st.intAt(4) ? administratorRights() : st.textAt(5), hash, st.intAt(7)};
        lastUsed = st.intAt(6);
    }
    {
        // A time of use not written yet counts as written.
        std::lock_guard lock(m_choresMutex);
        // A buffered time counts if it is later than the stored one.
        if (const auto touch = m_touches.find(session.sessionId); touch != m_touches.end())
            lastUsed = std::max(lastUsed, touch->second);
    }
    const std::int64_t idle = m_config.sessionIdleSeconds;
    if (sessionEnded(lastUsed, now, idle)) {
        Database::Transaction tx(database());
        // An ended session's row is removed at once, under its own transaction.
        database().prepare("DELETE FROM sessions WHERE token_hash = ?1").bind(1, hash).run();
        tx.commit();
        throw ApiError{RetNoSession, kMsgNoSession};
    }
    // The time of use is written at most once a minute (sooner for short
    // idle times), after the request, so that no read waits for a writer.
    if (now - lastUsed >= sessionWriteSeconds(idle)) {
        {
            // Only one time is kept per session, the latest; the chores thread writes it later.
            std::lock_guard lock(m_choresMutex);
            std::int64_t &touch = m_touches[session.sessionId];
            touch = std::max(touch, now);
        }
        m_choresWake.notify_all();
    }
    return session;
}

Json Service::login(const Request &request, const Session *)
{
    const std::string &user = request.need("u");
    const std::string &digest = request.need("p");
    // The client sends a 32-character lower-case hex digest, never the password itself.
    if (!isLowerHex(digest, 32))
        throw ApiError{RetBadRequest, std::string(kMsgBadRequest) + "：字段 p 不是密码摘要"};

    struct Account {
        std::int64_t id = 0, owner = 0;
        std::string suser, sname, pwhash, email, rights;
    } account;
    bool found = false;
    {
        Statement st = database().prepare(
            "SELECT id, suser, sname, pwhash, email, parent_id, sauth FROM users WHERE suser = ?1");
        st.bind(1, user);
        if ((found = st.step())) {
            const bool admin = st.isNull(5);
            // A top-level user's owner is its own id, and it gets administratorRights().
            account = {st.intAt(0), admin ? st.intAt(0) : st.intAt(5), st.textAt(1), st.textAt(2),
                       st.textAt(3), st.textAt(4), admin ? administratorRights() : st.textAt(6)};
        }
    }
    // Unknown users cost the same work as known ones.
    const bool match = verifyPassword(digest, found ? account.pwhash : m_dummyHash);
    if (!found || !match)
        throw Refusal{CodeDenied, "用户名或密码错误！"};
    // A stored "x" is sent to the client as an empty "sauth".
    if (account.rights == "x")
        account.rights.clear();

    const std::string token = randomHex(kTokenBytes);
    const std::int64_t now = nowSeconds();
    Database &db = database();
    Database::Transaction tx(db);
    // The session is made only while the stored password is still the one
    // checked: a password changed since then refuses the login.
    db.prepare("INSERT INTO sessions (token_hash, user_id, created, last_used) "
               "SELECT ?1, id, ?3, ?3 FROM users WHERE id = ?2 AND pwhash = ?4")
        .bind(1, sha256Hex(token))
        .bind(2, account.id)
        .bind(3, now)
        .bind(4, account.pwhash)
        .run();
    // No row inserted means the user's stored hash changed, or the user is gone, since the check.
    if (sqlite3_changes(db.handle()) != 1)
        throw Refusal{CodeDenied, "用户名或密码错误！"};
    // Sessions unused for too long are removed here, their times of use
    // not written yet first written.
    writeTouches(db);
    const std::int64_t idle = m_config.sessionIdleSeconds;
    // This cutoff is the same idle time plus write interval that sessionEnded uses.
    db.prepare("DELETE FROM sessions WHERE last_used < ?1").bind(1, now - idle - sessionWriteSeconds(idle)).run();
    tx.commit();

    Json d = okData("登录成功");
    d["sname"] = account.sname;
    d["suser"] = account.suser;
    d["token"] = token;
    // "kid" is the owner's id as text: the user's own id for a top-level account, the parent's for
    // a sub-user.
    d["kid"] = std::to_string(account.owner);
    d["upurl"] = m_config.upurl;
    d["svermsg"] = m_config.svermsg;
    d["xdate"] = localNow().date().toString(QStringLiteral("yyyy-MM-dd")).toStdString();
    d["email"] = account.email;
    d["sauth"] = account.rights;
    d["help"] = Json::array({"收入记账：你所有收到的钱，记收入记账。",
                             "支出记账：你所有花出去的钱，记支出记账。"});
    return d;
}

Json Service::signUp(const Request &request, const Session *)
{
    const std::string &user = request.need("u");
    const std::string &password = request.need("p");
    // Only the e-mail is trimmed; the user name and password are checked as sent.
    const std::string email = trimmed(request.need("e"));
    const std::string qd = request.get("qd", "pc");
    checkSignUp(user, password, email);
    if (charCount(qd) > 30)
        throw Refusal{CodeInvalid, "渠道标识太长！"};

    // The hash is computed before the transaction starts, so the transaction is not held while the
    // hash runs.
    const std::string hash = hashPassword(loginDigest(password));
    Database &db = database();
    Database::Transaction tx(db);
    Statement exists = db.prepare("SELECT 1 FROM users WHERE suser = ?1");
    exists.bind(1, user);
    // The name is checked inside the transaction that inserts it.
    if (exists.step())
        throw Refusal{CodeConflict, "该用户名已被注册，请换一个用户名！"};
    // A NULL parent makes a top-level account. Its empty "sauth" does not matter because top-level
    // accounts get administratorRights().
    db.prepare("INSERT INTO users (suser, sname, pwhash, email, parent_id, sauth, qd, created) "
               "VALUES (?1, ?1, ?2, ?3, NULL, '', ?4, ?5)")
        .bind(1, user)
        .bind(2, hash)
        .bind(3, email)
        .bind(4, qd)
        .bind(5, nowText())
        .run();
    tx.commit();
    return okData("注册成功");
}

// Invalid input returns false, with the reason in *error when it is given, rather than throwing.
bool Service::createAdmin(const std::string &name, const std::string &password, std::string *error)
{
    auto fail = [error](const char *why) {
        if (error)
            *error = why;
        return false;
    };
    if (name.size() < 6 || name.size() > 30 || hasNonAlnum(name))
        return fail("the name must be 6 to 30 ASCII letters and digits");
    // UTF-8 validity is checked here, since the password does not come through a client form.
    if (!isValidUtf8(password) || hasControlCharacter(password) || password.size() < 6 || charCount(password) > 30 || trimmed(password) != password)
        return fail("the password must be 6 to 30 characters without blanks around it or control characters");

    const std::string hash = hashPassword(loginDigest(password));
    Database &db = database();
    Database::Transaction tx(db);
    Statement st = db.prepare("SELECT id, parent_id FROM users WHERE suser = ?1");
    st.bind(1, name);
    if (st.step()) {
        // A sub-user keeps its name; only a top-level account's password is set here.
        if (!st.isNull(1))
            return fail("a sub-user of that name exists");
        const std::int64_t id = st.intAt(0);
        db.prepare("UPDATE users SET pwhash = ?1 WHERE id = ?2").bind(1, hash).bind(2, id).run();
        // Setting a new password ends every session of that account, none kept.
        endSessions(db, id, nullptr);
    } else {
        db.prepare("INSERT INTO users (suser, sname, pwhash, email, parent_id, sauth, qd, created) "
                   "VALUES (?1, ?1, ?2, '', NULL, '', '', ?3)")
            .bind(1, name)
            .bind(2, hash)
            .bind(3, nowText())
            .run();
    }
    tx.commit();
    return true;
}

} // namespace vemo::service
