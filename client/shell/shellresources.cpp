/*
 * Registers the shell's Qt resource file once, however often called.
 */
#include "shellresources.h"

#include <QtGlobal>

static void initShellQrc()
{
    Q_INIT_RESOURCE(shell);
}

namespace vemo {

void initShellResources()
{
    static const bool done = (initShellQrc(), true);
    (void)done;
}

} // namespace vemo
