/*
 * Tests the display styling that ApplyDisplaySettings applies to a window and its controls. It
 * scales sizes by a zoom factor with halves rounded to even, gives controls a font whose character
 * cell matches a requested height, sizes grid rows and columns, logs window widths and centres
 * windows. The StyleTest fixture sends the styling's log to a temporary folder and installs a
 * FixedClock, so log file names and timestamps are known, and TearDown undoes both. Other tests
 * cover the font-height helpers, TxLogger's daily files and its use from several threads, and the
 * width of a message box.
 */
#include "u_style.h"
#include "vemowidgets.h"
#include "xLogger.h"

#include "clock.h"
#include "fontheight.h"
#include "qtdialogs.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QRegularExpression>
#include <QScreen>
#include <QStandardItemModel>
#include <QStyle>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <thread>

namespace {

// Returns the file's lines, dropping the empty piece after a final newline. A file that cannot be
// opened gives an empty list.
QStringList readLines(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// Points the styling's log at a temporary folder and pins the clock.
class StyleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        setStyleLogFolder(dir.path());
        vemo::setClock(&clock);
    }
    void TearDown() override
    {
        vemo::setClock(nullptr);
        setStyleLogFolder(QString());
    }

    QTemporaryDir dir;
    vemo::FixedClock clock{QDateTime(QDate(2025, 3, 14), QTime(9, 30, 15))};
};

// A dialog of 400 by 300 with a fixed-size edit, a label and a navigation bar.
struct Dialog {
    QWidget window;
    QLineEdit *edit;
    QLabel *label;
    NavBar *bar;

    Dialog()
    {
        window.setObjectName(QStringLiteral("f_test"));
        auto *lay = new QVBoxLayout(&window);
        edit = new QLineEdit(&window);
        // A fixed size sets the minimum and maximum together, and the scaled value shows in
        // minimumSize after a zoom.
        edit->setFixedSize(176, 31);
        label = new QLabel(QStringLiteral("用户名"), &window);
        QFont bold = label->font();
        // Making the label bold lets the tests check that applying the display font keeps a
        // control's own style.
        bold.setBold(true);
        label->setFont(bold);
        bar = new NavBar(QStringLiteral("日常收支记账"), &window);
        bar->addItem(QStringLiteral("收入记账"));
        lay->addWidget(edit);
        lay->addWidget(label);
        lay->addWidget(bar);
        window.resize(400, 300);
    }
};

// Builds settings with the tests' usual family and a font height of 24 unless another is given.
// bei is the zoom factor.
DisplaySettings at(double bei, int fontsize = 24)
{
    return DisplaySettings{QStringLiteral("微软雅黑"), fontsize, bei};
}

// Height of the font's character cell: ascent plus descent.
int cellHeight(QFont f, int pixelSize = 0)
{
    // A value of zero or less keeps the font's own size.
    if (pixelSize > 0)
        f.setPixelSize(pixelSize);
    return QFontMetrics(f).height();
}

// The font's cell is `h` high at most, and one pixel size more would pass it.
::testing::AssertionResult hasHeight(const QFont &f, int h)
{
    const int cell = cellHeight(f);
    const int larger = cellHeight(f, f.pixelSize() + 1);
    // A pixel size of zero means the font was set in points, and that counts as a failure. For a
    // request of 24, the check passes when the cell is at most 24 and one pixel size more gives a
    // cell above 24, so the largest fitting size was chosen.
    if (f.pixelSize() > 0 && cell <= h && larger > h)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << f.family().toStdString() << " pixel size " << f.pixelSize()
                                         << ": cell " << cell << ", one size larger " << larger << ", wanted " << h;
}

} // namespace

TEST_F(StyleTest, FactorOneKeepsSizesAndGivesEveryControlTheFont)
{
    Dialog d;
    ApplyDisplaySettings(&d.window, at(1.0));
    EXPECT_EQ(d.window.size(), QSize(400, 300));
    EXPECT_EQ(d.edit->size(), QSize(176, 31));
    for (QWidget *w : {&d.window, static_cast<QWidget *>(d.edit), static_cast<QWidget *>(d.label)}) {
        // At factor 1 the window and each of its controls get a cell height of 24 in the chosen
        // family.
        EXPECT_TRUE(hasHeight(w->font(), 24)) << w->metaObject()->className();
        EXPECT_EQ(w->font().family(), QStringLiteral("微软雅黑"));
    }
    EXPECT_TRUE(d.label->font().bold()) << "the label keeps its own style";
    // At factor 1 the bar shows a header of 42 and an item font of 22, the base values that the
    // zoom test later scales and restores.
    EXPECT_EQ(d.bar->headerHeight(), 42);
    EXPECT_TRUE(hasHeight(d.bar->item(0)->font(), 22));
}

