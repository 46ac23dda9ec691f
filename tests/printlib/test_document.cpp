// Layout documents: reading into a scene and writing back.

#include "jpeg.h"
#include "layoutDocument.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <clocale>
#include <memory>

using json = nlohmann::ordered_json;

namespace {

// Pixels per millimetre on both axes for a 96-dpi device: 96 / 25.4 ≈ 3.7795. So 100 pixels come
// to about 26.4583 mm, the figure the number-form tests expect.
const LayoutMetrics k96{96 / 25.4, 96 / 25.4};

// Opens the named file under the fixtures folder of the source tree. A file that will not open
// records a failure naming it and returns an empty array, so the test goes on and fails at its own
// checks.
QByteArray fixture(const char *name)
{
    QFile f(QStringLiteral(VEMO_TEST_SOURCE_DIR "/printlib/fixtures/") + QString::fromLatin1(name));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
    return f.readAll();
}

// The text without the blanks and line breaks between tokens.
QByteArray compact(const QByteArray &text)
{
    QByteArray out;
    // escaped is set by a backslash inside a string, so an escaped quote such as \" in a caption
    // does not end the string. Blanks after it are then kept and not stripped.
    bool inString = false, escaped = false;
    // Outside strings, spaces, tabs and line breaks are dropped and all other characters are kept.
    // The result is the byte form the writer is expected to produce for a golden file.
    for (char c : text) {
        if (inString) {
            out += c;
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
            out += c;
        } else if (c != ' ' && c != '\n' && c != '\r' && c != '\t') {
            out += c;
        }
    }
    return out;
}

// Each Loaded makes its own scene through the member initializer, so every load starts from an
// empty tool list. The unique_ptr lets Loaded be returned by value while the scene stays at one
// address.
struct Loaded {
    std::unique_ptr<TprintScene> scene = std::make_unique<TprintScene>(QString(), 210, 297);
    // Passes the index straight to the tool list with no range check, so tests check count() or
    // use ASSERT before reaching past the first items.
    TCustomTool *item(int i) const { return scene->ToolList()->GetItem(i); }
    int count() const { return scene->ToolList()->Count(); }
};

Loaded load(const QByteArray &text)
{
    Loaded l;
    // The module name given here is what ModuleName() later returns, and the empty string is what
    // WayName() returns, as GoldenValuesLandInTheScene checks. Errors leave this function as
    // LayoutDocumentError.
    ReadLayoutDocument(ParseLayoutText(QString::fromUtf8(text)), *l.scene, QStringLiteral("销售单"), QString(), k96);
    return l;
}

// A document with the given item objects (and an optional scene object).
QByteArray withItems(const char *items, const char *scene = "{}")
{
    // For example, withItems("[]") gives {"kvoxa_scene":{},"kvoxa_item":[]}. Neither part is
    // checked here, so malformed pieces reach the reader as written.
    return QByteArray("{\"kvoxa_scene\":") + scene + ",\"kvoxa_item\":" + items + "}";
}

LayoutDocumentError::Kind errorOf(const QByteArray &text)
{
    // The Loaded from a successful load is thrown away at once; only the error matters here.
    try {
        load(text);
    } catch (const LayoutDocumentError &e) {
        // Every error must carry a message, not just a kind.
        EXPECT_FALSE(e.message().isEmpty());
        return e.kind();
    }
    // A document that loads without error is a failure of the calling test. NoDocument is still
    // returned so the caller can compare, but the failure is already recorded.
    ADD_FAILURE() << "no error for " << text.constData();
    return LayoutDocumentError::NoDocument;
}

// --- round trip -----------------------------------------------------------------

TEST(LayoutDocument, GoldenDocumentsComeBackMemberForMember)
{
    // Each golden file is read and written again under the template name it holds. The empty
    // layout uses a template name of its own.
    const struct {
        const char *file;
        const char *name;
    } cases[] = {
        {"layout_text.json", "模板"},    {"layout_grid.json", "模板"},  {"layout_shape.json", "模板"},
        {"layout_barcode.json", "模板"}, {"layout_image.json", "模板"}, {"layout_empty.json", "空白"},
    };
    for (const auto &c : cases) {
        const QByteArray golden = fixture(c.file);
        const Loaded l = load(golden);
        const QByteArray written = WriteLayoutDocument(*l.scene, QStringLiteral("销售单"), QString::fromUtf8(c.name), k96);
        // The first check compares parsed values, so a wrong member shows as a JSON difference.
        // The second compares bytes, which also fixes member order and the absence of any blanks.
        EXPECT_EQ(json::parse(written.toStdString()), json::parse(golden.toStdString())) << c.file;
        EXPECT_EQ(written.toStdString(), compact(golden).toStdString()) << c.file;
    }
}

TEST(LayoutDocument, ZoomedSceneWritesTheSameMillimetres)
{
    const QByteArray golden = fixture("layout_text.json");
    // Through the figures of these tests, a tool's Left is zoom × millimetres × pixels per mm − 7.
    // At zoom 1, Left is 93 (100 pixels of position); at zoom 2, 200 − 7 gives 193. The written
    // document must not change with the zoom.
    Loaded l = load(golden);
    l.scene->SetViewScale(2);
    EXPECT_EQ(l.item(0)->Left(), 193);
    EXPECT_EQ(WriteLayoutDocument(*l.scene, QStringLiteral("销售单"), QStringLiteral("模板"), k96).toStdString(),
              compact(golden).toStdString());
}

QByteArray save(const TprintScene &scene)
{
    return WriteLayoutDocument(scene, QStringLiteral("销售单"), QStringLiteral("模板"), k96);
}

// An item moved by one pixel at zoom 4 lies half a pixel off the grid of
// zoom 2 and a quarter off that of zoom 1: every zoom saves the place it was
// moved to, not the place truncated to the zoom of the save.
TEST(LayoutDocument, SaveWhileZoomedWritesThePlaceOfTheLastEdit)
{
    Loaded l = load(fixture("layout_text.json"));
    // The same offset shows in MissingMembersReadAsZeroOrEmpty: a zero-size item has Left −7 and
    // Width 14. That is a 7-pixel band on each side that the writer leaves out.
    TCustomTool *t = l.item(0);
    l.scene->SetViewScale(4);
    // At zoom 4, a one-pixel move is a quarter pixel at zoom 1. It is not a whole pixel at zooms
    // 2, 1 or 1.5, so truncating to the current zoom would change the saved place.
    t->SetBounds(t->Left() + 1, t->Top() + 3, t->Width() + 1, t->Height() + 2);
    const json atFour = json::parse(save(*l.scene).toStdString())["kvoxa_item"][0];
    // Undoing the band and the zoom gives back millimetres: (Left + 7) / 4 / 3.7795. The check
    // allows 1e-12 of error, so the value must be computed exactly this way and not rounded to a
    // coarser grid.
    EXPECT_NEAR(atFour["v_Left"].get<double>(), (t->Left() + 7) / 4.0 / k96.PixelPerMmX, 1e-12);
    // Height loses the band on both sides, 2 × 7 = 14 pixels, before dividing by zoom and pixels
    // per mm.
    EXPECT_NEAR(atFour["v_Height"].get<double>(), (t->Height() - 14) / 4.0 / k96.PixelPerMmY, 1e-12);
    const QByteArray written = save(*l.scene);
    // The zooms include one below and one above 4, and the non-whole zoom 1.5. Each save after the
    // change must match the text saved at zoom 4.
    for (double z : {2.0, 1.0, 8.0, 1.5}) {
        l.scene->SetViewScale(z);
        EXPECT_EQ(save(*l.scene).toStdString(), written.toStdString()) << "zoom " << z;
    }
}

// Load, zoom, save, load again: after the first read has put the item on
// whole pixels, the document no longer changes, whatever the zoom of the save.
TEST(LayoutDocument, SaveAndReloadWhileZoomedDoesNotDrift)
{
    // These millimetre values fall between pixel edges at zoom 1.25, so the first read and save
    // may move them. The loop checks that they stay put after that.
    const char *items = "[{\"v_itemtype\":1,\"v_itemvisable\":1,\"v_Left\":13.37,\"v_Top\":7.77,"
                        "\"v_Width\":33.33,\"v_Height\":11.11}]";
    Loaded l = load(withItems(items));
    l.scene->SetViewScale(1.25);
    QByteArray text = save(*l.scene);
    // The bounds after the first reload are the reference. Ten more rounds that alternate between
    // zooms 1.25 and 1.5 must give back the same text and the same rectangle.
    const QRect first = load(text).item(0)->BoundsRect();
    for (int round = 0; round < 10; ++round) {
        Loaded again = load(text);
        again.scene->SetViewScale(round % 2 ? 1.5 : 1.25);
        const QByteArray next = save(*again.scene);
        // ASSERT stops the loop at the first round that differs, so the failure names the round
        // where the text first changed.
        ASSERT_EQ(next.toStdString(), text.toStdString()) << "round " << round;
        text = next;
    }
    EXPECT_EQ(load(text).item(0)->BoundsRect(), first);
}

TEST(LayoutDocument, GoldenValuesLandInTheScene)
{
    const Loaded text = load(fixture("layout_text.json"));
    const TprintScene &s = *text.scene;
    EXPECT_EQ(s.ModuleName(), "销售单");
    EXPECT_EQ(s.WayName(), "");
    EXPECT_EQ(s.Orientation(), 1);
    EXPECT_DOUBLE_EQ(s.BottomMargin(), 12.5);
    EXPECT_EQ(s.LbRowCount(), 2);
    EXPECT_EQ(s.LbColCount(), 3);
    // Checks the place of the label in row 1, column 2 as the scene computes it from the page and
    // label members of the fixture.
    EXPECT_EQ(s.LabelOrigin(1, 2), QPointF(140, 55));
    ASSERT_EQ(text.count(), 2);
    const auto *t = dynamic_cast<const TptText *>(text.item(0));
    ASSERT_NE(t, nullptr);
    // At zoom 1, the text item's bounds include the 7-pixel band: Left 93 is 100 − 7, and Width
    // 203 is 189 pixels of content plus 14.
    EXPECT_EQ(t->BoundsRect(), QRect(93, 33, 203, 44));
    EXPECT_EQ(t->Pen().style(), Qt::DashDotLine);
    EXPECT_EQ(t->Pen().width(), 2);
    EXPECT_EQ(t->Pen().color(), QColor(255, 0, 0));
    EXPECT_TRUE(t->Font().Bold);
    EXPECT_EQ(t->Font().Size, 12);
    EXPECT_EQ(t->TextSource(), tsData);
    // The caption holds escaped quotes, which compact() must keep in the byte comparison of the
    // round-trip test.
    EXPECT_EQ(t->Caption(), "合计金额：\"含税\"");
    EXPECT_TRUE(t->AutoSpace());
    EXPECT_FALSE(text.item(1)->ItemVisible());
    // The second item is hidden and rotated; its Visible and angle members are read even though it
    // is not drawn.
    EXPECT_EQ(text.item(1)->Angle(), r180);

    const Loaded grid = load(fixture("layout_grid.json"));
    const auto *g = dynamic_cast<const TptGrid *>(grid.item(0));
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(g->ColCount(), 3);
    EXPECT_EQ(g->GetColumn(0)->Caption(), "商品名称");
    // Column widths are kept as fractional values as read, not rounded to pixels.
    EXPECT_DOUBLE_EQ(g->GetColumn(2)->Width(), 12.25);
    EXPECT_EQ(g->GetColumn(1)->Precision(), 0);
    EXPECT_TRUE(g->GetColumn(1)->Sum());
    EXPECT_FALSE(g->GetColumn(0)->Sum());
    EXPECT_TRUE(g->HeadFont().Bold);
    EXPECT_FALSE(g->AutoSpace());

    const Loaded shape = load(fixture("layout_shape.json"));
    const auto *sh = dynamic_cast<const TptShape *>(shape.item(0));
    ASSERT_NE(sh, nullptr);
    EXPECT_EQ(sh->ShapeType(), stEllipse);

    const Loaded bar = load(fixture("layout_barcode.json"));
    const auto *b = dynamic_cast<const TptBarCode *>(bar.item(0));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->BarType(), 7);
    EXPECT_EQ(b->LineColor(), clRed);
    EXPECT_EQ(b->DisplayMode(), 2);
    // Zoom is read as a fraction, not truncated to an integer.
    EXPECT_DOUBLE_EQ(dynamic_cast<const TptBarCode *>(bar.item(1))->Zoom(), 87.5);

