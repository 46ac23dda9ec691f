/*
 * Turns a scene and its data tables into a print plan: how many pages the job takes and what each
 * visible item shows on each label of each page. PlanPrintJob plans in two passes over one
 * JobTables: grids first, writing each cell they print rounded back as a printed value, then text
 * and barcode values, which read those printed values through Cell and ForEachInColumn.
 * PlanGridRows chooses the kinds of rows per label from the same capacity PagesNeeded counts with,
 * so the page count and the grid plans agree. The remaining functions format money, numbers, dates
 * and page placeholders for these values.
 */
#include "paging.h"

#include "clock.h"
#include "layoutDocument.h"
#include "textutil.h"

#include <QLocale>

#include <algorithm>
#include <optional>

// Digit characters at indexes 0 to 9, then fifteen place units ending at index 25; MoneyToChinese
// picks each digit's unit by its distance from the end.
const QString MoneyCharTable = QStringLiteral("零壹贰叁肆伍陆柒捌玖-万仟佰拾亿仟佰拾万仟佰拾元角分");

namespace {

// Applied in this order, each over the whole text, so a later rule works on what the earlier ones
// left.
const std::pair<const char *, const char *> kMoneyReplaceRules[] = {
    {"零仟", "零"}, {"零佰", "零"}, {"零拾", "零"}, {"零零零", "零"}, {"零零", "零"},   {"零亿", "亿"},
    {"零万", "万"}, {"零元", "元"}, {"亿万", "亿"}, {"零角", "零"},   {"零分", "整"}, {"零整", "整"},
};

// Fen below 10^15 (15 digits): what the place units of the table cover.
constexpr std::int64_t kMoneyLimit = 1000000000000000;

int ceilDiv(long long a, long long b)
{
    // A non-positive divisor gives 0; a remainder rounds up, so 21 rows at 16 a page give 2 pages.
    return b <= 0 ? 0 : int((a + b - 1) / b);
}

int headRowsShown(const TptGrid &grid)
{
    // A negative head row count counts as none.
    return grid.ShowHead() ? std::max(0, grid.GridHeadRow()) : 0;
}

// The separator that follows the first field of a system date or time
// format; `fallback` when the format has none.
QChar formatSeparator(const QString &format, QChar fallback)
{
    // For "dd.MM.yyyy" this gives '.'; quotes and spaces are passed over.
    for (const QChar c : format)
        if (!c.isLetter() && c != QLatin1Char('\'') && !c.isSpace())
            return c;
    return fallback;
}

} // namespace

QString PagingRefusal(const TprintScene &scene, const std::vector<TGridRec> &tables)
{
    // The negated comparisons refuse a NaN size as well. An empty result means the job may be
    // planned; only tables bound to an item are checked against the limits.
    if (!(scene.Width() > 0) || !(scene.Height() > 0))
        return QStringLiteral("页面大小 %1 x %2 毫米无效，不能打印")
            .arg(DocumentNumberText(scene.Width()), DocumentNumberText(scene.Height()));
    const JobTables job(tables);
    for (const TCustomTool *item : *scene.ToolList()) {
        if (!item)
            continue;
        QString name;
        if (const auto *t = dynamic_cast<const TptCustomText *>(item))
            name = t->Grid();
        else if (const auto *g = dynamic_cast<const TptGrid *>(item))
            name = g->Grid();
        const TStringGrid *table = job.Find(name);
        if (!table)
            continue;
        if (table->RowCount() > kMaxTableRows)
            return QStringLiteral("数据表 \"%1\" 的行数 %2 超出范围").arg(name).arg(table->RowCount());
        if (table->ColCount() > kMaxTableCols)
            return QStringLiteral("数据表 \"%1\" 的列数 %2 超出范围").arg(name).arg(table->ColCount());
    }
    return QString();
}

int LabelsPerPage(const TprintScene &scene)
{
    // Counts below 1 count as 1, so a page always holds at least one label.
    return std::max(1, scene.LbRowCount()) * std::max(1, scene.LbColCount());
}

int GridPageCapacity(const TptGrid &grid)
{
    // The rows left for data after shown heads and the subtotal; zero or less means the grid holds
    // no data, which callers skip.
    return grid.RowCount() - headRowsShown(grid) - (grid.ShowSum() ? 1 : 0);
}

