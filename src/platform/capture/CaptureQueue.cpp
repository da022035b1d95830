/*
 * Runs tasks one at a time in arrival order on a detached thread. dispatch appends under the mutex
 * and wakes that thread, while waitUntilIdle waits for an empty deque with no task in progress.
 */
#include "platform/capture/CaptureQueue.h"

#include <chrono>

namespace plat {

CaptureQueue& CaptureQueue::shared() {
    // Never destroyed: a completion may still be running while the process ends.
    static CaptureQueue* queue = new CaptureQueue();
    return *queue;
}

CaptureQueue::CaptureQueue() {
    std::thread thread([this] { serve(); });
    m_threadId = thread.get_id();
    thread.detach();
}

void CaptureQueue::dispatch(std::function<void()> task) {
    {
        std::lock_guard lock(m_mutex);
        m_tasks.push_back(std::move(task));
    }
    m_wake.notify_one();
}

bool CaptureQueue::waitUntilIdle(double seconds) {
    std::unique_lock lock(m_mutex);
    return m_idle.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return m_tasks.empty() && !m_busy; });
}

void CaptureQueue::serve() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return !m_tasks.empty(); });
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
            // Set under the same lock as the pop; otherwise waitUntilIdle could see an empty deque
            // before the popped task had run.
            m_busy = true;
        }
        // Runs without the lock, so a task may itself call dispatch.
        task();
        task = nullptr;  // what the task held goes before the queue reports idle
        {
            std::lock_guard lock(m_mutex);
            m_busy = false;
        }
        m_idle.notify_all();
    }
}

}  // namespace plat
