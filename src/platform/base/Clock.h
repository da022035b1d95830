#pragma once
// Time sources for the run loop. The program runs on the real clock; tests install a manual clock
// and move it forward themselves, so that nothing in a test ever sleeps.
#include <atomic>
#include <chrono>
#include <cstdint>

namespace plat {

// Monotonic time in nanoseconds since an arbitrary origin, plus wall-clock time for the few
// places that compare against a calendar date.
class Clock {
public:
    virtual ~Clock() = default;
    virtual std::int64_t nowNanoseconds() const = 0;
    // Seconds since 1970-01-01 00:00:00 UTC.
    virtual double wallTime() const = 0;
    virtual bool isManual() const { return false; }

    double now() const { return static_cast<double>(nowNanoseconds()) * 1e-9; }
};

class RealClock final : public Clock {
public:
    std::int64_t nowNanoseconds() const override;
    double wallTime() const override;
};

// Stands still until told to move. Only the run loop moves it (RunLoop::advance), so that every
// call that falls due on the way runs at its own due time.
class ManualClock final : public Clock {
public:
    explicit ManualClock(double wallTimeAtStart = 1288000000.0) : m_wallStart(wallTimeAtStart) {}
    std::int64_t nowNanoseconds() const override { return m_now.load(std::memory_order_acquire); }
    double wallTime() const override { return m_wallStart + now(); }
    bool isManual() const override { return true; }

    void setNowNanoseconds(std::int64_t t) { m_now.store(t, std::memory_order_release); }
    void setWallTime(double secondsSince1970) { m_wallStart = secondsSince1970 - now(); }

private:
    std::atomic<std::int64_t> m_now{0};
    double m_wallStart;
};

// Seconds as the run loop counts them: whole nanoseconds, so that ten steps of 0.1 s add up to
// exactly one second.
inline std::int64_t secondsToNanoseconds(double seconds) {
    if (!(seconds > 0)) return 0;
    if (seconds > 9.0e9) return INT64_MAX / 2;
    return static_cast<std::int64_t>(seconds * 1e9 + 0.5);
}

}  // namespace plat
