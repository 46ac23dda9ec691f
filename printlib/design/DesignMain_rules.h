#pragma once

// The designer's rules as plain functions over the scene: selection, the
// rubber band, insertion, group moves, zoom steps, ruler ticks and the
// editing commands. The designer window only forwards its events here.

#include "ttext.h"

#include <QPoint>
#include <QRect>

#include <vector>

namespace design {

// The shift state compared as a whole set: the button of the event and the
// keyboard modifiers (the keypad flag does not count).
bool isShiftLeft(Qt::MouseButton button, Qt::KeyboardModifiers modifiers);
bool isPlainLeft(Qt::MouseButton button, Qt::KeyboardModifiers modifiers);

// --- selection (the scene's SelectList, in the order of selection)

// One selected item is ssSelected; two or more are all ssMultiSelected.
void restateSelection(TprintScene &scene);
// Appends the item once, then restates.
void selectItem(TprintScene &scene, TCustomTool *item);
// The item becomes ssNone and leaves the selection; null: every selected
// item does and the selection is emptied.
void deselectItem(TprintScene &scene, TCustomTool *item);
// Takes the item out of the selection and the tool list and frees it; null:
// frees every item.
void deleteItem(TprintScene &scene, TCustomTool *item);

// --- rubber band

// The band between two corners, normalised; right and bottom excluded.
QRect bandRect(QPoint anchor, QPoint corner);
// The item's control rectangle overlaps the band in more than zero area.
bool bandOverlaps(const QRect &band, const QRect &bounds);
// Adds every item under the band that is not selected yet, in list order.
void bandSelect(TprintScene &scene, const QRect &band);

// --- insertion

// A new item of the kind; null for ttNone.
TCustomTool *createTool(TToolType type);

struct Insertion {
    TCustomTool *item = nullptr; // owned by the scene
    bool openDialog = false;     // a click: default size, then the property dialog
};

// Inserts an item of the armed tool at (x, y) with the band's size: kind
// settings, view scale, appended to the tool list and made the only
// selection. A size of 0 or less (a click) keeps the kind's default size
// (height 38 for a text). Nothing for ttNone.
Insertion insertPendingItem(TprintScene &scene, TToolType type, QRect band, double pixelPerMmX);

// --- mouse on items

struct GroupMove {
    bool active = false; // MultiSelected
    QPoint last;         // MultiSelectP
};

// ItemMouseDown: runs before the item's own handling.
void itemMouseDown(TprintScene &scene, GroupMove &move, TCustomTool *item, Qt::MouseButton button,
                   Qt::KeyboardModifiers modifiers);
// After the dragged item's own step: the other selected items follow it.
void itemMouseMoved(TprintScene &scene, GroupMove &move, TCustomTool *item);
void itemMouseUp(TprintScene &scene, GroupMove &move, TCustomTool *item, Qt::MouseButton button);

// --- zoom: doubles while not above 5, halves while at least 1.1

double zoomedIn(double scale);
double zoomedOut(double scale);

// --- rulers

struct RulerTick {
    int pos;   // along the ruler, pixels
    int start; // across the ruler: 0 for a centimetre, 8 for half, 14 else
    int label; // centimetres written beside the tick; 0 for none
};

// One tick per millimetre from 0 while the position does not pass `length`.
std::vector<RulerTick> rulerTicks(int length, double pixelsPerMm, double scale);

// --- editing commands (pixels at the current view scale)

void alignLeft(TprintScene &scene);
void alignTop(TprintScene &scene);
// Right edges on the greatest right edge; bottom edges on the greatest.
void alignRight(TprintScene &scene);
void alignBottom(TprintScene &scene);
// Widths to the greatest or the smallest width of the selection; heights
// likewise.
void increaseWidth(TprintScene &scene);
void decreaseWidth(TprintScene &scene);
void increaseHeight(TprintScene &scene);
void decreaseHeight(TprintScene &scene);
// Equal gaps between the items, laid out in selection order from the
// leftmost edge (from the top edge); two or more items.
void spaceHorizontally(TprintScene &scene);
void spaceVertically(TprintScene &scene);
// Every selected item one place up (down) in the tool list, the order the
// page, the designer and the document stack by; each item's Order becomes
// its place from the bottom.
void bringForward(TprintScene &scene);
void sendBackward(TprintScene &scene);

enum class KeyCommand {
    PassOn,          // not the designer's key
    Consumed,        // handled (or a Delete with nothing selected)
    DeleteSelection, // the caller deletes the selection, last selected first
};

// The key table: exactly Shift with an arrow sizes, exactly Ctrl moves,
// Delete with any other state deletes.
KeyCommand applyKey(TprintScene &scene, int key, Qt::KeyboardModifiers modifiers);

} // namespace design
