// The item property dialog: its logic over plain values (no display), then
// the dialog itself offscreen on a scene with one selected item.

#include "FlatbarCode.h"
#include "ToolProperty.h"
#include "dialogs.h"
#include "laidout.h"
#include "layoutDocument.h"

#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QFontDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <memory>
#include <set>

using json = nlohmann::ordered_json;

namespace {

// This is the pixels-per-millimetre factor, used for both axes in the calls below. For example, 20
// mm times 3.78 is 75.6 pixels.
const double kPpm = 3.78;
// These are the metrics for 96 dots per inch expressed per millimetre (96 / 25.4, about 3.78).
// They are passed to the layout document reader and writer.
const LayoutMetrics k96{96 / 25.4, 96 / 25.4};

// A scene that owns its items; `item` is added and selected.
struct SceneWith {
    // The scene is named "m" and is 210 by 297. The item gets the scene's view scale, is added to
    // both the tool list and the selection, and is marked selected. This lets the dialog and
    // ApplyToolValues find it as the selected item.
    explicit SceneWith(TCustomTool *item, double viewScale = 1) : scene(QStringLiteral("m"), 210, 297)
    {
        scene.SetViewScale(viewScale);
        item->SetScale(viewScale);
        scene.ToolList()->Add(item);
        scene.SelectList()->Add(item);
        item->SetSelected(ssSelected);
    }
    // Returns the first selected item, which is the one given to the constructor.
    TCustomTool *item() { return scene.SelectList()->GetItem(0); }
    TprintScene scene;
};

// Before each test, "goods" is registered with name, price and qty as its row-zero column names.
// "head" is registered with a single column named title. Registration order puts goods first and
// head second in the dialog's table lists.
class Tables : public ::testing::Test {
protected:
    void SetUp() override
    {
        ClearGridRecs();
        TStringGrid *t = AddGridRec(QStringLiteral("goods"), 3, 3);
        t->SetCells(0, 0, QStringLiteral("name"));
        t->SetCells(1, 0, QStringLiteral("price"));
        t->SetCells(2, 0, QStringLiteral("qty"));
        TStringGrid *u = AddGridRec(QStringLiteral("head"), 2, 1);
        u->SetCells(0, 0, QStringLiteral("title"));
    }
    void TearDown() override { ClearGridRecs(); }
};

// Encodes a solid red w by h image into memory in the given format. The result is the bytes a file
// of that format would hold.
QByteArray pictureBytes(int w, int h, const char *format)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, format);
    return bytes;
}

// Writes the bytes to a file with the given name in the temporary directory and returns its full
// path.
QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    return path;
}

} // namespace

// ---------------------------------------------------------------------------
// Plain logic

TEST(ToolPropertyLogic, MillimetresToPixelsAndBack)
{
    // Each case gives millimetres, view scale and pixels per millimetre, with the expected offset
    // and size in pixels. The product mm × scale × ppm is rounded half to even. The offset is that
    // value minus 7 and the size is that value plus 14. For example, 75.6 rounds to 76, giving 69
    // and 90, and 12.34 × 10 = 123.4 rounds to 123, giving 116 and 137.
    const struct {
        double mm, scale, ppm;
        int offset, size;
    } cases[] = {
        {20, 1, kPpm, 69, 90},   // 75.6 -> 76
        {10, 2, kPpm, 69, 90},   // the view scale multiplies
        {2.5, 1, 1, -5, 16},     // halves to even: 2.5 -> 2
        {3.5, 1, 1, -3, 18},     // 3.5 -> 4
        {0, 1, kPpm, -7, 14},    // letters read as 0 mm
        {12.34, 1, 10, 116, 137} // decimals typed are kept to the pixel
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ToolOffsetPixels(c.mm, c.scale, c.ppm), c.offset) << c.mm;
        EXPECT_EQ(ToolSizePixels(c.mm, c.scale, c.ppm), c.size) << c.mm;
    }
    // On the way back the margins are removed first. For the size, 90 − 14 = 76, and 76 / 3.78 ≈
    // 20.106, shown with two decimals as "20.11". For the offset, 69 + 7 gives the same 76. At
    // scale 2 the divisor is 7.56, so 76 becomes "10.05".
    EXPECT_EQ(MmText(ToolSizeMm(90, 1, kPpm)), "20.11");
    EXPECT_EQ(MmText(ToolOffsetMm(69, 1, kPpm)), "20.11");
    EXPECT_EQ(MmText(ToolSizeMm(90, 2, kPpm)), "10.05");
    EXPECT_EQ(MmText(ToolSizeMm(137, 1, 10)), "12.30");
}

TEST(ToolPropertyLogic, BarcodeEntriesNameTheSymbologyTheyStore)
{
    // Each entry in the list must map to a different symbology number. That number's caption must
    // be the entry itself, and the number must map back to the same entry.
    ASSERT_EQ(BarTypeList().size(), kBarTypeCount);
    std::set<int> stored;
    for (const QString &entry : BarTypeList()) {
        const int n = BarTypeOfEntry(entry);
        ASSERT_GE(n, 0) << entry.toStdString();
        EXPECT_EQ(QString::fromLatin1(BarTypeName(n).caption), entry);
        EXPECT_EQ(EntryOfBarType(n), entry);
        stored.insert(n);
    }
    EXPECT_EQ(stored.size(), size_t(kBarTypeCount));
    const struct {
        const char *entry;
        TFlatColeType type;
    } cases[] = {{"Code93", TFlatColeType::Code93},     {"Code128A", TFlatColeType::Code128A},
                 {"Code25IL", TFlatColeType::Code25IL}, {"EAN13", TFlatColeType::EAN13},
                 {"UPC_S5", TFlatColeType::UPC_S5},     {"PostNet", TFlatColeType::PostNet}};
    for (const auto &c : cases)
        EXPECT_EQ(BarTypeOfEntry(QString::fromLatin1(c.entry)), int(c.type)) << c.entry;
    // An entry with an inserted space is not recognised, and the number 23 has no entry.
    EXPECT_EQ(BarTypeOfEntry(QStringLiteral("Code 93")), -1);
    EXPECT_EQ(EntryOfBarType(23), QString());
}

