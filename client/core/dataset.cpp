/*
 * Keeps a table of typed fields and rows of QVariants in memory, exposes it to Qt views and loads
 * it from a JSON array. Every wholesale change goes through changed(), which emits reset at once,
 * or, while controls are disabled, only marks a reset as pending. The outermost enableControls
 * then emits one reset and one currentChanged. DatasetModel keeps its own copy of the row and
 * column counts, refreshes it on each reset, turns rowChanged into dataChanged, and reads display
 * text, raw values and alignment from the dataset. JsonItemsToDataset disables controls, empties
 * the dataset, converts each element's members to the field types, appends the rows it accepts,
 * moves to the first row and resumes controls.
 */
#include "dataset.h"

#include <algorithm>

#include "textutil.h"

#include <QDate>
#include <QDateTime>

#include <cmath>
#include <limits>
#include <unordered_map>

namespace vemo {

MemDataset::MemDataset(QObject *parent) : QObject(parent) {}

FieldDef &MemDataset::addField(const QString &name, FieldType type, const QString &title)
{
    FieldDef f;
    f.name = name;
    f.type = type;
    f.title = title;
    // Every existing row is resized right after the append, so each row always has exactly one
    // slot per field. The returned reference points into m_fields, and a later addField may move
    // it.
    m_fields.append(f);
    for (auto &r : m_rows)
        r.resize(m_fields.size());
    changed();
    return m_fields.last();
}

FieldDef &MemDataset::addCalcField(const QString &name, FieldType type, const QString &title,
                                   std::function<QVariant(const MemDataset &, int)> calc)
{
    // The calculated field still gets a slot in every row. That slot stays empty, because
    // setValue, insertRow and takeRow all skip fields that have a calc.
    FieldDef &f = addField(name, type, title);
    f.calc = std::move(calc);
    return f;
}

int MemDataset::fieldIndex(const QString &name) const
{
    for (int i = 0; i < m_fields.size(); ++i)
        if (m_fields[i].name == name)
            return i;
    return -1;
}

const FieldDef *MemDataset::field(const QString &name) const
{
    const int i = fieldIndex(name);
    return i < 0 ? nullptr : &m_fields[i];
}

QStringList MemDataset::fieldNames() const
{
    QStringList out;
    for (const FieldDef &f : m_fields)
        out << f.name;
    return out;
}

void MemDataset::open()
{
    if (m_active)
        return;
    m_active = true;
    m_current = m_rows.empty() ? -1 : 0;
    changed();
}

void MemDataset::close()
{
    // Returns early only when there is nothing to deactivate and no row to drop. Otherwise the
    // rows are always cleared.
    if (!m_active && m_rows.empty())
        return;
    m_active = false;
    m_rows.clear();
    m_current = -1;
    changed();
}

void MemDataset::emptyDataset()
{
    m_rows.clear();
    m_active = true;
    m_current = -1;
    changed();
}

QVariant MemDataset::value(int row, int field) const
{
    if (row < 0 || row >= recordCount() || field < 0 || field >= fieldCount())
        return {};
    const FieldDef &f = m_fields[field];
    // A calculated value is recomputed on every read, so its cost is paid by each display, sort or
    // export that reads it.
    if (f.calc)
        return f.calc(*this, row);
    return m_rows[size_t(row)][size_t(field)];
}

QVariant MemDataset::value(int row, const QString &fieldName) const
{
    return value(row, fieldIndex(fieldName));
}

void MemDataset::setValue(int row, int field, const QVariant &v)
{
    // Bad indexes and calculated fields are ignored without any notice.
    if (row < 0 || row >= recordCount() || field < 0 || field >= fieldCount() || m_fields[field].calc)
        return;
    m_rows[size_t(row)][size_t(field)] = v;
    // While controls are disabled no per-row signal is sent. A pending reset is recorded instead,
    // so views get one full refresh when controls are enabled again.
    if (!m_disabled)
        emit rowChanged(row);
    else
        m_pendingReset = true;
}

int MemDataset::appendRow(const QList<QVariant> &values)
{
    return insertRow(recordCount(), values);
}

int MemDataset::takeRow(QList<QVariant> &values)
{
    // Only stored fields take a value. Entries beyond the field count are ignored.
    // JsonItemsToDataset reuses one list for every element, which is why values are moved here
    // rather than copied. The current row is not shifted, because appending never lands before it.
    std::vector<QVariant> r(size_t(m_fields.size()));
    for (int i = 0; i < values.size() && i < m_fields.size(); ++i)
        if (!m_fields[i].calc)
            r[size_t(i)] = std::move(values[i]);
    m_rows.push_back(std::move(r));
    m_active = true;
    changed();
    return recordCount() - 1;
}

int MemDataset::insertRow(int at, const QList<QVariant> &values)
{
    // Clamping makes any index valid. For example, at = -5 gives 0, and at = 100 with 3 rows gives
    // 3, which is an append.
    at = std::clamp(at, 0, recordCount());
    std::vector<QVariant> r(size_t(m_fields.size()));
    for (int i = 0; i < values.size() && i < m_fields.size(); ++i)
        if (!m_fields[i].calc)
            r[size_t(i)] = values[i];
    m_rows.insert(m_rows.begin() + at, std::move(r));
    m_active = true;
    // Keeps the current record the same. For example, with the current row at 2, inserting at 1
    // moves current to 3. A current row of -1 is never >= at, so it stays -1.
    if (m_current >= at)
        ++m_current;
    changed();
    return at;
}

void MemDataset::removeRow(int row)
{
    if (row < 0 || row >= recordCount())
        return;
    m_rows.erase(m_rows.begin() + row);
    // Only a current row that now lies past the end is pulled back. Removing the only row leaves
    // -1, since recordCount() - 1 is then -1.
    if (m_current >= recordCount())
        m_current = recordCount() - 1;
    changed();
}

namespace {

// "yyyy-MM-dd" of a date with a year of four digits; empty otherwise (the
// caller then formats through QDate). The lists export and show many.
QString isoDateText(const QDate &d)
{
    int y = 0, m = 0, day = 0;
    // getDate is read before the validity check, and the combined test rejects an invalid date
    // too. Years outside 1000..9999 (such as 987) return empty, so QDate does the formatting.
    d.getDate(&y, &m, &day);
    if (!d.isValid() || y < 1000 || y > 9999)
        return {};
    // The ten characters start as '-', so positions 4 and 7 already hold the separators and only
    // the digits are written.
    QString s(10, u'-');
    QChar *p = s.data();
    p[0] = QChar(u'0' + y / 1000);
    p[1] = QChar(u'0' + y / 100 % 10);
    p[2] = QChar(u'0' + y / 10 % 10);
    p[3] = QChar(u'0' + y % 10);
    p[5] = QChar(u'0' + m / 10);
    p[6] = QChar(u'0' + m % 10);
    p[8] = QChar(u'0' + day / 10);
    p[9] = QChar(u'0' + day % 10);
    return s;
}

} // namespace

QString MemDataset::formatValue(const QVariant &v, FieldType type)
{
    // Null and invalid values format as an empty text for every type.
    if (!v.isValid() || v.isNull())
        return {};
    switch (type) {
    case FieldType::String:
        return v.toString();
    case FieldType::Integer:
        return QString::number(v.toLongLong());
    case FieldType::Float:
        return QString::number(v.toDouble(), 'g', 15);
    case FieldType::Currency:
        // Currency always shows two decimals. For example, 2.5 gives "2.50", whereas a Float shows
        // up to 15 significant digits.
        return QString::number(v.toDouble(), 'f', 2);
    case FieldType::Date: {
        const QDate d = v.toDate();
        const QString fast = isoDateText(d);
        return fast.isEmpty() ? d.toString(QStringLiteral("yyyy-MM-dd")) : fast;
    }
    case FieldType::DateTime:
        return v.toDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    case FieldType::Boolean:
        return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    }
    return v.toString();
}

QString MemDataset::displayText(int row, int field) const
{
    if (field < 0 || field >= fieldCount())
        return {};
    return formatValue(value(row, field), m_fields[field].type);
}

void MemDataset::setCurrentRow(int row)
{
    // Out-of-range rows are ignored. -1 is accepted only when there are no rows.
    if (row < -1 || row >= recordCount())
        return;
    if (row == -1 && !m_rows.empty())
        return;
    if (row == m_current)
        return;
    m_current = row;
    // While controls are disabled nothing is emitted here. enableControls sends currentChanged
    // only when a reset is pending.
    if (!m_disabled)
        emit currentChanged(row);
}

void MemDataset::disableControls()
{
    ++m_disabled;
}

void MemDataset::enableControls()
{
    // Extra enable calls at zero are ignored, so unbalanced calls cannot drive the counter
    // negative.
    if (m_disabled == 0)
        return;
    // Only the outermost enable flushes, sending reset first and then the current row.
    if (--m_disabled == 0 && m_pendingReset) {
        m_pendingReset = false;
        emit reset();
        emit currentChanged(m_current);
    }
}

void MemDataset::changed()
{
    if (m_disabled) {
        m_pendingReset = true;
        return;
    }
    emit reset();
}

// ---------------------------------------------------------------------------

DatasetModel::DatasetModel(MemDataset *ds, QObject *parent) : QAbstractTableModel(parent), m_ds(ds)
{
    // The counts are cached so that the model reports stable sizes between resets. They change
    // only between beginResetModel and endResetModel.
    m_rows = ds->recordCount();
    m_cols = ds->fieldCount();
    connect(ds, &MemDataset::reset, this, [this] {
        beginResetModel();
        m_rows = m_ds->recordCount();
        m_cols = m_ds->fieldCount();
        endResetModel();
    });
    connect(ds, &MemDataset::rowChanged, this, [this](int row) {
        // Marks every column of the row as changed, from 0 to m_cols - 1.
        emit dataChanged(index(row, 0), index(row, m_cols - 1));
    });
}

int DatasetModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rows;
}

int DatasetModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_cols;
}

QVariant DatasetModel::data(const QModelIndex &index, int role) const
{
    // The bounds are checked against the cached counts, not against the dataset's live size.
    if (!index.isValid() || index.row() >= m_rows || index.column() >= m_cols)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return m_ds->displayText(index.row(), index.column());
    case Qt::EditRole:
        return m_ds->value(index.row(), index.column());
    case Qt::TextAlignmentRole:
        // Numeric fields (Integer, Float, Currency) are right-aligned; all others are
        // left-aligned.
        if (m_ds->fields()[index.column()].numeric())
            return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
    default:
        return {};
    }
}

QVariant DatasetModel::headerData(int section, Qt::Orientation o, int role) const
{
    if (o != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= m_cols)
        return QAbstractTableModel::headerData(section, o, role);
    const FieldDef &f = m_ds->fields()[section];
    // Falls back to the field name when the title is empty.
    return f.title.isEmpty() ? f.name : f.title;
}

// ---------------------------------------------------------------------------

namespace {

using Json = nlohmann::ordered_json;

QString jsonText(const Json &j)
{
    // Strings are decoded as UTF-8 and booleans become "true" or "false". Any other value becomes
    // its JSON dump, for example 12 gives "12" and [1,2] gives "[1,2]".
    if (j.is_string())
        return QString::fromStdString(j.get_ref<const std::string &>());
    if (j.is_boolean())
        return j.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    // Numbers, arrays and objects: their JSON text, whole.
    return QString::fromStdString(j.dump());
}

bool textToDouble(const QString &s, double &out)
{
    bool ok = false;
    const double d = trimText(s).toDouble(&ok);
    // The text is trimmed first, so " 1.5 " gives 1.5. Infinite and NaN results are rejected even
    // when parsing succeeded.
    if (!ok || !std::isfinite(d))
        return false;
    out = d;
    return true;
}

bool doubleToInt(double d, qint64 &out)
{
    // The ±9.2e18 bounds keep the value inside the qint64 range before roundHalfEven turns it into
    // an integer.
    if (!std::isfinite(d) || d >= 9.2e18 || d <= -9.2e18)
        return false;
    out = roundHalfEven(d);
    return true;
}

QDateTime dateZero()
{
    // The base value that zeroOf uses as 0 for Date and DateTime fields.
    return QDateTime(QDate(1899, 12, 30), QTime(0, 0));
}

bool textToDateTime(const QString &s, QDateTime &out)
{
    const QString t = trimText(s);
    static const char *const formats[] = {"yyyy-MM-dd HH:mm:ss", "yyyy-MM-dd HH:mm", "yyyy-MM-ddTHH:mm:ss",
                                          "yyyy-MM-dd", "yyyy/MM/dd HH:mm:ss", "yyyy/MM/dd"};
    // Each format must match the whole trimmed text, and the first valid result wins. A date-only
    // text yields midnight.
    for (const char *f : formats) {
        const QDateTime dt = QDateTime::fromString(t, QLatin1String(f));
        if (dt.isValid()) {
            out = dt;
            return true;
        }
    }
    return false;
}

// Converts a member's value to the field's type; false when it does not.
bool convert(const Json &j, FieldType type, QVariant &out)
{
    switch (type) {
    case FieldType::String:
        out = jsonText(j);
        return true;
    case FieldType::Integer: {
        qint64 v = 0;
        // An unsigned integer above the qint64 maximum is refused rather than wrapped.
        if (j.is_number_integer()) {
            if (j.is_number_unsigned() && j.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<qint64>::max()))
                return false;
            v = j.get<std::int64_t>();
        } else if (j.is_number_float()) {
            if (!doubleToInt(j.get<double>(), v))
                return false;
        } else if (j.is_boolean()) {
            v = j.get<bool>() ? 1 : 0;
        } else if (j.is_string()) {
            // A text is read as an integer first, then as a double that is rounded. For example,
            // "12" gives 12, "12.7" goes through doubleToInt, and "abc" fails.
            bool ok = false;
            const QString s = trimText(jsonText(j));
            v = s.toLongLong(&ok);
            if (!ok) {
                double d = 0;
                if (!textToDouble(s, d) || !doubleToInt(d, v))
                    return false;
            }
        } else {
            return false;
        }
        out = v;
        return true;
    }
    case FieldType::Float:
    case FieldType::Currency: {
        double d = 0;
        // Numbers, booleans (1 or 0) and numeric texts convert; null, arrays and objects fail.
        if (j.is_number())
            d = j.get<double>();
        else if (j.is_boolean())
            d = j.get<bool>() ? 1 : 0;
        else if (!j.is_string() || !textToDouble(jsonText(j), d))
            return false;
        out = d;
        return true;
    }
    case FieldType::Date:
    case FieldType::DateTime: {
        QDateTime dt;
        // Only texts can become dates. A Date field keeps just the date part of the parsed value.
        if (!j.is_string() || !textToDateTime(jsonText(j), dt))
            return false;
        if (type == FieldType::Date)
            out = dt.date();
        else
            out = dt;
        return true;
    }
    case FieldType::Boolean:
        if (j.is_boolean()) {
            out = j.get<bool>();
            return true;
        }
        if (j.is_number()) {
            // Any nonzero number is true.
            out = j.get<double>() != 0;
            return true;
        }
        if (j.is_string()) {
            // The comparison is case-insensitive after trimming, so " TRUE " gives true, while
            // "yes" fails.
            const QString s = trimText(jsonText(j)).toLower();
            if (s == u"true" || s == u"1") {
                out = true;
                return true;
            }
            if (s == u"false" || s == u"0") {
                out = false;
                return true;
            }
        }
        return false;
    }
    return false;
}

