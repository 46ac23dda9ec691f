#pragma once

// Pagination and value sources: how many pages a scene has over the
// registered tables, which table row each item shows on which page and
// label, and the text of every value source. Plain functions over a scene
// and the tables; no drawing.

#include "ttext.h"

#include <QChar>
#include <QDateTime>
#include <QString>

#include <vector>

// The 26 characters of the money text: numerals, "-", place units.
extern const QString MoneyCharTable;

// The largest counts of a host's table that a preview or print job takes.
constexpr int kMaxTableRows = 100000;
constexpr int kMaxTableCols = 1000;

// Why the scene cannot be paged over the registered tables: a page of no
// size, or a table that an item reads declared with counts beyond range.
// Empty when it can.
QString PagingRefusal(const TprintScene &scene);

// Labels per page: label rows x label columns, each at least 1.
int LabelsPerPage(const TprintScene &scene);
// Data rows a grid prints per label: RowCount less the head rows shown and
// the subtotal row. May be 0 or less for a grid too small to hold data.
int GridPageCapacity(const TptGrid &grid);

// Resets the scene's view rotation and scale, then the largest page need
// of its items (0 when no item is bound).
int ComputePageCount(TprintScene &scene);
// Zeroes the counters of every item, then SetItemRowsPerPage for each.
void PrepareItemRows(TprintScene &scene);
void SetItemRowsPerPage(TCustomTool *item);
// The counters of every item for the first label of `page` (from 1).
void SeedItemRows(TprintScene &scene, int page);

// The text of a text or barcode item for the label being drawn (its CurRow
// already advanced).
QString GetItemText(const TptCustomText &item);
// The column sum of the item's field in `table`, by the item's SumType:
// each cell read as a decimal (0 when it is not a number), added exactly.
QString SumColumn(const TStringGrid *table, const TptCustomText &item);
// Upper-case Chinese money text of an amount, rounded to fen halves away
// from zero on its decimal digits; a negative amount starts with "负"; an
// amount of 16 or more digits in fen is written in figures (general form).
QString MoneyToChinese(const vemo::Decimal &amount);
QString EvalCondition();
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
