// The layout designer: its rules as tables over a scene (selection, band,
// insertion, zoom, rulers, editing commands, keys), the window with real
// widgets offscreen, and a layout designed, saved and opened again through
// the export's code path.

#include "DesignMain.h"
#include "DesignMain_rules.h"
#include "PageSet.h"
#include "ToolProperty.h"
#include "dialogs.h"
#include "modalrun.h"
#include "jpeg.h"
#include "layoutDocument.h"
#include "preview.h"
#include "pubUnit.h"
#include "qtprinter.h"
#include "received.h"
#include "recordingprinter.h"
#include "zeqPrintface.h"

#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QScopeGuard>
#include <QToolButton>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <memory>
#include <vector>

using json = nlohmann::ordered_json;

namespace {

// 96 dots per inch over 25.4 mm per inch gives about 3.78 pixels per millimetre; the rule tests
// pass it wherever a pixels-per-mm value is asked for, so their expected sizes and tick positions
// are for a 96 dpi screen.
const double kPpm = 96 / 25.4;

// A scene with items at the given bounds, in tool-list order.
struct Scene {
    // Each Scene builds its own TprintScene, so cases run in a loop never share items, selection
    // or view scale.
    TprintScene scene{QStringLiteral("m"), 210, 297};
    // Raw pointers in construction order, kept apart from the tool list so a test can name an item
    // by index after the list is restacked or shortened; the vector never deletes them.
    std::vector<TCustomTool *> items;

