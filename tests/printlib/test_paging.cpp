// Pagination and value sources over scenes and tables, without a display:
// page counts, which row each label shows, sums and money texts, number and
// date forms, page placeholders, grid row plans and print page plans.

#include "clock.h"
#include "initPrint.h"
#include "paging.h"
#include "pubUnit.h"

#include <QFile>

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace {

// The table registry and the clock are process-wide. Each test starts with no tables and ends with
// neither tables nor a fixed clock.
class Paging : public ::testing::Test {
protected:
    void SetUp() override { ClearGridRecs(); }
    void TearDown() override
    {
        ClearGridRecs();
        vemo::setClock(nullptr);
    }

    // A table "t" with one column "v" and the given data rows.
    static TStringGrid *table(int dataRows, const QString &name = QStringLiteral("t"))
    {
        // Row 0 holds the column name "v" and rows 1..n the texts "row1".."rowN", so the table has
        // n + 1 rows; cells are addressed column first.
        TStringGrid *g = AddGridRec(name, dataRows + 1, 1);
        g->SetCells(0, 0, QStringLiteral("v"));
        for (int r = 1; r <= dataRows; ++r)
            g->SetCells(0, r, QStringLiteral("row%1").arg(r));
        return g;
    }

    // The display mode decides the rows a label shows; in these tests 0 gives the first row on
    // every label, 1 one row per label in order, and 2 empty text.
    static TptText *fieldItem(TprintScene &scene, int displayMode, TTextSource source = tsData)
    {
        auto *t = new TptText;
        t->SetTextSource(source);
        t->SetGrid(QStringLiteral("t"));
        t->SetField(QStringLiteral("V")); // column names match without regard to case
        t->SetDisplayMode(displayMode);
        scene.ToolList()->Add(t);
        return t;
    }

    // A grid of `rows` rows, one head row, subtotal and total.
    static TptGrid *grid(TprintScene &scene, int rows = 10, bool fullnull = false)
    {
        // The row count includes the head and subtotal rows: 10 rows with one head leave 8 data
        // rows per label, the capacity the page counts below rely on.
        auto *g = new TptGrid;
        g->SetGrid(QStringLiteral("t"));
        g->SetRowCount(rows);
        g->SetGridHeadRow(1);
        g->SetShowHead(true);
        g->SetShowSum(true);
        g->SetShowTotal(true);
        g->SetFullnull(fullnull);
        scene.ToolList()->Add(g);
        return g;
    }

    // The texts item `item` (tool-list index) shows on the labels of one
    // page of the plan.
    static QStringList labelTexts(const PrintPlan &plan, int item, int page)
    {
        // Pages are numbered from 1 but stored from 0. Texts come label by label in sheet order,
        // one for each label that carries the item.
        QStringList out;
        for (const PlannedLabel &label : plan.pages.at(std::size_t(page - 1)).labels)
            for (const PlannedItem &p : label)
                if (p.item == item)
                    out << p.text;
        return out;
    }
};

vemo::Decimal amount(const char *text)
{
    // A failed parse is reported by the expectation, and the default Decimal is returned.
    vemo::Decimal d;
    EXPECT_TRUE(vemo::Decimal::parse(QString::fromLatin1(text), QLatin1Char('.'), d)) << text;
    return d;
}

TEST_F(Paging, FieldRowsByLabelSheet)
{
    table(10);
    TprintScene sheet(QString(), 210, 297);
    sheet.SetLbRowCount(2);
    sheet.SetLbColCount(2);
    fieldItem(sheet, 1);
    // Four labels a page: 10 rows need ceil(10 / 4) = 3 pages, the last with two empty labels.
    const PrintPlan plan = PlanPrintJob(sheet, GridRecs());
    ASSERT_EQ(plan.pageCount, 3);
    ASSERT_EQ(plan.pages.size(), 3u);
    EXPECT_EQ(labelTexts(plan, 0, 1), QStringList({"row1", "row2", "row3", "row4"}));
    EXPECT_EQ(labelTexts(plan, 0, 2), QStringList({"row5", "row6", "row7", "row8"}));
    EXPECT_EQ(labelTexts(plan, 0, 3), QStringList({"row9", "row10", "", ""}));

    // Without label counts a page is one label, so each row gets its own page.
    TprintScene page(QString(), 210, 297);
    fieldItem(page, 1);
    const PrintPlan single = PlanPrintJob(page, GridRecs());
    ASSERT_EQ(single.pageCount, 10);
    for (int p = 1; p <= 10; ++p)
        EXPECT_EQ(labelTexts(single, 0, p), QStringList({QStringLiteral("row%1").arg(p)}));
}

TEST_F(Paging, PageCountsOfBoundAndUnboundScenes)
{
    const struct {
        int dataRows;
        int gridRows;      // 0: no grid
        int displayMode;   // of a field item; -1: none
        int labelRows;     // label counts as stored (below 1 is taken as 1)
        int pages;
    } cases[] = {
        {16, 10, -1, 1, 3}, // capacity 8, 17 rows with the total
        {13, 10, -1, 1, 2},
        {16, 10, -1, 2, 2}, // two labels per page
        {0, -1, 1, 1, 0},   // empty table: no need, shown as one page
        {0, 10, -1, 1, 1},  // the total alone
        {5, 2, -1, 1, 0},   // a grid with no room for data rows pages nothing
        {10, -1, 0, 1, 0},  // display mode 0 needs no pages
        {10, -1, 1, 0, 10}, // label rows 0 taken as 1
    };
    // Worked: 16 data rows plus the total make 17 grid rows at 8 per label, so 3 pages; 13 make
    // 14, so 2; and two labels a page hold 16, so 17 need 2. An empty table under a grid still
    // needs a page for the total, while a 2-row grid has no data room and needs none.
    for (const auto &c : cases) {
        ClearGridRecs();
        table(c.dataRows);
        TprintScene s(QString(), 210, 297);
        s.SetLbRowCount(c.labelRows);
        if (c.gridRows > 0)
            grid(s, c.gridRows);
        if (c.displayMode >= 0)
            fieldItem(s, c.displayMode);
        EXPECT_EQ(PagesNeeded(s, GridRecs()), c.pages) << c.dataRows << " rows, grid " << c.gridRows;
        // PagesNeeded may be 0, while the plan always holds at least one page.
        EXPECT_EQ(PlanPrintJob(s, GridRecs()).pageCount, std::max(1, c.pages));
    }
    TprintScene unbound(QString(), 210, 297);
    auto *t = new TptText;
    unbound.ToolList()->Add(t);
    // A text bound to no table needs no pages, yet the plan still gets one.
    EXPECT_EQ(PagesNeeded(unbound, GridRecs()), 0);
    EXPECT_EQ(PlanPrintJob(unbound, GridRecs()).pages.size(), 1u);
}

TEST_F(Paging, RowsOfEachItemKindOnALaterPage)
{
    table(10);
    TprintScene s(QString(), 210, 297);
    // Three labels across and one down, so 10 rows take ceil(10 / 3) = 4 pages.
    s.SetLbColCount(3);
    fieldItem(s, 1);              // one row per label
    fieldItem(s, 0);              // the first row everywhere
    fieldItem(s, 0, tsCondition); // a fixed text
    TptGrid *g = grid(s, 4);      // 2 data rows per label
    g->SetColCount(1);
    g->GetColumn(0)->SetField(QStringLiteral("v"));
    auto *unbound = new TptText;
    unbound->SetTextSource(tsData);
    // This text is bound to a table that is not registered, so its labels show empty text.
    unbound->SetGrid(QStringLiteral("absent"));
    unbound->SetDisplayMode(1);
    s.ToolList()->Add(unbound);
    const PrintPlan plan = PlanPrintJob(s, GridRecs());
    ASSERT_EQ(plan.pageCount, 4); // 10 rows over 3 labels a page
    EXPECT_EQ(labelTexts(plan, 0, 2), QStringList({"row4", "row5", "row6"}));
    EXPECT_EQ(labelTexts(plan, 1, 2), QStringList({"row1", "row1", "row1"}));
    EXPECT_EQ(labelTexts(plan, 2, 2), QStringList({"没有找到数据表", "没有找到数据表", "没有找到数据表"}));
    EXPECT_EQ(labelTexts(plan, 4, 2), QStringList({"", "", ""}));
    // The grid's first label on page 2 continues after the 6 rows of page 1.
    const PlannedItem &gridOnPage2 = plan.pages[1].labels[0][3];
    ASSERT_EQ(gridOnPage2.item, 3);
    ASSERT_GE(gridOnPage2.grid.size(), 2u);
    EXPECT_EQ(gridOnPage2.grid[1].texts, std::vector<QString>({QStringLiteral("row7")}));
}

TEST_F(Paging, ValueOfEverySource)
{
    // A second column "amount" holds 1.5, a non-number and 2. The clock is fixed, so the date
    // source gives a known text.
    TStringGrid *t = table(3);
    t->SetColCount(2);
    t->SetCells(1, 0, QStringLiteral("amount"));
    t->SetCells(1, 1, QStringLiteral("1.5"));
    t->SetCells(1, 2, QStringLiteral("abc"));
    t->SetCells(1, 3, QStringLiteral("2"));
    const vemo::FixedClock fixed(QDateTime(QDate(2024, 3, 7), QTime(9, 5, 4)));
    vemo::setClock(&fixed);

    TptText item;
    item.SetGrid(QStringLiteral("t"));
    const struct {
        TTextSource source;
        QString field;
        int displayMode;
        int sumType;
        int row; // of a one-row-per-label field
        QString format;
        QString text;
    } cases[] = {
        {tsConst, "", 0, 0, 0, "", "常量"},
        {tsData, "v", 0, 0, 3, "", "row1"},
        {tsData, "v", 1, 0, 2, "", "row2"},
        {tsData, "v", 1, 0, 4, "", ""},  // past the last row
        {tsData, "v", 2, 0, 1, "", ""},  // first-page mode prints nothing
        {tsData, "nope", 0, 0, 1, "", ""},
        {tsSum, "amount", 0, 0, 1, "", "3.5"},
        {tsSum, "amount", 0, 1, 1, "", "叁元伍角整"},
        {tsSum, "amount", 0, 2, 1, "", ""},
        {tsSum, "nope", 0, 0, 1, "", ""},
        {tsCondition, "", 0, 0, 1, "", "没有找到数据表"},
        {tsDateTime, "", 0, 0, 1, "YYYY年MM月DD日 hh:mm:ss", "2024年03月07日 09:05:04"},
    };
    item.SetCaption(QStringLiteral("常量"));
    // Traced: the sum skips the non-number, 1.5 + 2 = 3.5; sum type 1 gives it in capital money
    // words and type 2 nothing. An unknown field gives empty text, the constant source gives the
    // caption, and display mode 0 ignores the row and gives row1.
    for (const auto &c : cases) {
        item.SetTextSource(c.source);
        item.SetField(c.field);
        item.SetDisplayMode(c.displayMode);
        item.SetSumType(c.sumType);
        item.SetDateFormat(c.format);
        EXPECT_EQ(GetItemText(item, JobTables(GridRecs()), c.row), c.text)
            << int(c.source) << " " << c.field.toStdString();
    }
    item.SetTextSource(tsData);
    item.SetGrid(QStringLiteral("absent"));
    item.SetDisplayMode(0);
    // A table that is not registered gives empty text even for display mode 0.
    EXPECT_EQ(GetItemText(item, JobTables(GridRecs()), 1), QString());
}

TEST_F(Paging, MoneyInCapitals)
{
    const struct {
        const char *amount;
        const char *text;
    } cases[] = {
        {"0", "整"},
        {"0.01", "壹分"},
        {"0.1", "壹角整"},
        {"0.5", "伍角整"},
        {"1", "壹元整"},
        {"1.05", "壹元零伍分"},
        {"10", "壹拾元整"},
        {"20.2", "贰拾元贰角整"},
        {"100.5", "壹佰元伍角整"},
        {"1010.01", "壹仟零壹拾元零壹分"},
        {"101000", "壹拾万壹仟元整"},
        {"10000000", "壹仟万元整"},
        {"100010000", "壹亿零壹万元整"},
        {"123456789.12", "壹亿贰仟叁佰肆拾伍万陆仟柒佰捌拾玖元壹角贰分"},
        {"0.005", "壹分"}, // halves away from zero
        {"-1.05", "负壹元零伍分"},
        {"-0.001", "整"}, // rounds to no fen: no sign
        {"9999999999999.99", "玖万玖仟玖佰玖拾玖亿玖仟玖佰玖拾玖万玖仟玖佰玖拾玖元玖角玖分"},
        {"10000000000000.0", "10000000000000"}, // 16 digits in fen: figures
        {"-2.5e13", "-25000000000000"}, // the sign kept in figures too
        {"-123.4", "负壹佰贰拾叁元肆角整"},
    };
    // Traced: half a fen goes away from zero, so 0.005 becomes one fen, and -0.001 rounds to no
    // fen and drops its sign. 9999999999999.99 is 15 digits in fen and still goes into words,
    // while 10000000000000.0 has 16 and comes back as plain figures without a fraction.
    for (const auto &c : cases)
        EXPECT_EQ(MoneyToChinese(amount(c.amount)), QString::fromUtf8(c.text)) << c.amount;
    // The character table's size is pinned at 26.
    EXPECT_EQ(MoneyCharTable.size(), 26);
}

// A column "amount" of the given cells in table "t", summed by an item.
QStringList sumTexts(const QStringList &cells)
{
    // Builds "t" with one column "amount" of the given cells and asks the same sum item for
    // figures (type 0), then words (type 1). It then empties the registry so the next call can add
    // "t" again.
    TStringGrid *t = AddGridRec(QStringLiteral("t"), int(cells.size()) + 1, 1);
    t->SetCells(0, 0, QStringLiteral("amount"));
    for (int r = 0; r < cells.size(); ++r)
        t->SetCells(0, r + 1, cells[r]);
    TptText item;
    item.SetTextSource(tsSum);
    item.SetGrid(QStringLiteral("t"));
    item.SetField(QStringLiteral("amount"));
    QStringList out;
    for (const int type : {0, 1}) {
        item.SetSumType(type);
        out << GetItemText(item, JobTables(GridRecs()), 1);
    }
    ClearGridRecs();
    return out;
}

TEST_F(Paging, ColumnSumsAreDecimal)
{
    const struct {
        QStringList cells;
        const char *figure;
        const char *words;
    } cases[] = {
        {{"1.005"}, "1.005", "壹元零壹分"},
        {{"0.285"}, "0.285", "贰角玖分"},
        {{"0.005"}, "0.005", "壹分"},
        {{"99.995"}, "99.995", "壹佰元整"},
        {{"0.1", "0.2"}, "0.3", "叁角整"},
        {{"1.5", "abc", "2"}, "3.5", "叁元伍角整"},
        {{"-1.005", "0.5"}, "-0.505", "负伍角壹分"},
        {{"1234.5"}, "1234.5", "壹仟贰佰叁拾肆元伍角整"},
        {{"40", "60"}, "100", "壹佰元整"},
    };
    // Figures keep every decimal of an exact decimal sum, so 0.1 + 0.2 gives 0.3 and not the
    // binary 0.30000000000000004. Words round to the fen half away from zero: 99.995 to 100.00,
    // and -1.005 + 0.5 = -0.505 to -0.51.
    for (const auto &c : cases)
        EXPECT_EQ(sumTexts(c.cells), (QStringList{QString::fromUtf8(c.figure), QString::fromUtf8(c.words)}))
            << c.cells.join(QLatin1Char(' ')).toStdString();

    QFile f(QStringLiteral(VEMO_TEST_SOURCE_DIR "/printlib/fixtures/amounts_5000.txt"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The expected total is counted apart from the code under test, in whole cents: the part
    // before the point times 100 plus the part after, e.g. "12.34" adds 1234. This holds only for
    // lines with exactly two decimals.
    const QStringList amounts = QString::fromLatin1(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(amounts.size(), 5000);
    long long cents = 0;
    for (const QString &a : amounts)
        cents += a.section(QLatin1Char('.'), 0, 0).toLongLong() * 100 + a.section(QLatin1Char('.'), 1).toLongLong();
    // 249891011 cents print as 2498910.11, the fraction padded to two digits.
    const QString figure = QStringLiteral("%1.%2").arg(cents / 100).arg(cents % 100, 2, 10, QLatin1Char('0'));
    EXPECT_EQ(figure, QStringLiteral("2498910.11"));
    EXPECT_EQ(sumTexts(amounts), (QStringList{figure, QStringLiteral("贰佰肆拾玖万捌仟玖佰壹拾元壹角壹分")}));
}

TEST_F(Paging, HalfCentAmountsInWordsRoundAwayFromZero)
{
    // 0.005 ... 99.995 read as the whole cent above them.
    for (int n = 0; n < 10000; ++n) {
        // Worked: n = 1234 gives "12.345" against "12.35", and n = 9999 gives "99.995" against
        // "100.00", so the carry into a new integer digit is covered.
        const QByteArray half =
            (QStringLiteral("%1.%2").arg(n / 100).arg(n % 100, 2, 10, QLatin1Char('0')) + QLatin1Char('5')).toLatin1();
        const QByteArray up = QStringLiteral("%1.%2").arg((n + 1) / 100).arg((n + 1) % 100, 2, 10, QLatin1Char('0')).toLatin1();
        ASSERT_EQ(MoneyToChinese(amount(half.constData())), MoneyToChinese(amount(up.constData()))) << half.constData();
    }
}

TEST_F(Paging, NumberForms)
{
    const struct {
        double value;
        const char *general;
    } general[] = {
        {1234.5, "1234.5"}, {0.1 + 0.2, "0.3"}, {100, "100"}, {1e-6, "1E-6"}, {1.5e20, "1.5E20"}, {-3.25, "-3.25"},
        {0, "0"},           {123456789012345, "123456789012345"},
    };
    // General form shows 0.1 + 0.2 as 0.3, so the binary tail is not printed. Exponents use an
    // upper-case E without plus sign or padding, 1e-6 as 1E-6, while 123456789012345 stays in
    // figures. The separator argument replaces the point.
    for (const auto &c : general)
        EXPECT_EQ(GeneralNumberText(c.value, QLatin1Char('.')), QString::fromLatin1(c.general)) << c.value;
    EXPECT_EQ(GeneralNumberText(1234.5, QLatin1Char(',')), QStringLiteral("1234,5"));

    const struct {
        double value;
        int decimals;
        const char *fixed;
    } fixed[] = {
        {3.14159, 2, "3.14"}, {2.5, 0, "3"},      {-2.5, 0, "-3"},   {1.005, 2, "1.01"}, {0.125, 2, "0.13"},
        {9.995, 2, "10.00"},  {12, 3, "12.000"},  {-0.001, 2, "0.00"}, {0.0004, 3, "0.000"}, {123456.7, 0, "123457"},
    };
    // Fixed form rounds half away from zero on the decimal value: 1.005, held in binary just
    // below, still gives 1.01, and 0.125 gives 0.13. -2.5 gives -3, 9.995 carries to 10.00, and
    // -0.001, rounding to zero, loses its sign.
    for (const auto &c : fixed)
        EXPECT_EQ(FixedNumberText(c.value, c.decimals, QLatin1Char('.')), QString::fromLatin1(c.fixed))
            << c.value << " " << c.decimals;
}

TEST_F(Paging, DatePatterns)
{
    const QDateTime when(QDate(2024, 3, 7), QTime(9, 5, 4));
    const struct {
        const char *pattern;
        const char *text;
    } cases[] = {
        {"YYYY-MM-DD", "2024-03-07"},
        {"hh:mm:ss", "09.05.04"}, // ":" is the time separator, mm after the hour the minutes
        {"YYYY-MM-DD hh:mm:ss", "2024-03-07 09.05.04"},
        {"MM/DD/YYYY", "03-07-2024"}, // "/" is the date separator
        {"DD/MM/YYYY", "07-03-2024"},
        {"YYYY年MM月DD日", "2024年03月07日"},
        {"yy m d h n s", "24 3 7 9 5 4"},
        {"hh nn mm", "09 05 03"}, // the month: only an hour part makes mm the minutes
    };
    // The last two arguments are the date and time separators, '-' and '.': "/" in a pattern takes
    // the first and ":" the second. Single letters give unpadded parts and yy two year digits; mm
    // right after an hour part is the minutes, otherwise the month.
    for (const auto &c : cases)
        EXPECT_EQ(FormatDateTimePattern(when, QString::fromUtf8(c.pattern), QLatin1Char('-'), QLatin1Char('.')),
                  QString::fromUtf8(c.text))
            << c.pattern;
    // An empty pattern still yields a text, by some default form.
    EXPECT_FALSE(FormatDateTimePattern(when, QString()).isEmpty());
}

TEST_F(Paging, PagePlaceholders)
{
    const struct {
        const char *text;
        int page, count;
        const char *shown;
    } cases[] = {
        {"第%p页/共%P页", 2, 5, "第2页/共5页"}, {"%P", 1, 1, "1"}, {"%%p", 3, 4, "%3"},
        {"%p%p", 7, 9, "77"},                  {"%q", 1, 1, "%q"},
    };
    // %p is the page and %P the count. A doubled percent sign is not an escape, so "%%p" keeps one
    // percent and fills the page after it, and an unknown %q stays as typed.
    for (const auto &c : cases)
        EXPECT_EQ(ReplacePagePlaceholders(QString::fromUtf8(c.text), c.page, c.count), QString::fromUtf8(c.shown));
}

// The kinds of a plan as letters: H head, D data, F filler, S subtotal,
// T total, E empty.
QString kinds(const std::vector<GridRowPlanRow> &plan)
{
    // map::at throws for any kind not listed here.
    static const std::map<GridRowKind, char> letter = {
        {GridRowKind::Head, 'H'},     {GridRowKind::Data, 'D'},  {GridRowKind::Filler, 'F'},
        {GridRowKind::Subtotal, 'S'}, {GridRowKind::Total, 'T'}, {GridRowKind::Empty, 'E'},
    };
    QString s;
    for (const GridRowPlanRow &r : plan)
        s += QLatin1Char(letter.at(r.kind));
    return s;
}

TEST_F(Paging, GridRowPlans)
{
    const struct {
        int dataRows;
        bool fullnull;
        int label;
        const char *plan;
        int firstRow; // table row of the first data row; 0 when none
    } cases[] = {
        {16, false, 0, "HDDDDDDDDS", 1},
        {16, false, 1, "HDDDDDDDDS", 9},
        {16, false, 2, "HEEEEEEEST", 0}, // the total on a page of its own
        {13, false, 1, "HDDDDDST", 9},
        {13, true, 1, "HDDDDDFFST", 9},
        {0, false, 0, "HEEEEEEEST", 0},
        {16, false, 3, "", 0}, // past the last label
    };
    // For a 10-row grid with 8 data rows: 16 rows fill labels 0 and 1 with rows 1-8 and 9-16 plus
    // a subtotal, and the total then needs label 2, padded with empty rows. 13 rows leave 5 on
    // label 1 with room for both sums; fullnull pads that label with filler rows to all 10. Past
    // the last label the plan is empty.
    for (const auto &c : cases) {
        ClearGridRecs();
        const TStringGrid *t = table(c.dataRows);
        TprintScene s(QString(), 210, 297);
        const TptGrid *g = grid(s, 10, c.fullnull);
        const auto plan = PlanGridRows(*g, *t, c.label);
        EXPECT_EQ(kinds(plan), QString::fromLatin1(c.plan)) << c.dataRows << " label " << c.label;
        // Only the first data row's table row is checked. Table rows count the name row, so data
        // starts at 1.
        for (const GridRowPlanRow &r : plan)
            if (r.kind == GridRowKind::Data) {
                EXPECT_EQ(r.tableRow, c.firstRow);
                break;
            }
    }
}

TEST_F(Paging, LabelSheetGridPrintsEveryRowOnceAndTheTotalOnce)
{
    table(25);
    TprintScene s(QString(), 210, 297);
    s.SetLbColCount(2);
    TptGrid *g = grid(s);
    g->SetColCount(1);
    g->GetColumn(0)->SetField(QStringLiteral("v"));
    // 25 rows at 8 a label take 4 labels, the fourth also holding the total, so 2 pages of 2
    // labels. Each row's text must then be counted once, and the total once.
    const PrintPlan plan = PlanPrintJob(s, GridRecs());
    EXPECT_EQ(plan.pageCount, 2);
    std::map<QString, int> printed;
    int totals = 0;
    for (const PlannedPage &page : plan.pages)
        for (const PlannedLabel &label : page.labels)
            for (const PlannedItem &item : label)
                for (const PlannedGridRow &r : item.grid) {
                    if (r.kind == GridRowKind::Data)
                        ++printed[r.texts.at(0)];
                    totals += r.kind == GridRowKind::Total;
                }
    ASSERT_EQ(printed.size(), 25u);
    for (int row = 1; row <= 25; ++row)
        EXPECT_EQ(printed[QStringLiteral("row%1").arg(row)], 1) << row;
    EXPECT_EQ(totals, 1);
}

// One label of a planned grid in a line: the row kinds, the head's first
// text, the first and last data rows' first texts, then the subtotal and
// total rows as "first text=second text".
QString describe(const std::vector<PlannedGridRow> &rows)
{
    static const std::map<GridRowKind, char> letter = {
        {GridRowKind::Head, 'H'},     {GridRowKind::Data, 'D'},  {GridRowKind::Filler, 'F'},
        {GridRowKind::Subtotal, 'S'}, {GridRowKind::Total, 'T'}, {GridRowKind::Empty, 'E'},
    };
    QString kinds, head, first, last, sums;
    for (const PlannedGridRow &r : rows) {
        kinds += QLatin1Char(letter.at(r.kind));
        if (r.kind == GridRowKind::Head)
            head = r.texts.at(0);
        if (r.kind == GridRowKind::Data) {
            if (first.isEmpty())
                first = r.texts.at(0);
            last = r.texts.at(0);
        }
        if (r.kind == GridRowKind::Subtotal || r.kind == GridRowKind::Total)
            sums += QLatin1Char(' ') + r.texts.at(0) + QLatin1Char('=') + r.texts.at(1);
    }
    return kinds + QLatin1Char(' ') + head + QLatin1Char(' ')
        + (first.isEmpty() ? QStringLiteral("-") : first + QStringLiteral("..") + last) + sums;
}

TEST_F(Paging, GridPlansPageByPage)
{
    // Ten grid rows: a head, 8 data rows, a subtotal; the total on the last
    // page. Amounts of three decimals print with two, and the sums add what
    // is printed.
    const struct {
        int dataRows;
        bool fullnull;
        std::vector<const char *> pages;
    } cases[] = {
        {16,
         false,
         {"HDDDDDDDDS 第1页 row1..row8 本页小计=37.04", "HDDDDDDDDS 第2页 row9..row16 本页小计=101.04",
          "HEEEEEEEST 第3页 - 本页小计=0.00 合计=138.08"}},
        {16,
         true,
         {"HDDDDDDDDS 第1页 row1..row8 本页小计=37.04", "HDDDDDDDDS 第2页 row9..row16 本页小计=101.04",
          "HFFFFFFFST 第3页 - 本页小计=0.00 合计=138.08"}},
        {13,
         false,
         {"HDDDDDDDDS 第1页 row1..row8 本页小计=37.04", "HDDDDDST 第2页 row9..row13 本页小计=55.65 合计=92.69"}},
        {13,
         true,
         {"HDDDDDDDDS 第1页 row1..row8 本页小计=37.04", "HDDDDDFFST 第2页 row9..row13 本页小计=55.65 合计=92.69"}},
    };
    for (const auto &c : cases) {
        ClearGridRecs();
        TStringGrid *t = table(c.dataRows);
        t->SetColCount(2);
        t->SetCells(1, 0, QStringLiteral("amount"));
        for (int r = 1; r <= c.dataRows; ++r)
            t->SetCells(1, r, QStringLiteral("%1.125").arg(r));
        TprintScene s(QString(), 210, 297);
        TptGrid *g = grid(s, 10, c.fullnull);
        g->SetColCount(2);
        g->SetSumText(QStringLiteral("本页小计"));
        g->SetTotalText(QStringLiteral("合计"));
        g->GetColumn(0)->SetField(QStringLiteral("v"));
        // The head caption holds %p, which each page fills with its own number.
        g->GetColumn(0)->SetCaption(QStringLiteral("第%p页"));
        g->GetColumn(1)->SetField(QStringLiteral("amount"));
        g->GetColumn(1)->SetPrecision(2);
        g->GetColumn(1)->SetSum(true);
        const PrintPlan plan = PlanPrintJob(s, GridRecs());
        ASSERT_EQ(plan.pages.size(), c.pages.size()) << c.dataRows;
        for (std::size_t p = 0; p < c.pages.size(); ++p) {
            ASSERT_EQ(plan.pages[p].labels.size(), 1u);
            // Each page here has one label, and item 0 of that label is the grid.
            EXPECT_EQ(describe(plan.pages[p].labels[0].at(0).grid), QString::fromUtf8(c.pages[p]))
                << c.dataRows << (c.fullnull ? " filled" : "") << " page " << p + 1;
        }
        EXPECT_EQ(t->Cells(1, 1), QStringLiteral("1.125")); // the host's table as it was
    }
}

TEST_F(Paging, OneInvoiceOneTotal)
{
    // Amounts of three decimals in a column of two: the grid's total, the
    // sum items of both kinds and a field of the first row read the printed
    // cells, on every page, before and after the grid in the tool list.
    TStringGrid *t = AddGridRec(QStringLiteral("明细"), 13, 2);
    t->SetCells(0, 0, QStringLiteral("品名"));
    t->SetCells(1, 0, QStringLiteral("金额"));
    for (int r = 1; r <= 12; ++r) {
        t->SetCells(0, r, QStringLiteral("商品%1").arg(r));
        // Amounts are r x 1000 + 0.005, so row 1 holds 1000.005 and prints as 1000.01.
        t->SetCells(1, r, QStringLiteral("%1.005").arg(r * 1000));
    }
    TprintScene s(QString(), 210, 297);
    // Adds a text item bound to the amount column; by default it sums, while with tsData it reads
    // the field.
    auto sumItem = [&](int sumType, TTextSource source = tsSum) {
        auto *item = new TptText;
        item->SetTextSource(source);
        item->SetGrid(QStringLiteral("明细"));
        item->SetField(QStringLiteral("金额"));
        item->SetSumType(sumType);
        s.ToolList()->Add(item);
    };
    sumItem(0); // before the grid
    auto *g = new TptGrid;
    g->SetGrid(QStringLiteral("明细"));
    g->SetRowCount(10);
    g->SetGridHeadRow(1);
    g->SetShowSum(true);
    g->SetShowTotal(true);
    g->SetColCount(2);
    g->SetTotalText(QStringLiteral("合计"));
    g->GetColumn(0)->SetField(QStringLiteral("品名"));
    g->GetColumn(1)->SetField(QStringLiteral("金额"));
    g->GetColumn(1)->SetPrecision(2);
    g->GetColumn(1)->SetSum(true);
    s.ToolList()->Add(g);
    sumItem(0);
    sumItem(1);
    sumItem(0, tsData); // the first row's amount
    // Tool-list indexes: 0 is the sum before the grid, 1 the grid, 2 and 3 the sums in figures and
    // words, and 4 the first-row field. 12 rows at 8 a label need 2 pages.
    const PrintPlan plan = PlanPrintJob(s, GridRecs());
    ASSERT_EQ(plan.pageCount, 2);
    // 12 x 0.01 printed, 12 x 0.005 held by the host.
    const QStringList expected = {"78000.12", "78000.12", "柒万捌仟元壹角贰分", "1000.01"};
    // The host values would total 78000.06. Every item must show the printed 78000.12 on both
    // pages, whether it is placed before or after the grid.
    for (int page = 1; page <= 2; ++page)
        EXPECT_EQ((QStringList{labelTexts(plan, 0, page)[0], labelTexts(plan, 2, page)[0], labelTexts(plan, 3, page)[0],
                               labelTexts(plan, 4, page)[0]}),
                  expected)
            << page;
    // On page 2 the grid is item 1 of the label. Its last row is the total, with the total text
    // and the printed sum.
    const std::vector<PlannedGridRow> &last = plan.pages[1].labels[0].at(1).grid;
    ASSERT_EQ(last.back().kind, GridRowKind::Total);
    EXPECT_EQ(last.back().texts, std::vector<QString>({QStringLiteral("合计"), QStringLiteral("78000.12")}));
    for (int r = 1; r <= 12; ++r)
        EXPECT_EQ(t->Cells(1, r), QStringLiteral("%1.005").arg(r * 1000)) << r;
}

TEST_F(Paging, GridsThatCannotHoldDataPlanNothing)
{
    const TStringGrid *t = table(5);
    TprintScene s(QString(), 210, 297);
    TptGrid *g = grid(s, 2); // head and subtotal fill it
    EXPECT_TRUE(PlanGridRows(*g, *t, 0).empty());
    // A row count of 0 leaves no rows at all and also plans nothing.
    g->SetRowCount(0);
    EXPECT_TRUE(PlanGridRows(*g, *t, 0).empty());
}

TEST_F(Paging, PrintPagePlans)
{
    using V = std::vector<int>;
    const struct {
        int from, to, count, content;
        V pages;
    } cases[] = {
        {2, 6, 7, 1, {3, 5}},       {0, 0, 5, 0, {1, 2, 3, 4, 5}}, {0, 3, 5, 0, {1, 2, 3}},
        {2, 99, 5, 0, {2, 3, 4, 5}}, {0, 0, 5, 2, {2, 4}},          {3, 3, 5, 2, {}},
        {6, 9, 5, 0, {}},
    };
    // From 0 means the first page and to 0 the last, and a to past the count is cut to it. Content
    // 1 keeps odd pages, 2 even ones and 0 all. Traced: 2..6 of 7 with content 1 gives 3 and 5,
    // 3..3 with content 2 gives none, and a from past the count gives none.
    for (const auto &c : cases)
        EXPECT_EQ(PlanPrintPages(c.from, c.to, c.count, c.content), c.pages) << c.from << "-" << c.to;
}

TEST(PrintDialogRange, BoundsAndMessage)
{
    const struct {
        int from, to;
        bool valid;
    } cases[] = {{2, 5, true}, {1, 1, true}, {0, 3, false}, {3, 2, false}, {2, 6, false}};
    // A range is valid only when 1 <= from <= to <= count, and the message names the count, 5
    // here.
    for (const auto &c : cases)
        EXPECT_EQ(PrintRangeValid(c.from, c.to, 5), c.valid) << c.from << "-" << c.to;
    EXPECT_EQ(PrintRangeMessage(5), QStringLiteral("页码范围必须在1~5之间，并且终止页码大于等于开始页码。"));
}

} // namespace