TEST_F(StyleTest, ZoomAndBackReturnsEverySizeExactly)
{
    Dialog d;
    ApplyDisplaySettings(&d.window, at(1.0));
    ApplyDisplaySettings(&d.window, at(1.5));
    // These are 1.5 times 400 by 300.
    EXPECT_EQ(d.window.size(), QSize(600, 450));
    EXPECT_EQ(d.edit->minimumSize(), QSize(264, 46)) << "46.5 rounds to the even 46";
    EXPECT_EQ(d.bar->headerHeight(), 54);
    EXPECT_EQ(d.bar->itemHeight(), 54);
    EXPECT_EQ(d.bar->item(0)->iconSize(), QSize(42, 42));
    EXPECT_TRUE(hasHeight(d.label->font(), 36));

    // The main window's pair: undo with the inverse, then the next factor.
    for (double f : {1.1, 1.2, 1.3, 1.7, 0.9, 1.5, 2.1}) {
        // Each pair undoes the previous zoom with its inverse and then applies the next factor. No
        // rounding drift may build up, so the final factor 1 must give back every original size.
        ApplyDisplaySettings(&d.window, at(1.0 / f));
        ApplyDisplaySettings(&d.window, at(f));
    }
    ApplyDisplaySettings(&d.window, at(1.0));
    EXPECT_EQ(d.window.size(), QSize(400, 300));
    EXPECT_EQ(d.edit->size(), QSize(176, 31));
    EXPECT_EQ(d.bar->headerHeight(), 42);
    EXPECT_EQ(d.bar->item(0)->iconSize(), QSize(28, 28));
    EXPECT_TRUE(hasHeight(d.label->font(), 24));
}

TEST_F(StyleTest, HalvesRoundToEven)
{
    struct Case {
        QSize base;
        double bei;
        QSize expected;
        int fontsize;
        int h;
    };
    // The trailing comments give the exact products, each ending in .5. Width, height and font
    // height all round to the even neighbour: 401 * 1.5 = 601.5 becomes 602, 403 * 1.5 = 604.5
    // becomes 604, and 23 * 1.5 = 34.5 becomes 34.
    const Case cases[] = {
        {{401, 301}, 1.5, {602, 452}, 25, 38}, // 601.5, 451.5, 37.5
        {{403, 305}, 1.5, {604, 458}, 23, 34}, // 604.5, 457.5, 34.5
        {{401, 301}, 0.5, {200, 150}, 21, 10}, // 200.5, 150.5, 10.5
        {{400, 300}, 0.0, {400, 300}, 24, 24}, // 0 counts as 1
        {{400, 300}, -2.0, {400, 300}, 24, 24},
    };
    for (const Case &c : cases) {
        QWidget w;
        w.resize(c.base);
        ApplyDisplaySettings(&w, at(c.bei, c.fontsize));
        EXPECT_EQ(w.size(), c.expected) << c.bei;
        EXPECT_TRUE(hasHeight(w.font(), c.h)) << c.bei;
        // scaledFontHeight must give the same rounded height that the widget's font received.
        EXPECT_EQ(scaledFontHeight(c.fontsize, c.bei), c.h);
    }
}

// A font height is the height of the character cell, internal leading
// included; the em height Qt calls pixel size is smaller.
TEST(FontHeight, IsTheCharacterCellOfTheChosenFace)
{
    const struct {
        const char *family;
        int height;
    } cases[] = {
        {"微软雅黑", 24}, {"微软雅黑", 12}, {"微软雅黑", 90}, {"宋体", 19},
        {"Segoe UI", 27}, {"WenQuanYi Micro Hei", 36}, {"DejaVu Sans", 15},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.family + std::string(" ") + std::to_string(c.height));
        const QFont face(QString::fromUtf8(c.family));
        // The pixel size, or em height, must come out below the requested cell height for these
        // faces.
        const int pixels = vemo::pixelSizeForHeight(face, c.height);
        EXPECT_TRUE(hasHeight(vemo::fontWithHeight(face, c.height), c.height));
        EXPECT_LT(pixels, c.height) << "these faces have internal leading";
        // Using the cell height directly as the pixel size gives a cell taller than requested,
        // which is the error the helpers avoid.
        EXPECT_GT(cellHeight(face, c.height), c.height) << "the em height would draw the text too large";

        QLabel label;
        QFont bold = label.font();
        bold.setBold(true);
        label.setFont(bold);
        // setPixelFont must change the size and the family but keep bold.
        setPixelFont(&label, QString::fromUtf8(c.family), c.height);
        EXPECT_TRUE(hasHeight(label.font(), c.height));
        EXPECT_TRUE(label.font().bold());
        // fontHeightOf reports the cell height, not the pixel size.
        EXPECT_EQ(fontHeightOf(&label), c.height);
    }
}