    // Each rect becomes a TptText added to the tool list, so the tool list starts in the same
    // order as the initializer list.
    explicit Scene(std::initializer_list<QRect> bounds)
    {
        for (const QRect &r : bounds) {
            auto *t = new TptText;
            t->SetBounds(r.x(), r.y(), r.width(), r.height());
            scene.ToolList()->Add(t);
            items.push_back(t);
        }
    }
    // Selection order matters: the scene's select list keeps items in the order selectItem was
    // called, and the first one is the reference for several editing commands.
    void select(std::initializer_list<int> order)
    {
        for (int i : order)
            design::selectItem(scene, items[size_t(i)]);
    }
    // Reports bounds in construction order, not stacking order, so expected vectors stay stable
    // when a command reorders the tool list.
    std::vector<QRect> bounds() const
    {
        std::vector<QRect> out;
        for (const TCustomTool *t : items)
            out.push_back(t->BoundsRect());
        return out;
    }
    // Unlike items, this is the live tool list, so it shows the current stacking order.
    std::vector<TCustomTool *> list() const { return scene.ToolList()->List(); }
};

// Selection state of each item in construction order, for comparing against a whole expected
// vector at once.
std::vector<TSelectState> states(const Scene &s)
{
    std::vector<TSelectState> out;
    for (const TCustomTool *t : s.items)
        out.push_back(t->Selected());
    return out;
}

TEST(DesignRules, SelectionIsRestatedAfterEveryChange)
{
    Scene s({{0, 0, 50, 50}, {60, 0, 50, 50}, {120, 0, 50, 50}});
    // A single selected item is marked ssSelected, not ssMultiSelected.
    s.select({1});
    EXPECT_EQ(states(s), (std::vector<TSelectState>{ssNone, ssSelected, ssNone}));
    s.select({0, 1}); // the second one is already in: once only
    // The earlier selection stays first and the newcomer is appended: items[1], then items[0].
    EXPECT_EQ(s.scene.SelectList()->List(), (std::vector<TCustomTool *>{s.items[1], s.items[0]}));
    EXPECT_EQ(states(s), (std::vector<TSelectState>{ssMultiSelected, ssMultiSelected, ssNone}));
    // Taking one of two out turns the survivor from ssMultiSelected back to ssSelected, so states
    // are recomputed on removal too.
    design::deselectItem(s.scene, s.items[1]);
    EXPECT_EQ(states(s), (std::vector<TSelectState>{ssSelected, ssNone, ssNone}));
    s.select({2});
    // Before this, items 0 and 2 are both selected; deleting item 0 leaves item 2 alone, which
    // must fall back to ssSelected.
    design::deleteItem(s.scene, s.items[0]);
    EXPECT_EQ(s.scene.ToolList()->Count(), 2);
    EXPECT_EQ(s.items[2]->Selected(), ssSelected);
    // A null item means deselect everything: the list empties and every state returns to ssNone.
    design::deselectItem(s.scene, nullptr);
    EXPECT_EQ(s.scene.SelectList()->Count(), 0);
    EXPECT_EQ(s.items[2]->Selected(), ssNone);
}

TEST(DesignRules, BandSelectsOnlyWhatItOverlaps)
{
    // The item covers x 100..149, y 100..139.
    const QRect item(100, 100, 50, 40);
    // anchor and corner are the two drag points in either order; selects is whether the one item
    // ends up selected.
    const struct {
        QPoint anchor, corner;
        bool selects;
    } cases[] = {
        {{0, 0}, {100, 200}, false},   // touches the left edge
        {{0, 0}, {101, 200}, true},    // one pixel over it
        {{150, 0}, {300, 300}, false}, // touches the right edge
        {{149, 0}, {300, 300}, true},
        {{0, 0}, {300, 100}, false}, // touches the top
        {{300, 101}, {0, 0}, true},  // drawn backwards
        {{0, 140}, {300, 300}, false},
        {{120, 120}, {120, 130}, false}, // a line has no area
        {{110, 110}, {111, 111}, true},  // inside
    };
    // Overlap needs shared area: a corner at x 100 only touches column 100, while x 101 covers it.
    // The backwards case normalizes to 0..300 by 0..101 and so reaches row 100.
    for (const auto &c : cases) {
        Scene s({item});
        design::bandSelect(s.scene, design::bandRect(c.anchor, c.corner));
        EXPECT_EQ(s.scene.SelectList()->Count(), c.selects ? 1 : 0)
            << c.anchor.x() << "," << c.anchor.y() << " " << c.corner.x() << "," << c.corner.y();
    }

    // Shift-band: the selection stays and each item is in it once.
    Scene s({{0, 0, 40, 40}, {50, 0, 40, 40}, {100, 0, 40, 40}});
    // Item 2 is selected before the band, so the band must add to the selection rather than
    // replace it.
    s.select({2});
    // The band spans x 0..119, which overlaps item 0 (0..39), item 1 (50..89) and item 2
    // (100..139); item 2 is already selected and stays first without a second entry.
    design::bandSelect(s.scene, design::bandRect({0, 0}, {120, 10}));
    EXPECT_EQ(s.scene.SelectList()->List(), (std::vector<TCustomTool *>{s.items[2], s.items[0], s.items[1]}));
    EXPECT_EQ(states(s), (std::vector<TSelectState>(3, ssMultiSelected)));
}

TEST(DesignRules, InsertionByClickAndByDrag)
{
    // band is the drag rectangle; a zero width counts as a click. bounds is the expected rect,
    // dialog whether the property dialog should follow, and scale the view scale at insertion.
    const struct {
        TToolType type;
        QRect band;
        double scale;
        QRect bounds;
        bool dialog;
    } cases[] = {
        {ttText, {30, 40, 0, 0}, 1, {30, 40, 121, 38}, true},
        {ttText, {30, 40, 100, 40}, 1, {30, 40, 100, 40}, false},
        {ttGrid, {5, 6, 0, 0}, 1, {5, 6, 280, 200}, true},
        {ttBarCode, {5, 6, 0, 30}, 1, {5, 6, 240, 120}, true}, // no width: a click
        {ttImage, {5, 6, 70, 80}, 1, {5, 6, 70, 80}, false},
        {ttShape, {1, 2, 0, 0}, 1, {1, 2, 121, 30}, true},
        // Zoomed: the default size follows the view scale, the text's 38 not.
        {ttImage, {10, 10, 0, 0}, 2, {10, 10, 228, 228}, true},
        {ttText, {10, 10, 0, 0}, 2, {10, 10, 228, 38}, true},
    };
    // A click places the default size at the band's top-left and asks for the dialog; a drag keeps
    // the band's own size and asks for none. At scale 2 the image default is 228 by 228, while
    // text is 228 wide but still 38 high.
    for (const auto &c : cases) {
        Scene s({{0, 0, 50, 50}});
        s.select({0});
        // The view scale is set before inserting, and the new item's Scale must match it.
        s.scene.SetViewScale(c.scale);
        const design::Insertion ins = design::insertPendingItem(s.scene, c.type, c.band, kPpm);
        ASSERT_NE(ins.item, nullptr);
        EXPECT_EQ(ins.item->ToolType(), c.type);
        EXPECT_EQ(ins.item->BoundsRect(), c.bounds) << c.type;
        EXPECT_EQ(ins.openDialog, c.dialog) << c.type;
        EXPECT_EQ(ins.item->Scale(), c.scale);
        // The new item goes last in the tool list, and the previous selection (item 0) is replaced
        // by it alone.
        EXPECT_EQ(s.scene.ToolList()->Last(), ins.item);
        EXPECT_EQ(s.scene.SelectList()->List(), (std::vector<TCustomTool *>{ins.item}));
        EXPECT_EQ(ins.item->Selected(), ssSelected);
        EXPECT_EQ(s.items[0]->Selected(), ssNone);
    }

    // An empty scene and an empty band: every insertion here is a click, checked for its default
    // content.
    Scene s({});
    auto *text = design::insertPendingItem(s.scene, ttText, {}, kPpm).item;
    EXPECT_EQ(text->Caption(), QStringLiteral("文字abc"));
    EXPECT_FALSE(text->AutoSpace());
    auto *bar = design::insertPendingItem(s.scene, ttBarCode, {}, kPpm).item;
    EXPECT_EQ(bar->Caption(), QStringLiteral("01234567"));
    auto *grid = static_cast<TptGrid *>(design::insertPendingItem(s.scene, ttGrid, {}, kPpm).item);
    EXPECT_TRUE(grid->ShowBorder());
    EXPECT_EQ(grid->GridHeadRow(), 1);
    EXPECT_EQ(grid->GridHeadHeight(), 8);
    // The grid's pixel value is the kPpm passed to the insertion.
    EXPECT_DOUBLE_EQ(grid->pixel(), kPpm);
    // ttNone inserts nothing and returns a null item; the count stays at the three inserted above.
    EXPECT_EQ(design::insertPendingItem(s.scene, ttNone, {1, 1, 10, 10}, kPpm).item, nullptr);
    EXPECT_EQ(s.scene.ToolList()->Count(), 3);
}

// The others follow the dragged item's top-left corner after its own step,
// also when it is sized from its left or top edge.
TEST(DesignRules, GroupMoveFollowsTheDraggedCorner)
{
    // Items 0 and 1 are selected and move together; item 2 stays unselected and must not move.
    Scene s({{100, 100, 60, 40}, {300, 50, 40, 40}, {0, 0, 40, 40}});
    s.select({0, 1});
    design::GroupMove move;
    TCustomTool *a = s.items[0];
    // Routes the item's own MouseDown through its OnMouseDown hook into itemMouseDown, the way a
    // control would; coordinates are local to the item.
    auto press = [&](QPoint at) {
        a->OnMouseDown = [&](TCustomTool *t, Qt::MouseButton b, Qt::KeyboardModifiers m, int, int) {
            design::itemMouseDown(s.scene, move, t, b, m);
        };
        a->MouseDown(Qt::LeftButton, Qt::NoModifier, at.x(), at.y());
    };
    press({3, 20}); // the left side's middle: sizing from the left
    EXPECT_TRUE(move.active);
    EXPECT_EQ(a->OperateType(), otLeft);
    // Sizing from the left moves the left edge to 110 and narrows the item to 50; item 1 follows
    // the same 10 pixel shift of the top-left corner, from 300 to 310.
    a->MouseMove(Qt::NoModifier, 10, 20);
    design::itemMouseMoved(s.scene, move, a);
    EXPECT_EQ(a->BoundsRect(), QRect(110, 100, 50, 40));
    EXPECT_EQ(s.items[1]->BoundsRect(), QRect(310, 50, 40, 40));
    // The second step moves the dragged corner back by 5, and item 1 follows to 305; each step is
    // applied relative to where the others already are.
    a->MouseMove(Qt::NoModifier, -5, 20);
    design::itemMouseMoved(s.scene, move, a);
    EXPECT_EQ(s.items[1]->BoundsRect().topLeft(), QPoint(305, 50));
    EXPECT_EQ(s.items[2]->BoundsRect().topLeft(), QPoint(0, 0));
    // Releasing ends the group move but keeps both items selected.
    design::itemMouseUp(s.scene, move, a, Qt::LeftButton);
    EXPECT_FALSE(move.active);
    EXPECT_EQ(a->Selected(), ssMultiSelected);

    // A right press neither starts a group move nor changes the selection.
    design::itemMouseDown(s.scene, move, a, Qt::RightButton, Qt::NoModifier);
    EXPECT_FALSE(move.active);
    EXPECT_EQ(s.scene.SelectList()->Count(), 2);
}

TEST(DesignRules, ZoomStepsStayWithinOneToEight)
{
    // From 1, zooming in doubles up to 8 and then stays there; zooming out halves back to 1 and
    // stops there.
    double s = 1;
    std::vector<double> in;
    for (int i = 0; i < 4; ++i)
        in.push_back(s = design::zoomedIn(s));
    EXPECT_EQ(in, (std::vector<double>{2, 4, 8, 8}));
    std::vector<double> out;
    for (int i = 0; i < 4; ++i)
        out.push_back(s = design::zoomedOut(s));
    EXPECT_EQ(out, (std::vector<double>{4, 2, 1, 1}));
}

TEST(DesignRules, ZoomDoublesUpToFiveAndHalvesDownToOnePointOne)
{
    const struct {
        double scale, in, out;
    } cases[] = {
        {5, 10, 2.5},        // not above 5: doubles
        {5.01, 5.01, 2.505}, // above 5: the ceiling
        {8, 8, 4},           // the top of the steps from 1
        {1.1, 2.2, 0.55},    // at least 1.1: halves
        {1.09, 2.18, 1.09},  // below 1.1: the floor
        {0.5, 1, 0.5},       // below the floor, zooming in still doubles
    };
    // DOUBLE_EQ because halving values such as 5.01 gives fractions like 2.505.
    for (const auto &c : cases) {
        EXPECT_DOUBLE_EQ(design::zoomedIn(c.scale), c.in) << c.scale;
        EXPECT_DOUBLE_EQ(design::zoomedOut(c.scale), c.out) << c.scale;
    }
}

TEST(DesignRules, RulerTicksPerMillimetre)
{
    // 96 dpi: 3.78 pixels per mm; 10 mm reach 37.8 pixels.
    const auto ticks = design::rulerTicks(40, kPpm, 1);
    // 10 mm reach 37.8 px, within 40; 11 mm would reach 41.6, so ticks run from 0 to 10 mm.
    ASSERT_EQ(ticks.size(), 11u);
    // Positions are mm times 3.78, truncated rather than rounded: 5 mm is 18.9 and gives 18, 10 mm
    // is 37.8 and gives 37.
    const int pos[] = {0, 3, 7, 11, 15, 18, 22, 26, 30, 34, 37};
    for (size_t n = 0; n < ticks.size(); ++n) {
        EXPECT_EQ(ticks[n].pos, pos[n]) << n;
        // start is where a tick begins, so a smaller value is a longer tick: 0 every 10 mm, 8
        // every 5 mm, 14 otherwise.
        EXPECT_EQ(ticks[n].start, n % 10 == 0 ? 0 : n % 5 == 0 ? 8 : 14) << n;
        // Only the 10 mm tick carries a label, the number of centimetres; the zoomed ruler's 20 mm
        // tick is labelled 2.
        EXPECT_EQ(ticks[n].label, n == 10 ? 1 : 0) << n;
    }
    EXPECT_EQ(design::rulerTicks(37, kPpm, 1).size(), 10u); // 37.8 passes 37
    // At scale 2 a millimetre is 7.56 px; 200 px hold 26 mm (196.6 px), giving 27 ticks, and 10 mm
    // sits at 75.6, truncated to 75.
    const auto zoomed = design::rulerTicks(200, kPpm, 2);
    EXPECT_EQ(zoomed.size(), 27u);
    EXPECT_EQ(zoomed[10].pos, 75);
    EXPECT_EQ(zoomed[20].label, 2);
}

// One editing command over a few geometries; the items are selected in the
// order given.
TEST(DesignRules, EditingCommandsInSelectionOrder)
{
    using Command = void (*)(TprintScene &);
    // order lists indices in the order they are selected before the command runs; before and after
    // are the bounds of every item in construction order.
    const struct {
        const char *name;
        Command command;
        std::vector<QRect> before;
        std::vector<int> order;
        std::vector<QRect> after;
    } cases[] = {
        {"left", design::alignLeft, {{10, 0, 50, 20}, {40, 30, 30, 20}}, {1, 0}, {{40, 0, 50, 20}, {40, 30, 30, 20}}},
        {"top", design::alignTop, {{0, 10, 50, 20}, {60, 40, 30, 20}}, {0, 1}, {{0, 10, 50, 20}, {60, 10, 30, 20}}},
        // Right edges on the rightmost one: A reaches 70 like B.
        {"right", design::alignRight, {{10, 0, 50, 20}, {40, 30, 30, 20}}, {0, 1}, {{20, 0, 50, 20}, {40, 30, 30, 20}}},
        {"right, wider first", design::alignRight, {{10, 0, 60, 20}, {30, 30, 40, 20}}, {1, 0},
         {{10, 0, 60, 20}, {30, 30, 40, 20}}},
        {"bottom", design::alignBottom, {{0, 0, 20, 50}, {30, 20, 20, 20}}, {0, 1}, {{0, 0, 20, 50}, {30, 30, 20, 20}}},
        {"bottom of one", design::alignBottom, {{0, 0, 20, 50}}, {0}, {{0, 0, 20, 50}}},
        {"wider", design::increaseWidth, {{0, 0, 20, 20}, {0, 30, 60, 20}, {0, 60, 40, 20}}, {0, 1, 2},
         {{0, 0, 60, 20}, {0, 30, 60, 20}, {0, 60, 60, 20}}},
        {"narrower", design::decreaseWidth, {{0, 0, 20, 20}, {0, 30, 60, 20}}, {1, 0}, {{0, 0, 20, 20}, {0, 30, 20, 20}}},
        {"taller", design::increaseHeight, {{0, 0, 20, 20}, {30, 0, 20, 45}}, {0, 1}, {{0, 0, 20, 45}, {30, 0, 20, 45}}},
        {"shorter", design::decreaseHeight, {{0, 0, 20, 20}, {30, 0, 20, 45}}, {1, 0}, {{0, 0, 20, 20}, {30, 0, 20, 20}}},
        {"same size of one", design::increaseWidth, {{0, 0, 20, 20}}, {0}, {{0, 0, 20, 20}}},
        // L 0, R 60, widths 40: gap 10, laid out A, B, C.
        // L 0, R 64, widths 48: gap 8, laid out A, B, C whatever their places.
        {"spacing", design::spaceHorizontally, {{0, 0, 14, 14}, {50, 0, 14, 14}, {30, 0, 20, 14}}, {0, 1, 2},
         {{0, 0, 14, 14}, {22, 0, 14, 14}, {44, 0, 20, 14}}},
        // Free room 11: gap 5, the last edge 1 short of 71.
        {"spacing with a rest", design::spaceHorizontally, {{0, 0, 20, 20}, {30, 0, 20, 20}, {51, 0, 20, 20}},
         {2, 0, 1}, {{25, 0, 20, 20}, {50, 0, 20, 20}, {0, 0, 20, 20}}},
        // Overlapping items: a negative gap.
        {"spacing overlapped", design::spaceVertically, {{0, 0, 20, 40}, {0, 10, 20, 40}}, {1, 0},
         {{0, 10, 20, 40}, {0, 0, 20, 40}}},
        {"spacing of one", design::spaceVertically, {{0, 5, 20, 40}}, {0}, {{0, 5, 20, 40}}},
        {"left, nothing selected", design::alignLeft, {{10, 0, 20, 20}}, {}, {{10, 0, 20, 20}}},
    };
    // Builds the items like Scene's constructor but from the case's vector, so cases can hold any
    // number of rects.
    for (const auto &c : cases) {
        Scene s({});
        for (const QRect &r : c.before) {
            auto *t = new TptText;
            t->SetBounds(r.x(), r.y(), r.width(), r.height());
            s.scene.ToolList()->Add(t);
            s.items.push_back(t);
        }
        for (int i : c.order)
            design::selectItem(s.scene, s.items[size_t(i)]);
        // In the cases, left and top line up on the first selected item, right and bottom on the
        // furthest edge, and size commands use the largest or smallest value among the selection.
        c.command(s.scene);
        EXPECT_EQ(s.bounds(), c.after) << c.name;
    }
}

TEST(DesignRules, LayerCommandsMoveOnePlaceInTheStacking)
{
    // All four items share one rect, so only their place in the tool list tells them apart.
    Scene s({{0, 0, 20, 20}, {0, 0, 20, 20}, {0, 0, 20, 20}, {0, 0, 20, 20}});
    const auto [a, b, c, d] = std::tuple(s.items[0], s.items[1], s.items[2], s.items[3]);
    s.select({0});
    // Raising a moves it one place, over b only, not to the top.
    design::bringForward(s.scene);
    EXPECT_EQ(s.list(), (std::vector<TCustomTool *>{b, a, c, d}));
    design::bringForward(s.scene);
    design::bringForward(s.scene);
    design::bringForward(s.scene); // already on top
    EXPECT_EQ(s.list(), (std::vector<TCustomTool *>{b, c, d, a}));
    // Order follows each item's index in the tool list after the moves.
    EXPECT_EQ(a->Order(), 3);
    EXPECT_EQ(b->Order(), 0);

    // Two selected items move down together, keeping their own order.
    s.select({2, 3});
    design::deselectItem(s.scene, a);
    // c and d each go down one place past b, keeping c before d.
    design::sendBackward(s.scene);
    EXPECT_EQ(s.list(), (std::vector<TCustomTool *>{c, d, b, a}));
    // c is already at the bottom, so neither moves and d does not pass c.
    design::sendBackward(s.scene);
    EXPECT_EQ(s.list(), (std::vector<TCustomTool *>{c, d, b, a}));
    design::deselectItem(s.scene, nullptr);
    // With no selection the command leaves the stacking as it is.
    design::bringForward(s.scene); // nothing selected
    EXPECT_EQ(s.list(), (std::vector<TCustomTool *>{c, d, b, a}));
}

TEST(DesignRules, KeyTable)
{
    using K = design::KeyCommand;
    const Qt::KeyboardModifiers shift = Qt::ShiftModifier, ctrl = Qt::ControlModifier, none = Qt::NoModifier;
    // after is the selected item's bounds after the key; it starts at 50, 50, 30, 20.
    const struct {
        int key;
        Qt::KeyboardModifiers mods;
        K result;
        QRect after; // of the item at (50, 50, 30, 20)
    } cases[] = {
        {Qt::Key_Left, shift, K::Consumed, {50, 50, 29, 20}},
        {Qt::Key_Right, shift, K::Consumed, {50, 50, 31, 20}},
        {Qt::Key_Up, shift, K::Consumed, {50, 50, 30, 19}},
        {Qt::Key_Down, shift, K::Consumed, {50, 50, 30, 21}},
        {Qt::Key_Left, ctrl, K::Consumed, {49, 50, 30, 20}},
        {Qt::Key_Right, ctrl, K::Consumed, {51, 50, 30, 20}},
        {Qt::Key_Up, ctrl, K::Consumed, {50, 49, 30, 20}},
        {Qt::Key_Down, ctrl | Qt::KeypadModifier, K::Consumed, {50, 51, 30, 20}},
        {Qt::Key_Left, none, K::PassOn, {50, 50, 30, 20}},
        {Qt::Key_Left, shift | ctrl, K::PassOn, {50, 50, 30, 20}},
        {Qt::Key_Delete, none, K::DeleteSelection, {50, 50, 30, 20}},
        {Qt::Key_Delete, Qt::AltModifier, K::DeleteSelection, {50, 50, 30, 20}},
        {Qt::Key_Delete, shift, K::PassOn, {50, 50, 30, 20}},
        {Qt::Key_Delete, ctrl, K::PassOn, {50, 50, 30, 20}},
        {Qt::Key_A, ctrl, K::PassOn, {50, 50, 30, 20}},
    };
    // Shift with an arrow resizes by one pixel keeping the top-left; Ctrl with an arrow moves by
    // one; the keypad flag is ignored. Delete returns DeleteSelection for the caller to act on, so
    // the bounds here are untouched.
    for (const auto &c : cases) {
        // The second item is never selected and must keep its bounds, showing that keys only touch
        // the selection.
        Scene s({{50, 50, 30, 20}, {0, 0, 40, 40}});
        s.select({0});
        EXPECT_EQ(design::applyKey(s.scene, c.key, c.mods), c.result) << c.key;
        EXPECT_EQ(s.items[0]->BoundsRect(), c.after) << c.key;
        EXPECT_EQ(s.items[1]->BoundsRect(), QRect(0, 0, 40, 40)) << c.key;
    }
    // The smallest item stays the smallest; Delete with nothing selected is
    // consumed and does nothing.
    Scene s({{0, 0, 14, 14}});
    s.select({0});
    design::applyKey(s.scene, Qt::Key_Left, shift);
    EXPECT_EQ(s.items[0]->Width(), 14);
    design::deselectItem(s.scene, nullptr);
    // Delete with no selection is still consumed, not passed on, and does nothing.
    EXPECT_EQ(design::applyKey(s.scene, Qt::Key_Delete, none), K::Consumed);
}

// ---------------------------------------------------------------------------
// The window, offscreen.

void send(QWidget *w, QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons buttons,
          Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    // The global position is mapped from the same local point, so handlers reading either
    // coordinate see one consistent place.
    QMouseEvent e(type, QPointF(pos), w->mapToGlobal(QPointF(pos)), button, buttons, mods);
    QApplication::sendEvent(w, &e);
}

// A press, a move half way, a move to the end and a release of the left
// button; the points are where the mouse is in the widget as it was at the
// press, so a widget that moves under the mouse sees where the mouse really is.
void drag(QWidget *w, QPoint from, QPoint to, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    // The origin is taken once at the press; if the widget moves during the drag, mapFromGlobal
    // turns each point into a position in the widget's new place.
    const QPoint origin = w->mapToGlobal(QPoint(0, 0));
    auto at = [&](QPoint p) { return w->mapFromGlobal(origin + p); };
    send(w, QEvent::MouseButtonPress, at(from), Qt::LeftButton, Qt::LeftButton, mods);
    // The half-way move gives handlers an intermediate step before the final one.
    send(w, QEvent::MouseMove, at((from + to) / 2), Qt::NoButton, Qt::LeftButton, mods);
    send(w, QEvent::MouseMove, at(to), Qt::NoButton, Qt::LeftButton, mods);
    send(w, QEvent::MouseButtonRelease, at(to), Qt::LeftButton, Qt::NoButton, mods);
}

void click(QWidget *w, QPoint at, Qt::MouseButton button = Qt::LeftButton, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    // Press and release at one point with no move between, which insertion treats as a click.
    send(w, QEvent::MouseButtonPress, at, button, button, mods);
    send(w, QEvent::MouseButtonRelease, at, button, Qt::NoButton, mods);
}

void key(QWidget *w, int k, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    // Sent straight to the given widget, so tests can check which widgets pass keys on to the
    // window.
    QKeyEvent e(QEvent::KeyPress, k, mods);
    QApplication::sendEvent(w, &e);
}

class Designer : public ::testing::Test {
protected:
    // The grid tables are global; clearing them on both sides keeps one test's tables out of the
    // next.
    void SetUp() override
    {
        ClearGridRecs();
        // Each modal dialog is recorded with its kind and returns 0 without being run, so nothing
        // blocks and callers see a dialog that was not accepted.
        vemo::setModalRunner([this](QDialog *d) {
            shown.push_back(d);
            kinds.push_back(qobject_cast<TFrmToolProperty *>(d) ? "property"
                            : qobject_cast<TFrmPageSetup *>(d)  ? "page"
                            : qobject_cast<TFrmPreview *>(d)    ? "preview"
                                                                 : "other");
            return 0;
        });
        // An empty document text: the window opens with a new scene and no document read.
        form = std::make_unique<TFrmDesignMain>(QStringLiteral("销售单"), QString());
        form->show();
        // Drops the message raised by opening on an empty text, so each test sees only its own
        // messages.
        dialogs->clear();
    }
    void TearDown() override
    {
        // The window is destroyed while the recording runner is still installed, and the tables
        // are cleared after it.
        form.reset();
        vemo::setModalRunner({});
        ClearGridRecs();
    }
    // These read the window's current view, so they stay valid across zooms and restacking.
    TptToolList &items() { return *form->CurView()->ToolList(); }
    TptToolList &selection() { return *form->CurView()->SelectList(); }
    QWidget *control(int i) { return form->ControlOf(items().GetItem(i)); }

