/*
 * Tests the lookup list helpers. FenleiMatches filters names by a keyword. ReadFenleiChange reads
 * xstatus, id and fname from a reply's data. ApplyFenleiChange applies that change to a
 * MemDataset, finding the row by the id that was sent. fill and names build a three-row dataset
 * and print it as id:name.
 */
#include "u_fenlei_sel.h"

#include "dataset.h"

#include <gtest/gtest.h>

using namespace vemo;
using namespace vemo::ledger;

namespace {

void fill(MemDataset &ds, const QList<std::pair<QString, QString>> &rows)
{
    // id is the key field, and each row gets the same fuser.
    ds.addField(QStringLiteral("id"), FieldType::String).key = true;
    ds.addField(QStringLiteral("fname"), FieldType::String);
    ds.addField(QStringLiteral("fuser"), FieldType::String);
    ds.open();
    for (const auto &[id, name] : rows)
        ds.appendRow({id, name, QStringLiteral("alice01")});
}

QStringList names(const MemDataset &ds)
{
    QStringList out;
    for (int r = 0; r < ds.recordCount(); ++r)
        out << ds.value(r, QStringLiteral("id")).toString() + QLatin1Char(':')
                   + ds.value(r, QStringLiteral("fname")).toString();
    return out;
}

} // namespace

TEST(FenleiFilter, LiteralMatchOfTheKeywordAsTyped)
{
    struct Case {
        QString name, keyword;
        bool shown;
    };
    // The match is a literal, case-sensitive substring test. A keyword of only blanks shows every
    // name. Any other keyword keeps its blanks, so " 银行" misses "工商银行".
    const Case cases[] = {
        {"工商银行", "", true},      {"工商银行", "   ", true},   // blanks show every value
        {"工商银行", "银行", true},  {"工商银行", "招商", false},
        {"工商银行", " 银行", false}, {"A 银行 B", " 银行 ", true}, // blanks around the keyword count
        {"100%", "%", true},        {"100", "%", false},         // no wildcards
        {"a_b", "_", true},         {"ab", "_", false},
        {"it's", "'", true},        {"abc", "*", false},
        {"Cash", "cash", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FenleiMatches(c.name, c.keyword), c.shown)
            << c.name.toStdString() << " / '" << c.keyword.toStdString() << "'";
}

TEST(FenleiReply, ChangesActOnTheRowsHeld)
{
    struct Case {
        const char *label;
        int current;
        FenleiChange change;
        QString sentId;
        QStringList after;
        int currentAfter;
    };
    // "add" inserts at the current row and keeps that row current, or appends and makes the new
    // row current when none is current. "edit" and "del" act on the row of sentId. An unknown id
    // or status changes nothing.
    const Case cases[] = {
        {"add at the current row", 1, {"add", "9", "新值"}, "", {"1:甲", "9:新值", "2:乙", "3:丙"}, 1},
        {"add with no current row", -1, {"add", "9", "新值"}, "", {"1:甲", "2:乙", "3:丙", "9:新值"}, 3},
        // The row whose id was sent, though another row is current now.
        {"rename", 0, {"edit", "", "改名"}, "3", {"1:甲", "2:乙", "3:改名"}, 0},
        {"delete", 0, {"del", "", ""}, "2", {"1:甲", "3:丙"}, 0},
        {"delete of a row gone", 0, {"del", "", ""}, "7", {"1:甲", "2:乙", "3:丙"}, 0},
        {"another status", 1, {"other", "9", "x"}, "1", {"1:甲", "2:乙", "3:丙"}, 1},
    };
    for (const Case &c : cases) {
        MemDataset ds;
        fill(ds, {{"1", "甲"}, {"2", "乙"}, {"3", "丙"}});
        ds.setCurrentRow(c.current);
        ApplyFenleiChange(ds, c.change, c.sentId);
        EXPECT_EQ(names(ds), c.after) << c.label;
        EXPECT_EQ(ds.currentRow(), c.currentAfter) << c.label;
    }
}

TEST(FenleiReply, ReadsStatusIdAndName)
{
    // The numeric id 12 is read as the text "12". Data without xstatus gives an empty status.
    const auto data = nlohmann::ordered_json::parse(R"({"code":200,"msg":"","xstatus":"add","id":12,"fname":"现金"})");
    const FenleiChange c = ReadFenleiChange(data);
    EXPECT_EQ(c.xstatus, QStringLiteral("add"));
    EXPECT_EQ(c.id, QStringLiteral("12"));
    EXPECT_EQ(c.fname, QStringLiteral("现金"));
    EXPECT_EQ(ReadFenleiChange(nlohmann::ordered_json::parse(R"({"code":200})")).xstatus, QString());
}