TEST_F(StyleTest, SizeSetByTheUserIsKeptAcrossZooms)
{
    QWidget w;
    w.resize(1440, 889);
    ApplyDisplaySettings(&w, at(1.5));
    w.resize(1500, 900); // the grip, at zoom 1.5
    ApplyDisplaySettings(&w, at(1.0 / 1.5));
    ApplyDisplaySettings(&w, at(1.2));
    // 1500 by 900 at 1.5 is a base of 1000 by 600, and 1.2 times that is 1200 by 720.
    EXPECT_EQ(w.size(), QSize(1200, 720));
    ApplyDisplaySettings(&w, at(1.0 / 1.2));
    ApplyDisplaySettings(&w, at(1.5));
    // Back at 1.5, the size the user set comes back exactly.
    EXPECT_EQ(w.size(), QSize(1500, 900));
}

TEST_F(StyleTest, ControlsOfChildWindowsAreLeftToTheirWindow)
{
    QWidget owner;
    owner.resize(400, 300);
    // A Qt::Dialog child is a window of its own, so the owner's styling leaves the edit's fixed
    // 100 by 20 alone even though the edit is a descendant.
    QWidget dialog(&owner, Qt::Dialog);
    auto *edit = new QLineEdit(&dialog);
    edit->setFixedSize(100, 20);
    ApplyDisplaySettings(&owner, at(1.5));
    EXPECT_EQ(owner.size(), QSize(600, 450));
    EXPECT_EQ(edit->minimumSize(), QSize(100, 20));
}

