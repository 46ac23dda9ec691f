/*
 * Implements the designer's editing rules as free functions that act on a TprintScene through two
 * lists: SelectList, which holds the selection in the order items were picked, and ToolList, which
 * holds every item in stacking order. Selection changes go through selectItem and deselectItem,
 * and both end in restateSelection so that each item's Selected state matches the size of the
 * selection. The mouse handlers share a caller-held GroupMove between down, move and up, and a
 * group drag only runs after a plain left press on a multi-selected item. The align, size and
 * spacing commands work on a snapshot of the selection and write item geometry in pixels.
 */
#include "DesignMain_rules.h"

#include "textutil.h"

#include <algorithm>
#include <limits>

namespace design {

namespace {

Qt::KeyboardModifiers keyState(Qt::KeyboardModifiers modifiers)
{
    // Stripping the keypad flag lets arrow keys from the numeric keypad compare equal to the plain
    // ones; any other modifier still makes the state differ.
    return modifiers & ~Qt::KeypadModifier;
}

std::vector<TCustomTool *> selected(const TprintScene &scene)
{
    // Returned by value, so a loop over the result is not disturbed when its body adds to or
    // removes from SelectList.
    return scene.SelectList()->List();
}

bool isSelected(const TprintScene &scene, const TCustomTool *item)
{
    // A linear search, so callers that loop over the tool list pay for one search of the selection
    // per item.
    const auto &list = scene.SelectList()->List();
    return std::find(list.begin(), list.end(), item) != list.end();
}

// Left or top, width or height: the item along one axis.
int startOf(const TCustomTool *t, bool horizontal)
{
    return horizontal ? t->Left() : t->Top();
}

int extentOf(const TCustomTool *t, bool horizontal)
{
    return horizontal ? t->Width() : t->Height();
}

void setStart(TCustomTool *t, bool horizontal, int v)
{
    horizontal ? t->SetLeft(v) : t->SetTop(v);
}

// Lines up the selection along one axis: the near edges (left, top) on the
// first selected item's, or the far edges (right, bottom) on the greatest.
void alignEdges(TprintScene &scene, bool horizontal, bool farEdges)
{
    const auto items = selected(scene);
    if (items.empty())
        return;
    // For near edges the first selected item's start is the target, so the item picked first stays
    // where it is. Example: lefts 30, 10 and 50 in selection order all become 30.
    int edge = startOf(items.front(), horizontal);
    if (farEdges) {
        // For far edges the search starts from the smallest int so that any real edge wins.
        // Example: an item at 10 wide 20 and one at 40 wide 5 give an edge of 45, and each start
        // becomes 45 minus its own extent, 25 and 40.
        edge = std::numeric_limits<int>::min();
        for (const TCustomTool *t : items)
            edge = std::max(edge, startOf(t, horizontal) + extentOf(t, horizontal));
    }
    for (TCustomTool *t : items)
        setStart(t, horizontal, farEdges ? edge - extentOf(t, horizontal) : edge);
}

// Every selected item gets the size the pick function chooses over them all.
template <typename Pick>
void equalSize(TprintScene &scene, bool widths, Pick pick)
{
    const auto items = selected(scene);
    // With fewer than two items there is nothing to equalise.
    if (items.size() < 2)
        return;
    // The first extent seeds the fold and is then folded with itself, which is harmless for min or
    // max. Example: widths 30, 50 and 20 give 50 with max and 20 with min.
    int value = extentOf(items.front(), widths);
    for (const TCustomTool *t : items)
        value = pick(value, extentOf(t, widths));
    for (TCustomTool *t : items)
        widths ? t->SetWidth(value) : t->SetHeight(value);
}

// Lays the selection out along one axis in selection order with equal gaps.
void equalSpacing(TprintScene &scene, bool horizontal)
{
    const auto items = selected(scene);
    const int n = int(items.size());
    if (n < 2)
        return;
    auto start = [&](const TCustomTool *t) { return startOf(t, horizontal); };
    auto extent = [&](const TCustomTool *t) { return extentOf(t, horizontal); };
    // The span runs from the lowest start to the highest far edge over the whole selection,
    // whatever the selection order.
    int low = std::numeric_limits<int>::max();
    int high = std::numeric_limits<int>::min();
    int sum = 0;
    for (const TCustomTool *t : items) {
        low = std::min(low, start(t));
        high = std::max(high, start(t) + extent(t));
        sum += extent(t);
    }
    // Example: extents 10, 20 and 10 spanning 0 to 100 give a sum of 40 and a gap of (100 - 40) /
    // 2 = 30, so the starts are 0, 40 and 90. When the division drops a remainder, the last item
    // ends short of high. When the items together are longer than the span, the gap is negative
    // and they overlap.
    const int gap = (high - low - sum) / (n - 1); // cut toward zero
    // Items are placed in selection order, not by their current position, so the item picked first
    // goes to the low end.
    int pos = low;
    for (TCustomTool *t : items) {
        setStart(t, horizontal, pos);
        pos += extent(t) + gap;
    }
}

void renumberOrder(TprintScene &scene)
{
    // Order follows the tool list position from 0, so after a reorder the numbers match the new
    // stacking.
    int order = 0;
    for (TCustomTool *t : *scene.ToolList())
        t->SetOrder(order++);
}

} // namespace

bool isShiftLeft(Qt::MouseButton button, Qt::KeyboardModifiers modifiers)
{
    // The whole modifier set is compared, so Shift together with Ctrl does not count as a
    // shift-click.
    return button == Qt::LeftButton && keyState(modifiers) == Qt::ShiftModifier;
}

bool isPlainLeft(Qt::MouseButton button, Qt::KeyboardModifiers modifiers)
{
    return button == Qt::LeftButton && keyState(modifiers) == Qt::NoModifier;
}

void restateSelection(TprintScene &scene)
{
    const auto items = selected(scene);
    // A single item reads ssSelected and two or more read ssMultiSelected; with an empty selection
    // the loop does nothing.
    const TSelectState state = items.size() == 1 ? ssSelected : ssMultiSelected;
    for (TCustomTool *t : items)
        t->SetSelected(state);
}

void selectItem(TprintScene &scene, TCustomTool *item)
{
    if (!item)
        return;
    // Selecting an item that is already selected only restates, so the item never appears in
    // SelectList twice.
    if (!isSelected(scene, item))
        scene.SelectList()->Add(item);
    restateSelection(scene);
}

void deselectItem(TprintScene &scene, TCustomTool *item)
{
    if (!item) {
        // Null resets every item's state before the list is emptied; no restate is needed because
        // nothing remains selected.
        for (TCustomTool *t : selected(scene))
            t->SetSelected(ssNone);
        scene.SelectList()->Clear();
        return;
    }
    item->SetSelected(ssNone);
    // Removing the item before restating lets a lone remaining item go back to ssSelected.
    scene.SelectList()->Remove(item);
    restateSelection(scene);
}

void deleteItem(TprintScene &scene, TCustomTool *item)
{
    if (!item) {
        scene.FreeItems();
        return;
    }
    // The pointer leaves both lists before it is freed, so neither list is left holding it.
    scene.SelectList()->Remove(item);
    scene.ToolList()->Remove(item);
    delete item;
    restateSelection(scene);
}

QRect bandRect(QPoint anchor, QPoint corner)
{
    const int left = std::min(anchor.x(), corner.x());
    const int top = std::min(anchor.y(), corner.y());
    const int right = std::max(anchor.x(), corner.x());
    const int bottom = std::max(anchor.y(), corner.y());
    return QRect(left, top, right - left, bottom - top);
}

bool bandOverlaps(const QRect &band, const QRect &bounds)
{
    // Computes the intersection of the two rectangles as half-open ranges; the strict comparisons
    // mean that edges which only touch do not count. Example: a band over x 0..10 and bounds at x
    // 10 wide 5 give left 10 and right 10, so there is no overlap.
    const int left = std::max(band.x(), bounds.x());
    const int right = std::min(band.x() + band.width(), bounds.x() + bounds.width());
    const int top = std::max(band.y(), bounds.y());
    const int bottom = std::min(band.y() + band.height(), bounds.y() + bounds.height());
    return left < right && top < bottom;
}

void bandSelect(TprintScene &scene, const QRect &band)
{
    // Each hit goes through selectItem, so hits are appended in tool list order and the states are
    // restated after every addition.
    for (TCustomTool *t : *scene.ToolList())
        if (!isSelected(scene, t) && bandOverlaps(band, t->BoundsRect()))
            selectItem(scene, t);
}

TCustomTool *createTool(TToolType type)
{
    switch (type) {
    case ttText:
        return new TptText;
    case ttGrid:
        return new TptGrid;
    case ttShape:
        return new TptShape;
    case ttBarCode:
        return new TptBarCode;
    case ttImage:
        return new TptImage;
    case ttNone:
        break;
    }
    // ttNone, or any value the switch does not list, yields null.
    return nullptr;
}

Insertion insertPendingItem(TprintScene &scene, TToolType type, QRect band, double pixelPerMmX)
{
    Insertion result;
    TCustomTool *item = createTool(type);
    // Nothing is created or selected for ttNone; the result keeps a null item and openDialog
    // false.
    if (!item)
        return result;
    item->SetScale(scene.ViewScale());
    item->SetLeft(band.x());
    item->SetTop(band.y());
    switch (type) {
    case ttText:
        item->SetAutoSpace(false);
        item->SetCaption(QStringLiteral("文字abc"));
        break;
    case ttGrid: {
        auto *grid = static_cast<TptGrid *>(item);
        grid->SetAutoSpace(false);
        grid->SetShowBorder(true);
        grid->SetGridHeadRow(1);
        grid->SetGridHeadHeight(8);
        grid->Setpixel(pixelPerMmX);
        break;
    }
    case ttBarCode:
        item->SetCaption(QStringLiteral("01234567"));
        break;
    default:
        break;
    }
    scene.ToolList()->Add(item);
    // Clearing first and then selecting makes the new item the only selection, in the ssSelected
    // state.
    deselectItem(scene, nullptr);
    selectItem(scene, item);
    // The text default height is set after insertion and is replaced below when the band has a
    // size.
    if (type == ttText)
        item->SetHeight(38);
    // A band with zero width or height counts as a click: the item keeps its defaults and the
    // caller is asked to open the property dialog.
    if (band.width() > 0 && band.height() > 0) {
        item->SetWidth(band.width());
        item->SetHeight(band.height());
    } else {
        result.openDialog = true;
    }
    result.item = item;
    return result;
}

void itemMouseDown(TprintScene &scene, GroupMove &move, TCustomTool *item, Qt::MouseButton button,
                   Qt::KeyboardModifiers modifiers)
{
    switch (item->Selected()) {
    case ssNone:
        // Shift with the left button adds the item to the selection; any other press replaces the
        // selection with it.
        if (!isShiftLeft(button, modifiers))
            deselectItem(scene, nullptr);
        selectItem(scene, item);
        break;
    case ssMultiSelected:
        if (isShiftLeft(button, modifiers)) {
            deselectItem(scene, item);
        } else if (isPlainLeft(button, modifiers)) {
            // A plain left press on a multi-selected item starts a group move. The pressed item is
            // marked ssSelected to set it apart as the dragged one, and its position becomes the
            // starting point for the deltas.
            move.active = true;
            item->SetSelected(ssSelected);
            move.last = QPoint(item->Left(), item->Top());
        }
        break;
    case ssSelected:
        // A lone selected item is left to its own handling.
        break;
    }
}

void itemMouseMoved(TprintScene &scene, GroupMove &move, TCustomTool *item)
{
    // Only the item marked at mouse down drives the group; moves of other items are ignored here.
    if (!move.active || item->Selected() != ssSelected)
        return;
    // The delta is how far the dragged item moved since the last call. Example: with last at (100,
    // 50) and the item now at (104, 48), every other multi-selected item shifts by (4, -2).
    const int dx = item->Left() - move.last.x();
    const int dy = item->Top() - move.last.y();
    if (dx != 0 || dy != 0) {
        for (TCustomTool *t : selected(scene))
            if (t != item && t->Selected() == ssMultiSelected)
                t->SetBounds(t->Left() + dx, t->Top() + dy, t->Width(), t->Height());
    }
    // Updated on every call so that the deltas do not add up twice.
    move.last = QPoint(item->Left(), item->Top());
}

void itemMouseUp(TprintScene &scene, GroupMove &move, TCustomTool *item, Qt::MouseButton button)
{
    Q_UNUSED(scene);
    // A right-button release leaves a running group move as it is.
    if (button == Qt::RightButton || !move.active)
        return;
    move.active = false;
    // The dragged item goes back to ssMultiSelected now that the move is over.
    item->SetSelected(ssMultiSelected);
}

double zoomedIn(double scale)
{
    // Example from 1: 2, 4, 8, and then 8 stays because it is above 5.
    return scale <= 5 ? scale * 2 : scale;
}

double zoomedOut(double scale)
{
    // Example from 8: 4, 2, 1, and then 1 stays because it is below 1.1.
    return scale >= 1.1 ? scale / 2 : scale;
}

std::vector<RulerTick> rulerTicks(int length, double pixelsPerMm, double scale)
{
    std::vector<RulerTick> ticks;
    const double d = pixelsPerMm * scale;
    // With a non-positive spacing the position would never pass length, so no ticks are returned.
    if (d <= 0)
        return ticks;
    for (int n = 0;; ++n) {
        const double p = n * d;
        // A tick at exactly length is kept; only a position past it ends the loop.
        if (p > length)
            break;
        const int q = int(vemo::truncate(p));
        // Example with d = 4: n 0 gives (0, 0, 0), n 5 gives (20, 8, 0) and n 10 gives (40, 0, 1);
        // every other n gives a short tick starting at 14.
        if (n % 10 == 0)
            ticks.push_back({q, 0, n >= 10 ? n / 10 : 0});
        else if (n % 5 == 0)
            ticks.push_back({q, 8, 0});
        else
            ticks.push_back({q, 14, 0});
    }
    return ticks;
}

void alignLeft(TprintScene &scene)
{
    alignEdges(scene, true, false);
}

void alignTop(TprintScene &scene)
{
    alignEdges(scene, false, false);
}

void alignRight(TprintScene &scene)
{
    alignEdges(scene, true, true);
}

void alignBottom(TprintScene &scene)
{
    alignEdges(scene, false, true);
}

void increaseWidth(TprintScene &scene)
{
    equalSize(scene, true, [](int a, int b) { return std::max(a, b); });
}

void decreaseWidth(TprintScene &scene)
{
    equalSize(scene, true, [](int a, int b) { return std::min(a, b); });
}

void increaseHeight(TprintScene &scene)
{
    equalSize(scene, false, [](int a, int b) { return std::max(a, b); });
}

void decreaseHeight(TprintScene &scene)
{
    equalSize(scene, false, [](int a, int b) { return std::min(a, b); });
}

void spaceHorizontally(TprintScene &scene)
{
    equalSpacing(scene, true);
}

void spaceVertically(TprintScene &scene)
{
    equalSpacing(scene, false);
}

void bringForward(TprintScene &scene)
{
    auto &list = scene.ToolList()->List();
    if (scene.SelectList()->Count() == 0)
        return;
    // Walking from the top down lets a run of selected items move up as a block. Example: [A, B,
    // C] with A and B selected: i 1 swaps B and C, then i 0 swaps A and C, giving [C, A, B]. A
    // selected item already at the top stays, and so do selected items directly under it.
    for (int i = int(list.size()) - 2; i >= 0; --i)
        if (isSelected(scene, list[i]) && !isSelected(scene, list[i + 1]))
            std::swap(list[i], list[i + 1]);
    renumberOrder(scene);
}

void sendBackward(TprintScene &scene)
{
    auto &list = scene.ToolList()->List();
    if (scene.SelectList()->Count() == 0)
        return;
    // The mirror image, walking from the bottom up. Example: [A, B, C] with B and C selected
    // becomes [B, A, C] and then [B, C, A].
    for (int i = 1; i < int(list.size()); ++i)
        if (isSelected(scene, list[i]) && !isSelected(scene, list[i - 1]))
            std::swap(list[i - 1], list[i]);
    renumberOrder(scene);
}

KeyCommand applyKey(TprintScene &scene, int key, Qt::KeyboardModifiers modifiers)
{
    const Qt::KeyboardModifiers state = keyState(modifiers);
    const bool arrow = key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down;
    // Only exactly Shift or exactly Ctrl together with an arrow acts here; a bare arrow or any
    // other combination falls through to PassOn.
    if (arrow && (state == Qt::ShiftModifier || state == Qt::ControlModifier)) {
        const bool size = state == Qt::ShiftModifier;
        for (TCustomTool *t : selected(scene)) {
            switch (key) {
            case Qt::Key_Left:
                // Ctrl moves by one pixel; Shift shrinks by one pixel but never below a width of
                // 1. The Up case follows the same rule for heights.
                if (!size)
                    t->SetLeft(t->Left() - 1);
                else if (t->Width() > 1)
                    t->SetWidth(t->Width() - 1);
                break;
            case Qt::Key_Right:
                // Growing and moving right or down have no limit.
                size ? t->SetWidth(t->Width() + 1) : t->SetLeft(t->Left() + 1);
                break;
            case Qt::Key_Up:
                if (!size)
                    t->SetTop(t->Top() - 1);
                else if (t->Height() > 1)
                    t->SetHeight(t->Height() - 1);
                break;
            case Qt::Key_Down:
                size ? t->SetHeight(t->Height() + 1) : t->SetTop(t->Top() + 1);
                break;
            }
        }
        return KeyCommand::Consumed;
    }
    // Delete with any state other than exactly Shift or exactly Ctrl asks the caller to delete the
    // selection. When nothing is selected, the key is swallowed instead.
    if (key == Qt::Key_Delete && state != Qt::ShiftModifier && state != Qt::ControlModifier)
        return scene.SelectList()->Count() == 0 ? KeyCommand::Consumed : KeyCommand::DeleteSelection;
    return KeyCommand::PassOn;
}

} // namespace design
