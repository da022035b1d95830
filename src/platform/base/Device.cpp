/*
 * Keeps the state of the one device and the one accelerometer, each behind its own mutex, with
 * getters that return copies. Where a change has to be passed on, the decision or the receiver is
 * taken under the lock and the call is made after it is released. The mutexes are not recursive,
 * so an observer or delegate reading the object back would otherwise deadlock.
 */
#include "platform/base/Device.h"

#include <cstdlib>

#include "platform/base/NotificationCenter.h"

namespace plat {
namespace {
std::string envOr(const char* name, const char* fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::string(v) : std::string(fallback);
}
}  // namespace

Device& Device::current() {
    // Created on first use and not deleted, so it can still be used by destructors of other static
    // objects at exit.
    static Device* device = new Device();
    return *device;
}

Device::Device() { reset(); }

void Device::reset() {
    std::lock_guard lock(m_mutex);
    m_machine = envOr("OMBRIX_DEVICE_MACHINE", "i386");
    m_version = envOr("OMBRIX_SYSTEM_VERSION", "4.0");
    // Written directly, so going back to portrait posts nothing here.
    m_orientation = kDeviceOrientationPortrait;
    m_generating = 0;
}

std::string Device::machine() const {
    std::lock_guard lock(m_mutex);
    return m_machine;
}

std::string Device::systemVersion() const {
    std::lock_guard lock(m_mutex);
    return m_version;
}

void Device::setMachine(std::string machine) {
    std::lock_guard lock(m_mutex);
    m_machine = std::move(machine);
}

void Device::setSystemVersion(std::string version) {
    std::lock_guard lock(m_mutex);
    m_version = std::move(version);
}

int Device::orientation() const {
    std::lock_guard lock(m_mutex);
    return m_orientation;
}

void Device::setOrientation(int orientation) {
    bool notify;
    {
        std::lock_guard lock(m_mutex);
        // With one begin call outstanding, going from 1 to 3 posts once, and setting 3 again posts
        // nothing.
        notify = m_orientation != orientation && m_generating > 0;
        m_orientation = orientation;
    }
    if (notify) NotificationCenter::defaultCenter().postNotification(kDeviceOrientationDidChangeNotification, this);
}

void Device::beginGeneratingDeviceOrientationNotifications() {
    std::lock_guard lock(m_mutex);
    ++m_generating;
}

void Device::endGeneratingDeviceOrientationNotifications() {
    std::lock_guard lock(m_mutex);
    // Begin and end calls nest. An end without a begin is ignored, since a negative count would
    // swallow the next begin.
    if (m_generating > 0) --m_generating;
}

bool Device::isGeneratingDeviceOrientationNotifications() const {
    std::lock_guard lock(m_mutex);
    return m_generating > 0;
}

Accelerometer& Accelerometer::shared() {
    static Accelerometer* a = new Accelerometer();
    return *a;
}

void Accelerometer::setDelegate(std::weak_ptr<AccelerometerDelegate> delegate) {
    std::lock_guard lock(m_mutex);
    m_delegate = std::move(delegate);
}

std::shared_ptr<AccelerometerDelegate> Accelerometer::delegate() const {
    std::lock_guard lock(m_mutex);
    return m_delegate.lock();
}

void Accelerometer::setUpdateInterval(double seconds) {
    std::lock_guard lock(m_mutex);
    m_interval = seconds;
}

double Accelerometer::updateInterval() const {
    std::lock_guard lock(m_mutex);
    return m_interval;
}

void Accelerometer::deliver(const Acceleration& acceleration) {
    std::shared_ptr<AccelerometerDelegate> d;
    {
        std::lock_guard lock(m_mutex);
        m_last = acceleration;
        // The strong reference keeps the delegate alive through the call below, even if its last
        // owner lets go meanwhile.
        d = m_delegate.lock();
    }
    if (d) d->accelerometerDidAccelerate(*this, acceleration);
}

Acceleration Accelerometer::lastReading() const {
    std::lock_guard lock(m_mutex);
    return m_last;
}

void Accelerometer::reset() {
    std::lock_guard lock(m_mutex);
    m_delegate.reset();
    m_interval = 0;
    m_last = {0, -1, 0};
}

}  // namespace plat
