/*
 * Implements Decimal with a string of digits as the working form. Parsing, rounding of inexact
 * values and both writers build a Digits value (sign, digits, scale), edit its characters and
 * convert back. Exact values are int64 units at scale 0 to 18; anything larger becomes a double,
 * which is read back through its 15 significant digits. decimalOf goes back through parse, so
 * parse alone decides when a value stays exact.
 */
#include "decimal.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

namespace vemo {

namespace {

// 10^18 is the largest power of ten below 2^63 (about 9.22e18), so any count of 18 digits fits.
constexpr int kMaxScale = 18;
constexpr int kMaxDigits = 18; // always fit in a signed 64-bit integer
constexpr int kSignificant = 15;

// Has no overflow check; callers pass at most 18.
std::int64_t pow10(int n)
{
    std::int64_t p = 1;
    while (n-- > 0)
        p *= 10;
    return p;
}

// A value as its digits: digits x 10^-scale, no leading zeros ("" is 0).
struct Digits {
    bool negative = false;
    std::string digits;
    int scale = 0;
};

// All zeros become the empty string, which is how Digits writes 0.
void stripLeadingZeros(Digits &f)
{
    const std::size_t nz = f.digits.find_first_not_of('0');
    f.digits.erase(0, nz == std::string::npos ? f.digits.size() : nz);
}

// Rounds to `decimals` places, halves away from zero.
void roundAt(Digits &f, int decimals)
{
    // keep is how many digits remain. For example, "12345" at scale 4 rounded to 3 places keeps
    // "1234"; the next digit, '5', rounds it up to "1235" (1.235).
    if (f.scale <= decimals)
        return;
    const long long keep = static_cast<long long>(f.digits.size()) - (f.scale - decimals);
    f.scale = decimals;
    // At least one zero lies between the cut and the first digit, so the value is below half a
    // unit and becomes 0. For example, 0.004 to 0 places gives keep -2.
    if (keep < 0) {
        f.digits.clear();
        return;
    }
    // Only the first dropped digit decides. The sign is kept apart from the digits, so this rounds
    // halves away from zero. With keep 0 and a digit of 5 or more, the empty string rounds up to
    // "1".
    const bool up = std::size_t(keep) < f.digits.size() && f.digits[std::size_t(keep)] >= '5';
    f.digits.resize(std::size_t(keep));
    if (up) {
        long long i = keep - 1;
        // The carry turns trailing 9s into 0s, so "199" becomes "200", and "99" becomes "100"
        // through the inserted 1.
        for (; i >= 0 && f.digits[std::size_t(i)] == '9'; --i)
            f.digits[std::size_t(i)] = '0';
        if (i < 0)
            f.digits.insert(f.digits.begin(), '1');
        else
            ++f.digits[std::size_t(i)];
    }
    stripLeadingZeros(f);
}

// Each zero removed lowers the scale, so the value is unchanged and the scale may go negative;
// "1200" at scale 0 becomes "12" at scale -2.
void stripTrailingZeros(Digits &f)
{
    while (!f.digits.empty() && f.digits.back() == '0') {
        f.digits.pop_back();
        --f.scale;
    }
}

// The 15 significant digits of a double; 0 for one that is not finite.
Digits digitsOfDouble(double v)
{
    Digits f;
    if (!std::isfinite(v) || v == 0)
        return f;
    char buf[64];
    // Scientific notation with 14 decimals gives 15 significant digits, rounded by to_chars; 0.1
    // gives "1.00000000000000e-01".
    const std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific,
                                                 kSignificant - 1);
    std::string s(buf, r.ptr); // [-]d.dddddddddddddde[+-]xx
    f.negative = s[0] == '-';
    if (f.negative)
        s.erase(0, 1);
    const std::size_t e = s.find('e');
    // scale = 14 - exponent, so 0.1 becomes 15 digits at scale 15.
    f.digits = s.substr(0, 1) + s.substr(2, e - 2);
    f.scale = kSignificant - 1 - std::stoi(s.substr(e + 1));
    stripLeadingZeros(f);
    return f;
}

std::string plainText(const Digits &f)
{
    std::string s = f.negative ? "-" : "";
    s += f.digits.empty() ? "0" : f.digits;
    s += 'e' + std::to_string(-f.scale);
    return s;
}

double doubleOf(const Digits &f)
{
    // The text has no decimal point, so the C locale's does not matter; out
    // of range gives an infinity or 0.
    return std::strtod(plainText(f).c_str(), nullptr);
}

// The digits of a Decimal, for the writers.
Digits digitsOf(bool exact, std::int64_t units, int scale, double value)
{
    if (!exact)
        return digitsOfDouble(value);
    Digits f;
    f.negative = units < 0;
    // Negating in unsigned arithmetic handles INT64_MIN, whose magnitude has no signed form.
    const std::uint64_t mag = f.negative ? 0 - std::uint64_t(units) : std::uint64_t(units);
    f.digits = mag == 0 ? std::string() : std::to_string(mag);
    f.scale = scale;
    return f;
}

// A Decimal of those digits: exact when it fits.
Decimal decimalOf(Digits f)
{
    Decimal d;
    if (f.digits.empty())
        return d;
    // Zeros spell out a negative scale, so "15" at scale -3 becomes "15000".
    if (f.scale < 0) {
        f.digits.append(std::size_t(-f.scale), '0');
        f.scale = 0;
    }
    // Trailing zeros are dropped only if that makes the value fit. For example, 1e-20 arrives as
    // 15 digits at scale 34; trimmed, it is "1" at scale 20, still past 18, so it stays untrimmed.
    if (f.scale > kMaxScale || f.digits.size() > std::size_t(kMaxDigits)) {
        Digits trimmed = f;
        stripTrailingZeros(trimmed);
        if (trimmed.scale >= 0 && trimmed.scale <= kMaxScale && trimmed.digits.size() <= std::size_t(kMaxDigits))
            f = trimmed;
    }
    const QString text = QString::fromStdString(plainText(f));
    Decimal::parse(text, QLatin1Char('.'), d);
    return d;
}

} // namespace

