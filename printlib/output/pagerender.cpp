/*
 * Draws one planned page onto any painter by turning each item's design-pixel bounds into device
 * pixels and dispatching on the item's kind. DrawPage walks the page's labels row by row across
 * the scene's label columns, shifts each label, fills and outlines each item, then hands the inner
 * box to one PagePainter. That PagePainter keeps fonts prepared for the painter's device and
 * remembers the font last set, so it serves a single DrawPage call on a single painter.
 * ImagePlacement works in the same PageDrawing units as the rest of the page.
 */
#include "pagerender.h"

#include "barcodedraw.h"
#include "textutil.h"

#include <QLine>
#include <QPaintDevice>
#include <QPainter>

#include <algorithm>
#include <memory>

using vemo::roundHalfEven;
using vemo::truncate;

namespace {

// Rounds half to even, so 2.5 gives 2 and 3.5 gives 4; item edges, label shifts and pen widths are
// all rounded this way.
int iround(double v)
{
    return int(roundHalfEven(v));
}

// Drops the fraction toward zero; the page origin and picture sizes are truncated rather than
// rounded.
int itrunc(double v)
{
    return int(truncate(v));
}

// A rectangle by its edges, right and bottom excluded.
QRect edges(int left, int top, int right, int bottom)
{
    return QRect(left, top, right - left, bottom - top);
}

// One past the last pixel column, the same as QRect::right() + 1, so rules drawn to it span the
// full width.
int rightEdge(const QRect &r)
{
    return r.left() + r.width();
}

// One page being drawn: the conversions, the fonts prepared for the device
// and the painter's text state, so that each text is only placed and drawn.
class PagePainter {
public:
    // Holds references to the painter and the conversions, so both must outlive it.
    PagePainter(QPainter &canvas, const PageDrawing &d, int page, int pageCount)
        : FCanvas(canvas), FD(d), FPage(page), FPageCount(pageCount)
    {
    }

    void text(const QRect &rect, const QString &text, const TFont &font, const TextPlacement &place)
    {
        // Empty text draws nothing and leaves the painter's font and pen untouched.
        if (text.isEmpty())
            return;
        const PreparedFont &f = prepared(font);
        // The font is set only when it changes, compared by the cached entry's address. The pen is
        // set on every call because item pens and grid rules change it between texts.
        if (FCurrent != &f) {
            FCanvas.setFont(f.font);
            FCurrent = &f;
        }
        FCanvas.setPen(f.color);
        DrawPreparedText(FCanvas, rect, f, text, place);
    }

    void textItem(const TptText &item, const PlannedItem &planned, const QRect &rect)
    {
        // A clock item holds its date pattern, so the time is read at drawing and its page
        // placeholders filled here; other texts arrive final from the plan.
        const QString shown =
            planned.clock ? ReplacePagePlaceholders(DateSourceText(planned.text), FPage, FPageCount) : planned.text;
        text(rect, shown, item.Font(),
             TextPlacement{item.AutoSpace(), item.Angle(), item.WordWrap(), item.Alignment(), false, true});
    }

    void barcodeItem(const TptBarCode &item, const PlannedItem &planned, const QRect &rect)
    {
        const QString text = planned.clock ? DateSourceText(planned.text) : planned.text;
        // In display mode 1 an empty value draws no barcode; other modes pass even empty text on.
        if (item.DisplayMode() == 1 && text.isEmpty())
            return;
        // A box collapsed by the pen width or band inset is skipped rather than drawn with a
        // negative size.
        if (rect.width() <= 0 || rect.height() <= 0)
            return;
        DrawBarcode(FCanvas, rect, item.PageLook(), text);
    }

    void imageItem(const TptImage &item, const QRect &rect)
    {
        // Only a picture held in the item is drawn; a nonzero data source or a null picture draws
        // nothing.
        if (item.PicDataSource() != 0 || item.Picture().isNull())
            return;
        const QImage bmp = TptImage::PreparedPicture(item.Picture(), int(item.Angle()), item.Transparent());
        const QRect target = ImagePlacement(item.PicShowType(), bmp.size(), FD, rect);
        if (target.width() <= 0 || target.height() <= 0)
            return;
        FCanvas.drawImage(target, bmp);
    }

