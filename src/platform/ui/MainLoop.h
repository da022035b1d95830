#pragma once
// The UI's hold on the main run loop: delayed calls and the clock that animations use.
#include <functional>

namespace plat {

void uiScheduleAfter(double seconds, std::function<void()> fn);
double uiNow();

}  // namespace plat
