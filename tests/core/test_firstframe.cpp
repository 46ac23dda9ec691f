// Work that waits for a window's first frame.

#include "firstframe.h"

#include <QPainter>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Counts its own paints, so the work can record how many paints had finished when it ran.
class CountingWindow : public QWidget {
public:
    int paints = 0;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter(this).fillRect(rect(), Qt::white);
        ++paints;
    }
};

} // namespace

// Work queued before show must not run while a hidden window's events are processed. It must run
// once after the first paint and not again on later update or repaint calls.
TEST(FirstFrame, WorkRunsOnceAfterTheFirstPaint)
{
    CountingWindow window;
    window.resize(200, 100);
    std::vector<int> paintsSeen;
    RunAfterFirstFrame(&window, [&] { paintsSeen.push_back(window.paints); });
    QCoreApplication::processEvents();
    EXPECT_TRUE(paintsSeen.empty()) << "nothing before the window is shown";
    window.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !paintsSeen.empty(); }, 5000));
    EXPECT_GE(paintsSeen.front(), 1);
    window.update();
    QTest::qWait(50);
    window.repaint();
    QTest::qWait(50);
    EXPECT_EQ(paintsSeen.size(), 1u);
}

// The window is destroyed right after show, before its first frame is painted, so the queued work
// must never run.
TEST(FirstFrame, NothingRunsForAWindowGoneBeforeItsFrame)
{
    bool ran = false;
    auto window = std::make_unique<CountingWindow>();
    window->resize(200, 100);
    RunAfterFirstFrame(window.get(), [&] { ran = true; });
    window->show();
    window.reset();
    QTest::qWait(100);
    EXPECT_FALSE(ran);
}
