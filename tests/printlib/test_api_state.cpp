// The interface object and the library-wide state behind the exports: what
// SetInit, AddGrid and SetGridCells leave behind, and the save callback that
// the designer's save calls.

#include "layoutDocument.h"
#include "pubUnit.h"
#include "received.h"
#include "zeqPrintface.h"

#include "preview.h"

#include "dialogs.h"
#include "modalrun.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// 96 dpi expressed as pixels per millimetre on both axes, about 3.78.
const LayoutMetrics k96{96 / 25.4, 96 / 25.4};

class Interface : public ::testing::Test {
protected:
    // Releasing both before and after means each test starts with no interface and no tables,
    // whatever ran before it.
    void SetUp() override { LibRelease(); }
    void TearDown() override { LibRelease(); }
};

TEST_F(Interface, SetInitStoresTextsAndASecondKeepsObjectAndTables)
{
    LibSetInit("销售单", "{\"v_name\":\"甲\"}", nullptr, nullptr);
    TzeqPrint *first = printLib().iface.get();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(printLib().moduleName, "销售单");
    EXPECT_EQ(printLib().layoutText, "{\"v_name\":\"甲\"}");
    LibInterface().AddGrid("明细", 3, 2);

    // A second init replaces only the module and the layout text. The interface object and its
    // tables stay the same.
    LibSetInit("采购单", "", nullptr, nullptr);
    EXPECT_EQ(printLib().iface.get(), first);
    EXPECT_EQ(printLib().moduleName, "采购单");
    EXPECT_EQ(printLib().layoutText, "");
    EXPECT_NE(FindTable("明细"), nullptr);
}

TEST_F(Interface, TablesOfOneNameAndUnknownNames)
{
    TzeqPrint &p = LibInterface();
    p.AddGrid("明细", 3, 2);
    p.AddGrid("明细", 3, 2);
    // Arguments are column then row. Only the first table of a name gets the cell; "没有" matches no
    // table, and column 2 is outside 2 columns.
    p.SetGridCells("明细", 1, 2, "苹果");
    p.SetGridCells("没有", 0, 0, "x");
    p.SetGridCells("明细", 2, 0, "outside");
    ASSERT_EQ(GridRecs().size(), 2u);
    EXPECT_EQ(GridRecs()[0].Grid->Cells(1, 2), "苹果");
    EXPECT_EQ(GridRecs()[1].Grid->Cells(1, 2), "");
    // Every cell except column 1, row 2 of the first table must still be empty.
    for (const TGridRec &rec : GridRecs()) {
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 2; ++c) {
                if (!(rec.Grid.get() == GridRecs()[0].Grid.get() && c == 1 && r == 2)) {
                    EXPECT_EQ(rec.Grid->Cells(c, r), "") << c << "," << r;
                }
            }
        }
    }
}

TEST_F(Interface, EmptyTableNameRaisesAndAddsNothing)
{
    TzeqPrint &p = LibInterface();
    p.AddGrid("a", 1, 1);
    try {
        p.AddGrid("", 2, 2);
        FAIL() << "no exception";
    } catch (const vemoprint::Error &e) {
        EXPECT_STREQ(e.what(), "数据表名称不能为空！");
    }
    // The failed call must not leave a table behind, so only "a" remains.
    EXPECT_EQ(GridRecs().size(), 1u);
}

TEST_F(Interface, DestroyFreesTheTables)
{
    LibInterface().AddGrid("a", 1, 1);
    // Destroying the interface object also frees every table it registered.
    printLib().iface.reset();
    EXPECT_TRUE(GridRecs().empty());
}

TEST_F(Interface, SaveGoesToTheCallbackOfTheLastSetInit)
{
    Received oldSink, newSink;
    TprintScene scene(QString(), 210, 297);
    LibSetInit("m", "", &record, &oldSink);
    // Each save goes to whichever callback was set by the latest init.
    EXPECT_TRUE(SaveLayout(scene, "m", "模板", k96));
    LibSetInit("m", "", &record, &newSink);
    EXPECT_TRUE(SaveLayout(scene, "m", "模板", k96));
    EXPECT_TRUE(SaveLayout(scene, "m", "模板", k96));
    EXPECT_EQ(oldSink.docs.size(), 1u);
    EXPECT_EQ(newSink.docs.size(), 2u);

    LibSetInit("m", "", nullptr, &newSink);
    // With no callback the save returns false and delivers nothing.
    EXPECT_FALSE(SaveLayout(scene, "m", "模板", k96));
    EXPECT_EQ(newSink.docs.size(), 2u);
}

