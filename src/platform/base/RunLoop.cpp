/*
 * Runs posted tasks and timed calls one after another on the thread that drives it, through run(),
 * runUntil(), runPending() or advance(). Posts wait in a deque under m_postMutex; timed calls sit
 * under m_timerMutex in two maps, one ordered by due time and one by id. Tasks run, and dropped
 * entries are released, with neither lock held, so they may call back into the loop. The functions
 * here take the two mutexes one after the other, not nested.
 */
#include "platform/base/RunLoop.h"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <vector>

namespace plat {

RunLoop::RunLoop(std::shared_ptr<Clock> clock)
    : m_clock(clock ? std::move(clock) : std::make_shared<RealClock>()), m_loopThread(std::this_thread::get_id()) {}

RunLoop::~RunLoop() = default;

RunLoop& RunLoop::main() {
    // Never destroyed: workers and late callbacks may still post while the program exits.
    static RunLoop* loop = new RunLoop();
    return *loop;
}

void RunLoop::reset(std::shared_ptr<Clock> clock) {
    std::deque<std::function<void()>> posts;
    std::map<Key, std::shared_ptr<Entry>> queue;
    std::unordered_map<CallId, std::shared_ptr<Entry>> byId;
    {
        std::lock_guard lock(m_postMutex);
        posts.swap(m_posts);
        m_stop = false;
    }
    {
        std::lock_guard lock(m_timerMutex);
        queue.swap(m_queue);
        byId.swap(m_byId);
        for (auto& [id, e] : byId) e->cancelled = true;  // also a timer that is ticking right now
        m_clock = clock ? std::move(clock) : std::make_shared<RealClock>();
    }
    m_loopThread = std::this_thread::get_id();
    // The dropped tasks and targets are released here, outside both locks.
}

std::shared_ptr<ManualClock> RunLoop::useManualClock() {
    auto c = std::make_shared<ManualClock>();
    reset(c);
    return c;
}

void RunLoop::post(std::function<void()> task) {
    if (!task) return;
    {
        std::lock_guard lock(m_postMutex);
        m_posts.push_back(std::move(task));
    }
    m_wake.notify_one();
    wakeFrontEnd();
}

// Interval 0 marks a call that runs once. It has no target, so cancelCalls() cannot reach it; the
// returned id is the way to cancel it.
CallId RunLoop::performAfterDelay(double delaySeconds, std::function<void()> task) {
    return add(delaySeconds, 0, nullptr, {}, nullptr, std::move(task));
}

CallId RunLoop::scheduleTimer(double intervalSeconds, std::function<void()> tick) {
    return add(intervalSeconds, timerInterval(intervalSeconds), nullptr, {}, nullptr, std::move(tick));
}

CallId RunLoop::add(double delaySeconds, std::int64_t interval, const void* target, std::string name,
                    std::shared_ptr<void> keepAlive, std::function<void()> task) {
    if (!task) return 0;
    auto e = std::make_shared<Entry>();
    e->target = target;
    e->name = std::move(name);
    e->keepAlive = std::move(keepAlive);
    e->task = std::move(task);
    e->interval = interval > 0 ? interval : 0;
    CallId id;
    {
        std::lock_guard lock(m_timerMutex);
        const std::int64_t now = m_clock->nowNanoseconds();
        e->due = now + secondsToNanoseconds(delaySeconds);
        // The first due time is the base from which a repeating timer's later ticks are counted,
        // so late ticks do not add up to a drift.
        e->start = e->due;
        // The id also breaks ties in the queue: calls due at the same nanosecond run in the order
        // they were added.
        id = m_nextSeq++;
        e->id = id;
        m_queue.emplace(Key{e->due, id}, e);
        m_byId.emplace(id, e);
    }
    {
        std::lock_guard lock(m_postMutex);
        // m_wake waits with m_postMutex, so the change its waiters look for has to be made under
        // that mutex, not the timer one.
        ++m_timerGeneration;
    }
    m_wake.notify_one();
    wakeFrontEnd();
    return id;
}

void RunLoop::removeLocked(std::shared_ptr<Entry> e, std::deque<std::shared_ptr<Entry>>& graveyard) {
    // Taken by value: the reference a caller holds may live in the maps this erases from.
    e->cancelled = true;
    // The key must be the one the entry was queued with, which holds because due changes only
    // while the entry is out of the queue. For a ticking timer this erases nothing, and the
    // cancelled flag keeps it from being queued again.
    m_queue.erase(Key{e->due, e->id});
    m_byId.erase(e->id);
    graveyard.push_back(std::move(e));
}

void RunLoop::cancelCalls(const void* target, const std::string_view* name) {
    if (!target) return;
    std::deque<std::shared_ptr<Entry>> graveyard;
    {
        std::lock_guard lock(m_timerMutex);
        // Collected first, because removeLocked() erases from the map this loop walks.
        std::vector<std::shared_ptr<Entry>> hits;
        for (auto& [id, e] : m_byId)
            if (e->target == target && e->interval == 0 && (!name || e->name == *name)) hits.push_back(e);
        for (auto& e : hits) removeLocked(e, graveyard);
    }
}

// An id that is unknown, or whose call has already run, is ignored. A timer may invalidate itself
// from its own tick.
void RunLoop::invalidate(CallId id) {
    std::deque<std::shared_ptr<Entry>> graveyard;
    {
        std::lock_guard lock(m_timerMutex);
        auto it = m_byId.find(id);
        if (it != m_byId.end()) removeLocked(it->second, graveyard);
    }
}

void RunLoop::invalidateTimersOf(const void* target) {
    std::deque<std::shared_ptr<Entry>> graveyard;
    {
        std::lock_guard lock(m_timerMutex);
        std::vector<std::shared_ptr<Entry>> hits;
        for (auto& [id, e] : m_byId)
            if (e->target == target && target && e->interval > 0) hits.push_back(e);
        for (auto& e : hits) removeLocked(e, graveyard);
    }
}

bool RunLoop::isScheduled(CallId id) const {
    std::lock_guard lock(m_timerMutex);
    return m_byId.count(id) != 0;
}

std::size_t RunLoop::scheduledCount() const {
    std::lock_guard lock(m_timerMutex);
    return m_byId.size();
}

std::size_t RunLoop::drainPosts() {
    std::size_t ran = 0;
    for (;;) {
        std::deque<std::function<void()>> batch;
        {
            std::lock_guard lock(m_postMutex);
            if (m_posts.empty()) return ran;
            batch.swap(m_posts);
        }
        // Tasks posted by these tasks land in m_posts and run in a later batch, before this
        // function returns.
        while (!batch.empty()) {
            auto task = std::move(batch.front());
            batch.pop_front();
            task();
            ++ran;
        }
    }
}

bool RunLoop::runOneDue(std::int64_t limit, bool moveManualClock) {
    std::shared_ptr<Entry> e;
    {
        std::lock_guard lock(m_timerMutex);
        if (m_queue.empty()) return false;
        auto it = m_queue.begin();
        if (it->first.first > limit) return false;
        e = it->second;
        m_queue.erase(it);
        if (e->interval == 0) m_byId.erase(e->id);  // a timer stays findable while it ticks
        // The clock is only moved forward here: an overdue call runs at the current time.
        if (moveManualClock && m_clock->isManual() && e->due > m_clock->nowNanoseconds())
            static_cast<ManualClock&>(*m_clock).setNowNanoseconds(e->due);
    }
    // Run unlocked; the local pointer keeps the entry alive even if the task cancels it.
    e->task();
    if (e->interval > 0) {
        std::lock_guard lock(m_timerMutex);
        if (!e->cancelled) {
            ++e->ticks;
            e->due = e->start + static_cast<std::int64_t>(e->ticks) * e->interval;
            // A loop that fell far behind (real clock) skips the ticks it missed.
            const std::int64_t now = m_clock->nowNanoseconds();
            // With start 100 and interval 10, a first tick that ends at 135 gives due 110, which
            // is not after 125, so ticks becomes 35 / 10 + 1 = 4 and due 140. Had it ended at 115,
            // the tick for 110 would be kept and run late.
            if (e->due <= now - e->interval) {
                e->ticks = static_cast<std::uint64_t>((now - e->start) / e->interval) + 1;
                e->due = e->start + static_cast<std::int64_t>(e->ticks) * e->interval;
            }
            m_queue.emplace(Key{e->due, e->id}, e);
            return true;
        }
    }
    // A finished or cancelled call lets go of its target here, outside the lock.
    e.reset();
    return true;
}

std::size_t RunLoop::runPending() {
    std::size_t ran = drainPosts();
    // Read once: calls that fall due during the pass wait for the next one.
    const std::int64_t now = m_clock->nowNanoseconds();
    while (runOneDue(now, false)) {
        ++ran;
        ran += drainPosts();
    }
    return ran;
}

// With a 1 s timer started at 0, advance(3.5) ticks with the clock at 1, 2 and 3 s, then leaves it
// at 3.5 s. Posts run first, since they may schedule calls within the span.
void RunLoop::advance(double seconds) {
    if (!m_clock->isManual()) throw std::logic_error("RunLoop::advance needs the manual clock");
    auto& manual = static_cast<ManualClock&>(*m_clock);
    const std::int64_t target = manual.nowNanoseconds() + secondsToNanoseconds(seconds);
    drainPosts();
    while (runOneDue(target, true)) drainPosts();
    manual.setNowNanoseconds(target);
    drainPosts();
}

bool RunLoop::runUntil(const std::function<bool()>& done, double realTimeoutSeconds) {
    // Real time even under a manual clock, which does not move by itself while this waits.
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::nanoseconds(secondsToNanoseconds(realTimeoutSeconds));
    for (;;) {
        runPending();
        if (done()) return true;
        // Look at done() again at least every few milliseconds: it may depend on other threads.
        auto wakeAt = std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(5));
        // A manual clock's due times say nothing about real waiting, so then only the short poll
        // applies.
        if (!m_clock->isManual()) {
            std::lock_guard lock(m_timerMutex);
            if (!m_queue.empty()) {
                auto untilDue = std::chrono::nanoseconds(m_queue.begin()->first.first - m_clock->nowNanoseconds());
                auto due = std::chrono::steady_clock::now() + untilDue;
                if (due < wakeAt) wakeAt = due;
            }
        }
        std::unique_lock lock(m_postMutex);
        const auto generation = m_timerGeneration;
        m_wake.wait_until(lock, wakeAt, [&] { return !m_posts.empty() || m_stop || m_timerGeneration != generation; });
        if (m_stop) return done();
        // Out of time with no posts left: one last pass, then done() has the final word.
        if (std::chrono::steady_clock::now() >= deadline && m_posts.empty()) {
            lock.unlock();
            runPending();
            return done();
        }
    }
}

