/*
 * Builds the signature of a request from "name=value" lines. The lines are sorted by name ignoring
 * ASCII case, then by the rest, then by the whole line; their values are concatenated and hashed
 * with MD5 as lower-case hex. For a line without "=", fieldName gives an empty name while nameOf,
 * used for ordering, takes the whole line.
 */
#include "signing.h"

#include <QCryptographicHash>

#include <algorithm>

namespace vemo {

namespace {

char16_t asciiLower(char16_t c)
{
    // Only A to Z are folded; every other code unit is compared as it is.
    return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
}

// Compares two texts ignoring ASCII case: <0, 0, >0. A text that ends first
// ranks below.
int compareAsciiNoCase(QStringView a, QStringView b)
{
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t x = asciiLower(a[i].unicode());
        const char16_t y = asciiLower(b[i].unicode());
        if (x != y)
            return x < y ? -1 : 1;
    }
    // On a shared prefix the shorter text ranks below: "p" against "page" gives -1.
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

QStringView nameOf(const QString &line)
{
    const qsizetype eq = line.indexOf(u'=');
    return eq < 0 ? QStringView(line) : QStringView(line).left(eq);
}

QStringView restOf(const QString &line)
{
    const qsizetype eq = line.indexOf(u'=');
    return eq < 0 ? QStringView() : QStringView(line).mid(eq + 1);
}

} // namespace

QString fieldName(const QString &line)
{
    const qsizetype eq = line.indexOf(u'=');
    return eq < 0 ? QString() : line.left(eq);
}

QString fieldValue(const QString &line)
{
    const qsizetype eq = line.indexOf(u'=');
    return eq < 0 ? line : line.mid(eq + 1);
}

bool signOrderLess(const QString &a, const QString &b)
{
    if (int c = compareAsciiNoCase(nameOf(a), nameOf(b)))
        return c < 0;
    if (int c = compareAsciiNoCase(restOf(a), restOf(b)))
        return c < 0;
    // The last tie-break is an exact comparison, so lines differing only in case still get a fixed
    // order; stable_sort keeps identical lines in input order.
    return a < b;
}

QString signedText(const QStringList &lines)
{
    QStringList sorted = lines;
    std::stable_sort(sorted.begin(), sorted.end(), signOrderLess);
    QString out;
    for (const QString &l : sorted)
        out += fieldValue(l);
    return out;
}

QString md5Hex(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

QString signDigest(const QStringList &lines)
{
    return md5Hex(signedText(lines));
}

} // namespace vemo
