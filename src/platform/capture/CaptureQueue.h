#pragma once
// The capture framework's own thread: stills are taken and their completions run here, one
// after the other, never on the main thread. The queue lives for the whole process.
#include <condition_variable>
#include <deque>
#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

namespace plat {

class CaptureQueue {
public:
    static CaptureQueue& shared();

    void dispatch(std::function<void()> task);
    // Blocks until every task handed in so far has run, or the time passed; returns whether
    // the queue ran dry. Tests use it in place of sleeping.
    bool waitUntilIdle(double seconds);
    bool isQueueThread() const { return std::this_thread::get_id() == m_threadId.load(); }

private:
    CaptureQueue();
    ~CaptureQueue() = delete;  // the thread serves until the process ends
    void serve();

    std::mutex m_mutex;
    std::condition_variable m_wake, m_idle;
    std::deque<std::function<void()>> m_tasks;
    bool m_busy = false;
    std::atomic<std::thread::id> m_threadId;
};

}  // namespace plat
