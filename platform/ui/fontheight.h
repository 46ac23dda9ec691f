#pragma once

#include <QFont>

namespace vemo {

// Font heights in this program (the settings' font height, the fonts of the
// window designs) are heights of the character cell: ascent plus descent,
// internal leading included. Qt's pixel size is the em height, which is
// smaller by the face's internal leading.

// The largest pixel size (at least 1) at which the face of `font` has a
// character cell no higher than `height` pixels.
int pixelSizeForHeight(const QFont &font, int height);

// `font` with the pixel size for a cell of `height` pixels; a height of 0 or
// below leaves the font as it is.
QFont fontWithHeight(QFont font, int height);

} // namespace vemo
