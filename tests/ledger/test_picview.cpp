/*
 * Tests Tf_picview, the picture preview window, together with its two free helpers:
 * TurnQuarterClockwise, which rotates an image, and JpegFileName, which forces a .jpg extension.
 * The window tests run with the ledger test fixture's recorded dialogs. They load PNG bytes, turn
 * the picture through the button, and save it as JPEG through a recorded file dialog, with a
 * confirmation when the renamed target already exists and a message when writing fails. They also
 * check that non-picture bytes are refused and that dragging the picture moves the window.
 */
#include "u_picview.h"

#include "ledgertestkit.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>

#include <gtest/gtest.h>

using namespace vemo::ledger;

namespace {

// Every pixel its own colour, made from its column and row.
QImage codedPicture(int width, int height)
{
    // Each pixel packs x into bits 12 and up and y into the low 12 bits, so it is unique while
    // both stay below 4096; for example x=3, y=5 gives 0xFF003005.
    QImage img(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            img.setPixel(x, y, 0xFF000000u | (uint(x) << 12) | uint(y));
    return img;
}

// Red above, blue below: which way it was turned survives JPEG.
QImage halvesPicture()
{
    QImage img(400, 300, QImage::Format_RGB32);
    img.fill(Qt::blue);
    // The top 150 of 300 rows turn red and the rest stays blue; such large flat areas keep their
    // colour through lossy JPEG.
    for (int y = 0; y < 150; ++y)
        for (int x = 0; x < 400; ++x)
            img.setPixel(x, y, qRgb(255, 0, 0));
    return img;
}

QByteArray pngBytes(const QImage &img)
{
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    return bytes;
}

bool isReddish(QRgb c)
{
    // The thresholds leave room for JPEG's colour drift while still telling red from blue.
    return qRed(c) > 200 && qBlue(c) < 60;
}

bool isBluish(QRgb c)
{
    return qBlue(c) > 200 && qRed(c) < 60;
}

TEST(PicviewTurn, QuarterClockwiseMovesTheTopRowToTheRightColumn)
{
    const QImage pic = codedPicture(400, 300);
    const QImage turned = TurnQuarterClockwise(pic);
    ASSERT_EQ(turned.size(), QSize(300, 400));
    for (int x = 0; x < 400; ++x)
        ASSERT_EQ(turned.pixel(299, x), pic.pixel(x, 0)) << "top row, column " << x;
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 400; ++x)
            ASSERT_EQ(turned.pixel(299 - y, x), pic.pixel(x, y)) << x << "," << y;
    // A null image turns into a null image.
    EXPECT_TRUE(TurnQuarterClockwise(QImage()).isNull());
}

TEST(PicviewTurn, FourTurnsRestoreThePicture)
{
    const QImage pic = codedPicture(7, 3);
    QImage img = pic;
    for (int i = 1; i <= 4; ++i) {
        img = TurnQuarterClockwise(img);
        // Odd turns swap 7x3 to 3x7; even turns restore 7x3.
        EXPECT_EQ(img.size(), i % 2 ? QSize(3, 7) : QSize(7, 3)) << i;
        if (i < 4) {
            // None of the first three turns may reproduce the original, which a no-op turn would
            // do.
            EXPECT_NE(img, pic) << i;
        }
    }
    // Converted back to the source format before comparing, in case the turns changed the pixel
    // format.
    EXPECT_EQ(img.convertToFormat(pic.format()), pic);
}

TEST(PicviewName, ExtensionOfTheFileNameBecomesJpg)
{
    const struct {
        QString chosen, written;
    } cases[] = {
        {"/home/u/发票", "/home/u/发票.jpg"},
        {"/home/u/a.jpg", "/home/u/a.jpg"},
        {"/home/u/a.JPG", "/home/u/a.jpg"},
        {"/home/u/a.png", "/home/u/a.jpg"},
        {"/home/u/a.bmp", "/home/u/a.jpg"},
        {"/home/u/a.tar.gz", "/home/u/a.tar.jpg"}, // from the last point on
        {"/home/u/a.", "/home/u/a.jpg"},
        {"/home/u/.hidden", "/home/u/.jpg"},
        {"/home/u/my.pics/photo", "/home/u/my.pics/photo.jpg"}, // a point in a folder is no extension
        {"/home/u/my.pics/photo.gif", "/home/u/my.pics/photo.jpg"},
        {"a b-照片预览", "a b-照片预览.jpg"},
        {"", ""},
        {"/home/u/", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(JpegFileName(c.chosen), c.written) << c.chosen.toStdString();
}

class PicviewWindowTest : public vemo::test::LedgerWindowTest {
protected:
    // Puts a file name inside the fixture's temporary folder.
    QString path(const QString &name) const { return dir.filePath(name); }
};

TEST_F(PicviewWindowTest, WindowHasItsSizesFrameAndButtons)
{
    sysmain->bei = 1.5;
    Tf_picview view;
    // With bei at 1.5, every expected size here is the scaled one.
    EXPECT_EQ(view.size(), QSize(1468, 990)); // 979 by 660, halves to even
    EXPECT_EQ(view.buttonPanel->height(), 72);
    EXPECT_EQ(view.saveAsButton->size(), QSize(234, 51));
    EXPECT_EQ(view.turnButton->size(), QSize(234, 51));
    EXPECT_EQ(view.saveAsButton->text(), QStringLiteral("图片另存为"));
    EXPECT_EQ(view.turnButton->text(), QStringLiteral("旋转90度"));
    EXPECT_FALSE(view.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(view.palette().color(QPalette::Window), QColor(Qt::white));
    // The picture label sits inside the scroll area's viewport, so a large picture scrolls.
    EXPECT_EQ(view.img_view->parentWidget(), view.pictureBox->viewport());
}

TEST_F(PicviewWindowTest, LoadTurnAndSaveAsJpeg)
{
    Tf_picview view;
    ASSERT_TRUE(view.loadPicture(pngBytes(halvesPicture())));
    // The label takes the decoded picture's size.
    EXPECT_EQ(view.img_view->size(), QSize(400, 300));

    view.turnButton->click();
    EXPECT_EQ(view.img_view->size(), QSize(300, 400));
    // The button applies exactly one TurnQuarterClockwise to the loaded image.
    EXPECT_EQ(view.picture(), TurnQuarterClockwise(QImage::fromData(pngBytes(halvesPicture()))));

    view.setWindowTitle(QStringLiteral("发票-照片预览"));
    rec->fileAnswers.append(path(QStringLiteral("发票.bmp")));
    view.saveAsButton->click();
    ASSERT_EQ(rec->calls.size(), 1);
    EXPECT_EQ(rec->calls[0].kind, QStringLiteral("save"));
    EXPECT_EQ(rec->calls[0].title, QStringLiteral("图片保存"));
    // The save dialog's text is the filter, then the extension, then the proposed name, which is
    // the window title.
    EXPECT_EQ(rec->calls[0].text, QStringLiteral("图片(*.jpg)|.jpg|发票-照片预览"));

    // The chosen .bmp name is written as .jpg instead; no .bmp file appears.
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("发票.bmp"))));
    QImageReader reader(path(QStringLiteral("发票.jpg")));
    EXPECT_EQ(reader.format(), QByteArray("jpeg"));
    const QImage saved = reader.read();
    ASSERT_EQ(saved.size(), QSize(300, 400));
    // After the clockwise turn, the old red top is the right half, so x=225 of 300 is red and x=75
    // is blue.
    EXPECT_TRUE(isReddish(saved.pixel(225, 200))) << std::hex << saved.pixel(225, 200); // the old top, right
    EXPECT_TRUE(isBluish(saved.pixel(75, 200))) << std::hex << saved.pixel(75, 200);
}

TEST_F(PicviewWindowTest, ReplacingAFileTheNameRuleMetIsAskedAgain)
{
    const struct {
        const char *label;
        QString chosen;
        bool answer;
        bool asked;
        bool written;
    } cases[] = {
        {"renamed onto a file, kept", "a.png", false, true, false},
        {"renamed onto a file, replaced", "a.png", true, true, true},
        {"the dialog's own name", "a.jpg", true, false, true},
        {"renamed onto no file", "b.png", true, false, true},
    };
    for (const auto &c : cases) {
        // Clears both possible targets so that each case starts with only the old a.jpg.
        for (const QString &name : {QStringLiteral("a.jpg"), QStringLiteral("b.jpg")})
            QFile::remove(path(name));
        QFile old(path(QStringLiteral("a.jpg")));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old");
        old.close();

        Tf_picview view;
        view.setWindowTitle(QStringLiteral("x-照片预览"));
        ASSERT_TRUE(view.loadPicture(pngBytes(halvesPicture())));
        rec->calls.clear();
        rec->fileAnswers = {path(c.chosen)};
        rec->confirmAnswers = {c.answer};
        view.saveAsClick();

        // The file actually written is the chosen name after the .jpg rule, placed in the same
        // folder.
        const QString target = path(JpegFileName(c.chosen).section(u'/', -1));
        // The first recorded call is the save dialog; a confirmation shows up only as a second
        // call.
        const bool asked = rec->calls.size() == 2 && rec->calls[1].kind == QLatin1String("confirm");
        EXPECT_EQ(asked, c.asked) << c.label;
        if (asked) {
            EXPECT_EQ(rec->calls[1].text, QStringLiteral("文件 %1 已存在，要替换它吗？").arg(target)) << c.label;
        }
        EXPECT_EQ(QImageReader(target).format() == "jpeg", c.written) << c.label;
        // When the replacement is declined, the old file's bytes must be left untouched.
        if (!c.written) {
            QFile kept(target);
            ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
            EXPECT_EQ(kept.readAll(), QByteArray("old")) << c.label;
        }
        EXPECT_TRUE(rec->messages().isEmpty()) << c.label;
    }
}

TEST_F(PicviewWindowTest, APointInTheFolderNameStaysAndAFailedWriteIsShown)
{
    Tf_picview view;
    view.setWindowTitle(QStringLiteral("a/b-照片预览"));
    ASSERT_TRUE(view.loadPicture(pngBytes(halvesPicture())));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("my.pics")));
    // The first answer goes into a folder whose name has a point; the second names a folder that
    // does not exist.
    rec->fileAnswers = {path(QStringLiteral("my.pics/photo")), path(QStringLiteral("gone/photo.jpg"))};
    view.saveAsClick();
    ASSERT_EQ(rec->calls.size(), 1);
    // A slash of the title names no folder in the proposal.
    EXPECT_EQ(rec->calls[0].text, QStringLiteral("图片(*.jpg)|.jpg|a_b-照片预览"));
    // The extension is added to "photo" and my.pics is left alone; the saved picture keeps the
    // unturned 400x300 size.
    EXPECT_EQ(QImageReader(path(QStringLiteral("my.pics/photo.jpg"))).read().size(), QSize(400, 300));

    view.saveAsClick();
    // A failed write shows the failure text followed by the target path.
    EXPECT_EQ(rec->messages(), QStringList{QStringLiteral("图片保存失败：") + path(QStringLiteral("gone/photo.jpg"))});
}

