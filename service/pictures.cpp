// Picture attachments: "Wcos.getfiles", the picture service below "/pic/"
// and the record of which entry holds each stored picture.
//
// Object paths are "<account id>/<32 hex digits>", minted here and never
// taken from a client unchecked; each write of a path stores its bytes in a
// new file <data>/pics/<account>/<hex>.<16 hex digits>, which the record
// names ("stored") once it is on the disk, and the file it named before
// goes after the commit. Files that no record names (left by a crash
// between the steps) are removed at start and by every collection.
// Each slot also carries "xnew", a fresh path with its own values, for a
// picture chosen in the editor. An Authorization value is
// "<op> <expiry> <user id> <session id> <picture id> <hex HMAC-SHA256 over
// all of them and the path>" with a key made at start; the picture id is the
// record the value was given for (0: a path without a picture). The value
// says who asks, in which session, for which record: each request is
// decided again from that session (still alive) and its user's rights on
// the holding entry as they are.
#include "pictures.h"
#include "crashpoint.h"
#include "datafiles.h"
#include "request.h"
#include "secrets.h"

#include <openssl/evp.h>
#include <openssl/core_names.h>
#include <openssl/params.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <stdexcept>

#include <cstdio>

#include <unistd.h>

namespace vemo::service {

namespace {

const char *const kMsgBadFiles = "图片数据格式不正确";
const char *const kMsgForeignPicture = "附件图片不存在或不属于该记账，请重新上传图片";
constexpr int kSlots = 4;
constexpr std::int64_t kAuthorizationSeconds = 3600;

// The account and name of a well-formed object path.
bool splitObjectPath(std::string_view xfile, std::string *account, std::string *name)
{
    static const std::regex shape("([1-9][0-9]{0,17})/([0-9a-f]{32})");
    std::match_results<std::string_view::const_iterator> m;
    if (!std::regex_match(xfile.begin(), xfile.end(), m, shape))
        return false;
    if (account)
        *account = m[1].str();
    if (name)
        *name = m[2].str();
    return true;
}

// Content type of the picture formats the service stores; empty otherwise.
std::string pictureType(std::string_view bytes)
{
    auto starts = [&](std::string_view magic) { return bytes.substr(0, magic.size()) == magic; };
    if (starts("\xFF\xD8\xFF"))
        return "image/jpeg";
    if (starts("\x89PNG\r\n\x1A\n"))
        return "image/png";
    if (starts("GIF87a") || starts("GIF89a"))
        return "image/gif";
    if (bytes.size() > 14 && starts("BM"))
        return "image/bmp";
    return {};
}

} // namespace

namespace {

// One stored picture with what its holder's rules need.
struct PictureRow {
    std::int64_t id = 0;
    std::string heldKind;     // empty while fresh
    bool holderFound = false; // the holding entry exists
    std::string jzbnum;       // the holder's book, date, maker and "jfid"
    std::string date, jfid;
    std::int64_t makerId = 0;
    std::int64_t userId = 0;  // who uploaded it; 0: unknown
    std::string stored;
    std::string holderList;   // the holder's stored attachment JSON
};

// The records of up to four paths of the account, by path: one indexed
// lookup each, joined with the holding entry.
std::map<std::string, PictureRow> pictureRows(Database &db, std::int64_t owner, const std::string (&paths)[4])
{
    Statement st = db.prepare(
        "SELECT p.xfile, coalesce(p.held_kind, ''), coalesce(j.id, y.id) IS NOT NULL, coalesce(j.jzbnum, y.jzbnum, ''), "
        "coalesce(j.jdate, y.ydate, ''), coalesce(j.jfid, ''), coalesce(j.fuser_id, y.fuser_id, 0), "
        "coalesce(p.user_id, 0), p.stored, p.id, coalesce(j.jpicjson, y.ypicjson, '') FROM pictures p "
        "LEFT JOIN journal j ON p.held_kind = 'journal' AND j.id = p.held_id "
        "LEFT JOIN ysyf y ON p.held_kind = 'ysyf' AND y.id = p.held_id "
        "WHERE p.xfile IN (?2, ?3, ?4, ?5) AND +p.owner_id = ?1");
    st.bind(1, owner);
    for (int i = 0; i < 4; ++i)
        st.bind(2 + i, paths[i]);
    std::map<std::string, PictureRow> rows;
    while (st.step()) {
        PictureRow &r = rows[st.textAt(0)];
        r.heldKind = st.textAt(1);
        r.holderFound = st.intAt(2) != 0;
        r.jzbnum = st.textAt(3);
        r.date = st.textAt(4);
        r.jfid = st.textAt(5);
        r.makerId = st.intAt(6);
        r.userId = st.intAt(7);
        r.stored = st.textAt(8);
        r.id = st.intAt(9);
        r.holderList = st.textAt(10);
    }
    return rows;
}

// The holder's own rules decide; a refusal is a no.
template <class Check>
bool allowed(const PictureRow &row, Check check)
{
    if (!row.holderFound)
        return false;
    try {
        check();
        return true;
    } catch (const Refusal &) {
        return false;
    }
}

bool mayView(Database &db, const Session &session, const PictureRow &row)
{
    return allowed(row, [&] {
        if (row.heldKind == kHeldByJournal)
            requireJournalView(db, session, row.jzbnum);
        else
            requireYsyfView(db, session, row.jzbnum);
    });
}

bool mayChange(Database &db, const Session &session, const PictureRow &row)
{
    return allowed(row, [&] {
        if (row.heldKind == kHeldByJournal)
            requireJournalChange(db, session, row.jzbnum, row.makerId, row.date, row.jfid);
        else
            requireYsyfChange(db, session, row.jzbnum, row.makerId, row.date);
    });
}

// The picture names of an attachment JSON by slot: items with a slot 0 to 3,
// a text "picname" and a text "pictitle" (a later item of a slot wins).
struct SlotNames {
    std::string names[kSlots];
    std::string titles[kSlots];
    bool operator==(const SlotNames &other) const
    {
        return std::equal(std::begin(names), std::end(names), std::begin(other.names));
    }
};

SlotNames slotNames(const Json &list)
{
    SlotNames out;
    if (!list.is_array())
        return out;
    for (const Json &item : list) {
        if (!item.is_object() || !item.contains("picindex") || !item["picindex"].is_number_integer()
            || !item.value("picname", Json()).is_string() || !item.value("pictitle", Json()).is_string())
            continue;
        const std::int64_t slot = item["picindex"].get<std::int64_t>();
        if (slot < 0 || slot >= kSlots)
            continue;
        out.names[slot] = item["picname"].get<std::string>();
        out.titles[slot] = item["pictitle"].get<std::string>();
    }
    return out;
}

// The list is the holder's own: its stored attachment JSON names the same
// pictures in the same slots. Only then is the holder the listed entry,
// whose pictures the list may replace and delete.
bool listedByHolder(const PictureRow &row, const SlotNames &listed)
{
    return slotNames(Json::parse(row.holderList, nullptr, false)) == listed;
}

// True when an entry has held a picture at the path: the path is never
// stored again as a fresh upload, whatever value was given for it before.
bool heldOnce(Database &db, const std::string &xfile)
{
    Statement st = db.prepare("SELECT 1 FROM held_paths WHERE xfile = ?1");
    st.bind(1, xfile);
    return st.step();
}

// What a value signed for `pictureId` (0: a path without a picture) may do
// with the picture as it is stored now (row: none when the path holds
// nothing). A value for a stored picture acts on that record alone, while
// it is held; one for a path without a picture acts on a fresh upload of
// its user, or stores a new one. The user's rights now decide the rest.
bool pictureAllowed(Database &db, const Session &user, std::int64_t pictureId, const PictureRow *row,
                    const std::string &xfile, std::string_view method)
{
    if (!row)
        return method != "PUT" || (pictureId == 0 && opensEditor(user) && !heldOnce(db, xfile));
    if (pictureId != 0) {
        if (row->id != pictureId || row->heldKind.empty())
            return false;
        return method == "GET" ? mayView(db, user, *row) : mayChange(db, user, *row);
    }
    if (!row->heldKind.empty())
        return false;
    // A fresh upload is its uploader's alone.
    return row->userId == user.userId && (method != "PUT" || opensEditor(user));
}

} // namespace

std::vector<std::string> attachmentNames(const std::string &json)
{
    std::vector<std::string> names;
    const Json list = Json::parse(json, nullptr, false);
    if (!list.is_array())
        return names;
    for (const Json &item : list) {
        if (!item.is_object())
            continue;
        const auto it = item.find("picname");
        if (it == item.end() || !it->is_string())
            continue;
        const std::string name = it->get<std::string>();
        if (std::find(names.begin(), names.end(), name) == names.end())
            names.push_back(name);
    }
    return names;
}

namespace {

enum class NamedPicture {
    Own,     // held by the entry, or a fresh upload of the session's user
    Missing, // no picture is stored at the path
    Foreign, // another entry's, another user's or another account's
};

NamedPicture namedPicture(Database &db, const Session &session, const PictureHolder &holder, const std::string &name)
{
    Statement st = db.prepare(
        "SELECT owner_id, coalesce(held_kind, ''), coalesce(held_id, 0), coalesce(user_id, 0) FROM pictures "
        "WHERE xfile = ?1");
    st.bind(1, name);
    if (!st.step())
        return NamedPicture::Missing;
    const bool own = st.intAt(0) == session.ownerId
        && ((st.textAt(1) == holder.kind && st.intAt(2) == holder.id)
            || (st.textAt(1).empty() && st.intAt(3) == session.userId));
    return own ? NamedPicture::Own : NamedPicture::Foreign;
}

} // namespace

std::string keptAttachments(Database &db, const Session &session, const PictureHolder &holder,
                            const std::string &json)
{
    std::vector<std::string> missing;
    for (const std::string &name : attachmentNames(json)) {
        switch (namedPicture(db, session, holder, name)) {
        case NamedPicture::Own:
            break;
        case NamedPicture::Missing:
            missing.push_back(name);
            break;
        case NamedPicture::Foreign:
            throw Refusal{CodeInvalid, kMsgForeignPicture};
        }
    }
    if (missing.empty())
        return json;
    Json list = Json::parse(json);
    Json kept = Json::array();
    for (Json &item : list) {
        const bool gone = item.is_object() && item.contains("picname") && item["picname"].is_string()
            && std::find(missing.begin(), missing.end(), item["picname"].get<std::string>()) != missing.end();
        if (!gone)
            kept.push_back(std::move(item));
    }
    return kept.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::vector<std::string> holdPictures(Database &db, const Session &session, const PictureHolder &holder,
                                      const std::string &json)
{
    const std::vector<std::string> names = attachmentNames(json);
    for (const std::string &name : names)
        if (namedPicture(db, session, holder, name) != NamedPicture::Own)
            throw Refusal{CodeInvalid, kMsgForeignPicture};
    std::vector<std::string> dropped;
    {
        Statement held = db.prepare("SELECT xfile, stored FROM pictures WHERE held_kind = ?1 AND held_id = ?2");
        held.bind(1, holder.kind).bind(2, holder.id);
        std::vector<std::string> gone;
        while (held.step()) {
            if (std::find(names.begin(), names.end(), held.textAt(0)) == names.end()) {
                gone.push_back(held.textAt(0));
                dropped.push_back(held.textAt(1));
            }
        }
        for (const std::string &xfile : gone)
            db.prepare("DELETE FROM pictures WHERE xfile = ?1").bind(1, xfile).run();
    }
    for (const std::string &name : names)
        db.prepare("UPDATE pictures SET held_kind = ?1, held_id = ?2, jzbnum = ?3 WHERE xfile = ?4 AND owner_id = ?5")
            .bind(1, holder.kind)
            .bind(2, holder.id)
            .bind(3, holder.jzbnum)
            .bind(4, name)
            .bind(5, session.ownerId)
            .run();
    return dropped;
}

namespace {

std::vector<std::string> releaseWhere(Database &db, const char *select, const char *remove,
                                      const std::function<void(Statement &)> &bind)
{
    std::vector<std::string> files;
    Statement st = db.prepare(select);
    bind(st);
    while (st.step())
        files.push_back(st.textAt(0));
    Statement del = db.prepare(remove);
    bind(del);
    del.run();
    return files;
}

} // namespace

std::vector<std::string> releasePictures(Database &db, const char *kind, std::int64_t id)
{
    return releaseWhere(db, "SELECT stored FROM pictures WHERE held_kind = ?1 AND held_id = ?2",
                        "DELETE FROM pictures WHERE held_kind = ?1 AND held_id = ?2",
                        [&](Statement &st) { st.bind(1, kind).bind(2, id); });
}

std::vector<std::string> releaseBookPictures(Database &db, std::int64_t owner, const std::string &jzbnum,
                                             std::int64_t limit)
{
    return releaseWhere(db,
                        "SELECT stored FROM pictures WHERE owner_id = ?1 AND jzbnum = ?2 AND held_kind IS NOT NULL "
                        "ORDER BY id LIMIT ?3",
                        "DELETE FROM pictures WHERE id IN (SELECT id FROM pictures WHERE owner_id = ?1 AND jzbnum = ?2 "
                        "AND held_kind IS NOT NULL ORDER BY id LIMIT ?3)",
                        [&](Statement &st) { st.bind(1, owner).bind(2, jzbnum).bind(3, limit); });
}

namespace {

// The file a stored name gives, within the data folder; empty for a name
// that would leave it.
std::filesystem::path storedFile(const std::string &dataDir, const std::string &name)
{
    const std::filesystem::path rel(name);
    bool inside = !name.empty() && rel.is_relative();
    for (const auto &part : rel)
        inside = inside && part != "..";
    return inside ? std::filesystem::path(dataDir) / rel : std::filesystem::path();
}

} // namespace

void removeStoredFiles(const std::string &dataDir, const std::vector<std::string> &stored)
{
    if (stored.empty())
        return;
    crashPoint("pictures-released");
    // The commit that let the records go is on the disk before their files
    // go: a power cut after it keeps no record of a removed file.
    syncFile(Service::databaseFile(dataDir) + "-wal");
    for (const std::string &name : stored) {
        std::error_code ec;
        if (const std::filesystem::path file = storedFile(dataDir, name); !file.empty())
            std::filesystem::remove(file, ec);
    }
}

std::string Service::pictureAuthorization(std::string_view op, std::string_view xfile, std::int64_t expiry,
                                          const PictureGrant &grant) const
{
    // What the value names, after the operation: expiry, user, session, picture.
    const std::string named = std::to_string(expiry) + " " + std::to_string(grant.userId) + " "
        + std::to_string(grant.sessionId) + " " + std::to_string(grant.pictureId);
    std::string message;
    message.append(op).append("\n").append(xfile).append("\n").append(named);
    // One keyed context per thread and service, started again for each
    // value: a list signs up to 24 of them.
    struct Mac {
        std::uint64_t instance = 0;
        EVP_MAC_CTX *ctx = nullptr;
        ~Mac() { EVP_MAC_CTX_free(ctx); }
    };
    thread_local Mac cached;
    if (!cached.ctx || cached.instance != m_instance) {
        EVP_MAC_CTX_free(cached.ctx);
        cached.ctx = nullptr;
        EVP_MAC *hmac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
        EVP_MAC_CTX *ctx = hmac ? EVP_MAC_CTX_new(hmac) : nullptr;
        EVP_MAC_free(hmac);
        char digest[] = "SHA256";
        const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string("digest", digest, 0), OSSL_PARAM_construct_end()};
        if (!ctx || !EVP_MAC_init(ctx, reinterpret_cast<const unsigned char *>(m_pictureKey.data()), m_pictureKey.size(),
                                  params)) {
            EVP_MAC_CTX_free(ctx);
            throw std::runtime_error("picture key: HMAC unavailable");
        }
        cached.instance = m_instance;
        cached.ctx = ctx;
    }
    unsigned char mac[EVP_MAX_MD_SIZE];
    size_t macLength = 0;
    if (!EVP_MAC_init(cached.ctx, nullptr, 0, nullptr)
        || !EVP_MAC_update(cached.ctx, reinterpret_cast<const unsigned char *>(message.data()), message.size())
        || !EVP_MAC_final(cached.ctx, mac, &macLength, sizeof mac))
        throw std::runtime_error("picture key: HMAC failed");
    return std::string(op) + " " + named + " " + toHex(std::string_view(reinterpret_cast<const char *>(mac), macLength));
}

Json Service::pictureFiles(const Request &request, const Session *session)
{
    Json stored;
    try {
        // An entry stored without a list sends an empty one.
        const std::string text = request.get("filesname", "");
        stored = Json::parse(text.empty() ? std::string("[]") : text);
    } catch (const Json::exception &) {
        throw Refusal{CodeInvalid, kMsgBadFiles};
    }
    if (!stored.is_array())
        throw Refusal{CodeInvalid, kMsgBadFiles};

    const SlotNames listed = slotNames(stored);
    const std::string(&names)[kSlots] = listed.names;

    // A named picture is shown only to whoever may list the entry holding
    // it, and signed for writing only when the list is that entry's own and
    // the caller may change the entry.
    Database &db = database();
    Database::ReadTransaction read(db);
    const std::map<std::string, PictureRow> rows = pictureRows(db, session->ownerId, names);
    const bool upload = opensEditor(*session);
    const std::string account = std::to_string(session->ownerId);
    const std::int64_t expiry = nowSeconds() + kAuthorizationSeconds;

    auto target = [&](Json &into, const std::string &path, std::int64_t picture, bool get, bool write) {
        const PictureGrant grant{session->userId, session->sessionId, picture};
        into["xfile"] = path;
        into["xget"] = get ? pictureAuthorization("get", path, expiry, grant) : std::string();
        into["xput"] = write ? pictureAuthorization("put", path, expiry, grant) : std::string();
        into["xdel"] = write ? pictureAuthorization("del", path, expiry, grant) : std::string();
    };
    // A path no entry holds yet, for a picture chosen in the editor; only
    // for a user who may store one.
    auto fresh = [&](Json &into) {
        target(into, upload ? account + "/" + randomHex(16) : std::string(), 0, upload, upload);
    };

    Json items = Json::array();
    for (int slot = 0; slot < kSlots; ++slot) {
        Json item;
        const auto row = names[slot].empty() ? rows.end() : rows.find(names[slot]);
        if (row != rows.end() && !row->second.heldKind.empty() && mayView(db, *session, row->second)) {
            item["xtitle"] = listed.titles[slot];
            const bool write = listedByHolder(row->second, listed) && mayChange(db, *session, row->second);
            target(item, names[slot], row->second.id, true, write);
        } else {
            item["xtitle"] = "";
            fresh(item);
        }
        Json xnew;
        fresh(xnew);
        item["xnew"] = std::move(xnew);
        items.push_back(std::move(item));
    }
    Json data = okData("ok");
    data["items"] = std::move(items);
    return data;
}

std::optional<Session> Service::pictureSession(const PictureGrant &grant)
{
    Statement st = database().prepare(
        "SELECT u.id, COALESCE(u.parent_id, u.id), u.suser, u.sname, u.parent_id IS NULL, u.sauth, s.last_used "
        "FROM sessions s JOIN users u ON u.id = s.user_id WHERE s.id = ?1 AND u.id = ?2");
    st.bind(1, grant.sessionId).bind(2, grant.userId);
    if (!st.step() || sessionEnded(st.intAt(6), nowSeconds(), m_config.sessionIdleSeconds))
        return std::nullopt;
    return Session{st.intAt(0), st.intAt(1), st.textAt(2), st.textAt(3),
                   st.intAt(4) ? administratorRights() : st.textAt(5), {}, grant.sessionId};
}

std::optional<Service::PictureGrant> Service::pictureValue(std::string_view authorization, std::string_view op,
                                                          std::string_view xfile) const
{
    // "<op> <expiry> <user> <session> <picture> <mac>"
    std::vector<std::string_view> parts;
    for (size_t start = 0; parts.size() < 7;) {
        const size_t end = authorization.find(' ', start);
        parts.push_back(authorization.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    if (parts.size() != 6 || parts[0] != op)
        return std::nullopt;
    auto number = [](std::string_view t, bool zero) {
        return (zero && t == "0")
            || (!t.empty() && t.size() <= 18 && t.front() != '-' && t.front() != '0' && isInteger(t));
    };
    if (!number(parts[1], false) || !number(parts[2], false) || !number(parts[3], false) || !number(parts[4], true))
        return std::nullopt;
    const std::int64_t expiry = std::stoll(std::string(parts[1]));
    const PictureGrant grant{std::stoll(std::string(parts[2])), std::stoll(std::string(parts[3])),
                             std::stoll(std::string(parts[4]))};
    if (expiry < nowSeconds()
        || !equalConstantTime(authorization, pictureAuthorization(op, xfile, expiry, grant)))
        return std::nullopt;
    return grant;
}

Service::PictureReply Service::handlePicture(std::string_view method, std::string_view path,
                                             std::string_view authorization, const std::string &body)
{
    constexpr std::string_view prefix = "/pic/";
    std::string account, name;
    if (path.substr(0, prefix.size()) != prefix || !splitObjectPath(path.substr(prefix.size()), &account, &name))
        return {404, "not found"};
    const std::string xfile(path.substr(prefix.size()));

    const char *op = method == "GET" ? "get" : method == "PUT" ? "put" : method == "DELETE" ? "del" : nullptr;
    if (!op)
        return {405, "method not allowed"};

    const PictureReply forbidden{403, "forbidden"};
    const std::optional<PictureGrant> grant = pictureValue(authorization, op, xfile);
    if (!grant)
        return forbidden;

    Database &db = database();
    if (method == "GET") {
        // The record is read in a read transaction, the file opened after
        // it; a write that replaced the file meanwhile names the new one.
        std::string opened;
        for (int attempt = 0; attempt < 16; ++attempt) {
            std::optional<std::string> stored;
            {
                Database::ReadTransaction read(db);
                if (!mayAccess(db, *grant, account, xfile, method, &stored))
                    return forbidden;
            }
            if (!stored || *stored == opened)
                break;
            opened = *stored;
            const std::filesystem::path file = storedFile(m_dataDir, *stored);
            std::shared_ptr<const FileBody> content = file.empty() ? nullptr : FileBody::open(file.string());
            if (!content)
                continue;
            std::string type = pictureType(content->head(16));
            PictureReply reply{200, {}, type.empty() ? "application/octet-stream" : type, true};
            reply.file = std::move(content);
            return reply;
        }
        return {404, "not found"};
    }
    if (method == "DELETE") {
        std::vector<std::string> files;
        {
            Database::Transaction tx(db);
            std::optional<std::string> stored;
            if (!mayAccess(db, *grant, account, xfile, method, &stored))
                return forbidden;
            if (stored) {
                db.prepare("DELETE FROM pictures WHERE xfile = ?1").bind(1, xfile).run();
                tx.commit();
                files.push_back(*stored);
            }
        }
        removeStoredFiles(m_dataDir, files);
        return {200, "ok"};
    }
    if (body.size() > kMaxPictureBytes)
        return {413, "too large"};
    if (pictureType(body).empty())
        return {415, "not a picture"};
    {
        // Refused before anything is written.
        Database::ReadTransaction read(db);
        if (!mayAccess(db, *grant, account, xfile, method, nullptr))
            return forbidden;
    }
    const std::string folder = m_pictureDir + "/" + account;
    makePrivateFolder(m_pictureDir);
    makePrivateFolder(folder);
    // The bytes go to a file of their own that no record names, on the
    // disk before the record names it: a GET opens the old picture or the
    // new one, a failed commit leaves the record and its file as they
    // were, and concurrent writes of one path all land (the last one
    // stays). Until its record is committed the file is pending, so that
    // the collection leaves it.
    const std::string stored = "pics/" + account + "/" + name + "." + randomHex(8);
    struct Pending {
        Service &service;
        std::string stored;
        bool kept = false;
        ~Pending()
        {
            if (!kept) {
                std::error_code ec;
                std::filesystem::remove(storedFile(service.m_dataDir, stored), ec);
            }
            std::lock_guard lock(service.m_pendingMutex);
            service.m_pendingFiles.erase(stored);
        }
    };
    {
        std::lock_guard lock(m_pendingMutex);
        m_pendingFiles.insert(stored);
    }
    Pending pending{*this, stored};
    if (!writePrivateFile(m_dataDir + "/" + stored, body))
        return {500, "cannot store"};
    crashPoint("picture-written");
    std::vector<std::string> replaced;
    {
        Database::Transaction tx(db);
        std::optional<std::string> before;
        if (!mayAccess(db, *grant, account, xfile, method, &before))
            return forbidden;
        // A new path becomes a fresh upload of this user; a stored one keeps
        // its uploader and holder.
        db.prepare("INSERT INTO pictures (owner_id, xfile, stored, bytes, created, user_id, written) "
                   "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7) "
                   "ON CONFLICT (xfile) DO UPDATE SET stored = excluded.stored, bytes = excluded.bytes, "
                   "created = excluded.created, written = excluded.written")
            .bind(1, std::stoll(account))
            .bind(2, xfile)
            .bind(3, stored)
            .bind(4, std::int64_t(body.size()))
            .bind(5, nowText())
            .bind(6, grant->userId)
            .bind(7, nowSeconds())
            .run();
        tx.commit();
        pending.kept = true;
        if (before)
            replaced.push_back(*before);
    }
    crashPoint("picture-committed");
    removeStoredFiles(m_dataDir, replaced);
    return {200, "ok"};
}

bool Service::mayAccess(Database &db, const PictureGrant &grant, const std::string &account, const std::string &xfile,
                        std::string_view method, std::optional<std::string> *stored)
{
    // The session's user and rights now, on the picture as it is stored now.
    const std::optional<Session> user = pictureSession(grant);
    if (!user || std::to_string(user->ownerId) != account)
        return false;
    const std::string paths[4] = {xfile, {}, {}, {}};
    const std::map<std::string, PictureRow> rows = pictureRows(db, user->ownerId, paths);
    const PictureRow *row = rows.empty() ? nullptr : &rows.begin()->second;
    if (stored && row)
        *stored = row->stored;
    return pictureAllowed(db, *user, grant.pictureId, row, xfile, method);
}

int Service::removeUnnamedPictureFiles()
{
    namespace fs = std::filesystem;
    int removed = 0;
    std::error_code ec;
    for (fs::directory_iterator account(m_pictureDir, ec), end; !ec && account != end; account.increment(ec)) {
        std::error_code entryError;
        if (!account->is_directory(entryError))
            continue;
        // Listed first, then the pending writes, then the records: a file
        // whose write ended before the look at the pending ones has its
        // record committed before the records are read.
        std::vector<std::string> names;
        for (fs::directory_iterator file(account->path(), entryError); !entryError && file != end;
             file.increment(entryError)) {
            std::error_code typeError;
            if (file->is_regular_file(typeError))
                names.push_back("pics/" + account->path().filename().string() + "/" + file->path().filename().string());
        }
        std::set<std::string> pending;
        {
            std::lock_guard lock(m_pendingMutex);
            pending = m_pendingFiles;
        }
        Database &db = database();
        Database::ReadTransaction read(db);
        Statement named = db.prepare("SELECT 1 FROM pictures WHERE stored = ?1");
        for (const std::string &name : names) {
            named.bind(1, name);
            const bool kept = pending.count(name) || named.step();
            named.reset();
            std::error_code removeError;
            if (!kept && fs::remove(storedFile(m_dataDir, name), removeError))
                ++removed;
        }
    }
    return removed;
}

int Service::collectPictures()
{
    if (const int unnamed = removeUnnamedPictureFiles())
        std::fprintf(stderr, "vemoservice: removed %d picture files that no record names\n", unnamed);
    Database &db = database();
    std::vector<std::string> files;
    {
        Database::Transaction tx(db);
        const std::int64_t before = nowSeconds() - m_config.freshPictureSeconds;
        files = releaseWhere(db, "SELECT stored FROM pictures WHERE held_kind IS NULL AND written < ?1",
                             "DELETE FROM pictures WHERE held_kind IS NULL AND written < ?1",
                             [&](Statement &st) { st.bind(1, before); });
        tx.commit();
    }
    removeStoredFiles(m_dataDir, files);
    return int(files.size());
}

} // namespace vemo::service