TEST_F(Interface, DocumentFromSetInitReachesTheCallbackIntact)
{
    QFile f(QStringLiteral(VEMO_TEST_SOURCE_DIR "/printlib/fixtures/layout_text.json"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString golden = QString::fromUtf8(f.readAll());

    Received sink;
    LibSetInit("销售单", golden, &record, &sink);
    // What a designer window does with the kept text, and its save.
    TprintScene scene(QString(), 210, 297);
    // This mirrors a designer window: it fills the scene from the kept text and module name, then
    // saves under the scene's module.
    ReadLayoutDocument(ParseLayoutText(printLib().layoutText), scene, printLib().moduleName, QString(), k96);
    ASSERT_TRUE(SaveLayout(scene, scene.ModuleName(), "模板", k96));

    ASSERT_EQ(sink.docs.size(), 1u);
    const std::string &doc = sink.docs[0];
    EXPECT_EQ(sink.lengths[0], doc.size());
    const auto parsed = nlohmann::ordered_json::parse(doc);
    // The round trip must give back the fixture exactly, field for field.
    EXPECT_EQ(parsed, nlohmann::ordered_json::parse(golden.toStdString()));
    EXPECT_EQ(parsed["v_module"], "销售单");
    EXPECT_EQ(parsed["kvoxa_item"][0]["v_textCaption"], "合计金额：\"含税\"");
    EXPECT_NE(doc.find("合计金额"), std::string::npos); // raw UTF-8, not \u escapes
    // The kept text is not replaced by the save.
    EXPECT_EQ(printLib().layoutText, golden);
}

TEST_F(Interface, FailedSaveDoesNotCallTheCallback)
{
    Received sink;
    LibSetInit("m", "", &record, &sink);
    TprintScene scene(QString(), 210, 297);
    // The scene takes the item through its tool list.
    auto *img = new TptImage;
    scene.ToolList()->Add(img);
    // Wider than JPEG allows.
    QImage wide(70000, 1, QImage::Format_RGB32);
    wide.fill(Qt::white);
    img->SetPicture(wide);
    EXPECT_THROW(SaveLayout(scene, "m", "模板", k96), LayoutDocumentError);
    EXPECT_TRUE(sink.docs.empty());
}

} // namespace

namespace {

QString fixtureText(const char *name)
{
    QFile f(QStringLiteral(VEMO_TEST_SOURCE_DIR "/printlib/fixtures/") + QString::fromLatin1(name));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

TEST_F(Interface, WindowExportsShowTheLayoutOfTheLastSetInitAndFreeTheTables)
{
    LibSetInit("销售单", fixtureText("layout_print.json"), nullptr, nullptr);
    LibInterface().AddGrid("明细", 26, 3);
    LibInterface().SetGridCells("明细", 0, 0, "品名");
    QString caption, status;
    // The zero-delay timer fires inside the preview's modal loop. It reads the caption and page
    // status, then rejects so that ShowPreview returns.
    QTimer::singleShot(0, [&] {
        if (auto *preview = qobject_cast<TFrmPreview *>(QApplication::activeModalWidget())) {
            caption = preview->windowTitle();
            status = preview->StatusPage->text();
            preview->reject();
        }
    });
    LibInterface().ShowPreview();
    EXPECT_EQ(caption, QStringLiteral("打印预览-[]"));
    // 26 rows of the "明细" grid fill three pages in layout_print.json.
    EXPECT_EQ(status, QStringLiteral("共3页，当前第1页"));
    EXPECT_TRUE(GridRecs().empty());

    // Printing without the dialog into a PDF file in place of the printers.
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("out.pdf"));
    // The preview freed the tables, so the grid has to be added again before printing.
    LibInterface().AddGrid("明细", 26, 3);
    qputenv("VEMOPRINT_PDF", QFile::encodeName(pdf));
    LibInterface().ShowPrint(false);
    qunsetenv("VEMOPRINT_PDF");
    EXPECT_GT(QFileInfo(pdf).size(), 0);
    EXPECT_TRUE(GridRecs().empty());
}

TEST_F(Interface, PagesThatCannotBeMadeAreRefusedWithAMessageAndNoPage)
{
    EnsureApplication(); // before the recording boxes: the library installs its own once
    vemo::ScopedRecordingDialogs boxes;
    int previews = 0;
    // Instead of showing a dialog, the runner counts previews and returns 0. The count must stay 0
    // because no preview may open for a page that cannot be made.
    vemo::setModalRunner([&](QDialog *d) {
        previews += qobject_cast<TFrmPreview *>(d) ? 1 : 0;
        return 0;
    });
    const QString print = fixtureText("layout_print.json");
    const struct {
        QString layout;
        int rows, cols;
        const char *message;
    } cases[] = {
        {print, 2147483647, 3, "数据表 \"明细\" 的行数 2147483647 超出范围"},
        {print, 26, 1001, "数据表 \"明细\" 的列数 1001 超出范围"},
        {"{\"v_name\":\"无页面\"}", 26, 3, "页面大小 0 x 0 毫米无效，不能打印"},
        {"{\"kvoxa_scene\":{\"v_PageWidth\":\"210\",\"v_PageHeight\":\"0\"}}", 26, 3,
         "页面大小 210 x 0 毫米无效，不能打印"},
    };
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("out.pdf"));
    qputenv("VEMOPRINT_PDF", QFile::encodeName(pdf));
    // Each bad case runs through both the print path and the preview path. Each must show exactly
    // its one message, free the tables and write no PDF.
    for (const auto &c : cases) {
        for (const bool preview : {false, true}) {
            boxes->clear();
            LibSetInit("销售单", c.layout, nullptr, nullptr);
            LibInterface().AddGrid("明细", c.rows, c.cols);
            LibInterface().SetGridCells("明细", 0, 0, "品名");
            if (preview)
                LibInterface().ShowPreview();
            else
                LibInterface().ShowPrint(false);
            EXPECT_EQ(boxes->messages(), QStringList{QString::fromUtf8(c.message)}) << c.message;
            EXPECT_TRUE(GridRecs().empty());
        }
    }
    qunsetenv("VEMOPRINT_PDF");
    // Restores the default modal runner for the tests that follow.
    vemo::setModalRunner({});
    EXPECT_FALSE(QFileInfo::exists(pdf));
    EXPECT_EQ(previews, 0);
}

} // namespace
