/*
 * Checks the print scene's page and label-sheet settings, its view zoom and turn with the events
 * they fire, and which of its lists free their items. Items go into the tool, select and clipboard
 * lists as raw pointers. TrackedTool counts its own destructor runs through a shared int, so a
 * test can tell which lists free their items and that each item is freed once. The zoom tests
 * rescale the items of the tool list through SetViewScale and compare their bounds exactly after
 * many round trips.
 */
#include "ttext.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// An item that reports its own destruction.
class TrackedTool : public TptText {
public:
    // The counter must outlive the item, since the destructor writes to it.
    explicit TrackedTool(int *deaths) : m_deaths(deaths) {}
    ~TrackedTool() override { ++*m_deaths; }

private:
    int *m_deaths;
};

TEST(Scene, CreateGivesPlainPageOfTheGivenSize)
{
    // A new scene's label is the whole page, one row by one column, with no zoom or turn.
    TprintScene s("mod", 210, 297);
    EXPECT_EQ(s.ModuleName(), "mod");
    EXPECT_EQ(s.Width(), 210);
    EXPECT_EQ(s.Height(), 297);
    EXPECT_EQ(s.LbWidth(), 210);
    EXPECT_EQ(s.LbHeight(), 297);
    EXPECT_EQ(s.LbRowCount(), 1);
    EXPECT_EQ(s.LbColCount(), 1);
    EXPECT_EQ(s.ViewRotate(), rNone);
    EXPECT_EQ(s.ViewScale(), 1.0);
    EXPECT_EQ(s.Orientation(), 0);
    EXPECT_EQ(s.ToolList()->Count(), 0);
    EXPECT_EQ(s.SelectList()->Count(), 0);
    EXPECT_EQ(s.ClipboardList()->Count(), 0);
    EXPECT_TRUE(s.WayName().isEmpty());
}

TEST(Scene, LabelOriginOnASheet)
{
    TprintScene s("m", 210, 297);
    s.SetLbRowCount(2);
    s.SetLbColCount(3);
    s.SetLbWidth(60);
    s.SetLbHeight(40);
    s.SetLbLandscape(5);
    s.SetLbportrait(5);
    s.SetLeftMargin(10);
    s.SetTopMargin(10);
    // The first argument picks the row and the second the column: x = 10 + 2 * (60 + 5) = 140 and
    // y = 10 + 1 * (40 + 5) = 55.
    EXPECT_EQ(s.LabelOrigin(1, 2), QPointF(140, 55));
    EXPECT_EQ(s.LabelOrigin(0, 0), QPointF(10, 10));
}

TEST(Scene, LabelPanelSizeTruncatesAndTurnsForLandscape)
{
    TprintScene s("m", 100, 50);
    const double ppm = 96 / 25.4; // 3.7795...
    // The page size in mm times pixels per mm, truncated rather than rounded: 100 * 3.7795 =
    // 377.95 gives 377. The view scale multiplies first, and orientation 1 swaps the two sides.
    EXPECT_EQ(s.LabelPanelSize(ppm, ppm), QSize(377, 188)); // 377.95, 188.97
    s.SetViewScale(1.5);
    EXPECT_EQ(s.LabelPanelSize(ppm, ppm), QSize(566, 283)); // 566.93, 283.46
    s.SetOrientation(1);
    EXPECT_EQ(s.LabelPanelSize(ppm, ppm), QSize(283, 566));
}

TEST(Scene, ViewRotateFiresQuarterTurns)
{
    struct Case {
        TRotation from, to;
        int num; // -1: no event
    };
    // num counts forward quarter steps through rNone, r090, r180, r270, wrapping after r270: rNone
    // to r270 is 3, r270 to rNone is 1.
    const Case cases[] = {
        {r270, rNone, 1}, {rNone, r270, 3}, {r090, r180, 1}, {r180, rNone, 2}, {r090, r090, -1}, {rNone, rNone, -1},
    };
    for (const Case &c : cases) {
        TprintScene s("m", 210, 297);
        s.SetViewRotate(c.from);
        std::vector<int> fired;
        // Attached after the first SetViewRotate, so only the change under test is recorded.
        s.OnChangeRotate = [&](TprintScene *sender, int num) {
            EXPECT_EQ(sender, &s);
            fired.push_back(num);
        };
        s.SetViewRotate(c.to);
        EXPECT_EQ(s.ViewRotate(), c.to);
        if (c.num < 0)
            EXPECT_TRUE(fired.empty()) << c.from << "->" << c.to;
        else
            EXPECT_EQ(fired, std::vector<int>{c.num}) << c.from << "->" << c.to;
    }
}

TEST(Scene, ViewScaleRescalesItemsAndFiresEvenWhenUnchanged)
{
    TprintScene s("m", 210, 297);
    auto *t = new TptText;
    t->SetBounds(93, 50, 114, 30);
    s.ToolList()->Add(t);
    int fired = 0;
    s.OnChangeScale = [&](TprintScene *) { ++fired; };

    s.SetViewScale(1.0);
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(t->BoundsRect(), QRect(93, 50, 114, 30));

    s.SetViewScale(2.0);
    EXPECT_EQ(fired, 2);
    EXPECT_EQ(t->Scale(), 2.0);
    // Only the printed box scales, not the 7-pixel band: the box (100, 57, 100, 16) doubles to
    // (200, 114, 200, 32), which is (193, 107, 214, 46) with the band added.
    EXPECT_EQ(t->BoundsRect(), QRect(193, 107, 214, 46));

    s.SetViewScale(0); // taken as 1, by the items and by the scene
    EXPECT_EQ(s.ViewScale(), 1.0);
    EXPECT_EQ(t->BoundsRect(), QRect(93, 50, 114, 30));
}

