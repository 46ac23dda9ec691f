#pragma once

// A small fixed ledger of journal entries and receivables in two account
// books, written straight into a vemoservice database file; the comment of
// fillStatsLedger gives what the statistics must sum to.

#include <sqlite3.h>

#include <QString>

#include <cstdint>
#include <string>

namespace vemo::test {

// Runs SQL against the file; false with the error on failure.
inline bool execSql(const QString &dbFile, const std::string &sql, std::string *error = nullptr)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open(dbFile.toUtf8().constData(), &db) != SQLITE_OK) {
        if (error)
            *error = sqlite3_errmsg(db);
        sqlite3_close(db);
        return false;
    }
    sqlite3_busy_timeout(db, 10000);
    char *msg = nullptr;
    const bool ok = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &msg) == SQLITE_OK;
    if (!ok && error)
        *error = msg ? msg : "SQL error";
    sqlite3_free(msg);
    sqlite3_close(db);
    return ok;
}

// Rows of the administrator `admin`'s books "sys" and "b2" (the book
// itself is not made here).
//
// Journal of "sys" in 2026-03/04 (cents): income 工资 10000 and 25055,
// 收款 3000 and 2050 settling Y1; expense 餐饮 -3000 and -10, 交通 -1234,
// 付款 -8000 settling Y2; one entry on 2026-05-01 outside the range, and an
// entry of book "b2" inside it (also naming Y1 in "jfid").
//
// Receivables of "sys": Y1 receivable 10000 (paid 5050), Y3 receivable 2000
// on 2026-04-20 (unpaid); Y2 payable 8000 (paid 8000), Y4 payable 4000 on
// 2026-04-01 with an empty counterpart; Y9 outside the range; Y5 in "b2".
inline bool fillStatsLedger(const QString &dbFile, const std::string &admin, std::string *error = nullptr)
{
    const std::string owner = "(SELECT id FROM users WHERE suser = '" + admin + "')";
    const std::string j = "INSERT INTO journal (owner_id, jzbnum, fs2z, jid, jdate, jleixing, jbank, jmoney, jcom, "
                          "jxiangmu, jmark, jother1, jother2, jfid, fuser, fname, created) VALUES ("
                          + owner + ", ";
    const std::string y = "INSERT INTO ysyf (owner_id, jzbnum, fs2z, yid, ydate, ylastdate, yleixing, ycom, ymoney, "
                          "yxiangmu, ypeople, yother1, fuser, fname, created) VALUES ("
                          + owner + ", ";
    std::string sql = "BEGIN;";
    const char *journal[] = {
        "'sys','sr','J1','2026-03-05','工资','现金',10000,'甲公司','项目A','月初','备一','三月工资','','boss01','老板'",
        "'sys','zc','J2','2026-03-20','餐饮','现金',-3000,'乙饭店','项目A','','','午餐','','boss01','老板'",
        "'sys','sr','J3','2026-04-02','工资','银行',25055,'甲公司','项目B','','','四月工资','','boss01','老板'",
        "'sys','zc','J4','2026-04-15','餐饮','银行',-10,'乙饭店','','','','找零','','clerk01','记账员'",
        "'sys','zc','J5','2026-04-15','交通','银行',-1234,'丙车行','项目B','出差','','打车','','clerk01','记账员'",
        "'sys','sr','J6','2026-03-25','收款','银行',3000,'甲公司','','','','回款一','Y1','boss01','老板'",
        "'sys','sr','J7','2026-04-10','收款','银行',2050,'甲公司','','','','回款二','Y1','boss01','老板'",
        "'sys','zc','J8','2026-04-11','付款','银行',-8000,'乙饭店','','','','还款','Y2','boss01','老板'",
        "'sys','sr','J9','2026-05-01','工资','现金',99900,'甲公司','','','','五月','','boss01','老板'",
        "'b2','sr','K1','2026-03-06','工资','现金',500000,'甲公司','','','','别的账套','Y1','boss01','老板'",
    };
    for (const char *row : journal)
        sql += j + row + ",'now');";
    const char *ysyf[] = {
        "'sys','sr','Y1','2026-03-10','2026-06-30','货款','甲公司',10000,'项目A','张三','首批','boss01','老板'",
        "'sys','zc','Y2','2026-03-12','2026-06-30','房租','乙饭店',8000,'项目A','李四','','boss01','老板'",
        "'sys','zc','Y4','2026-04-01','2026-06-30','房租','',4000,'项目B','李四','','clerk01','记账员'",
        "'sys','sr','Y3','2026-04-20','2026-06-30','货款','丙车行',2000,'项目B','张三','','clerk01','记账员'",
        "'sys','sr','Y9','2026-05-02','2026-06-30','货款','甲公司',70000,'','','','boss01','老板'",
        "'b2','sr','Y5','2026-03-15','2026-06-30','货款','甲公司',30000,'','','','boss01','老板'",
    };
    for (const char *row : ysyf)
        sql += y + row + ",'now');";
    sql += "COMMIT;";
    return execSql(dbFile, sql, error);
}

} // namespace vemo::test