// Texts of one field already made during a load: repeated values (a
// category, an account, a user) share one string instead of each decoding
// and allocating their own. A field whose values rarely repeat stops asking.
class TextCache {
public:
    bool get(const Json &j, QVariant &out)
    {
        // Non-strings, and keys longer than 64 bytes, are left to convert().
        if (!j.is_string() || !m_on)
            return false;
        const std::string &key = j.get_ref<const std::string &>();
        if (key.size() > kMaxKey)
            return false;
        const auto it = m_texts.find(key);
        if (it != m_texts.end()) {
            ++m_hits;
            out = it->second;
            return true;
        }
        // Entries are never evicted. Once 64 distinct texts are held, each new text counts as a
        // miss. When misses exceed hits, the cache turns off for the rest of the load. For
        // example, 64 distinct values followed by one more gives 1 miss against 0 hits, and the
        // cache is off.
        if (m_texts.size() >= kMaxEntries) {
            if (++m_misses > m_hits)
                m_on = false;
            return false;
        }
        // Below the limit, each new text is stored and returned, so the caller skips convert() for
        // it.
        const QString text = jsonText(j);
        m_texts.emplace(key, text);
        out = text;
        return true;
    }

private:
    static constexpr size_t kMaxKey = 64;
    static constexpr size_t kMaxEntries = 64;
    std::unordered_map<std::string, QString> m_texts;
    size_t m_hits = 0;
    size_t m_misses = 0;
    bool m_on = true;
};