void RunLoop::run() {
    m_loopThread = std::this_thread::get_id();
    for (;;) {
        runPending();
        std::unique_lock lock(m_postMutex);
        // Looked at after a pass, so a stop requested before run() still lets pending work run
        // once. Cleared so that the next run() does not return at once.
        if (m_stop) {
            m_stop = false;
            return;
        }
        // Taken before the queue is read: a timer added in between changes the number, so the wait
        // below ends at once instead of sleeping past its due time.
        const auto generation = m_timerGeneration;
        lock.unlock();
        std::int64_t nextDue = INT64_MAX;
        {
            std::lock_guard tl(m_timerMutex);
            if (!m_queue.empty()) nextDue = m_queue.begin()->first.first;
        }
        lock.lock();
        auto pred = [&] { return !m_posts.empty() || m_stop || m_timerGeneration != generation; };
        // Here no due time can end the wait, so only a post, a stop or a new timer does.
        if (nextDue == INT64_MAX || m_clock->isManual()) {
            m_wake.wait(lock, pred);
        } else {
            auto wait = std::chrono::nanoseconds(nextDue - m_clock->nowNanoseconds());
            m_wake.wait_for(lock, wait, pred);
        }
    }
}

// Reads and clears under one lock, so a request is handed out once.
bool RunLoop::takeStopRequest() {
    std::lock_guard lock(m_postMutex);
    bool requested = m_stop;
    m_stop = false;
    return requested;
}

void RunLoop::stop() {
    {
        std::lock_guard lock(m_postMutex);
        m_stop = true;
    }
    m_wake.notify_all();
    wakeFrontEnd();
}

// Gives 0 when there is work now and infinity when nothing is queued; a call due in 250,000,000 ns
// gives 0.25.
double RunLoop::secondsUntilNextWork() const {
    {
        std::lock_guard lock(m_postMutex);
        if (!m_posts.empty() || m_stop) return 0;
    }
    std::lock_guard lock(m_timerMutex);
    if (m_queue.empty()) return std::numeric_limits<double>::infinity();
    const std::int64_t wait = m_queue.begin()->first.first - m_clock->nowNanoseconds();
    return wait <= 0 ? 0 : double(wait) / 1e9;
}

void RunLoop::setWakeFunction(void (*wake)()) { m_wakeFunction.store(wake); }

}  // namespace plat
