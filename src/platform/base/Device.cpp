/*
 * Keeps the process-wide device state and the accelerometer state, each behind its own mutex. The
 * machine name and system version come from an installed source or, without one, from uname and
 * the OS release file; Device copies them at construction and on reset, and the setters override
 * them until the next reset. Orientation changes and accelerometer readings are stored under the
 * lock, but observers and the delegate are called after it is released, so they may call back into
 * these objects.
 */
#include "platform/base/Device.h"

#include <sys/utsname.h>

#include "platform/base/Files.h"
#include "platform/base/NotificationCenter.h"

namespace plat {
namespace {
// An OS release file is a few hundred bytes.
constexpr std::size_t kMaxOsReleaseBytes = 64 * 1024;

std::mutex g_sourceMutex;
// Made on first use: the device may be asked for before this file's statics are built.
Device::SystemFactsSource& installedSource() {
    static Device::SystemFactsSource* source = new Device::SystemFactsSource();
    return *source;
}

// The source is copied under the lock and called outside it, so a slow source blocks nobody and
// one that installs another source does not deadlock.
SystemFacts currentSystemFacts() {
    Device::SystemFactsSource source;
    {
        std::lock_guard lock(g_sourceMutex);
        source = installedSource();
    }
    return source ? source() : readSystemFacts();
}

// Carriage return counts as blank, so lines ending in CR LF parse too. The result is a view into
// the caller's text.
std::string_view trimmed(std::string_view s) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}
}  // namespace

// The last VERSION_ID line wins, because each match clears the earlier value. VERSION_ID="22.04"
// gives 22.04; text without the key gives an empty string.
std::string osReleaseVersionId(std::string_view text) {
    std::string version;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = trimmed(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        constexpr std::string_view key = "VERSION_ID=";
        if (line.substr(0, key.size()) != key) continue;
        std::string_view value = line.substr(key.size());
        const char quote = value.empty() ? 0 : value.front();
        version.clear();
        // The size test keeps a lone quote from serving as its own closing quote; unpaired quotes
        // stay in the value.
        if ((quote == '"' || quote == '\'') && value.size() >= 2 && value.back() == quote) {
            value = value.substr(1, value.size() - 2);
            // Inside double quotes a backslash takes the next character as it is.
            for (std::size_t i = 0; i < value.size(); ++i) {
                if (quote == '"' && value[i] == '\\' && i + 1 < value.size()) ++i;
                version += value[i];
            }
        } else {
            version.assign(value);
        }
    }
    return version;
}

SystemFacts readSystemFacts() {
    SystemFacts facts;
    struct utsname names {};
    const bool named = ::uname(&names) == 0;
    if (named) facts.machine = names.machine;
    // The first readable file decides, even when it has no VERSION_ID; the second is then not
    // tried and the kernel release is the fallback.
    for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
        const auto text = readTextFile(path, kMaxOsReleaseBytes);
        if (!text) continue;
        facts.version = osReleaseVersionId(*text);
        break;
    }
    if (facts.version.empty() && named) facts.version = names.release;
    return facts;
}

// A device that already exists keeps its facts until its next reset.
void Device::setSystemFactsSource(SystemFactsSource source) {
    std::lock_guard lock(g_sourceMutex);
    installedSource() = std::move(source);
}

Device& Device::current() {
    static Device* device = new Device();
    return *device;
}

Device::Device() { reset(); }

// Facts are fetched before m_mutex is taken, so the source never runs under it. The orientation
// returns to portrait without a notification, and outstanding begin calls are forgotten.
void Device::reset() {
    SystemFacts facts = currentSystemFacts();
    std::lock_guard lock(m_mutex);
    m_machine = std::move(facts.machine);
    m_version = std::move(facts.version);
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
        // Decided before the new value is stored: setting the same orientation again, or any while
        // the count is 0, posts nothing.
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
    // An unmatched end is ignored; a negative count would swallow a later begin.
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

// The reading is kept even without a delegate. The strong reference taken under the lock keeps the
// delegate alive through the call.
void Accelerometer::deliver(const Acceleration& acceleration) {
    std::shared_ptr<AccelerometerDelegate> d;
    {
        std::lock_guard lock(m_mutex);
        m_last = acceleration;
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