TEST(ToolPropertyLogic, PagesPerItemKind)
{
    using P = ToolPage;
    // Each case gives, for one item kind, the pages its set must contain, the page the dialog
    // opens on and the window caption. An unknown kind shows only the general page.
    const struct {
        TToolType kind;
        std::vector<P> pages;
        P first;
        const char *caption;
    } cases[] = {
        {ttNone, {pgGeneral}, pgGeneral, "项目属性-[未知]"},
        {ttText, {pgGeneral, pgGui, pgPosition, pgData}, pgData, "项目属性-[文字]"},
        {ttGrid, {pgGeneral, pgGui, pgPosition, pgGrid, pgColumn}, pgGrid, "项目属性-[表格]"},
        {ttShape, {pgGeneral, pgGui, pgPosition, pgShape}, pgShape, "项目属性-[形状]"},
        {ttBarCode, {pgGeneral, pgGui, pgPosition, pgData, pgBarcode}, pgBarcode, "项目属性-[条码]"},
        {ttImage, {pgGeneral, pgGui, pgPosition, pgPicture}, pgPicture, "项目属性-[图片]"},
    };
    for (const auto &c : cases) {
        const ToolPageSet p = PagesForKind(c.kind);
        std::vector<P> shown;
        // Every page index below pgPageCount is tested against the set, so the shown pages are
        // collected in index order.
        for (int i = 0; i < pgPageCount; ++i)
            if (p.has(P(i)))
                shown.push_back(P(i));
        EXPECT_EQ(shown, c.pages) << c.caption;
        EXPECT_EQ(p.first, c.first) << c.caption;
        EXPECT_EQ(p.caption, QString::fromUtf8(c.caption));
    }
}

// Rows built from a three-column grid mirror each column as text. Numeric alignments appear as
// names: head 0 shows as 左上 and data 8 as 右下. The untouched column 1 shows the grid's own
// defaults.
TEST(ToolPropertyLogic, ColumnRowsAddedCarryTheirDefaults)
{
    TptGrid g;
    g.SetColCount(3);
    g.GetColumn(0)->SetField(QStringLiteral("name"));
    g.GetColumn(0)->SetCaption(QStringLiteral("品名"));
    g.GetColumn(0)->SetWidth(12.5);
    g.GetColumn(0)->SetHeadAlign(0);
    g.GetColumn(0)->SetDataAlign(8);
    g.GetColumn(0)->SetPrecision(2);
    g.GetColumn(0)->SetSum(true);
    std::vector<ColumnRow> rows = GridColumnRows(g);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], (ColumnRow{"name", "品名", "12.5", "左上", "右下", "2", true}));
    // a new grid column: width 10, head 中中, data 左中
    EXPECT_EQ(rows[1], (ColumnRow{"", "", "10", "中中", "左中", "-1", false}));

    // Growing to five rows keeps the existing rows and appends the editor's default rows. Their
    // data alignment is 中中, unlike a new grid column's 左中. Shrinking drops rows from the end.
    ResizeColumnRows(rows, 5);
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0].field, "name");
    for (size_t r : {3u, 4u})
        EXPECT_EQ(rows[r], (ColumnRow{"", "", "10", "中中", "中中", "-1", false})) << r;
    ResizeColumnRows(rows, 2);
    EXPECT_EQ(rows.size(), 2u);
}

TEST(ToolPropertyLogic, ColumnRowsWrittenToTheColumnsTheGridHas)
{
    TptGrid g;
    g.SetColCount(2);
    g.GetColumn(1)->SetHeadAlign(6);
    g.GetColumn(1)->SetDataAlign(7);
    const std::vector<ColumnRow> rows = {
        {"name", "品名", "12.5", "右上", "左下", "2", true},
        {"qty", "数量", "", "上中", "??", "x", false}, // unknown names keep the alignments
        {"extra", "多余", "30", "中中", "中中", "1", true},
    };
    // Only as many rows as the grid has columns are written, so the third row is dropped and the
    // count stays 2. In row one, 右上 becomes 6 and 左下 becomes 2.
    WriteGridColumns(g, rows);
    ASSERT_EQ(g.ColCount(), 2);
    const TptGridColumn *a = g.GetColumn(0);
    EXPECT_EQ(a->Field(), "name");
    EXPECT_EQ(a->Caption(), "品名");
    EXPECT_DOUBLE_EQ(a->Width(), 12.5);
    EXPECT_EQ(a->HeadAlign(), 6);
    EXPECT_EQ(a->DataAlign(), 2);
    EXPECT_EQ(a->Precision(), 2);
    EXPECT_TRUE(a->Sum());
    const TptGridColumn *b = g.GetColumn(1);
    EXPECT_DOUBLE_EQ(b->Width(), 0); // an empty width cell
    // The second row's alignment cells leave the column's head 6 and data 7 as they were. The
    // empty width and the precision "x" both become 0.
    EXPECT_EQ(b->HeadAlign(), 6);
    EXPECT_EQ(b->DataAlign(), 7);
    EXPECT_EQ(b->Precision(), 0);
    EXPECT_FALSE(b->Sum());
}

TEST(ToolPropertyLogic, AlignmentNamesAndValues)
{
    // Every value from 0 to 8 has a name that maps back to it. A partial name gives -1, and a
    // value of 9 gives an empty name.
    for (int v = 0; v < 9; ++v)
        EXPECT_EQ(AlignmentOfName(AlignmentName(v)), v);
    EXPECT_EQ(AlignmentNameList().size(), 9);
    EXPECT_EQ(AlignmentNameList().front(), "中中");
    EXPECT_EQ(AlignmentOfName(QStringLiteral("中")), -1);
    EXPECT_EQ(AlignmentName(9), QString());
}

TEST(ToolPropertyLogic, AFontFromTheFontDialogKeepsColourValueAndCharacterSet)
{
    const TFont base(QStringLiteral("宋体"), 9, clWindowText, GB2312_CHARSET);
    QFont q(QStringLiteral("DejaVu Sans"), 12);
    q.setBold(true);
    q.setStrikeOut(true);
    // Family, size and style flags come from the QFont. Colour and character set, which a QFont
    // does not carry, are taken from the base font.
    const TFont f = FontFromQFont(q, base);
    EXPECT_EQ(f.Name, "DejaVu Sans");
    EXPECT_EQ(f.Size, 12);
    EXPECT_TRUE(f.Bold);
    EXPECT_FALSE(f.Italic);
    EXPECT_TRUE(f.StrikeOut);
    EXPECT_EQ(f.Color, clWindowText);
    EXPECT_EQ(f.Charset, GB2312_CHARSET);
}

TEST(ToolPropertyLogic, AFontDialogChangesOnlyWhatTheUserChanged)
{
    // The dialog showed `shown` for the stored font (a fallback family where
    // the stored one is not installed) and gives back `chosen`.
    const TFont base(QStringLiteral("宋体"), 9, clRed, GB2312_CHARSET);
    const QFont shown(QStringLiteral("DejaVu Sans"), 9);
    const struct {
        const char *what;
        std::function<void(QFont &)> change; // in the dialog
        std::function<void(TFont &)> stored; // in the item
    } cases[] = {
        {"nothing", [](QFont &) {}, [](TFont &) {}},
        {"the size", [](QFont &f) { f.setPointSize(14); }, [](TFont &f) { f.Size = 14; }},
        {"bold", [](QFont &f) { f.setBold(true); }, [](TFont &f) { f.Bold = true; }},
        {"italic and underline", [](QFont &f) {
             f.setItalic(true);
             f.setUnderline(true);
         },
         [](TFont &f) { f.Italic = f.Underline = true; }},
        {"the family", [](QFont &f) { f.setFamily(QStringLiteral("DejaVu Serif")); },
         [](TFont &f) { f.Name = QStringLiteral("DejaVu Serif"); }},
    };
    // Each case applies its change to a copy of the shown font and the same change to a copy of
    // the stored font. The result must differ from the stored font only by that change. When the
    // family is left alone, 宋体 is kept rather than the fallback DejaVu Sans.
    for (const auto &c : cases) {
        QFont chosen = shown;
        c.change(chosen);
        TFont expected = base;
        c.stored(expected);
        EXPECT_EQ(FontChangedInDialog(shown, chosen, base), expected) << c.what;
    }
}

