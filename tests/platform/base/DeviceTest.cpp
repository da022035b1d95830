/*
 * These tests drive the process-wide Device, Accelerometer and NotificationCenter objects by hand
 * and check what reaches their listeners. Setting an orientation goes through the notification
 * center to a watcher, while a delivered reading goes straight to the accelerometer's delegate.
 * Because the three objects outlive a single test, the fixture resets them on both sides of each
 * one.
 */
#include "platform/base/Device.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/base/NotificationCenter.h"

namespace {

struct Listener : plat::AccelerometerDelegate {
    // Keeps copies in order of arrival, so a test can check both the count and the values.
    std::vector<plat::Acceleration> got;
    void accelerometerDidAccelerate(plat::Accelerometer&, const plat::Acceleration& a) override { got.push_back(a); }
};

struct RotationWatcher {
    std::vector<int> seen;
    // Reads the device and not the notification, so the recorded value also proves that the
    // orientation is already updated when observers run.
    void receivedRotate(const plat::Notification&) { seen.push_back(plat::Device::current().orientation()); }
};

class DeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        plat::Device::current().reset();
        plat::Accelerometer::shared().reset();
        plat::NotificationCenter::defaultCenter().removeAll();
    }
    // The same reset afterwards keeps observers and settings from leaking into later tests that do
    // not use this fixture.
    void TearDown() override { SetUp(); }
};

TEST_F(DeviceTest, DesktopDefaultsAreSettings) {
    auto& d = plat::Device::current();
    EXPECT_EQ(d.machine(), "i386");
    EXPECT_EQ(d.systemVersion(), "4.0");
    d.setMachine("iPhone3,1");
    d.setSystemVersion("3.1.3");
    EXPECT_EQ(d.machine(), "iPhone3,1");
    EXPECT_EQ(d.systemVersion(), "3.1.3");
    d.reset();
    EXPECT_EQ(d.machine(), "i386");
    EXPECT_EQ(d.orientation(), plat::kDeviceOrientationPortrait);
}

TEST_F(DeviceTest, OrientationNotificationsOnlyWhileGeneratingAndOnlyOnChange) {
    auto& d = plat::Device::current();
    auto watcher = std::make_shared<RotationWatcher>();
    // Passing &d as the sender ties the subscription to this device.
    plat::NotificationCenter::defaultCenter().addObserver(watcher, plat::kDeviceOrientationDidChangeNotification, &d,
                                                          &RotationWatcher::receivedRotate);
    d.setOrientation(3);  // not generating yet
    d.beginGeneratingDeviceOrientationNotifications();
    d.setOrientation(4);
    d.setOrientation(4);  // no change, no notification
    d.setOrientation(1);
    d.endGeneratingDeviceOrientationNotifications();
    d.setOrientation(3);
    // The calls set 3, 4, 4, 1, 3. The first and last fall outside the begin/end pair and the
    // second 4 changes nothing, which leaves 4 and 1.
    EXPECT_EQ(watcher->seen, (std::vector<int>{4, 1}));
}

TEST_F(DeviceTest, AccelerometerDeliversToAWeaklyHeldDelegate) {
    auto& acc = plat::Accelerometer::shared();
    auto listener = std::make_shared<Listener>();
    acc.setDelegate(listener);
    acc.setUpdateInterval(0.1);
    acc.deliver({-0.9, 0.1, 0});
    ASSERT_EQ(listener->got.size(), 1u);
    EXPECT_DOUBLE_EQ(listener->got[0].x, -0.9);
    EXPECT_DOUBLE_EQ(acc.updateInterval(), 0.1);
    std::weak_ptr<Listener> weak = listener;
    // Drops the test's only strong reference. From here the listener cannot be inspected, so the
    // last check reads the accelerometer's own lastReading.
    listener.reset();
    EXPECT_TRUE(weak.expired());  // the accelerometer did not keep it
    acc.deliver({0, -1, 0});       // and delivering to a gone delegate is harmless
    EXPECT_DOUBLE_EQ(acc.lastReading().y, -1);
}

}  // namespace