const TStringGrid *JobTables::Find(const QString &name) const
{
    // When names repeat, the first matching table wins.
    for (const TGridRec &rec : *FTables)
        if (rec.Name == name)
            return rec.Grid.get();
    return nullptr;
}

QString JobTables::Cell(const TStringGrid &table, int col, int row) const
{
    // A printed value replaces the stored cell; the empty check skips both lookups while nothing
    // has been printed.
    if (!FPrinted.empty())
        if (const auto column = FPrinted.find({&table, col}); column != FPrinted.end())
            if (const auto cell = column->second.find(row); cell != column->second.end())
                return cell->second;
    return table.Cells(col, row);
}

void JobTables::ForEachInColumn(const TStringGrid &table, int col, int firstRow,
                                const std::function<void(int row, const QString &text)> &f) const
{
    const auto column = FPrinted.find({&table, col});
    if (column == FPrinted.end()) {
        table.ForEachInColumn(col, firstRow, f);
        return;
    }
    // A printed cell is a stored one: walking the stored cells finds them all.
    table.ForEachInColumn(col, firstRow, [&](int row, const QString &text) {
        const auto cell = column->second.find(row);
        f(row, cell == column->second.end() ? text : cell->second);
    });
}

void JobTables::SetPrinted(const TStringGrid &table, int col, int row, const QString &text)
{
    // Rows outside the table are not recorded, so reads of them fall back to the table.
    if (row >= 0 && row < table.RowCount())
        FPrinted[{&table, col}][row] = text;
}

int PagesNeeded(const TprintScene &scene, const std::vector<TGridRec> &tables)
{
    const JobTables job(tables);
    const long long n = LabelsPerPage(scene);
    int pages = 0;
    for (const TCustomTool *item : *scene.ToolList()) {
        if (!item)
            continue;
        // The job takes as many pages as its neediest item; items without a table or a per-label
        // value need none.
        int need = 0;
        if (const auto *t = dynamic_cast<const TptCustomText *>(item)) {
            const TTextSource src = t->TextSource();
            if ((src == tsData || src == tsSum || src == tsCondition) && t->DisplayMode() == 1)
                if (const TStringGrid *table = job.Find(t->Grid()))
                    need = ceilDiv(table->RowCount() - 1, n);
        } else if (const auto *g = dynamic_cast<const TptGrid *>(item)) {
            if (const TStringGrid *table = job.Find(g->Grid())) {
                const int c = GridPageCapacity(*g);
                // A shown total takes one row past the data, as PlanGridRows places it: capacity
                // 8, 2 labels a page and 21 table rows give 21 over 16, 2 pages.
                const long long r = g->ShowTotal() ? table->RowCount() : table->RowCount() - 1;
                if (c > 0)
                    need = ceilDiv(r, c * n);
            }
        }
        pages = std::max(pages, need);
    }
    return pages;
}

QString GetItemText(const TptCustomText &item, const JobTables &tables, int row)
{
    switch (item.TextSource()) {
    case tsConst:
        return item.Caption();
    case tsData: {
        const TStringGrid *table = tables.Find(item.Grid());
        if (!table)
            return QString();
        const int col = ColumnIndexOf(table, item.Field());
        if (col < 0)
            return QString();
        // Mode 0 always shows row 1, mode 1 the row asked for, any other mode nothing.
        if (item.DisplayMode() == 0)
            return tables.Cell(*table, col, 1);
        // A row past the table's last shows empty text.
        if (item.DisplayMode() == 1)
            return row > table->RowCount() - 1 ? QString() : tables.Cell(*table, col, row);
        return QString();
    }
    case tsSum: {
        const TStringGrid *table = tables.Find(item.Grid());
        return table ? SumColumn(tables, *table, item) : QString();
    }
    case tsCondition:
        return EvalCondition();
    case tsDateTime:
        return DateSourceText(item.DateFormat());
    }
    return QString();
}

QString SumColumn(const JobTables &tables, const TStringGrid &table, const TptCustomText &item)
{
    const int col = ColumnIndexOf(&table, item.Field());
    // Sum type 0 gives the plain number, 1 the money text; other types give nothing.
    if (col < 0 || (item.SumType() != 0 && item.SumType() != 1))
        return QString();
    const QChar sep = SystemDecimalSeparator();
    vemo::Decimal sum;
    // From row 1 on, through printed values, so the sum includes rounding a grid printed.
    tables.ForEachInColumn(table, col, 1, [&](int, const QString &cell) { sum += LenientTextToDecimal(cell, sep); });
    return item.SumType() == 0 ? sum.generalText(sep) : MoneyToChinese(sum);
}

