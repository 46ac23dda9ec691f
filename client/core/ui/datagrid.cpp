/*
 * Implements a table view over a MemDataset with its own column list, a footer of sums or labels,
 * row-number sizing and current-row syncing. It also saves, restores and exports the column
 * layout. DataGrid keeps m_columns, indexed by logical column, as the one list that GridModel and
 * GridFooter read. The header's moves and resizes are mapped back onto it, with widths written
 * into its entries. Dataset signals reset the model or refresh rows, and the view's current row
 * and the dataset's follow each other under the m_syncing guard. GridLayoutIni and
 * ExportGridToExcel use only the grid's methods.
 */
#include "datagrid.h"

#include "dataset.h"
#include "decimal.h"
#include "dialogs.h"
#include "export.h"
#include "gridlayout.h"

#include <QAbstractTableModel>
#include <QEvent>
#include <QFont>
#include <QFontMetrics>
#include <QHeaderView>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace vemo {

// Table model over the grid's columns.
class GridModel : public QAbstractTableModel {
public:
    // The model is a child of the grid and reads the grid's members directly; it keeps no data of
    // its own.
    explicit GridModel(DataGrid *g) : QAbstractTableModel(g), m_grid(g) {}

    void resetAll()
    {
        // An empty reset is enough, because every count and value is read from the grid on the
        // next query.
        beginResetModel();
        endResetModel();
    }

    int rowCount(const QModelIndex &parent = {}) const override
    {
        // No dataset means no rows. The table is flat, so a valid parent has no children.
        return parent.isValid() || !m_grid->m_ds ? 0 : m_grid->m_ds->recordCount();
    }
    int columnCount(const QModelIndex &parent = {}) const override
    {
        return parent.isValid() ? 0 : int(m_grid->m_columns.size());
    }
    QVariant data(const QModelIndex &index, int role) const override
    {
        const MemDataset *ds = m_grid->m_ds;
        if (!ds || !index.isValid())
            return {};
        const int f = m_grid->fieldOf(index.column());
        // A column whose field the dataset lacks shows empty cells.
        if (f < 0)
            return {};
        const GridColumn &c = m_grid->m_columns[index.column()];
        switch (role) {
        case Qt::DisplayRole:
            return ds->displayText(index.row(), f);
        case Qt::EditRole:
            return ds->value(index.row(), f);
        case Qt::TextAlignmentRole:
            // Numeric fields are right-aligned and all other fields left-aligned, both centred
            // vertically.
            return QVariant::fromValue(Qt::AlignVCenter
                                       | (ds->fields()[f].numeric() ? Qt::AlignRight : Qt::AlignLeft));
        case Qt::ForegroundRole:
            // Link columns are drawn blue and underlined in the view's own font.
            if (c.link)
                return QColor(0, 0, 255);
            return {};
        case Qt::FontRole:
            if (c.link) {
                QFont font = m_grid->m_view->font();
                font.setUnderline(true);
                return font;
            }
            return {};
        default:
            return {};
        }
    }
    QVariant headerData(int section, Qt::Orientation o, int role) const override
    {
        // Captions come from columnTitle: the column's title, then the field's title, then the
        // field name.
        if (o == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < m_grid->m_columns.size())
            return m_grid->columnTitle(section);
        return QAbstractTableModel::headerData(section, o, role);
    }

private:
    DataGrid *m_grid;
};

// The footer row of sums, drawn under the sections of the grid's header.
class GridFooter : public QWidget {
public:
    explicit GridFooter(DataGrid *g) : QWidget(g), m_grid(g) {}

    QSize sizeHint() const override
    {
        // One text line plus 8 pixels of padding; the layout decides the width.
        return {100, fontMetrics().height() + 8};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), palette().window());
        p.setPen(palette().mid().color());
        p.drawLine(0, 0, width(), 0);
        p.setPen(palette().windowText().color());
        QHeaderView *h = m_grid->header();
        // Section positions are relative to the header's viewport. Adding the frame and, when
        // shown, the row-number column lines each sum up under its column.
        const int offset = m_grid->m_view->frameWidth()
                           + (m_grid->m_view->verticalHeader()->isVisible() ? m_grid->m_view->verticalHeader()->width()
                                                                            : 0);
        for (int i = 0; i < m_grid->m_columns.size(); ++i) {
            const GridColumn &c = m_grid->m_columns[i];
            // Hidden sections, and columns with neither a sum nor a label, stay blank.
            if (h->isSectionHidden(i) || (!c.sum && !m_grid->m_footerLabels.contains(c.field)))
                continue;
            // sectionViewportPosition follows horizontal scrolling, which is why scrolling, moving
            // and resizing sections all repaint the footer.
            const QRect r(offset + h->sectionViewportPosition(i), 0, h->sectionSize(i), height());
            // Sums are right-aligned and labels left-aligned, 3 pixels in from the section edges.
            p.drawText(r.adjusted(3, 0, -3, 0), (c.sum ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter,
                       m_grid->footerText(c.field));
        }
    }

