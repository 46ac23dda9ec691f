/*
 * Builds and runs the service program for the benchmarks that drive it over HTTP. RunningService's
 * constructor first prepares a data folder in process: an in-process Service creates the
 * administrator, then a direct SQLite connection fills the journal. Only after that block ends
 * does it start the program over the same folder and log in. The token it keeps goes into the
 * lines that listPageLines and entryLines build, and call sends those lines, with t and sign added
 * by apiBody, over a KeptConnection. storePicture chains several calls: ask for an upload slot,
 * PUT the bytes, save an entry naming them, then ask for the read value.
 */
#pragma once

// The set-up of the benchmarks that run the service program: a data folder
// with the administrator "boss01" and journal rows of its main book, the
// program over it, a token, and a picture an entry holds.

#include "benchkit.h"
#include "httpbench.h"
#include "servicebench.h"

#include <QByteArray>
#include <QDate>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <string>

// Copying is deleted so that one object alone stops the program and removes the folder. Members
// are destroyed in reverse order, so program goes before dir: the process is stopped before
// QTemporaryDir removes the folder it was using.
struct RunningService {
    QTemporaryDir dir;
    QProcess program;
    // The loopback port the started program listens on; every KeptConnection made later uses it.
    int port = 0;
    QString token;
    // Both stay empty until storePicture has succeeded.
    std::string picturePath, pictureGet; // "/pic/..." and its Authorization value

    // The folder with `rows` entries, the program started over it with
    // `args`, and the administrator logged in.
    RunningService(int rows, const QStringList &args = {})
    {
        {
            // A low PBKDF2 iteration count keeps hashing the administrator's password short during
            // set-up.
            vemo::service::ServiceConfig config;
            config.pbkdf2Iterations = 10000;
            // This Service lives only inside the inner block, so it is destroyed before the
            // separate program is started over the same folder.
            vemo::service::Service service(dir.path().toStdString(), config);
            std::string why;
            if (!service.createAdmin("boss01", "secret-99", &why))
                fail("admin: " + why);
            sqlite3 *db = nullptr;
            // Without SQLITE_OPEN_CREATE the open fails unless the Service above has already made
            // the file; check then ends the run.
            check(sqlite3_open_v2(vemo::service::Service::databaseFile(dir.path().toStdString()).c_str(), &db,
                                  SQLITE_OPEN_READWRITE, nullptr),
                  db);
            // fillJournal deletes every journal row and writes `rows` random ones for owner id 1,
            // dated 2020 to 2025, about one in 50 with the counterpart 张三. It ends with the cache
            // back at the service's size and the WAL truncated.
            fillJournal(db, 1, rows);
            sqlite3_close(db);
        }
        // The program's error output shows in the benchmark's own stderr; its standard output
        // stays in QProcess's channel.
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        port = startServiceOrExit(program, QStringLiteral(VEMOSERVICE_PATH), dir.path(), args);
        KeptConnection c("127.0.0.1", port);
        // The login lines carry neither t nor sign, because apiBody adds both when call sends
        // them.
        const vemo::service::Json j = call(c, {QStringLiteral("s=wkuser.login"), QStringLiteral("u=boss01"),
                                               QStringLiteral("p=") + vemo::md5Hex(QStringLiteral("secret-99"))});
        // A failed call returns an empty object, and value() then falls back to its defaults, so
        // any failure leaves the token empty.
        token = QString::fromStdString(j.value("data", vemo::service::Json::object()).value("token", std::string()));
        if (token.isEmpty())
            fail("login failed");
    }
    // terminate asks the program to quit, and waitForFinished waits up to 10000 ms for it to end
    // before the members are destroyed.
    ~RunningService()
    {
        program.terminate();
        program.waitForFinished(10000);
    }
    RunningService(const RunningService &) = delete;
    RunningService &operator=(const RunningService &) = delete;

    // Being [[noreturn]] lets a caller end a branch with it. Every set-up failure ends the whole
    // benchmark with exit status 1.
    [[noreturn]] static void fail(const std::string &why)
    {
        std::fprintf(stderr, "bench: %s\n", why.c_str());
        std::exit(1);
    }

    // One API call; an empty object without an HTTP 200 reply.
    vemo::service::Json call(KeptConnection &c, const QStringList &lines, int timeoutMs = 60000) const
    {
        int status = 0;
        std::string reply;
        const bool ok = c.exchange("POST", "/api", apiBody(lines),
                                   "Content-Type: application/x-www-form-urlencoded\r\n", status, reply, timeoutMs);
        // Parsing with exceptions off (third argument false) turns a body that is not JSON into a
        // value that is not an object. For example, a 500 reply skips the parse, yields a null
        // Json, and is_object then gives the empty object.
        const vemo::service::Json j = ok && status == 200 ? vemo::service::Json::parse(reply, nullptr, false)
                                                           : vemo::service::Json();
        return j.is_object() ? j : vemo::service::Json::object();
    }

