#include "platform/base/WorkerThread.h"

#include <chrono>
#include <thread>

namespace plat {

std::shared_ptr<WorkerThread> WorkerThread::start(std::function<void(WorkerThread&)> body) {
    std::shared_ptr<WorkerThread> self(new WorkerThread());
    // The thread holds the handle until its body is done, so dropping it elsewhere is safe.
    std::thread([self, body = std::move(body)]() mutable {
        if (body) body(*self);
        body = nullptr;  // whatever the body captured goes before the worker reports its end
        {
            std::lock_guard lock(self->m_mutex);
            self->m_finished.store(true, std::memory_order_release);
        }
        self->m_done.notify_all();
    }).detach();
    return self;
}

void WorkerThread::wait() {
    std::unique_lock lock(m_mutex);
    m_done.wait(lock, [&] { return isFinished(); });
}

bool WorkerThread::waitFor(double seconds) {
    std::unique_lock lock(m_mutex);
    return m_done.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return isFinished(); });
}

}  // namespace plat