private:
    DataGrid *m_grid;
};

DataGrid::DataGrid(QWidget *parent) : QWidget(parent), m_view(new QTableView(this))
{
    m_model = new GridModel(this);
    m_footer = new GridFooter(this);
    // The footer starts hidden until setFooterVisible shows it.
    m_footer->hide();
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_view);
    layout->addWidget(m_footer);

    m_view->setModel(m_model);
    // Scroll bars whose thumb stands out from its track.
    m_view->horizontalScrollBar()->setStyleSheet(QStringLiteral(
        "QScrollBar:horizontal{background:#e9edf2;height:16px;margin:0 16px;border:none;}"
        "QScrollBar::handle:horizontal{background:#8d9bad;min-width:40px;border-radius:5px;margin:3px 1px;}"
        "QScrollBar::handle:horizontal:hover{background:#6b7b90;}"
        "QScrollBar::add-line:horizontal{width:16px;subcontrol-position:right;subcontrol-origin:margin;"
        "background:#d6dde6;border:none;}"
        "QScrollBar::sub-line:horizontal{width:16px;subcontrol-position:left;subcontrol-origin:margin;"
        "background:#d6dde6;border:none;}"
        "QScrollBar::left-arrow:horizontal,QScrollBar::right-arrow:horizontal{width:6px;height:6px;"
        "background:#6b7b90;border-radius:3px;}"
        "QScrollBar::add-page:horizontal,QScrollBar::sub-page:horizontal{background:none;}"));
    // The view takes on the grid's object name each time the grid's name changes.
    connect(this, &QObject::objectNameChanged, m_view, [this](const QString &name) { m_view->setObjectName(name); });
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setSelectionMode(QAbstractItemView::SingleSelection);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->setMouseTracking(true);
    m_view->verticalHeader()->hide();
    QHeaderView *h = m_view->horizontalHeader();
    h->setSectionsMovable(true);
    h->setSectionsClickable(true);
    h->setSectionResizeMode(QHeaderView::Interactive);
    h->setHighlightSections(false);

    connect(h, &QHeaderView::sectionClicked, this, [this](int logical) {
        // The signal carries the column's field rather than its position, so handlers do not
        // depend on the visual order.
        if (logical >= 0 && logical < m_columns.size())
            emit titleClicked(m_columns[logical].field);
    });
    auto repaintFooter = [this] { m_footer->update(); };
    connect(h, &QHeaderView::sectionResized, this, [this, repaintFooter](int logical, int, int size) {
        // The user's resize is written back into the column list. A size of 0 leaves the stored
        // width, so a column keeps its width while its section has none.
        if (logical >= 0 && logical < m_columns.size() && size > 0)
            m_columns[logical].width = size;
        repaintFooter();
    });
    connect(h, &QHeaderView::sectionMoved, this, repaintFooter);
    connect(m_view->horizontalScrollBar(), &QScrollBar::valueChanged, this, repaintFooter);
    // A link cell is a link only while it shows a text.
    auto isLink = [this](const QModelIndex &index) {
        // value() makes an index outside the list count as no link.
        return index.isValid() && m_columns.value(index.column()).link
               && !index.data(Qt::DisplayRole).toString().isEmpty();
    };
    connect(m_view, &QTableView::clicked, this, [this, isLink](const QModelIndex &index) {
        if (isLink(index))
            emit linkClicked(m_columns[index.column()].field, index.row());
    });
    connect(m_view, &QTableView::doubleClicked, this, [this](const QModelIndex &index) {
        if (index.isValid())
            emit cellDoubleClicked(m_columns[index.column()].field, index.row());
    });
    // The row numbers: their column fits the largest number shown.
    m_view->verticalHeader()->installEventFilter(this);
    connect(m_model, &QAbstractItemModel::modelReset, this, &DataGrid::fitRowNumbers);
    connect(m_model, &QAbstractItemModel::rowsInserted, this, &DataGrid::fitRowNumbers);
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, &DataGrid::fitRowNumbers);
    connect(m_view, &QTableView::entered, this, [this, isLink](const QModelIndex &index) {
        // The entered signal fires on hover without a button held only because of the mouse
        // tracking set above.
        m_view->viewport()->setCursor(isLink(index) ? Qt::PointingHandCursor : Qt::ArrowCursor);
    });
    connect(m_view->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &current) {
                // m_syncing stops an echo. Setting the dataset's row fires currentChanged, which
                // would otherwise call syncCurrentFromDataset straight back.
                if (m_syncing || !m_ds)
                    return;
                m_syncing = true;
                m_ds->setCurrentRow(current.isValid() ? current.row() : -1);
                m_syncing = false;
            });
}

