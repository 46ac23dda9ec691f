#pragma once

// A service with an administrator logged in, and the means to add
// sub-users, account books and members straight into its database, for
// the tests of the ledger methods.

#include "servicetest.h"

#include "database.h"
#include "secrets.h"

#include <QDate>

#include <initializer_list>
#include <map>

namespace vemo::test {

class LedgerService {
public:
    // extraArgs: further vemoservice options.
    explicit LedgerService(QStringList extraArgs = {}) : service(std::move(extraArgs))
    {
        if (!service.ok() || !service.createAdmin(QStringLiteral("boss01"), QStringLiteral("secret-99")))
            return;
        admin = login(QStringLiteral("boss01"), QStringLiteral("secret-99"));
    }

    bool ok() const { return !admin.isEmpty(); }

    QString login(const QString &user, const QString &password) const
    {
        const Json j = parse(service.post(loginFields(user, password)));
        return succeeded(j) ? QString::fromStdString(j["data"]["token"].get<std::string>()) : QString();
    }

    vemo::service::Database database() const
    {
        return vemo::service::Database(vemo::service::Service::databaseFile(service.dataDir().toStdString()));
    }

    // The administrator's user id (its account).
    std::int64_t adminId() const { return userId(QStringLiteral("boss01")); }

    std::int64_t userId(const QString &suser) const
    {
        auto db = database();
        auto st = db.prepare("SELECT id FROM users WHERE suser = ?1");
        st.bind(1, suser.toStdString());
        return st.step() ? st.intAt(0) : 0;
    }

    // A sub-user of `parent` (default: boss01) with the rights codes joined
    // with "," ("x" for none); returns its token.
    QString addSubUser(const QString &suser, const QString &rights, const QString &parent = QStringLiteral("boss01"))
    {
        {
            auto db = database();
            db.prepare("INSERT INTO users (suser, sname, pwhash, parent_id, sauth, created) "
                       "VALUES (?1, ?2, ?3, ?4, ?5, '2025-01-01 00:00:00')")
                .bind(1, suser.toStdString())
                .bind(2, (suser + QStringLiteral("的名字")).toStdString())
                .bind(3, vemo::service::hashPassword(vemo::md5Hex(QStringLiteral("pass-") + suser).toStdString(), 10000))
                .bind(4, userId(parent))
                .bind(5, rights.toStdString())
                .run();
        }
        return login(suser, QStringLiteral("pass-") + suser);
    }

    // A book of `owner`'s account with the given member sub-users.
    void addBook(const QString &jzbnum, std::initializer_list<QString> members,
                 const QString &owner = QStringLiteral("boss01"))
    {
        auto db = database();
        db.prepare("INSERT INTO books (owner_id, jzbnum, jzbname) VALUES (?1, ?2, ?2)")
            .bind(1, userId(owner))
            .bind(2, jzbnum.toStdString())
            .run();
        const std::int64_t book = db.lastInsertId();
        for (const QString &m : members)
            db.prepare("INSERT INTO book_members (book_id, user_id) VALUES (?1, ?2)").bind(1, book).bind(2, userId(m)).run();
    }

    // Posts the method with the fields, "token" and "t".
    Json call(const QString &token, const QString &method, const QStringList &fields) const
    {
        QStringList lines = fields;
        lines << QStringLiteral("s=") + method << QStringLiteral("token=") + token << QStringLiteral("t=") + nowT();
        return parse(service.post(lines));
    }

    // "name=value" lines of the fields with the changes applied; a change to
    // "<absent>" leaves the field out.
    static QStringList linesOf(std::map<QString, QString> fields, const std::map<QString, QString> &changes)
    {
        for (const auto &[k, v] : changes)
            fields[k] = v;
        QStringList lines;
        for (const auto &[k, v] : fields)
            if (v != QStringLiteral("<absent>"))
                lines << k + u'=' + v;
        return lines;
    }

    // The lines of an editor's insert, with these fields replaced or added.
    static QStringList entryFields(const std::map<QString, QString> &changes = {})
    {
        std::map<QString, QString> f = {
            {QStringLiteral("jid"), QStringLiteral("250314093015123")},
            {QStringLiteral("jdate"), thisMonthDay()},
            {QStringLiteral("jleixing"), QStringLiteral("销售收入")},
            {QStringLiteral("jxiangmu"), QString()},
            {QStringLiteral("jmark"), QString()},
            {QStringLiteral("jcom"), QStringLiteral("张三")},
            {QStringLiteral("jmoney"), QStringLiteral("12.50")},
            {QStringLiteral("jother1"), QString()},
            {QStringLiteral("jother2"), QString()},
            {QStringLiteral("jbank"), QStringLiteral("现金")},
            {QStringLiteral("fs2z"), QStringLiteral("sr")},
            {QStringLiteral("fjzb"), QStringLiteral("sys")},
            {QStringLiteral("fname"), QStringLiteral("客户端写的名字")},
            {QStringLiteral("jpicjson"), QStringLiteral("[]")},
            {QStringLiteral("jfid"), QString()},
            {QStringLiteral("id"), QStringLiteral("0")},
            {QStringLiteral("jxmoney"), QStringLiteral("0")},
        };
        return linesOf(std::move(f), changes);
    }

