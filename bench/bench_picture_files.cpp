// Attachment list speed: "Wcos.getfiles" with an entry's own list of four
// stored pictures answered by the service (form, signature, session, the
// picture records with their holding entry, the rights of each, twelve
// signed values, JSON) on a book of N journal entries, beside the bare
// indexed lookup of the same four picture rows with their entry through the
// SQLite C API on the same file. The two run alternately, in batches.
// Goals: the median ratio at most 1.5x; the service's answer under 5 ms
// (median).
// Usage: bench_picture_files [--short] [entries] [pairs]

#include "benchkit.h"
#include "clock.h"
#include "httpclient.h"
#include "service.h"
#include "servicebench.h"
#include "signing.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

using vemo::service::Json;

namespace {

std::string pathOf(std::int64_t owner, int i)
{
    char hex[33];
    std::snprintf(hex, sizeof hex, "%032x", i);
    return std::to_string(owner) + "/" + hex;
}

// The list of four pictures entry i holds.
std::string listOf(std::int64_t owner, int i)
{
    Json list = Json::array();
    for (int slot = 0; slot < 4; ++slot)
        list.push_back({{"picname", pathOf(owner, 4 * i + slot)}, {"pictitle", "发票"}, {"picindex", slot}});
    return list.dump();
}

// N entries of one book; every tenth holds four pictures of its own.
void fill(sqlite3 *db, std::int64_t owner, int rows)
{
    check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db);
    sqlite3_stmt *entry = nullptr, *picture = nullptr;
    check(sqlite3_prepare_v2(db,
        "INSERT INTO journal (owner_id, jzbnum, fs2z, jid, jdate, jleixing, jbank, jmoney, jpicjson, fuser, fname, "
        "created, fuser_id) VALUES (?1, 'sys', 'sr', ?2, '2025-03-04', '销售收入', '现金', 100, ?3, 'boss01', "
        "'boss01', 'now', ?1)", -1, &entry, nullptr), db);
    check(sqlite3_prepare_v2(db,
        "INSERT INTO pictures (owner_id, xfile, stored, bytes, created, user_id, held_kind, held_id, jzbnum, written) "
        "VALUES (?1, ?2, ?2, 100, 'now', ?1, 'journal', ?3, 'sys', 1)", -1, &picture, nullptr), db);
    for (int i = 0; i < rows; ++i) {
        const bool pictured = i % 10 == 0;
        const std::string json = pictured ? listOf(owner, i) : "[]";
        const std::string jid = std::to_string(250000000000000LL + i);
        sqlite3_bind_int64(entry, 1, owner);
        sqlite3_bind_text(entry, 2, jid.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(entry, 3, json.c_str(), -1, SQLITE_TRANSIENT);
        check(sqlite3_step(entry), db);
        sqlite3_reset(entry);
        const std::int64_t entryId = sqlite3_last_insert_rowid(db);
        for (int slot = 0; pictured && slot < 4; ++slot) {
            const std::string path = pathOf(owner, 4 * i + slot);
            sqlite3_bind_int64(picture, 1, owner);
            sqlite3_bind_text(picture, 2, path.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int64(picture, 3, entryId);
            check(sqlite3_step(picture), db);
            sqlite3_reset(picture);
        }
    }
    sqlite3_finalize(entry);
    sqlite3_finalize(picture);
    check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
}

// The four picture rows with their entry and its list, bare; how many were
// found.
int bare(sqlite3 *db, std::int64_t owner, const std::vector<std::string> &paths)
{
    sqlite3_stmt *st = nullptr;
    check(sqlite3_prepare_v2(
              db,
              "SELECT p.xfile, p.held_kind, j.jzbnum, j.fuser_id, j.jdate, j.jfid, j.jpicjson FROM pictures p "
              "JOIN journal j ON j.id = p.held_id WHERE p.xfile IN (?2, ?3, ?4, ?5) AND +p.owner_id = ?1",
              -1, &st, nullptr),
          db);
    sqlite3_bind_int64(st, 1, owner);
    for (int i = 0; i < 4; ++i)
        sqlite3_bind_text(st, 2 + i, paths[size_t(i)].c_str(), -1, SQLITE_TRANSIENT);
    int found = 0;
    while (sqlite3_step(st) == SQLITE_ROW)
        found += sqlite3_column_bytes(st, 2) > 0 && sqlite3_column_bytes(st, 6) > 0;
    sqlite3_finalize(st);
    return found;
}

} // namespace

int main(int argc, char **argv)
{
    const bool isShort = benchShort(argc, argv);
    QCoreApplication app(argc, argv);
    const int rows = argc > 1 ? std::max(10, std::atoi(argv[1])) : (isShort ? 20000 : 1000000);
    const int pairs = argc > 2 ? std::max(5, std::atoi(argv[2])) : (isShort ? 5 : 21);
    constexpr int batch = 50; // requests timed together, each side

    ServiceBench bench;
    sqlite3 *db = bench.db;
    const std::int64_t owner = bench.owner;
    const double filled = secondsOf([&] { fill(db, owner, rows); });
    std::printf("filled %d journal entries of one book (%d pictures) in %.1f s\n", rows, 4 * ((rows + 9) / 10), filled);

    const QString t = QString::number(vemo::requestSecondsOf(QDateTime::currentDateTime()));
    const QString token = bench.login(t);

    // The list of an entry in the middle of the book.
    const int entry = rows / 2 / 10 * 10;
    std::vector<std::string> paths;
    for (int slot = 0; slot < 4; ++slot)
        paths.push_back(pathOf(owner, 4 * entry + slot));
    const QStringList lines = {QStringLiteral("s=Wcos.getfiles"),
                               QStringLiteral("filesname=") + QString::fromStdString(listOf(owner, entry)),
                               QStringLiteral("token=") + token, QStringLiteral("t=") + t};
    // The client's signing is not the service's: the request is signed once.
    QStringList signedLines = lines;
    signedLines << QStringLiteral("sign=") + vemo::signDigest(lines);
    const std::string signedBody = vemo::formEncode(signedLines).toStdString();
    auto signedSlots = [&] {
        const Json reply = Json::parse(bench.post(lines), nullptr, false);
        int n = 0;
        if (reply.is_object() && reply.contains("data") && reply["data"].contains("items"))
            for (const Json &item : reply["data"]["items"])
                n += item.value("xtitle", "") == "发票" && item.value("xget", "") != "" && item.value("xput", "") != "";
        return n;
    };

    Goals goals;
    goals.require("the service signs the entry's four pictures", signedSlots() == 4);
    goals.require("the bare lookup finds them", bare(db, owner, paths) == 4);
    std::vector<double> serviceMs;
    comparePairs(
        goals, "Wcos.getfiles / bare lookup", pairs, 1.5,
        [&] {
            const double s = secondsOf([&] {
                for (int i = 0; i < batch; ++i)
                    bench.service->handleApi(signedBody, "application/x-www-form-urlencoded");
            });
            serviceMs.push_back(s * 1000 / batch);
            return s;
        },
        [&] {
            return secondsOf([&] {
                for (int i = 0; i < batch; ++i)
                    bare(db, owner, paths);
            });
        });
    goals.atMost("Wcos.getfiles, one request (median)", median(serviceMs), 5.0, "ms");
    return goals.exitCode();
}
