#pragma once

// Drawing one page of a print plan onto any QPainter: the screen, an image,
// a PDF or a printer. Qt Gui only. The items keep their bounds in design
// pixels (screen pixels at view scale 1); `design` turns them back into mm,
// the painter's device resolution into device pixels. What each item shows
// comes from the plan (PlanPrintJob); drawing changes neither the scene nor
// the plan, so every drawing of a page is the same page.

#include "layoutDocument.h"
#include "paging.h"
#include "ttext.h"

#include <QRect>

class QPainter;

// How a page is drawn: the scale the items' design pixels are measured in,
// the scale of the drawing and where on the device the page lies.
struct RenderContext {
    LayoutMetrics design; // pixels per mm the item bounds are measured in
    double scale = 1.0;   // 1 for 100 %
    QRect rect;           // the page's rectangle in device pixels
};

// Draws page `page` (from 1) of `plan`, made for `scene`. A page the plan
// does not hold, or a plan made for another tool list, draws nothing.
void DrawPage(const TprintScene &scene, const PrintPlan &plan, int page, QPainter &canvas,
              const RenderContext &context);

// The conversions of one drawing.
struct PageDrawing {
    LayoutMetrics design;
    double scale = 1.0;
    double dx = 0; // device pixels per mm of the target
    double dy = 0;
};

// Where a picture of `picture` pixels lands in `rect` by the item's show
// type; an empty rectangle for a show type that draws nothing.
QRect ImagePlacement(int showType, QSize picture, const PageDrawing &d, const QRect &rect);