    const Loaded image = load(fixture("layout_image.json"));
    const auto *img = dynamic_cast<const TptImage *>(image.item(0));
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(img->Picture().size(), QSize(6, 4));
    // The second image item of the fixture loads with no picture, and the read still succeeds.
    EXPECT_TRUE(dynamic_cast<const TptImage *>(image.item(1))->Picture().isNull());
}

// --- reading rules -----------------------------------------------------------

TEST(LayoutDocument, NumbersAndTextsReadInEveryForm)
{
    const struct {
        const char *value;
        double width;
        // Counts are truncated toward zero and then raised to at least 1: 3.7 gives 3, and −3.7
        // gives −3 and then 1.
        int rows; // label rows: below 1 read as 1
    } cases[] = {
        {"\"210\"", 210, 210}, {"210", 210, 210},     {"210.0", 210, 210},  {"\"3.7\"", 3.7, 3},
        {"3.7", 3.7, 3},       {"-3.7", -3.7, 1},     {"true", 1, 1},       {"false", 0, 1},
        {"\" 12 \"", 12, 12},  {"\"1e2\"", 100, 100},
    };
    for (const auto &c : cases) {
        // Both members get the same value text, so one case checks the double reading and the
        // integer reading of the same input.
        const QByteArray scene = QByteArray("{\"v_PageWidth\":") + c.value + ",\"v_LbRowCount\":" + c.value + "}";
        const Loaded l = load(withItems("[]", scene.constData()));
        EXPECT_DOUBLE_EQ(l.scene->Width(), c.width) << c.value;
        EXPECT_EQ(l.scene->LbRowCount(), c.rows) << c.value;
    }
    const struct {
        const char *value;
        const char *text;
    } texts[] = {{"\"甲\"", "甲"}, {"7", "7"}, {"12.5", "12.5"}, {"true", "true"}, {"false", "false"}};
    for (const auto &c : texts) {
        const QByteArray items = QByteArray("[{\"v_itemtype\":1,\"v_textCaption\":") + c.value + "}]";
        EXPECT_EQ(load(withItems(items.constData())).item(0)->Caption(), QString::fromUtf8(c.text)) << c.value;
    }
}

