#pragma once

#include <QString>
#include <QStringList>

namespace vemo {

// Request signing shared by the client and the stand-in service.
// Lines are "name=value"; the name is the text before the first "=", the
// value the text after it (a line without "=" is all value).

QString fieldName(const QString &line);
QString fieldValue(const QString &line);

// Sort order of signed lines: names compared ignoring ASCII case, the end of
// the name ranking below every character (so "p" comes before "page"); ties
// by the rest of the line, then by the line itself.
bool signOrderLess(const QString &a, const QString &b);

// The values of the lines in sign order, joined with nothing between them.
QString signedText(const QStringList &lines);

// Lower-case hexadecimal MD5 of the UTF-8 bytes of signedText(lines).
QString signDigest(const QStringList &lines);

// Lower-case hexadecimal MD5 of the UTF-8 bytes of a text.
QString md5Hex(const QString &text);

} // namespace vemo
