#include "pagerender.h"

#include "barcodedraw.h"
#include "paging.h"
#include "textutil.h"

#include <QPaintDevice>
#include <QPainter>

#include <algorithm>

using vemo::roundHalfEven;
using vemo::truncate;

namespace {

int iround(double v)
{
    return int(roundHalfEven(v));
}

int itrunc(double v)
{
    return int(truncate(v));
}

// A rectangle by its edges, right and bottom excluded.
QRect edges(int left, int top, int right, int bottom)
{
    return QRect(left, top, right - left, bottom - top);
}

int rightEdge(const QRect &r)
{
    return r.left() + r.width();
}

} // namespace

void DrawPage(TprintScene &scene, QPainter &canvas, double scale, int page, int pageCount, const QRect &rect,
              const LayoutMetrics &design)
{
    PageDrawing d;
    d.design = design;
    d.scale = scale;
    d.page = page;
    d.pageCount = pageCount;
    d.dx = PixelsPerMm(canvas.device(), true);
    d.dy = PixelsPerMm(canvas.device(), false);
    const double s = scale;
    const double ppmX = design.PixelPerMmX > 0 ? design.PixelPerMmX : 1;
    const double ppmY = design.PixelPerMmY > 0 ? design.PixelPerMmY : 1;

    const int originLeft = itrunc(scene.LeftMargin() * d.dx * s) + rect.left();
    const int originTop = itrunc(scene.TopMargin() * d.dy * s) + rect.top();
    const int rows = std::max(1, scene.LbRowCount());
    const int cols = std::max(1, scene.LbColCount());

    canvas.save();
    for (int r = 0; r < rows; ++r) {
        const int rowShift = iround(r * scene.LbHeight() * d.dy * s) + iround(r * scene.Lbportrait() * d.dy * s);
        for (int c = 0; c < cols; ++c) {
            const int colShift = iround(c * scene.LbWidth() * d.dx * s) + iround(c * scene.LbLandscape() * d.dx * s);
            const int ox = originLeft + colShift;
            const int oy = originTop + rowShift;
            for (TCustomTool *item : *scene.ToolList()) {
                if (!item || !item->ItemVisible())
                    continue;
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
                if (!item->Transparent() && kind != ttShape)
                    canvas.fillRect(box, QBrush(item->Brush().color(), Qt::SolidPattern));
                if (item->ShowBorder() && kind != ttGrid) {
                    const QPoint outline[5] = {{x1, y1}, {x1, y2}, {x2, y2}, {x2, y1}, {x1, y1}};
                    canvas.drawPolyline(outline, 5);
                }
                const QRect inner = edges(x1 + w, y1 + w, x2 - w, y2 - w);
                switch (kind) {
                case ttText: {
                    const int mm = iround(d.dx);
                    DrawTextItem(static_cast<TptText &>(*item), canvas, d, inner.adjusted(mm, mm, -mm, -mm));
                    break;
                }
                case ttGrid:
                    DrawGridItem(static_cast<TptGrid &>(*item), canvas, d, box);
                    break;
                case ttBarCode:
                    DrawBarcodeItem(static_cast<TptBarCode &>(*item), canvas, d, inner);
                    break;
                case ttImage:
                    DrawImageItem(static_cast<TptImage &>(*item), canvas, d, inner);
                    break;
                default:
                    break;
                }
            }
        }
    }
    canvas.restore();
}

void DrawTextItem(TptText &item, QPainter &canvas, const PageDrawing &d, const QRect &rect)
{
    item.SetCurRow(item.CurRow() + 1);
    DrawItemText(canvas, rect, d, GetItemText(item), item.AutoSpace(), item.Angle(), item.WordWrap(), item.Alignment(),
                 item.Font());
}

void DrawItemText(QPainter &canvas, const QRect &rect, const PageDrawing &d, const QString &text, bool autoSpace,
                  TRotation angle, bool wordWrap, int alignment, const TFont &font)
{
    const QString shown = ReplacePagePlaceholders(text, d.page, d.pageCount);
    const int height = TargetFontHeight(font, d.design.PixelPerMmY, d.dy, d.scale);
    DrawPlacedText(canvas, rect, font, height, shown, TextPlacement{autoSpace, angle, wordWrap, alignment, false, true});
}

void DrawBarcodeItem(TptBarCode &item, QPainter &canvas, const PageDrawing &, const QRect &rect)
{
    item.SetCurRow(item.CurRow() + 1);
    const QString text = GetItemText(item);
    if (item.DisplayMode() == 1 && text.isEmpty())
        return;
    if (rect.width() <= 0 || rect.height() <= 0)
        return;
    DrawBarcode(canvas, rect, item.PageLook(), text);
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
    case 1:
        return rect;
    case 2:
        return QRect(rect.left(), rect.top(), wn, hn);
    default:
        return QRect();
    }
}

void DrawImageItem(TptImage &item, QPainter &canvas, const PageDrawing &d, const QRect &rect)
{
    item.SetCurRow(item.CurRow() + 1);
    if (item.PicDataSource() != 0 || item.Picture().isNull())
        return;
    const QImage bmp = TptImage::PreparedPicture(item.Picture(), int(item.Angle()), item.Transparent());
    const QRect target = ImagePlacement(item.PicShowType(), bmp.size(), d, rect);
    if (target.width() <= 0 || target.height() <= 0)
        return;
    canvas.drawImage(target, bmp);
}

// ---------------------------------------------------------------------------
// Grid

namespace {

// A cell's text as its column prints it.
QString printedCell(const TptGridColumn &column, const QString &cell)
{
    if (column.Precision() == -1)
        return cell;
    vemo::Decimal v;
    if (!vemo::Decimal::parse(cell, SystemDecimalSeparator(), v))
        return cell;
    return v.fixedText(column.Precision(), SystemDecimalSeparator());
}

} // namespace

