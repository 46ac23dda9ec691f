#pragma once

#include <QChar>
#include <QString>
#include <QStringView>

#include <cstdint>

namespace vemo {

// A decimal amount: an integer at the amount's own scale (value = units /
// 10^scale, scale 0..18), read from its text and added exactly. A value
// that does not fit (more than 18 digits, or a sum past the integer's range)
// is carried on as a double from there on; exact() tells which.
class Decimal {
public:
    Decimal() = default;

    // Optional sign, digits with an optional separator and digits, optional
    // exponent, blanks around it. False for anything else and for a number
    // beyond the range of a double.
    static bool parse(QStringView text, QChar separator, Decimal &out);
    // The double on its 15 significant digits.
    static Decimal fromDouble(double value);

    Decimal &operator+=(const Decimal &other);
    friend Decimal operator+(Decimal a, const Decimal &b) { return a += b; }

    // Rounded to `decimals` places (0 or more), halves away from zero.
    Decimal rounded(int decimals) const;

    bool exact() const { return m_exact; }
    bool isZero() const;
    bool isNegative() const;
    // The nearest double.
    double toDouble() const;
    // The value as a whole number of 10^-scale units; false when it has more
    // decimals than `scale`, does not fit or is not exact.
    bool unitsAt(int scale, std::int64_t &units) const;

    // The general form: 15 significant digits (halves away from zero),
    // trailing zeros and a bare separator dropped, no grouping; scientific
    // beyond 15 integer digits or below 0.00001 ("1E-6", "1.5E20").
    QString generalText(QChar separator = QLatin1Char('.')) const;
    // Fixed notation with `decimals` places (0 to 18), halves away from
    // zero; no separator for 0 places; no sign for a value that rounds to 0.
    QString fixedText(int decimals, QChar separator = QLatin1Char('.')) const;

private:
    std::int64_t m_units = 0;
    int m_scale = 0;
    bool m_exact = true;
    double m_value = 0; // when not exact
};

} // namespace vemo
