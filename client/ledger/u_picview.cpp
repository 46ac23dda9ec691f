#include "u_picview.h"

#include <QImage>

Tf_picview::Tf_picview(QWidget *parent) : QDialog(parent) {}

Tf_picview::~Tf_picview() = default;

bool Tf_picview::loadPicture(const QByteArray &bytes)
{
    return !QImage::fromData(bytes).isNull();
}