QString GridCellText(const TptGridColumn &column, const TStringGrid &table, int tableColumn, int row)
{
    return tableColumn < 0 ? QString() : printedCell(column, table.Cells(tableColumn, row));
}

namespace {

QString sumText(const vemo::Decimal &value, int precision)
{
    return precision == -1 ? value.generalText(SystemDecimalSeparator())
                           : value.fixedText(precision, SystemDecimalSeparator());
}

} // namespace

void DrawGridItem(TptGrid &grid, QPainter &canvas, const PageDrawing &d, const QRect &rect)
{
    const TStringGrid *table = FindTable(grid.Grid());
    if (!table)
        return;
    const int ncols = grid.ColCount();
    double widthSum = 0;
    for (int j = 0; j < ncols; ++j)
        widthSum += grid.GetColumn(j)->Width();
    if (widthSum == 0 || grid.Angle() != rNone)
        return;
    const int c = GridPageCapacity(grid);
    if (c <= 0)
        return;
    const int label = grid.CurRow() / c;
    grid.SetCurRow(grid.CurRow() + c);
    const std::vector<GridRowPlanRow> plan = PlanGridRows(grid, *table, label);
    if (plan.empty())
        return;

    const double s = d.scale;
    const int R = grid.RowCount();
    const int H = int(std::count_if(plan.begin(), plan.end(), [](const GridRowPlanRow &r) {
        return r.kind == GridRowKind::Head;
    }));
    if (R - H <= 0)
        return;
    const int headH = iround(grid.GridHeadHeight() * d.dy * s);
    const int rowH = (rect.height() - headH * H) / (R - H);
    const int inset = iround(d.dx);

    // Column edges and their table columns, the same for every row.
    std::vector<int> xs(std::size_t(ncols) + 1);
    std::vector<int> tableCols(static_cast<std::size_t>(ncols));
    xs[0] = rect.left();
    for (int j = 0; j < ncols; ++j) {
        const TptGridColumn *col = grid.GetColumn(j);
        xs[std::size_t(j) + 1] = j == ncols - 1 ? rightEdge(rect) : xs[std::size_t(j)] + iround(col->Width() * d.dx * s);
        tableCols[std::size_t(j)] = ColumnIndexOf(table, col->Field());
        grid.GetColumn(j)->SetTotalValue(vemo::Decimal());
    }
    auto cellRect = [&](int j, int y0, int y1) {
        return edges(xs[std::size_t(j)] + inset, y0, xs[std::size_t(j) + 1] - inset, y1);
    };

    if (grid.ShowBorder())
        canvas.drawLine(rect.left(), rect.top(), rightEdge(rect), rect.top());

    int y0 = rect.top();
    int y1 = y0 + (H > 0 ? headH : rowH);
    for (std::size_t r = 0; r < plan.size(); ++r) {
        const GridRowPlanRow &row = plan[r];
        switch (row.kind) {
        case GridRowKind::Head:
            for (int j = 0; j < ncols; ++j) {
                const TptGridColumn *col = grid.GetColumn(j);
                const QString text = row.tableRow == 0 ? col->Caption()
                                                       : CellByColumnName(table, col->Field(), row.tableRow);
                DrawItemText(canvas, cellRect(j, y0, y1), d, text, grid.AutoSpace(), rNone, grid.WordWrap(),
                             col->HeadAlign(), grid.HeadFont());
            }
            break;
        case GridRowKind::Data:
            for (int j = 0; j < ncols; ++j) {
                TptGridColumn *col = grid.GetColumn(j);
                const QString text = GridCellText(*col, *table, tableCols[std::size_t(j)], row.tableRow);
                if (col->Sum())
                    col->SetTotalValue(col->TotalValue() + LenientTextToDecimal(text, SystemDecimalSeparator()));
                DrawItemText(canvas, cellRect(j, y0, y1), d, text, col->AutoSpace(), rNone, grid.WordWrap(),
                             col->DataAlign(), grid.Font());
            }
            break;
        case GridRowKind::Subtotal:
        case GridRowKind::Total:
            for (int j = 0; j < ncols; ++j) {
                const TptGridColumn *col = grid.GetColumn(j);
                QString text;
                if (col->Sum()) {
                    vemo::Decimal value = col->TotalValue();
                    if (row.kind == GridRowKind::Total) {
                        // The whole table on the basis the subtotals use:
                        // each cell as it prints.
                        value = vemo::Decimal();
                        table->ForEachInColumn(tableCols[std::size_t(j)], 1, [&](int, const QString &cell) {
                            value += LenientTextToDecimal(printedCell(*col, cell), SystemDecimalSeparator());
                        });
                    }
                    text = sumText(value, col->Precision());
                } else if (j + 1 == grid.SumCol()) {
                    text = row.kind == GridRowKind::Total ? grid.TotalText() : grid.SumText();
                }
                DrawItemText(canvas, cellRect(j, y0, y1), d, text, grid.AutoSpace(), rNone, grid.WordWrap(),
                             col->DataAlign(), grid.Font());
            }
            break;
        case GridRowKind::Filler:
        case GridRowKind::Empty:
            break;
        }
        if (grid.ShowBorder()) {
            canvas.drawLine(rect.left(), y1, rightEdge(rect), y1);
            for (const int x : xs) // the rules from the top down to this row's bottom
                canvas.drawLine(x, y0, x, y1);
        }
        y0 = y1;
        const bool nextHead = r + 1 < plan.size() && plan[r + 1].kind == GridRowKind::Head;
        y1 += nextHead ? headH : rowH;
    }
}
