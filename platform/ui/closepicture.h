#pragma once

#include <QColor>
#include <QPixmap>

namespace vemo {

// The 28 by 28 close-button picture of the frameless windows: a round or a
// square-cornered plate with a white-or-given cross.
enum class ClosePlate { Round, Square };
QPixmap closeButtonPicture(const QColor &plate, const QColor &cross, ClosePlate shape);

} // namespace vemo