// The value 0 in the field's type.
QVariant zeroOf(FieldType type)
{
    // The value written for a missing or unconvertible member. Text fields get "0", dates get
    // dateZero.
    switch (type) {
    case FieldType::String:
        return QStringLiteral("0");
    case FieldType::Integer:
        return qint64(0);
    case FieldType::Float:
    case FieldType::Currency:
        return 0.0;
    case FieldType::Date:
        return dateZero().date();
    case FieldType::DateTime:
        return dateZero();
    case FieldType::Boolean:
        return false;
    }
    return {};
}

} // namespace

bool JsonItemsToDataset(MemDataset &ds, const Json &items, int *refused)
{
    if (refused)
        *refused = 0;
    const QList<FieldDef> &fields = ds.fields();
    // Stored fields by member name; each element's members are looked up
    // once, the first of a repeated name counting.
    std::unordered_map<std::string, int> fieldOf;
    // Calculated fields get an empty name and no map entry, so no member is ever assigned to them.
    std::vector<std::string> names(size_t(fields.size())); // empty for calculated fields
    for (int i = 0; i < fields.size(); ++i) {
        if (fields[i].calc)
            continue;
        names[size_t(i)] = fields[i].name.toStdString();
        fieldOf.emplace(names[size_t(i)], i);
    }

    // Disabling first folds the reset from emptyDataset and from every takeRow into the single
    // reset sent by enableControls.
    ds.disableControls();
    ds.emptyDataset();
    // Anything other than an array leaves the dataset empty and still returns true.
    if (items.is_array()) {
        // These buffers are allocated once and reused for every element.
        QList<QVariant> values(fields.size());
        std::vector<const Json *> member(size_t(fields.size()));
        std::vector<TextCache> texts(size_t(fields.size()));
        for (const Json &el : items) {
            bool refuse = false;
            std::fill(member.begin(), member.end(), nullptr);
            if (el.is_object()) {
                size_t k = 0;
                for (auto m = el.begin(); m != el.end(); ++m, ++k) {
                    // Members most often come in the order of the fields.
                    int field = -1;
                    // Positional fast path: the k-th member is compared with the k-th field name
                    // before any hash lookup. Members that arrive in field order therefore never
                    // reach fieldOf.
                    if (k < names.size() && names[k] == m.key()) {
                        field = int(k);
                    } else {
                        const auto f = fieldOf.find(m.key());
                        if (f != fieldOf.end())
                            field = f->second;
                    }
                    // The first member that maps to a field wins; later duplicates are ignored.
                    if (field >= 0 && !member[size_t(field)])
                        member[size_t(field)] = &m.value();
                }
            }
            for (int i = 0; i < fields.size(); ++i) {
                const FieldDef &f = fields[i];
                // Cleared on each element, because takeRow moved the previous values out.
                values[i] = QVariant();
                if (f.calc)
                    continue;
                bool made = false; // a 0 that stands for a missing or bad value
                const Json *it = member[size_t(i)];
                // A non-object element makes up every stored field, so any key field refuses the
                // row.
                if (!el.is_object()) {
                    made = true;
                } else {
                    if (!it) {
                        made = true;
                    } else if (it->is_null()) {
                        // A null member leaves the field empty. On a key field, it refuses the
                        // row.
                        if (f.key)
                            refuse = true;
                    } else if (!(f.type == FieldType::String && texts[size_t(i)].get(*it, values[i]))
                               && !convert(*it, f.type, values[i])) {
                        made = true;
                    }
                }
                if (made) {
                    values[i] = zeroOf(f.type);
                    if (f.key)
                        refuse = true;
                }
            }
            // Refused rows are not appended at all, so they never reach the dataset or its views.
            if (refuse) {
                if (refused)
                    ++*refused;
                continue;
            }
            ds.takeRow(values);
        }
    }
    // Runs while controls are still disabled, so it emits nothing itself. enableControls then
    // sends reset and currentChanged, since emptyDataset left a reset pending.
    ds.first();
    ds.enableControls();
    return true;
}

} // namespace vemo