    // The ruled grid of one label: the cells' texts, then its rules in one
    // call with the grid's pen.
    void gridItem(const TptGrid &grid, const PlannedItem &planned, const QRect &rect, const QPen &pen);

private:
    // A linear search by font equality; each new font is prepared once, at the height
    // TargetFontHeight gives for the vertical resolutions and the scale.
    const PreparedFont &prepared(const TFont &font)
    {
        for (const auto &f : FFonts)
            if (f->source == font)
                return f->prepared;
        const int height = TargetFontHeight(font, FD.design.PixelPerMmY, FD.dy, FD.scale);
        FFonts.push_back(std::make_unique<Kept>(Kept{font, PreparedFont(font, height, FCanvas.device())}));
        return FFonts.back()->prepared;
    }

    struct Kept {
        TFont source;
        PreparedFont prepared;
    };

    QPainter &FCanvas;
    const PageDrawing &FD;
    int FPage;
    int FPageCount;
    // Entries are heap-held so the references prepared() returns, and FCurrent, stay valid while
    // the vector grows.
    std::vector<std::unique_ptr<Kept>> FFonts;
    const PreparedFont *FCurrent = nullptr;
    std::vector<QLine> FRules;
};

void PagePainter::gridItem(const TptGrid &grid, const PlannedItem &planned, const QRect &rect, const QPen &pen)
{
    const std::vector<PlannedGridRow> &rows = planned.grid;
    const int ncols = grid.ColCount();
    const int R = grid.RowCount();
    const int H = int(
        std::count_if(rows.begin(), rows.end(), [](const PlannedGridRow &r) { return r.kind == GridRowKind::Head; }));
    // No planned rows, or head rows filling the whole grid, draws nothing; this also keeps the row
    // height below from dividing by zero or a negative count.
    if (rows.empty() || R - H <= 0)
        return;
    const double s = FD.scale;
    const int headH = iround(grid.GridHeadHeight() * FD.dy * s);
    // Integer division: a 300 pixel box, heads 40 high, H = 1 and R = 10 give rows of 260 / 9 = 28
    // pixels, leaving 8 blank at the bottom.
    const int rowH = (rect.height() - headH * H) / (R - H);
    const int inset = iround(FD.dx);

    // Column edges, the same for every row.
    std::vector<int> xs(static_cast<std::size_t>(ncols) + 1);
    xs[0] = rect.left();
    // Each column is its width in device pixels, except the last, which ends at the box's right
    // edge so rounding leaves no gap there.
    for (int j = 0; j < ncols; ++j)
        xs[std::size_t(j) + 1] =
            j == ncols - 1 ? rightEdge(rect) : xs[std::size_t(j)] + iround(grid.GetColumn(j)->Width() * FD.dx * s);
    auto cellRect = [&](int j, int y0, int y1) {
        return edges(xs[std::size_t(j)] + inset, y0, xs[std::size_t(j) + 1] - inset, y1);
    };

    const bool ruled = grid.ShowBorder();
    FRules.clear();
    if (ruled)
        FRules.emplace_back(rect.left(), rect.top(), rightEdge(rect), rect.top());
    int y0 = rect.top();
    // The first row gets head height when heads were planned, since PlanGridRows puts them first.
    int y1 = y0 + (H > 0 ? headH : rowH);
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const PlannedGridRow &row = rows[r];
        const std::vector<QString> &texts = row.texts;
        // A row draws only the texts it has; filler and empty rows carry none and only advance the
        // row position.
        for (int j = 0; j < ncols && std::size_t(j) < texts.size(); ++j) {
            const TptGridColumn &col = *grid.GetColumn(j);
            switch (row.kind) {
            case GridRowKind::Head:
                text(cellRect(j, y0, y1), texts[std::size_t(j)], grid.HeadFont(),
                     TextPlacement{grid.AutoSpace(), rNone, grid.WordWrap(), col.HeadAlign(), false, true});
                break;
            case GridRowKind::Data:
                text(cellRect(j, y0, y1), texts[std::size_t(j)], grid.Font(),
                     TextPlacement{col.AutoSpace(), rNone, grid.WordWrap(), col.DataAlign(), false, true});
                break;
            default:
                text(cellRect(j, y0, y1), texts[std::size_t(j)], grid.Font(),
                     TextPlacement{grid.AutoSpace(), rNone, grid.WordWrap(), col.DataAlign(), false, true});
                break;
            }
        }
        // This row's bottom rule and one vertical per column edge spanning only this row; with the
        // top rule they build the full lattice.
        if (ruled) {
            FRules.emplace_back(rect.left(), y1, rightEdge(rect), y1);
            for (const int x : xs) // the rules from the top down to this row's bottom
                FRules.emplace_back(x, y0, x, y1);
        }
        y0 = y1;
        const bool nextHead = r + 1 < rows.size() && rows[r + 1].kind == GridRowKind::Head;
        y1 += nextHead ? headH : rowH;
    }
    // All rules go out in one call after the texts, so they lie over any text reaching a cell
    // edge.
    if (!FRules.empty()) {
        FCanvas.setPen(pen);
        FCanvas.drawLines(FRules.data(), int(FRules.size()));
    }
}

} // namespace

