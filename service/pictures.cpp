// Picture attachments: "Wcos.getfiles" and the picture service below "/pic/".
//
// Object paths are "<account id>/<32 hex digits>", minted here and never
// taken from a client unchecked; the file lives at <data>/pics/<account>/<hex>.
// Each slot also carries "xnew", a fresh path with its own values, for a
// picture chosen in the editor. An Authorization value is
// "<op> <expiry> <hex HMAC-SHA256 over op, path, expiry>" with a key made at
// start.
#include "request.h"
#include "secrets.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <regex>

#include <unistd.h>

namespace vemo::service {

namespace {

const char *const kMsgBadFiles = "图片数据格式不正确";
constexpr int kSlots = 4;
constexpr std::int64_t kAuthorizationSeconds = 3600;

std::int64_t nowSeconds()
{
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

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

// Writes the bytes to a new temporary file beside `file`; its path. A write
// that fails removes its file.
bool writeTemporary(const std::filesystem::path &file, const std::string &bytes, std::string *part)
{
    std::string name = file.string() + ".part-XXXXXX";
    const int fd = mkstemp(name.data());
    if (fd < 0)
        return false;
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += size_t(n);
    }
    const bool written = done == bytes.size() && fsync(fd) == 0;
    if (::close(fd) != 0 || !written) {
        ::unlink(name.c_str());
        return false;
    }
    *part = std::move(name);
    return true;
}

} // namespace

std::string Service::pictureAuthorization(std::string_view op, std::string_view xfile, std::int64_t expiry) const
{
    const std::string expiryText = std::to_string(expiry);
    std::string message;
    message.append(op).append("\n").append(xfile).append("\n").append(expiryText);
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int macLength = 0;
    HMAC(EVP_sha256(), m_pictureKey.data(), int(m_pictureKey.size()),
         reinterpret_cast<const unsigned char *>(message.data()), message.size(), mac, &macLength);
    return std::string(op) + " " + expiryText + " "
        + toHex(std::string_view(reinterpret_cast<const char *>(mac), macLength));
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

    std::string names[kSlots];
    std::string titles[kSlots];
    for (const Json &item : stored) {
        if (!item.is_object() || !item.contains("picindex") || !item["picindex"].is_number_integer()
            || !item.value("picname", Json()).is_string() || !item.value("pictitle", Json()).is_string())
            continue;
        const std::int64_t slot = item["picindex"].get<std::int64_t>();
        if (slot < 0 || slot >= kSlots)
            continue;
        names[slot] = item["picname"].get<std::string>();
        titles[slot] = item["pictitle"].get<std::string>();
    }

    // A stored name is signed only when it is a path of the caller's account
    // that an entry of a book open to the caller holds.
    Database &db = database();
    Database::ReadTransaction read(db);
    const std::string account = std::to_string(session->ownerId);
    auto mayUse = [&](const std::string &xfile) {
        std::string owner;
        if (!splitObjectPath(xfile, &owner, nullptr) || owner != account)
            return false;
        Statement st = db.prepare(
            "SELECT jzbnum FROM journal WHERE owner_id = ?1 AND instr(jpicjson, ?2) > 0 "
            "UNION SELECT jzbnum FROM ysyf WHERE owner_id = ?1 AND instr(ypicjson, ?2) > 0");
        st.bind(1, session->ownerId).bind(2, "\"" + xfile + "\"");
        while (st.step()) {
            try {
                requireBook(db, *session, st.textAt(0));
                return true;
            } catch (const Refusal &) {
            }
        }
        return false;
    };

    const std::int64_t expiry = nowSeconds() + kAuthorizationSeconds;
    Json items = Json::array();
    for (int slot = 0; slot < kSlots; ++slot) {
        std::string xfile = names[slot];
        std::string title = titles[slot];
        if (xfile.empty() || !mayUse(xfile)) {
            xfile = account + "/" + randomHex(16);
            title.clear();
        }
        auto target = [&](Json &into, const std::string &path) {
            into["xfile"] = path;
            into["xget"] = pictureAuthorization("get", path, expiry);
            into["xput"] = pictureAuthorization("put", path, expiry);
            into["xdel"] = pictureAuthorization("del", path, expiry);
        };
        Json item;
        item["xtitle"] = title;
        target(item, xfile);
        // A path no entry holds yet: a picture chosen in the editor goes
        // there, so the stored one stays until the entry is saved.
        Json fresh;
        target(fresh, account + "/" + randomHex(16));
        item["xnew"] = std::move(fresh);
        items.push_back(std::move(item));
    }
    Json data = okData("ok");
    data["items"] = std::move(items);
    return data;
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

    // "<op> <expiry> <mac>"
    const std::string value(authorization);
    const size_t first = value.find(' ');
    const size_t second = first == std::string::npos ? first : value.find(' ', first + 1);
    if (second == std::string::npos || value.substr(0, first) != op)
        return {403, "forbidden"};
    const std::string expiryText = value.substr(first + 1, second - first - 1);
    if (expiryText.empty() || expiryText.size() > 18 || !isInteger(expiryText) || expiryText.front() == '-')
        return {403, "forbidden"};
    const std::int64_t expiry = std::stoll(expiryText);
    if (expiry < nowSeconds() || !equalConstantTime(value, pictureAuthorization(op, xfile, expiry)))
        return {403, "forbidden"};

    namespace fs = std::filesystem;
    const fs::path file = fs::path(m_pictureDir) / account / name;
    std::error_code ec;
    if (method == "GET") {
        std::string content;
        if (!fs::is_regular_file(file, ec) || !readFile(file.string(), content))
            return {404, "not found"};
        std::string type = pictureType(content);
        return {200, std::move(content), type.empty() ? "application/octet-stream" : type, true};
    }
    if (method == "DELETE") {
        Database &db = database();
        Database::Transaction tx(db);
        db.prepare("DELETE FROM pictures WHERE xfile = ?1").bind(1, xfile).run();
        fs::remove(file, ec);
        tx.commit();
        return {200, "ok"};
    }
    if (body.size() > kMaxPictureBytes)
        return {413, "too large"};
    if (pictureType(body).empty())
        return {415, "not a picture"};
    fs::create_directories(file.parent_path(), ec);
    // Each write has a temporary file of its own, renamed into place whole:
    // a GET opens either the old picture or the new one, and concurrent
    // writes of one path all land (the last rename wins).
    std::string part;
    if (!writeTemporary(file, body, &part))
        return {500, "cannot store"};
    Database &db = database();
    Database::Transaction tx(db);
    db.prepare("INSERT INTO pictures (owner_id, xfile, stored, bytes, created) VALUES (?1, ?2, ?3, ?4, ?5) "
               "ON CONFLICT (xfile) DO UPDATE SET bytes = excluded.bytes, created = excluded.created")
        .bind(1, std::stoll(account))
        .bind(2, xfile)
        .bind(3, (fs::path("pics") / account / name).string())
        .bind(4, std::int64_t(body.size()))
        .bind(5, nowText())
        .run();
    fs::rename(part, file, ec);
    if (ec) {
        fs::remove(part, ec);
        return {500, "cannot store"};
    }
    tx.commit();
    return {200, "ok"};
}

} // namespace vemo::service
