/*
 * Tests exporting a data grid to .xls and .xlsx workbooks, and the BIFF8 writer beneath that
 * export. The export tests build a dataset with seven fields and a grid that moves one column to
 * the front and hides another. They run the export with queued dialog answers, then read the file
 * back through an external Python script and compare the JSON it prints. The fixture fixes the
 * clock so that suggested file names are predictable, and restores it afterwards. The lower tests
 * call the writer directly and parse the raw record stream and compound-file header byte by byte,
 * checking limits that the external reader does not enforce.
 */
#include "biff8writer.h"
#include "clock.h"
#include "datagrid.h"
#include "dataset.h"
#include "dialogs.h"
#include "export.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using vemo::FieldType;
using Json = nlohmann::ordered_json;

namespace {

// Reads a workbook with xlrd, an independent reader; option is one of the
// reader's ("--summary", "--formats").
Json readWorkbook(const QString &path, const QString &option = QString())
{
    // Runs the reader script under the system python3 with a five-minute timeout. A crash, nonzero
    // exit or timeout is recorded as a test failure and an empty object is returned, so no output
    // is parsed.
    QProcess p;
    QStringList args{QStringLiteral(VEMO_TEST_SOURCE_DIR "/core/read_workbook.py"), path};
    if (!option.isEmpty())
        args << option;
    p.start(QStringLiteral("/usr/bin/python3"), args);
    if (!p.waitForFinished(300000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        ADD_FAILURE() << "xlrd could not read " << path.toStdString() << ": "
                      << p.readAllStandardError().toStdString();
        return Json::object();
    }
    return Json::parse(p.readAllStandardOutput().toStdString());
}

// Checks that the reader classified the cell as text and returns its value. If the value is not a
// string it returns an empty string, so a wrong cell gives an ordinary mismatch instead of a JSON
// type exception.
std::string text(const Json &cell)
{
    EXPECT_EQ(cell["t"], "text") << cell.dump();
    return cell["v"].is_string() ? cell["v"].get<std::string>() : std::string();
}

// Checks that the cell was read as a number and returns it. If the value is not numeric it returns
// -1, so the mismatch is reported by the caller's comparison.
double number(const Json &cell)
{
    EXPECT_EQ(cell["t"], "number") << cell.dump();
    return cell["v"].is_number() ? cell["v"].get<double>() : -1;
}

class ExportFixture : public ::testing::Test {
protected:
    // The grid moves jmoney to the front and hides jnote, so exports carry six columns: 金额, 编号,
    // 日期, 类别, 数量, 比例. The fixed clock is installed first, so the timestamp in suggested file names
    // is 20250314213015.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        vemo::setClock(&fixed);
        ds.addField("jid", FieldType::String, "编号");
        ds.addField("jdate", FieldType::Date, "日期");
        ds.addField("jtype", FieldType::String, "类别");
        ds.addField("jmoney", FieldType::Currency, "金额");
        ds.addField("jnum", FieldType::Integer, "数量");
        ds.addField("jrate", FieldType::Float, "比例");
        ds.addField("jnote", FieldType::String, "备注");
        grid.setObjectName("dbg_jzbsr");
        grid.setDataset(&ds);
        grid.moveColumn("jmoney", 0);     // 金额 first
        grid.setColumnVisible("jnote", false);
    }
    // Removes the fixed clock so later tests see real time again; the clock object itself is a
    // fixture member and ends with the fixture.
    void TearDown() override { vemo::setClock(nullptr); }

    // Replaces the dataset's records with generated ones. Record i has id Ji, amount i + 0.25 and
    // quantity i, and its type is 工资收入 for even i and 餐饮费用 for odd i. For example, record 3 is J3,
    // 3.25, 3, 餐饮费用. Every jnote holds the marker that the first test looks for in the output.
    void load(int rows)
    {
        Json items = Json::array();
        for (int i = 0; i < rows; ++i)
            items.push_back({{"jid", "J" + std::to_string(i)},
                             {"jdate", "2025-03-14"},
                             {"jtype", i % 2 ? "餐饮费用" : "工资收入"},
                             {"jmoney", i + 0.25},
                             {"jnum", i},
                             {"jrate", 0.5},
                             {"jnote", "隐藏"}});
        vemo::JsonItemsToDataset(ds, items);
    }

    QString path(const QString &name) const { return dir.filePath(name); }

    // Holds the output files; with Qt's default auto-removal it is deleted with its contents when
    // the fixture ends.
    QTemporaryDir dir;
    vemo::FixedClock fixed{QDateTime(QDate(2025, 3, 14), QTime(21, 30, 15))};
    // Records each dialog call and supplies the queued file and confirmation answers; with no file
    // answer queued, the save dialog counts as cancelled.
    vemo::ScopedRecordingDialogs rec;
    vemo::MemDataset ds;
    vemo::DataGrid grid;
};

// Runs each parameterised test twice, with the parameter being the file suffix .xls or .xlsx.
class ExportFormats : public ExportFixture, public ::testing::WithParamInterface<const char *> {};

} // namespace

