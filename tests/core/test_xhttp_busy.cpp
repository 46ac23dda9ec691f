// The busy window behind Tf_data::ShowBusyState.

#include "u_data.h"
#include "u_pop.h"

#include <QLabel>
#include <QImageReader>
#include <QMovie>
#include <QTest>

#include <gtest/gtest.h>

// Installs the busy window behind ShowBusyState before each test and gives it a fresh Tf_data;
// popwin lives on between tests, so TearDown only hides it to leave the next test an invisible
// window.
class BusyWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        InstallBusyWindow();
        data = new Tf_data;
    }
    void TearDown() override
    {
        delete data;
        if (popwin)
            popwin->hide();
    }
    Tf_data *data = nullptr;
};

TEST_F(BusyWindow, CreatedByTheFirstStarHiddenByEveryEndNeverFreed)
{
    // An end before any star must not create the window.
    data->ShowBusyState(QStringLiteral("end")); // before any "star": nothing
    data->ShowBusyState(QStringLiteral("star"));
    ASSERT_NE(popwin, nullptr);
    TF_pop *first = popwin;
    EXPECT_TRUE(popwin->isVisible());
    EXPECT_EQ(popwin->size(), QSize(100, 100));
    EXPECT_TRUE(popwin->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_NEAR(popwin->windowOpacity(), 100.0 / 255.0, 0.01);
    EXPECT_EQ(popwin->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(popwin->palette().color(QPalette::Window), QColor(255, 251, 240));

    // Two requests: the first "end" hides it although the second still runs.
    data->ShowBusyState(QStringLiteral("star"));
    // Visibility is not counted per request: one end hides the window while a second star is still
    // open.
    data->ShowBusyState(QStringLiteral("end"));
    EXPECT_FALSE(popwin->isVisible());
    EXPECT_EQ(popwin, first);

    // Only the exact lowercase texts act, so these leave the window hidden.
    for (const char *other : {"STAR", "End", "", "start"}) {
        data->ShowBusyState(QString::fromLatin1(other));
        EXPECT_FALSE(popwin->isVisible()) << other;
    }
    data->ShowBusyState(QStringLiteral("star"));
    EXPECT_TRUE(popwin->isVisible());
    EXPECT_EQ(popwin, first);
}

TEST_F(BusyWindow, PlaysTheAnimatedPictureAndAClickClosesIt)
{
    data->ShowBusyState(QStringLiteral("star"));
    ASSERT_NE(popwin, nullptr);
    QMovie *movie = popwin->movie();
    ASSERT_NE(movie, nullptr);
    EXPECT_TRUE(movie->isValid());
    EXPECT_GT(movie->frameCount(), 1);
    EXPECT_EQ(movie->currentImage().size(), QSize(100, 100));
    EXPECT_EQ(movie->state(), QMovie::Running);
    // The label GIFViewer1 shows the same movie the window returns.
    EXPECT_EQ(popwin->GIFViewer1->movie(), movie);
    // The frames of the resource differ: the picture moves.
    QImageReader reader(QStringLiteral(":/xloading"));
    QList<QImage> frames;
    for (QImage frame = reader.read(); !frame.isNull(); frame = reader.read())
        frames.append(frame);
    ASSERT_EQ(frames.size(), movie->frameCount());
    for (qsizetype i = 1; i < frames.size(); ++i)
        EXPECT_NE(frames[i], frames[i - 1]) << i;

    // A click on the picture hides the window and pauses the movie; the next star resumes it.
    QTest::mouseClick(popwin->GIFViewer1, Qt::LeftButton);
    EXPECT_FALSE(popwin->isVisible());
    EXPECT_EQ(movie->state(), QMovie::Paused);
    data->ShowBusyState(QStringLiteral("star"));
    EXPECT_EQ(movie->state(), QMovie::Running);
}

TEST_F(BusyWindow, CentredOnTheActiveWindow)
{
    QWidget main;
    main.setGeometry(200, 150, 600, 400);
    main.show();
    QApplication::setActiveWindow(&main);
    data->ShowBusyState(QStringLiteral("star"));
    ASSERT_NE(popwin, nullptr);
    // The two centres may differ by at most two pixels in all.
    const QPoint offset = popwin->geometry().center() - main.frameGeometry().center();
    EXPECT_LE(offset.manhattanLength(), 2);
}
