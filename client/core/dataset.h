#pragma once

#include <QAbstractTableModel>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>
#include <vector>

#include <nlohmann/json.hpp>

namespace vemo {

class MemDataset;

enum class FieldType { String, Integer, Float, Currency, Date, DateTime, Boolean };

// One field of an in-memory dataset. Stored values are QVariants of the
// field's type (QString, qint64, double, QDate, QDateTime, bool) or a null
// QVariant for an empty field. Texts are never cut to any width.
struct FieldDef {
    QString name;          // the JSON member it is loaded from
    FieldType type = FieldType::String;
    QString title;         // display title (column caption)
    bool key = false;      // record id: a row whose id would be made up is refused
    // Calculated field: computed from the row on every read, never stored
    // and never loaded.
    std::function<QVariant(const MemDataset &, int row)> calc;

    bool calculated() const { return bool(calc); }
    bool numeric() const
    {
        return type == FieldType::Integer || type == FieldType::Float || type == FieldType::Currency;
    }
};

// The in-memory table behind a grid: typed fields, calculated fields,
// rows and a current row.
class MemDataset : public QObject {
    Q_OBJECT
public:
    explicit MemDataset(QObject *parent = nullptr);

    // Field definitions; change them only while the dataset is closed.
    FieldDef &addField(const QString &name, FieldType type, const QString &title = {});
    FieldDef &addCalcField(const QString &name, FieldType type, const QString &title,
                           std::function<QVariant(const MemDataset &, int row)> calc);
    const QList<FieldDef> &fields() const { return m_fields; }
    int fieldCount() const { return int(m_fields.size()); }
    int fieldIndex(const QString &name) const; // exact name; -1 when absent
    const FieldDef *field(const QString &name) const;
    QStringList fieldNames() const;

    bool active() const { return m_active; }
    void open();  // active, rows kept
    void close(); // inactive, rows dropped
    // Drops every row and leaves the dataset active.
    void emptyDataset();

    int recordCount() const { return int(m_rows.size()); }
    // Stored or calculated value; null for an empty field or a bad index.
    QVariant value(int row, int field) const;
    QVariant value(int row, const QString &fieldName) const;
    void setValue(int row, int field, const QVariant &v);
    // Appends a row (values for the stored fields, in field order; missing
    // ones are empty) and returns its index.
    int appendRow(const QList<QVariant> &values = {});
    // Inserts a row before `at` (clamped to 0..recordCount()); the current
    // row keeps pointing at the same record. Returns the new row's index.
    int insertRow(int at, const QList<QVariant> &values = {});
    // Appends a row whose values are moved out of `values` (left empty).
    int takeRow(QList<QVariant> &values);
    void removeRow(int row);

    // Text of a value as a grid shows it.
    QString displayText(int row, int field) const;
    static QString formatValue(const QVariant &v, FieldType type);

    // Current row: -1 when there is none.
    int currentRow() const { return m_current; }
    void setCurrentRow(int row);
    void first() { setCurrentRow(m_rows.empty() ? -1 : 0); }
    QVariant currentValue(const QString &fieldName) const { return value(m_current, fieldName); }

    // Suspend and resume the display of bound views; on resume they are
    // refreshed once. Calls nest.
    void disableControls();
    void enableControls();
    bool controlsDisabled() const { return m_disabled > 0; }

signals:
    void reset();                  // rows or fields changed wholesale
    void rowChanged(int row);      // values of one row changed
    void currentChanged(int row);

private:
    void changed();

    QList<FieldDef> m_fields;
    std::vector<std::vector<QVariant>> m_rows;
    bool m_active = false;
    int m_current = -1;
    int m_disabled = 0;
    bool m_pendingReset = false;
};

// Qt table model over a dataset: one column per field, titled with the
// field's title (or its name when it has none).
class DatasetModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit DatasetModel(MemDataset *ds, QObject *parent = nullptr);

    MemDataset *dataset() const { return m_ds; }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation o, int role = Qt::DisplayRole) const override;

private:
    MemDataset *m_ds;
    int m_rows = 0;
    int m_cols = 0;
};

// Loads the rows of a reply's JSON array: empties the dataset, then appends
// one record per element. Each stored field takes the element's member of
// exactly the same name; a missing member or a value that does not convert
// gives 0 ("0" in a text field), a JSON null leaves the field empty.
// Calculated fields are skipped. A row whose key field would get a made-up
// value (missing, null, or not convertible), and so a non-object element in
// a dataset with a key field, is refused: it is left out, and counted in
// `refused` when given. Ends on the first row. Returns true.
bool JsonItemsToDataset(MemDataset &ds, const nlohmann::ordered_json &items, int *refused = nullptr);

} // namespace vemo