bool Decimal::parse(QStringView text, QChar sep, Decimal &out)
{
    // Only the ends are trimmed; a blank inside stops i short of the end and fails the parse.
    const QStringView t = text.trimmed();
    qsizetype i = 0;
    Digits f;
    if (i < t.size() && (t[i] == u'+' || t[i] == u'-'))
        f.negative = t[i++] == u'-';
    auto isDigit = [&](qsizetype k) { return k < t.size() && t[k] >= u'0' && t[k] <= u'9'; };
    // count spans integer and fraction digits, so "5." and ".5" are accepted but a lone "." or
    // sign is not.
    int count = 0;
    for (; isDigit(i); ++i, ++count)
        f.digits += char(t[i].unicode());
    if (i < t.size() && t[i] == sep) {
        for (++i; isDigit(i); ++i, ++count, ++f.scale)
            f.digits += char(t[i].unicode());
    }
    if (count == 0)
        return false;
    if (i < t.size() && (t[i] == u'e' || t[i] == u'E')) {
        ++i;
        bool negExp = false;
        if (i < t.size() && (t[i] == u'+' || t[i] == u'-'))
            negExp = t[i++] == u'-';
        if (!isDigit(i))
            return false;
        long long exp = 0;
        for (; isDigit(i); ++i)
            exp = std::min(exp * 10 + (t[i].unicode() - u'0'), 100000LL);
        f.scale -= int(negExp ? -exp : exp);
    }
    if (i != t.size())
        return false;

    stripLeadingZeros(f);
    Decimal d;
    // Zero in any spelling ("-0", "0.000e5") becomes the default exact zero, without a sign.
    if (f.digits.empty()) {
        out = d;
        return true;
    }
    // "1.5e3" ("15", scale -2) becomes "1500" at scale 0. A 21-digit "1.50000000000000000000"
    // trims to "15" at scale 1.
    if (f.scale < 0 || f.scale > kMaxScale || f.digits.size() > std::size_t(kMaxDigits)) {
        stripTrailingZeros(f);
        if (f.scale < 0 && f.digits.size() + std::size_t(-f.scale) <= std::size_t(kMaxDigits)) {
            f.digits.append(std::size_t(-f.scale), '0');
            f.scale = 0;
        }
    }
    if (f.scale >= 0 && f.scale <= kMaxScale && f.digits.size() <= std::size_t(kMaxDigits)) {
        const std::int64_t mag = std::stoll(f.digits);
        d.m_units = f.negative ? -mag : mag;
        d.m_scale = f.scale;
    } else {
        // The nearest double of the full digit string. A value beyond a double's range fails and
        // leaves out unchanged.
        d.m_exact = false;
        d.m_value = doubleOf(f);
        if (!std::isfinite(d.m_value))
            return false;
    }
    out = d;
    return true;
}

Decimal Decimal::fromDouble(double value)
{
    return decimalOf(digitsOfDouble(value));
}

Decimal &Decimal::operator+=(const Decimal &other)
{
    if (m_exact && other.m_exact) {
        // 1.5 (15, scale 1) + 0.25 (25, scale 2) gives 150 + 25 = 175 at scale 2. If the scaling
        // or the add overflows, the sum falls through to doubles.
        const int scale = std::max(m_scale, other.m_scale);
        std::int64_t a = 0, b = 0, sum = 0;
        if (unitsAt(scale, a) && other.unitsAt(scale, b) && !__builtin_add_overflow(a, b, &sum)) {
            m_units = sum;
            m_scale = scale;
            return *this;
        }
    }
    // Past the integer's range: a double from here on.
    m_value = toDouble() + other.toDouble();
    m_exact = false;
    m_units = 0;
    m_scale = 0;
    return *this;
}

