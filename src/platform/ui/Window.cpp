#include "platform/ui/Window.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/MainLoop.h"
#include "platform/ui/Views.h"

namespace plat {

namespace {
std::weak_ptr<Window>& keyWindowSlot() {
    static std::weak_ptr<Window> w;  // main thread only
    return w;
}

constexpr double kContentTouchDelay = 0.15;
constexpr float kScrollSlop = 10;

// Whether a view (and so what lies within it) takes keys: shown, interactive and not moving.
bool takesInput(const View& v) {
    return !v.isHidden() && v.isUserInteractionEnabled() && v.alpha() >= 0.01f && !v.layer().isMoving(uiNow());
}

// Whether any of the view lies on the screen (a panel slid out below the edge does not).
bool onScreen(const View& v) {
    Rect r = v.convertRectToView(v.bounds(), nullptr);
    return r.size.width > 0 && r.size.height > 0 && r.maxX() > 0 && r.maxY() > 0 && r.minX() < Window::kScreenWidth &&
           r.minY() < Window::kScreenHeight;
}

// Front to back: the subviews, last first, before the view itself.
bool offerKeyEquivalent(View& v, KeyEquivalent key) {
    if (!takesInput(v)) return false;
    std::vector<ViewPtr> subs = v.subviews();
    for (auto it = subs.rbegin(); it != subs.rend(); ++it)
        if (offerKeyEquivalent(**it, key)) return true;
    return onScreen(v) && v.performKeyEquivalent(key);
}

// The views that can take the keyboard, in the order Tab visits them (the tree's order).
void collectKeyViews(View& v, std::vector<View*>& out) {
    if (!takesInput(v)) return;
    if (v.canBecomeFirstResponder() && onScreen(v)) out.push_back(&v);
    for (auto& s : v.subviews()) collectKeyViews(*s, out);
}

std::shared_ptr<ScrollView> enclosingScrollView(const ViewPtr& hit) {
    for (View* v = hit ? hit->superview() : nullptr; v; v = v->superview())
        if (auto* s = dynamic_cast<ScrollView*>(v)) return std::static_pointer_cast<ScrollView>(s->shared_from_this());
    return nullptr;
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

View* Window::firstResponder() const {
    ViewPtr v = firstResponder_.lock();
    return v && v->window() == this ? v.get() : nullptr;
}

// The front panel: the top alert or sheet, else the whole screen.
View& Window::frontPanel() { return overlays_.empty() ? static_cast<View&>(*this) : *overlays_.back(); }

// The first responder, when it may take keys now: inside the front panel (a field under an alert
// does not) and not hidden or moving.
View* Window::focusInFrontPanel() {
    View* focus = firstResponder();
    return focus && focus->isDescendantOf(&frontPanel()) && takesInput(*focus) ? focus : nullptr;
}

bool Window::focusFirstField(View& panel) {
    if (View* focus = firstResponder(); focus && focus->isDescendantOf(&panel)) return true;
    std::vector<View*> fields;
    collectKeyViews(panel, fields);
    return !fields.empty() && fields.front()->becomeFirstResponder();
}

// Enter in the fields of an alert or sheet fills them in order: in each but the last it is the
// field's own Return (which moves on, or the next field takes the keyboard); in the last it is
// the panel's Default button, as it is with no field.
bool Window::returnInPanelField(View& front, View& focus) {
    std::vector<View*> fields;
    collectKeyViews(front, fields);
    if (!fields.empty() && fields.back() == &focus) return offerKeyEquivalent(front, KeyEquivalent::Default);
    focus.keyDown({Key::Return});
    if (firstResponder() == &focus) handleKey({Key::Tab});
    return true;
}

bool Window::handleKey(KeyPress key) {
    if (View* focus = focusInFrontPanel()) {
        View& panel = frontPanel();
        if (key.key == Key::Return && &panel != this && returnInPanelField(panel, *focus)) return true;
        if (focus->keyDown(key)) return true;
    }
    View& front = frontPanel();
    switch (key.key) {
        case Key::Tab: {
            std::vector<View*> fields;
            collectKeyViews(front, fields);
            if (fields.empty()) return false;
            View* current = firstResponder();
            auto at = std::find(fields.begin(), fields.end(), current);
            std::size_t n = fields.size(), i = std::size_t(at - fields.begin());
            std::size_t next = at == fields.end() ? (key.shift ? n - 1 : 0) : (key.shift ? i + n - 1 : i + 1) % n;
            fields[next]->becomeFirstResponder();
            return true;
        }
        case Key::Escape: return offerKeyEquivalent(front, KeyEquivalent::Cancel);
        case Key::Return: return offerKeyEquivalent(front, KeyEquivalent::Default);
        default: return false;
    }
}

bool Window::handleText(const std::string& utf8) {
    View* focus = focusInFrontPanel();
    return focus && focus->insertText(utf8);
}

bool Window::handleWheel(const WheelEvent& wheel) {
    ViewPtr hit = hitTest(wheel.location);
    if (hit && hit->layer().isMoving(uiNow())) return false;
    for (View* v = hit.get(); v; v = v->superview())
        if (v->scrollWheel(wheel)) return true;
    return false;
}

void Window::setActive(bool active) {
    if (active == active_) return;
    active_ = active;
    if (!active) {
        std::vector<int> down;
        for (auto& [id, t] : fingers_) down.push_back(id);
        for (int id : down) touchCancel(id);
        if (appDelegate_) appDelegate_->applicationWillResignActive();
    } else if (appDelegate_) {
        appDelegate_->applicationDidBecomeActive();
    }
}

void Window::setNeedsDisplayInRect(Rect r) { dirty_ = unionRect(dirty_, intersectionRect(r, bounds())); }

Rect Window::takeDirtyRect() {
    Rect r = dirty_;
    dirty_ = Rect();
    return r;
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

// A held touch whose scroll view or content left the window is let go. One the content has not
// seen yet goes nowhere from now on; one it has seen stays the content's.
void Window::viewLeft() {
    for (auto it = held_.begin(); it != held_.end();) {
        auto scroll = it->second.scroll.lock();
        auto touch = it->second.touch.lock();
        ViewPtr content = touch ? touch->view.lock() : nullptr;
        bool gone = !scroll || scroll->window() != this || !content || content->window() != this;
        if (!gone) {
            ++it;
            continue;
        }
        if (touch && !it->second.delivered) touch->view.reset();
        it = held_.erase(it);
    }
}

void Window::touchDown(int finger, Point p, int tapCount) {
    auto t = std::make_shared<Touch>();
    t->windowLocation = t->previousWindowLocation = p;
    t->tapCount = tapCount;
    t->phase = TouchPhase::Began;
    t->timestamp = uiNow();
    // Every finger is routed by hit-testing where it comes down; one on a view that is still
    // coming in or moving reaches nothing.
    ViewPtr hit = hitTest(p);
    if (hit && hit->layer().isMoving(uiNow())) hit = nullptr;
    t->view = hit;
    held_.erase(finger);  // what an earlier touch of this finger left behind
    notePinchCandidate(t, finger);
    fingers_[finger] = t;
    auto scroll = enclosingScrollView(hit);
    // As on the phone, a scroll view whose content fits its bounds does not scroll, so it neither
    // holds back nor takes over the content's touches.
    if (scroll && scroll->scrollEnabled && scroll->canScrollContent() &&
        (scroll->delaysContentTouches || scroll->canCancelContentTouches)) {
        held_[finger] = HeldTouch{t, scroll, p, !scroll->delaysContentTouches};
        if (scroll->delaysContentTouches) {
            std::weak_ptr<View> self = shared_from_this();
            std::weak_ptr<Touch> weak = t;
            uiScheduleAfter(kContentTouchDelay, [self, weak, finger] {
                auto w = std::static_pointer_cast<Window>(self.lock());
                auto touch = weak.lock();
                if (!w || !touch) return;
                auto it = w->held_.find(finger);
                if (it == w->held_.end() || it->second.touch.lock() != touch || it->second.delivered) return;
                it->second.delivered = true;
                w->dispatch(TouchPhase::Began, {touch});
            });
            return;
        }
    }
    dispatch(TouchPhase::Began, {t});
}

// As on the phone, a zoomable scroll view recognises a pinch even where its content takes the
// touches: a finger coming down on it while another is down on it makes every such finger its
// own, and the content hears that the touches it had were cancelled. The nearest zoomable scroll
// view above the hit view takes the pinch; one that may not cancel its content's touches leaves
// them where they are.
void Window::notePinchCandidate(const TouchPtr& t, int finger) {
    pinchCandidate_.reset();
    ViewPtr hit = t->view.lock();
    std::shared_ptr<ScrollView> scroll;
    for (View* v = hit.get(); v && !scroll; v = v->superview()) {
        auto* s = dynamic_cast<ScrollView*>(v);
        if (s && s->isZoomable()) scroll = std::static_pointer_cast<ScrollView>(s->weak_from_this().lock());
    }
    if (!scroll || scroll == hit) return;  // fingers on the scroll view itself pinch there anyway
    for (auto& [id, o] : fingers_) {
        ViewPtr v = o->view.lock();
        if (id != finger && v && v->isDescendantOf(scroll.get())) {
            pinchCandidate_ = scroll;
            return;
        }
    }
}

// Two fingers on a zoomable scroll view that start to move are a pinch, whatever its
// content-touch flags say: the content loses the fingers it had (one still held back never
// reached it) and the scroll view takes them all.
bool Window::handPinchToScrollView(int movingFinger) {
    auto scroll = pinchCandidate_.lock();
    pinchCandidate_.reset();
    if (!scroll) return false;
    TouchSet mine, seenByContent;
    bool movingIsMine = false;
    for (auto& [id, o] : fingers_) {
        ViewPtr v = o->view.lock();
        if (!v || !v->isDescendantOf(scroll.get())) continue;
        mine.push_back(o);
        movingIsMine = movingIsMine || id == movingFinger;
        if (v == scroll) continue;
        auto held = held_.find(id);
        bool unseen = held != held_.end() && !held->second.delivered;
        if (held != held_.end()) held_.erase(held);
        if (!unseen) seenByContent.push_back(o);
    }
    if (!movingIsMine || mine.size() < 2) return false;
    for (auto& o : seenByContent) o->phase = TouchPhase::Cancelled;
    if (!seenByContent.empty()) dispatch(TouchPhase::Cancelled, seenByContent);
    // The pinch starts where the fingers were before this move, so the move itself zooms.
    TouchPtr moving = fingers_[movingFinger];
    const Point now = moving->windowLocation;
    moving->windowLocation = moving->previousWindowLocation;
    for (auto& o : mine) {
        o->view = scroll;
        o->phase = TouchPhase::Began;
    }
    dispatch(TouchPhase::Began, mine);
    for (auto& o : mine) o->phase = TouchPhase::Stationary;
    moving->windowLocation = now;
    return true;
}

void Window::touchMove(int finger, Point p) {
    auto it = fingers_.find(finger);
    if (it == fingers_.end()) return;
    TouchPtr t = it->second;
    t->previousWindowLocation = t->windowLocation;
    t->windowLocation = p;
    t->timestamp = uiNow();
    handPinchToScrollView(finger);
    t->phase = TouchPhase::Moved;
    auto held = held_.find(finger);
    if (held != held_.end()) {
        auto scroll = held->second.scroll.lock();
        ViewPtr content = t->view.lock();
        float moved = std::hypot(p.x - held->second.start.x, p.y - held->second.start.y);
        bool delivered = held->second.delivered;
        if (!scroll || (delivered && (!scroll->canCancelContentTouches || dynamic_cast<Control*>(content.get())))) {
            held_.erase(held);  // the content keeps the touch
        } else if (moved < kScrollSlop) {
            if (!delivered) return;  // not yet clear whether this is a tap or a drag
        } else {
            // A drag: the scroll view takes the finger over and scrolls by all of it.
            Point start = held->second.start;
            held_.erase(held);
            if (delivered) {
                t->phase = TouchPhase::Cancelled;
                dispatch(TouchPhase::Cancelled, {t});
                t->phase = TouchPhase::Moved;
            }
            t->view = scroll;
            t->previousWindowLocation = start;
        }
    }
    dispatch(TouchPhase::Moved, {t});
}

void Window::touchUp(int finger) {
    auto it = fingers_.find(finger);
    if (it == fingers_.end()) return;
    pinchCandidate_.reset();
    TouchPtr t = it->second;
    t->phase = TouchPhase::Ended;
    t->timestamp = uiNow();
    auto held = held_.find(finger);
    if (held != held_.end()) {
        // Lifted before the delay was over: a tap, which the content sees whole.
        bool delivered = held->second.delivered;
        held_.erase(held);
        if (!delivered) {
            t->phase = TouchPhase::Began;
            dispatch(TouchPhase::Began, {t});
            t->phase = TouchPhase::Ended;
        }
    }
    dispatch(TouchPhase::Ended, {t});
    fingers_.erase(finger);
}

void Window::touchCancel(int finger) {
    auto it = fingers_.find(finger);
    if (it == fingers_.end()) return;
    pinchCandidate_.reset();
    TouchPtr t = it->second;
    t->phase = TouchPhase::Cancelled;
    auto held = held_.find(finger);
    bool unseen = held != held_.end() && !held->second.delivered;
    if (held != held_.end()) held_.erase(held);
    if (!unseen) dispatch(TouchPhase::Cancelled, {t});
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
