#pragma once

#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "dataset.h"

class QTableView;
class QHeaderView;

namespace vemo {

class MemDataset;
class GridModel;
class GridFooter;

// One column of a grid: the field it shows and how.
struct GridColumn {
    QString field;        // field name in the dataset
    QString title;        // caption; the field's title when empty
    int width = 80;       // pixels
    bool visible = true;
    bool link = false;    // cells look like links and emit linkClicked (those showing a text)
    bool sum = false;     // footer shows the column's sum (numeric fields)
};

// The data-aware grid of the lists: a table view over a MemDataset with
// title clicks, link cells, double clicks, an optional footer row of sums,
// movable and resizable columns and hidden columns. The grid's object name
// names its section in the layout file; the inner view carries the same name.
class DataGrid : public QWidget {
    Q_OBJECT
public:
    explicit DataGrid(QWidget *parent = nullptr);
    ~DataGrid() override;

    // Binds the dataset (not owned). Without columns of its own the grid
    // shows one column per field.
    void setDataset(MemDataset *ds);
    MemDataset *dataset() const { return m_ds; }

    // Columns in their creation (logical) order.
    int addColumn(const GridColumn &c);
    void setColumns(const QList<GridColumn> &columns);
    int columnCount() const { return int(m_columns.size()); }
    GridColumn column(int logical) const;
    int columnIndex(const QString &field) const; // logical index; -1 when absent
    QString columnTitle(int logical) const;
    void setColumnTitle(const QString &field, const QString &title);

    void setColumnVisible(const QString &field, bool visible);
    bool columnVisible(const QString &field) const;
    void setColumnWidth(const QString &field, int width);
    int columnWidth(const QString &field) const;
    // Moves a column to a visual position.
    void moveColumn(const QString &field, int visualIndex);
    // Field names in their visual order, hidden columns included.
    QStringList visualOrder() const;
    // Logical indexes of the visible columns in their visual order.
    QList<int> visibleColumnsInOrder() const;

    void setFooterVisible(bool on);
    bool footerVisible() const;
    // The footer's text for a column: its sum, its fixed label, or empty.
    QString footerText(const QString &field) const;
    // A fixed footer text for a column that does not sum.
    void setFooterLabel(const QString &field, const QString &label);
    void setFooterColor(const QColor &color);

    QTableView *view() const { return m_view; }
    QHeaderView *header() const;
    // Width of the row numbers' column (when shown): the largest number of
    // the rows held, in the column's font, with the header's margins.
    int rowNumberWidth() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

signals:
    void titleClicked(const QString &field);
    void linkClicked(const QString &field, int row);
    void cellDoubleClicked(const QString &field, int row);

private:
    void rebuild();
    void fitRowNumbers();
    void syncCurrentFromDataset(int row);
    int fieldOf(int logical) const;

    friend class GridModel;
    friend class GridFooter;
    QPointer<MemDataset> m_ds;
    QList<GridColumn> m_columns;
    QHash<QString, QString> m_footerLabels;
    QTableView *m_view;
    GridModel *m_model;
    GridFooter *m_footer;
    bool m_syncing = false;
};

// Saves (restore false) or restores (restore true) the grid's column order
// and widths in "<program folder>/<fileName>.ini", section named after the
// grid's object name. A missing file or section changes nothing. Returns
// false when a save could not be written.
bool GridLayoutIni(DataGrid *grid, const QString &fileName, bool restore);

// Writes the grid's visible columns, in their visual order, and every row of
// its dataset into a workbook the user names. See ExportDatasetToExcel.
void ExportGridToExcel(DataGrid *grid, const QString &title);

} // namespace vemo
