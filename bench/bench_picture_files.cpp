// Attachment list speed: "Wcos.getfiles" with four stored paths answered by
// the service (form, signature, session, the picture records with their
// holding entries, the rights of each, twelve signed values, JSON) on a book
// of N journal entries, beside the bare indexed lookup of the same four
// picture rows with their entries through the SQLite C API on the same file.
// Usage: bench_picture_files [entries] [repeats]

#include "clock.h"
#include "httpclient.h"
#include "service.h"
#include "servicebench.h"
#include "signing.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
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

// N entries of one book; every tenth holds a picture of its own.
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
        const std::string path = pathOf(owner, i);
        const std::string json = pictured ? R"([{"picname":")" + path + R"(","pictitle":"发票","picindex":0}])" : "[]";
        const std::string jid = std::to_string(250000000000000LL + i);
        sqlite3_bind_int64(entry, 1, owner);
        sqlite3_bind_text(entry, 2, jid.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(entry, 3, json.c_str(), -1, SQLITE_TRANSIENT);
        check(sqlite3_step(entry), db);
        sqlite3_reset(entry);
        if (pictured) {
            sqlite3_bind_int64(picture, 1, owner);
            sqlite3_bind_text(picture, 2, path.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int64(picture, 3, sqlite3_last_insert_rowid(db));
            check(sqlite3_step(picture), db);
            sqlite3_reset(picture);
        }
    }
    sqlite3_finalize(entry);
    sqlite3_finalize(picture);
    check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
}

// The four picture rows with their entries, bare; how many were found.
int bare(sqlite3 *db, std::int64_t owner, const std::vector<std::string> &paths)
{
    sqlite3_stmt *st = nullptr;
    check(sqlite3_prepare_v2(db,
        "SELECT p.xfile, p.held_kind, j.jzbnum, j.fuser_id, j.jdate, j.jfid FROM pictures p "
        "JOIN journal j ON j.id = p.held_id WHERE p.xfile IN (?2, ?3, ?4, ?5) AND +p.owner_id = ?1", -1, &st, nullptr), db);
    sqlite3_bind_int64(st, 1, owner);
    for (int i = 0; i < 4; ++i)
        sqlite3_bind_text(st, 2 + i, paths[size_t(i)].c_str(), -1, SQLITE_TRANSIENT);
    int found = 0;
    while (sqlite3_step(st) == SQLITE_ROW)
        found += sqlite3_column_bytes(st, 2) > 0;
    sqlite3_finalize(st);
    return found;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int rows = argc > 1 ? std::atoi(argv[1]) : 1000000;
    const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 501;

    ServiceBench bench;
    sqlite3 *db = bench.db;
    const std::int64_t owner = bench.owner;
    QElapsedTimer timer;
    timer.start();
    fill(db, owner, rows);
    std::printf("filled %d journal entries of one book (%d pictures) in %.1f s\n", rows, (rows + 9) / 10,
                double(timer.elapsed()) / 1000.0);

    const QString t = QString::number(vemo::requestSecondsOf(QDateTime::currentDateTime()));
    const QString token = bench.login(t);

    // Four pictures spread over the book.
    std::vector<std::string> paths;
    Json list = Json::array();
    for (int slot = 0; slot < 4; ++slot) {
        const int entry = ((rows - 1) / 10 / 4 * slot + 7) * 10;
        paths.push_back(pathOf(owner, entry));
        list.push_back({{"picname", paths.back()}, {"pictitle", "发票"}, {"picindex", slot}});
    }
    const QStringList lines = {QStringLiteral("s=Wcos.getfiles"),
                               QStringLiteral("filesname=") + QString::fromStdString(list.dump()),
                               QStringLiteral("token=") + token, QStringLiteral("t=") + t};
    const Json reply = Json::parse(bench.post(lines));
    int signedSlots = 0;
    for (const Json &item : reply["data"]["items"])
        signedSlots += item["xtitle"] == "发票" && item["xput"] != "";
    if (signedSlots != 4 || bare(db, owner, paths) != 4) {
        std::fprintf(stderr, "expected four held pictures: %s\n", reply.dump().c_str());
        return 1;
    }

    std::vector<double> serviceMs, bareMs;
    for (int r = 0; r < repeats; ++r) {
        auto start = std::chrono::steady_clock::now();
        bench.post(lines);
        serviceMs.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        start = std::chrono::steady_clock::now();
        bare(db, owner, paths);
        bareMs.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    const double s = median(serviceMs), b = median(bareMs);
    std::printf("Wcos.getfiles, four paths: %.3f ms (median of %d)\n", s, repeats);
    std::printf("bare lookup of the four rows: %.3f ms\n", b);
    std::printf("ratio %.2f (target at most 1.5), %s 5 ms\n", s / b, s < 5.0 ? "under" : "NOT under");
    return 0;
}