// The bounds 69, 31, 90, 52 are pixels at scale 1 and 3.78 pixels per mm, and they load as
// millimetre text. Left is 69 + 7 = 76, giving 20.11, and top is 31 + 7 = 38, giving 10.05. Width
// and height lose 14 pixels each in the same way.
TEST(ToolPropertyLogic, LoadShowsMillimetresAndEveryPropertyOfAText)
{
    auto *t = new TptText;
    t->SetBounds(69, 31, 90, 52);
    t->SetTextSource(tsSum);
    t->SetGrid(QStringLiteral("goods"));
    t->SetField(QStringLiteral("price"));
    t->SetSumType(1);
    t->SetPageRows(12);
    t->SetPenStyle(Qt::DashDotLine);
    t->SetPenWidth(3);
    t->SetPenColor(clNone);
    t->SetBrushColor(clBtnFace);
    t->SetAlignment(7);
    SceneWith s(t);
    const ToolPropertyValues v = LoadToolValues(*t, 1, kPpm, kPpm);
    EXPECT_EQ(v.left, "20.11");
    EXPECT_EQ(v.top, "10.05");
    EXPECT_EQ(v.width, "20.11");
    EXPECT_EQ(v.height, "10.05");
    EXPECT_EQ(v.textSource, int(tsSum));
    EXPECT_EQ(v.sumTable, "goods");
    EXPECT_EQ(v.sumField, "price");
    EXPECT_EQ(v.sumType, 1);
    EXPECT_EQ(v.pageRows, "12");
    // The pen style is shown as a position in the style list (2 for Qt::DashDotLine), not as the
    // Qt enum value.
    EXPECT_EQ(v.borderStyle, 2);
    EXPECT_EQ(v.borderWidth, 3);
    EXPECT_EQ(v.borderColor, clNone);
    EXPECT_EQ(v.backColor, clBtnFace);
    EXPECT_EQ(v.alignment, 7);
}

TEST(ToolPropertyLogic, ChecksLookAtEveryShownPageOnViewFirst)
{
    using Change = std::function<void(ToolPropertyValues &)>;
    // Each case starts from default values and applies one change. It then checks against the
    // kind's page set and the page on view. An empty message means no failure is expected.
    // Otherwise the failure must carry that message, the page to switch to and the object name of
    // the offending control.
    const struct {
        const char *name;
        TToolType kind;
        ToolPage onView;
        Change change;
        const char *message; // empty: no failure
        ToolPage page;
        const char *control;
    } cases[] = {
        {"constant passes", ttText, pgGui, [](ToolPropertyValues &) {}, "", pgGeneral, ""},
        {"table missing, seen from another page", ttText, pgGui,
         [](ToolPropertyValues &v) { v.textSource = tsData; }, "请选择数据表!", pgData, "CmbTextTable"},
        {"field missing", ttText, pgData,
         [](ToolPropertyValues &v) {
             v.textSource = tsData;
             v.textTable = "goods";
         },
         "请选择字段名!", pgData, "CmbTextField"},
        {"sum table missing", ttBarCode, pgBarcode, [](ToolPropertyValues &v) { v.textSource = tsSum; },
         "请选择数据表!", pgData, "CmbSumTable"},
        {"sum field missing", ttText, pgData,
         [](ToolPropertyValues &v) {
             v.textSource = tsSum;
             v.sumTable = "goods";
         },
         "请选择字段名!", pgData, "CmbSumField"},
        {"condition of blanks", ttText, pgData,
         [](ToolPropertyValues &v) {
             v.textSource = tsCondition;
             v.conditionTable = "goods";
             v.condition = " \t\n";
         },
         "请填写条件!", pgData, "MmoTextCondition"},
        {"condition table missing", ttText, pgData,
         [](ToolPropertyValues &v) {
             v.textSource = tsCondition;
             v.condition = "x";
         },
         "请选择数据表!", pgData, "CmbConditionTable"},
        {"date needs nothing", ttText, pgData, [](ToolPropertyValues &v) { v.textSource = tsDateTime; }, "",
         pgGeneral, ""},
        {"grid without a table", ttGrid, pgGrid, [](ToolPropertyValues &) {}, "", pgGeneral, ""},
        {"grid with a table", ttGrid, pgGrid, [](ToolPropertyValues &v) { v.gridTable = "goods"; }, "", pgGeneral,
         ""},
        {"picture without a picture", ttImage, pgGui, [](ToolPropertyValues &) {}, "请选择图片!", pgPicture,
         "BtnPicFile"},
        {"picture held", ttImage, pgPicture,
         [](ToolPropertyValues &v) { v.picture = QImage(4, 4, QImage::Format_RGB32); }, "", pgGeneral, ""},
        {"database picture without a field", ttImage, pgPicture,
         [](ToolPropertyValues &v) {
             v.picSource = 1;
             v.picGrid = "goods";
         },
         "请选择字段名!", pgPicture, "CmbPicField"},
        {"local file that does not exist", ttImage, pgPicture,
         [](ToolPropertyValues &v) {
             v.picSource = 3;
             v.picFile = "/nonexistent/x.png";
         },
         "请选择图片!", pgPicture, "EdtPicFile"},
        {"a text page is not checked on a shape", ttShape, pgShape,
         [](ToolPropertyValues &v) { v.textSource = tsData; }, "", pgGeneral, ""},
    };
    for (const auto &c : cases) {
        ToolPropertyValues v;
        c.change(v);
        const auto f = CheckToolValues(v, PagesForKind(c.kind), c.onView);
        // An empty C string marks a case that must pass the check.
        if (!*c.message) {
            EXPECT_FALSE(f.has_value()) << c.name;
            continue;
        }
        ASSERT_TRUE(f.has_value()) << c.name;
        EXPECT_EQ(f->message, QString::fromUtf8(c.message)) << c.name;
        EXPECT_EQ(f->page, c.page) << c.name;
        EXPECT_EQ(f->control, QString::fromLatin1(c.control)) << c.name;
    }
    // The page on view is checked first.
    ToolPropertyValues both;
    // A data source with no table chosen fails on the data page. The barcode page set is used
    // here, and the data page is also the page on view.
    both.textSource = tsData;
    const ToolPageSet barcode = PagesForKind(ttBarCode);
    EXPECT_EQ(CheckToolValues(both, barcode, pgData)->page, pgData);
}

