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
    LibSetInit(copyText(moduleName), copyText(layoutText), callback, context);
}

VEMOPRINT_EXPORT void AddGrid(const char16_t *name, std::int32_t rowCount, std::int32_t colCount)
{
    LibInterface().AddGrid(copyText(name), rowCount, colCount);
}

VEMOPRINT_EXPORT void SetGridCells(const char16_t *name, std::int32_t col, std::int32_t row,
                                   const char16_t *value)
{
    LibInterface().SetGridCells(copyText(name), col, row, copyText(value));
}

VEMOPRINT_EXPORT void ShowDesign()
{
    LibInterface().ShowDesign();
}

VEMOPRINT_EXPORT void ShowPreview()
{
    LibInterface().ShowPreview();
}

VEMOPRINT_EXPORT void ShowPrint(std::int32_t showDialog)
{
    // The Boolean travels in the low byte of its slot.
    LibInterface().ShowPrint((showDialog & 0xFF) != 0);
}

} // extern "C"
