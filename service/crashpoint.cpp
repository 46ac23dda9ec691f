/*
 * Kills the process with SIGKILL when the environment's VEMO_CRASH_AT names the step passed in.
 */
#include "crashpoint.h"

#include <csignal>
#include <cstdlib>
#include <string>

namespace vemo::service {

void crashPoint(std::string_view step)
{
    // Read only on the first call, so later changes to the environment go unseen.
    static const std::string chosen = [] {
        const char *value = std::getenv("VEMO_CRASH_AT");
        return std::string(value ? value : "");
    }();
    // The empty check stops an unset variable from matching an empty step name.
    if (!chosen.empty() && chosen == step)
        std::raise(SIGKILL);
}

} // namespace vemo::service
