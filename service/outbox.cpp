/*
 * Keeps lost-password notices in a JSON-lines file: appendOutbox writes each notice as one object
 * line, and readOutbox parses the lines back in file order.
 */
#include "outbox.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>

namespace vemo::service {

void appendOutbox(const std::string &path, const OutboxNotice &notice)
{
    nlohmann::ordered_json j;
    j["time"] = notice.time;
    j["to"] = notice.to;
    j["user"] = notice.user;
    j["password"] = notice.password;
    const std::string line = j.dump() + "\n";
    // One write of one line with O_APPEND: concurrent notices do not mix.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        throw std::runtime_error("cannot open the outbox " + path);
    const ssize_t written = ::write(fd, line.data(), line.size());
    // The descriptor is closed before the check, so it is released on every path; a short write or
    // a failed close both throw.
    const bool closed = ::close(fd) == 0;
    if (written != ssize_t(line.size()) || !closed)
        throw std::runtime_error("cannot write the outbox " + path);
}

std::vector<OutboxNotice> readOutbox(const std::string &path)
{
    std::vector<OutboxNotice> out;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        // Parsing without exceptions turns a malformed line into a discarded value, so that line
        // is skipped instead of ending the read.
        const auto j = nlohmann::json::parse(line, nullptr, false);
        if (!j.is_object())
            continue;
        // A missing key gives an empty string.
        out.push_back({j.value("time", ""), j.value("to", ""), j.value("user", ""), j.value("password", "")});
    }
    return out;
}

} // namespace vemo::service
