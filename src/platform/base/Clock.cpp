/*
 * Reads the steady clock for elapsed time, which never steps back, and the system clock for
 * calendar time, which can.
 */
#include "platform/base/Clock.h"

namespace plat {

std::int64_t RealClock::nowNanoseconds() const {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

double RealClock::wallTime() const {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace plat