TEST(Scene, WayNameAndDefaultPrintFireTheirEvents)
{
    TprintScene s("m", 210, 297);
    QStringList seen;
    s.OnChangeWayName = [&](TprintScene *sc) { seen << "way:" + sc->WayName(); };
    s.OnChangeDefaultPrint = [&](TprintScene *sc) { seen << "print:" + sc->DefaultPrint(); };
    // Setting the same way name again still fires, so the event follows every call, not only
    // changes.
    s.SetWayName("发货单");
    s.SetDefaultPrint("PDF");
    s.SetWayName("发货单");
    EXPECT_EQ(seen, QStringList({"way:发货单", "print:PDF", "way:发货单"}));
}

// NewScene frees and drops the tool items and clears the selection. It leaves the clipboard and
// its item alone and resets the page to 210 x 297, not the size the scene was made with. It keeps
// the view zoom and turn, and its new way name fires no event.
TEST(Scene, NewSceneEmptiesAndResetsThePageButKeepsTheView)
{
    int deaths = 0;
    TprintScene s("m", 100, 80);
    auto *a = new TrackedTool(&deaths);
    auto *b = new TrackedTool(&deaths);
    s.ToolList()->Add(a);
    s.ToolList()->Add(b);
    s.SelectList()->Add(b);
    s.ClipboardList()->Add(new TrackedTool(&deaths));
    s.SetOrientation(1);
    s.SetLeftMargin(3);
    s.SetRightMargin(4);
    s.SetTopMargin(5);
    s.SetBottomMargin(6);
    s.SetLbWidth(30);
    s.SetLbHeight(20);
    s.SetLbLandscape(2);
    s.SetLbportrait(1);
    s.SetLbRowCount(4);
    s.SetLbColCount(3);
    s.SetIsDefaultWay(true);
    s.SetViewScale(1.5);
    s.SetViewRotate(r180);
    int wayEvents = 0;
    s.OnChangeWayName = [&](TprintScene *) { ++wayEvents; };

    s.NewScene();

    EXPECT_EQ(deaths, 2);
    EXPECT_EQ(s.ToolList()->Count(), 0);
    EXPECT_EQ(s.SelectList()->Count(), 0);
    EXPECT_EQ(s.ClipboardList()->Count(), 1);
    EXPECT_EQ(s.WayName(), "新建方案");
    EXPECT_EQ(wayEvents, 0);
    EXPECT_FALSE(s.IsDefaultWay());
    EXPECT_EQ(s.Orientation(), 0);
    EXPECT_EQ(QRectF(0, 0, s.Width(), s.Height()), QRectF(0, 0, 210, 297));
    EXPECT_EQ(s.LeftMargin() + s.RightMargin() + s.TopMargin() + s.BottomMargin(), 0);
    EXPECT_EQ(s.LbWidth(), 210);
    EXPECT_EQ(s.LbHeight(), 297);
    EXPECT_EQ(s.LbLandscape() + s.Lbportrait(), 0);
    EXPECT_EQ(s.LbRowCount(), 1);
    EXPECT_EQ(s.LbColCount(), 1);
    EXPECT_EQ(s.ViewScale(), 1.5);
    EXPECT_EQ(s.ViewRotate(), r180);
}

// a sits in both the tool and the select list yet dies once; the clipboard item dies too, two in
// all.
TEST(Scene, DestroyFreesToolAndClipboardItemsOnce)
{
    int deaths = 0;
    {
        TprintScene s("m", 210, 297);
        auto *a = new TrackedTool(&deaths);
        s.ToolList()->Add(a);
        s.SelectList()->Add(a);
        s.ClipboardList()->Add(new TrackedTool(&deaths));
    }
    EXPECT_EQ(deaths, 2);
}

TEST(Scene, ZoomInAndOutManyTimesDoesNotDrift)
{
    TprintScene s("m", 210, 297);
    // Odd and negative positions are included. After every round of ten zooms each item must land
    // exactly on its starting bounds, so rounding never builds up.
    const QRect placed[] = {{93, 50, 114, 30}, {-7, -7, 14, 14}, {1, 3, 17, 19}, {250, 401, 333, 127}, {12, 9, 121, 121}};
    std::vector<TCustomTool *> items;
    for (const QRect &r : placed) {
        auto *t = new TptText;
        t->SetBounds(r.x(), r.y(), r.width(), r.height());
        s.ToolList()->Add(t);
        items.push_back(t);
    }
    const double zooms[] = {1.1, 1.25, 0.75, 3.0, 0.3, 1.7, 0.9, 2.5, 0.55, 1.33};
    for (int round = 0; round < 50; ++round) {
        for (double z : zooms)
            s.SetViewScale(z);
        s.SetViewScale(1.0);
        for (std::size_t i = 0; i < items.size(); ++i)
            ASSERT_EQ(items[i]->BoundsRect(), placed[i]) << "round " << round << " item " << i;
    }

    // An item moved while zoomed keeps its new place at that zoom.
    s.SetViewScale(1.5);
    TCustomTool *t = items[0];
    t->SetBounds(300, 200, 151, 61);
    const QRect atOneAndHalf = t->BoundsRect();
    // Read once at scale 1 and then used with the 1.5 bounds as the reference for every later
    // round.
    const QRect atOne = [&] {
        s.SetViewScale(1.0);
        return t->BoundsRect();
    }();
    for (int round = 0; round < 20; ++round) {
        for (double z : zooms)
            s.SetViewScale(z);
        s.SetViewScale(1.5);
        ASSERT_EQ(t->BoundsRect(), atOneAndHalf);
        s.SetViewScale(1.0);
        ASSERT_EQ(t->BoundsRect(), atOne);
    }
    // Its other items never moved.
    EXPECT_EQ(items[3]->BoundsRect(), placed[3]);
}

} // namespace
