/*
 * Paints the 28 by 28 close-button picture on a transparent pixmap: a round or rounded-square
 * plate with two anti-aliased diagonal strokes over it.
 */
#include "closepicture.h"

#include <QPainter>

namespace vemo {

QPixmap closeButtonPicture(const QColor &plate, const QColor &cross, ClosePlate shape)
{
    QPixmap pm(28, 28);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(plate);
    // The 1-pixel inset keeps the anti-aliased edge inside the pixmap.
    const QRectF r(1, 1, 26, 26);
    // The cross sits slightly tighter on a round plate.
    const double a = shape == ClosePlate::Round ? 9.5 : 9.0;
    // b mirrors a about the centre: a = 9.5 gives b = 18.5, so the strokes cross at (14, 14).
    const double b = 28 - a;
    if (shape == ClosePlate::Round)
        p.drawEllipse(r);
    else
        p.drawRoundedRect(r, 4, 4);
    p.setPen(QPen(cross, 2.4, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(a, a), QPointF(b, b));
    p.drawLine(QPointF(b, a), QPointF(a, b));
    return pm;
}

} // namespace vemo