// Columns take their designed widths (given at font height 24) times the
// font height's ratio to 24 and the zoom factor; a column named with its
// widest value is widened just as far as that value needs, and a column
// whose title needs more gets that.
TEST_F(StyleTest, GridRowsColumnsAndTitleFont)
{
    const QString widest = QStringLiteral("-999999999.99");
    struct Case {
        double bei;
        int fontsize;
        int row, text, amount, title; // designed 30, 100, 75, 30
    };
    // Widths scale by the zoom times fontsize / 24. At 1.2 and 90, 100 * 1.2 * 90 / 24 = 450 and
    // 75 * 4.5 = 337.5, which rounds to the even 338. At 20, 100 * 20 / 24 = 83.3 gives 83. Rows
    // follow only the zoom: 30 * 1.2 = 36.
    const Case cases[] = {
        {1.0, 24, 30, 100, 75, 30},   // the designed widths
        {1.5, 24, 45, 150, 112, 45},  // 112.5 and 45: halves to even
        {1.0, 36, 30, 150, 112, 45},  // the font alone
        {1.0, 20, 30, 83, 62, 25},    // a smaller font
        {1.2, 90, 36, 450, 338, 135}, // both
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.bei << " " << c.fontsize);
        QWidget w;
        auto *lay = new QVBoxLayout(&w);
        QStandardItemModel model(2, 3);
        model.setHorizontalHeaderLabels(
            {QStringLiteral("人员"), QStringLiteral("金额"), QStringLiteral("一个很长的栏目标题")});
        QTableView *grids[2];
        for (QTableView *&grid : grids) {
            grid = new QTableView(&w);
            // The first grid keeps only its design widths. The second, dbg_figures, also gets a
            // widest value for its amount column.
            grid->setObjectName(&grid == &grids[0] ? QStringLiteral("dbg_style_test") : QStringLiteral("dbg_figures"));
            grid->setModel(&model);
            grid->verticalHeader()->setDefaultSectionSize(30);
            grid->horizontalHeader()->resizeSection(0, 100);
            grid->horizontalHeader()->resizeSection(1, 75);
            grid->horizontalHeader()->resizeSection(2, 30);
            lay->addWidget(grid);
        }
        QTableView *figures = grids[1];
        // Registers widest as the value the second column, matched by its header text, must show
        // whole.
        SetColumnsWidestValues(figures, {{QStringLiteral("金额"), widest}});
        ApplyDisplaySettings(&w, at(c.bei, c.fontsize));
        const int h = scaledFontHeight(c.fontsize, c.bei);
        EXPECT_TRUE(hasHeight(grids[0]->font(), h));
        // Header titles use a cell four pixels taller than the body font.
        EXPECT_TRUE(hasHeight(grids[0]->horizontalHeader()->font(), h + 4));
        // Rows follow the zoom, and are never lower than their font needs.
        EXPECT_EQ(grids[0]->verticalHeader()->defaultSectionSize(),
                  std::max(c.row, grids[0]->verticalHeader()->minimumSectionSize()));
        for (QTableView *grid : grids)
            EXPECT_EQ(grid->horizontalHeader()->sectionSize(0), c.text);
        EXPECT_EQ(grids[0]->horizontalHeader()->sectionSize(1), c.amount);
        // The amount shows whole, in a column no wider than it needs.
        const QFontMetrics fm(figures->font());
        // The horizontal room a cell needs besides its text: the focus-frame margin plus one, on
        // each side.
        const int margins = 2 * (figures->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, figures) + 1);
        const int amountWidth = figures->horizontalHeader()->sectionSize(1);
        EXPECT_GE(amountWidth, fm.horizontalAdvance(widest) + margins);
        // The width is at least the text plus margins, and no more than the larger of the scaled
        // design width and that need plus 6 pixels of slack.
        EXPECT_LE(amountWidth, std::max(c.amount, fm.horizontalAdvance(widest) + margins + 6));
        // The long title shows whole: wider than designed at every height.
        const QFontMetrics title(grids[0]->horizontalHeader()->font());
        // Column 2's design width of 30 cannot hold its long title, so the title's width wins at
        // every height.
        EXPECT_GT(grids[0]->horizontalHeader()->sectionSize(2), c.title);
        EXPECT_GE(grids[0]->horizontalHeader()->sectionSize(2),
                  title.horizontalAdvance(model.headerData(2, Qt::Horizontal).toString()));
        // Back to the defaults: the designed widths, from their base.
        ApplyDisplaySettings(&w, at(1.0));
        // Back at factor 1, widths come from their stored design base rather than from the last
        // scaled value.
        EXPECT_EQ(grids[0]->horizontalHeader()->sectionSize(1), 75);
        EXPECT_EQ(grids[0]->horizontalHeader()->sectionSize(0), 100);
    }
}

TEST_F(StyleTest, WritesThreeLinesTaggedWithTheWindowName)
{
    QWidget w;
    w.setObjectName(QStringLiteral("F_main"));
    w.resize(1440, 889);
    ApplyDisplaySettings(&w, at(1.5));
    // The first log line includes the primary screen's available width, so the expected text reads
    // it at run time.
    const int work = QGuiApplication::primaryScreen()->availableGeometry().width();
    // The log file is named after the pinned clock's day.
    const QStringList lines = readLines(dir.filePath(QStringLiteral("2025_03_14.txt")));
    ASSERT_EQ(lines.size(), 3);
    // The width before scaling against the work area, then the new width twice.
    EXPECT_EQ(lines[0], QStringLiteral("F_main[2025-03-14 09:30:15] 1440-%1").arg(work));
    // 1440 * 1.5 = 2160.
    EXPECT_EQ(lines[1], QStringLiteral("F_main[2025-03-14 09:30:15] 2160"));
    EXPECT_EQ(lines[2], QStringLiteral("F_main[2025-03-14 09:30:15] 2160"));
}

TEST_F(StyleTest, CentresOnTheMainWindow)
{
    QWidget mainWin;
    mainWin.setGeometry(100, 50, 1000, 800);
    QWidget named;
    named.setObjectName(QStringLiteral("F_main")); // a name alone makes no main window
    named.setGeometry(700, 600, 200, 100);
    // SetMainWindow, not the object name, decides which window other windows centre on.
    SetMainWindow(&mainWin);
    QWidget dlg;
    dlg.resize(400, 300);
    ApplyDisplaySettings(&dlg, at(1.0));
    EXPECT_EQ(dlg.frameGeometry().center(), mainWin.frameGeometry().center());
    // The main window itself, and any window once it is gone, centre on the screen.
    ApplyDisplaySettings(&mainWin, at(1.0));
    EXPECT_EQ(MainWindow(), &mainWin);
    SetMainWindow(nullptr);
    ApplyDisplaySettings(&dlg, at(1.0));
    // With no main window set, the dialog centres in its own screen's available area.
    EXPECT_EQ(dlg.frameGeometry().center(), dlg.screen()->availableGeometry().center());
}