TEST_F(Tables, ApplyWritesEveryShownPageIntoTheSelection)
{
    auto *t = new TptText;
    // The item sits in a scene at view scale 2, so loading and applying both use scale 2.
    SceneWith s(t, 2);
    ToolPropertyValues v = LoadToolValues(*t, 2, kPpm, kPpm);
    v.visible = false;
    v.font = TFont(QStringLiteral("DejaVu Sans"), 14, clSysColor | 8, GB2312_CHARSET);
    v.alignment = 8;
    v.showBorder = true;
    // Style position 4 in the list is stored as Qt::DotLine.
    v.borderStyle = 4;
    v.borderWidth = 2;
    v.borderColor = clNone;
    v.backColor = clBtnFace;
    v.transparent = true;
    v.left = "5";
    v.top = "6.5";
    v.width = "20";
    // "abc" reads as 0 mm, so the height becomes 0 + 14 = 14 pixels. The width is round(20 × 7.56)
    // = 151, plus 14, giving 165.
    v.height = "abc";
    v.textSource = tsSum;
    v.sumTable = "goods";
    v.sumField = "price";
    v.sumType = 1;
    v.pageRows = "8";
    v.dateFormat = "hh:mm:ss";
    ApplyToolValues(v, PagesForKind(ttText), s.scene, kPpm, kPpm);
    EXPECT_FALSE(t->ItemVisible());
    EXPECT_EQ(t->Font(), v.font);
    EXPECT_EQ(t->Alignment(), 8);
    EXPECT_TRUE(t->ShowBorder());
    EXPECT_EQ(t->Pen().style(), Qt::DotLine);
    EXPECT_EQ(t->Pen().width(), 2);
    EXPECT_EQ(t->PenColor(), clNone);
    EXPECT_EQ(t->BrushColor(), clBtnFace);
    // at view scale 2: round(5 * 2 * 3.78) - 7, round(6.5 * 2 * 3.78) - 7, ...
    EXPECT_EQ(t->BoundsRect(), QRect(31, 42, 165, 14));
    EXPECT_EQ(t->TextSource(), tsSum);
    // The sum source derives the caption from the field name plus a suffix for sum type 1.
    EXPECT_EQ(t->Caption(), "price合计（货币大写）");
    EXPECT_EQ(t->Grid(), "goods");
    EXPECT_EQ(t->Field(), "price");
    EXPECT_EQ(t->SumType(), 1);
    EXPECT_EQ(t->PageRows(), 8);
    EXPECT_EQ(t->DateFormat(), "hh:mm:ss");

    // Loaded again and applied unchanged, nothing moves and no colour turns RGB.
    const ToolPropertyValues again = LoadToolValues(*t, 2, kPpm, kPpm);
    // Left is 31 + 7 = 38 pixels, and 38 / 7.56 = 5.026…, shown as "5.03". Applying 5.03 × 7.56 =
    // 38.03 rounds back to 38, so the bounds do not move.
    EXPECT_EQ(again.left, "5.03");
    ApplyToolValues(again, PagesForKind(ttText), s.scene, kPpm, kPpm);
    EXPECT_EQ(t->BoundsRect(), QRect(31, 42, 165, 14));
    // The saved layout is parsed as JSON. The first item's colours must still be the system colour
    // constants, not converted values.
    const json doc = json::parse(WriteLayoutDocument(s.scene, "m", "模板", k96).toStdString());
    EXPECT_EQ(doc["kvoxa_item"][0]["v_BorderColor"], clNone);
    EXPECT_EQ(doc["kvoxa_item"][0]["v_BackColor"], clBtnFace);
}

TEST_F(Tables, ApplyPerSourceCaptions)
{
    // Each case applies the same values under a different text source. The caption and grid come
    // only from the fields that source uses, while the condition text is written under every
    // source.
    const struct {
        int source;
        const char *caption;
        const char *grid;
    } cases[] = {{tsConst, "常量文字", ""},
                 {tsData, "name", "goods"},
                 {tsCondition, "条件判断", "head"},
                 {tsDateTime, "日期YYYY年MM月DD日", ""}};
    for (const auto &c : cases) {
        auto *t = new TptText;
        SceneWith s(t);
        ToolPropertyValues v = LoadToolValues(*t, 1, kPpm, kPpm);
        v.textSource = c.source;
        v.caption = "常量文字";
        v.textTable = "goods";
        v.textField = "name";
        v.conditionTable = "head";
        v.condition = "title<>''";
        v.dateFormat = "YYYY年MM月DD日";
        ApplyToolValues(v, PagesForKind(ttText), s.scene, kPpm, kPpm);
        EXPECT_EQ(t->Caption(), QString::fromUtf8(c.caption)) << c.source;
        EXPECT_EQ(t->Grid(), QString::fromUtf8(c.grid)) << c.source;
        EXPECT_EQ(t->Condition(), "title<>''");
    }
}

// The values ask for 7 rows, 3 columns and a head height of 7.5. The column rows are resized to
// three, so the new third column gets the editor's default row. Its data alignment 中中 is stored as
// 4, and it is then given the field qty and width 15.25.
TEST_F(Tables, ApplyGridKeepsDecimalsOfHeadHeightAndColumnWidths)
{
    auto *g = new TptGrid;
    g->SetColCount(2);
    SceneWith s(g);
    ToolPropertyValues v = LoadToolValues(*g, 1, kPpm, kPpm);
    v.gridTable = "goods";
    v.rowCount = 7;
    v.colCount = 3;
    v.headHeight = "7.5";
    v.showSum = true;
    v.sumText = "小计";
    v.sumCol = 2;
    ResizeColumnRows(v.columns, 3);
    v.columns[2].field = "qty";
    v.columns[2].width = "15.25";
    ApplyToolValues(v, PagesForKind(ttGrid), s.scene, kPpm, kPpm);
    EXPECT_EQ(g->Grid(), "goods");
    EXPECT_EQ(g->RowCount(), 7);
    ASSERT_EQ(g->ColCount(), 3);
    EXPECT_DOUBLE_EQ(g->GridHeadHeight(), 7.5);
    EXPECT_EQ(g->GetColumn(2)->Field(), "qty");
    EXPECT_DOUBLE_EQ(g->GetColumn(2)->Width(), 15.25);
    EXPECT_EQ(g->GetColumn(2)->DataAlign(), 4); // the editor's default row
    EXPECT_TRUE(g->ShowSum());
    EXPECT_EQ(g->SumCol(), 2);

    // Saved and read again, the decimals stay.
    const QString text = WriteLayoutDocument(s.scene, "m", "模板", k96);
    TprintScene back(QStringLiteral("m"), 210, 297);
    ReadLayoutDocument(ParseLayoutText(text), back, "m", "模板", k96);
    const auto *g2 = dynamic_cast<const TptGrid *>(back.ToolList()->GetItem(0));
    ASSERT_NE(g2, nullptr);
    EXPECT_DOUBLE_EQ(g2->GridHeadHeight(), 7.5);
    EXPECT_DOUBLE_EQ(g2->GetColumn(2)->Width(), 15.25);
}

