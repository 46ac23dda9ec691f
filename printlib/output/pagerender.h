#pragma once

// Drawing one page of a scene onto any QPainter: the screen, an image, a PDF
// or a printer. Qt Gui only. The items keep their bounds in design pixels
// (screen pixels at view scale 1); `design` turns them back into mm, the
// painter's device resolution into device pixels.

#include "layoutDocument.h"
#include "ttext.h"

#include <QRect>

class QPainter;

struct PageDrawing {
    LayoutMetrics design; // pixels per mm the item bounds are measured in
    double scale = 1.0;   // 1 for 100 %
    int page = 1;
    int pageCount = 1;
    double dx = 0;        // device pixels per mm of the target
    double dy = 0;
};

// Draws page `page` of `pageCount` into `rect`; the caller seeds the item
// rows for the page first (SeedItemRows).
void DrawPage(TprintScene &scene, QPainter &canvas, double scale, int page, int pageCount, const QRect &rect,
              const LayoutMetrics &design);

// The parts of a page, for the grid and the tests.
void DrawTextItem(TptText &item, QPainter &canvas, const PageDrawing &d, const QRect &rect);
void DrawItemText(QPainter &canvas, const QRect &rect, const PageDrawing &d, const QString &text, bool autoSpace,
                  TRotation angle, bool wordWrap, int alignment, const TFont &font);
void DrawBarcodeItem(TptBarCode &item, QPainter &canvas, const PageDrawing &d, const QRect &rect);
void DrawImageItem(TptImage &item, QPainter &canvas, const PageDrawing &d, const QRect &rect);
// Where a picture of `picture` pixels lands in `rect` by the item's show
// type; an empty rectangle for a show type that draws nothing.
QRect ImagePlacement(int showType, QSize picture, const PageDrawing &d, const QRect &rect);

// The ruled grid of one label: head, data rows, subtotal, total and filler
// rows (PlanGridRows). Advances the grid's CurRow by its capacity.
void DrawGridItem(TptGrid &grid, QPainter &canvas, const PageDrawing &d, const QRect &rect);
// The text a data cell prints: a number with the column's precision, else
// the cell as it is. The table is never changed.
QString GridCellText(const TptGridColumn &column, const TStringGrid &table, int tableColumn, int row);
