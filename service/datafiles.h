#pragma once

// The data folder is the service's alone: the folder and every folder
// below it have mode 0700, every file it keeps 0600, whatever the umask.

#include <string>

namespace vemo::service {

// Creates the folder with mode 0700 when it is missing (its parent must
// exist) and narrows it to 0700; false when it cannot be made.
bool makePrivateFolder(const std::string &path);

// Creates an empty file of mode 0600 when there is none at the path.
void createPrivateFile(const std::string &path);

// A new file of mode 0600 with the bytes of another; false when the source
// cannot be read or the copy written (no copy is left then).
bool copyPrivateFile(const std::string &from, const std::string &to);

// Narrows the folder, and every folder and file below it, to owner-only
// access; how many it had to narrow.
int narrowDataFolder(const std::string &dataDir);

} // namespace vemo::service