TEST(ToolPropertyLogic, ApplyBarcodeStoresTheNamedSymbology)
{
    // The symbology is chosen by its entry name. Zoom and text position are not changed and read
    // back as 100 and 1. Angle position 1 is stored as r090.
    auto *b = new TptBarCode;
    SceneWith s(b);
    ToolPropertyValues v = LoadToolValues(*b, 1, kPpm, kPpm);
    v.barType = BarTypeOfEntry(QStringLiteral("Code93"));
    v.modul = 3;
    v.showText = false;
    v.barCheck = true;
    v.lineColor = clWindowText;
    v.angle = 1;
    ApplyToolValues(v, PagesForKind(ttBarCode), s.scene, kPpm, kPpm);
    EXPECT_EQ(b->BarType(), int(TFlatColeType::Code93));
    EXPECT_EQ(b->Modul(), 3);
    EXPECT_FALSE(b->ShowText());
    EXPECT_TRUE(b->BarCheck());
    EXPECT_EQ(b->LineColor(), clWindowText);
    EXPECT_EQ(b->Zoom(), 100);
    EXPECT_EQ(b->ShowTextPosition(), 1);
    EXPECT_EQ(b->Angle(), r090);
}

TEST(ToolPropertyLogic, PicturesOfAnyFormatAndTheirStoredForm)
{
    QTemporaryDir dir;
    // Pictures are written in three formats, plus a text file with a .jpg name.
    const QByteArray jpeg = pictureBytes(300, 200, "JPG");
    const QString small = writeFile(dir, "small.jpg", jpeg);
    const QString wide = writeFile(dir, "wide.png", pictureBytes(800, 600, "PNG"));
    const QString bmp = writeFile(dir, "p.bmp", pictureBytes(40, 30, "BMP"));
    const QString junk = writeFile(dir, "junk.jpg", "not a picture");

    QImage picture;
    QByteArray data;
    // The 300 × 200 JPEG loads at its own size, and its file bytes are kept for storage.
    ASSERT_TRUE(LoadPreviewPicture(small, picture, data));
    EXPECT_EQ(picture.size(), QSize(300, 200));
    EXPECT_EQ(data, jpeg); // a JPEG keeps its own bytes
    // The 800 × 600 PNG is scaled down to 500 × 375, keeping its 4:3 shape. No stored bytes are
    // kept because it is not a JPEG.
    ASSERT_TRUE(LoadPreviewPicture(wide, picture, data));
    EXPECT_EQ(picture.size(), QSize(500, 375));
    EXPECT_TRUE(data.isEmpty());
    ASSERT_TRUE(LoadPreviewPicture(bmp, picture, data));
    EXPECT_EQ(picture.size(), QSize(40, 30));
    // Both non-image data and a directory path fail to load.
    EXPECT_FALSE(LoadPreviewPicture(junk, picture, data));
    EXPECT_FALSE(LoadPreviewPicture(dir.path(), picture, data));

    // Applied and saved: the JPEG bytes unchanged, a bitmap as JPEG.
    auto *img = new TptImage;
    SceneWith s(img);
    ToolPropertyValues v = LoadToolValues(*img, 1, kPpm, kPpm);
    ASSERT_TRUE(LoadPreviewPicture(small, v.picture, v.pictureJpeg));
    // The JPEG bytes are stored unchanged. The PNG brings no bytes, so after saving, the v_image
    // text decodes to a JPEG of the scaled 500 × 375 size.
    ApplyToolValues(v, PagesForKind(ttImage), s.scene, kPpm, kPpm);
    EXPECT_EQ(img->PictureJpeg(), jpeg);
    ASSERT_TRUE(LoadPreviewPicture(wide, v.picture, v.pictureJpeg));
    ApplyToolValues(v, PagesForKind(ttImage), s.scene, kPpm, kPpm);
    EXPECT_EQ(img->Picture().size(), QSize(500, 375));
    const json doc = json::parse(WriteLayoutDocument(s.scene, "m", "模板", k96).toStdString());
    QByteArray stored;
    ASSERT_TRUE(DecodePictureText(QString::fromStdString(doc["kvoxa_item"][0]["v_image"].get<std::string>()), stored));
    EXPECT_EQ(QImage::fromData(stored, "JPG").size(), QSize(500, 375));

    // Source 3 loads the named file; a file that went missing is an error.
    v.picSource = 3;
    v.picFile = bmp;
    ApplyToolValues(v, PagesForKind(ttImage), s.scene, kPpm, kPpm);
    EXPECT_EQ(img->Picture().size(), QSize(40, 30));
    v.picFile = dir.filePath("gone.bmp");
    // The named file no longer exists, so ApplyToolValues throws ToolPictureError.
    EXPECT_THROW(ApplyToolValues(v, PagesForKind(ttImage), s.scene, kPpm, kPpm), ToolPictureError);
}

// ---------------------------------------------------------------------------
// The dialog, offscreen

class Dialog : public Tables {
protected:
    void SetUp() override
    {
        Tables::SetUp();
        // The font chooser is replaced by one that sets chosenFont and reports acceptance, so the
        // font button needs no user.
        TFrmToolProperty::SetFontChooser([this](QWidget *, TFont &f) {
            f = chosenFont;
            return true;
        });
    }
    void TearDown() override
    {
        // Empty functions are passed to both chooser hooks, so neither the font replacement nor a
        // colour replacement carries into later tests.
        TFrmToolProperty::SetFontChooser({});
        TColorBox::SetColorChooser({});
        Tables::TearDown();
    }
    TFont chosenFont{QStringLiteral("DejaVu Serif"), 16, clMaroon, GB2312_CHARSET};
    // The tests read the message boxes raised, and queue answers for file dialogs, through boxes.
    vemo::ScopedRecordingDialogs boxes;
};