    // Records message boxes instead of showing them; messages() lists their texts in order.
    vemo::ScopedRecordingDialogs dialogs;
    std::vector<QDialog *> shown;
    std::vector<std::string> kinds;
    std::unique_ptr<TFrmDesignMain> form;
};

TEST_F(Designer, PageAtRealSizeRulersCaptionAndHints)
{
    // A4 at the screen's resolution; the rulers as long as the page.
    const QSize page = form->CurView()->LabelPanelSize(form->Metrics().PixelPerMmX, form->Metrics().PixelPerMmY);
    // The panel is the page's size at the screen's pixels per millimetre, and the rulers match its
    // width and height.
    EXPECT_EQ(form->PanPrint->size(), page);
    EXPECT_EQ(form->PbxHorizontal->width(), page.width());
    EXPECT_EQ(form->PbxVertical->height(), page.height());
    // No document: the new scene's way name; a read document has none.
    EXPECT_EQ(form->windowTitle(), QStringLiteral("销售单-[新建方案]"));
    // VEMO_TEST_SOURCE_DIR is prepended at compile time to reach the fixture file.
    QFile f(QStringLiteral(VEMO_TEST_SOURCE_DIR "/printlib/fixtures/layout_text.json"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // A temporary window opened on a document that was read: the brackets in its title are empty.
    EXPECT_EQ(TFrmDesignMain(QStringLiteral("销售单"), QString::fromUtf8(f.readAll())).windowTitle(),
              QStringLiteral("销售单-[]"));

    const QImage ruler = form->PbxHorizontal->grab().toImage();
    // The ruler's background is yellow; column 0 is red at row 2 because the 0 mm tick starts at
    // the top edge.
    EXPECT_EQ(ruler.pixelColor(1, 2), QColor(Qt::yellow));
    EXPECT_EQ(ruler.pixelColor(0, 2), QColor(Qt::red)); // the 0 mm tick runs across

    const std::pair<QToolButton *, const char *> hints[] = {
        {form->BtnNone, "选中"},        {form->BtnAddText, "插入文字"}, {form->BtnAddGrid, "插入表格"},
        {form->BtnAddPic, "插入图片"},  {form->BtnAddShape, "插入条码"}, {form->BtnSave, "保存"},
        {form->BtnPageSetup, "页面设置"}, {form->BtnPrint, "打印"},      {form->BtnPreview, "预览"},
        {form->BtnZoomIn, "放大"},      {form->BtnZoomOut, "缩小"},     {form->BtnToFront, "移到上一层"},
        {form->BtnToBack, "移到下一层"}, {form->BtnLeft, "左对齐"},      {form->BtnRight, "右对齐"},
        {form->BtnTop, "上对齐"},       {form->BtnBotton, "下对齐"},    {form->BtnWider, "增加宽度"},
        {form->BtnNarrower, "减小宽度"}, {form->BtnTaller, "增加高度"},  {form->BtnShorter, "减小高度"},
        {form->BtnSpaceH, "水平等间距"}, {form->BtnSpaceV, "垂直等间距"},
    };
    for (const auto &[button, hint] : hints)
        EXPECT_EQ(button->toolTip(), QString::fromUtf8(hint));

    // Separators are written as "-" so the menu's layout is compared along with its texts.
    QStringList menu;
    for (QAction *a : form->PmView->actions())
        menu << (a->isSeparator() ? QStringLiteral("-") : a->text());
    EXPECT_EQ(menu, QStringList({"打印预览", "保存当前模板", "-", "页面设置...", "-", "插入文字", "插入表格", "插入图片",
                                 "插入条码", "-"}));
}

TEST_F(Designer, DragInsertsTheArmedToolThenDeleteRemovesIt)
{
    // Clicking a tool button arms that tool and changes the panel's cursor until something is
    // inserted.
    form->BtnAddText->click();
    EXPECT_EQ(form->ToolType(), ttText);
    EXPECT_EQ(form->PanPrint->cursor().shape(), Qt::PointingHandCursor);
    drag(form->PanPrint, {140, 60}, {40, 20}); // drawn up and to the left
    ASSERT_EQ(items().Count(), 1);
    TCustomTool *t = items().GetItem(0);
    EXPECT_EQ(t->ToolType(), ttText);
    // The backwards drag is normalized to top-left 40, 20, size 100 by 40, and the control's
    // geometry matches it.
    EXPECT_EQ(t->BoundsRect(), QRect(40, 20, 100, 40));
    EXPECT_EQ(control(0)->geometry(), QRect(40, 20, 100, 40));
    EXPECT_EQ(t->Selected(), ssSelected);
    EXPECT_TRUE(shown.empty()); // no dialog for a drag
    // One insertion disarms the tool and the cursor returns to the arrow.
    EXPECT_EQ(form->ToolType(), ttNone);
    EXPECT_EQ(form->PanPrint->cursor().shape(), Qt::ArrowCursor);

    // Delete reaches the window's key handling from whatever control has it.
    key(form->BtnSave, Qt::Key_Delete, Qt::ShiftModifier);
    EXPECT_EQ(items().Count(), 1);
    // Plain Delete on the panel reaches the window and deletes the selected item.
    key(form->PanPrint, Qt::Key_Delete);
    EXPECT_EQ(items().Count(), 0);
    key(form.get(), Qt::Key_Escape); // no close command of its own
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(selection().Count(), 0);
    // Deleting the item also removes its control from the panel.
    EXPECT_TRUE(form->PanPrint->findChildren<ToolControl *>().isEmpty());
}

TEST_F(Designer, ClickInsertsAtTheDefaultSizeAndOpensThePropertyDialog)
{
    form->BtnAddGrid->click();
    // A click with the grid armed inserts at the grid's default 280 by 200, as in the rule table.
    click(form->PanPrint, {30, 50});
    ASSERT_EQ(items().Count(), 1);
    EXPECT_EQ(items().GetItem(0)->BoundsRect(), QRect(30, 50, 280, 200));
    EXPECT_EQ(kinds, (std::vector<std::string>{"property"}));
    EXPECT_FALSE(items().GetItem(0)->EnableMouse()); // until its next move
    EXPECT_EQ(form->ToolType(), ttNone);

    // A double click on the item opens it again.
    send(control(0), QEvent::MouseButtonDblClick, {100, 100}, Qt::LeftButton, Qt::LeftButton);
    EXPECT_EQ(kinds, (std::vector<std::string>{"property", "property"}));
}

TEST_F(Designer, RightClickWithAToolArmedInsertsNothing)
{
    form->BtnAddText->click();
    drag(form->PanPrint, {10, 10}, {200, 100}); // a band on record
    form->BtnAddPic->click();
    // With the image tool armed, a right click inserts nothing, keeps the tool armed and shows the
    // context menu.
    click(form->PanPrint, {300, 300}, Qt::RightButton);
    EXPECT_EQ(items().Count(), 1);
    EXPECT_EQ(form->ToolType(), ttImage);
    EXPECT_TRUE(form->PmView->isVisible());
    // The popup is hidden so the following clicks reach the panel.
    form->PmView->hide();
    // A left press with Ctrl draws no band and inserts nothing either.
    click(form->PanPrint, {300, 300}, Qt::LeftButton, Qt::ControlModifier);
    EXPECT_EQ(items().Count(), 1);
    // A plain left click still inserts the armed image, as the second item.
    click(form->PanPrint, {300, 300});
    EXPECT_EQ(items().Count(), 2);
    EXPECT_EQ(items().GetItem(1)->ToolType(), ttImage);
}

TEST_F(Designer, ClickShiftClickBandAndGroupMove)
{
    // Three text items of 100 by 40, each inserted by its own drag with the tool armed again.
    for (QPoint at : {QPoint(20, 20), QPoint(200, 20), QPoint(20, 200)}) {
        form->BtnAddText->click();
        drag(form->PanPrint, at, at + QPoint(100, 40));
    }
    ASSERT_EQ(items().Count(), 3);
    // The click is in the control's local coordinates.
    click(control(0), {50, 20});
    EXPECT_EQ(selection().List(), (std::vector<TCustomTool *>{items().GetItem(0)}));
    click(control(1), {50, 20}, Qt::LeftButton, Qt::ShiftModifier);
    EXPECT_EQ(selection().Count(), 2);
    EXPECT_EQ(items().GetItem(0)->Selected(), ssMultiSelected);

    // Dragging one of them moves both by the same step.
    drag(control(0), {50, 20}, {80, 35});
    EXPECT_EQ(items().GetItem(0)->BoundsRect().topLeft(), QPoint(50, 35));
    EXPECT_EQ(items().GetItem(1)->BoundsRect().topLeft(), QPoint(230, 35));
    EXPECT_EQ(items().GetItem(2)->BoundsRect().topLeft(), QPoint(20, 200));
    EXPECT_EQ(items().GetItem(0)->Selected(), ssMultiSelected);

    // Shift-click takes one out again; a click on the empty page clears.
    click(control(1), {50, 20}, Qt::LeftButton, Qt::ShiftModifier);
    EXPECT_EQ(selection().List(), (std::vector<TCustomTool *>{items().GetItem(0)}));
    // 600, 900 lies outside every item, so the click lands on the empty page.
    click(form->PanPrint, {600, 900});
    EXPECT_EQ(selection().Count(), 0);

    // A band from the empty page over the first and the third.
    drag(form->PanPrint, {5, 30}, {60, 210});
    EXPECT_EQ(selection().List(), (std::vector<TCustomTool *>{items().GetItem(0), items().GetItem(2)}));

    // Property dialog needs exactly one item.
    form->BtnSxClick();
    EXPECT_EQ(dialogs->messages(), QStringList{"请先选择1个项目!"});
    EXPECT_TRUE(shown.empty());
}

TEST_F(Designer, CommandsRestackTheControlsAndKeysMoveTheSelection)
{
    // The second item at 40, 40 covers most of the first, which starts at 20, 20.
    for (QPoint at : {QPoint(20, 20), QPoint(40, 40)}) {
        form->BtnAddText->click();
        drag(form->PanPrint, at, at + QPoint(100, 40));
    }
    TCustomTool *first = items().GetItem(0);
    click(control(0), {20, 10}); // in the band, where the second does not cover it
    form->BtnToFront->click();
    EXPECT_EQ(items().GetItem(1), first);
    // Direct children are in stacking order, so the last one is drawn on top.
    const auto stacked = form->PanPrint->findChildren<ToolControl *>(Qt::FindDirectChildrenOnly);
    ASSERT_EQ(stacked.size(), 2);
    EXPECT_EQ(stacked.last()->Item(), first); // on top of the other

    // Ctrl+Right moves x from 20 to 21; Shift+Down grows the height from 40 to 41.
    key(form->PanPrint, Qt::Key_Right, Qt::ControlModifier);
    key(form->PanPrint, Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(first->BoundsRect(), QRect(21, 20, 100, 41));
    EXPECT_EQ(form->ControlOf(first)->geometry(), QRect(21, 20, 100, 41));

    form->BtnRight->click(); // one item: nothing to line up with
    EXPECT_EQ(first->BoundsRect(), QRect(21, 20, 100, 41));
}

TEST_F(Designer, ZoomPageSetupAndSave)
{
    form->BtnAddText->click();
    // The drag gives a text item at 38, 38, 100 by 40.
    drag(form->PanPrint, {38, 38}, {138, 78});
    const QSize page = form->PanPrint->size();
    // Four steps from 1 give 2, 4, 8 and then stay at 8.
    for (int i = 0; i < 4; ++i)
        form->BtnZoomIn->click();
    EXPECT_EQ(form->CurView()->ViewScale(), 8);
    EXPECT_EQ(form->PanPrint->width(), int(210 * form->Metrics().PixelPerMmX * 8));
    EXPECT_EQ(form->PbxHorizontal->width(), form->PanPrint->width());
    // At any scale the control's geometry equals the item's bounds; zooming back out restores the
    // original rect.
    EXPECT_EQ(form->ControlOf(items().GetItem(0))->geometry(), items().GetItem(0)->BoundsRect());
    for (int i = 0; i < 4; ++i)
        form->BtnZoomOut->click();
    EXPECT_EQ(form->CurView()->ViewScale(), 1);
    EXPECT_EQ(form->PanPrint->size(), page);
    EXPECT_EQ(items().GetItem(0)->BoundsRect(), QRect(38, 38, 100, 40));

    form->BtnPageSetup->click();
    EXPECT_EQ(kinds, (std::vector<std::string>{"page"}));
    EXPECT_TRUE(form->IsDefaultWay()); // the dialog did not return 1

    std::vector<QByteArray> saved;
    // The handler receives the document bytes; returning true counts as a save.
    form->SetSaveHandler([&](const QByteArray &doc) {
        saved.push_back(doc);
        return true;
    });
    form->BtnSave->click();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(dialogs->messages(), QStringList{"模板保存成功！"});
    // The saved text is JSON; kvoxa_item holds one entry per item.
    const json doc = json::parse(saved[0].toStdString());
    EXPECT_EQ(doc["v_module"], "销售单");
    EXPECT_EQ(doc["v_name"], "模板");
    ASSERT_EQ(doc["kvoxa_item"].size(), 1u);
    const json &item = doc["kvoxa_item"][0];
    EXPECT_EQ(item["v_itemtype"], 1);
    EXPECT_EQ(item["v_textCaption"], "文字abc");
    // Positions are saved in millimetres: a pixel value divided by the screen's pixels per mm. The
    // expected values are 45 and 86 pixels, not the 38 and 100 of the drag.
    EXPECT_NEAR(item["v_Left"].get<double>(), 45 / form->Metrics().PixelPerMmX, 1e-9);
    EXPECT_NEAR(item["v_Width"].get<double>(), 86 / form->Metrics().PixelPerMmX, 1e-9);

    // Without a host callback nothing is reported as saved.
    dialogs->clear();
    form->SetSaveHandler(nullptr);
    form->BtnSave->click();
    EXPECT_FALSE(dialogs->messages().contains(QStringLiteral("模板保存成功！")));
}

TEST_F(Designer, PreviewPrintAndPageSetupTakeTheirPrintersFromTheOneFactory)
{
    std::vector<RecordingPrinter *> made;
    // Every printer the code asks for comes from this factory and is recorded, so the test can
    // tell which dialog got which.
    SetPrinterFactory([&made] {
        auto p = std::make_unique<RecordingPrinter>(QStringList{"Office", "Laser"});
        made.push_back(p.get());
        return p;
    });
    // The guard restores the default factory even when an assertion returns early.
    const auto restore = qScopeGuard([] { SetPrinterFactory({}); });
    int documents = -1;
    QStringList listed;
    // Replaces the fixture's runner: the preview must use the most recent factory printer and
    // prints through it without dialogs; page setup is shown so its printer list is filled, then
    // read.
    vemo::setModalRunner([&](QDialog *d) {
        if (auto *preview = qobject_cast<TFrmPreview *>(d)) {
            EXPECT_FALSE(made.empty()) << "the preview made a printer of its own";
            if (!made.empty() && &preview->Printer() == made.back()) {
                preview->BeginPrint(false, false);
                documents = made.back()->documents;
            }
        } else if (auto *setup = qobject_cast<TFrmPageSetup *>(d)) {
            setup->show();
            for (int i = 0; i < setup->CmbPrintName->count(); ++i)
                listed << setup->CmbPrintName->itemText(i);
        }
        return 0;
    });
    form->BtnPreview->click();
    form->BtnPageSetup->click();
    // One printer for the preview and one for page setup, both from the factory.
    EXPECT_EQ(made.size(), 2u);
    EXPECT_EQ(documents, 1);
    EXPECT_EQ(listed, QStringList({"Office", "Laser"}));
}

TEST_F(Designer, ALayoutThatFailedToLoadPrintsNothingUntilTheSceneChanges)
{
    // The fixture's window opened on an empty text: no document.
    RecordingPrinter printer;
    int made = 0;
    // Each job gets a forwarding printer over the one recording printer, so made counts jobs and
    // printer counts documents.
    SetPrinterFactory([&] {
        ++made;
        return std::make_unique<ForwardingPrinter>(printer);
    });
    const auto restore = qScopeGuard([] { SetPrinterFactory({}); });
    // Printing is refused both with and without the print dialog.
    for (const bool dialog : {false, true}) {
        form->DoPrint(true, dialog);
        // ASSERT stops at the first failure, since a prepared job with a dialog could wait.
        ASSERT_EQ(made, 0) << dialog << ": a job was prepared"; // (a print dialog would wait)
    }
    // One refusal message for each attempt.
    EXPECT_EQ(dialogs->messages(), QStringList(2, QStringLiteral("模板没有读取成功，不能打印")));

    // Adding an item changes the scene, after which printing goes ahead: one job, one document.
    auto *text = new TptText;
    text->SetCaption(QStringLiteral("新的"));
    items().Add(text);
    form->DoPrint(false, false);
    EXPECT_EQ(made, 1);
    EXPECT_EQ(printer.documents, 1);
}

TEST_F(Designer, ClosingFreesTheTables)
{
    // Registers a 2 by 2 table in the global table list.
    AddGridRec(QStringLiteral("明细"), 2, 2);
    // Destroying the window frees every registered table.
    form.reset();
    EXPECT_TRUE(GridRecs().empty());
}

// ---------------------------------------------------------------------------
// Design, save, open again: the preview pages are the same.

void addTables()
{
    // Four rows by two columns; row 0 holds the header names that the grid's columns use as
    // fields.
    TStringGrid *t = AddGridRec(QStringLiteral("明细"), 4, 2);
    const char *cells[4][2] = {{"品名", "数量"}, {"苹果", "3"}, {"梨", "4"}, {"桃", "5"}};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 2; ++c)
            t->SetCells(c, r, QString::fromUtf8(cells[r][c]));
}

// The preview's pages, drawn whole.
std::vector<QImage> pagesOf(TFrmPreview &preview)
{
    std::vector<QImage> pages;
    // Pages are numbered from 1; each is shown in turn and grabbed whole.
    for (int p = 1; p <= preview.PageCount(); ++p) {
        preview.GoToPage(p);
        pages.push_back(preview.PageImage());
    }
    return pages;
}

TEST(DesignRoundTrip, SavedLayoutPreviewsTheSameAsTheDesignedOne)
{
    EnsureApplication(); // before the recording boxes: the library installs its own once
    vemo::ScopedRecordingDialogs dialogs;
    // Starts the library from a released state.
    LibRelease();
    // Kept to check that the designer runs in the host's application object.
    QApplication *hostApp = qApp;
    Received received;
    // record is handed the saved document and stores it in received.
    LibSetInit(QStringLiteral("销售单"), QString(), record, &received);
    // The tables are added after SetInit.
    addTables();

    std::vector<QImage> before, after;
    bool keptHostApp = false;
    // The first preview fills before and any later one fills after; the designer window itself
    // also arrives through this runner.
    vemo::setModalRunner([&](QDialog *d) {
        if (auto *preview = qobject_cast<TFrmPreview *>(d)) {
            (before.empty() ? before : after) = pagesOf(*preview);
            return 0;
        }
        auto *form = qobject_cast<TFrmDesignMain *>(d);
        if (!form)
            return 0; // the property dialog of a click
        // The designer must run inside the host's QApplication, not one of its own.
        keptHostApp = qApp == hostApp;
        form->show();
        // One item of each kind the tools insert, by drag.
        const struct {
            QToolButton *tool;
            QRect band;
        } inserts[] = {{form->BtnAddText, {20, 20, 300, 40}},
                       {form->BtnAddGrid, {20, 80, 400, 200}},
                       {form->BtnAddPic, {450, 80, 120, 90}},
                       {form->BtnAddShape, {20, 300, 260, 110}}};
        for (const auto &i : inserts) {
            i.tool->click();
            drag(form->PanPrint, i.band.topLeft(), i.band.topLeft() + QPoint(i.band.width(), i.band.height()));
        }
        TptToolList &list = *form->CurView()->ToolList();
        auto *text = static_cast<TptText *>(list.GetItem(0));
        // The font is fixed so both renderings draw text with the same face and size.
        text->SetCaption(QStringLiteral("销售单 第%p页"));
        text->SetFont(TFont(QStringLiteral("DejaVu Sans"), 14));
        auto *grid = static_cast<TptGrid *>(list.GetItem(1));
        // The grid is bound to the table registered above, and its two columns to the table's
        // header names.
        grid->SetGrid(QStringLiteral("明细"));
        grid->SetColCount(2);
        grid->GetColumn(0)->SetField(QStringLiteral("品名"));
        grid->GetColumn(0)->SetCaption(QStringLiteral("品名"));
        grid->GetColumn(1)->SetField(QStringLiteral("数量"));
        grid->GetColumn(1)->SetCaption(QStringLiteral("数量"));
        grid->GetColumn(1)->SetWidth(30);
        // A solid-colour picture, given both as its JPEG bytes and as the decoded image.
        QImage pic(40, 30, QImage::Format_RGB32);
        pic.fill(QColor(30, 120, 200));
        const QByteArray jpeg = jpegBytes(pic);
        static_cast<TptImage *>(list.GetItem(2))->SetPictureJpeg(jpeg, QImage::fromData(jpeg));
        static_cast<TptBarCode *>(list.GetItem(3))->SetBarType(14);
        static_cast<TptBarCode *>(list.GetItem(3))->SetCaption(QStringLiteral("690123456789"));
        // Preview before saving, so before holds the designed layout's pages.
        form->BtnPreview->click();
        form->BtnSave->click();
        return 0;
    });
    // Runs the designer through the runner above; it returns once the runner does.
    LibInterface().ShowDesign();
    EXPECT_TRUE(keptHostApp);
    // Closing the designer freed the tables.
    EXPECT_TRUE(GridRecs().empty());
    ASSERT_EQ(received.docs.size(), 1u);
    // The empty text of the first SetInit holds no document, which is said.
    ASSERT_EQ(dialogs->messages().size(), 2);
    EXPECT_EQ(dialogs->messages().last(), QStringLiteral("模板保存成功！"));
    const json doc = json::parse(received.docs[0]);
    std::vector<int> kinds;
    for (const json &item : doc["kvoxa_item"])
        kinds.push_back(item["v_itemtype"].get<int>());
    // The saved item types, in insertion order: text 1, grid 2, picture 5, barcode 4.
    EXPECT_EQ(kinds, (std::vector<int>{1, 2, 5, 4}));

    // Reopens with the saved document, and the tables are added again because closing freed them.
    LibSetInit(QStringLiteral("销售单"), QString::fromStdString(received.docs[0]), record, &received);
    addTables();
    // This preview fills after.
    LibInterface().ShowPreview();
    // The runner is reset before the library is released.
    vemo::setModalRunner({});
    LibRelease();

    ASSERT_FALSE(before.empty());
    QImage blank(before[0].size(), before[0].format());
    blank.fill(Qt::white);
    // A page that is not blank proves the comparison below is between real renderings.
    EXPECT_FALSE(before[0] == blank);
    ASSERT_EQ(after.size(), before.size());
    // Page by page, the reopened layout must render pixel for pixel the same as the designed one.
    for (size_t p = 0; p < before.size(); ++p)
        EXPECT_TRUE(before[p] == after[p]) << "page " << p + 1;
}

} // namespace
