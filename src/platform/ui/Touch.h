#pragma once
// Synthetic multi-touch: one Touch object follows one finger from down to up.
#include <memory>
#include <vector>

#include "platform/graphics/Geometry.h"

namespace plat {

class View;

enum class TouchPhase { Began, Moved, Stationary, Ended, Cancelled };

struct Touch {
    Point windowLocation;          // in window coordinates
    Point previousWindowLocation;  // where the finger was at the previous event
    int tapCount = 1;
    TouchPhase phase = TouchPhase::Began;
    double timestamp = 0;
    std::weak_ptr<View> view;  // the view hit when the finger came down

    // Location in a view's own coordinates (null view: window coordinates).
    Point locationInView(const View* v) const;
    Point previousLocationInView(const View* v) const;
};

using TouchPtr = std::shared_ptr<Touch>;
using TouchSet = std::vector<TouchPtr>;

// All fingers currently on the screen, new and old.
struct TouchEvent {
    TouchSet allTouches;
    double timestamp = 0;
    TouchSet touchesForView(const View* v) const;
};

}  // namespace plat