// Dataset row 2 becomes sheet row 3 because the title row comes first. Its emptied amount and type
// must come back as empty cells, not as 0 or an empty string, and no cell may hold the hidden
// jnote value.
TEST_P(ExportFormats, VisibleColumnsInVisualOrderWithTypedCells)
{
    load(3);
    ds.setValue(2, ds.fieldIndex("jmoney"), QVariant()); // an empty number stays an empty cell
    ds.setValue(2, ds.fieldIndex("jtype"), QString(""));  // so does an empty text, in both formats
    // The cursor is put on record 1 so the test can check that exporting, which visits every
    // record, leaves it there.
    ds.setCurrentRow(1);
    const QString file = path(QStringLiteral("out") + GetParam());
    rec->fileAnswers << file;
    vemo::ExportGridToExcel(&grid, QStringLiteral("日常记账收入"));

    // Only the save dialog is expected, and on failure the recorded messages are printed. The
    // dialog text joins the filter, the default suffix and the suggested name, which is the title
    // followed by the fixed clock's timestamp.
    ASSERT_EQ(rec->calls.size(), 1) << rec->messages().join("|").toStdString();
    EXPECT_EQ(rec->calls[0].kind, "save");
    EXPECT_EQ(rec->calls[0].title, "表格另存为");
    EXPECT_EQ(rec->calls[0].text, "Excel文件 (*.xlsx *.xls)|.xls|日常记账收入20250314213015");
    EXPECT_EQ(ds.currentRow(), 1);

    const Json book = readWorkbook(file);
    ASSERT_EQ(book["sheets"].size(), 1u);
    const Json &sheet = book["sheets"][0];
    EXPECT_EQ(sheet["name"], "日常记账收入");
    const Json &rows = sheet["rows"];
    ASSERT_EQ(rows.size(), 4u);
    const std::vector<std::string> titles{"金额", "编号", "日期", "类别", "数量", "比例"};
    ASSERT_EQ(rows[0].size(), titles.size());
    for (size_t c = 0; c < titles.size(); ++c)
        EXPECT_EQ(text(rows[0][c]), titles[c]);
    // Sheet row r holds record r - 1 in grid column order. Row 1 starts with record 0's amount of
    // 0.25; row 2 shows record 1's type 餐饮费用, quantity 1 and rate 0.5.
    EXPECT_EQ(number(rows[1][0]), 0.25);
    EXPECT_EQ(text(rows[1][1]), "J0");
    EXPECT_EQ(text(rows[1][2]), "2025-03-14");
    EXPECT_EQ(text(rows[2][3]), "餐饮费用");
    EXPECT_EQ(number(rows[2][4]), 1);
    EXPECT_EQ(number(rows[2][5]), 0.5);
    EXPECT_EQ(rows[3][0]["t"], "empty") << rows[3][0].dump();
    EXPECT_EQ(rows[3][3]["t"], "empty") << rows[3][3].dump();
    for (const Json &row : rows)
        for (const Json &c : row)
            EXPECT_NE(c["v"], "隐藏");
}

// Asks the reader for each cell's number format. Titles, quantities and rates stay General, while
// the amount column, placed first, uses two decimals, including the negative amount set on record
// 1.
TEST_P(ExportFormats, AmountsAreShownWithTwoDecimalsOtherNumbersAsTheyAre)
{
    load(2);
    ds.setValue(1, ds.fieldIndex("jmoney"), -1234.5);
    const QString file = path(QStringLiteral("formats") + GetParam());
    rec->fileAnswers << file;
    vemo::ExportGridToExcel(&grid, QStringLiteral("日常记账收入"));

    const Json book = readWorkbook(file, QStringLiteral("--formats"));
    ASSERT_EQ(book["sheets"].size(), 1u);
    const Json &rows = book["sheets"][0]["rows"];
    ASSERT_EQ(rows.size(), 3u);
    // Columns: 金额, 编号, 日期, 类别, 数量, 比例.
    for (const Json &title : rows[0])
        EXPECT_EQ(title["f"], "General") << title.dump();
    for (size_t r = 1; r < rows.size(); ++r) {
        SCOPED_TRACE(r);
        EXPECT_EQ(rows[r][0]["f"], "0.00") << rows[r][0].dump();
        EXPECT_EQ(rows[r][4]["f"], "General") << rows[r][4].dump();
        EXPECT_EQ(rows[r][5]["f"], "General") << rows[r][5].dump();
    }
    EXPECT_EQ(number(rows[2][0]), -1234.5); // still a number, not the shown text
}

