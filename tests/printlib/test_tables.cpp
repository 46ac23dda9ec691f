// The registry of the host's data tables.

#include "pubUnit.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <climits>
#include <vector>

namespace {

// The fixture empties the global table registry before and after each test. Tables added by one
// test then never show up in FindTable or GridRecs in the next.
class Tables : public ::testing::Test {
protected:
    void SetUp() override { ClearGridRecs(); }
    void TearDown() override { ClearGridRecs(); }
};

// Three tables are registered and two of them share the name "mx". Lookup must be case-sensitive
// and must return the earliest match for a name, while every duplicate stays registered.
TEST_F(Tables, LookupIsExactAndTakesTheFirstOfOneName)
{
    TStringGrid *lower = AddGridRec("mx", 2, 2);
    TStringGrid *upper = AddGridRec("MX", 2, 2);
    TStringGrid *second = AddGridRec("mx", 3, 3);
    EXPECT_EQ(FindTable("mx"), lower);
    EXPECT_EQ(FindTable("MX"), upper);
    EXPECT_NE(FindTable("mx"), second);
    EXPECT_EQ(FindTable("Mx"), nullptr);
    ASSERT_EQ(GridRecs().size(), 3u);
    // The later "mx" is still the third registry entry, in registration order, even though
    // FindTable never returns it.
    EXPECT_EQ(GridRecs()[2].Name, "mx");
}

TEST_F(Tables, EmptyRegistryFindsNothing)
{
    EXPECT_EQ(FindTable("mx"), nullptr);
    // An empty name finds nothing when the registry is empty.
    EXPECT_EQ(FindTable(""), nullptr);
}

TEST_F(Tables, CountsBelowOneBecomeOne)
{
    // Each case gives the requested counts and the counts expected back. Zero, negative or INT_MIN
    // counts are raised to one and positive ones pass through. For example, {-5, 3} reads back as
    // 1 row and 3 columns.
    struct Case {
        int rows, cols, wantRows, wantCols;
    } cases[] = {{0, 0, 1, 1}, {-5, 3, 1, 3}, {4, INT_MIN, 4, 1}, {7, 2, 7, 2}};
    for (const Case &c : cases) {
        // Every grid here is named "t". Only the returned pointer is used, so the repeated names
        // do not affect the checks.
        const TStringGrid *g = AddGridRec("t", c.rows, c.cols);
        EXPECT_EQ(g->RowCount(), c.wantRows) << c.rows;
        EXPECT_EQ(g->ColCount(), c.wantCols) << c.cols;
    }
}

// Row zero holds the column names. "NAME" must find the "name" in column 0 before the "NAME" in
// column 2, because matching ignores case and the first match wins. Unknown names and a null grid
// give -1, and CellByColumnName then gives an empty string.
TEST_F(Tables, ColumnNamesInRowZeroIgnoreCase)
{
    TStringGrid *g = AddGridRec("t", 3, 3);
    g->SetCells(0, 0, "name");
    g->SetCells(1, 0, "数量");
    g->SetCells(2, 0, "NAME");
    g->SetCells(0, 2, "苹果");
    EXPECT_EQ(ColumnIndexOf(g, "NAME"), 0);
    EXPECT_EQ(ColumnIndexOf(g, "数量"), 1);
    EXPECT_EQ(ColumnIndexOf(g, "price"), -1);
    EXPECT_EQ(ColumnIndexOf(nullptr, "name"), -1);
    // "Name" resolves to column 0, and row 2 of that column holds the text written at (0, 2).
    EXPECT_EQ(CellByColumnName(g, "Name", 2), "苹果");
    EXPECT_EQ(CellByColumnName(g, "price", 2), "");
    EXPECT_EQ(CellByColumnName(g, "price", 0), "");
    EXPECT_EQ(CellByColumnName(nullptr, "name", 1), "");
    // The first column without text matches the empty name.
    g->SetCells(1, 0, "");
    EXPECT_EQ(ColumnIndexOf(g, ""), 1);
}

// Text in column 2 stops being visible to both ColumnIndexOf and Cells once the column count drops
// to 2.
TEST_F(Tables, LookupsSeeOnlyTheDeclaredColumns)
{
    TStringGrid *g = AddGridRec("t", 2, 3);
    g->SetCells(2, 0, "tail");
    EXPECT_EQ(ColumnIndexOf(g, "tail"), 2);
    g->SetColCount(2);
    EXPECT_EQ(ColumnIndexOf(g, "tail"), -1);
    EXPECT_EQ(g->Cells(2, 0), "");
}

// Each write outside the declared counts, including negative indices and the int extremes, must be
// dropped and read back as empty. An in-range write at (1, 1) must still land without touching (0,
// 0).
TEST_F(Tables, CellsOutsideTheCountsAreIgnored)
{
    TStringGrid *g = AddGridRec("t", 2, 2);
    const struct {
        int col, row;
    } outside[] = {{2, 0}, {0, 2}, {-1, 0}, {0, -1}, {INT_MAX, INT_MAX}, {INT_MIN, 1}};
    for (const auto &o : outside) {
        g->SetCells(o.col, o.row, "x");
        EXPECT_EQ(g->Cells(o.col, o.row), "") << o.col << "," << o.row;
    }
    g->SetCells(1, 1, "in");
    EXPECT_EQ(g->Cells(1, 1), "in");
    EXPECT_EQ(g->Cells(0, 0), "");
}

// An INT_MAX by INT_MAX table is expected to hold only the cells written. Column 0 has no name
// text, so a search for the empty name finds it first.
TEST_F(Tables, HugeDeclaredCountsCostNothingUntilCellsAreSet)
{
    TStringGrid *g = AddGridRec("big", INT_MAX, INT_MAX);
    g->SetCells(INT_MAX - 1, INT_MAX - 1, "corner");
    g->SetCells(5, 0, "col5");
    EXPECT_EQ(g->Cells(INT_MAX - 1, INT_MAX - 1), "corner");
    EXPECT_EQ(ColumnIndexOf(g, "col5"), 5);
    EXPECT_EQ(ColumnIndexOf(g, ""), 0);
    EXPECT_EQ(ColumnIndexOf(g, "absent"), -1);
}

// What one order of writes leaves in a 4 x 3 table, read back cell by cell
// and walked by row and by column.
TEST_F(Tables, CellsWrittenInAnyOrderReadBackTheLastWrite)
{
    struct Write {
        int col, row;
        const char *text;
    };
    // Each case is a different sequence of writes, including rewrites and writes of empty text.
    // Every sequence must end with the same 4 x 3 content.
    const struct {
        const char *order;
        std::vector<Write> writes;
    } cases[] = {
        {"row by row", {{0, 0, "a"}, {1, 0, "b"}, {2, 0, "c"}, {0, 1, "d"}, {2, 3, "e"}}},
        {"column by column", {{0, 0, "a"}, {0, 1, "d"}, {1, 0, "b"}, {2, 0, "c"}, {2, 3, "e"}}},
        {"backwards", {{2, 3, "e"}, {0, 1, "d"}, {2, 0, "c"}, {1, 0, "b"}, {0, 0, "a"}}},
        {"rewritten longer, shorter and emptied",
         {{0, 0, "x"},
          {1, 0, "bbbbbb"},
          {2, 0, "c"},
          {0, 1, "d"},
          {2, 3, "e"},
          {0, 0, "a"},
          {1, 0, "b"},
          {1, 2, "gone"},
          {1, 2, ""},
          {0, 3, "also gone"},
          {0, 3, ""}}},
        {"rewritten out of order",
         {{2, 3, "x"}, {0, 0, "a"}, {2, 3, "y"}, {1, 0, "b"}, {0, 1, "d"}, {2, 3, "e"}, {2, 0, "c"}}},
    };
    // The table is indexed as want[row][col], the reverse of the (col, row) argument order of
    // SetCells and Cells.
    const char *want[4][3] = {{"a", "b", "c"}, {"d", "", ""}, {"", "", ""}, {"", "", "e"}};
    for (const auto &c : cases) {
        // The registry is emptied per case so that each order starts from a fresh table.
        ClearGridRecs();
        TStringGrid *g = AddGridRec("t", 4, 3);
        for (const Write &w : c.writes)
            g->SetCells(w.col, w.row, QString::fromUtf8(w.text));
        for (int r = 0; r < 4; ++r)
            for (int col = 0; col < 3; ++col)
                EXPECT_EQ(g->Cells(col, r), QString::fromUtf8(want[r][col])) << c.order << " " << col << "," << r;
        QStringList row0;
        // The row walk must yield row 0's three texts in column order.
        g->ForEachInRow(0, [&](int, const QString &t) { row0 << t; });
        EXPECT_EQ(row0, QStringList({"a", "b", "c"})) << c.order;
        QStringList col2;
        // The walk of column 2 starts at row 1, which skips the "c" in row 0. Rows 1 and 2 were
        // never written, so only row 3 is visited and recorded as "3e".
        g->ForEachInColumn(2, 1, [&](int row, const QString &t) { col2 << QString::number(row) + t; });
        EXPECT_EQ(col2, QStringList({"3e"})) << c.order;
    }
}

// Walks of an INT_MAX-sized table must visit only the written cells, in ascending index order.
TEST_F(Tables, WalksVisitOnlyStoredCellsOfHugeDeclaredTables)
{
    TStringGrid *g = AddGridRec("big", INT_MAX, INT_MAX);
    g->SetCells(0, 0, "first");
    g->SetCells(INT_MAX - 1, 0, "last");
    g->SetCells(7, 5, "5");
    g->SetCells(7, 1000000, "1000000");
    // This cell shares row 1000000 but sits in column 3, so the walk of column 7 must not include
    // it.
    g->SetCells(3, 1000000, "beside");
    g->SetCells(7, INT_MAX - 1, "bottom");
    QStringList names;
    g->ForEachInRow(0, [&](int col, const QString &t) { names << QString::number(col) + ":" + t; });
    EXPECT_EQ(names, QStringList({"0:first", QString::number(INT_MAX - 1) + ":last"}));
    QStringList column;
    g->ForEachInColumn(7, 1, [&](int row, const QString &t) { column << QString::number(row) + ":" + t; });
    EXPECT_EQ(column, QStringList({"5:5", "1000000:1000000", QString::number(INT_MAX - 1) + ":bottom"}));
    // Narrowed counts hide what lies past them.
    g->SetRowCount(1000000);
    column.clear();
    g->ForEachInColumn(7, 6, [&](int row, const QString &) { column << QString::number(row); });
    EXPECT_TRUE(column.isEmpty());
}

TEST_F(Tables, ManyRewritesOfFewCellsKeepTheirLastTexts)
{
    // Each round writes the diagonal cells from 9 down to 0. A cell's text is round % 500 + 1
    // copies of its letter followed by the round number. For round 2999 that is 500 letters and
    // then "2999".
    TStringGrid *g = AddGridRec("t", 10, 10);
    // Out of order and longer each round: every write is stored anew.
    for (int round = 0; round < 3000; ++round)
        for (int cell = 9; cell >= 0; --cell)
            g->SetCells(cell, cell, QString(round % 500 + 1, QChar(u'a' + cell)) + QString::number(round));
    for (int cell = 0; cell < 10; ++cell)
        EXPECT_EQ(g->Cells(cell, cell), QString(2999 % 500 + 1, QChar(u'a' + cell)) + "2999");
}

TEST_F(Tables, ATextPastSixteenMillionUnitsReadsBackWhole)
{
    TStringGrid *g = AddGridRec("t", 2, 2);
    // The text is 0x1000000 + 3 units long, with markers at both ends so that losing either end
    // would show in the comparison.
    QString big(0x1000000 + 3, u'x');
    big[0] = u'<';
    big[big.size() - 1] = u'>';
    g->SetCells(1, 1, big);
    g->SetCells(0, 1, "after");
    g->SetCells(0, 0, "before"); // out of order: sorted in at the next read
    EXPECT_EQ(g->Cells(1, 1), big);
    EXPECT_EQ(g->Cells(0, 1), "after");
    EXPECT_EQ(g->Cells(0, 0), "before");
    // A short text written over the huge one must replace it entirely.
    g->SetCells(1, 1, "short now");
    EXPECT_EQ(g->Cells(1, 1), "short now");
}

// After ClearGridRecs, GridRecs is empty and no former name is found.
TEST_F(Tables, ClearFreesEveryTable)
{
    AddGridRec("a", 1, 1);
    AddGridRec("b", 1, 1);
    ClearGridRecs();
    EXPECT_TRUE(GridRecs().empty());
    EXPECT_EQ(FindTable("a"), nullptr);
}

} // namespace