TEST(LayoutDocument, MissingMembersReadAsZeroOrEmpty)
{
    // An object with neither kvoxa_scene nor kvoxa_item is a valid, empty layout, not an error.
    const Loaded bare = load("{}");
    EXPECT_EQ(bare.count(), 0);
    EXPECT_EQ(bare.scene->Width(), 0);
    EXPECT_EQ(bare.scene->LbColCount(), 1); // a sheet has at least one label column

    // An item of type 1 with no other members. Missing members read as zero, so it is hidden, has
    // a zero-size box, and uses the font that an empty font text gives.
    const Loaded l = load(withItems("[{\"v_itemtype\":1}]"));
    const TCustomTool *t = l.item(0);
    EXPECT_FALSE(t->ItemVisible());
    EXPECT_EQ(t->Font(), TextToFont(""));
    EXPECT_EQ(t->Width(), 14);
    EXPECT_EQ(t->Left(), -7);
    EXPECT_EQ(t->Alignment(), 0);
    // A missing border style leaves the pen style a new TptText starts with.
    EXPECT_EQ(t->Pen().style(), TptText().Pen().style());
}

// System colours and clNone are no RGB colours: they come back as read, and
// clNone not as black. A colour changed in the model is written as RGB.
TEST(LayoutDocument, ColourValuesAreWrittenBackAsRead)
{
    const struct {
        TColor border, back;
    } cases[] = {{clNone, clNone}, {clWindowText, clBtnFace}, {0x123456, clDefault}, {clBlack, clWindow}};
    for (const auto &c : cases) {
        const QByteArray items = QByteArray("[{\"v_itemtype\":1,\"v_BorderColor\":") + QByteArray::number(c.border)
            + ",\"v_BackColor\":" + QByteArray::number(c.back) + "}]";
        Loaded l = load(withItems(items.constData()));
        EXPECT_EQ(l.item(0)->Pen().color(), ColorToQColor(c.border));
        EXPECT_EQ(l.item(0)->Brush().color(), ColorToQColor(c.back));
        json doc = json::parse(WriteLayoutDocument(*l.scene, "m", "模板", k96).toStdString());
        // The value written is the TColor number read, not one recomputed from the QColor.
        EXPECT_EQ(doc["kvoxa_item"][0]["v_BorderColor"], c.border);
        EXPECT_EQ(doc["kvoxa_item"][0]["v_BackColor"], c.back);

        // Another pen width and style keep the colour value; a new colour replaces it.
        l.item(0)->SetPenWidth(3);
        l.item(0)->SetPenStyle(Qt::DotLine);
        l.item(0)->SetBrushColor(0x030201);
        doc = json::parse(WriteLayoutDocument(*l.scene, "m", "模板", k96).toStdString());
        EXPECT_EQ(doc["kvoxa_item"][0]["v_BorderColor"], c.border);
        EXPECT_EQ(doc["kvoxa_item"][0]["v_BackColor"], 0x030201);
    }
}