TEST(TxLoggerTest, OneFilePerDayAppended)
{
    QTemporaryDir dir;
    // The clock is one second before midnight, so advance(1) crosses into the next day's file.
    vemo::FixedClock clock(QDateTime(QDate(2025, 3, 14), QTime(23, 59, 59)));
    vemo::setClock(&clock);
    TxLogger log(dir.path());
    log.Log(QStringLiteral("a"), QStringLiteral("f_x"));
    log.Log(QStringLiteral("b"), QStringLiteral("f_x"));
    clock.advance(1);
    log.Log(QStringLiteral("c"), QStringLiteral("f_y"));
    vemo::setClock(nullptr);

    EXPECT_EQ(readLines(dir.filePath(QStringLiteral("2025_03_14.txt"))),
              QStringList({QStringLiteral("f_x[2025-03-14 23:59:59] a"),
                           QStringLiteral("f_x[2025-03-14 23:59:59] b")}));
    // The third line goes to a new file named after the next day, and the earlier file keeps its
    // two lines in order.
    EXPECT_EQ(readLines(dir.filePath(QStringLiteral("2025_03_15.txt"))),
              QStringList({QStringLiteral("f_y[2025-03-15 00:00:00] c")}));
}

TEST(TxLoggerTest, UnwritableFolderLosesTheLineQuietly)
{
    TxLogger log(QStringLiteral("/nonexistent-folder-for-log"));
    log.Log(QStringLiteral("a"), QStringLiteral("t"));
    // Logging into a folder that cannot be written creates no file, and the test goes on without
    // an error.
    EXPECT_FALSE(QFile::exists(log.dayFileName()));
}

TEST(TxLoggerTest, LinesFromSeveralThreadsStayWhole)
{
    QTemporaryDir dir;
    vemo::FixedClock clock(QDateTime(QDate(2025, 3, 14), QTime(12, 0, 0)));
    vemo::setClock(&clock);
    TxLogger log(dir.path());
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // Four threads write 200 lines each under one fixed timestamp, and each line names its
        // thread twice.
        threads.emplace_back([&log, t] {
            for (int i = 0; i < 200; ++i)
                log.Log(QStringLiteral("%1-%2").arg(t).arg(i), QStringLiteral("f_%1").arg(t));
        });
    }
    for (auto &th : threads)
        th.join();
    vemo::setClock(nullptr);

    const QStringList lines = readLines(dir.filePath(QStringLiteral("2025_03_14.txt")));
    ASSERT_EQ(lines.size(), 800);
    QMap<int, int> next;
    for (const QString &line : lines) {
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("^f_(\\d)\\[2025-03-14 12:00:00\\] (\\d)-(\\d+)$")).match(line);
        ASSERT_TRUE(m.hasMatch()) << line.toStdString();
        const int t = m.captured(1).toInt();
        ASSERT_EQ(m.captured(2).toInt(), t);
        // A counter per thread checks that each thread's lines appear in the order that thread
        // wrote them.
        EXPECT_EQ(m.captured(3).toInt(), next[t]++) << "each thread's lines in its order";
    }
}

// A message box is as wide as its window title in the display font, so the
// title bar shows the program's title whole beside its buttons.
TEST_F(StyleTest, MessageBoxIsAsWideAsItsTitle)
{
    QWidget w;
    ApplyDisplaySettings(&w, at(1.0, 24));
    const QString title = QStringLiteral("Vemo收支记账软件");
    int width = 0;
    int needed = 0;
    // The message call below blocks in its own modal loop. This zero-delay timer runs inside that
    // loop, measures the box and closes it so the call can return.
    QTimer::singleShot(0, [&] {
        if (QWidget *box = QApplication::activeModalWidget()) {
            width = box->width();
            needed = QFontMetrics(box->font()).horizontalAdvance(title);
            box->close();
        }
    });
    vemo::QtUserDialogs().message(nullptr, QStringLiteral("保存成功！"), title);
    ASSERT_GT(needed, 0);
    EXPECT_GT(width, needed);
}
