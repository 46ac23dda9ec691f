/*
 * Tests that GridLayoutIni writes a DataGrid's column order and widths into an ini section named
 * after the grid, then reads them back onto a newly built grid with the same object name. The
 * third argument picks the direction: false saves and true restores. Each test first points the
 * layout folder at a temporary directory and clears it afterwards. The tests cover a round trip,
 * columns the saved section does not know, a missing file or section, stale keys, an unwritable
 * folder and malformed entries.
 */
#include "datagrid.h"
#include "dataset.h"
#include "gridlayout.h"
#include "inifile.h"

#include <QFile>
#include <QHeaderView>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using vemo::DataGrid;
using vemo::FieldType;
using vemo::GridColumn;
using vemo::GridLayoutIni;

namespace {

class GridLayoutTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // Every save and load in a test resolves "gridset" against this folder, which is why
        // iniText reads gridset.ini from dir.
        vemo::setGridLayoutFolder(dir.path());
        // The dataset also carries jfile, so the later screen in
        // ColumnAddedAfterTheSaveKeepsItsPlaceAndWidth has a field for its extra column.
        for (const char *f : {"jdate", "jtype", "jmoney", "jnote", "jfile"})
            ds.addField(f, FieldType::String);
    }
    // Clearing the folder keeps the temporary path, which is deleted with the fixture, from
    // reaching the next test.
    void TearDown() override { vemo::setGridLayoutFolder(QString()); }

    // A grid with the given columns (field, width), named like a list's grid.
    void build(DataGrid &g, const QList<std::pair<const char *, int>> &cols, const char *name = "dbg_jzbsr")
    {
        // The object name is the ini section name, so grids built with the same name read and
        // write the same saved layout.
        g.setObjectName(name);
        QList<GridColumn> list;
        for (const auto &[field, width] : cols) {
            GridColumn c;
            c.field = field;
            c.width = width;
            list << c;
        }
        g.setColumns(list);
        g.setDataset(&ds);
    }

    QString iniText() const
    {
        QFile f(dir.filePath("gridset.ini"));
        // An empty string for a missing file makes contains() checks fail rather than erroring.
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    QTemporaryDir dir;
    vemo::MemDataset ds;
};

// The design order and widths shared by the tests; restored values are compared against these.
const QList<std::pair<const char *, int>> defaults{{"jdate", 90}, {"jtype", 100}, {"jmoney", 80}, {"jnote", 200}};

} // namespace

TEST_F(GridLayoutTest, RoundTripAfterMovingAndResizing)
{
    DataGrid saved;
    build(saved, defaults);
    saved.moveColumn("jmoney", 0);
    // Resizing through the header rather than setColumnWidth checks that a width changed by the
    // view itself is also saved.
    saved.header()->resizeSection(saved.columnIndex("jnote"), 333); // as a drag on the title row does
    saved.setColumnWidth("jdate", 120);
    saved.setColumnVisible("jtype", false);
    // A successful save returns true, and the name gets .ini appended, as iniText and
    // gridLayoutSaved show.
    ASSERT_TRUE(GridLayoutIni(&saved, "gridset", false));
    EXPECT_TRUE(iniText().contains("[dbg_jzbsr]"));
    EXPECT_TRUE(vemo::gridLayoutSaved(dir.filePath("gridset.ini"), "dbg_jzbsr"));

    DataGrid restored;
    build(restored, defaults);
    // The restored grid starts from the defaults, so each differing value must come from the file:
    // jmoney first, jnote 333, jdate 120, while jmoney keeps its unchanged 80.
    GridLayoutIni(&restored, "gridset", true);
    EXPECT_EQ(restored.visualOrder(), QStringList({"jmoney", "jdate", "jtype", "jnote"}));
    EXPECT_EQ(restored.columnWidth("jnote"), 333);
    EXPECT_EQ(restored.columnWidth("jdate"), 120);
    EXPECT_EQ(restored.header()->sectionSize(restored.columnIndex("jnote")), 333);
    EXPECT_EQ(restored.columnWidth("jmoney"), 80);
}