TEST(LayoutDocument, MemberNamesAreCaseSensitive)
{
    // Both member names differ in letter case from names the reader matches, so both are ignored.
    // The item keeps the tsConst source and an empty caption.
    const Loaded l = load(withItems("[{\"v_itemtype\":1,\"v_textDatasource\":4,\"V_TEXTCAPTION\":\"x\"}]"));
    const auto *t = dynamic_cast<const TptText *>(l.item(0));
    EXPECT_EQ(t->TextSource(), tsConst);
    EXPECT_EQ(t->Caption(), "");
}

TEST(LayoutDocument, UnknownKindsAreSkippedAndShapesKept)
{
    // Items of types 7, 0 and −1 are dropped without error. The three known items keep their
    // order, so the list holds a, the shape, then b.
    const Loaded l = load(withItems("[{\"v_itemtype\":1,\"v_textCaption\":\"a\"},{\"v_itemtype\":7},{\"v_itemtype\":0},"
                                    "{\"v_itemtype\":3,\"v_shapeType\":2},{\"v_itemtype\":-1},"
                                    "{\"v_itemtype\":1,\"v_textCaption\":\"b\"}]"));
    ASSERT_EQ(l.count(), 3);
    EXPECT_EQ(l.item(0)->Caption(), "a");
    EXPECT_EQ(l.item(1)->ToolType(), ttShape);
    // A shape type value of 2 reads back as stRectangle, and the shape item is still kept.
    EXPECT_EQ(dynamic_cast<const TptShape *>(l.item(1))->ShapeType(), stRectangle);
    EXPECT_EQ(l.item(2)->Caption(), "b");
}

TEST(LayoutDocument, BorderStyles)
{
    const struct {
        const char *style;
        Qt::PenStyle want;
    } cases[] = {{"0", Qt::SolidLine}, {"1", Qt::DashLine}, {"2", Qt::DashDotLine}, {"3", Qt::DashDotDotLine},
                 {"4", Qt::DotLine},   {"5", Qt::SolidLine}, {"-1", Qt::SolidLine}};
    for (const auto &c : cases) {
        const QByteArray items = QByteArray("[{\"v_itemtype\":1,\"v_BorderStyle\":") + c.style + "}]";
        EXPECT_EQ(load(withItems(items.constData())).item(0)->Pen().style(), c.want) << c.style;
    }
    // A pen style without a number is left out of the document.
    TprintScene scene(QString(), 210, 297);
    // The scene's tool list takes the raw pointer, and the test does not delete it.
    auto *t = new TptText;
    scene.ToolList()->Add(t);
    // Qt::NoPen is a style the reader never produces from a number, so the writer leaves
    // v_BorderStyle out of the item.
    t->SetPenStyle(Qt::NoPen);
    const json doc = json::parse(WriteLayoutDocument(scene, "m", "模板", k96).toStdString());
    EXPECT_FALSE(doc["kvoxa_item"][0].contains("v_BorderStyle"));
}

TEST(LayoutDocument, GridColumnsFollowTheColumnCount)
{
    const Loaded fewer = load(withItems(
        "[{\"v_itemtype\":2,\"v_gridColCount\":3,\"kvoxa_gridcol\":[{\"v_caption\":\"甲\",\"v_width\":\"20\"}]}]"));
    const auto *g = dynamic_cast<const TptGrid *>(fewer.item(0));
    ASSERT_EQ(g->ColCount(), 3);
    EXPECT_EQ(g->GetColumn(0)->Caption(), "甲");
    EXPECT_DOUBLE_EQ(g->GetColumn(0)->Width(), 20);
    // Default columns are 10 wide with header alignment 4. The given column keeps its width of
    // "20", read from text.
    EXPECT_DOUBLE_EQ(g->GetColumn(2)->Width(), 10);
    EXPECT_EQ(g->GetColumn(2)->HeadAlign(), 4);

    const Loaded more = load(withItems(
        "[{\"v_itemtype\":2,\"v_gridColCount\":1,\"kvoxa_gridcol\":[{\"v_caption\":\"甲\"},{\"v_caption\":\"乙\"}]}]"));
    EXPECT_EQ(dynamic_cast<const TptGrid *>(more.item(0))->ColCount(), 1);

    const Loaded none = load(withItems("[{\"v_itemtype\":2,\"v_gridColCount\":0}]"));
    const json doc = json::parse(WriteLayoutDocument(*none.scene, "m", "模板", k96).toStdString());
    // A grid with no columns writes its count of 0 but no kvoxa_gridcol array.
    EXPECT_FALSE(doc["kvoxa_item"][0].contains("kvoxa_gridcol"));
    EXPECT_EQ(doc["kvoxa_item"][0]["v_gridColCount"], 0);
}