// Disconnecting from the dataset first keeps its signals from reaching this grid's lambdas during
// teardown.
DataGrid::~DataGrid()
{
    // The view and the footer read the columns: they go before the members.
    if (m_ds)
        disconnect(m_ds, nullptr, this, nullptr);
    delete m_view;
    delete m_footer;
    delete m_model;
}

void DataGrid::setDataset(MemDataset *ds)
{
    if (m_ds)
        disconnect(m_ds, nullptr, this, nullptr);
    m_ds = ds;
    if (ds) {
        // Columns are built from the dataset's fields only when the grid has none, so columns set
        // beforehand survive a dataset change.
        if (m_columns.isEmpty()) {
            for (const FieldDef &f : ds->fields()) {
                GridColumn c;
                c.field = f.name;
                m_columns.append(c);
            }
        }
        connect(ds, &MemDataset::reset, this, [this] {
            // A reload keeps the columns where the user scrolled them.
            QScrollBar *across = m_view->horizontalScrollBar();
            const int x = across->value();
            m_model->resetAll();
            across->setValue(x);
            m_footer->update();
        });
        connect(ds, &MemDataset::rowChanged, this, [this](int row) {
            // A changed row refreshes all its columns, and the footer too, since its sums may have
            // changed.
            emit m_model->dataChanged(m_model->index(row, 0), m_model->index(row, m_model->columnCount() - 1));
            m_footer->update();
        });
        connect(ds, &MemDataset::currentChanged, this, &DataGrid::syncCurrentFromDataset);
        connect(ds, &QObject::destroyed, this, [this] { m_model->resetAll(); });
    }
    // rebuild applies the column list to the header and resets the model for the new dataset.
    rebuild();
}

int DataGrid::rowNumberWidth() const
{
    QHeaderView *rows = m_view->verticalHeader();
    const int largest = std::max(1, m_model->rowCount());
    const int margin = rows->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, rows);
    // Example: 1234 rows measure the text "1234", and an empty grid still measures "1". The
    // style's header margin is added on both sides, plus 6 pixels.
    return QFontMetrics(rows->font()).horizontalAdvance(QString::number(largest)) + 2 * margin + 6;
}

void DataGrid::fitRowNumbers()
{
    QHeaderView *rows = m_view->verticalHeader();
    // A hidden row-number column is left alone; the event filter fits it when it is shown.
    if (!rows->isHidden())
        rows->setFixedWidth(rowNumberWidth());
}

bool DataGrid::eventFilter(QObject *watched, QEvent *event)
{
    // A font change alters the width of the digits, and showing the header fits it to the current
    // row count.
    if (watched == m_view->verticalHeader() && (event->type() == QEvent::FontChange || event->type() == QEvent::Show))
        fitRowNumbers();
    return QWidget::eventFilter(watched, event);
}

void DataGrid::syncCurrentFromDataset(int row)
{
    if (m_syncing)
        return;
    m_syncing = true;
    // A negative row leaves the view with no current cell.
    if (row < 0)
        m_view->selectionModel()->clearCurrentIndex();
    else {
        // The current column is kept. With none, the first visible column in visual order is used,
        // or 0 when every column is hidden.
        int col = m_view->currentIndex().isValid() ? m_view->currentIndex().column() : -1;
        if (col < 0) {
            const QList<int> vis = visibleColumnsInOrder();
            col = vis.isEmpty() ? 0 : vis.first();
        }
        // The row comes into view; the columns stay where they were scrolled.
        QScrollBar *across = m_view->horizontalScrollBar();
        const int x = across->value();
        m_view->setCurrentIndex(m_model->index(row, col));
        across->setValue(x);
    }
    m_syncing = false;
}

