// Stand-in for the barcode drawing while the encoder is not built: the
// background and a crossed frame where the symbol goes.

#include "barcodedraw.h"

#include <QPainter>

BarcodeDrawResult DrawBarcode(QPainter &painter, const QRect &target, const BarcodeLook &look, const QString &)
{
    painter.save();
    if (!look.transparent)
        painter.fillRect(target, look.color);
    painter.setPen(QPen(look.lineColor, 0));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(target.adjusted(0, 0, -1, -1));
    painter.drawLine(target.topLeft(), target.bottomRight());
    painter.drawLine(target.topRight(), target.bottomLeft());
    painter.restore();
    return {false, QString()};
}

QSize BarcodePictureSize(const BarcodeLook &, const QString &)
{
    return QSize();
}

BarcodeErrorReporter SetBarcodeErrorReporter(BarcodeErrorReporter reporter)
{
    static BarcodeErrorReporter current;
    BarcodeErrorReporter previous = std::move(current);
    current = std::move(reporter);
    return previous;
}