TEST_F(Dialog, TextItemFontSourceAndApply)
{
    auto *t = new TptText;
    t->SetCaption(QStringLiteral("文字abc"));
    t->SetBrushColor(clBtnFace);
    SceneWith s(t);
    TFrmToolProperty dlg;
    dlg.SetInit(&s.scene, kPpm, kPpm);
    dlg.show();
    EXPECT_EQ(dlg.windowTitle(), "项目属性-[文字]");
    // A text item opens on its data page, and the grid page is hidden.
    EXPECT_EQ(dlg.PageMain->currentIndex(), int(pgData));
    EXPECT_FALSE(dlg.PageMain->isTabVisible(pgGrid));
    EXPECT_EQ(dlg.EdtTextCaption->toPlainText(), "文字abc");
    EXPECT_EQ(dlg.ClbBackColor->Selected(), clBtnFace);
    EXPECT_EQ(dlg.ClbBackColor->currentText(), "BtnFace");

    dlg.BtnFont->click();
    EXPECT_EQ(dlg.PnlFont->font().family(), chosenFont.toQFont().family());
    // Switching the source to data hides the first data panel and shows the second.
    dlg.CmbTextDataSource->setCurrentIndex(tsData);
    EXPECT_FALSE(dlg.DataPanels[0]->isVisible());
    EXPECT_TRUE(dlg.DataPanels[1]->isVisible());
    // Both registered tables are listed. Index 0 is goods, whose three column names fill the field
    // list, and field index 1 is price.
    ASSERT_EQ(dlg.CmbTextTable->count(), 2);
    dlg.CmbTextTable->setCurrentIndex(0);
    ASSERT_EQ(dlg.CmbTextField->count(), 3);
    dlg.CmbTextField->setCurrentIndex(1);
    // 20 mm is stored as round(75.6) + 14 = 90 pixels.
    dlg.EdtWidth->setText(QStringLiteral("20"));
    dlg.BtnApply->click();

    EXPECT_TRUE(dlg.SaveCompleted());
    EXPECT_TRUE(boxes->messages().isEmpty());
    EXPECT_EQ(t->Font(), chosenFont);
    EXPECT_EQ(t->TextSource(), tsData);
    EXPECT_EQ(t->Grid(), "goods");
    EXPECT_EQ(t->Field(), "price");
    EXPECT_EQ(t->Caption(), "price");
    EXPECT_EQ(t->Width(), 90);
    EXPECT_EQ(t->BrushColor(), clBtnFace);
    // After Apply the width field is rewritten from the stored 90 pixels as "20.11".
    EXPECT_EQ(dlg.EdtWidth->text(), "20.11");
    EXPECT_TRUE(dlg.isVisible()); // Apply keeps the dialog open
}

TEST_F(Dialog, FontFamilyNotInstalledIsKeptWhenOnlyTheSizeChanges)
{
    // Neither family is installed, so ItemFontDialog shows a fallback. The chooser changes only
    // the point size. The saved font text must keep the original family, colour and character set
    // with size 14.
    for (const char *family : {"宋体", "No Such Family 9"}) {
        ASSERT_FALSE(QFontDatabase::hasFamily(QString::fromUtf8(family))) << family;
        // The font button's own dialog, in which the user changes only the size.
        TFrmToolProperty::SetFontChooser([](QWidget *parent, TFont &f) {
            ItemFontDialog fonts(f, parent);
            QFont q = fonts.fonts()->currentFont();
            q.setPointSize(14);
            fonts.fonts()->setCurrentFont(q);
            f = fonts.chosen();
            return true;
        });
        auto *t = new TptText;
        t->SetFont(TFont(QString::fromUtf8(family), 9, clBlue, GB2312_CHARSET));
        SceneWith s(t);
        TFrmToolProperty dlg;
        dlg.SetInit(&s.scene, kPpm, kPpm);
        dlg.show();
        dlg.BtnFont->click();
        dlg.BtnOk->click();
        EXPECT_TRUE(dlg.SaveCompleted());
        const json doc = json::parse(WriteLayoutDocument(s.scene, "m", "模板", k96).toStdString());
        EXPECT_EQ(doc["kvoxa_item"][0]["v_TextFont"],
                  FontToText(TFont(QString::fromUtf8(family), 14, clBlue, GB2312_CHARSET)).toStdString())
            << family;
    }
}

TEST_F(Dialog, PositionPageNamesPositionAndSizeInOneColumn)
{
    SceneWith s(new TptText);
    TFrmToolProperty dlg;
    dlg.SetInit(&s.scene, kPpm, kPpm);
    dlg.show();
    dlg.PageMain->setCurrentIndex(pgPosition);
    // Each field must have a buddy label with the given text to its left. All labels must share
    // one left edge and all fields another.
    const std::pair<QWidget *, const char *> rows[] = {
        {dlg.EdtLeft, "左边："}, {dlg.EdtTop, "上边："}, {dlg.EdtWidth, "宽度："}, {dlg.EdtHeight, "高度："},
        {dlg.CmbAngle, "旋转角度："}};
    std::set<int> labelLefts, fieldLefts;
    for (const auto &[field, text] : rows) {
        const QLabel *label = nullptr;
        for (const QLabel *l : dlg.Tabs[pgPosition]->findChildren<QLabel *>())
            if (l->buddy() == field)
                label = l;
        ASSERT_NE(label, nullptr) << text;
        EXPECT_EQ(label->text(), QString::fromUtf8(text));
        EXPECT_LT(label->geometry().right(), field->geometry().left()) << text;
        labelLefts.insert(label->geometry().left());
        fieldLefts.insert(field->geometry().left());
    }
    EXPECT_EQ(labelLefts.size(), 1u);
    EXPECT_EQ(fieldLefts.size(), 1u);
    int units = 0;
    // Exactly four 毫米 unit labels are expected, each to the right of the left-position field.
    for (const QLabel *l : dlg.Tabs[pgPosition]->findChildren<QLabel *>())
        if (l->text() == QStringLiteral("毫米")) {
            ++units;
            EXPECT_GT(l->geometry().left(), dlg.EdtLeft->geometry().right());
        }
    EXPECT_EQ(units, 4);
}

TEST_F(Dialog, CheckFromAnotherPageShowsTheDataPageAndWritesNothing)
{
    // The item names "gone", which is not registered, so the table list has no current entry.
    auto *t = new TptText;
    t->SetTextSource(tsData);
    t->SetGrid(QStringLiteral("gone"));
    SceneWith s(t);
    TFrmToolProperty dlg;
    dlg.SetInit(&s.scene, kPpm, kPpm);
    dlg.show();
    EXPECT_EQ(dlg.CmbTextTable->currentIndex(), -1); // the item's table is not registered
    dlg.PageMain->setCurrentIndex(pgGui);
    dlg.ChkShowBorder->setChecked(true);
    // OK is pressed from the appearance page. The data check fails with the 提示 box, the dialog
    // switches to the data page and stays open, and the checked border is not written.
    dlg.BtnOk->click();
    EXPECT_EQ(boxes->messages(), QStringList{"请选择数据表!"});
    EXPECT_EQ(boxes->calls.front().title, "提示");
    EXPECT_FALSE(dlg.SaveCompleted());
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(dlg.PageMain->currentIndex(), int(pgData));
    EXPECT_FALSE(t->ShowBorder());

    // Index 1 is head, whose only column, title, becomes the field. OK now closes the dialog as
    // Accepted and writes the border too.
    dlg.CmbTextTable->setCurrentIndex(1);
    dlg.BtnOk->click();
    EXPECT_TRUE(dlg.SaveCompleted());
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(t->Grid(), "head");
    EXPECT_EQ(t->Field(), "title");
    EXPECT_TRUE(t->ShowBorder());
}

