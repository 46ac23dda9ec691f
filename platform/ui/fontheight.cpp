#include "fontheight.h"

#include <QFontMetrics>
#include <QHash>

#include <cmath>

namespace vemo {

namespace {

int cellAt(QFont font, int pixels)
{
    font.setPixelSize(pixels);
    return QFontMetrics(font).height();
}

} // namespace

int pixelSizeForHeight(const QFont &font, int height)
{
    if (height <= 1)
        return 1;
    // Every window styles dozens of controls with a handful of faces and
    // heights: each pair is measured once. The key names the face without
    // loading it.
    QFont probe = font;
    probe.setPixelSize(1000);
    const QString face = probe.key();
    thread_local QHash<QString, int> known;
    const QString key = face + QLatin1Char('|') + QString::number(height);
    if (const auto it = known.constFind(key); it != known.constEnd())
        return *it;

    // Every size measured loads the face at that size: the search starts
    // where the face's proportion, learnt from its first size measured (cell
    // heights of common faces are 1.1 to 1.3 times the em), puts the answer,
    // so that mostly that size and the next one up are measured.
    thread_local QHash<QString, double> cellPerPixel;
    const double proportion = cellPerPixel.value(face, 1.2);
    int pixels = std::max(1, int(std::lround(height / proportion)));
    while (pixels > 1 && cellAt(font, pixels) > height)
        --pixels;
    while (pixels < 2 * height && cellAt(font, pixels + 1) <= height)
        ++pixels;
    if (!cellPerPixel.contains(face)) {
        const int cell = cellAt(font, pixels);
        if (cell > 0)
            cellPerPixel.insert(face, double(cell) / pixels);
    }
    known.insert(key, pixels);
    return pixels;
}

QFont fontWithHeight(QFont font, int height)
{
    if (height > 0)
        font.setPixelSize(pixelSizeForHeight(font, height));
    return font;
}

} // namespace vemo
