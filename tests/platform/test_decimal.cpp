/*
 * These tests cover vemo::Decimal, which parses number texts and adds them without binary rounding
 * error while they fit its integer range. sumOf parses texts with '.' as the separator and sums
 * them. centsOf computes an independent whole-cent total by plain integer arithmetic to compare
 * against. The cases fix rounding half away from zero (1.005 gives 1.01, and -2.5 gives -3 at
 * scale 0), the exponent notation of the general form for very small or very large values, the
 * texts that fail to parse, and the fall-back to a double past the integer range, which exact()
 * reports as false.
 */
#include "decimal.h"

#include <QFile>
#include <QStringList>

#include <gtest/gtest.h>

#include <cstdint>

using vemo::Decimal;

namespace {

Decimal sumOf(const QStringList &texts)
{
    Decimal sum;
    for (const QString &t : texts) {
        Decimal d;
        // A failed parse is recorded as a test failure, but the value in d is still added to the
        // sum.
        EXPECT_TRUE(Decimal::parse(t, QLatin1Char('.'), d)) << t.toStdString();
        sum += d;
    }
    return sum;
}

// Whole cents of a two-decimal text, by plain integer arithmetic.
std::int64_t centsOf(const QString &text)
{
    const QStringList parts = text.trimmed().split(QLatin1Char('.'));
    // For example, "12.3" gives 12 * 100 plus "30", which is 1230, and "7" with no decimal part
    // gives 700.
    return parts[0].toLongLong() * 100 + parts.value(1).leftJustified(2, QLatin1Char('0')).toLongLong();
}

} // namespace

TEST(Decimal, SumsAndTheirForms)
{
    const struct {
        QStringList texts;
        const char *general;
        const char *fixed2;
        const char *fixed0;
    } cases[] = {
        {{"0.1", "0.2"}, "0.3", "0.30", "0"},
        {{"1.005"}, "1.005", "1.01", "1"},
        {{"0.285"}, "0.285", "0.29", "0"},
        {{"0.005"}, "0.005", "0.01", "0"},
        {{"99.995"}, "99.995", "100.00", "100"},
        {{"-1.005"}, "-1.005", "-1.01", "-1"},
        {{"-0.004"}, "-0.004", "0.00", "0"},     // rounds to nothing: no sign
        {{"1.25", "-3.75"}, "-2.5", "-2.50", "-3"}, // halves away from zero
        {{"1234.5"}, "1234.5", "1234.50", "1235"},
        {{"100"}, "100", "100.00", "100"},
        {{"1e3", "2.5E-1", " +0.75 "}, "1001", "1001.00", "1001"},
        {{"0.000001"}, "1E-6", "0.00", "0"},
        {{"150000000000000000000"}, "1.5E20", "150000000000000000000.00", "150000000000000000000"},
        {{"123456789012345.5"}, "123456789012346", "123456789012345.50", "123456789012346"},
        {{"0.1", "0.1", "0.1", "0.1", "0.1", "0.1", "0.1", "0.1", "0.1", "0.1"}, "1", "1.00", "1"},
    };
    for (const auto &c : cases) {
        const Decimal sum = sumOf(c.texts);
        const std::string what = c.texts.join(QLatin1String(" + ")).toStdString();
        EXPECT_EQ(sum.generalText().toStdString(), c.general) << what;
        EXPECT_EQ(sum.fixedText(2).toStdString(), c.fixed2) << what;
        EXPECT_EQ(sum.fixedText(0).toStdString(), c.fixed0) << what;
    }
    Decimal half;
    // With ',' as the separator, the same value parses and prints with a comma in both forms.
    ASSERT_TRUE(Decimal::parse(QStringLiteral("1234,5"), QLatin1Char(','), half));
    EXPECT_EQ(half.generalText(QLatin1Char(',')), QStringLiteral("1234,5"));
    EXPECT_EQ(half.fixedText(2, QLatin1Char(',')), QStringLiteral("1234,50"));
}

TEST(Decimal, TextsThatAreNotNumbers)
{
    // The rejected texts include a comma when '.' is the separator, an exponent too large to hold,
    // and currency signs before or after the number.
    for (const char *text : {"", " ", "abc", "1.2.3", "1e", "--1", "1,5", "1e999", "¥5", "5元", "."}) {
        Decimal d;
        EXPECT_FALSE(Decimal::parse(QString::fromUtf8(text), QLatin1Char('.'), d)) << text;
    }
}

TEST(Decimal, FiveThousandAmountsAddUpToTheirCents)
{
    QFile f(QStringLiteral(VEMO_TEST_SOURCE_DIR "/printlib/fixtures/amounts_5000.txt"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QStringList texts = QString::fromLatin1(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(texts.size(), 5000);
    std::int64_t cents = 0;
    for (const QString &t : texts)
        cents += centsOf(t);
    // For example, 12345 cents gives "123.45". The cents are padded to two digits, so 5 becomes
    // "05".
    const QString expected = QStringLiteral("%1.%2").arg(cents / 100).arg(cents % 100, 2, 10, QLatin1Char('0'));
    const Decimal sum = sumOf(texts);
    EXPECT_TRUE(sum.exact());
    EXPECT_EQ(sum.fixedText(2), expected);
    EXPECT_EQ(sum.generalText(), expected); // the fixture's total has no trailing zero
    std::int64_t units = 0;
    // unitsAt(2) gives the sum in hundredths, which must equal the integer cent total.
    ASSERT_TRUE(sum.unitsAt(2, units));
    EXPECT_EQ(units, cents);
}

TEST(Decimal, BeyondTheIntegerRangeItGoesOnAsADouble)
{
    // 18 digits at scale 1 fit; twenty of them do not.
    Decimal big;
    ASSERT_TRUE(Decimal::parse(QStringLiteral("50000000000000000.5"), QLatin1Char('.'), big));
    EXPECT_TRUE(big.exact());
    Decimal sum;
    for (int i = 0; i < 20; ++i)
        sum += big;
    EXPECT_FALSE(sum.exact());
    // The twenty values sum to 1000000000000000010, which a double near 1e18 cannot tell apart
    // from 1e18.
    EXPECT_DOUBLE_EQ(sum.toDouble(), 1e18);
    EXPECT_EQ(sum.generalText(), QStringLiteral("1E18"));

    // Too many digits to hold: read as the double they are nearest to.
    Decimal wide;
    ASSERT_TRUE(Decimal::parse(QStringLiteral("1234567890123456789.25"), QLatin1Char('.'), wide));
    EXPECT_FALSE(wide.exact());
    EXPECT_EQ(wide.generalText(), QStringLiteral("1.23456789012346E18"));
    std::int64_t units = 0;
    // A value that is not exact gives no integer units.
    EXPECT_FALSE(wide.unitsAt(2, units));
}

TEST(Decimal, DoublesOnTheirFifteenDigits)
{
    const struct {
        double value;
        const char *general;
    } cases[] = {
        {0.1 + 0.2, "0.3"}, {1.005, "1.005"}, {-2490580.0499999998, "-2490580.05"}, {1e-20, "1E-20"}, {0, "0"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Decimal::fromDouble(c.value).generalText().toStdString(), c.general) << c.value;
    EXPECT_EQ(Decimal::fromDouble(1.005).fixedText(2), QStringLiteral("1.01"));
}
