#pragma once

#include <string_view>

namespace vemo::service {

// A test hook for the moments a crash may pick: when the environment's
// VEMO_CRASH_AT names the step, the process kills itself there (SIGKILL),
// as a power cut or a kill at that instant would end it.
void crashPoint(std::string_view step);

} // namespace vemo::service