void DrawPage(const TprintScene &scene, const PrintPlan &plan, int page, QPainter &canvas, const RenderContext &context)
{
    const std::vector<TCustomTool *> &items = scene.ToolList()->List();
    // The plan stores indexes into the tool list, so a plan counting a different number of items
    // is refused.
    if (page < 1 || page > int(plan.pages.size()) || plan.itemCount != int(items.size()))
        return;
    const PlannedPage &planned = plan.pages[std::size_t(page - 1)];

    PageDrawing d;
    d.design = context.design;
    d.scale = context.scale;
    d.dx = PixelsPerMm(canvas.device(), true);
    d.dy = PixelsPerMm(canvas.device(), false);
    const double s = context.scale;
    // A zero or negative design resolution counts as 1 pixel per mm, so the divisions below never
    // divide by zero.
    const double ppmX = d.design.PixelPerMmX > 0 ? d.design.PixelPerMmX : 1;
    const double ppmY = d.design.PixelPerMmY > 0 ? d.design.PixelPerMmY : 1;
    const QRect &rect = context.rect;

    const int originLeft = itrunc(scene.LeftMargin() * d.dx * s) + rect.left();
    const int originTop = itrunc(scene.TopMargin() * d.dy * s) + rect.top();
    const int cols = std::max(1, scene.LbColCount());

    PagePainter painter(canvas, d, page, plan.pageCount);
    canvas.save();
    for (std::size_t k = 0; k < planned.labels.size(); ++k) {
        // Labels fill row by row: with 2 columns, label 3 sits in row 1, column 1.
        const int r = int(k) / cols;
        const int c = int(k) % cols;
        const int rowShift = iround(r * scene.LbHeight() * d.dy * s) + iround(r * scene.Lbportrait() * d.dy * s);
        const int colShift = iround(c * scene.LbWidth() * d.dx * s) + iround(c * scene.LbLandscape() * d.dx * s);
        const int ox = originLeft + colShift;
        const int oy = originTop + rowShift;
        for (const PlannedItem &p : planned.labels[k]) {
            const TCustomTool *item = items[std::size_t(p.item)];
            if (!item)
                continue;
            // Design pixels over design pixels per mm give mm; times device pixels per mm and the
            // scale give device pixels. ToolBand is trimmed from each side.
            const int x1 = iround((item->Left() + ToolBand) / ppmX * d.dx * s) + ox;
            const int y1 = iround((item->Top() + ToolBand) / ppmY * d.dy * s) + oy;
            const int x2 = iround((item->Left() + item->Width() - ToolBand) / ppmX * d.dx * s) + ox;
            const int y2 = iround((item->Top() + item->Height() - ToolBand) / ppmY * d.dy * s) + oy;
            const QRect box = edges(x1, y1, x2, y2);

            QPen pen = item->Pen();
            const int w = iround(pen.width() / ppmX * d.dx * s);
            pen.setWidth(w);
            canvas.setPen(pen);
            canvas.setBrush(item->Brush());
            const TToolType kind = item->ToolType();
            // Shapes fill themselves; any other opaque item gets its brush colour as a solid fill,
            // whatever the brush's pattern.
            if (!item->Transparent() && kind != ttShape)
                canvas.fillRect(box, QBrush(item->Brush().color(), Qt::SolidPattern));
            // Grids get no outline here: gridItem draws their rules with the converted pen.
            if (item->ShowBorder() && kind != ttGrid) {
                const QPoint outline[5] = {{x1, y1}, {x1, y2}, {x2, y2}, {x2, y1}, {x1, y1}};
                canvas.drawPolyline(outline, 5);
            }
            // Contents stay inside the pen width on every side.
            const QRect inner = edges(x1 + w, y1 + w, x2 - w, y2 - w);
            switch (kind) {
            case ttText: {
                const int mm = iround(d.dx);
                painter.textItem(static_cast<const TptText &>(*item), p, inner.adjusted(mm, mm, -mm, -mm));
                break;
            }
            case ttGrid:
                // The grid gets the full box, since its rules lie on the box edges.
                painter.gridItem(static_cast<const TptGrid &>(*item), p, box, pen);
                break;
            case ttBarCode:
                painter.barcodeItem(static_cast<const TptBarCode &>(*item), p, inner);
                break;
            case ttImage:
                painter.imageItem(static_cast<const TptImage &>(*item), inner);
                break;
            default:
                break;
            }
        }
    }
    // Restores what save() kept, so the font, pen and brush set here do not reach the caller.
    canvas.restore();
}

