/*
 * Checks the helpers for trimming text, counting UTF-8 bytes, rounding, truncating division and
 * packing colours. Each check runs as a table of inputs and the expected results.
 */
#include "textutil.h"

#include <gtest/gtest.h>

using namespace vemo;

TEST(TextUtil, TrimRemovesControlAndSpaceButNotIdeographicSpace)
{
    // Tabs, CR, LF, \x01 and ASCII spaces are removed at both ends, while U+3000 (ideographic
    // space) counts as text and stays.
    const struct {
        QString in, out;
    } cases[] = {
        {"  a b  ", "a b"},
        {QString("\t\r\n x \x01"), "x"},
        {QString::fromUtf8("\u3000中\u3000"), QString::fromUtf8("\u3000中\u3000")},
        {"", ""},
        {"   ", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(trimText(c.in), c.out) << c.in.toStdString();
}

TEST(TextUtil, Utf8Length)
{
    EXPECT_EQ(utf8Length("abc"), 3);
    // Each of these CJK characters takes three UTF-8 bytes, and the emoji takes four, so the count
    // is in bytes rather than QChar units.
    EXPECT_EQ(utf8Length(QString::fromUtf8("收支")), 6);
    EXPECT_EQ(utf8Length(QString::fromUtf8("😀")), 4);
}

TEST(TextUtil, Rounding)
{
    const struct {
        double v;
        std::int64_t even, away, trunc;
    } cases[] = {
        {0.5, 0, 1, 0},   {1.5, 2, 2, 1},   {2.5, 2, 3, 2},    {-0.5, 0, -1, 0},
        {-1.5, -2, -2, -1}, {2.4999, 2, 2, 2}, {-2.7, -3, -3, -2}, {1103.5, 1104, 1104, 1103},
    };
    // The halves show the modes apart: 2.5 gives 2 half-even, 3 half-away and 2 truncated; -0.5
    // gives 0, -1 and 0.
    for (const auto &c : cases) {
        EXPECT_EQ(roundHalfEven(c.v), c.even) << c.v;
        EXPECT_EQ(roundHalfAway(c.v), c.away) << c.v;
        EXPECT_EQ(truncate(c.v), c.trunc) << c.v;
    }
    EXPECT_EQ(divTrunc(7, 2), 3);
    EXPECT_EQ(divTrunc(-7, 2), -3);
    // A zero divisor gives 0 instead of trapping.
    EXPECT_EQ(divTrunc(7, 0), 0);
}

TEST(TextUtil, BgrColours)
{
    EXPECT_EQ(colorFromBgr(0x0000FF), QColor(255, 0, 0));
    EXPECT_EQ(colorFromBgr(0xFF0000), QColor(0, 0, 255));
    // The integer holds red in its low byte and blue in its third byte, so R 0x12, G 0x34, B 0x56
    // packs to 0x563412.
    EXPECT_EQ(bgrFromColor(QColor(0x12, 0x34, 0x56)), 0x563412u);
    EXPECT_EQ(bgrFromColor(colorFromBgr(0x00ABCDEF)), 0x00ABCDEFu);
}
