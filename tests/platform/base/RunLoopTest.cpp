/*
 * Exercises the run loop, which holds posted tasks, delayed calls and timers and runs them on the
 * thread that drives it. The fixture puts its loop on a manual clock, so time stands still until
 * advance() moves it; a typical test schedules work, advances and compares a log. Other tests use
 * the real clock for run(), runUntil() and posting from several threads. The loop owns the targets
 * of pending work, which weak pointers make visible. The last tests take the side of a front end
 * that drives the loop itself, with stop requests, the time until the next work and a wake
 * function.
 */
#include "platform/base/RunLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using plat::RunLoop;

class RunLoopTest : public ::testing::Test {
protected:
    // The manual clock is installed before a test schedules anything, so due times are measured on
    // it from the start.
    void SetUp() override { clock = loop.useManualClock(); }
    RunLoop loop;
    std::shared_ptr<plat::ManualClock> clock;
    std::vector<std::string> log;
};

struct Target {
    // Borrowed from the fixture, so the log must still exist whenever the loop fires a call on
    // this target.
    std::vector<std::string>* log;
    std::string name;
    void fire() { log->push_back(name); }
};

TEST_F(RunLoopTest, AdvanceRunsDueCallsInDueTimeOrder) {
    // (delay, label) in the order they are scheduled; same due time keeps scheduling order.
    struct Case { double delay; const char* label; };
    const Case cases[] = {{0.5, "c"}, {0.1, "a"}, {0.3, "b1"}, {0.3, "b2"}, {2.0, "late"}, {0.0, "now"}};
    for (const auto& c : cases) loop.performAfterDelay(c.delay, [this, c] { log.push_back(c.label); });
    // The end of an advance is included: b1 and b2 are due at exactly 0.3 and run now.
    loop.advance(0.3);
    EXPECT_EQ(log, (std::vector<std::string>{"now", "a", "b1", "b2"}));
    loop.advance(0.2);
    EXPECT_EQ(log.back(), "c");
    EXPECT_EQ(loop.scheduledCount(), 1u);
    // The loop now stands at 1.99, so the call due at 2.0 has to wait for the last 0.01.
    loop.advance(1.49);
    EXPECT_EQ(log.size(), 5u);
    loop.advance(0.01);
    EXPECT_EQ(log.back(), "late");
}

TEST_F(RunLoopTest, CallsScheduledByCallsRunAtTheirOwnTimeWithinOneAdvance) {
    std::vector<double> at;
    // While a call runs, now() is that call's due time and not the end of the advance. The nested
    // call is therefore due at 0.25 + 0.25 = 0.5, after the one at 0.4, and the innermost at 0.5 +
    // 1.0 = 1.5, which the first advance does not reach.
    loop.performAfterDelay(0.25, [&] {
        at.push_back(loop.now());
        loop.performAfterDelay(0.25, [&] {
            at.push_back(loop.now());
            loop.performAfterDelay(1.0, [&] { at.push_back(loop.now()); });
        });
    });
    loop.performAfterDelay(0.4, [&] { at.push_back(loop.now()); });
    loop.advance(1.0);
    ASSERT_EQ(at.size(), 3u);
    EXPECT_DOUBLE_EQ(at[0], 0.25);
    EXPECT_DOUBLE_EQ(at[1], 0.4);
    EXPECT_DOUBLE_EQ(at[2], 0.5);
    EXPECT_DOUBLE_EQ(loop.now(), 1.0);
    loop.advance(0.5);
    ASSERT_EQ(at.size(), 4u);
    EXPECT_DOUBLE_EQ(at[3], 1.5);
}

