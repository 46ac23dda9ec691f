#pragma once

// The picture viewer: one attached picture at a larger size, turned a
// quarter clockwise on demand and saved as JPEG.

#include <QByteArray>
#include <QDialog>

class Tf_picview : public QDialog {
    Q_OBJECT
public:
    explicit Tf_picview(QWidget *parent = nullptr);
    ~Tf_picview() override;

    // Loads the downloaded bytes into the image; false when they are not
    // a picture Qt reads. The opener sets the caption.
    bool loadPicture(const QByteArray &bytes);
};
