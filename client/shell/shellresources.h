#pragma once

namespace vemo {

// Registers the pictures of the shell's windows (they live in a static library).
void initShellResources();

} // namespace vemo
