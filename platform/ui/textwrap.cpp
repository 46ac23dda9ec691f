/*
 * Rewrites each line so its last two word characters are glued with word joiners, letting a
 * wrapping label never strand one character on the final row.
 */
#include "textwrap.h"

#include <QStringList>

namespace vemo {

namespace {

bool isWordCharacter(QChar c)
{
    // The joiner itself is not a word character, so text already processed is skipped over rather
    // than glued again.
    return !c.isSpace() && !c.isPunct() && !c.isSymbol() && c != QChar(0x2060);
}

QString keepTogether(const QString &line)
{
    qsizetype last = line.size() - 1;
    while (last >= 0 && !isWordCharacter(line[last]))
        --last;
    // before is the word character preceding the last one; a line with fewer than two word
    // characters is returned unchanged.
    qsizetype before = last - 1;
    while (before >= 0 && !isWordCharacter(line[before]))
        --before;
    if (before < 0)
        return line;
    QString out = line.left(before + 1);
    // A joiner goes before every character after before up to last, punctuation between them
    // included, so no break fits anywhere in that span. Example: "权限。" gives "权", U+2060, "限。".
    for (qsizetype i = before + 1; i <= last; ++i) {
        out += QChar(0x2060);
        out += line[i];
    }
    return out + line.mid(last + 1);
}

} // namespace

QString KeepLastCharactersTogether(const QString &text)
{
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString &line : lines)
        line = keepTogether(line);
    return lines.join(QLatin1Char('\n'));
}

} // namespace vemo
