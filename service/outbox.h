#pragma once

#include <string>
#include <vector>

namespace vemo::service {

// A lost-password notice: what would have been mailed.
struct OutboxNotice {
    std::string time;
    std::string to;       // the security e-mail address
    std::string user;     // login name
    std::string password; // the new password
};

// Appends one notice as a JSON line to the file (created with mode 0600).
// Throws std::runtime_error when it cannot be written.
void appendOutbox(const std::string &path, const OutboxNotice &notice);

// Every notice in the file, oldest first; none when there is no file.
std::vector<OutboxNotice> readOutbox(const std::string &path);

} // namespace vemo::service