TEST_F(GridLayoutTest, ColumnAddedAfterTheSaveKeepsItsPlaceAndWidth)
{
    DataGrid saved;
    build(saved, defaults);
    saved.moveColumn("jnote", 0); // jnote jdate jtype jmoney
    saved.setColumnWidth("jtype", 150);
    GridLayoutIni(&saved, "gridset", false);

    // A later version of the screen has a new column in second place, and
    // one more added at run time.
    DataGrid restored;
    // The saved section has no jfile entry; the new column sits at design position 1 with its
    // design width of 70.
    build(restored, {{"jdate", 90}, {"jfile", 70}, {"jtype", 100}, {"jmoney", 80}, {"jnote", 200}});
    GridColumn extra;
    extra.field = "calc";
    extra.width = 55;
    restored.addColumn(extra);
    GridLayoutIni(&restored, "gridset", true);
    // jnote comes first as saved, jfile keeps its design place after it, the other saved columns
    // follow in saved order, and calc, added at run time, stays last.
    EXPECT_EQ(restored.visualOrder(), QStringList({"jnote", "jfile", "jdate", "jtype", "jmoney", "calc"}));
    EXPECT_EQ(restored.columnWidth("jfile"), 70);
    EXPECT_EQ(restored.columnWidth("calc"), 55);
    EXPECT_EQ(restored.columnWidth("jtype"), 150);
}

TEST_F(GridLayoutTest, MissingFileOrSectionChangesNothing)
{
    DataGrid other;
    build(other, defaults, "dbg_ysyfsr");
    other.moveColumn("jnote", 0);
    // The first pass has no file at all. The second has a file holding only dbg_ysyfsr's section.
    // In both, the grid's own order and its width of 111 must stay as they are.
    for (bool fileThere : {false, true}) {
        SCOPED_TRACE(fileThere);
        if (fileThere)
            GridLayoutIni(&other, "gridset", false); // only another grid's section
        DataGrid g;
        build(g, defaults);
        g.setColumnWidth("jtype", 111);
        GridLayoutIni(&g, "gridset", true);
        EXPECT_EQ(g.visualOrder(), QStringList({"jdate", "jtype", "jmoney", "jnote"}));
        EXPECT_EQ(g.columnWidth("jtype"), 111);
    }
}

TEST_F(GridLayoutTest, SaveEmptiesTheSectionFirst)
{
    {
        vemo::IniFile ini(dir.filePath("gridset.ini"));
        // Fills the section with a stale key "gone" and writes a second section, to see what a
        // save does to each.
        ASSERT_TRUE(ini.writeEntries({{"dbg_jzbsr", "gone", "0,10"}, {"other", "keep", "1"}}));
    }
    DataGrid g;
    build(g, defaults);
    GridLayoutIni(&g, "gridset", false);
    const vemo::IniFile ini(dir.filePath("gridset.ini"));
    // The stale key is gone and the section holds (Default) followed by one key per column in
    // column order, so the save emptied the section before writing. The other section survives.
    EXPECT_EQ(ini.keys("dbg_jzbsr"), QStringList({"(Default)", "jdate", "jtype", "jmoney", "jnote"}));
    // Each value is the visual position and then the width: jmoney is third (index 2) at 80.
    EXPECT_EQ(ini.readString("dbg_jzbsr", "jmoney"), "2,80");
    EXPECT_EQ(ini.readString("other", "keep"), "1");
}

TEST_F(GridLayoutTest, UnwritableFileIsReported)
{
    // A folder that does not exist makes the write fail, and the failure shows as a false return.
    vemo::setGridLayoutFolder(dir.filePath("missing"));
    DataGrid g;
    build(g, defaults);
    EXPECT_FALSE(GridLayoutIni(&g, "gridset", false));
}

TEST_F(GridLayoutTest, BrokenEntriesAreSkipped)
{
    {
        vemo::IniFile ini(dir.filePath("gridset.ini"));
        // Only jnote's entry is readable. jdate's values are not numbers, and jtype's position is
        // negative.
        ASSERT_TRUE(ini.writeEntries({{"dbg_jzbsr", "(Default)", "4"},
                                      {"dbg_jzbsr", "jnote", "0,150"},
                                      {"dbg_jzbsr", "jdate", "x,y"},
                                      {"dbg_jzbsr", "jtype", "-1,40"}}));
    }
    DataGrid g;
    build(g, defaults);
    GridLayoutIni(&g, "gridset", true);
    // The unreadable entries keep their columns where they are.
    EXPECT_EQ(g.visualOrder(), QStringList({"jdate", "jtype", "jmoney", "jnote"}));
    // Only jnote's width is applied. The order stays the design order, so position 0 in its entry
    // does not move it.
    EXPECT_EQ(g.columnWidth("jnote"), 150);
    EXPECT_EQ(g.columnWidth("jdate"), 90);
    EXPECT_EQ(g.columnWidth("jtype"), 100);
}
