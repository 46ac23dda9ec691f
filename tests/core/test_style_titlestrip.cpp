/*
 * Tests that dragging a title strip, or any widget given a drag-move filter, moves its frameless
 * top-level window by the distance the pointer travels. Each test shows the window, presses at one
 * point, sends a move with the left button held and releases, then compares the frame's top-left
 * corner with where it started.
 */
#include "titlestrip.h"

#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

// Where the platform offers no system move (offscreen), dragging the strip
// moves the window with the pointer.
TEST(TitleStrip, DraggingMovesTheWindow)
{
    QWidget window(nullptr, Qt::Window | Qt::FramelessWindowHint);
    auto *lay = new QVBoxLayout(&window);
    auto *strip = new vemo::TitleStrip(&window);
    strip->setCaption(QStringLiteral("Vemo收支记账软件"));
    strip->setFixedHeight(46);
    lay->addWidget(strip);
    lay->addStretch(1);
    window.setGeometry(100, 100, 400, 300);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QPoint start = window.frameGeometry().topLeft();

    QTest::mousePress(strip, Qt::LeftButton, {}, QPoint(20, 10));
    // The pointer moves 50 right and 30 down from the press at (20, 10), so the window must move
    // by (50, 30).
    QMouseEvent move(QEvent::MouseMove, QPointF(70, 40), strip->mapToGlobal(QPointF(70, 40)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(strip, &move);
    QTest::mouseRelease(strip, Qt::LeftButton, {}, QPoint(70, 40));

    EXPECT_EQ(window.frameGeometry().topLeft(), start + QPoint(50, 30));
    EXPECT_EQ(strip->caption(), QStringLiteral("Vemo收支记账软件"));
}

TEST(TitleStrip, HandlesMoveTheirWindowToo)
{
    QWidget window(nullptr, Qt::Window | Qt::FramelessWindowHint);
    auto *logo = new QLabel(QStringLiteral("logo"), &window);
    vemo::DragMoveFilter::install(logo);
    // A second install must not double the movement: the expected shift is the pointer's travel,
    // counted once.
    vemo::DragMoveFilter::install(logo); // once is enough
    window.setGeometry(200, 150, 300, 200);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QPoint start = window.frameGeometry().topLeft();

    QTest::mousePress(logo, Qt::LeftButton, {}, QPoint(5, 5));
    // From (5, 5) to (-5, 15) is a travel of (-10, 10). The move ends outside the label and still
    // drags.
    QMouseEvent move(QEvent::MouseMove, QPointF(-5, 15), logo->mapToGlobal(QPointF(-5, 15)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(logo, &move);
    QTest::mouseRelease(logo, Qt::LeftButton, {}, QPoint(-5, 15));
    EXPECT_EQ(window.frameGeometry().topLeft(), start + QPoint(-10, 10));
}
