/*
 * Checks the process-wide device record, the reading of a version from os-release text, and the
 * hand-off of accelerometer readings. The device, the accelerometer and the notification center
 * are shared singletons, so the fixture returns them to a clean state around each test that uses
 * it. A test installs a facts source, calls reset() and reads the device, or pushes orientations
 * and readings in by hand and looks at what small recording helpers received.
 */
#include "platform/base/Device.h"

#include <gtest/gtest.h>
#include <sys/utsname.h>

#include <vector>

#include "platform/base/NotificationCenter.h"
#include "platform/base/TestEnv.h"

namespace {

struct Listener : plat::AccelerometerDelegate {
    std::vector<plat::Acceleration> got;
    void accelerometerDidAccelerate(plat::Accelerometer&, const plat::Acceleration& a) override { got.push_back(a); }
};

// Reads the orientation from the device during the call, not from the notification, so a recorded
// value also proves that the device already holds the new orientation when it notifies.
struct RotationWatcher {
    std::vector<int> seen;
    void receivedRotate(const plat::Notification&) { seen.push_back(plat::Device::current().orientation()); }
};

class DeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The source is put back before reset(), the order the tests use too, so that the reset
        // device does not take facts from a source an earlier test installed.
        plat::Device::setSystemFactsSource({});
        plat::Device::current().reset();
        plat::Accelerometer::shared().reset();
        plat::NotificationCenter::defaultCenter().removeAll();
    }
    // The singletons outlive the fixture, so the same clean-up runs again for whatever test comes
    // next in the process.
    void TearDown() override { SetUp(); }
};

TEST_F(DeviceTest, MachineAndVersionComeFromTheSystemNotTheEnvironment) {
    // Variables a user might have set change nothing.
    const testenv::ScopedEnv machine("OMBRIX_DEVICE_MACHINE", "iPhone3,1");
    const testenv::ScopedEnv version("OMBRIX_SYSTEM_VERSION", "3.1.3");
    auto& d = plat::Device::current();
    plat::Device::setSystemFactsSource([] { return plat::SystemFacts{"iPad", "4.2"}; });
    d.reset();
    EXPECT_EQ(d.machine(), "iPad");
    EXPECT_EQ(d.systemVersion(), "4.2");
    // Values set by hand win over the installed source until the next reset().
    d.setMachine("iPod4,1");
    d.setSystemVersion("3.0");
    EXPECT_EQ(d.machine(), "iPod4,1");
    EXPECT_EQ(d.systemVersion(), "3.0");

    // The running system: uname's machine, and some version.
    plat::Device::setSystemFactsSource({});
    d.reset();
    struct utsname names {};
    ASSERT_EQ(uname(&names), 0);
    EXPECT_EQ(d.machine(), names.machine);
    EXPECT_FALSE(d.systemVersion().empty());
    // The real version cannot be known in advance, so it only has to be non-empty and different
    // from the value planted in the environment.
    EXPECT_NE(d.systemVersion(), "3.1.3");
    EXPECT_EQ(d.orientation(), plat::kDeviceOrientationPortrait);
}

// The key must match exactly after leading blanks, the last assignment wins, and only a closed
// pair of quotes is removed. Without a usable entry the result is empty.
TEST(OsRelease, VersionIdWithItsQuotingUndone) {
    const struct {
        const char* text;
        const char* version;
    } cases[] = {
        {"VERSION_ID=12\n", "12"},
        {"PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\n"
         "VERSION_ID=\"12\"\nVERSION=\"12 (bookworm)\"\n",
         "12"},
        {"VERSION_ID='22.04'", "22.04"},
        {"  VERSION_ID=3.18 \r\n", "3.18"},
        {"VERSION_ID=\"1\\\"2\"\n", "1\"2"},
        {"VERSION_ID=\"open", "\"open"},
        {"VERSION_ID=\n", ""},
        {"ID=arch\nBUILD_ID=rolling\n", ""},
        {"# VERSION_ID=9\n", ""},
        {"XVERSION_ID=5\nVERSION_IDX=6\n", ""},
        {"VERSION_ID=1\nVERSION_ID=2\n", "2"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(plat::osReleaseVersionId(c.text), c.version) << c.text;
}

TEST_F(DeviceTest, OrientationNotificationsOnlyWhileGeneratingAndOnlyOnChange) {
    auto& d = plat::Device::current();
    auto watcher = std::make_shared<RotationWatcher>();
    plat::NotificationCenter::defaultCenter().addObserver(watcher, plat::kDeviceOrientationDidChangeNotification, &d,
                                                          &RotationWatcher::receivedRotate);
    d.setOrientation(3);  // not generating yet
    d.beginGeneratingDeviceOrientationNotifications();
    d.setOrientation(4);
    d.setOrientation(4);  // no change, no notification
    d.setOrientation(1);
    d.endGeneratingDeviceOrientationNotifications();
    d.setOrientation(3);
    // Of the five calls two report: the first 3 comes before generating starts, the second 4
    // changes nothing, and the last 3 comes after it ends.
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
    listener.reset();
    EXPECT_TRUE(weak.expired());  // the accelerometer did not keep it
    acc.deliver({0, -1, 0});       // and delivering to a gone delegate is harmless
    // The reading is stored even when no delegate is left to receive it.
    EXPECT_DOUBLE_EQ(acc.lastReading().y, -1);
}

}  // namespace
