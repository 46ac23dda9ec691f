#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace vemo {

// INI file in the Windows style: sections and keys are matched without regard
// to case, values are taken verbatim (no quoting, no lists), the text is UTF-8,
// and comments and unknown lines survive a rewrite. The file is read once when
// opened; every write rewrites it at once.
class IniFile {
public:
    struct Entry {
        QString section;
        QString key;
        QString value;
    };

    explicit IniFile(QString path);

    const QString &fileName() const { return m_path; }

    bool sectionExists(const QString &section) const;
    bool keyExists(const QString &section, const QString &key) const;
    QStringList keys(const QString &section) const;

    QString readString(const QString &section, const QString &key, const QString &def = {}) const;
    // A value that is not a whole number reads as the default.
    int readInteger(const QString &section, const QString &key, int def) const;
    // Decimal point only; a value that is not a number reads as the default.
    double readFloat(const QString &section, const QString &key, double def) const;
    // "0" is false, any other whole number true; anything else the default.
    bool readBool(const QString &section, const QString &key, bool def) const;

    // Each write changes the text in memory and rewrites the file; false when
    // the file could not be written (the memory copy then stays unchanged).
    bool writeString(const QString &section, const QString &key, const QString &value);
    bool writeInteger(const QString &section, const QString &key, int value);
    bool writeFloat(const QString &section, const QString &key, double value);
    bool writeBool(const QString &section, const QString &key, bool value);
    // Several keys in one rewrite: all land or none. Refused (false, nothing
    // written) when a section, key or value holds a line break, a key holds
    // "=", or a section holds "]".
    bool writeEntries(const QList<Entry> &entries);
    bool deleteKey(const QString &section, const QString &key);

    // Text of the last failed write, empty after a good one.
    const QString &lastError() const { return m_error; }

    // The file's text as it would be written now.
    QString text() const;

    // Number text as written for floats: shortest form, decimal point.
    static QString floatText(double value);

private:
    struct Line {
        enum Kind { Other, Section, Key } kind = Other;
        QString raw;   // verbatim text for Other and Section lines
        QString name;  // section name or key
        QString value; // key value
    };

    int findSection(const QString &section) const;
    int findKey(const QString &section, const QString &key) const;
    static QString textOf(const QList<Line> &lines);
    static void setIn(QList<Line> &lines, const QString &section, const QString &key, const QString &value);
    bool save(const QList<Line> &lines);

    QString m_path;
    QList<Line> m_lines;
    bool m_bom = false;
    QString m_error;
};

} // namespace vemo