QRect ImagePlacement(int showType, QSize picture, const PageDrawing &d, const QRect &rect)
{
    const double ppmX = d.design.PixelPerMmX > 0 ? d.design.PixelPerMmX : 1;
    const double ppmY = d.design.PixelPerMmY > 0 ? d.design.PixelPerMmY : 1;
    // A picture carries no resolution of its own here: its pixels are
    // screen pixels.
    const int wn = itrunc(picture.width() / ppmX * d.dx * d.scale);
    const int hn = itrunc(picture.height() / ppmY * d.dy * d.scale);
    const int Wr = rect.width();
    const int Hr = rect.height();
    switch (showType) {
    // Show type 0: a picture that fits both ways keeps its size, centred; otherwise the smaller
    // ratio scales it. A 400 x 100 picture in a 200 x 100 box gives rx 0.5, so it lands 200 x 50,
    // 25 pixels down.
    case 0: {
        const double rx = wn == 0 ? 1.0 : double(Wr) / wn;
        const double ry = hn == 0 ? 1.0 : double(Hr) / hn;
        if (rx >= 1 && ry >= 1)
            return QRect(rect.left() + (Wr - wn) / 2, rect.top() + (Hr - hn) / 2, wn, hn);
        if (rx < ry) {
            const int h = itrunc(hn * rx);
            return QRect(rect.left(), rect.top() + (Hr - h) / 2, Wr, h);
        }
        const int w = itrunc(wn * ry);
        return QRect(rect.left() + (Wr - w) / 2, rect.top(), w, Hr);
    }
    // Type 1 stretches to the whole box; type 2 keeps the picture's size at the top left and may
    // run past the box.
    case 1:
        return rect;
    case 2:
        return QRect(rect.left(), rect.top(), wn, hn);
    default:
        return QRect();
    }
}