    static bool succeeded(const vemo::service::Json &j)
    {
        // Both the outer ret and the inner data.code must be 200. A missing member reads 0 and
        // fails, and so does the empty object that call returns on any failure.
        return j.value("ret", 0) == 200 && j.value("data", vemo::service::Json::object()).value("code", 0) == 200;
    }

    // Page 1 of the main book's income entries, 20 a page.
    QStringList listPageLines() const
    {
        // Unlike firstPageLines, this also sends empty xkey1 and xkey2; t and sign are added when
        // the lines are sent.
        return {QStringLiteral("s=Wjzblist.getListpage"),
                QStringLiteral("page=1"),
                QStringLiteral("perpage=20"),
                QStringLiteral("fs2z=sr"),
                QStringLiteral("sdate=2020-01-01"),
                QStringLiteral("edate=2099-12-31"),
                QStringLiteral("fjzb=sys"),
                QStringLiteral("xlike="),
                QStringLiteral("xkey1="),
                QStringLiteral("xkey2="),
                QStringLiteral("xsort=0"),
                QStringLiteral("token=") + token};
    }

    // An entry of the main book with these further lines.
    QStringList entryLines(const QStringList &more = {}) const
    {
        // The jid is fixed and the date is today's. A non-empty `more` replaces the default
        // jpicjson=[] line rather than adding to it, so a caller passing lines must bring its own
        // jpicjson.
        return QStringList{QStringLiteral("s=wjzblist.jzbinsert"), QStringLiteral("jid=250314093015123"),
                           QStringLiteral("jdate=") + QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")),
                           QStringLiteral("jleixing=销售收入"), QStringLiteral("jxiangmu="), QStringLiteral("jmark="),
                           QStringLiteral("jcom=张三"), QStringLiteral("jmoney=12.50"), QStringLiteral("jother1="),
                           QStringLiteral("jother2="), QStringLiteral("jbank=现金"), QStringLiteral("fs2z=sr"),
                           QStringLiteral("fjzb=sys"), QStringLiteral("fname=x"), QStringLiteral("jfid="),
                           QStringLiteral("id=0"), QStringLiteral("jxmoney=0"), QStringLiteral("token=") + token}
            + (more.isEmpty() ? QStringList{QStringLiteral("jpicjson=[]")} : more);
    }

    // Stores a picture of `bytes` bytes, held by a new entry; sets
    // picturePath and pictureGet.
    void storePicture(int bytes)
    {
        using vemo::service::Json;
        // The first getfiles, with an empty name list, supplies items[0].xnew: xfile is the name
        // to upload under and xput the Authorization value for the PUT.
        KeptConnection c("127.0.0.1", port);
        const Json slot = call(c, {QStringLiteral("s=Wcos.getfiles"), QStringLiteral("filesname=[]"),
                                   QStringLiteral("token=") + token})["data"]["items"][0]["xnew"];
        const std::string xfile = slot.value("xfile", std::string());
        // The first three bytes are overwritten with fixed values, so `bytes` must be at least 3
        // for these writes to stay in range.
        std::string content(size_t(bytes), 'p');
        content[0] = char(0xFF);
        content[1] = char(0xD8);
        content[2] = char(0xFF);
        int status = 0;
        std::string reply;
        // An empty slot name, a failed exchange or any status other than 200 ends the run.
        if (xfile.empty()
            || !c.exchange("PUT", "/pic/" + xfile, content, "Authorization: " + slot.value("xput", std::string()) + "\r\n",
                           status, reply)
            || status != 200)
            fail("picture upload failed");
        // The picture list is a JSON array of one object naming the upload. The same text is saved
        // with the entry and then sent back to getfiles.
        const std::string list = Json::array({{{"picname", xfile}, {"pictitle", "p"}, {"picindex", 0}}}).dump();
        if (!succeeded(call(c, entryLines({QStringLiteral("jpicjson=") + QString::fromStdString(list)}))))
            fail("entry with the picture failed");
        // The second getfiles names the stored picture, and items[0].xget is the Authorization
        // value for reading it back.
        const Json held = call(c, {QStringLiteral("s=Wcos.getfiles"), QStringLiteral("filesname=") + QString::fromStdString(list),
                                   QStringLiteral("token=") + token})["data"]["items"][0];
        picturePath = "/pic/" + xfile;
        pictureGet = held.value("xget", std::string());
        if (pictureGet.empty())
            fail("no value to read the picture");
    }

    // Reads /proc for the started program's pid, so VmRSS or VmHWM are the service's figures, not
    // the benchmark's; -1 when the field is not found.
    long long kib(const char *field) const { return procStatusKiB(program.processId(), field); }
};
