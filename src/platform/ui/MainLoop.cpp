/*
 * Forwards delayed calls and clock reads to the main run loop, keeping no state.
 */
#include "platform/ui/MainLoop.h"

#include "platform/base/RunLoop.h"

namespace plat {

void uiScheduleAfter(double seconds, std::function<void()> fn) {
    RunLoop::main().performAfterDelay(seconds, std::move(fn));
}

double uiNow() { return RunLoop::main().now(); }

}  // namespace plat
