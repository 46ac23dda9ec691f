// The registry of the host's data tables.

#include "pubUnit.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

class Tables : public ::testing::Test {
protected:
    void SetUp() override { ClearGridRecs(); }
    void TearDown() override { ClearGridRecs(); }
};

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
    EXPECT_EQ(GridRecs()[2].Name, "mx");
}

TEST_F(Tables, EmptyRegistryFindsNothing)
{
    EXPECT_EQ(FindTable("mx"), nullptr);
    EXPECT_EQ(FindTable(""), nullptr);
}

TEST_F(Tables, CountsBelowOneBecomeOne)
{
    struct Case {
        int rows, cols, wantRows, wantCols;
    } cases[] = {{0, 0, 1, 1}, {-5, 3, 1, 3}, {4, INT_MIN, 4, 1}, {7, 2, 7, 2}};
    for (const Case &c : cases) {
        const TStringGrid *g = AddGridRec("t", c.rows, c.cols);
        EXPECT_EQ(g->RowCount(), c.wantRows) << c.rows;
        EXPECT_EQ(g->ColCount(), c.wantCols) << c.cols;
    }
}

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
    EXPECT_EQ(CellByColumnName(g, "Name", 2), "苹果");
    EXPECT_EQ(CellByColumnName(g, "price", 2), "");
    EXPECT_EQ(CellByColumnName(g, "price", 0), "");
    EXPECT_EQ(CellByColumnName(nullptr, "name", 1), "");
    // The first column without text matches the empty name.
    g->SetCells(1, 0, "");
    EXPECT_EQ(ColumnIndexOf(g, ""), 1);
}

TEST_F(Tables, LookupsSeeOnlyTheDeclaredColumns)
{
    TStringGrid *g = AddGridRec("t", 2, 3);
    g->SetCells(2, 0, "tail");
    EXPECT_EQ(ColumnIndexOf(g, "tail"), 2);
    g->SetColCount(2);
    EXPECT_EQ(ColumnIndexOf(g, "tail"), -1);
    EXPECT_EQ(g->Cells(2, 0), "");
}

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

TEST_F(Tables, ClearFreesEveryTable)
{
    AddGridRec("a", 1, 1);
    AddGridRec("b", 1, 1);
    ClearGridRecs();
    EXPECT_TRUE(GridRecs().empty());
    EXPECT_EQ(FindTable("a"), nullptr);
}

} // namespace