TEST_F(RunLoopTest, CancellationByTargetAndByTargetAndName) {
    auto a = std::make_shared<Target>(Target{&log, "a"});
    auto b = std::make_shared<Target>(Target{&log, "b"});
    struct Case {
        const char* what;
        std::function<void()> cancel;
        std::vector<std::string> expected;
    };
    // The plain call has no target, so cancelling by target does not reach it. A null target must
    // match nothing, rather than match the calls that have none.
    std::vector<Case> cases = {
        {"nothing", [] {}, {"a.tick", "a.tock", "b.tick", "plain"}},
        {"target a", [&] { loop.cancelPerformRequests(a.get()); }, {"b.tick", "plain"}},
        {"a by name", [&] { loop.cancelPerformRequests(a.get(), "tick"); }, {"a.tock", "b.tick", "plain"}},
        {"unknown name", [&] { loop.cancelPerformRequests(b.get(), "tock"); }, {"a.tick", "a.tock", "b.tick", "plain"}},
        {"null target", [&] { loop.cancelPerformRequests(static_cast<const Target*>(nullptr)); }, {"a.tick", "a.tock", "b.tick", "plain"}},
    };
    for (auto& c : cases) {
        log.clear();
        loop.performAfterDelay(0.1, a, "tick", [](Target& t) { t.log->push_back(t.name + ".tick"); });
        loop.performAfterDelay(0.2, a, "tock", [](Target& t) { t.log->push_back(t.name + ".tock"); });
        loop.performAfterDelay(0.3, b, "tick", [](Target& t) { t.log->push_back(t.name + ".tick"); });
        loop.performAfterDelay(0.4, [&] { log.push_back("plain"); });
        // Cancelling comes after all four calls are scheduled and before the first is due, so the
        // log shows exactly the calls that survived.
        c.cancel();
        loop.advance(1.0);
        EXPECT_EQ(log, c.expected) << c.what;
        // A cancelled call must leave the loop at once and not stay as an empty entry; the next
        // case also relies on starting with nothing scheduled.
        EXPECT_EQ(loop.scheduledCount(), 0u) << c.what;
    }
}

TEST_F(RunLoopTest, ACallCanCancelALaterOneDueAtTheSameAdvance) {
    auto t = std::make_shared<Target>(Target{&log, "blink"});
    loop.performAfterDelay(0.3, t, "step", &Target::fire);
    // The first "step" is due at 0.3, inside the coming advance to 0.35. At 0.1 it is cancelled
    // and scheduled again for 0.1 + 0.3 = 0.4, so the first advance logs nothing. This fails if
    // the loop collects its due calls up front and does not look again after each one.
    loop.performAfterDelay(0.1, [&] {
        loop.cancelPerformRequests(t.get(), "step");
        loop.performAfterDelay(0.3, t, "step", &Target::fire);
    });
    loop.advance(0.35);
    EXPECT_TRUE(log.empty());
    loop.advance(0.05);
    EXPECT_EQ(log, std::vector<std::string>{"blink"});
}

// A screen is reached through several base classes (it is also its alerts' delegate); calls
// scheduled through one are cancelled through another.
TEST_F(RunLoopTest, TargetIsTheWholeObjectWhicheverBaseNamesIt) {
    // Each base has a virtual function, which C++ needs to find the whole object from a base
    // pointer at run time, and data of its own, so the two lie at different addresses inside
    // Upload.
    struct Screen { virtual ~Screen() = default; int screenData = 0; };
    struct AlertDelegate { virtual ~AlertDelegate() = default; int delegateData = 0; };
    struct Upload : Screen, AlertDelegate { int fired = 0; };
    auto upload = std::make_shared<Upload>();
    std::shared_ptr<Screen> asScreen = upload;
    const AlertDelegate* asDelegate = upload.get();
    // Guards the test itself: with equal addresses a plain pointer comparison would be enough, and
    // the checks below would prove nothing.
    ASSERT_NE(static_cast<const void*>(asDelegate), static_cast<const void*>(upload.get()));
    loop.performAfterDelay(0.5, asScreen, "doneLogin", [](Screen& s) { ++static_cast<Upload&>(s).fired; });
    loop.performAfterDelay(0.5, upload, "queryUploadState", [](Upload& u) { ++u.fired; });
    loop.cancelPerformRequests(asDelegate);
    loop.advance(1);
    EXPECT_EQ(upload->fired, 0);
    EXPECT_EQ(loop.scheduledCount(), 0u);
}

TEST_F(RunLoopTest, DelayedCallKeepsItsTargetAliveUntilItRuns) {
    std::weak_ptr<Target> weak;
    {
        auto t = std::make_shared<Target>(Target{&log, "kept"});
        weak = t;
        loop.performAfterDelay(0.5, t, "fire", &Target::fire);
    }  // the caller's last reference is gone
    // Only the pending call can be holding the target now.
    EXPECT_FALSE(weak.expired());
    loop.advance(0.5);
    EXPECT_EQ(log, std::vector<std::string>{"kept"});
    EXPECT_TRUE(weak.expired());  // released once it has run
}

