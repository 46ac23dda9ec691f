#pragma once

#include <QList>
#include <QString>

namespace vemo {

// One column of a grid's layout: its field and width.
struct GridColumnLayout {
    QString field;
    int width = 0;
};

// Marker key of a section that holds a saved layout; display styling leaves
// the column widths of such a grid alone.
inline constexpr char GridLayoutMarkerKey[] = "(Default)";

// Folder of the layout files: the program's folder unless a test set another
// (an empty text restores the program's folder).
QString gridLayoutFolder();
void setGridLayoutFolder(const QString &folder);
// "<folder>/<fileName>.ini".
QString gridLayoutPath(const QString &fileName);

// Writes the columns, given in their visual order, into the section: the
// section is emptied first, then holds the marker key and one key per field,
// "<visual index>,<width>". False when the file could not be written.
bool saveGridLayout(const QString &path, const QString &section, const QList<GridColumnLayout> &visualOrder,
                    QString *error = nullptr);

// Rearranges `columns` (the grid's columns in their current order, with their
// current widths) after the section: columns found there take their saved
// order and width; a column the section does not name keeps its place and
// width. False, and `columns` unchanged, when the file or the section holds
// no saved layout.
bool restoreGridLayout(const QString &path, const QString &section, QList<GridColumnLayout> &columns);

// True when the section holds a saved layout (its marker key).
bool gridLayoutSaved(const QString &path, const QString &section);

} // namespace vemo
