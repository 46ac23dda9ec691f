#pragma once

// The in-process service benchmarks' set-up: the service over a fresh
// folder (or a kept one) with the administrator "boss01", and a connection
// of their own to the same file for the bare SQLite loops they compare it
// with: the service's connection settings and SQL functions, driven
// through the plain C API.

#include "database.h"
#include "httpclient.h"
#include "service.h"
#include "signing.h"

#include <QStringList>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

// Ends the benchmark on an SQLite error.
inline void check(int rc, sqlite3 *db)
{
    if (rc != SQLITE_OK && rc != SQLITE_ROW && rc != SQLITE_DONE) {
        std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
        std::exit(1);
    }
}

inline double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct ServiceBench {
    QTemporaryDir dir;
    std::unique_ptr<vemo::service::Service> service;
    std::unique_ptr<vemo::service::Database> bare;
    sqlite3 *db = nullptr;      // the bare loops' own connection
    std::int64_t owner = 0;     // the administrator's account

    // keptDir: a folder that keeps its database from run to run; empty for
    // a fresh temporary one.
    explicit ServiceBench(const QString &keptDir = {})
    {
        const std::string data = (keptDir.isEmpty() ? dir.path() : keptDir).toStdString();
        vemo::service::ServiceConfig config;
        config.pbkdf2Iterations = 10000;
        service = std::make_unique<vemo::service::Service>(data, config);
        std::string why;
        if (!service->createAdmin("boss01", "secret-99", &why)) {
            std::fprintf(stderr, "admin: %s\n", why.c_str());
            std::exit(1);
        }
        bare = std::make_unique<vemo::service::Database>(vemo::service::Service::databaseFile(data));
        db = bare->handle();
        sqlite3_stmt *st = nullptr;
        check(sqlite3_prepare_v2(db, "SELECT id FROM users WHERE suser = 'boss01'", -1, &st, nullptr), db);
        check(sqlite3_step(st), db);
        owner = sqlite3_column_int64(st, 0);
        sqlite3_finalize(st);
    }

    // One signed API request answered in process.
    std::string post(QStringList lines)
    {
        lines << QStringLiteral("sign=") + vemo::signDigest(lines);
        const QByteArray body = vemo::formEncode(lines);
        return service->handleApi(std::string_view(body.constData(), size_t(body.size())),
                                  "application/x-www-form-urlencoded");
    }

    // The administrator's token, logging in at request time t.
    QString login(const QString &t)
    {
        const vemo::service::Json reply = vemo::service::Json::parse(
            post({QStringLiteral("s=wkuser.login"), QStringLiteral("u=boss01"),
                  QStringLiteral("p=") + vemo::md5Hex(QStringLiteral("secret-99")), QStringLiteral("t=") + t}));
        const std::string token = reply.value("data", vemo::service::Json::object()).value("token", std::string());
        if (token.empty()) {
            std::fprintf(stderr, "login failed: %s\n", reply.dump().c_str());
            std::exit(1);
        }
        return QString::fromStdString(token);
    }
    ServiceBench(const ServiceBench &) = delete;
    ServiceBench &operator=(const ServiceBench &) = delete;
};
