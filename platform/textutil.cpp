/*
 * Small helpers for trimming text, measuring UTF-8 length, named rounding modes, integer division
 * and converting colours to and from Windows BGR integers.
 */
#include "textutil.h"

#include <cmath>

namespace vemo {

QString trimLeftText(const QString &s)
{
    qsizetype b = 0;
    // Any code unit up to 0x20 counts as blank, control characters included; U+3000 is above it
    // and stays.
    while (b < s.size() && s[b].unicode() <= 0x20)
        ++b;
    return s.mid(b);
}

QString trimRightText(const QString &s)
{
    qsizetype e = s.size();
    while (e > 0 && s[e - 1].unicode() <= 0x20)
        --e;
    return s.left(e);
}

QString trimText(const QString &s)
{
    return trimLeftText(trimRightText(s));
}

qsizetype utf8Length(const QString &s)
{
    return s.toUtf8().size();
}

std::int64_t roundHalfEven(double v)
{
    // nearbyint follows the current rounding mode; under round-to-nearest 2.5 gives 2 and 3.5
    // gives 4.
    return static_cast<std::int64_t>(std::nearbyint(v)); // default FE_TONEAREST
}

std::int64_t roundHalfAway(double v)
{
    // 2.5 gives 3 and -2.5 gives -3.
    return static_cast<std::int64_t>(std::round(v));
}

std::int64_t truncate(double v)
{
    return static_cast<std::int64_t>(std::trunc(v));
}

std::int64_t divTrunc(std::int64_t a, std::int64_t b)
{
    // Example: -7 / 2 gives -3.
    return b == 0 ? 0 : a / b;
}

QColor colorFromBgr(std::uint32_t bgr)
{
    // Example: 0xF0CAA6 gives red 0xA6, green 0xCA, blue 0xF0.
    return QColor(int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int((bgr >> 16) & 0xFF));
}

std::uint32_t bgrFromColor(const QColor &c)
{
    // Converting to RGB first makes colours given as HSV or another spec read correctly.
    const QColor rgb = c.toRgb();
    return std::uint32_t(rgb.red()) | (std::uint32_t(rgb.green()) << 8) | (std::uint32_t(rgb.blue()) << 16);
}

} // namespace vemo
