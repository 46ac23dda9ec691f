#include "turns.h"

namespace vemo::service {

namespace {

thread_local WorkerContext *servedContext = nullptr;

} // namespace

WorkerContext *WorkerContext::current()
{
    return servedContext;
}

WorkerContext::Serving::Serving(WorkerContext &context)
{
    servedContext = &context;
}

WorkerContext::Serving::~Serving()
{
    servedContext = nullptr;
}

std::string servedClient()
{
    return servedContext ? servedContext->client() : std::string();
}

OwnWait::OwnWait() : m_context(servedContext)
{
    if (m_context)
        m_context->waitBegins();
}

OwnWait::~OwnWait()
{
    if (m_context)
        m_context->waitEnds();
}

FairGate::Slot::Slot(FairGate &gate, std::string key) : m_gate(gate), m_key(std::move(key))
{
    Waiter self;
    std::unique_lock lock(m_gate.m_mutex);
    m_gate.m_waiting.push(m_key, &self);
    if (m_gate.m_free > 0) {
        // Nobody else waits while a slot is free: the one taken is this.
        --m_gate.m_free;
        m_gate.m_waiting.take();
        return;
    }
    lock.unlock();
    const OwnWait wait; // ends after the gate's lock is given back
    std::unique_lock again(m_gate.m_mutex);
    self.granted.wait(again, [&] { return self.given; });
}

FairGate::Slot::~Slot()
{
    std::lock_guard lock(m_gate.m_mutex);
    m_gate.m_waiting.done(m_key);
    if (const auto next = m_gate.m_waiting.take()) {
        (*next)->given = true;
        (*next)->granted.notify_one();
    } else {
        ++m_gate.m_free;
    }
}

} // namespace vemo::service
