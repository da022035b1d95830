#include "platform/base/WorkerThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "platform/base/RunLoop.h"

namespace {

// The preview worker's pattern: it hands progress and its result to the main loop in order,
// while the main thread blocks waiting for it; the main loop then shows them in that order.
TEST(WorkerThread, MainThreadWaitsWhileTheWorkerPostsItsSteps) {
    plat::RunLoop loop;
    std::vector<std::string> shown;
    auto worker = plat::WorkerThread::start([&](plat::WorkerThread&) {
        loop.post([&] { shown.push_back("startBusyCursor"); });
        for (int i = 1; i <= 3; ++i) loop.post([&shown, i] { shown.push_back("progress " + std::to_string(i)); });
        loop.post([&] { shown.push_back("result"); });
        loop.post([&] { shown.push_back("stopBusyCursor"); });
    });
    worker->wait();  // the main thread blocks; the worker must not need it
    EXPECT_TRUE(worker->isFinished());
    EXPECT_TRUE(shown.empty());
    loop.runPending();
    EXPECT_EQ(shown, (std::vector<std::string>{"startBusyCursor", "progress 1", "progress 2", "progress 3", "result",
                                               "stopBusyCursor"}));
}

TEST(WorkerThread, CancelIsARequestTheBodyChecks) {
    std::atomic<bool> sawCancel{false};
    std::atomic<bool> go{false};
    auto worker = plat::WorkerThread::start([&](plat::WorkerThread& self) {
        while (!go.load()) std::this_thread::yield();
        sawCancel = self.isCancelled();
    });
    EXPECT_FALSE(worker->isFinished());
    worker->cancel();
    go = true;
    EXPECT_TRUE(worker->waitFor(30));
    EXPECT_TRUE(sawCancel.load());
}

// Forgetting a worker without waiting (the handle is dropped) lets it run to its end.
TEST(WorkerThread, DroppedHandleRunsOnToItsEnd) {
    std::atomic<bool> release{false}, ended{false};
    std::weak_ptr<plat::WorkerThread> weak;
    {
        auto worker = plat::WorkerThread::start([&](plat::WorkerThread&) {
            while (!release.load()) std::this_thread::yield();
            ended = true;
        });
        weak = worker;
    }
    auto again = weak.lock();
    ASSERT_TRUE(again);  // the running thread still holds it
    release = true;
    again->wait();
    EXPECT_TRUE(ended.load());
}

}  // namespace
