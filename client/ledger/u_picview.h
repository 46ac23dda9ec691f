#pragma once

// The picture viewer: one attached picture at a larger size, turned a
// quarter clockwise on demand and saved as JPEG.

#include <QByteArray>
#include <QDialog>
#include <QImage>
#include <QString>

class QLabel;
class QPushButton;
class QScrollArea;

namespace vemo::ledger {

// The picture turned a quarter clockwise: the pixel at column x and row y of
// a picture h rows high moves to column h - 1 - y and row x.
QImage TurnQuarterClockwise(const QImage &picture);

// The name a chosen file is written under: the file name's extension (from
// its last point on) replaced by ".jpg", ".jpg" appended when it has none.
// Points in the folder part are left alone. Empty when no file name is left.
QString JpegFileName(const QString &chosen);

} // namespace vemo::ledger

class Tf_picview : public QDialog {
    Q_OBJECT
public:
    explicit Tf_picview(QWidget *parent = nullptr);
    ~Tf_picview() override;

    // Loads the downloaded bytes into the image; false when they are not
    // a picture Qt reads (the viewer then keeps what it held). The opener
    // sets the caption.
    bool loadPicture(const QByteArray &bytes);

    // The picture shown; null when there is none.
    QImage picture() const { return m_picture; }

    QWidget *buttonPanel = nullptr;
    QPushButton *saveAsButton = nullptr; // "图片另存为"
    QPushButton *turnButton = nullptr;   // "旋转90度"
    QScrollArea *pictureBox = nullptr;
    QLabel *img_view = nullptr;

public slots:
    void saveAsClick();
    void turnClick();

    // Closing lets go of the picture.
    void done(int result) override;

private:
    void FormCreate();
    void showPicture(const QImage &picture);

    QImage m_picture;
};