TEST_F(RunLoopTest, CancelledCallReleasesItsTarget) {
    std::weak_ptr<Target> weak;
    const void* raw;
    {
        auto t = std::make_shared<Target>(Target{&log, "x"});
        weak = t;
        raw = t.get();
        loop.performAfterDelay(0.5, t, "fire", &Target::fire);
    }
    // The raw address is still valid here because the pending call owns the target. Cancelling
    // destroys the target, so raw must not be followed afterwards.
    loop.cancelPerformRequests(raw);
    EXPECT_TRUE(weak.expired());
    loop.advance(1);
    EXPECT_TRUE(log.empty());
}

TEST_F(RunLoopTest, RepeatingTimerTicksUntilInvalidatedFromItsOwnTick) {
    auto t = std::make_shared<Target>(Target{&log, "tick"});
    int count = 0;
    // Declared before the timer so that the tick can capture it by reference. Ticks run only
    // inside advance(), by which time it holds the id that scheduleTimer returned.
    plat::CallId id = 0;
    id = loop.scheduleTimer(0.1, t, "detectAction", [&](Target&) {
        if (++count == 12) loop.invalidate(id);
    });
    loop.cancelPerformRequests(t.get());  // cancelling delayed calls leaves timers alone
    // Eleven ticks fit into 1.1 s at 0.1 s each. Since 0.1 has no exact binary form, the count
    // also shows that no tick is lost to rounding.
    loop.advance(1.1);
    EXPECT_EQ(count, 11);
    EXPECT_TRUE(loop.isScheduled(id));
    loop.advance(0.1);  // the twelfth tick, exactly 1.2 s in
    EXPECT_EQ(count, 12);
    EXPECT_FALSE(loop.isScheduled(id));
    loop.advance(1.0);
    EXPECT_EQ(count, 12);
}

TEST_F(RunLoopTest, TimerKeepsTargetAliveUntilInvalidated) {
    std::weak_ptr<Target> weak;
    const void* raw;
    {
        auto t = std::make_shared<Target>(Target{&log, "t"});
        weak = t;
        raw = t.get();
        loop.scheduleTimer(0.5, t, "tick", &Target::fire);
    }
    // Ticks fall at 0.5 and 1.0. A delayed call lets go of its target once it has run, but a timer
    // will tick again and so keeps it.
    loop.advance(1.0);
    EXPECT_EQ(log.size(), 2u);
    EXPECT_FALSE(weak.expired());
    loop.invalidateTimers(raw);
    EXPECT_TRUE(weak.expired());
}

TEST_F(RunLoopTest, PostedTasksRunInOrderBeforeLaterCalls) {
    // Scheduled first and due at once, yet it runs last, because posted tasks go ahead of delayed
    // calls. The task p3 is posted while p1 runs, so it queues behind p2 but still runs within the
    // same runPending().
    loop.performAfterDelay(0.0, [&] { log.push_back("delayed0"); });
    loop.post([&] {
        log.push_back("p1");
        loop.post([&] { log.push_back("p3"); });
    });
    loop.post([&] { log.push_back("p2"); });
    loop.runPending();
    EXPECT_EQ(log, (std::vector<std::string>{"p1", "p2", "p3", "delayed0"}));
}

TEST_F(RunLoopTest, ManualWallTimeMovesWithTheLoop) {
    clock->setWallTime(1301615999.0);  // 2011-03-31 23:59:59 UTC
    // Wall time can be set on its own, but it moves by the same step as the loop's time.
    loop.advance(1.0);
    EXPECT_DOUBLE_EQ(loop.clock().wallTime(), 1301616000.0);
}

TEST_F(RunLoopTest, AdvanceNeedsTheManualClock) {
    // This loop stays on its real clock, which cannot be moved by hand; the fixture's own loop
    // would accept the call.
    RunLoop real;
    EXPECT_THROW(real.advance(1), std::logic_error);
}