QString MoneyToChinese(const vemo::Decimal &amount)
{
    std::int64_t fen = 0;
    // An amount with no fen value, or of more than 15 digits of fen, falls back to the plain
    // number text.
    if (!amount.rounded(2).unitsAt(2, fen) || fen >= kMoneyLimit || fen <= -kMoneyLimit)
        return amount.generalText(SystemDecimalSeparator());
    const QString digits = QString::number(fen < 0 ? -fen : fen);
    const int k = int(digits.size());
    QString text;
    // For 12345 fen k is 5 and the units come from indexes 21 to 25; the last digit always gets
    // index 25, and 15 digits start at index 11, the first unit.
    for (int i = 1; i <= k; ++i) {
        text += MoneyCharTable[digits[i - 1].unicode() - '0'];
        text += MoneyCharTable[25 - k + i];
    }
    for (const auto &rule : kMoneyReplaceRules)
        text.replace(QString::fromUtf8(rule.first), QString::fromUtf8(rule.second));
    // The sign goes on after the rules, so they never see it.
    if (fen < 0)
        text.prepend(QStringLiteral("负"));
    return text;
}

QString EvalCondition()
{
    return QStringLiteral("没有找到数据表");
}

QString DateSourceText(const QString &pattern)
{
    const QLocale sys = QLocale::system();
    // The separators follow the system short date and long time formats, else '/' and ':'.
    return FormatDateTimePattern(vemo::clock().now(), pattern,
                                 formatSeparator(sys.dateFormat(QLocale::ShortFormat), QLatin1Char('/')),
                                 formatSeparator(sys.timeFormat(QLocale::LongFormat), QLatin1Char(':')));
}

QString ReplacePagePlaceholders(const QString &text, int page, int pageCount)
{
    QString s = text;
    const QString p = QString::number(page);
    const QString P = QString::number(pageCount);
    // Each search restarts from the front; numbers hold no '%', so the loop ends. The search is
    // case-sensitive and %p goes before %P.
    for (qsizetype i; (i = s.indexOf(QLatin1String("%p"))) >= 0;)
        s.replace(i, 2, p);
    for (qsizetype i; (i = s.indexOf(QLatin1String("%P"))) >= 0;)
        s.replace(i, 2, P);
    return s;
}

QChar SystemDecimalSeparator()
{
    const QString dp = QLocale::system().decimalPoint();
    // Only the first character of the locale's decimal point is used, '.' if it is empty.
    return dp.isEmpty() ? QLatin1Char('.') : dp.front();
}

QString GeneralNumberText(double value, QChar decimalSeparator)
{
    return vemo::Decimal::fromDouble(value).generalText(decimalSeparator);
}

QString FixedNumberText(double value, int decimals, QChar decimalSeparator)
{
    return vemo::Decimal::fromDouble(value).fixedText(decimals, decimalSeparator);
}

