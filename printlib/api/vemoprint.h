#pragma once

// Interface of libvemoprint.so for host programs.
//
// The host loads the library by name (dlopen) and resolves the exports by
// name. Strings are NUL-terminated UTF-16; a null pointer counts as the empty
// text. Every text is copied on entry. All calls belong on the host's GUI
// thread. The library creates its own Qt application object only when the
// host has none.
//
// Calling order: SetInit first; then AddGrid and SetGridCells for every table
// that the layout binds; then a window export. Every window export frees all
// registered tables when it returns.

#include <cstdint>
#include <stdexcept>
#include <string>

#if defined(__GNUC__)
#define VEMOPRINT_EXPORT __attribute__((visibility("default")))
#else
#define VEMOPRINT_EXPORT
#endif

extern "C" {

// Receives a saved layout document: NUL-terminated UTF-8, owned by the
// library and valid only during the call.
typedef void (*VemoPrintSaveCallback)(void *context, const char *utf8);

// Module name, layout document text, save callback and its context. A later
// call replaces all four; registered tables stay.
VEMOPRINT_EXPORT void SetInit(const char16_t *moduleName, const char16_t *layoutText,
                              VemoPrintSaveCallback callback, void *context);

// Registers a table of rowCount x colCount empty cells (counts below 1 are
// taken as 1; row 0 holds the column names). Names need not be unique.
// Throws vemoprint::Error("数据表名称不能为空！") for an empty or null name.
VEMOPRINT_EXPORT void AddGrid(const char16_t *name, std::int32_t rowCount, std::int32_t colCount);

// Sets one cell (column and row from 0) of the first table of that name.
// An unknown name or a cell outside the table's counts is ignored.
VEMOPRINT_EXPORT void SetGridCells(const char16_t *name, std::int32_t col, std::int32_t row,
                                   const char16_t *value);

// The designer of the layout of the last SetInit over the registered
// tables, modal. Its save hands the layout document to the save callback of
// the last SetInit. Throws vemoprint::Error when no window can be opened (no
// display).
VEMOPRINT_EXPORT void ShowDesign();

// The preview of the layout of the last SetInit over the registered tables,
// modal. Throws vemoprint::Error when no window can be opened (no display).
VEMOPRINT_EXPORT void ShowPreview();

// Prints the layout of the last SetInit: with showDialog (low byte not 0)
// after the print dialog, else every page on the default printer of
// "wql_set.ini" (section "print", key "defaultPrint"). The environment may
// name the printer instead (VEMOPRINT_PRINTER) or send the pages to a PDF
// file in place of the printers (VEMOPRINT_PDF). Throws vemoprint::Error when
// no window can be made or the printer fails, and, on a platform that shows
// no window (offscreen), after a job whose messages went to standard error.
VEMOPRINT_EXPORT void ShowPrint(std::int32_t showDialog);

} // extern "C"

// Types of the exports, for resolving them by name.
using VemoSetInitFn = void (*)(const char16_t *, const char16_t *, VemoPrintSaveCallback, void *);
using VemoAddGridFn = void (*)(const char16_t *, std::int32_t, std::int32_t);
using VemoSetGridCellsFn = void (*)(const char16_t *, std::int32_t, std::int32_t, const char16_t *);
using VemoShowDesignFn = void (*)();
using VemoShowPreviewFn = void (*)();
using VemoShowPrintFn = void (*)(std::int32_t);

namespace vemoprint {

// The error an export raises into the host; what() is UTF-8.
class VEMOPRINT_EXPORT Error : public std::runtime_error {
public:
    explicit Error(const std::string &utf8Message) : std::runtime_error(utf8Message) {}
};

} // namespace vemoprint
