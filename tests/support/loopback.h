#pragma once

// Raw TCP connections to a service on 127.0.0.1 from any loopback source
// address (all of 127/8 is loopback on Linux), for tests and benchmarks of
// connection handling.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

namespace vemo::test {

// A connection to `port` on 127.0.0.1 from the source address; -1 when it
// cannot be made.
inline int connectFrom(const char *source, int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    inet_pton(AF_INET, source, &from.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(std::uint16_t(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && (bind(fd, reinterpret_cast<sockaddr *>(&from), sizeof from) != 0
                    || connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to) != 0)) {
        close(fd);
        return -1;
    }
    return fd;
}

// Connections closed when the holder goes.
struct Sockets {
    std::vector<int> fds;
    Sockets() = default;
    ~Sockets()
    {
        for (int fd : fds)
            if (fd >= 0)
                close(fd);
    }
    Sockets(const Sockets &) = delete;
    Sockets &operator=(const Sockets &) = delete;
};

} // namespace vemo::test