TEST_F(Dialog, BarcodeTypeChosenByName)
{
    auto *b = new TptBarCode;
    b->SetBarType(int(TFlatColeType::EAN13));
    b->SetModul(2);
    SceneWith s(b);
    TFrmToolProperty dlg;
    dlg.SetInit(&s.scene, kPpm, kPpm);
    dlg.show();
    // The barcode item opens on its barcode page. Its type and module are shown by name, as EAN13
    // and 2.
    EXPECT_EQ(dlg.PageMain->currentIndex(), int(pgBarcode));
    for (ToolPage p : {pgGeneral, pgGui, pgPosition, pgData, pgBarcode})
        EXPECT_TRUE(dlg.PageMain->isTabVisible(p)) << p;
    EXPECT_FALSE(dlg.PageMain->isTabVisible(pgPicture));
    EXPECT_EQ(dlg.CmbBarType->currentText(), "EAN13");
    EXPECT_EQ(dlg.CmbBarModul->currentText(), "2");

    // Code93 is picked by its text, and Apply stores that symbology together with the chosen font.
    dlg.CmbBarType->setCurrentIndex(dlg.CmbBarType->findText(QStringLiteral("Code93")));
    dlg.BtnFont->click();
    dlg.BtnApply->click();
    ASSERT_TRUE(dlg.SaveCompleted());
    EXPECT_EQ(b->BarType(), int(TFlatColeType::Code93));
    EXPECT_EQ(b->Font(), chosenFont);
    EXPECT_EQ(b->Zoom(), 100);
}

TEST_F(Dialog, GridColumnEditor)
{
    auto *g = new TptGrid;
    g->SetGrid(QStringLiteral("goods"));
    g->SetColCount(3);
    g->GetColumn(0)->SetField(QStringLiteral("name"));
    SceneWith s(g);
    TFrmToolProperty dlg;
    dlg.SetInit(&s.scene, kPpm, kPpm);
    dlg.show();
    EXPECT_EQ(dlg.PageMain->currentIndex(), int(pgGrid));
    EXPECT_EQ(dlg.CmbGridTable->currentText(), "goods");
    // The field and width columns of the editor are 130 and 60 pixels wide.
    EXPECT_EQ(dlg.AdvGrid->columnWidth(1), 130);
    EXPECT_EQ(dlg.AdvGrid->columnWidth(3), 60);
    ASSERT_EQ(dlg.AdvGrid->rowCount(), 3);

    dlg.EdtGridColCount->setValue(5);
    ASSERT_EQ(dlg.AdvGrid->rowCount(), 5);
    // Raising the column count to 5 adds rows. Row 4 shows number 5, empty field and caption,
    // width 10, 中中 for both alignments, precision -1 and an unchecked sum.
    const QStringList want = {"5", "", "", "10", "中中", "中中", "-1"};
    for (int c = 0; c < 7; ++c)
        EXPECT_EQ(dlg.AdvGrid->item(4, c)->text(), want[c]) << c;
    EXPECT_EQ(dlg.AdvGrid->item(4, 7)->checkState(), Qt::Unchecked);

    // A field chosen in column 1 becomes the caption.
    dlg.AdvGrid->item(3, 1)->setText(QStringLiteral("qty"));
    EXPECT_EQ(dlg.AdvGrid->item(3, 2)->text(), "qty");

    // Moving: the first row cannot go up; a row moved down keeps the numbers.
    dlg.AdvGrid->setCurrentCell(0, 1);
    dlg.Btnup->click();
    EXPECT_EQ(boxes->messages(), QStringList{"已经到达第一行!"});
    dlg.Btndown->click();
    EXPECT_EQ(dlg.AdvGrid->item(1, 1)->text(), "name");
    EXPECT_EQ(dlg.AdvGrid->item(1, 0)->text(), "2");
    EXPECT_EQ(dlg.AdvGrid->currentRow(), 1);
    // Down on the last row shows the last-row message.
    dlg.AdvGrid->setCurrentCell(4, 1);
    dlg.Btndown->click();
    EXPECT_EQ(boxes->messages().last(), "已经到达最后一行!");

    // A click in the middle of the sum cell ticks it.
    const QRect sumCell = dlg.AdvGrid->visualItemRect(dlg.AdvGrid->item(2, 7));
    QTest::mouseClick(dlg.AdvGrid->viewport(), Qt::LeftButton, {}, sumCell.center());
    EXPECT_EQ(dlg.AdvGrid->item(2, 7)->checkState(), Qt::Checked);

    // Apply writes the moved field, the copied caption, the default width, the 7.5 head height and
    // the ticked sum into the grid's five columns.
    dlg.EdtGridHeadHeight->setText(QStringLiteral("7.5"));
    dlg.BtnApply->click();
    ASSERT_TRUE(dlg.SaveCompleted());
    ASSERT_EQ(g->ColCount(), 5);
    EXPECT_EQ(g->GetColumn(1)->Field(), "name");
    EXPECT_EQ(g->GetColumn(3)->Caption(), "qty");
    EXPECT_DOUBLE_EQ(g->GetColumn(4)->Width(), 10);
    EXPECT_DOUBLE_EQ(g->GridHeadHeight(), 7.5);
    EXPECT_TRUE(g->GetColumn(2)->Sum());
}

TEST_F(Dialog, GridPageAppliesWithNoTableRegistered)
{
    // With no tables registered, the grid page lists none. OK must still succeed without any
    // message box.
    ClearGridRecs();
    auto *g = new TptGrid;
    SceneWith s(g);
    TFrmToolProperty dlg;
    dlg.SetInit(&s.scene, kPpm, kPpm);
    dlg.show();
    ASSERT_EQ(dlg.PageMain->currentIndex(), int(pgGrid));
    EXPECT_EQ(dlg.CmbGridTable->count(), 0);
    dlg.EdtGridColCount->setValue(3);
    dlg.EdtLeft->setText(QStringLiteral("30"));
    dlg.BtnOk->click();
    EXPECT_TRUE(dlg.SaveCompleted());
    EXPECT_TRUE(boxes->messages().isEmpty()) << boxes->messages().join('|').toStdString();
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(g->ColCount(), 3);
    EXPECT_EQ(g->Grid(), "");
    // Left is 30 mm, giving round(113.4) = 113, minus 7.
    EXPECT_EQ(g->Left(), qRound(30 * kPpm) - 7);
}

