/*
 * Keeps, per thread, the WorkerContext a worker is serving: Serving sets and clears it, and
 * servedClient and OwnWait read it, with OwnWait telling the context when a wait begins and ends.
 * FairPool threads lower their own priority, then under one mutex take jobs from FairTurns, run
 * each with the lock released, and mark it done. The caller blocks on the job's own condition
 * variable until then.
 */
#include "turns.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <optional>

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

FairPool::FairPool(int threads)
{
    for (int i = 0; i < threads; ++i)
        m_threads.emplace_back([this] { loop(); });
}

FairPool::~FairPool()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    for (std::thread &t : m_threads)
        t.join();
}

void FairPool::run(const std::string &key, const std::function<void()> &work)
{
    Job job(work, key);
    std::optional<OwnWait> wait; // ends after the lock is given back
    std::unique_lock lock(m_mutex);
    m_jobs.push(key, &job);
    wait.emplace();
    m_wake.notify_one();
    // The Job lives on the caller's stack, so the caller must not leave before a thread has set
    // done.
    job.finished.wait(lock, [&] { return job.done; });
    if (job.error)
        std::rethrow_exception(job.error);
}

void FairPool::loop()
{
    // Niceness is the thread's own on Linux; raising it needs no right.
    setpriority(PRIO_PROCESS, pid_t(syscall(SYS_gettid)), 10);
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [&] { return m_stopping || !m_jobs.empty(); });
        if (m_stopping)
            return;
        Job *job = *m_jobs.take();
        lock.unlock();
        try {
            (*job->work)();
        } catch (...) {
            job->error = std::current_exception();
        }
        lock.lock();
        // The key's turn ends before done is set, so it no longer counts when the caller next runs
        // a job.
        m_jobs.done(job->key);
        job->done = true;
        job->finished.notify_one();
    }
}

} // namespace vemo::service
