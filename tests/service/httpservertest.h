#pragma once

// An in-process HTTP server on a free loopback port, running on its own
// thread, for tests of how it shares its workers and its buffers.

#include "httpserver.h"

#include <thread>
#include <utility>

namespace vemo::test {

class RunningServer {
public:
    RunningServer(vemo::service::HttpLimits limits, vemo::service::HttpServer::Handler handler)
        : m_server(limits, std::move(handler))
    {
        m_port = m_server.listen("127.0.0.1", 0);
        m_thread = std::thread([this] { m_server.run(); });
    }
    RunningServer(int workers, vemo::service::HttpServer::Handler handler)
        : RunningServer(withWorkers(workers), std::move(handler))
    {
    }
    ~RunningServer()
    {
        m_server.stop();
        m_thread.join();
    }
    RunningServer(const RunningServer &) = delete;
    RunningServer &operator=(const RunningServer &) = delete;
    int port() const { return m_port; }

private:
    static vemo::service::HttpLimits withWorkers(int workers)
    {
        vemo::service::HttpLimits l;
        l.workers = workers;
        return l;
    }
    vemo::service::HttpServer m_server;
    int m_port = -1;
    std::thread m_thread;
};

} // namespace vemo::test