TEST(RunLoopReal, RunUntilWaitsForADelayedCallOnTheRealClock) {
    RunLoop loop;
    bool fired = false;
    loop.performAfterDelay(0.02, [&] { fired = true; });
    // The call is due after 0.02 s; the 5 s are only an upper bound, so that a lost call fails the
    // test instead of blocking it.
    EXPECT_TRUE(loop.runUntil([&] { return fired; }, 5.0));
}

TEST(RunLoopReal, StopEndsRunFromAnotherThread) {
    RunLoop loop;
    std::atomic<int> ran{0};
    loop.post([&] { ++ran; });
    // The stop may arrive before run() has even started, depending on which thread is faster. It
    // must be remembered, or run() would wait without end.
    std::thread t([&] {
        loop.post([&] { ++ran; });
        loop.stop();
    });
    loop.run();
    t.join();
    // Runs what run() may have left in the queue when it stopped, so the count is 2 whichever
    // thread was faster.
    loop.runPending();
    EXPECT_EQ(ran.load(), 2);
}

// Workers hand results over while the loop's thread is blocked waiting for them; nothing may
// wait for the loop, and every task arrives once, in each worker's order.
TEST(RunLoopThreads, PostFromManyThreadsWhileTheLoopThreadIsBlocked) {
    RunLoop loop;
    constexpr int kThreads = 8, kPerThread = 2000;
    // One list for each worker keeps the order of its posts visible. The tasks append to the lists
    // on the loop's thread, not on the workers, so no lock is needed.
    std::vector<std::vector<int>> seen(kThreads);
    std::vector<std::thread> workers;
    std::atomic<int> finished{0};
    for (int w = 0; w < kThreads; ++w)
        workers.emplace_back([&, w] {
            for (int i = 0; i < kPerThread; ++i) loop.post([&seen, w, i] { seen[w].push_back(i); });
            ++finished;
        });
    // The loop's thread blocks (as a main thread waiting for its workers does) until all are done.
    for (auto& t : workers) t.join();
    EXPECT_EQ(finished.load(), kThreads);
    // All 8 * 2000 = 16000 tasks are queued by now, and this one call has to run them.
    loop.runPending();
    for (int w = 0; w < kThreads; ++w) {
        ASSERT_EQ(seen[w].size(), std::size_t(kPerThread));
        for (int i = 0; i < kPerThread; ++i) ASSERT_EQ(seen[w][i], i);
    }
}

// Runs a scenario on a thread of its own and waits for it at most `seconds`, so that a deadlock
// fails the test instead of hanging the suite. A stuck scenario is left behind; it must hold
// everything it uses itself (shared state), as nothing here waits for it.
bool finishesWithin(double seconds, std::function<void()> scenario) {
    // Shared with the runner, because a runner left behind may still set the promise after this
    // function has returned.
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    std::thread runner([scenario = std::move(scenario), done] {
        scenario();
        done->set_value();
    });
    if (finished.wait_for(std::chrono::duration<double>(seconds)) != std::future_status::ready) {
        // Destroying a std::thread that is still joinable ends the process, so a stuck runner has
        // to be detached before the return.
        runner.detach();
        return false;
    }
    runner.join();
    return true;
}

TEST(RunLoopThreads, PostWhileTheLoopRunsTasksConcurrently) {
    constexpr int kWorkers = 4, kPerWorker = 1000, kDelayed = 100;
    struct Shared {
        std::atomic<long> sum{0};
        std::atomic<int> delayed{0};
        // Needs no atomic: the scenario writes it before its promise is set, and the test reads it
        // only after finishesWithin returned true.
        bool allArrived = false;
    };
    auto shared = std::make_shared<Shared>();
    const bool finished = finishesWithin(60, [shared] {
        // The loop belongs to the thread that makes it, so it is made here.
        auto loop = std::make_shared<RunLoop>();
        // Each worker adds the numbers 1 to 1000, which is 1000 * 1001 / 2 = 500500, so four
        // workers give 2002000.
        const long expected = kWorkers * (long(kPerWorker) * (kPerWorker + 1) / 2);
        std::vector<std::thread> workers;
        for (int w = 0; w < kWorkers; ++w)
            workers.emplace_back([loop, shared] {
                for (int i = 1; i <= kPerWorker; ++i) loop->post([shared, i] { shared->sum += i; });
            });
        // Run tasks while the workers are still posting; delayed calls from workers too.
        std::thread scheduler([loop, shared] {
            for (int i = 0; i < kDelayed; ++i) loop->performAfterDelay(0.0, [shared] { ++shared->delayed; });
        });
        // A task that never arrives ends the wait here, short of the outer deadline.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!(shared->sum.load() == expected && shared->delayed.load() == kDelayed) &&
               std::chrono::steady_clock::now() < giveUp) {
            loop->runPending();
            std::this_thread::yield();
        }
        // The threads are joined after giving up as well, since a joinable thread must not be
        // destroyed. They can finish without the loop, as posting does not wait for it.
        for (auto& t : workers) t.join();
        scheduler.join();
        shared->allArrived = shared->sum.load() == expected && shared->delayed.load() == kDelayed;
    });
    ASSERT_TRUE(finished) << "posting while the loop runs did not finish within a minute: a deadlock";
    EXPECT_TRUE(shared->allArrived) << "sum " << shared->sum.load() << ", delayed calls " << shared->delayed.load();
}

}  // namespace

