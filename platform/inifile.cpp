/*
 * Loads a text settings file of bracketed sections and name=value rows into a list of Line
 * records, each keeping its raw text beside the parsed kind, name and value. Reads scan that list
 * in order, comparing names without case. Every write copies the list, changes the copy through
 * setIn or removeAt, renders it with textOf and replaces the file through QSaveFile. The list is
 * replaced only when the save succeeds, so a failed write leaves the object unchanged and its
 * reason in m_error; rows other than keys are written back as read.
 */
#include "inifile.h"

#include <QFile>
#include <QSaveFile>

#include <cmath>

namespace vemo {

namespace {

bool sameName(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Only spaces and tabs are removed at the front, and carriage returns as well at the end; other
// whitespace stays.
QString trimSpaces(const QString &s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && (s[b] == u' ' || s[b] == u'\t'))
        ++b;
    while (e > b && (s[e - 1] == u' ' || s[e - 1] == u'\t' || s[e - 1] == u'\r'))
        --e;
    return s.mid(b, e - b);
}

} // namespace

IniFile::IniFile(QString path) : m_path(std::move(path))
{
    QFile f(m_path);
    // A missing or unreadable file leaves the object empty, and a later write creates the file.
    if (!f.open(QIODevice::ReadOnly))
        return;
    QByteArray bytes = f.readAll();
    // The three-byte prefix is removed from the text and remembered in m_bom so save writes it
    // back.
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        m_bom = true;
        bytes.remove(0, 3);
    }
    const QString all = QString::fromUtf8(bytes);
    QStringList rows = all.split(u'\n');
    // Dropping the empty piece after a final newline keeps that newline from becoming a blank row.
    if (!rows.isEmpty() && rows.last().isEmpty())
        rows.removeLast();
    for (QString row : rows) {
        if (row.endsWith(u'\r'))
            row.chop(1);
        Line line;
        line.raw = row;
        const QString t = trimSpaces(row);
        // "[ Main ]" gives the section name "Main".
        if (t.startsWith(u'[') && t.endsWith(u']')) {
            line.kind = Line::Section;
            line.name = trimSpaces(t.mid(1, t.size() - 2));
        } else if (!t.isEmpty() && t[0] != u';' && t[0] != u'#' && t.contains(u'=')) {
            // The split is at the first '=', so "a = b=c" gives name "a" and value "b=c".
            const qsizetype eq = t.indexOf(u'=');
            line.kind = Line::Key;
            line.name = trimSpaces(t.left(eq));
            line.value = trimSpaces(t.mid(eq + 1));
        }
        m_lines.append(line);
    }
}

int IniFile::findSection(const QString &section) const
{
    for (int i = 0; i < m_lines.size(); ++i)
        if (m_lines[i].kind == Line::Section && sameName(m_lines[i].name, section))
            return i;
    return -1;
}

int IniFile::findKey(const QString &section, const QString &key) const
{
    // Rows before the first section header belong to no section and are never found; when a
    // section appears twice, both blocks are searched and the first matching key wins.
    bool inSection = false;
    for (int i = 0; i < m_lines.size(); ++i) {
        const Line &l = m_lines[i];
        if (l.kind == Line::Section)
            inSection = sameName(l.name, section);
        else if (inSection && l.kind == Line::Key && sameName(l.name, key))
            return i;
    }
    return -1;
}

bool IniFile::sectionExists(const QString &section) const
{
    return findSection(section) >= 0;
}

bool IniFile::keyExists(const QString &section, const QString &key) const
{
    return findKey(section, key) >= 0;
}

QStringList IniFile::keys(const QString &section) const
{
    QStringList out;
    bool inSection = false;
    for (const Line &l : m_lines) {
        if (l.kind == Line::Section)
            inSection = sameName(l.name, section);
        else if (inSection && l.kind == Line::Key)
            out << l.name;
    }
    return out;
}

QString IniFile::readString(const QString &section, const QString &key, const QString &def) const
{
    const int i = findKey(section, key);
    return i < 0 ? def : m_lines[i].value;
}

int IniFile::readInteger(const QString &section, const QString &key, int def) const
{
    const int i = findKey(section, key);
    if (i < 0)
        return def;
    bool ok = false;
    const QString v = m_lines[i].value;
    int n = v.toInt(&ok);
    // Hexadecimal is tried only after decimal fails: "0x1F" and "$1F" both give 31, and text that
    // fits neither gives def.
    if (!ok && (v.startsWith(u"0x") || v.startsWith(u"0X") || v.startsWith(u'$')))
        n = v.mid(v.startsWith(u'$') ? 1 : 2).toInt(&ok, 16);
    return ok ? n : def;
}

double IniFile::readFloat(const QString &section, const QString &key, double def) const
{
    const int i = findKey(section, key);
    if (i < 0)
        return def;
    bool ok = false;
    const double d = m_lines[i].value.toDouble(&ok);
    // NaN and infinity read back as def.
    return ok && std::isfinite(d) ? d : def;
}