Decimal Decimal::rounded(int decimals) const
{
    decimals = std::max(decimals, 0);
    if (!m_exact) {
        // Rounds the 15-digit form; decimalOf can make the result exact again.
        Digits f = digitsOfDouble(m_value);
        roundAt(f, decimals);
        return decimalOf(f);
    }
    if (m_scale <= decimals)
        return *this;
    // Division truncates toward zero and % keeps the sign. For example, -1.25 (-125, scale 2) to 1
    // place gives -12 with rest -5; 10 >= 10 makes it -13, that is -1.3.
    const std::int64_t p = pow10(m_scale - decimals);
    Decimal d;
    d.m_units = m_units / p;
    const std::int64_t rest = m_units % p;
    if ((rest < 0 ? -rest : rest) * 2 >= p)
        d.m_units += m_units < 0 ? -1 : 1;
    d.m_scale = decimals;
    return d;
}

bool Decimal::isZero() const
{
    return m_exact ? m_units == 0 : m_value == 0;
}

bool Decimal::isNegative() const
{
    return m_exact ? m_units < 0 : m_value < 0;
}

// Exact values go through decimal text and strtod, which gives the double nearest the decimal.
double Decimal::toDouble() const
{
    return m_exact ? doubleOf(digitsOf(true, m_units, m_scale, 0)) : m_value;
}

bool Decimal::unitsAt(int scale, std::int64_t &units) const
{
    // Only scaling up keeps every digit, and the step is capped so that pow10 stays in range. For
    // example, 9e17 at scale 0 to scale 2 overflows.
    if (!m_exact || scale < m_scale || scale - m_scale > kMaxScale)
        return false;
    return !__builtin_mul_overflow(m_units, pow10(scale - m_scale), &units);
}

QString Decimal::generalText(QChar sep) const
{
    Digits f = digitsOf(m_exact, m_units, m_scale, m_value);
    // The cut can carry into a 16th digit (sixteen 9s become "1" and fifteen 0s); the
    // trailing-zero strip then shortens the result.
    if (f.digits.size() > std::size_t(kSignificant))
        roundAt(f, f.scale - int(f.digits.size() - kSignificant));
    stripTrailingZeros(f);
    if (f.digits.empty())
        return QStringLiteral("0");
    const int size = int(f.digits.size());
    // 1.5 ("15", scale 1) has exp 0; 0.000001 ("1", scale 6) has exp -6 and is written "1E-6".
    const int exp = size - 1 - f.scale; // power of ten of the first digit
    std::string out = f.negative ? "-" : "";
    const std::string point = ".";
    // The plain form is used for exp -5 to 14. For example, 0.00012 ("12", scale 5, exp -4) is
    // written "0." + "000" + "12".
    if (exp >= -5 && exp < kSignificant) {
        if (f.scale <= 0)
            out += f.digits + std::string(std::size_t(-f.scale), '0');
        else if (exp >= 0)
            out += f.digits.substr(0, std::size_t(exp + 1)) + point + f.digits.substr(std::size_t(exp + 1));
        else
            out += "0" + point + std::string(std::size_t(-exp - 1), '0') + f.digits;
    } else {
        out += f.digits.substr(0, 1);
        if (size > 1)
            out += point + f.digits.substr(1);
        out += 'E' + std::to_string(exp);
    }
    QString s = QString::fromStdString(out);
    // The sign and the exponent contain no '.', so only the decimal point changes.
    if (sep != QLatin1Char('.'))
        s.replace(QLatin1Char('.'), sep);
    return s;
}

QString Decimal::fixedText(int decimals, QChar sep) const
{
    decimals = std::clamp(decimals, 0, kMaxScale);
    Digits f = digitsOf(m_exact, m_units, m_scale, m_value);
    roundAt(f, decimals);
    // Pads to exactly `decimals` places; 1.5 at 3 places becomes "1500" at scale 3.
    if (f.scale < decimals) {
        if (!f.digits.empty())
            f.digits.append(std::size_t(decimals - f.scale), '0');
        f.scale = decimals;
    }
    // Taken before padding, so -0.004 at 2 places gives "0.00" with no sign.
    const bool zero = f.digits.empty();
    // Ensures at least one integer digit: "5" at 2 places becomes "005", written "0.05".
    if (f.digits.size() < std::size_t(decimals) + 1)
        f.digits.insert(0, std::size_t(decimals) + 1 - f.digits.size(), '0');
    QString s;
    if (f.negative && !zero)
        s += QLatin1Char('-');
    s += QString::fromLatin1(f.digits.substr(0, f.digits.size() - std::size_t(decimals)));
    if (decimals > 0)
        s += sep + QString::fromLatin1(f.digits.substr(f.digits.size() - std::size_t(decimals)));
    return s;
}

} // namespace vemo
