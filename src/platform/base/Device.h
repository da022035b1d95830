#pragma once
// The device the program runs on. The machine string and the system version are what the
// running system says (uname's machine, the OS release file's version); the orientation and the
// accelerometer stand still unless a test or the desktop front end drives them.
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace plat {

// The platform's device orientation numbers.
enum DeviceOrientation : int {
    kDeviceOrientationUnknown = 0,
    kDeviceOrientationPortrait = 1,
    kDeviceOrientationPortraitUpsideDown = 2,
    kDeviceOrientationLandscapeLeft = 3,
    kDeviceOrientationLandscapeRight = 4,
    kDeviceOrientationFaceUp = 5,
    kDeviceOrientationFaceDown = 6,
};

// Posted by the device (sender: &Device::current()) when the orientation changes while
// orientation notifications are being generated.
inline constexpr const char* kDeviceOrientationDidChangeNotification = "DeviceOrientationDidChangeNotification";

// What the running system says about itself: the hardware name of uname(2) (for example
// "x86_64") and the system's version, VERSION_ID of the OS release file (/etc/os-release, else
// /usr/lib/os-release), or the kernel's release when no file names one.
struct SystemFacts {
    std::string machine;
    std::string version;
};
SystemFacts readSystemFacts();
// VERSION_ID of an OS release file's text, its quoting undone; empty when the text has none.
std::string osReleaseVersionId(std::string_view text);

class Device {
public:
    // Where the device takes its machine string and system version from when it is made or
    // reset: readSystemFacts, unless a test installs its own (an empty function puts it back).
    using SystemFactsSource = std::function<SystemFacts()>;
    static void setSystemFactsSource(SystemFactsSource source);

    static Device& current();

    std::string machine() const;
    std::string systemVersion() const;
    void setMachine(std::string machine);
    void setSystemVersion(std::string version);

    int orientation() const;
    // Sets the orientation; posts kDeviceOrientationDidChangeNotification when it changed and
    // notifications are on.
    void setOrientation(int orientation);
    void beginGeneratingDeviceOrientationNotifications();
    void endGeneratingDeviceOrientationNotifications();
    bool isGeneratingDeviceOrientationNotifications() const;

    // Back to the system's facts, portrait and no notifications (test fixtures).
    void reset();

private:
    Device();
    mutable std::mutex m_mutex;
    std::string m_machine, m_version;
    int m_orientation = kDeviceOrientationPortrait;
    int m_generating = 0;
};

struct Acceleration {
    double x = 0, y = 0, z = 0;
};

class Accelerometer;
class AccelerometerDelegate {
public:
    virtual ~AccelerometerDelegate() = default;
    virtual void accelerometerDidAccelerate(Accelerometer& /*accelerometer*/, const Acceleration& /*acceleration*/) {}
};

// The shared accelerometer. Readings reach the delegate (held weakly) on the thread that
// delivers them, which is the main thread for the desktop front end and for tests.
class Accelerometer {
public:
    static Accelerometer& shared();

    void setDelegate(std::weak_ptr<AccelerometerDelegate> delegate);
    std::shared_ptr<AccelerometerDelegate> delegate() const;
    void setUpdateInterval(double seconds);
    double updateInterval() const;

    // A reading: remembered and handed to the delegate.
    void deliver(const Acceleration& acceleration);
    Acceleration lastReading() const;

    void reset();

private:
    Accelerometer() = default;
    mutable std::mutex m_mutex;
    std::weak_ptr<AccelerometerDelegate> m_delegate;
    double m_interval = 0;
    Acceleration m_last{0, -1, 0};  // upright portrait
};

}  // namespace plat