bool IniFile::readBool(const QString &section, const QString &key, bool def) const
{
    const int i = findKey(section, key);
    if (i < 0)
        return def;
    bool ok = false;
    // Only integers count: "2" is true, "0" false, and "true" gives def.
    const int n = m_lines[i].value.toInt(&ok);
    return ok ? n != 0 : def;
}

void IniFile::setIn(QList<Line> &lines, const QString &section, const QString &key, const QString &value)
{
    bool inSection = false;
    int sectionAt = -1;
    int lastInSection = -1;
    for (int i = 0; i < lines.size(); ++i) {
        Line &l = lines[i];
        if (l.kind == Line::Section) {
            inSection = sameName(l.name, section);
            // sectionAt only records the first header; lastInSection moves to every non-blank row
            // of each block with that name, so a new key goes after the last such row and before
            // trailing blank rows: for "[a]", "x=1", "", "[b]" it is inserted at index 2.
            if (inSection && sectionAt < 0) {
                sectionAt = i;
                lastInSection = i;
            }
        } else if (inSection) {
            if (l.kind == Line::Key && sameName(l.name, key)) {
                // Only the first match changes; textOf writes it back as name=value, dropping its
                // original spacing.
                l.value = value;
                return;
            }
            if (!trimSpaces(l.raw).isEmpty() || l.kind == Line::Key)
                lastInSection = i;
        }
    }
    Line nl;
    nl.kind = Line::Key;
    nl.name = key;
    nl.value = value;
    // A missing section is appended at the end of the file with the key under it, with no blank
    // row before it.
    if (sectionAt < 0) {
        Line sl;
        sl.kind = Line::Section;
        sl.name = section;
        sl.raw = u'[' + section + u']';
        lines.append(sl);
        lines.append(nl);
    } else {
        lines.insert(lastInSection + 1, nl);
    }
}

QString IniFile::textOf(const QList<Line> &lines)
{
    QString out;
    for (const Line &l : lines) {
        // Every row ends with '\n', so a file read with CRLF endings is written back with LF only.
        out += l.kind == Line::Key ? l.name + u'=' + l.value : l.raw;
        out += u'\n';
    }
    return out;
}

QString IniFile::text() const
{
    return textOf(m_lines);
}

bool IniFile::save(const QList<Line> &lines)
{
    const QString out = textOf(lines);
    QSaveFile f(m_path);
    if (!f.open(QIODevice::WriteOnly)) {
        m_error = f.errorString();
        return false;
    }
    QByteArray bytes = out.toUtf8();
    if (m_bom)
        bytes.prepend("\xEF\xBB\xBF");
    // A short write or failed commit leaves the old file in place, since QSaveFile replaces it
    // only on commit.
    if (f.write(bytes) != bytes.size() || !f.commit()) {
        m_error = f.errorString();
        return false;
    }
    m_error.clear();
    // The lines are adopted only after the commit, so memory and disk agree after both success and
    // failure.
    m_lines = lines;
    return true;
}

bool IniFile::writeEntries(const QList<Entry> &entries)
{
    // A line break would add lines of its own to the file, and a key with
    // "=" would read back as another key.
    const auto breaksLine = [](const QString &s) { return s.contains(u'\n') || s.contains(u'\r'); };
    // All entries are checked before any is applied, so one bad entry writes nothing.
    for (const Entry &e : entries) {
        if (breaksLine(e.section) || breaksLine(e.key) || breaksLine(e.value) || e.key.contains(u'=')
            || e.section.contains(u']')) {
            m_error = QStringLiteral("line break, \"=\" or \"]\" in a section, key or value");
            return false;
        }
    }
    // All entries go into one copy and one save.
    QList<Line> lines = m_lines;
    for (const Entry &e : entries)
        setIn(lines, e.section, e.key, e.value);
    return save(lines);
}

bool IniFile::writeString(const QString &section, const QString &key, const QString &value)
{
    return writeEntries({{section, key, value}});
}

bool IniFile::writeInteger(const QString &section, const QString &key, int value)
{
    return writeString(section, key, QString::number(value));
}

QString IniFile::floatText(double value)
{
    // Fifteen significant digits: 0.1 gives "0.1" and 1e20 gives "1e+20".
    return QString::number(value, 'g', 15);
}

bool IniFile::writeFloat(const QString &section, const QString &key, double value)
{
    return writeString(section, key, floatText(value));
}

bool IniFile::writeBool(const QString &section, const QString &key, bool value)
{
    return writeString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

bool IniFile::deleteKey(const QString &section, const QString &key)
{
    const int i = findKey(section, key);
    // A missing key counts as deleted and the file is not touched; only the first match is
    // removed.
    if (i < 0)
        return true;
    QList<Line> lines = m_lines;
    lines.removeAt(i);
    return save(lines);
}

} // namespace vemo