TEST(LayoutDocument, MalformedDocumentsGiveTheirError)
{
    using K = LayoutDocumentError::Kind;
    const struct {
        const char *text;
        K kind;
    } cases[] = {
        {"", K::NoDocument},
        {"  \n ", K::NoDocument},
        {"not json", K::NoDocument},
        {"{", K::NoDocument},
        {"[1,2]", K::NoDocument},
        {"\"text\"", K::NoDocument},
        {"null", K::NoDocument},
        {"{\"kvoxa_scene\":[]}", K::Conversion},
        {"{\"kvoxa_scene\":\"x\"}", K::Conversion},
        {"{\"kvoxa_item\":{}}", K::Conversion},
        {"{\"kvoxa_item\":[1]}", K::Conversion},
        {"{\"kvoxa_scene\":{\"v_PageWidth\":\"abc\"}}", K::Conversion},
        {"{\"kvoxa_scene\":{\"v_PageWidth\":\"\"}}", K::Conversion},
        {"{\"kvoxa_scene\":{\"v_PageWidth\":\"12,5\"}}", K::Conversion},
        {"{\"kvoxa_scene\":{\"v_PageWidth\":null}}", K::Conversion},
        {"{\"kvoxa_scene\":{\"v_LbRowCount\":{}}}", K::Conversion},
        {"{\"kvoxa_scene\":{\"v_PageWidth\":1e300}}", K::Conversion},
        {"{\"kvoxa_item\":[{\"v_itemtype\":\"x\"}]}", K::Conversion},
        {"{\"kvoxa_item\":[{\"v_itemtype\":1,\"v_Left\":[1]}]}", K::Conversion},
        {"{\"kvoxa_item\":[{\"v_itemtype\":1,\"v_textCaption\":null}]}", K::Conversion},
        {"{\"kvoxa_item\":[{\"v_itemtype\":1,\"v_textCaption\":{}}]}", K::Conversion},
        {"{\"kvoxa_item\":[{\"v_itemtype\":1,\"v_order\":1e12}]}", K::Conversion},
        {"{\"kvoxa_item\":[{\"v_itemtype\":1,\"v_order\":4294967296}]}", K::Conversion},
        {"{\"kvoxa_item\":[{\"v_itemtype\":2,\"kvoxa_gridcol\":{}}]}", K::Conversion},
        {"{\"kvoxa_item\":[{\"v_itemtype\":2,\"v_gridColCount\":1,\"kvoxa_gridcol\":[3]}]}", K::Conversion},
        {"{\"kvoxa_item\":[{\"v_itemtype\":2,\"v_gridColCount\":100000000}]}", K::Conversion},
        {"{\"kvoxa_item\":[{\"v_itemtype\":2,\"v_gridColCount\":1001}]}", K::Conversion},
        {"{\"kvoxa_item\":[{\"v_itemtype\":2,\"v_gridRowCount\":2147483647}]}", K::Conversion},
        {"{\"kvoxa_item\":[{\"v_itemtype\":2,\"v_gridRowCount\":-2147483648}]}", K::Conversion},
        {"{\"kvoxa_item\":[{\"v_itemtype\":2,\"v_gridHeadRow\":\"1001\"}]}", K::Conversion},
        {"{\"kvoxa_item\":[{\"v_itemtype\":2,\"v_gridHeadheight\":2000000000}]}", K::Conversion},
        {"{\"kvoxa_scene\":{\"v_LbRowCount\":\"2000000000\"}}", K::Conversion},
        {"{\"kvoxa_scene\":{\"v_LbColCount\":1001}}", K::Conversion},
        {"{\"kvoxa_item\":[{\"v_itemtype\":4,\"v_barLineColor\":\"purple-ish\"}]}", K::Conversion},
        {"{\"kvoxa_item\":[{\"v_itemtype\":5,\"v_image\":\"!!!\"}]}", K::Picture},
        {"{\"kvoxa_item\":[{\"v_itemtype\":5,\"v_image\":\"aGVsbG8=\"}]}", K::Picture},
    };
    for (const auto &c : cases)
        EXPECT_EQ(errorOf(c.text), c.kind) << c.text;
}

TEST(LayoutDocument, CountsUpToAThousandAreRead)
{
    // Values at the bounds: rows and columns of 1000, a header row of −1000, and a header height
    // of 100000 all load.
    const Loaded l = load(withItems("[{\"v_itemtype\":2,\"v_gridRowCount\":1000,\"v_gridColCount\":1000,"
                                    "\"v_gridHeadRow\":-1000,\"v_gridHeadheight\":100000}]",
                                    "{\"v_LbRowCount\":\"1000\",\"v_LbColCount\":-1000}"));
    const auto *g = dynamic_cast<const TptGrid *>(l.item(0));
    EXPECT_EQ(g->RowCount(), 1000);
    EXPECT_EQ(g->ColCount(), 1000);
    EXPECT_EQ(g->GridHeadRow(), -1000);
    EXPECT_EQ(g->GridHeadHeight(), 100000);
    EXPECT_EQ(l.scene->LbRowCount(), 1000);
    // A label column count of −1000 is in range and is then raised to the minimum of 1.
    EXPECT_EQ(l.scene->LbColCount(), 1); // a sheet has at least one label column
}