// The host declares every column a 32-bit count allows and names three.
TEST_F(Dialog, HugeDeclaredTableListsItsStoredColumnsOnly)
{
    TStringGrid *huge = AddGridRec(QStringLiteral("huge"), 2, INT_MAX);
    huge->SetCells(0, 0, QStringLiteral("名称"));
    huge->SetCells(5, 0, QStringLiteral("金额"));
    huge->SetCells(INT_MAX - 1, 0, QStringLiteral("末列"));
    huge->SetCells(0, 1, QStringLiteral("苹果"));
    const QStringList stored = {"名称", "金额", "末列"};

    auto *t = new TptText;
    t->SetTextSource(tsData);
    t->SetGrid(QStringLiteral("huge"));
    t->SetField(QStringLiteral("金额"));
    SceneWith text(t);
    TFrmToolProperty textDialog;
    textDialog.SetInit(&text.scene, kPpm, kPpm);
    textDialog.show();
    // The text dialog's field list holds only the three stored names, in column order, with 金额
    // selected.
    EXPECT_EQ(textDialog.CmbTextTable->currentText(), "huge");
    QStringList fields;
    for (int i = 0; i < textDialog.CmbTextField->count(); ++i)
        fields << textDialog.CmbTextField->itemText(i);
    EXPECT_EQ(fields, stored);
    EXPECT_EQ(textDialog.CmbTextField->currentText(), "金额");

    auto *g = new TptGrid;
    g->SetGrid(QStringLiteral("huge"));
    SceneWith grid(g);
    TFrmToolProperty gridDialog;
    gridDialog.SetInit(&grid.scene, kPpm, kPpm);
    gridDialog.show();
    EXPECT_EQ(gridDialog.CmbGridTable->currentText(), "huge");
    // The delegate's editor for the field column of row 1 is a combo box. It offers an empty entry
    // followed by the three stored names.
    const QModelIndex field = gridDialog.AdvGrid->model()->index(1, 1);
    std::unique_ptr<QWidget> editor(gridDialog.AdvGrid->itemDelegate()->createEditor(gridDialog.AdvGrid->viewport(),
                                                                                     QStyleOptionViewItem(), field));
    auto *list = qobject_cast<QComboBox *>(editor.get());
    ASSERT_NE(list, nullptr);
    QStringList offered;
    for (int i = 0; i < list->count(); ++i)
        offered << list->itemText(i);
    EXPECT_EQ(offered, QStringList{""} + stored);
}

TEST_F(Dialog, OpensAtItsClientSizeWithEveryPageLaidOutWithin)
{
    // Every item kind's dialog must open at 668 by 539.
    const QSize want(668, 539);
    std::vector<std::unique_ptr<TCustomTool>> kinds;
    kinds.emplace_back(new TptText);
    kinds.emplace_back(new TptGrid);
    kinds.emplace_back(new TptShape);
    kinds.emplace_back(new TptBarCode);
    kinds.emplace_back(new TptImage);
    for (auto &item : kinds) {
        // release hands each item to SceneWith. The vector holds the items only until this point.
        SceneWith s(item.release());
        TFrmToolProperty dlg;
        dlg.SetInit(&s.scene, kPpm, kPpm);
        dlg.show();
        const std::string kind = dlg.windowTitle().toStdString();
        EXPECT_EQ(dlg.size(), want) << kind << " " << dlg.width() << "x" << dlg.height();
        for (int page = 0; page < dlg.PageMain->count(); ++page) {
            if (!dlg.PageMain->isTabVisible(page))
                continue;
            dlg.PageMain->setCurrentIndex(page);
            // Pending events are processed so the newly current page is laid out before its
            // controls are checked.
            QCoreApplication::processEvents();
            expectControlsWithin(dlg, kind + " " + dlg.PageMain->tabText(page).toStdString());
        }
    }
}

TEST_F(Dialog, ColourBoxKeepsSystemColoursAndNoneAndTakesCustomOnes)
{
    auto *t = new TptText;
    t->SetPenColor(clNone);
    t->SetBrushColor(clWindow);
    SceneWith s(t);
    TFrmToolProperty dlg;
    dlg.SetInit(&s.scene, kPpm, kPpm);
    // The colour boxes show the system colour and None by name.
    EXPECT_EQ(dlg.ClbBorderColor->currentText(), "None");
    EXPECT_EQ(dlg.ClbBackColor->currentText(), "Window");

    TColorBox::SetColorChooser([](QWidget *, TColor &c) {
        c = 0x123456;
        return true;
    });
    // The last entry, 自定义..., opens the colour chooser, which here returns 0x123456. The box then
    // selects that colour and shows it as "$00123456".
    const int custom = dlg.ClbBorderColor->count() - 1;
    EXPECT_EQ(dlg.ClbBorderColor->itemText(custom), "自定义...");
    dlg.ClbBorderColor->setCurrentIndex(custom);
    // activated is emitted by hand because QComboBox::setCurrentIndex does not emit it.
    emit dlg.ClbBorderColor->activated(custom);
    EXPECT_EQ(dlg.ClbBorderColor->Selected(), 0x123456);
    EXPECT_EQ(dlg.ClbBorderColor->currentText(), "$00123456");
    // Apply writes the custom border colour and leaves the background at Window.
    dlg.BtnApply->click();
    ASSERT_TRUE(dlg.SaveCompleted());
    EXPECT_EQ(t->PenColor(), 0x123456);
    EXPECT_EQ(t->BrushColor(), clWindow);

    // When the chooser is cancelled, the box falls back to the colour it held.
    TColorBox::SetColorChooser([](QWidget *, TColor &) { return false; });
    const int last = dlg.ClbBackColor->count() - 1;
    dlg.ClbBackColor->setCurrentIndex(last);
    emit dlg.ClbBackColor->activated(last);
    EXPECT_EQ(dlg.ClbBackColor->Selected(), clWindow);
    EXPECT_EQ(dlg.ClbBackColor->currentText(), "Window");
}

TEST_F(Dialog, PicturePageAndCancel)
{
    QTemporaryDir dir;
    const QString wide = writeFile(dir, "wide.png", pictureBytes(800, 600, "PNG"));
    auto *img = new TptImage;
    SceneWith s(img);
    TFrmToolProperty dlg;
    dlg.SetInit(&s.scene, kPpm, kPpm);
    dlg.show();
    // With no picture held, the picture source list is disabled. Apply fails with the picture
    // message.
    EXPECT_EQ(dlg.PageMain->currentIndex(), int(pgPicture));
    EXPECT_FALSE(dlg.CmbPicSource->isEnabled());
    dlg.BtnApply->click();
    EXPECT_EQ(boxes->messages(), QStringList{"请选择图片!"});
    EXPECT_FALSE(dlg.SaveCompleted());

    // The queued path answers the file dialog. The 800 × 600 picture is previewed at 500 × 375 and
    // then applied.
    boxes->fileAnswers << wide;
    dlg.BtnPicFile->click();
    EXPECT_EQ(dlg.Image->pixmap().size(), QSize(500, 375));
    dlg.BtnApply->click();
    ASSERT_TRUE(dlg.SaveCompleted());
    EXPECT_EQ(img->Picture().size(), QSize(500, 375));

    // An unreadable file produces the 无法读取图片文件： message and keeps the previous preview.
    boxes->fileAnswers << writeFile(dir, "junk.png", "junk");
    dlg.BtnPicFile->click();
    EXPECT_TRUE(boxes->messages().last().startsWith("无法读取图片文件："));
    EXPECT_EQ(dlg.Image->pixmap().size(), QSize(500, 375));

    // Cancel rejects the dialog, so the unchecked visibility is never written to the item.
    dlg.ChkVisible->setChecked(false);
    dlg.BtnCancel->click();
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
    EXPECT_TRUE(img->ItemVisible());
}
