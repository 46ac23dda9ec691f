#pragma once

#include <QColor>
#include <QString>

#include <cstdint>

namespace vemo {

// Removes every character up to U+0020 at both ends (U+3000 stays).
QString trimText(const QString &s);
QString trimLeftText(const QString &s);
QString trimRightText(const QString &s);

// Length of the text in UTF-8 bytes.
qsizetype utf8Length(const QString &s);

// Rounding with a name: nearest, halves to the even neighbour.
std::int64_t roundHalfEven(double v);
// Nearest, halves away from zero.
std::int64_t roundHalfAway(double v);
// Drops the fraction.
std::int64_t truncate(double v);
// Integer division that truncates towards zero; 0 when b is 0.
std::int64_t divTrunc(std::int64_t a, std::int64_t b);

// Colours stored as Windows BGR integers (0x00BBGGRR).
QColor colorFromBgr(std::uint32_t bgr);
std::uint32_t bgrFromColor(const QColor &c);

// The platform's named colour "sky blue" (#A6CAF0).
constexpr std::uint32_t SkyBlueBgr = 0xF0CAA6;

} // namespace vemo