TEST(LayoutDocument, ItemsAndGridColumnsOfADocumentAreBounded)
{
    // Builds a JSON array of n copies of one item object, with commas between them.
    auto items = [](int n, const char *item) {
        QByteArray a = "[";
        for (int i = 0; i < n; ++i)
            a += QByteArray(i ? "," : "") + item;
        return a + "]";
    };
    // Skipped kinds count too: the bound is on the document.
    EXPECT_EQ(load(withItems(items(100000, "{\"v_itemtype\":0}"))).count(), 0);
    EXPECT_EQ(errorOf(withItems(items(100001, "{\"v_itemtype\":0}"))), LayoutDocumentError::Conversion);

    const char *grid = "{\"v_itemtype\":2,\"v_gridColCount\":1000}";
    // 100 grids of 1000 columns make 100000 columns and load. The 101st grid would bring the total
    // to 101000, over the bound.
    EXPECT_EQ(load(withItems(items(100, grid))).count(), 100);
    TprintScene scene(QString(), 210, 297);
    EXPECT_THROW(ReadLayoutDocument(ParseLayoutText(QString::fromUtf8(withItems(items(101, grid)))), scene, "m", "", k96),
                 LayoutDocumentError);
    // The scene is passed in by the caller, so the 100 grids added before the error stay in it
    // after the throw.
    EXPECT_EQ(scene.ToolList()->Count(), 100); // stopped at the grid over the bound
}

TEST(LayoutDocument, DeeplyNestedValueIsAnErrorNotACrash)
{
    // 200000 nested arrays as one member value must end in a Conversion error. Recursion that deep
    // must not overflow the stack.
    const QByteArray deep = QByteArray(200000, '[') + QByteArray(200000, ']');
    EXPECT_EQ(errorOf(withItems("[{\"v_itemtype\":1,\"v_Left\":" + deep + "}]")), LayoutDocumentError::Conversion);
}

TEST(LayoutDocument, ReadingStopsAtTheBadMember)
{
    TprintScene scene(QString(), 210, 297);
    // The second item has a Top that is no number. The third item is never reached.
    const QByteArray text = withItems("[{\"v_itemtype\":1,\"v_textCaption\":\"a\"},{\"v_itemtype\":1,\"v_Top\":\"x\"},"
                                      "{\"v_itemtype\":1}]");
    EXPECT_THROW(ReadLayoutDocument(ParseLayoutText(QString::fromUtf8(text)), scene, "m", "", k96), LayoutDocumentError);
    // Two tools remain: the first, and the second, which was added before its bad member threw.
    // Nothing is rolled back.
    EXPECT_EQ(scene.ToolList()->Count(), 2);
}

// --- pictures -----------------------------------------------------------------

TEST(PictureText, LinesOf76WithCrLf)
{
    // 114 bytes are 38 groups of three, which encode to 152 Base64 characters. That is two full
    // lines of 76, each followed by CRLF, so 152 + 4 bytes.
    const QByteArray b114(114, '\x5a'); // 152 Base64 characters
    const QByteArray two = EncodePictureText(b114);
    ASSERT_EQ(two.size(), 152 + 4);
    EXPECT_EQ(two.mid(76, 2), "\r\n");
    EXPECT_TRUE(two.endsWith("\r\n"));
    // 75 bytes give 100 characters: one full line of 76 with CRLF, then 24 characters with no CRLF
    // after the last partial line.
    const QByteArray shortText = EncodePictureText(QByteArray(75, 'a')); // 100 characters
    EXPECT_EQ(shortText.count("\r\n"), 1);
    EXPECT_FALSE(shortText.endsWith("\r\n"));
    // Every encoding, the empty one included, must decode back to the same bytes.
    for (const QByteArray &bytes : {b114, QByteArray(75, 'a'), QByteArray()}) {
        QByteArray back;
        ASSERT_TRUE(DecodePictureText(QString::fromLatin1(EncodePictureText(bytes)), back));
        EXPECT_EQ(back, bytes);
    }
    QByteArray junk;
    // Decoding fails on a character outside the Base64 alphabet, ASCII or not, and leaves the
    // result unused.
    EXPECT_FALSE(DecodePictureText("ab$d", junk));
    EXPECT_FALSE(DecodePictureText("图片", junk));
}

TEST(LayoutDocument, LocalPictureFileGivesPixelsNotItsBytes)
{
    QTemporaryDir dir;
    QImage img(5, 3, QImage::Format_RGB32);
    img.fill(QColor(10, 200, 30));
    // Qt's JPEG writer stores this text as a comment segment in the file, so the test can check
    // that the saved picture no longer holds it.
    img.setText("Comment", "PRIVATE-COMMENT"); // goes into the file as a JPEG comment
    // A JPEG with bytes of its own after the image data.
    const QString path = dir.filePath("pic.jpg");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Bytes after the end of the JPEG data must not reach the document either.
        f.write(jpegBytes(img) + "PRIVATE-TRAILER");
    }
    const QByteArray text = withItems(QByteArray("[{\"v_itemtype\":5,\"v_imageSource\":3,\"v_imagePicfile\":")
                                      + QByteArray::fromStdString(json(path.toStdString()).dump()) + "}]");
    const Loaded l = load(text);
    ASSERT_EQ(dynamic_cast<const TptImage *>(l.item(0))->Picture().size(), QSize(5, 3));

    const json doc = json::parse(WriteLayoutDocument(*l.scene, "m", "模板", k96).toStdString());
    const json &item = doc["kvoxa_item"][0];
    // A picture read from a file is written as embedded data. The source and path members are
    // dropped, and v_image holds a JPEG encoded again from the pixels.
    EXPECT_FALSE(item.contains("v_imageSource"));
    EXPECT_FALSE(item.contains("v_imagePicfile"));
    QByteArray saved;
    ASSERT_TRUE(DecodePictureText(QString::fromStdString(item["v_image"].get<std::string>()), saved));
    EXPECT_FALSE(saved.contains("PRIVATE-TRAILER"));
    EXPECT_FALSE(saved.contains("PRIVATE-COMMENT"));
    EXPECT_FALSE(saved.contains("vemo"));
    QImage back;
    ASSERT_TRUE(back.loadFromData(saved, "JPEG"));
    EXPECT_EQ(back.size(), QSize(5, 3));

    const Loaded missing = load(withItems("[{\"v_itemtype\":5,\"v_imageSource\":3,\"v_imagePicfile\":\"/no/such.jpg\"}]"));
    // A path that does not exist leaves the picture empty without raising an error, unlike bad
    // embedded data.
    EXPECT_TRUE(dynamic_cast<const TptImage *>(missing.item(0))->Picture().isNull());
}

