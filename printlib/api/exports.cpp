// The exports of libvemoprint.so. Each copies its texts and forwards to the
// interface object.

#include "vemoprint.h"
#include "zeqPrintface.h"

#include <QString>

namespace {

QString copyText(const char16_t *text)
{
    return text ? QString::fromUtf16(text) : QString();
}

} // namespace

extern "C" {

VEMOPRINT_EXPORT void SetInit(const char16_t *moduleName, const char16_t *layoutText,
                              VemoPrintSaveCallback callback, void *context)
{
    EnsureApplication();
    LibSetInit(copyText(moduleName), copyText(layoutText), callback, context);
}

VEMOPRINT_EXPORT void AddGrid(const char16_t *name, std::int32_t rowCount, std::int32_t colCount)
{
    EnsureApplication();
    LibInterface().AddGrid(copyText(name), rowCount, colCount);
}

VEMOPRINT_EXPORT void SetGridCells(const char16_t *name, std::int32_t col, std::int32_t row,
                                   const char16_t *value)
{
    EnsureApplication();
    LibInterface().SetGridCells(copyText(name), col, row, copyText(value));
}

} // extern "C"
