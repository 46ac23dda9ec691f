#pragma once

// Pagination and value sources: the plan of a print job (its pages, and on
// every label what each item shows: rows, texts, sums and words), made by
// one function of a scene and the tables, and the text of every value
// source. Plain functions; no drawing.

#include "ttext.h"

#include <QChar>
#include <QDateTime>
#include <QString>

#include <functional>
#include <map>
#include <unordered_map>
#include <utility>
#include <vector>

// The 26 characters of the money text: numerals, "-", place units.
extern const QString MoneyCharTable;

// The largest counts of a host's table that a preview or print job takes.
constexpr int kMaxTableRows = 100000;
constexpr int kMaxTableCols = 1000;

// Why the scene cannot be paged over `tables`: a page of no size, or a
// table that an item reads declared with counts beyond range. Empty when it
// can.
QString PagingRefusal(const TprintScene &scene, const std::vector<TGridRec> &tables);

// Labels per page: label rows x label columns, each at least 1.
int LabelsPerPage(const TprintScene &scene);
// Data rows a grid prints per label: RowCount less the head rows shown and
// the subtotal row. May be 0 or less for a grid too small to hold data.
int GridPageCapacity(const TptGrid &grid);

// The tables a job reads, by exact name (the first of that name), and the
// grid cells the job has printed rounded: every later reader of the job
// reads those in place of the host's texts, which stay as they are.
class JobTables {
public:
    explicit JobTables(const std::vector<TGridRec> &tables) : FTables(&tables) { }

    const TStringGrid *Find(const QString &name) const;
    // The cell as the job reads it now.
    QString Cell(const TStringGrid &table, int col, int row) const;
    // The stored cells of a column from `firstRow` on, in row order, as the
    // job reads them.
    void ForEachInColumn(const TStringGrid &table, int col, int firstRow,
                         const std::function<void(int row, const QString &text)> &f) const;
    // What a grid printed in that cell.
    void SetPrinted(const TStringGrid &table, int col, int row, const QString &text);

private:
    const std::vector<TGridRec> *FTables;
    // Per table column, by row: the cells printed rounded.
    std::map<std::pair<const TStringGrid *, int>, std::unordered_map<int, QString>> FPrinted;
};

// The largest page need of the scene's items over `tables` (0 when no item
// is bound).
int PagesNeeded(const TprintScene &scene, const std::vector<TGridRec> &tables);

// The text of a text or barcode item on the label that shows table row
// `row` of a one-row-per-label field; a date source gives the time now.
QString GetItemText(const TptCustomText &item, const JobTables &tables, int row);
// The column sum of the item's field in `table`, by the item's SumType:
// each cell as the job reads it, as a decimal (0 when it is not a number),
// added exactly.
QString SumColumn(const JobTables &tables, const TStringGrid &table, const TptCustomText &item);
// Upper-case Chinese money text of an amount, rounded to fen halves away
// from zero on its decimal digits; a negative amount starts with "负"; an
// amount of 16 or more digits in fen is written in figures (general form).
QString MoneyToChinese(const vemo::Decimal &amount);
QString EvalCondition();
// The text of a date source with `pattern` at the time now.
QString DateSourceText(const QString &pattern);
// "%p" becomes the page, then "%P" the page count (case-sensitive).
QString ReplacePagePlaceholders(const QString &text, int page, int pageCount);

// The general number form of a double on its 15 significant digits (see
// vemo::Decimal::generalText).
QString GeneralNumberText(double value, QChar decimalSeparator);
// Fixed notation with `decimals` places of a double on its 15 significant
// digits (see vemo::Decimal::fixedText).
QString FixedNumberText(double value, int decimals, QChar decimalSeparator);
// The decimal separator of the system's number settings.
QChar SystemDecimalSeparator();

// Date-time pattern: letters case-insensitive; "yyyy"/"yy" year, "mm"/"m"
// month (minutes right after an hour part), "dd"/"d" day, "hh"/"h" hour,
// "nn"/"n" minutes, "ss"/"s" seconds; "/" and ":" the given separators;
// every other character copied. An empty pattern gives the short date and
// the long time of the system.
QString FormatDateTimePattern(const QDateTime &when, const QString &pattern, QChar dateSeparator = QLatin1Char('/'),
                              QChar timeSeparator = QLatin1Char(':'));

// ---------------------------------------------------------------------------
// Grid rows of one label.

// The text a data cell prints: a number with the column's precision, else
// the cell as it is.
QString FormatGridCell(const TptGridColumn &column, const QString &cell);
// FormatGridCell of a table's cell; empty for a column the table lacks
// (-1). The table is never changed.
QString GridCellText(const TptGridColumn &column, const TStringGrid &table, int tableColumn, int row);

enum class GridRowKind { Head, Data, Filler, Subtotal, Total, Empty };

struct GridRowPlanRow {
    GridRowKind kind;
    int tableRow; // Head: the head row's table row; Data: the table row; else -1
};

// What each grid row of the label numbered `label` (0-based, counted over
// the whole job: (page - 1) x labels per page + label on the page) shows.
// Labels before the last one that carries data (or the total) print
// `capacity` data rows and the subtotal in the last grid row; that last
// label prints its remaining rows, the subtotal and the total; labels past
// it print nothing. Empty for a grid that cannot hold data.
std::vector<GridRowPlanRow> PlanGridRows(const TptGrid &grid, const TStringGrid &table, int label);

// ---------------------------------------------------------------------------
// Pages of a print job.

// The pages to print, in order: from and to both 0 mean every page; else
// from is raised to 1 and to lowered to the page count; content 0 all
// pages of the range, 1 the odd ones, 2 the even ones.
std::vector<int> PlanPrintPages(int from, int to, int pageCount, int content);

// ---------------------------------------------------------------------------
// The plan of a print job.

struct PlannedGridRow {
    GridRowKind kind;
    std::vector<QString> texts; // per column; none for filler and empty rows
};

// One visible item on one label, in tool-list order.
struct PlannedItem {
    int item = 0;       // index in the scene's tool list
    bool clock = false; // `text` is a date pattern, formatted when drawn
    QString text;       // text and barcode items, as shown
    std::vector<PlannedGridRow> grid;
};

using PlannedLabel = std::vector<PlannedItem>;

struct PlannedPage {
    std::vector<PlannedLabel> labels; // row by row, column by column
};

struct PrintPlan {
    int pageCount = 1;
    int itemCount = 0; // items of the tool list the plan was made for
    std::vector<PlannedPage> pages;
};

// The plan of the scene over `tables`: at least one page; labels row by row,
// items in tool-list order. A grid cell printed with its column's precision
// is read rounded by every later grid of the job and by every text and
// barcode item, on whichever page: one total for one invoice. The tables are not
// changed and the plan keeps no reference to them.
PrintPlan PlanPrintJob(const TprintScene &scene, const std::vector<TGridRec> &tables);
