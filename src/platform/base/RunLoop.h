#pragma once
// The main run loop: tasks handed over from other threads, delayed calls and repeating timers,
// all run on the loop's own thread in a fixed order.
//
// - post(): any thread, FIFO, never waits for the loop (the queue lock is held only to append),
//   so a worker can hand over results while the main thread is itself waiting for that worker.
// - performAfterDelay(): a call at a later time. A targeted call holds a shared_ptr to its
//   target until it has run or been cancelled, and can be cancelled by target or by target and
//   name (the name stands for the method it calls).
// - scheduleTimer(): a repeating call, first after one interval, until invalidated. A targeted
//   timer keeps its target alive for as long as it is scheduled.
// - Calls that fall due at the same time run in the order they were made. On the manual clock,
//   advance() moves time forward and runs every call on the way at its own due time, including
//   calls that those calls make.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include "platform/base/Clock.h"
#include "platform/base/ObjectIdentity.h"

namespace plat {

using CallId = std::uint64_t;

class RunLoop {
public:
    explicit RunLoop(std::shared_ptr<Clock> clock = std::make_shared<RealClock>());
    ~RunLoop();
    RunLoop(const RunLoop&) = delete;
    RunLoop& operator=(const RunLoop&) = delete;

    // The program's one main loop (made on first use, never destroyed).
    static RunLoop& main();

    // Drops every pending task, call and timer, installs the clock and makes the calling thread
    // the loop's thread. For start-up and for test fixtures, before anything else uses the loop.
    void reset(std::shared_ptr<Clock> clock);
    // reset() with a new manual clock at time 0; returns that clock.
    std::shared_ptr<ManualClock> useManualClock();

    const Clock& clock() const { return *m_clock; }
    double now() const { return m_clock->now(); }
    bool isLoopThread() const { return std::this_thread::get_id() == m_loopThread; }

    // --- handing over work ---------------------------------------------------------------
    void post(std::function<void()> task);

    // --- delayed calls -------------------------------------------------------------------
    CallId performAfterDelay(double delaySeconds, std::function<void()> task);

    // A call on a target (a null target schedules nothing and gives 0).
    template <class T, class F>
    CallId performAfterDelay(double delaySeconds, std::shared_ptr<T> target, std::string name, F&& fn) {
        T* raw = target.get();
        if (!raw) return 0;
        return add(delaySeconds, 0, objectIdentity(raw), std::move(name), std::shared_ptr<void>(std::move(target)),
                   [raw, f = std::forward<F>(fn)]() mutable { invokeOn(*raw, f); });
    }

    // Cancels the target's pending delayed calls (not its timers).
    template <class T>
    void cancelPerformRequests(const T* target) {
        cancelCalls(objectIdentity(target), nullptr);
    }
    template <class T>
    void cancelPerformRequests(const T* target, std::string_view name) {
        cancelCalls(objectIdentity(target), &name);
    }

    // --- repeating timers ----------------------------------------------------------------
    CallId scheduleTimer(double intervalSeconds, std::function<void()> tick);

    template <class T, class F>
    CallId scheduleTimer(double intervalSeconds, std::shared_ptr<T> target, std::string name, F&& fn) {
        T* raw = target.get();
        if (!raw) return 0;
        return add(intervalSeconds, timerInterval(intervalSeconds), objectIdentity(raw), std::move(name),
                   std::shared_ptr<void>(std::move(target)),
                   [raw, f = std::forward<F>(fn)]() mutable { invokeOn(*raw, f); });
    }

    // Ends a delayed call or a timer (also from inside its own tick).
    void invalidate(CallId id);
    template <class T>
    void invalidateTimers(const T* target) {
        invalidateTimersOf(objectIdentity(target));
    }
    bool isScheduled(CallId id) const;
    // Delayed calls and timers waiting (posted tasks not counted).
    std::size_t scheduledCount() const;

    // --- running -------------------------------------------------------------------------
    // Runs the posted tasks and every call due by now. Returns how many ran.
    std::size_t runPending();
    // Manual clock only: moves time forward by the given seconds, running what falls due.
    void advance(double seconds);
    // Runs the loop until done() holds or the real time-out passes, waiting for posted tasks
    // (and, on the real clock, for due calls) in between. Returns done().
    bool runUntil(const std::function<bool()>& done, double realTimeoutSeconds);
    // The program's loop: runs until stop() (any thread).
    void run();
    void stop();
    // For a front end that drives the loop itself: true once after stop() was called.
    bool takeStopRequest();
    // For such a front end that sleeps in its own event wait: seconds until the earliest delayed
    // call or timer is due (0 when one is due now or a posted task waits, infinity when nothing
    // is scheduled), and a function that any thread's post(), new call or stop() calls so that
    // the front end wakes up. The function must be safe to call from any thread; null removes it.
    double secondsUntilNextWork() const;
    void setWakeFunction(void (*wake)());

private:
    struct Entry {
        CallId id = 0;
        std::int64_t due = 0;
        std::int64_t interval = 0;  // 0: a one-time call
        std::int64_t start = 0;     // repeating: first due time; ticks fall at start + k * interval
        std::uint64_t ticks = 0;
        const void* target = nullptr;
        std::string name;
        std::shared_ptr<void> keepAlive;
        std::function<void()> task;
        bool cancelled = false;
    };
    using Key = std::pair<std::int64_t, std::uint64_t>;  // due time, order of scheduling

    // A timer needs a positive interval, or it would tick forever at one instant.
    static std::int64_t timerInterval(double seconds) {
        const std::int64_t ns = secondsToNanoseconds(seconds);
        return ns < 1000000 ? 1000000 : ns;
    }

    template <class T, class F>
    static void invokeOn(T& target, F& f) {
        if constexpr (std::is_member_function_pointer_v<std::decay_t<F>>)
            (target.*f)();
        else
            f(target);
    }

    void cancelCalls(const void* target, const std::string_view* name);
    void invalidateTimersOf(const void* target);
    CallId add(double delaySeconds, std::int64_t interval, const void* target, std::string name,
               std::shared_ptr<void> keepAlive, std::function<void()> task);
    // Runs the posted tasks; returns how many.
    std::size_t drainPosts();
    // Runs the earliest call due at or before `limit`, if any. Returns whether one ran.
    bool runOneDue(std::int64_t limit, bool moveManualClock);
    void removeLocked(std::shared_ptr<Entry> e, std::deque<std::shared_ptr<Entry>>& graveyard);
    void wakeFrontEnd() const {
        if (auto wake = m_wakeFunction.load()) wake();
    }

    std::shared_ptr<Clock> m_clock;
    std::atomic<std::thread::id> m_loopThread;

    mutable std::mutex m_postMutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_posts;
    bool m_stop = false;
    std::uint64_t m_timerGeneration = 0;  // bumped when a call is added, wakes a waiting loop
    std::atomic<void (*)()> m_wakeFunction{nullptr};

    mutable std::mutex m_timerMutex;
    std::map<Key, std::shared_ptr<Entry>> m_queue;
    std::unordered_map<CallId, std::shared_ptr<Entry>> m_byId;
    std::uint64_t m_nextSeq = 1;
};

// Shorthand for the main loop's post.
inline void postToMain(std::function<void()> task) { RunLoop::main().post(std::move(task)); }

}  // namespace plat
