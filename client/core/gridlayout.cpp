/*
 * Stores and reapplies a grid's column order and widths as keys of one ini section in the layout
 * folder. saveGridLayout writes a marker key plus one "index,width" key per field, then deletes
 * the section's keys for fields it did not write. gridLayoutSaved and restoreGridLayout check for
 * the marker before they read anything. The folder is one process-wide value held in a
 * function-local static, so setGridLayoutFolder changes every path built after it.
 */
#include "gridlayout.h"

#include "inifile.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <algorithm>

namespace vemo {

namespace {

QString &folderOverride()
{
    static QString folder;
    return folder;
}

const QString markerKey()
{
    return QString::fromLatin1(GridLayoutMarkerKey);
}

} // namespace

QString gridLayoutFolder()
{
    if (!folderOverride().isEmpty())
        return folderOverride();
    return QCoreApplication::applicationDirPath();
}

void setGridLayoutFolder(const QString &folder)
{
    folderOverride() = folder;
}

QString gridLayoutPath(const QString &fileName)
{
    return gridLayoutFolder() + u'/' + fileName + QStringLiteral(".ini");
}

bool saveGridLayout(const QString &path, const QString &section, const QList<GridColumnLayout> &visualOrder,
                    QString *error)
{
    IniFile ini(path);
    QList<IniFile::Entry> entries;
    // The marker's value is the column count. For example, columns A (width 80) and B (width 120)
    // give "(Default)=2", "A=0,80" and "B=1,120".
    entries.append({section, markerKey(), QString::number(visualOrder.size())});
    QStringList written{markerKey()};
    for (int i = 0; i < visualOrder.size(); ++i) {
        entries.append({section, visualOrder[i].field, QStringLiteral("%1,%2").arg(i).arg(visualOrder[i].width)});
        written << visualOrder[i].field;
    }
    if (!ini.writeEntries(entries)) {
        if (error)
            *error = ini.lastError();
        return false;
    }
    // Keys of columns that are no longer there.
    for (const QString &key : ini.keys(section)) {
        // Fields match case-insensitively, so a key stored as "Amount" is kept for a column
        // "amount". The first deletion that fails stops the save with the ini's error.
        if (!written.contains(key, Qt::CaseInsensitive) && !ini.deleteKey(section, key)) {
            if (error)
                *error = ini.lastError();
            return false;
        }
    }
    return true;
}

bool gridLayoutSaved(const QString &path, const QString &section)
{
    // Without the file, false comes back before any IniFile is opened.
    if (!QFileInfo::exists(path))
        return false;
    return IniFile(path).keyExists(section, markerKey());
}

bool restoreGridLayout(const QString &path, const QString &section, QList<GridColumnLayout> &columns)
{
    if (!QFileInfo::exists(path))
        return false;
    const IniFile ini(path);
    if (!ini.keyExists(section, markerKey()))
        return false;

    struct Saved {
        int column;
        int index;
    };
    QList<Saved> saved;
    QList<bool> isSaved(columns.size(), false);
    QList<GridColumnLayout> result = columns;
    for (int c = 0; c < columns.size(); ++c) {
        if (!ini.keyExists(section, columns[c].field))
            continue;
        const QStringList parts = ini.readString(section, columns[c].field).split(u',');
        // A value without exactly one comma, with non-numbers, or with a negative index or width
        // is skipped, and that column counts as unsaved.
        if (parts.size() != 2)
            continue;
        bool okIndex = false, okWidth = false;
        const int index = parts[0].trimmed().toInt(&okIndex);
        const int width = parts[1].trimmed().toInt(&okWidth);
        if (!okIndex || !okWidth || index < 0 || width < 0)
            continue;
        saved.append({c, index});
        isSaved[c] = true;
        result[c].width = width;
    }
    // The sort is stable, so two columns saved with the same index keep their current relative
    // order.
    std::stable_sort(saved.begin(), saved.end(), [](const Saved &a, const Saved &b) { return a.index < b.index; });

    // Unsaved columns stay where they are; saved ones fill the other places
    // in their saved order.
    QList<GridColumnLayout> ordered(columns.size());
    QList<bool> taken(columns.size(), false);
    for (int c = 0; c < columns.size(); ++c) {
        if (!isSaved[c]) {
            ordered[c] = result[c];
            taken[c] = true;
        }
    }
    // There are exactly as many saved columns as free slots, so slot never runs past the end.
    // Example: columns A,B,C with C=0, A=1 and B not named. B stays at place 1, C fills slot 0 and
    // A slot 2, giving C,B,A.
    int slot = 0;
    for (const Saved &s : saved) {
        while (taken[slot])
            ++slot;
        ordered[slot] = result[s.column];
        taken[slot] = true;
    }
    columns = ordered;
    return true;
}

} // namespace vemo
