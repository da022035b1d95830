#pragma once
// A worker thread with the flags the screens look at: a cancel request the body may check, and
// whether it has finished. The handle can be dropped while the body runs (the thread runs on to
// its end); wait() blocks until the body has returned. A worker reaches the main thread only
// through RunLoop::post and never waits for it, so the main thread may wait for a worker.
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace plat {

class WorkerThread : public std::enable_shared_from_this<WorkerThread> {
public:
    // Starts the body on a new thread; it receives its own handle for the cancel flag.
    static std::shared_ptr<WorkerThread> start(std::function<void(WorkerThread&)> body);

    void cancel() { m_cancelled.store(true, std::memory_order_release); }
    bool isCancelled() const { return m_cancelled.load(std::memory_order_acquire); }
    bool isFinished() const { return m_finished.load(std::memory_order_acquire); }

    // Blocks until the body has returned. Not to be called from the worker itself.
    void wait();
    // As wait(), but gives up after the time; returns isFinished().
    bool waitFor(double seconds);

private:
    WorkerThread() = default;
    std::atomic<bool> m_cancelled{false};
    std::atomic<bool> m_finished{false};
    std::mutex m_mutex;
    std::condition_variable m_done;
};

}  // namespace plat