TEST_F(PicviewWindowTest, BytesThatAreNoPictureAreRefused)
{
    Tf_picview view;
    // HTML text and empty bytes both fail to load.
    EXPECT_FALSE(view.loadPicture(QByteArray("<html>403 Forbidden</html>")));
    EXPECT_FALSE(view.loadPicture(QByteArray()));
    EXPECT_TRUE(view.picture().isNull());
    // Without a picture, neither the turn nor the save does anything.
    view.turnButton->click();
    view.saveAsButton->click();
    EXPECT_TRUE(rec->calls.isEmpty());

    ASSERT_TRUE(view.loadPicture(pngBytes(codedPicture(40, 30))));
    // Sixteen bytes: a PNG signature followed by junk, which fails to decode.
    EXPECT_FALSE(view.loadPicture(QByteArray("\x89PNG\r\n\x1a\n broken", 16)));
    // A failed load keeps the picture that was already loaded.
    EXPECT_EQ(view.picture().size(), QSize(40, 30));
}

TEST_F(PicviewWindowTest, DraggingThePictureMovesTheWindowAndClosingLetsGoOfIt)
{
    Tf_picview view;
    ASSERT_TRUE(view.loadPicture(pngBytes(codedPicture(40, 30))));
    view.setModal(false);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    const QPoint start = view.frameGeometry().topLeft();
    QTest::mousePress(view.img_view, Qt::LeftButton, {}, QPoint(10, 10));
    // Built by hand so that the move carries the held left button, which is what the drag follows.
    QMouseEvent move(QEvent::MouseMove, QPointF(30, 25), view.img_view->mapToGlobal(QPointF(30, 25)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.img_view, &move);
    QTest::mouseRelease(view.img_view, Qt::LeftButton, {}, QPoint(30, 25));
    // The window moves by the drag's offset: (30,25) minus (10,10) gives (20,15).
    EXPECT_EQ(view.frameGeometry().topLeft(), start + QPoint(20, 15));

    view.close();
    // Closing drops the picture and shrinks the label to nothing.
    EXPECT_TRUE(view.picture().isNull());
    EXPECT_EQ(view.img_view->size(), QSize(0, 0));
}

} // namespace