QString FormatDateTimePattern(const QDateTime &when, const QString &pattern, QChar dateSeparator, QChar timeSeparator)
{
    const QDate d = when.date();
    const QTime t = when.time();
    // An empty pattern gives the system short date and long time, joined by a space.
    if (pattern.isEmpty()) {
        const QLocale sys = QLocale::system();
        return sys.toString(d, QLocale::ShortFormat) + QLatin1Char(' ') + sys.toString(t, QLocale::LongFormat);
    }
    auto two = [](int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    QString out;
    bool afterHour = false;
    // The pattern is read in runs of one letter, case ignored; a run of two or more pads to two
    // digits.
    for (qsizetype i = 0; i < pattern.size();) {
        const QChar c = pattern[i].toLower();
        qsizetype run = 1;
        while (i + run < pattern.size() && pattern[i + run].toLower() == c)
            ++run;
        const bool wide = run >= 2;
        if (c == QLatin1Char('y')) {
            // Three or more y give the full year padded to four digits; one or two its last two
            // digits.
            out += run >= 3 ? QString::number(d.year()).rightJustified(4, QLatin1Char('0')) : two(d.year() % 100);
        } else if (c == QLatin1Char('m')) {
            // m means minutes while the last h came after the last m or n: "hh:mm" shows minutes,
            // "mm/dd" the month. Other letters leave the flag as it is.
            const int v = afterHour ? t.minute() : d.month();
            out += wide ? two(v) : QString::number(v);
            afterHour = false;
        } else if (c == QLatin1Char('d')) {
            out += wide ? two(d.day()) : QString::number(d.day());
        } else if (c == QLatin1Char('h')) {
            out += wide ? two(t.hour()) : QString::number(t.hour());
            afterHour = true;
        } else if (c == QLatin1Char('n')) {
            out += wide ? two(t.minute()) : QString::number(t.minute());
            afterHour = false;
        } else if (c == QLatin1Char('s')) {
            out += wide ? two(t.second()) : QString::number(t.second());
        } else if (c == QLatin1Char('/')) {
            // Separators print once per character of the run; any other run is copied as written.
            out += QString(run, dateSeparator);
        } else if (c == QLatin1Char(':')) {
            out += QString(run, timeSeparator);
        } else {
            out += pattern.mid(i, run);
        }
        i += run;
    }
    return out;
}

QString FormatGridCell(const TptGridColumn &column, const QString &cell)
{
    // Precision -1 keeps the cell as stored; a cell that does not parse as a number is kept too.
    if (column.Precision() == -1)
        return cell;
    vemo::Decimal v;
    if (!vemo::Decimal::parse(cell, SystemDecimalSeparator(), v))
        return cell;
    return v.fixedText(column.Precision(), SystemDecimalSeparator());
}

QString GridCellText(const TptGridColumn &column, const TStringGrid &table, int tableColumn, int row)
{
    // A column not bound to the table prints empty.
    return tableColumn < 0 ? QString() : FormatGridCell(column, table.Cells(tableColumn, row));
}

std::vector<GridRowPlanRow> PlanGridRows(const TptGrid &grid, const TStringGrid &table, int label)
{
    std::vector<GridRowPlanRow> rows;
    const int R = grid.RowCount();
    const int H = std::min(headRowsShown(grid), std::max(0, R));
    const int S = grid.ShowSum() ? 1 : 0;
    const int T = grid.ShowTotal() ? 1 : 0;
    const int c = GridPageCapacity(grid);
    // Table row 0 is not data, so N counts the rows after it.
    const int N = std::max(0, table.RowCount() - 1);
    if (c <= 0 || label < 0)
        return rows;
    // The last label: the one holding the total (one row past the data, as
    // the page count counts it), else the one with the last data row.
    const int finalLabel = T ? N / c : (N > 0 ? (N - 1) / c : 0);
    if (label > finalLabel)
        return rows;
    // With R 10, one head row, a subtotal and a total, c is 8; for 20 data rows the final label is
    // 20 / 8 = 2, which starts after 16 rows and holds 4.
    const int first = label * c; // data rows before this label
    const int held = std::clamp(N - first, 0, c);
    const bool last = label == finalLabel;

    auto add = [&](GridRowKind k, int tableRow = -1) { rows.push_back({k, tableRow}); };
    for (int r = 0; r < H; ++r)
        add(GridRowKind::Head, r);
    // Every label before the last is full: heads, c data rows and a subtotal if shown, never a
    // total.
    if (!last) {
        for (int i = 0; i < c; ++i)
            add(GridRowKind::Data, first + i + 1);
        if (S)
            add(GridRowKind::Subtotal);
        return rows;
    }
    // With Fullnull the last label keeps all R rows: after its data, the subtotal takes row R - T
    // - 1, the total the last row, and fillers the rows between.
    if (grid.Fullnull()) {
        for (int i = 0; i < held; ++i)
            add(GridRowKind::Data, first + i + 1);
        const int subRow = R - T - 1;
        for (int r = H + held; r < R; ++r) {
            if (S && r == subRow)
                add(GridRowKind::Subtotal);
            else if (T && r == R - 1)
                add(GridRowKind::Total);
            else if (r < R - 1)
                add(GridRowKind::Filler);
            else
                add(GridRowKind::Empty);
        }
        return rows;
    }
    // Otherwise a last label holding some data shows only those rows; one holding none or a full
    // load shows c - T. With 16 data rows and a total, label 2 holds 0 and shows 7 empty rows, a
    // subtotal and the total: 10 rows.
    const int D = (held == 0 || held == c) ? c - T : held;
    for (int i = 0; i < D; ++i)
        add(i < held ? GridRowKind::Data : GridRowKind::Empty, i < held ? first + i + 1 : -1);
    if (S)
        add(GridRowKind::Subtotal);
    if (T)
        add(GridRowKind::Total);
    return rows;
}

std::vector<int> PlanPrintPages(int from, int to, int pageCount, int content)
{
    // Both 0 mean every page; otherwise the range is clipped to the job. Content 1 keeps odd
    // pages, 2 even, 0 all, others none; 3 to 8 with content 2 gives 4, 6 and 8.
    if (from == 0 && to == 0) {
        from = 1;
        to = pageCount;
    } else {
        from = std::max(from, 1);
        to = std::min(to, pageCount);
    }
    std::vector<int> pages;
    for (int p = from; p <= to; ++p)
        if (content == 0 || (content == 1 && p % 2 == 1) || (content == 2 && p % 2 == 0))
            pages.push_back(p);
    return pages;
}

// ---------------------------------------------------------------------------
// The plan of a print job.

namespace {

QString sumText(const vemo::Decimal &value, int precision)
{
    return precision == -1 ? value.generalText(SystemDecimalSeparator())
                           : value.fixedText(precision, SystemDecimalSeparator());
}

// What one grid prints on the label numbered `label` of the job, cells
// printed with a precision entering `tables`.
std::vector<PlannedGridRow> planGrid(const TptGrid &grid, const TStringGrid &table, JobTables &tables, int label,
                                     int page, int pageCount)
{
    std::vector<PlannedGridRow> out;
    const int ncols = grid.ColCount();
    double widthSum = 0;
    for (int j = 0; j < ncols; ++j)
        widthSum += grid.GetColumn(j)->Width();
    // A grid with no column width, or turned, plans no rows and so draws nothing.
    if (widthSum == 0 || grid.Angle() != rNone)
        return out;
    const std::vector<GridRowPlanRow> rows = PlanGridRows(grid, table, label);
    if (rows.empty())
        return out;
    const QChar sep = SystemDecimalSeparator();
    std::vector<int> tableCols(static_cast<std::size_t>(ncols));
    for (int j = 0; j < ncols; ++j)
        tableCols[std::size_t(j)] = ColumnIndexOf(&table, grid.GetColumn(j)->Field());
    auto shown = [&](const QString &text) { return ReplacePagePlaceholders(text, page, pageCount); };
    std::vector<vemo::Decimal> subtotal(static_cast<std::size_t>(ncols));
    out.reserve(rows.size());
    for (const GridRowPlanRow &row : rows) {
        PlannedGridRow planned{row.kind, {}};
        std::vector<QString> &texts = planned.texts;
        switch (row.kind) {
        case GridRowKind::Head:
            texts.reserve(std::size_t(ncols));
            for (int j = 0; j < ncols; ++j) {
                const int tc = tableCols[std::size_t(j)];
                // Head row 0 shows the column captions; later head rows show that table row's
                // cells.
                texts.push_back(shown(row.tableRow == 0 ? grid.GetColumn(j)->Caption()
                                          : tc < 0      ? QString()
                                                        : tables.Cell(table, tc, row.tableRow)));
            }
            break;
        case GridRowKind::Data:
            texts.reserve(std::size_t(ncols));
            for (int j = 0; j < ncols; ++j) {
                const TptGridColumn &col = *grid.GetColumn(j);
                const int tc = tableCols[std::size_t(j)];
                QString text;
                if (tc >= 0) {
                    const QString cell = tables.Cell(table, tc, row.tableRow);
                    text = FormatGridCell(col, cell);
                    if (text != cell) // printed rounded: so the job reads it from here on
                        tables.SetPrinted(table, tc, row.tableRow, text);
                }
                // The subtotal adds the text printed on this label, after rounding.
                if (col.Sum())
                    subtotal[std::size_t(j)] += LenientTextToDecimal(text, sep);
                texts.push_back(shown(text));
            }
            break;
        case GridRowKind::Subtotal:
        case GridRowKind::Total:
            texts.reserve(std::size_t(ncols));
            for (int j = 0; j < ncols; ++j) {
                const TptGridColumn &col = *grid.GetColumn(j);
                QString text;
                // A subtotal sums this label's rows; a total sums the whole column through printed
                // values, so rounded cells count rounded.
                if (col.Sum()) {
                    vemo::Decimal value = subtotal[std::size_t(j)];
                    if (row.kind == GridRowKind::Total) {
                        value = vemo::Decimal();
                        if (const int tc = tableCols[std::size_t(j)]; tc >= 0)
                            tables.ForEachInColumn(table, tc, 1, [&](int, const QString &cell) {
                                value += LenientTextToDecimal(cell, sep);
                            });
                    }
                    text = sumText(value, col.Precision());
                } else if (j + 1 == grid.SumCol()) {
                    text = row.kind == GridRowKind::Total ? grid.TotalText() : grid.SumText();
                }
                texts.push_back(shown(text));
            }
            break;
        case GridRowKind::Filler:
        // Filler and empty rows carry no texts; the drawer still gives them a row's height.
        case GridRowKind::Empty:
            break;
        }
        out.push_back(std::move(planned));
    }
    return out;
}

} // namespace

PrintPlan PlanPrintJob(const TprintScene &scene, const std::vector<TGridRec> &tables)
{
    PrintPlan plan;
    const std::vector<TCustomTool *> &items = scene.ToolList()->List();
    plan.itemCount = int(items.size());
    // At least one page, even when no item needs one.
    plan.pageCount = std::max(1, PagesNeeded(scene, tables));
    JobTables job(tables);

    // The table of each item, found once: the job's tables do not change.
    std::vector<const TStringGrid *> bound(items.size(), nullptr);
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (const auto *t = dynamic_cast<const TptCustomText *>(items[i]))
            bound[i] = job.Find(t->Grid());
        else if (const auto *g = dynamic_cast<const TptGrid *>(items[i]))
            bound[i] = job.Find(g->Grid());
    }

    // Grids first, in the order of the job, so that every cell a grid prints
    // rounded is read rounded by every other item, on whichever page.
    const int n = LabelsPerPage(scene);
    plan.pages.resize(std::size_t(plan.pageCount));
    for (int page = 1; page <= plan.pageCount; ++page) {
        PlannedPage &planned = plan.pages[std::size_t(page - 1)];
        planned.labels.resize(std::size_t(n));
        for (int k = 0; k < n; ++k) {
            const int label = (page - 1) * n + k; // counted over the whole job
            PlannedLabel &out = planned.labels[std::size_t(k)];
            for (std::size_t i = 0; i < items.size(); ++i) {
                const TCustomTool *item = items[i];
                // Missing or hidden items get no entry; each entry keeps its item's index in the
                // tool list for DrawPage.
                if (!item || !item->ItemVisible())
                    continue;
                PlannedItem p;
                p.item = int(i);
                if (item->ToolType() == ttGrid && bound[i])
                    p.grid = planGrid(static_cast<const TptGrid &>(*item), *bound[i], job, label, page, plan.pageCount);
                out.push_back(std::move(p));
            }
        }
    }
    // Then the values of texts and barcodes; a value that no row changes is
    // found once per item.
    std::vector<std::optional<QString>> same(items.size());
    for (int page = 1; page <= plan.pageCount; ++page) {
        PlannedPage &planned = plan.pages[std::size_t(page - 1)];
        for (int k = 0; k < n; ++k) {
            const int label = (page - 1) * n + k;
            for (PlannedItem &p : planned.labels[std::size_t(k)]) {
                const TCustomTool &item = *items[std::size_t(p.item)];
                if (item.ToolType() != ttText && item.ToolType() != ttBarCode)
                    continue;
                const auto &t = static_cast<const TptCustomText &>(item);
                // Date items keep only their pattern and are marked clock, so the time is read
                // when the page is drawn.
                if (t.TextSource() == tsDateTime) {
                    p.clock = true;
                    p.text = t.DateFormat();
                } else {
                    std::optional<QString> &kept = same[std::size_t(p.item)];
                    // Per-row data reads row label + 1, past table row 0. Any other value is the
                    // same on every label and is computed on first use, after the grids have
                    // written their printed cells.
                    const bool perRow = t.TextSource() == tsData && t.DisplayMode() == 1;
                    if (perRow)
                        p.text = GetItemText(t, job, label + 1);
                    else
                        p.text = kept ? *kept : *(kept = GetItemText(t, job, label + 1));
                    // Only texts get page placeholders filled here; barcode values keep them as
                    // they are.
                    if (item.ToolType() == ttText)
                        p.text = ReplacePagePlaceholders(p.text, page, plan.pageCount);
                }
            }
        }
    }
    return plan;
}