TEST(LayoutDocument, LocalPictureIsReadOnlyFromARegularFileWithinTheLimit)
{
    QTemporaryDir dir;
    QImage img(4, 4, QImage::Format_RGB32);
    img.fill(Qt::red);
    const QByteArray jpeg = jpegBytes(img);
    const auto writeFile = [](const QString &path, const QByteArray &bytes) {
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
    };
    const QString fits = dir.filePath("fits.jpg");
    // The file is padded with zero bytes to exactly kMaxPictureFileBytes and is accepted. One byte
    // more is refused, so the limit includes its own value.
    ASSERT_TRUE(writeFile(fits, jpeg + QByteArray(kMaxPictureFileBytes - jpeg.size(), '\0')));
    const QString tooLarge = dir.filePath("large.jpg");
    ASSERT_TRUE(writeFile(tooLarge, jpeg + QByteArray(kMaxPictureFileBytes - jpeg.size() + 1, '\0')));
    // The FIFO is opened by no writer. A reader that opens it without first checking for a regular
    // file would block, and the test would hang.
    const QString fifo = dir.filePath("pipe.jpg"); // no writer: opening it to read would wait for ever
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString folder = dir.filePath("folder.jpg");
    ASSERT_TRUE(QDir().mkdir(folder));
    const struct {
        QString path;
        bool picture;
    } cases[] = {{fits, true}, {tooLarge, false}, {fifo, false}, {folder, false}, {QStringLiteral("/dev/zero"), false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const Loaded l = load(withItems(QByteArray("[{\"v_itemtype\":5,\"v_imageSource\":3,\"v_imagePicfile\":")
                                        + QByteArray::fromStdString(json(c.path.toStdString()).dump()) + "}]"));
        EXPECT_EQ(dynamic_cast<const TptImage *>(l.item(0))->Picture().isNull(), !c.picture);
        // The item's own setter reads the same way.
        TptImage item;
        // SetPicFile is called before SetPicDataSource(0), so the item's setters load the file the
        // same way the document reader does.
        item.SetPicFile(c.path);
        item.SetPicDataSource(0);
        EXPECT_EQ(item.Picture().isNull(), !c.picture);
    }
}

TEST(LayoutDocument, PixelsOfAllPicturesAreBounded)
{
    // 4000 × 4000 = 16 million pixels of one colour make a small JPEG, so the text stays small
    // while the pixel count is large.
    QImage big(4000, 4000, QImage::Format_RGB32); // 16 million pixels, a small JPEG
    big.fill(Qt::white);
    const std::string image =
        "{\"v_itemtype\":5,\"v_image\":" + json(EncodePictureText(jpegBytes(big)).toStdString()).dump() + "}";
    std::string four = image, five;
    for (int i = 1; i < 4; ++i)
        four += "," + image;
    five = four + "," + image;
    // Four such pictures, 64 million pixels in all, load. A fifth brings the total to 80 million
    // and fails as Picture, so the bound is on all pictures of the document together, somewhere
    // between these two totals.
    EXPECT_EQ(load(withItems(("[" + four + "]").c_str())).count(), 4);
    EXPECT_EQ(errorOf(withItems(("[" + five + "]").c_str())), LayoutDocumentError::Picture);
}

TEST(LayoutDocument, NewPictureReplacesTheDataOfTheDocument)
{
    Loaded l = load(fixture("layout_image.json"));
    auto *img = dynamic_cast<TptImage *>(l.item(0));
    // PictureJpeg holds the bytes read from the document. The writer can use them for a picture
    // that was not changed.
    ASSERT_FALSE(img->PictureJpeg().isEmpty());
    QImage other(img->Picture().size(), QImage::Format_RGB32);
    other.fill(QColor(0, 0, 255));
    img->SetPicture(other);
    // Setting new pixels clears the stored bytes, so the writer must encode the blue picture and
    // not write the old data again.
    EXPECT_TRUE(img->PictureJpeg().isEmpty());

    const json doc = json::parse(WriteLayoutDocument(*l.scene, "m", "模板", k96).toStdString());
    QByteArray saved;
    ASSERT_TRUE(DecodePictureText(QString::fromStdString(doc["kvoxa_item"][0]["v_image"].get<std::string>()), saved));
    QImage back;
    ASSERT_TRUE(back.loadFromData(saved, "JPEG"));
    const QColor c = back.pixelColor(2, 2);
    // JPEG is lossy, so the colour is checked within a margin and not for exact equality.
    EXPECT_TRUE(c.blue() > 200 && c.red() < 50 && c.green() < 50) << c.name().toStdString();
}

TEST(LayoutDocument, PictureSetInTheModelIsWrittenAsJpeg)
{
    TprintScene scene(QString(), 210, 297);
    auto *t = new TptImage;
    scene.ToolList()->Add(t);
    QImage img(8, 8, QImage::Format_ARGB32);
    img.fill(QColor(0, 0, 255));
    t->SetPicture(img);
    const json doc = json::parse(WriteLayoutDocument(scene, "m", "模板", k96).toStdString());
    QByteArray saved;
    ASSERT_TRUE(DecodePictureText(QString::fromStdString(doc["kvoxa_item"][0]["v_image"].get<std::string>()), saved));
    // FF D8 is the JPEG start-of-image marker. An ARGB picture set in the model is written as JPEG
    // too.
    EXPECT_TRUE(saved.startsWith("\xFF\xD8"));
    QImage back;
    ASSERT_TRUE(back.loadFromData(saved, "JPEG"));
    EXPECT_EQ(back.size(), QSize(8, 8));
}

// --- number form --------------------------------------------------------------

TEST(DocumentNumberText, GeneralFormWithFifteenDigits)
{
    const struct {
        double value;
        const char *text;
    } cases[] = {
        {210, "210"},
        {5.5, "5.5"},
        {100 / (96 / 25.4), "26.4583333333333"},
        {0, "0"},
        {-3.25, "-3.25"},
        {0.1 + 0.2, "0.3"},
        {1.0 / 3, "0.333333333333333"},
        {2.0 / 3, "0.666666666666667"},
        {123456789012345.0, "123456789012345"},
        {1e15, "1E15"},
        {1e20, "1E20"},
        {0.00001, "0.00001"},
        {1.5e-6, "1.5E-6"},
        {-1e-7, "-1E-7"},
        {297.0000000000001, "297"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DocumentNumberText(c.value), c.text) << c.text;
}

// Locales whose decimal separator is not ".", built into a folder of their
// own (the system may have none of them installed).
class DecimalCommaLocales {
public:
    DecimalCommaLocales()
    {
        // Each locale is compiled into its own file under the temporary folder. A name whose build
        // fails or times out is left out of names() and not reported as an error.
        for (const char *name : {"de_DE", "ps_AF"}) { // ",", and U+066B (two bytes in UTF-8)
            QProcess localedef;
            localedef.start(QStringLiteral("localedef"), {QStringLiteral("-i"), QString::fromLatin1(name),
                                                          QStringLiteral("-f"), QStringLiteral("UTF-8"),
                                                          m_dir.filePath(QString::fromLatin1(name) + ".UTF-8")});
            if (localedef.waitForFinished(60000) && localedef.exitStatus() == QProcess::NormalExit)
                m_names.append(QString::fromLatin1(name) + QStringLiteral(".UTF-8"));
        }
        // LOCPATH points the C library at the folder, so setlocale finds the locales built here
        // before any installed ones.
        qputenv("LOCPATH", QFile::encodeName(m_dir.path()));
    }
    ~DecimalCommaLocales()
    {
        // The numeric locale is reset before LOCPATH is removed, so no later test runs with a
        // decimal separator other than a point.
        std::setlocale(LC_NUMERIC, "C");
        qunsetenv("LOCPATH");
    }
    const QStringList &names() const { return m_names; }

private:
    // Declared before m_names and kept for the object's lifetime, so the built locale files exist
    // as long as setlocale may load them.
    QTemporaryDir m_dir;
    QStringList m_names;
};

TEST(LayoutDocument, NumbersAreTheSameUnderADecimalCommaLocale)
{
    const QByteArray golden = fixture("layout_grid.json");
    // The expected text is written before any locale is switched, under the C numeric locale.
    const QByteArray expected =
        WriteLayoutDocument(*load(golden).scene, QStringLiteral("销售单"), QStringLiteral("模板"), k96);
    DecimalCommaLocales locales;
    int tried = 0;
    for (const QString &name : locales.names()) {
        // A built locale that setlocale still refuses is skipped, not failed.
        if (!std::setlocale(LC_NUMERIC, name.toLatin1().constData()))
            continue;
        SCOPED_TRACE(name.toStdString());
        // Confirms that the locale really changed the decimal point, so a match below is not the C
        // locale passing again.
        ASSERT_STRNE(std::localeconv()->decimal_point, ".");
        ++tried;
        EXPECT_EQ(DocumentNumberText(100 / (96 / 25.4)), QStringLiteral("26.4583333333333"));
        EXPECT_EQ(DocumentNumberText(-1.5e-6), QStringLiteral("-1.5E-6"));
        // Reading and writing both run under the comma locale. A locale-dependent parse or format
        // on either side would change the text.
        const QByteArray written =
            WriteLayoutDocument(*load(golden).scene, QStringLiteral("销售单"), QStringLiteral("模板"), k96);
        EXPECT_EQ(written.toStdString(), expected.toStdString());
    }
    // Resets the locale before any skip, in case the loop ended with a locale still set.
    std::setlocale(LC_NUMERIC, "C");
    if (tried == 0)
        GTEST_SKIP() << "no decimal-comma locale could be built here";
}

TEST(LayoutDocument, LayoutWithoutItemsHasNoItemArray)
{
    // A scene with no tools. The module name passed to the writer, not the one given to the scene,
    // is what v_module holds.
    TprintScene scene(QStringLiteral("m"), 210, 297);
    const QByteArray text = WriteLayoutDocument(scene, QStringLiteral("模块"), QStringLiteral("模板"), k96);
    const json doc = json::parse(text.toStdString());
    // Without tools, the kvoxa_item member is left out rather than written as an empty array.
    EXPECT_FALSE(doc.contains("kvoxa_item"));
    EXPECT_EQ(doc["v_module"], "模块");
    // The page width is written as the text "210", not as a JSON number.
    EXPECT_EQ(doc["kvoxa_scene"]["v_PageWidth"], "210");
    // ordered_json keeps the order in which members were written, so v_module must be the first
    // member of the document.
    EXPECT_EQ(doc.begin().key(), "v_module");
}

} // namespace
