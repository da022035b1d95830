#include "platform/ui/Window.h"

#include <algorithm>

#include "platform/ui/MainLoop.h"
#include "platform/ui/Views.h"

namespace plat {

namespace {
std::weak_ptr<Window>& keyWindowSlot() {
    static std::weak_ptr<Window> w;  // main thread only
    return w;
}
}  // namespace

Window::Window() : View(Rect(0, 0, kScreenWidth, kScreenHeight)) {
    setBackgroundColor(Color::black());
    window_ = this;
}

std::shared_ptr<Window> Window::keyWindow() { return keyWindowSlot().lock(); }

void Window::makeKeyAndVisible() {
    keyWindowSlot() = std::static_pointer_cast<Window>(shared_from_this());
    setHidden(false);
}

void Window::presentOverlay(const ViewPtr& v) {
    dismissOverlay(v.get());
    overlays_.push_back(v);
    addSubview(v);
}

void Window::dismissOverlay(const View* v) {
    auto it = std::find_if(overlays_.begin(), overlays_.end(), [&](const ViewPtr& o) { return o.get() == v; });
    if (it == overlays_.end()) return;
    ViewPtr keep = *it;
    overlays_.erase(it);
    keep->removeFromSuperview();
}

ViewPtr Window::hitTest(Point p) {
    // A visible alert or sheet is modal: touches outside it reach nothing.
    if (!overlays_.empty()) {
        ViewPtr top = overlays_.back();
        Point q = top->convertPointFromView(p, nullptr);
        ViewPtr hit = top->hitTest(q);
        return hit ? hit : top;
    }
    return View::hitTest(p);
}

void Window::touchDown(int finger, Point p, int tapCount) {
    auto t = std::make_shared<Touch>();
    t->windowLocation = t->previousWindowLocation = p;
    t->tapCount = tapCount;
    t->phase = TouchPhase::Began;
    t->timestamp = uiNow();
    // Every finger is routed by hit-testing where it comes down.
    t->view = hitTest(p);
    handPinchToScrollView(t, finger);
    fingers_[finger] = t;
    dispatch(TouchPhase::Began, {t});
}

// As on the phone, a zoomable scroll view recognises a pinch even where its content takes the
// touches: a finger coming down on it while another is down on it makes every such finger its
// own, and the content hears that the touches it had were cancelled. The nearest zoomable scroll
// view above the hit view takes the pinch; one that may not cancel its content's touches leaves
// them where they are.
void Window::handPinchToScrollView(const TouchPtr& t, int finger) {
    ViewPtr hit = t->view.lock();
    std::shared_ptr<ScrollView> scroll;
    for (View* v = hit.get(); v && !scroll; v = v->superview()) {
        auto* s = dynamic_cast<ScrollView*>(v);
        if (s && s->isZoomable()) scroll = std::static_pointer_cast<ScrollView>(s->weak_from_this().lock());
    }
    if (!scroll) return;
    TouchSet others, heldByContent;
    for (auto& [id, o] : fingers_) {
        ViewPtr v = o->view.lock();
        if (id == finger || !v || !v->isDescendantOf(scroll.get())) continue;
        others.push_back(o);
        if (v != scroll) heldByContent.push_back(o);
    }
    if (others.empty()) return;
    if (!heldByContent.empty() && !scroll->canCancelContentTouches) return;
    for (auto& o : heldByContent) o->phase = TouchPhase::Cancelled;
    dispatch(TouchPhase::Cancelled, heldByContent);
    for (auto& o : heldByContent) {
        o->view = scroll;
        o->phase = TouchPhase::Stationary;
    }
    t->view = scroll;
}

void Window::touchMove(int finger, Point p) {
    auto it = fingers_.find(finger);
    if (it == fingers_.end()) return;
    TouchPtr t = it->second;
    t->previousWindowLocation = t->windowLocation;
    t->windowLocation = p;
    t->phase = TouchPhase::Moved;
    t->timestamp = uiNow();
    dispatch(TouchPhase::Moved, {t});
}

void Window::touchUp(int finger) {
    auto it = fingers_.find(finger);
    if (it == fingers_.end()) return;
    TouchPtr t = it->second;
    t->phase = TouchPhase::Ended;
    t->timestamp = uiNow();
    dispatch(TouchPhase::Ended, {t});
    fingers_.erase(finger);
}

void Window::touchCancel(int finger) {
    auto it = fingers_.find(finger);
    if (it == fingers_.end()) return;
    TouchPtr t = it->second;
    t->phase = TouchPhase::Cancelled;
    dispatch(TouchPhase::Cancelled, {t});
    fingers_.erase(finger);
}

void Window::tap(Point p, int tapCount) {
    touchDown(0, p, tapCount);
    touchUp(0);
}

void Window::doubleTap(Point p) {
    tap(p, 1);
    tap(p, 2);
}

void Window::drag(Point from, Point to, int steps) {
    touchDown(0, from);
    for (int i = 1; i <= steps; ++i) {
        float f = float(i) / float(steps);
        touchMove(0, {from.x + (to.x - from.x) * f, from.y + (to.y - from.y) * f});
    }
    touchUp(0);
}

void Window::dispatch(TouchPhase phase, const TouchSet& changed) {
    TouchEvent event;
    event.timestamp = uiNow();
    for (auto& [id, t] : fingers_) {
        if (t->phase != phase && (t->phase == TouchPhase::Moved || t->phase == TouchPhase::Began) &&
            std::find(changed.begin(), changed.end(), t) == changed.end())
            t->phase = TouchPhase::Stationary;
        event.allTouches.push_back(t);
    }
    // Group the changed touches by their view.
    std::vector<std::pair<ViewPtr, TouchSet>> groups;
    for (auto& t : changed) {
        ViewPtr v = t->view.lock();
        if (!v) continue;
        auto g = std::find_if(groups.begin(), groups.end(), [&](auto& e) { return e.first == v; });
        if (g == groups.end()) groups.push_back({v, {t}});
        else g->second.push_back(t);
    }
    for (auto& [v, ts] : groups) {
        switch (phase) {
            case TouchPhase::Began: v->touchesBegan(ts, event); break;
            case TouchPhase::Moved: v->touchesMoved(ts, event); break;
            case TouchPhase::Ended: v->touchesEnded(ts, event); break;
            case TouchPhase::Cancelled: v->touchesCancelled(ts, event); break;
            default: break;
        }
    }
}

}  // namespace plat
