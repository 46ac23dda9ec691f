// Spread text (auto space) of a text item and of a grid cell on a 96-dpi
// screen image and in a 1200-dpi PDF read back with pdftotext: the
// characters stay inside the text's box and the last one ends at its right
// edge; a text without spreading keeps its natural width and alignment.

#include "pagerender.h"
#include "paging.h"
#include "pubUnit.h"

#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

namespace {

const LayoutMetrics kScreen{96 / 25.4, 96 / 25.4};

// The page: 100 x 40 mm, no margins. Item boxes are given in design pixels
// (96 dpi) at even numbers, so that at 1200 dpi they are exactly 12.5 times
// as many device pixels.
const double kPageMm[2] = {100, 40};
const int kBoxLeft = 38;
const int kBoxTop = 38;
const int kBoxHeight = 30;

enum class Kind { Text, GridCell };

struct SpreadCase {
    const char *name;
    Kind kind;
    int boxWidth; // design pixels of the printed box
    int alignment;
    bool autoSpace;
};

void PrintTo(const SpreadCase &c, std::ostream *os) { *os << c.name; }

// One item of the case on a fresh page; a grid gets the table "t" with the
// text in its one data row.
void fill(TprintScene &scene, const SpreadCase &c, const QString &text)
{
    scene.SetLeftMargin(0);
    scene.SetTopMargin(0);
    scene.SetLbWidth(kPageMm[0]);
    scene.SetLbHeight(kPageMm[1]);
    TCustomTool *item = nullptr;
    if (c.kind == Kind::Text) {
        auto *t = new TptText;
        t->SetCaption(text);
        t->SetAlignment(c.alignment);
        t->SetAutoSpace(c.autoSpace);
        item = t;
    } else {
        TStringGrid *table = AddGridRec(QStringLiteral("t"), 2, 1);
        table->SetCells(0, 0, QStringLiteral("f"));
        table->SetCells(0, 1, text);
        auto *g = new TptGrid;
        g->SetGrid(QStringLiteral("t"));
        g->SetColCount(1);
        g->SetRowCount(2);
        g->SetGridHeadRow(1);
        g->SetGridHeadHeight(0);
        g->GetColumn(0)->SetField(QStringLiteral("f"));
        g->GetColumn(0)->SetWidth(c.boxWidth / kScreen.PixelPerMmX);
        g->GetColumn(0)->SetDataAlign(c.alignment);
        g->GetColumn(0)->SetAutoSpace(c.autoSpace);
        item = g;
    }
    item->SetFont(TFont(QStringLiteral("宋体"), 9, clBlack, 134));
    item->SetShowBorder(false);
    item->SetPenWidth(0);
    item->SetBounds(kBoxLeft - ToolBand, kBoxTop - ToolBand, c.boxWidth + 2 * ToolBand, kBoxHeight + 2 * ToolBand);
    scene.ToolList()->Add(item);
}

// Left and right edge, in device pixels, of the box the text is placed in:
// the item's box less 1 mm at each side (a grid's one cell is its box).
std::pair<int, int> textEdges(const SpreadCase &c, int dpi)
{
    const double perDesign = dpi / 96.0;
    const int mm = int(std::lround(dpi / 25.4));
    return {int(kBoxLeft * perDesign) + mm, int((kBoxLeft + c.boxWidth) * perDesign) - mm};
}

struct Glyphs {
    std::vector<std::pair<double, double>> spans; // left and right edge of each
    QString text;                                 // what was read, in order
};

// The words of a page from `pdftotext -bbox`, in device pixels of `dpi`.
Glyphs pdfWords(const QString &pdf, int dpi)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
    EXPECT_TRUE(p.waitForFinished(30000));
    const QString html = QString::fromUtf8(p.readAllStandardOutput());
    static const QRegularExpression word(
        QStringLiteral("<word xMin=\"([0-9.]+)\" yMin=\"[0-9.]+\" xMax=\"([0-9.]+)\" yMax=\"[0-9.]+\">([^<]*)</word>"));
    Glyphs g;
    for (auto it = word.globalMatch(html); it.hasNext();) {
        const auto m = it.next();
        g.spans.emplace_back(m.captured(1).toDouble() * dpi / 72.0, m.captured(2).toDouble() * dpi / 72.0);
        g.text += m.captured(3);
    }
    return g;
}

// Runs of inked columns inside the item's rows of a screen image.
Glyphs inkRuns(const QImage &img)
{
    Glyphs g;
    int start = -1;
    for (int x = 0; x <= img.width(); ++x) {
        bool ink = false;
        for (int y = kBoxTop; x < img.width() && y < kBoxTop + kBoxHeight && !ink; ++y) {
            const QColor c = img.pixelColor(x, y);
            ink = c.red() < 128 && c.green() < 128 && c.blue() < 128;
        }
        if (ink && start < 0)
            start = x;
        if (!ink && start >= 0) {
            g.spans.emplace_back(start, x); // right edge excluded
            start = -1;
        }
    }
    return g;
}