TEST_F(RunLoopTest, AStopRequestIsTakenOnceByAFrontEndThatDrivesTheLoop) {
    EXPECT_FALSE(loop.takeStopRequest());
    loop.performAfterDelay(0.5, [&] { loop.stop(); });
    // The stop is requested by a call due at 0.5, so it is absent at 0.4 and present at 0.6.
    // Taking it clears it, and the second take finds nothing.
    loop.advance(0.4);
    EXPECT_FALSE(loop.takeStopRequest());
    loop.advance(0.2);
    EXPECT_TRUE(loop.takeStopRequest());
    EXPECT_FALSE(loop.takeStopRequest());
}

namespace {
// Atomic because countWake also runs on a worker thread that posts. It is at namespace scope
// because a plain function cannot capture a test's local counter.
std::atomic<int> wakes{0};
void countWake() { ++wakes; }
}  // namespace

// A front end that sleeps in its own event wait learns how long it may sleep, and is woken by
// work that arrives meanwhile from any thread.
TEST_F(RunLoopTest, AFrontEndLearnsWhenWorkIsDueAndIsWokenWhenItArrives) {
    // With no work the answer is infinity, not 0, so a front end sleeps until it is woken instead
    // of spinning.
    EXPECT_TRUE(std::isinf(loop.secondsUntilNextWork()));
    plat::CallId later = loop.performAfterDelay(2.0, [] {});
    loop.performAfterDelay(0.5, [] {});
    EXPECT_DOUBLE_EQ(loop.secondsUntilNextWork(), 0.5);
    loop.advance(0.3);
    // The nearer call is left with 0.5 - 0.3 = 0.2. After the next step, at 0.6, it has run, and
    // the later one is 2.0 - 0.6 = 1.4 away. Subtraction is not exact here, hence the tolerance.
    EXPECT_NEAR(loop.secondsUntilNextWork(), 0.2, 1e-9);
    loop.advance(0.3);
    EXPECT_NEAR(loop.secondsUntilNextWork(), 1.4, 1e-9);
    loop.invalidate(later);
    EXPECT_TRUE(std::isinf(loop.secondsUntilNextWork()));
    loop.post([] {});
    // A posted task has no due time, so it counts as work to be done now.
    EXPECT_EQ(loop.secondsUntilNextWork(), 0);
    loop.runPending();

    // The counter is global and keeps its value when the test is repeated in one process, so it
    // starts again from zero.
    wakes = 0;
    loop.setWakeFunction(countWake);
    std::thread worker([&] { loop.post([] {}); });
    worker.join();
    EXPECT_EQ(wakes.load(), 1);
    // Scheduling from the loop's own thread wakes the front end too, since a new timer can be due
    // before the sleep it had planned would end.
    loop.scheduleTimer(1.0, [] {});
    EXPECT_EQ(wakes.load(), 2);
    loop.stop();
    EXPECT_EQ(wakes.load(), 3);
    EXPECT_EQ(loop.secondsUntilNextWork(), 0);  // a stop waits to be taken
    // Null removes the wake function, so the following post leaves the count at 3.
    loop.setWakeFunction(nullptr);
    loop.post([] {});
    EXPECT_EQ(wakes.load(), 3);
}