    // The lines of the receivable and payable editor's insert, with these
    // fields replaced or added.
    static QStringList recordFields(const std::map<QString, QString> &changes = {})
    {
        std::map<QString, QString> f = {
            {QStringLiteral("yid"), QStringLiteral("Y250314093015123")},
            {QStringLiteral("ydate"), thisMonthDay()},
            {QStringLiteral("ylastdate"), QStringLiteral("2099-06-30")},
            {QStringLiteral("yxiangmu"), QString()},
            {QStringLiteral("ycom"), QStringLiteral("李四公司")},
            {QStringLiteral("ymoney"), QStringLiteral("100.00")},
            {QStringLiteral("yleixing"), QStringLiteral("货款")},
            {QStringLiteral("yother1"), QString()},
            {QStringLiteral("ypeople"), QString()},
            {QStringLiteral("fs2z"), QStringLiteral("sr")},
            {QStringLiteral("fjzb"), QStringLiteral("sys")},
            {QStringLiteral("fname"), QStringLiteral("客户端写的名字")},
            {QStringLiteral("ypicjson"), QStringLiteral("[]")},
            {QStringLiteral("id"), QStringLiteral("0")},
        };
        return linesOf(std::move(f), changes);
    }

    // Adds a receivable or payable as `token`; returns its id (0 when refused).
    std::int64_t addRecord(const QString &token, const std::map<QString, QString> &changes = {}) const
    {
        const Json j = call(token, QStringLiteral("wysyflist.jzbinsert"), recordFields(changes));
        return succeeded(j) ? j["data"]["id"].get<std::int64_t>() : 0;
    }

    // Stores a receivable or payable straight into the database; its maker
    // is the user of that login name (none when there is no such user).
    std::int64_t storeRecord(const std::string &yid, const std::string &ydate, std::int64_t cents,
                             const std::string &fuser, const std::string &jzbnum = "sys",
                             const std::string &fs2z = "sr") const
    {
        auto db = database();
        db.prepare("INSERT INTO ysyf (owner_id, jzbnum, fs2z, yid, ydate, ylastdate, ycom, ymoney, fuser, fname, created, "
                   "fuser_id) VALUES (?1, ?2, ?3, ?4, ?5, '2099-01-01', '李四', ?6, ?7, ?7, '', "
                   "(SELECT id FROM users WHERE suser = ?7 COLLATE BINARY))")
            .bind(1, adminId())
            .bind(2, jzbnum)
            .bind(3, fs2z)
            .bind(4, yid)
            .bind(5, ydate)
            .bind(6, cents)
            .bind(7, fuser)
            .run();
        return db.lastInsertId();
    }

    // The list request of a plain query, with these fields replaced.
    static QStringList listFields(const std::map<QString, QString> &changes = {})
    {
        std::map<QString, QString> f = {
            {QStringLiteral("page"), QStringLiteral("1")},      {QStringLiteral("perpage"), QStringLiteral("20")},
            {QStringLiteral("fs2z"), QStringLiteral("sr")},     {QStringLiteral("sdate"), QStringLiteral("2000-01-01")},
            {QStringLiteral("edate"), QStringLiteral("2099-12-31")}, {QStringLiteral("fjzb"), QStringLiteral("sys")},
            {QStringLiteral("xlike"), QString()},               {QStringLiteral("xkey1"), QString()},
            {QStringLiteral("xkey2"), QString()},               {QStringLiteral("xsort"), QStringLiteral("0")},
        };
        return linesOf(std::move(f), changes);
    }

    // Adds an entry as `token`; returns its id (0 when refused).
    std::int64_t addEntry(const QString &token, const std::map<QString, QString> &changes = {}) const
    {
        const Json j = call(token, QStringLiteral("wjzblist.jzbinsert"), entryFields(changes));
        return succeeded(j) ? j["data"]["id"].get<std::int64_t>() : 0;
    }

    // Stores an entry straight into the database (any date, any maker); its
    // maker is the user of that login name (none when there is no such user).
    std::int64_t storeEntry(const std::string &jdate, std::int64_t cents, const std::string &fuser,
                            const std::string &jzbnum = "sys", const std::string &fs2z = "sr",
                            const std::string &jleixing = "销售收入") const
    {
        auto db = database();
        db.prepare("INSERT INTO journal (owner_id, jzbnum, fs2z, jdate, jleixing, jbank, jmoney, fuser, fname, created, "
                   "fuser_id) VALUES (?1, ?2, ?3, ?4, ?5, '现金', ?6, ?7, ?7, '', "
                   "(SELECT id FROM users WHERE suser = ?7 COLLATE BINARY))")
            .bind(1, adminId())
            .bind(2, jzbnum)
            .bind(3, fs2z)
            .bind(4, jdate)
            .bind(5, jleixing)
            .bind(6, cents)
            .bind(7, fuser)
            .run();
        return db.lastInsertId();
    }

    static QString thisMonthDay() { return QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")); }
    static QString otherMonthDay()
    {
        return QDate::currentDate().addMonths(-2).toString(QStringLiteral("yyyy-MM-dd"));
    }

    ServiceProcess service;
    QString admin; // the administrator's token
};

} // namespace vemo::test