QString pdfOf(const SpreadCase &c, const QString &text, const QTemporaryDir &dir)
{
    TprintScene scene(QString(), kPageMm[0], kPageMm[1]);
    fill(scene, c, text);
    const QString file = dir.filePath(QStringLiteral("spread.pdf"));
    QPdfWriter writer(file);
    writer.setResolution(1200);
    writer.setPageSize(QPageSize(QSizeF(kPageMm[0], kPageMm[1]), QPageSize::Millimeter));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
    QPainter p(&writer);
    DrawPage(scene, PlanPrintJob(scene, GridRecs()), 1, p,
             RenderContext{kScreen, 1.0, QRect(0, 0, writer.width(), writer.height())});
    return file;
}

QImage imageOf(const SpreadCase &c, const QString &text)
{
    TprintScene scene(QString(), kPageMm[0], kPageMm[1]);
    fill(scene, c, text);
    QImage img(int(kPageMm[0] * kScreen.PixelPerMmX), int(kPageMm[1] * kScreen.PixelPerMmY), QImage::Format_RGB32);
    img.setDotsPerMeterX(3780);
    img.setDotsPerMeterY(3780);
    img.fill(Qt::white);
    QPainter p(&img);
    DrawPage(scene, PlanPrintJob(scene, GridRecs()), 1, p, RenderContext{kScreen, 1.0, img.rect()});
    return img;
}

class SpreadText : public ::testing::TestWithParam<SpreadCase> {
protected:
    void SetUp() override { ClearGridRecs(); }
    void TearDown() override { ClearGridRecs(); }
};

// Each glyph starts inside the text's box; the last ends within `slack`
// device pixels of its right edge and not beyond it by more than the
// fraction of a pixel its measured width is rounded by.
void expectSpread(const Glyphs &g, std::pair<int, int> edges, double slack, const char *where)
{
    ASSERT_EQ(g.spans.size(), 4u) << where;
    for (const auto &[left, right] : g.spans) {
        EXPECT_GE(left, edges.first - 0.5) << where;
        EXPECT_LT(left, edges.second) << where;
    }
    EXPECT_LE(g.spans.back().second, edges.second + 1) << where;
    EXPECT_GE(g.spans.back().second, edges.second - slack) << where;
}

TEST_P(SpreadText, FillsTheBoxOnScreenAndInPdf)
{
    const SpreadCase &c = GetParam();
    QTemporaryDir dir;
    const Glyphs pdf = pdfWords(pdfOf(c, QStringLiteral("ABCD"), dir), 1200);
    const Glyphs screen = inkRuns(imageOf(c, QStringLiteral("ABCD")));
    if (c.autoSpace) {
        EXPECT_EQ(pdf.text, "ABCD");
        // pdftotext measures advances; the image's ink stops short of its
        // advance by the letter's side bearing, a pixel or two.
        expectSpread(pdf, textEdges(c, 1200), 3, "pdf");
        expectSpread(screen, textEdges(c, 96), 3, "screen");
        return;
    }
    // Without spreading: one word of its natural width where the alignment
    // puts it (centred).
    ASSERT_EQ(pdf.spans.size(), 1u);
    EXPECT_EQ(pdf.text, "ABCD");
    ASSERT_FALSE(screen.spans.empty());
    const auto [pl, pr] = textEdges(c, 1200);
    EXPECT_NEAR((pdf.spans[0].first + pdf.spans[0].second) / 2, (pl + pr) / 2.0, 3);
    EXPECT_LT(pdf.spans[0].second - pdf.spans[0].first, (pr - pl) / 2.0);
    const auto [sl, sr] = textEdges(c, 96);
    EXPECT_NEAR((screen.spans.front().first + screen.spans.back().second) / 2, (sl + sr) / 2.0, 2);
    EXPECT_LT(screen.spans.back().second - screen.spans.front().first, (sr - sl) / 2.0);
}

INSTANTIATE_TEST_SUITE_P(
    PageRender, SpreadText,
    ::testing::Values(SpreadCase{"text 30 mm left", Kind::Text, 114, 1, true},
                      SpreadCase{"text 30 mm centred", Kind::Text, 114, 4, true},
                      SpreadCase{"text 80 mm right bottom", Kind::Text, 302, 8, true},
                      SpreadCase{"grid cell 30 mm centred", Kind::GridCell, 114, 4, true},
                      SpreadCase{"grid cell 80 mm left", Kind::GridCell, 302, 1, true},
                      SpreadCase{"text 30 mm centred, not spread", Kind::Text, 114, 4, false},
                      SpreadCase{"grid cell 30 mm centred, not spread", Kind::GridCell, 114, 4, false}),
    [](const ::testing::TestParamInfo<SpreadCase> &info) {
        QString name = QString::fromLatin1(info.param.name);
        name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]+")), QStringLiteral("_"));
        return name.toStdString();
    });

} // namespace