int DataGrid::addColumn(const GridColumn &c)
{
    m_columns.append(c);
    const int logical = int(m_columns.size()) - 1;
    // The reset makes the header create the new section before it is moved, sized and hidden.
    m_model->resetAll();
    QHeaderView *h = header();
    // A new section may come up anywhere in the visual order: put it last.
    h->moveSection(h->visualIndex(logical), logical);
    h->resizeSection(logical, c.width);
    h->setSectionHidden(logical, !c.visible);
    // Stored explicitly, so that a width of 0, which the resize handler skips, is kept too.
    m_columns[logical].width = c.width;
    m_footer->update();
    // The new column's logical index is its place in m_columns.
    return logical;
}

void DataGrid::setColumns(const QList<GridColumn> &columns)
{
    m_columns = columns;
    rebuild();
}

void DataGrid::rebuild()
{
    const QList<GridColumn> cols = m_columns; // resizing writes back into m_columns
    m_model->resetAll();
    QHeaderView *h = header();
    for (int i = 0; i < cols.size(); ++i) {
        // The header's visual order is reset to the list's order, so after rebuild visual position
        // i shows column i.
        const int v = h->visualIndex(i);
        if (v != i)
            h->moveSection(v, i);
    }
    for (int i = 0; i < cols.size(); ++i) {
        h->resizeSection(i, cols[i].width);
        h->setSectionHidden(i, !cols[i].visible);
    }
    // Putting the copy back discards any width written by the resize handler during the loops.
    m_columns = cols;
    m_footer->update();
}

GridColumn DataGrid::column(int logical) const
{
    // value() gives a default column for an index outside the list.
    return m_columns.value(logical);
}

int DataGrid::columnIndex(const QString &field) const
{
    for (int i = 0; i < m_columns.size(); ++i)
        if (m_columns[i].field == field)
            return i;
    return -1;
}

QString DataGrid::columnTitle(int logical) const
{
    if (logical < 0 || logical >= m_columns.size())
        return {};
    const GridColumn &c = m_columns[logical];
    // Precedence: the column's own title first, then the dataset field's title, then the field
    // name.
    if (!c.title.isEmpty())
        return c.title;
    if (m_ds) {
        if (const FieldDef *f = m_ds->field(c.field); f && !f->title.isEmpty())
            return f->title;
    }
    return c.field;
}

void DataGrid::setColumnTitle(const QString &field, const QString &title)
{
    const int i = columnIndex(field);
    if (i < 0)
        return;
    m_columns[i].title = title;
    // Only the caption changed, so the header is told to repaint just that one section.
    emit m_model->headerDataChanged(Qt::Horizontal, i, i);
}

int DataGrid::fieldOf(int logical) const
{
    if (!m_ds || logical < 0 || logical >= m_columns.size())
        return -1;
    // Gives -1 without a dataset, for an index outside the list, or when the dataset has no such
    // field.
    return m_ds->fieldIndex(m_columns[logical].field);
}

QHeaderView *DataGrid::header() const
{
    return m_view->horizontalHeader();
}

void DataGrid::setColumnVisible(const QString &field, bool visible)
{
    const int i = columnIndex(field);
    if (i < 0)
        return;
    m_columns[i].visible = visible;
    // The header section is hidden too, and the footer is repainted because hidden columns show no
    // sum.
    header()->setSectionHidden(i, !visible);
    m_footer->update();
}

bool DataGrid::columnVisible(const QString &field) const
{
    const int i = columnIndex(field);
    return i >= 0 && m_columns[i].visible;
}

void DataGrid::setColumnWidth(const QString &field, int width)
{
    const int i = columnIndex(field);
    if (i < 0)
        return;
    // Stored before resizing, so that a width of 0, which the resize handler skips, is kept.
    m_columns[i].width = width;
    header()->resizeSection(i, width);
}

int DataGrid::columnWidth(const QString &field) const
{
    const int i = columnIndex(field);
    return i < 0 ? 0 : m_columns[i].width;
}

void DataGrid::moveColumn(const QString &field, int visualIndex)
{
    const int i = columnIndex(field);
    // visualIndex is a position in the header's visual order; unknown fields and positions outside
    // the list are ignored.
    if (i < 0 || visualIndex < 0 || visualIndex >= m_columns.size())
        return;
    header()->moveSection(header()->visualIndex(i), visualIndex);
}

QStringList DataGrid::visualOrder() const
{
    QStringList out;
    // Fields come out by visual position, and a position the header does not map gives an empty
    // field through value().
    for (int v = 0; v < m_columns.size(); ++v)
        out << m_columns.value(header()->logicalIndex(v)).field;
    return out;
}

