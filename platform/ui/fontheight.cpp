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
    // heights: each pair is measured once.
    QFont probe = font;
    probe.setPixelSize(1000);
    thread_local QHash<QString, int> known;
    const QString key = probe.key() + QLatin1Char('|') + QString::number(height);
    if (const auto it = known.constFind(key); it != known.constEnd())
        return *it;

    // The face's own proportion first, then the hinted metrics decide.
    const QFontMetricsF large(probe);
    const double cell = large.ascent() + large.descent();
    int pixels = cell > 0 ? std::max(1, int(std::lround(height * 1000.0 / cell))) : height;
    while (pixels > 1 && cellAt(font, pixels) > height)
        --pixels;
    while (pixels < 2 * height && cellAt(font, pixels + 1) <= height)
        ++pixels;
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