// Checks the first, middle and last of ten thousand records, with sheet row r holding record r -
// 1. For example, row 5000 holds J4999, quantity 4999 and the odd-record type 餐饮费用. No message may
// be shown.
TEST_P(ExportFormats, TenThousandRows)
{
    load(10000);
    const QString file = path(QStringLiteral("big") + GetParam());
    rec->fileAnswers << file;
    vemo::ExportGridToExcel(&grid, QStringLiteral("应收记账"));
    EXPECT_TRUE(rec->messages().isEmpty()) << rec->messages().join("|").toStdString();
    const Json book = readWorkbook(file);
    const Json &rows = book["sheets"][0]["rows"];
    ASSERT_EQ(rows.size(), 10001u);
    for (int r : {1, 5000, 10000}) {
        EXPECT_EQ(text(rows[r][1]), "J" + std::to_string(r - 1));
        EXPECT_EQ(number(rows[r][4]), r - 1);
        EXPECT_EQ(text(rows[r][3]), (r - 1) % 2 ? "餐饮费用" : "工资收入");
    }
}

// With no records the sheet keeps only its title row, whose first cell is still the moved amount
// column.
TEST_P(ExportFormats, DatasetWithoutRecordsGivesTheTitleRowOnly)
{
    load(0);
    const QString file = path(QStringLiteral("empty") + GetParam());
    rec->fileAnswers << file;
    vemo::ExportGridToExcel(&grid, QStringLiteral("收支记账统计"));
    const Json book = readWorkbook(file);
    const Json &rows = book["sheets"][0]["rows"];
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(text(rows[0][0]), "金额");
}

// The first export is declined at the confirmation, so the placeholder bytes must survive. The
// second export is accepted and must write a title row plus two records.
TEST_P(ExportFormats, ExistingFileReplacedOnlyAfterConfirmation)
{
    load(2);
    const QString file = path(QStringLiteral("old") + GetParam());
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("keep me");
    }
    rec->fileAnswers << file;
    rec->confirmAnswers << false;
    vemo::ExportGridToExcel(&grid, QStringLiteral("应收应付"));
    ASSERT_EQ(rec->calls.size(), 2);
    EXPECT_EQ(rec->calls[1].kind, "confirm");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "keep me");
    f.close();

    rec->clear();
    rec->fileAnswers << file;
    rec->confirmAnswers << true;
    vemo::ExportGridToExcel(&grid, QStringLiteral("应收应付"));
    EXPECT_TRUE(rec->messages().isEmpty());
    EXPECT_EQ(readWorkbook(file)["sheets"][0]["rows"].size(), 3u);
    // No temporary file is left beside it.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