QList<int> DataGrid::visibleColumnsInOrder() const
{
    QList<int> out;
    for (int v = 0; v < m_columns.size(); ++v) {
        const int logical = header()->logicalIndex(v);
        // Visibility is read from the column list, not from the header.
        if (logical >= 0 && logical < m_columns.size() && m_columns[logical].visible)
            out << logical;
    }
    return out;
}

void DataGrid::setFooterVisible(bool on)
{
    m_footer->setVisible(on);
}

void DataGrid::setFooterLabel(const QString &field, const QString &label)
{
    // A label shows only under a column without a sum.
    m_footerLabels.insert(field, label);
    m_footer->update();
}

void DataGrid::setFooterColor(const QColor &color)
{
    QPalette pal = m_footer->palette();
    pal.setColor(QPalette::Window, color);
    m_footer->setPalette(pal);
    m_footer->update();
}

bool DataGrid::footerVisible() const
{
    // isHidden rather than isVisible, so the answer does not depend on the grid itself being on
    // screen.
    return !m_footer->isHidden();
}

QString DataGrid::footerText(const QString &field) const
{
    const int i = columnIndex(field);
    // A non-sum column shows its label, which is empty when none was set. A sum needs a known
    // column, a dataset and a numeric field.
    if (i >= 0 && !m_columns[i].sum)
        return m_footerLabels.value(field);
    if (i < 0 || !m_ds)
        return {};
    const int f = m_ds->fieldIndex(field);
    if (f < 0 || !m_ds->fields()[f].numeric())
        return {};
    const FieldType type = m_ds->fields()[f].type;
    const int rows = m_ds->recordCount();
    if (type == FieldType::Integer) {
        // Integers add exactly as 64-bit values.
        qint64 total = 0;
        for (int r = 0; r < rows; ++r)
            total += m_ds->value(r, f).toLongLong();
        return MemDataset::formatValue(total, type);
    }
    // Amounts add as decimals: each value on its 15 significant digits.
    vemo::Decimal total;
    for (int r = 0; r < rows; ++r)
        total += vemo::Decimal::fromDouble(m_ds->value(r, f).toDouble());
    // Currency is written with two decimals, so values 0.1 and 0.2 give "0.30". Other numeric
    // types use the dataset's own formatting of the total.
    return type == FieldType::Currency ? total.fixedText(2) : MemDataset::formatValue(total.toDouble(), type);
}

bool GridLayoutIni(DataGrid *grid, const QString &fileName, bool restore)
{
    if (!grid)
        return false;
    const QString path = gridLayoutPath(fileName);
    // The grid's object name is the ini section, so each grid needs a distinct name to keep its
    // own layout.
    const QString section = grid->objectName();
    QHeaderView *h = grid->header();
    if (!restore) {
        // Saving writes every column, hidden ones included, in visual order with their stored
        // widths.
        QList<GridColumnLayout> cols;
        for (const QString &field : grid->visualOrder())
            cols.append({field, grid->columnWidth(field)});
        return saveGridLayout(path, section, cols);
    }
    QList<GridColumnLayout> cols;
    for (const QString &field : grid->visualOrder())
        cols.append({field, grid->columnWidth(field)});
    // No saved layout is not a failure: the grid keeps its layout and the call still gives true.
    if (!restoreGridLayout(path, section, cols))
        return true;
    for (int v = 0; v < cols.size(); ++v) {
        const int logical = grid->columnIndex(cols[v].field);
        if (logical < 0)
            continue;
        // Columns are placed from position 0 upward, so each move leaves the positions already
        // filled alone.
        h->moveSection(h->visualIndex(logical), v);
        grid->setColumnWidth(cols[v].field, cols[v].width);
    }
    return true;
}

void ExportGridToExcel(DataGrid *grid, const QString &title)
{
    QWidget *parent = grid ? grid->window() : nullptr;
    MemDataset *ds = grid ? grid->dataset() : nullptr;
    // Only visible columns are exported, in visual order, each with the caption the grid shows.
    QList<DatasetExportSource::Column> columns;
    if (ds) {
        // A column whose field the dataset lacks still has its title; its
        // cells stay empty, as in the grid.
        for (int logical : grid->visibleColumnsInOrder())
            columns.append({ds->fieldIndex(grid->column(logical).field), grid->columnTitle(logical)});
    }
    // A null grid or dataset still reaches the export, with no columns, which then shows its
    // no-data message.
    ExportDatasetToExcel(parent, ds, columns, title);
}

} // namespace vemo
