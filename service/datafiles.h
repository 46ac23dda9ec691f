#pragma once

// The data folder is the service's alone: the folder and every folder
// below it have mode 0700, every file it keeps 0600, whatever the umask.

#include <string>
#include <string_view>

namespace vemo::service {

// Creates the folder with mode 0700 when it is missing (its parent must
// exist) and narrows it to 0700; false when it cannot be made.
bool makePrivateFolder(const std::string &path);

// Creates an empty file of mode 0600 when there is none at the path.
void createPrivateFile(const std::string &path);

// A new file of mode 0600 with the bytes of another; false when the source
// cannot be read or the copy written (no copy is left then). The copy and
// its name in the folder are on the disk when it returns true.
bool copyPrivateFile(const std::string &from, const std::string &to);

// A new file of mode 0600 with the bytes, on the disk with its name in the
// folder when it returns true; false when there is a file at the path
// already or the bytes cannot be written (none is left then).
bool writePrivateFile(const std::string &path, std::string_view bytes);

// What was written to the file, on the disk.
void syncFile(const std::string &path);

// Narrows the folder, and every folder and file below it, to owner-only
// access; how many it had to narrow.
int narrowDataFolder(const std::string &dataDir);

} // namespace vemo::service