// plain is an empty file created through QFile, so it has the permissions new files get in this
// process, and a fresh export must match them. Replacing shared must keep its unusual mode instead
// of resetting it.
TEST_P(ExportFormats, FilePermissionsAreTheUsualOnesOrThoseOfTheReplacedFile)
{
    load(1);
    const QString plain = path(QStringLiteral("plain.txt"));
    {
        QFile f(plain);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    const QString fresh = path(QStringLiteral("fresh") + GetParam());
    rec->fileAnswers << fresh;
    vemo::ExportGridToExcel(&grid, QStringLiteral("应收应付"));
    ASSERT_TRUE(QFileInfo::exists(fresh)) << rec->messages().join("|").toStdString();
    EXPECT_EQ(QFile::permissions(fresh), QFile::permissions(plain));

    const QString shared = path(QStringLiteral("shared") + GetParam());
    {
        QFile f(shared);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    const auto mode = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser
                      | QFileDevice::WriteUser | QFileDevice::ReadGroup;
    ASSERT_TRUE(QFile::setPermissions(shared, mode));
    rec->clear();
    rec->fileAnswers << shared;
    rec->confirmAnswers << true;
    vemo::ExportGridToExcel(&grid, QStringLiteral("应收应付"));
    EXPECT_EQ(readWorkbook(shared)["sheets"][0]["rows"].size(), 2u);
    EXPECT_EQ(QFile::permissions(shared), mode);
}

INSTANTIATE_TEST_SUITE_P(Workbook, ExportFormats, ::testing::Values(".xls", ".xlsx"));

// No records are loaded, so the export stops at a message before asking for a file.
TEST_F(ExportFixture, InactiveDatasetGivesTheMessageAndNoDialog)
{
    vemo::ExportGridToExcel(&grid, QStringLiteral("应收记账"));
    ASSERT_EQ(rec->calls.size(), 1);
    EXPECT_EQ(rec->calls[0].kind, "message");
    EXPECT_EQ(rec->calls[0].text, "没有数据可以导出");
}

// Adds a seventh visible column for a field the dataset lacks. It comes after the six others, so
// index 6 holds its title and empty cells, while the neighbouring columns still hold their values.
TEST_F(ExportFixture, VisibleColumnWithoutAFieldKeepsItsTitleWithEmptyCells)
{
    load(2);
    vemo::GridColumn extra;
    extra.field = QStringLiteral("jextra"); // not in the dataset
    extra.title = QStringLiteral("附加");
    grid.addColumn(extra);
    const QString file = path(QStringLiteral("extra.xls"));
    rec->fileAnswers << file;
    vemo::ExportGridToExcel(&grid, QStringLiteral("应收记账"));
    const Json book = readWorkbook(file);
    const Json &rows = book["sheets"][0]["rows"];
    ASSERT_EQ(rows.size(), 3u);
    ASSERT_EQ(rows[0].size(), 7u);
    EXPECT_EQ(text(rows[0][6]), "附加");
    EXPECT_EQ(rows[2][6]["t"], "empty") << rows[2][6].dump();
    EXPECT_EQ(text(rows[2][1]), "J1");
}

// The recorder has no file answer, so only the save dialog is called and the directory stays
// empty.
TEST_F(ExportFixture, CancelledDialogWritesNothing)
{
    load(2);
    vemo::ExportGridToExcel(&grid, QStringLiteral("应收记账")); // no file answer: cancelled
    EXPECT_EQ(rec->calls.size(), 1);
    EXPECT_TRUE(QDir(dir.path()).isEmpty());
}

// A directory that does not exist makes saving fail in both formats, and an unknown suffix is
// rejected. Each case must show exactly one message with the expected prefix and leave no file
// behind. The recorder is cleared per case so that messages do not accumulate.
TEST_F(ExportFixture, FailuresAreShown)
{
    load(2);
    struct {
        QString file;
        const char *message;
    } cases[] = {
        {path("missing/out.xls"), "文件保存失败："},
        {path("missing/out.xlsx"), "文件保存失败："},
        {path("out.txt"), "不支持的文件格式"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        rec->clear();
        rec->fileAnswers << c.file;
        vemo::ExportGridToExcel(&grid, QStringLiteral("应收记账"));
        ASSERT_EQ(rec->messages().size(), 1);
        EXPECT_TRUE(rec->messages()[0].startsWith(QString::fromUtf8(c.message)))
            << rec->messages()[0].toStdString();
        EXPECT_FALSE(QFileInfo::exists(c.file));
    }
}

// Each of the bracket, colon, star, question mark, slash and backslash characters becomes an
// underscore, and enclosing quotes are dropped. An empty title becomes Sheet1, and a
// forty-character title is cut to its first 31 characters.
TEST(SheetName, Sanitised)
{
    const struct {
        const char *title;
        const char *name;
    } cases[] = {
        {"日常记账收入", "日常记账收入"},
        {"a[b]c:d*e?f/g\\h", "a_b_c_d_e_f_g_h"},
        {"'quoted'", "quoted"},
        {"", "Sheet1"},
        {"1234567890123456789012345678901234567890", "1234567890123456789012345678901"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(vemo::sanitizeSheetName(QString::fromUtf8(c.title)), QString::fromUtf8(c.name)) << c.title;
}

namespace {

// Rows of numbers, enough for a workbook over 7 MB.
class NumberSource final : public vemo::ExportSource {
public:
    explicit NumberSource(int rows) : m_rows(rows) {}
    int columnCount() const override { return 9; }
    QString columnTitle(int col) const override { return QStringLiteral("列%1").arg(col); }
    int rowCount() const override { return m_rows; }
    // Each value encodes its place as row * 10 + col. For example, row 65534, column 8 holds
    // 655348, so a misplaced cell is easy to spot.
    vemo::ExportCell cell(int row, int col) const override
    {
        vemo::ExportCell c;
        c.kind = vemo::ExportCell::Number;
        c.number = row * 10.0 + col;
        return c;
    }

private:
    int m_rows;
};

// Long texts that fill several records of the string table, with pairs of
// surrogates around the record boundaries.
class LongTextSource final : public vemo::ExportSource {
public:
    // Grows the text until it is at least 2500 + row * 37 UTF-16 units, reaching at least 4683 for
    // row 59. Each appended chunk holds an emoji stored as a surrogate pair plus the running
    // length, so the pairs fall at many different offsets.
    static QString textOf(int row, int col)
    {
        QString s = QStringLiteral("行%1列%2").arg(row).arg(col);
        while (s.size() < 2500 + row * 37)
            s += QStringLiteral("中文😀") + QString::number(s.size());
        return s;
    }
    int columnCount() const override { return 2; }
    QString columnTitle(int col) const override { return QStringLiteral("标题%1").arg(col); }
    int rowCount() const override { return 60; }
    vemo::ExportCell cell(int row, int col) const override
    {
        vemo::ExportCell c;
        c.kind = vemo::ExportCell::Text;
        c.text = textOf(row, col);
        return c;
    }
};

} // namespace

// 70000 records plus a title row exceed one sheet. The first sheet holds 65536 rows, ending with
// record 65534. The second sheet, named with a (2) suffix, holds records 65535 to 69999 and one
// further row, 4466 rows in all.
TEST(Biff8, WorkbookOverSevenMegabytesGoesOnIntoFurtherSheets)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("big.xls");
    QString error;
    ASSERT_TRUE(vemo::writeWorkbook(file, vemo::WorkbookFormat::Xls, QStringLiteral("大表"), NumberSource(70000),
                                    &error))
        << error.toStdString();
    // 109 FAT sectors of 128 entries each address 109 * 128 * 512 = 7143424 bytes, so this file
    // needs more FAT sectors than that.
    EXPECT_GT(QFileInfo(file).size(), 7 * 1024 * 1024 + 200 * 1024); // beyond 109 FAT sectors
    const Json book = readWorkbook(file, QStringLiteral("--summary"));
    ASSERT_EQ(book["sheets"].size(), 2u);
    EXPECT_EQ(book["sheets"][0]["name"], "大表");
    EXPECT_EQ(book["sheets"][0]["nrows"], 65536);
    EXPECT_EQ(book["sheets"][0]["ncols"], 9);
    EXPECT_EQ(number(book["sheets"][0]["last"][8]), 65534 * 10.0 + 8);
    EXPECT_EQ(book["sheets"][1]["name"], "大表(2)");
    EXPECT_EQ(book["sheets"][1]["nrows"], 70000 - 65535 + 1);
    EXPECT_EQ(number(book["sheets"][1]["last"][3]), 69999 * 10.0 + 3);
}

// Rebuilds every expected text with textOf and compares it whole, so a string broken at a record
// boundary or a split surrogate pair shows up as a mismatch at its row and column.
TEST(Biff8, LongStringTableSurvivesContinueRecords)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("texts.xls");
    LongTextSource src;
    QString error;
    ASSERT_TRUE(vemo::writeWorkbook(file, vemo::WorkbookFormat::Xls, QStringLiteral("长文本"), src, &error));
    const Json book = readWorkbook(file);
    const Json &rows = book["sheets"][0]["rows"];
    ASSERT_EQ(rows.size(), 61u);
    EXPECT_EQ(text(rows[0][1]), "标题1");
    for (int r = 0; r < src.rowCount(); ++r)
        for (int c = 0; c < 2; ++c)
            ASSERT_EQ(text(rows[r + 1][c]), LongTextSource::textOf(r, c).toStdString()) << r << "," << c;
}

// Saves to memory and checks that the bytes start with the fixed eight-byte header and form a
// whole number of 512-byte sectors.
TEST(Biff8, SmallWorkbookIsACompoundFile)
{
    vemo::Biff8Writer w;
    w.addSheet("S");
    w.writeText(0, 0, "x");
    QBuffer buf;
    buf.open(QIODevice::WriteOnly);
    ASSERT_TRUE(w.save(buf));
    const QByteArray b = buf.data();
    EXPECT_TRUE(b.startsWith("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"));
    EXPECT_EQ(b.size() % 512, 0);
    // The workbook stream stays out of the mini stream: at least 4096 bytes.
    EXPECT_GE(b.size(), 512 + 4096 + 512 + 512);
}

namespace {

// One record read from a stream: its type id, and its data without the four-byte header.
struct Record {
    quint16 id;
    QByteArray data;
    qsizetype offset; // of the record's header in the stream
};

// Reads little-endian: the byte at offset at is the low half, so the bytes 0x34 0x12 give 0x1234.
quint16 u16(const QByteArray &b, qsizetype at)
{
    return quint16(quint8(b[at]) | quint8(b[at + 1]) << 8);
}

// Joins two little-endian 16-bit halves, with the lower address as the low half.
quint32 u32(const QByteArray &b, qsizetype at)
{
    return quint32(u16(b, at)) | quint32(u16(b, at + 2)) << 16;
}

// The records of one substream, from `from` up to and including its EOF.
QList<Record> substream(const QByteArray &stream, qsizetype from)
{
    // Each record has a two-byte id and a two-byte data length, so the next record starts 4 + len
    // bytes later. Lengths above 8224 are flagged but still followed. The walk stops after the EOF
    // record or when fewer than four bytes remain.
    QList<Record> out;
    qsizetype pos = from;
    while (pos + 4 <= stream.size()) {
        const quint16 id = u16(stream, pos), len = u16(stream, pos + 2);
        EXPECT_LE(len, 8224) << "record " << id << " at " << pos;
        EXPECT_LE(pos + 4 + len, stream.size());
        out.append({id, stream.mid(pos + 4, len), pos});
        pos += 4 + len;
        if (id == 0x000A)
            break;
    }
    return out;
}

// Reads the string table back the way spreadsheet programs do: a string's
// header (length and flags) never straddles two records, and a string that
// goes on in a CONTINUE record starts that record with a flags byte.
QStringList readStringTable(const QList<Record> &globals)
{
    // Collects the first string table record and the CONTINUE records directly after it; any later
    // table is ignored.
    QList<QByteArray> parts;
    for (int i = 0; i < globals.size(); ++i) {
        if (globals[i].id != 0x00FC)
            continue;
        parts.append(globals[i].data);
        for (int k = i + 1; k < globals.size() && globals[k].id == 0x003C; ++k)
            parts.append(globals[k].data);
        break;
    }
    QStringList out;
    if (parts.isEmpty() || parts[0].size() < 8) {
        ADD_FAILURE() << "no string table";
        return out;
    }
    // The unique-string count sits in bytes 4 to 7 of the first part, and the strings start at
    // byte 8.
    const quint32 unique = u32(parts[0], 4);
    int part = 0;
    qsizetype pos = 8;
    for (quint32 s = 0; s < unique; ++s) {
        // A string may start a new record only when the previous one ended exactly at a record's
        // end. Otherwise its three header bytes must fit in the current record.
        if (pos == parts[part].size() && part + 1 < parts.size()) {
            ++part;
            pos = 0;
        }
        const QByteArray *b = &parts[part];
        if (pos + 3 > b->size()) {
            ADD_FAILURE() << "header of string " << s << " straddles two records";
            return out;
        }
        // The header is a two-byte character count and then a flags byte expected to be 1; the
        // loop below reads two bytes per character.
        int left = u16(*b, pos);
        EXPECT_EQ(quint8((*b)[pos + 2]), 1) << "string " << s;
        pos += 3;
        QString text;
        while (left > 0) {
            if (pos >= b->size()) {
                if (++part >= parts.size()) {
                    ADD_FAILURE() << "string " << s << " runs past the table";
                    return out;
                }
                b = &parts[part];
                EXPECT_EQ(quint8((*b)[0]), 1) << "flags byte where string " << s << " goes on";
                pos = 1;
            }
            // Takes as many whole characters as the current record still holds. For example, with
            // 5 bytes left it takes 2, and the leftover byte then gives take 0 on the next pass,
            // which is reported as half a character.
            const int take = std::min<int>(left, int((b->size() - pos) / 2));
            if (take == 0) {
                ADD_FAILURE() << "half a character at the end of a record in string " << s;
                return out;
            }
            for (int i = 0; i < take; ++i)
                text.append(QChar(u16(*b, pos + 2 * i)));
            pos += 2 * take;
            left -= take;
        }
        out.append(text);
    }
    // After the last string the reader must be at the end of the last part, so trailing bytes or
    // unread CONTINUE records fail.
    EXPECT_EQ(part, parts.size() - 1);
    EXPECT_EQ(pos, parts.last().size());
    return out;
}

} // namespace

// What spreadsheet programs require of the records beyond what xlrd checks.
TEST(Biff8, RecordsThatSpreadsheetProgramsRequire)
{
    vemo::Biff8Writer w;
    QStringList texts;
    // The 400 strings have 23 to 39 copies of a character that differs per string, plus their
    // index, which spreads the table over several records.
    for (int i = 0; i < 400; ++i) // strings of varied lengths over several records
        texts << QString(23 + i % 17, QChar(0x4E00 + i)) + QString::number(i);
    w.addSheet(QStringLiteral("第一"));
    for (int i = 0; i < texts.size(); ++i) {
        w.writeText(i, 0, texts[i]);
        w.writeNumber(i, 1, i * 0.5, vemo::Biff8Writer::TwoDecimals);
    }
    // The 9000-character string and the second sheet's reuse of texts[0] add a string split across
    // records and a repeated string.
    w.writeText(0, 2, QString(9000, QChar(0x6587))); // one string over two CONTINUE records
    w.addSheet(QStringLiteral("第二"));
    w.writeText(3, 4, texts[0]);
    const QByteArray stream = w.workbookStream();

    const QList<Record> globals = substream(stream, 0);
    ASSERT_GE(globals.size(), 2);
    ASSERT_EQ(globals[0].id, 0x0809);
    EXPECT_EQ(u16(globals[0].data, 0), 0x0600); // BIFF8
    EXPECT_EQ(u16(globals[0].data, 2), 0x0005); // workbook globals
    EXPECT_EQ(globals.last().id, 0x000A);
    QMap<quint16, int> count;
    QList<QByteArray> xfs;
    // Each record with id 0x0085 starts with a four-byte offset; these offsets give where each
    // worksheet substream begins in the stream.
    QList<quint32> sheetOffsets;
    for (const Record &r : globals) {
        ++count[r.id];
        if (r.id == 0x0042) {
            EXPECT_EQ(u16(r.data, 0), 1200); // UTF-16 code page
        }
        if (r.id == 0x00E0)
            xfs.append(r.data);
        if (r.id == 0x0085)
            sheetOffsets.append(u32(r.data, 0));
    }
    EXPECT_EQ(count[0x0042], 1);
    EXPECT_EQ(count[0x003D], 1); // WINDOW1
    EXPECT_GE(count[0x0031], 4); // FONT: index 4 is never used, so 4 fonts are 0 to 3
    EXPECT_GE(count[0x0293], 1); // STYLE
    EXPECT_EQ(count[0x00FF], 1); // EXTSST
    ASSERT_GE(xfs.size(), 16);
    for (int i = 0; i < 15; ++i)
        EXPECT_EQ(u16(xfs[i], 4) & 0xFFF4, 0xFFF4) << "XF " << i << " is a style XF";
    EXPECT_EQ(u16(xfs[15], 4) & 0x0004, 0) << "XF 15 is the default cell XF";
    for (const QByteArray &xf : xfs)
        EXPECT_NE(u16(xf, 0), 4) << "font index 4 does not exist";

    // Only the first 400 table entries are compared, and they must be the texts in the order they
    // were written.
    EXPECT_EQ(readStringTable(globals).mid(0, texts.size()), texts);

    ASSERT_EQ(sheetOffsets.size(), 2);
    // Each worksheet must start at its recorded offset. Every cell record's XF index, at byte 4,
    // must name an XF that exists in the globals.
    for (quint32 offset : sheetOffsets) {
        SCOPED_TRACE(offset);
        const QList<Record> sheet = substream(stream, offset);
        ASSERT_GE(sheet.size(), 4);
        EXPECT_EQ(sheet[0].id, 0x0809);
        EXPECT_EQ(u16(sheet[0].data, 2), 0x0010); // worksheet
        EXPECT_EQ(sheet[1].id, 0x0200);           // DIMENSIONS before the cells
        EXPECT_EQ(sheet[sheet.size() - 2].id, 0x023E); // WINDOW2
        EXPECT_EQ(sheet.last().id, 0x000A);
        for (const Record &r : sheet) {
            if (r.id == 0x00FD || r.id == 0x0203) {
                EXPECT_LT(u16(r.data, 4), xfs.size()) << "cell XF";
            }
        }
    }
    // The second sheet's only cell is at row 3, column 4, so its dimensions give a row end of 4
    // and a column end of 5, one past the last used.
    EXPECT_EQ(u32(substream(stream, sheetOffsets[1])[1].data, 4), 4u); // rows 0 to 3
    EXPECT_EQ(u16(substream(stream, sheetOffsets[1])[1].data, 10), 5u); // columns 0 to 4
}

TEST(Biff8, StringHeadersAtEveryPlaceBeforeARecordEnd)
{
    // The string table's data starts with 8 bytes of counts, a string takes
    // 3 bytes of header and 2 a character: fillers leave `room` bytes of
    // the first record before the string "尾巴".
    for (int room = 0; room <= 7; ++room) {
        SCOPED_TRACE(room);
        // Odd room uses one filler of (8224 - 8 - 3 - room) / 2 characters. Even room uses a
        // shorter filler plus an empty string with 3 header bytes. For example, room 2 gives 4104
        // characters and 8 + 3 + 8208 + 3 = 8222 bytes, leaving 2.
        QStringList texts;
        if (room % 2)
            texts << QString((8224 - 8 - 3 - room) / 2, u'甲');
        else
            texts << QString((8224 - 8 - 6 - room) / 2, u'甲') << QString();
        // 下一个 follows, so the reader must also find the next string's header after 尾巴, wherever
        // the boundary fell.
        texts << QStringLiteral("尾巴") << QStringLiteral("下一个");
        vemo::Biff8Writer w;
        for (int i = 0; i < texts.size(); ++i)
            w.writeText(i, 0, texts[i]);
        const QByteArray stream = w.workbookStream();
        EXPECT_EQ(readStringTable(substream(stream, 0)), texts);
    }
}

TEST(Biff8, CompoundFileHeaderAndDirectory)
{
    vemo::Biff8Writer w;
    w.writeText(0, 0, QStringLiteral("短"));
    QBuffer buf;
    buf.open(QIODevice::WriteOnly);
    ASSERT_TRUE(w.save(buf));
    const QByteArray b = buf.data();
    EXPECT_EQ(u16(b, 0x18), 0x003E);
    EXPECT_EQ(u16(b, 0x1A), 3);      // version 3: 512-byte sectors
    EXPECT_EQ(u16(b, 0x1C), 0xFFFE); // little-endian
    // A sector shift of 9 gives 512-byte sectors, and a mini-sector shift of 6 gives 64 bytes.
    EXPECT_EQ(u16(b, 0x1E), 9);
    EXPECT_EQ(u16(b, 0x20), 6);
    EXPECT_EQ(u32(b, 0x38), 4096u); // mini stream cutoff
    const quint32 dirSector = u32(b, 0x30);
    // The directory sector is found past the 512-byte header. Each directory entry is 128 bytes,
    // and offset 64 holds the name's byte length including its terminator, so name stops two bytes
    // early.
    const QByteArray dir = b.mid(512 + qsizetype(dirSector) * 512, 512);
    auto name = [&](int entry) {
        const int len = u16(dir, entry * 128 + 64);
        QString s;
        for (int i = 0; i + 2 < len; i += 2)
            s.append(QChar(u16(dir, entry * 128 + i)));
        return s;
    };
    EXPECT_EQ(name(0), "Root Entry");
    EXPECT_EQ(quint8(dir[66]), 5);
    EXPECT_EQ(quint8(dir[67]), 1);     // black
    EXPECT_EQ(u32(dir, 76), 1u);       // child: the workbook
    EXPECT_EQ(name(1), "Workbook");
    EXPECT_EQ(quint8(dir[128 + 66]), 2);
    EXPECT_EQ(quint8(dir[128 + 67]), 1);
    EXPECT_EQ(u32(dir, 128 + 68), 0xFFFFFFFFu); // no siblings
    EXPECT_EQ(u32(dir, 128 + 72), 0xFFFFFFFFu);
    // Held in ordinary sectors: at least the cutoff, though the stream is short.
    EXPECT_GE(u32(dir, 128 + 120), 4096u);
    // The workbook stream starts at sector 0.
    EXPECT_EQ(u32(dir, 128 + 116), 0u);
}
