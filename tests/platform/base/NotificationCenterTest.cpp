/*
 * Registers observers on a local NotificationCenter, posts to it and reads what each observer
 * recorded. A registration is matched by name and sender, and can be ended by observer, by
 * observer and name, or by the token that addObserver returned. The later tests turn to lifetime:
 * the centre holds observers weakly, copes with removal in the middle of a delivery, and destroys
 * a removed handler only after letting go of its lock.
 */
#include "platform/base/NotificationCenter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

// Keeps the names in order of arrival, so a test can compare both the count and the order of
// deliveries.
struct Observer {
    std::vector<std::string> got;
    void onStop(const plat::Notification& n) { got.push_back(n.name); }
};

TEST(NotificationCenter, DeliversByNameAndSender) {
    plat::NotificationCenter center;
    int sessionA = 0, sessionB = 0;
    auto any = std::make_shared<Observer>();
    auto onlyA = std::make_shared<Observer>();
    // A null sender matches every sender, so this observer hears "Stop" from both sessions, while
    // the next registration hears it from sessionA alone.
    center.addObserver(any, "Stop", nullptr, &Observer::onStop);
    center.addObserver(onlyA, "Stop", &sessionA, &Observer::onStop);
    center.addObserver(onlyA, "Start", &sessionA, [](Observer& o, const plat::Notification& n) {
        // any_cast needs the exact stored type and throws otherwise. That is why the post below
        // wraps its text in std::string: a bare literal would be stored as a const char*.
        o.got.push_back(n.name + ":" + std::any_cast<std::string>(n.userInfo));
    });
    center.postNotification("Stop", &sessionA);
    center.postNotification("Stop", &sessionB);
    center.postNotification("Start", &sessionA, std::string("info"));
    center.postNotification("Other", &sessionA);
    EXPECT_EQ(any->got, (std::vector<std::string>{"Stop", "Stop"}));
    EXPECT_EQ(onlyA->got, (std::vector<std::string>{"Stop", "Start:info"}));

    // Removal by name ends the "Stop" registration of onlyA; the same post still reaches the other
    // observer, whose count goes from 2 to 3.
    center.removeObserver(onlyA.get(), "Stop");
    center.postNotification("Stop", &sessionA);
    EXPECT_EQ(onlyA->got.size(), 2u);
    EXPECT_EQ(any->got.size(), 3u);
    center.removeObserver(any.get());
    center.postNotification("Stop", &sessionA);
    EXPECT_EQ(any->got.size(), 3u);
}

TEST(NotificationCenter, ObserversAreNotKeptAlive) {
    plat::NotificationCenter center;
    auto obs = std::make_shared<Observer>();
    std::weak_ptr<Observer> weak = obs;
    center.addObserver(obs, "Stop", nullptr, &Observer::onStop);
    EXPECT_EQ(center.observerCount(), 1u);
    // This is the last strong reference, so weak expires at once if the centre holds none of its
    // own. The registration itself stays until the next post finds it dead.
    obs.reset();
    EXPECT_TRUE(weak.expired());
    center.postNotification("Stop");  // a gone observer is skipped and dropped
    EXPECT_EQ(center.observerCount(), 0u);
}

TEST(NotificationCenter, AnObserverMayRemoveAnotherDuringDelivery) {
    plat::NotificationCenter center;
    auto first = std::make_shared<Observer>();
    auto second = std::make_shared<Observer>();
    center.addObserver(first, "N", nullptr, [&](Observer& o, const plat::Notification& n) {
        o.got.push_back(n.name);
        // second was registered after first, so its turn has not come yet when this runs. The
        // delivery under way must notice the removal and not work from a stale list.
        center.removeObserver(second.get());
    });
    center.addObserver(second, "N", nullptr, &Observer::onStop);
    center.postNotification("N");
    EXPECT_EQ(first->got.size(), 1u);
    EXPECT_TRUE(second->got.empty());
}

TEST(NotificationCenter, ARemovedRegistrationIsReleasedOutsideTheCentresLock) {
    // What a handler holds may unregister in its destructor; that must not find the centre locked.
    plat::NotificationCenter center;
    // Runs a callback when the last reference to it goes, which marks the moment the centre
    // destroys the handler holding it.
    struct Probe {
        std::function<void()> onDestroy;
        ~Probe() { onDestroy(); }
    };
    std::atomic<bool> answered{false};
    bool centreWasLocked = false;
    auto probe = std::make_shared<Probe>();
    probe->onDestroy = [&] {
        // The question is asked from another thread because that thread would block for as long as
        // the lock is held, without hanging the destructor itself.
        std::thread([&] {
            center.observerCount();
            answered = true;
        }).detach();
        // Waits at most 400 times 5 ms, about two seconds, then takes the silence to mean that the
        // centre is locked.
        for (int i = 0; i < 400 && !answered; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        centreWasLocked = !answered;
    };
    auto obs = std::make_shared<Observer>();
    auto token = center.addObserver(obs, "N", nullptr, [p = probe](Observer&, const plat::Notification&) {});
    // The copy captured by the handler is now the last one, so removeObserver is what triggers the
    // destructor.
    probe.reset();
    center.removeObserver(token);
    EXPECT_FALSE(centreWasLocked);
    while (!answered) std::this_thread::yield();  // the helper thread has let go of the centre
}

}  // namespace
