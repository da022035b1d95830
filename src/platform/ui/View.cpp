/*
 * Keeps a tree of views: their geometry, their order, their place in a window, and the animation
 * records laid over them. Setters store the end value at once, ask the window to repaint, and many
 * first report the property to one shared animation block. Committing that block turns the noted
 * properties into records on each view's layer, which schedules their stop on the main run loop.
 * Coordinates of different views meet in window coordinates, reached by walking up the superviews.
 * Hit testing uses the same conversions, and asks the layer whether the view is still moving.
 */
#include "platform/ui/View.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/MainLoop.h"
#include "platform/ui/Window.h"

namespace plat {

// ---- geometry -------------------------------------------------------------------------------

Rect View::frame() const {
    float w = bounds_.size.width, h = bounds_.size.height;
    // Without a transform the frame follows from centre and size alone: centre (60, 45) with a 100
    // x 50 size gives origin (10, 20).
    if (transform_.isIdentity()) return Rect(center_.x - w / 2, center_.y - h / 2, w, h);
    // Bounding box of the transformed bounds around the centre.
    Point corners[4] = {{-w / 2, -h / 2}, {w / 2, -h / 2}, {w / 2, h / 2}, {-w / 2, h / 2}};
    float minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
    for (Point c : corners) {
        // Corners are relative to the centre, so the translation part of the transform is left out
        // here. A quarter turn (a 0, b 1, c -1, d 0) sends corner (-50, -25) to (25, -50), and a
        // 100 x 50 view reports a 50 x 100 frame.
        Point t{transform_.a * c.x + transform_.c * c.y, transform_.b * c.x + transform_.d * c.y};
        minX = std::min(minX, t.x), maxX = std::max(maxX, t.x);
        minY = std::min(minY, t.y), maxY = std::max(maxY, t.y);
    }
    return Rect(center_.x + minX, center_.y + minY, maxX - minX, maxY - minY);
}

void View::setFrame(Rect f) {
    float W = std::fabs(f.size.width), H = std::fabs(f.size.height);
    Point c{f.minX() + W / 2, f.minY() + H / 2};
    float w = W, h = H;
    // The inverse of what frame() computes. For a quarter turn and a requested 50 x 100 frame, det
    // is -1, w = (50 * 0 - 1 * 100) / -1 = 100 and h = (0 * 100 - 1 * 50) / -1 = 50.
    if (!transform_.isIdentity()) {
        // Solve |a|w + |c|h = W, |b|w + |d|h = H for the bounds size.
        float a = std::fabs(transform_.a), b = std::fabs(transform_.b);
        float cc = std::fabs(transform_.c), d = std::fabs(transform_.d);
        float det = a * d - cc * b;
        // At 45 degrees the two equations become the same one and det is about 0; the frame's own
        // size then serves as the bounds size instead of a division by nearly nothing.
        if (std::fabs(det) > 1e-6f) {
            w = std::max(0.f, (W * d - cc * H) / det);
            h = std::max(0.f, (a * H - b * W) / det);
        }
    }
    // Must come before the assignments: the note stores the centre and alpha the view has now,
    // which is where the animation starts.
    noteAnimated("frame");
    if (center_ != c || bounds_.size != Size{w, h}) {
        center_ = c;
        bounds_.size = {w, h};
        needsDisplay_ = true;
        setNeedsDisplayOfSubtree();
    }
    // Runs even when the frame did not change, so setting the same frame again still lays the
    // subviews out.
    layoutSubviews();
}

// The centre stays put, so a new size grows or shrinks the view evenly around it, while a new
// origin shifts which part of its own coordinates is shown.
void View::setBounds(Rect b) {
    noteAnimated("bounds");
    if (bounds_ != b) {
        bounds_ = b;
        needsDisplay_ = true;
        setNeedsDisplayOfSubtree();
    }
    layoutSubviews();
}

void View::setCenter(Point c) {
    // Noted before the equality test, so setting an unchanged value inside a block still produces
    // an animation record.
    noteAnimated("center");
    if (center_ == c) return;
    center_ = c;
    setNeedsDisplayOfSubtree();
}

void View::setTransform(const AffineTransform& t) {
    noteAnimated("transform");
    if (transform_ == t) return;
    transform_ = t;
    setNeedsDisplayOfSubtree();
}

void View::setAlpha(float a) {
    noteAnimated("alpha");
    a = std::clamp(a, 0.f, 1.f);
    if (alpha_ == a) return;
    alpha_ = a;
    setNeedsDisplayOfSubtree();
}

void View::setHidden(bool h) {
    if (hidden_ == h) return;
    hidden_ = h;
    setNeedsDisplayOfSubtree();
}

void View::setClipsToBounds(bool c) {
    if (clips_ == c) return;
    clips_ = c;
    setNeedsDisplayOfSubtree();
}

void View::setBackgroundColor(Color c) {
    noteAnimated("backgroundColor");
    if (background_ == c) return;
    background_ = c;
    setNeedsDisplay();
}

void View::setContentMode(ContentMode m) {
    if (contentMode_ == m) return;
    contentMode_ = m;
    setNeedsDisplay();
}

// ---- display requests -----------------------------------------------------------------------

namespace {
// Anti-aliased edges and strokes along the bounds reach a little outside them.
constexpr float kDisplayMargin = 2;
}  // namespace

void View::setNeedsDisplay() {
    // The generation and the flag change even for a view in no window; only the request to repaint
    // an area needs one.
    ++displayGeneration_;
    needsDisplay_ = true;
    Window* w = window();
    if (!w) return;
    Rect r = transformedBoundingBox(bounds_, transformToWindow());
    w->setNeedsDisplayInRect(Rect(r.minX() - kDisplayMargin, r.minY() - kDisplayMargin,
                                  r.size.width + 2 * kDisplayMargin, r.size.height + 2 * kDisplayMargin));
}

// A view's subviews need not lie inside it, so what it covers with them is not known without
// walking them all: the whole window is painted again.
void View::setNeedsDisplayOfSubtree() {
    ++displayGeneration_;
    if (Window* w = window()) w->setNeedsDisplayInRect(w->bounds());
}

// ---- hierarchy ------------------------------------------------------------------------------

void View::addSubview(const ViewPtr& v) { insertSubviewAtIndex(v, subviews_.size()); }

void View::insertSubviewAtIndex(const ViewPtr& v, std::size_t index) {
    // Refuses null, the view itself and any of its superviews. A cycle would make the upward walks
    // in window() and transformToWindow() endless.
    if (!v || v.get() == this || isDescendantOf(v.get())) return;
    ViewPtr keep = v;  // the view may be held only by its old superview
    if (v->superview_ == this) {
        auto it = std::find(subviews_.begin(), subviews_.end(), v);
        std::size_t old = std::size_t(it - subviews_.begin());
        subviews_.erase(it);
        // The erase moved later entries down by one. In [A, B, C], moving A to index 2 (before C)
        // must insert at 1 to give [B, A, C].
        if (index > old) --index;
    } else {
        v->removeFromSuperview();
    }
    // Clamped only now, after the removal above, which may have shortened the list; an index past
    // the end means the front.
    index = std::min(index, subviews_.size());
    subviews_.insert(subviews_.begin() + std::ptrdiff_t(index), keep);
    // Set before the notifications, because window() finds the window through the superview chain.
    keep->superview_ = this;
    keep->didMoveToSuperview();
    keep->notifyWindowChange();
    keep->setNeedsDisplayOfSubtree();
}

void View::insertSubviewBelowSubview(const ViewPtr& v, const View* sibling) {
    // A sibling that is not among the subviews leaves the view added at the front.
    for (std::size_t i = 0; i < subviews_.size(); ++i)
        if (subviews_[i].get() == sibling) return insertSubviewAtIndex(v, i);
    addSubview(v);
}

void View::insertSubviewAboveSubview(const ViewPtr& v, const View* sibling) {
    for (std::size_t i = 0; i < subviews_.size(); ++i)
        if (subviews_[i].get() == sibling) return insertSubviewAtIndex(v, i + 1);
    addSubview(v);
}

void View::bringSubviewToFront(const View* v) {
    // The end of the list is the front, which hitTest tries first. The view never leaves its
    // superview here, so no hierarchy notifications are sent.
    auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](const ViewPtr& s) { return s.get() == v; });
    if (it == subviews_.end()) return;
    ViewPtr keep = *it;
    subviews_.erase(it);
    subviews_.push_back(keep);
    setNeedsDisplayOfSubtree();
}

void View::sendSubviewToBack(const View* v) {
    auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](const ViewPtr& s) { return s.get() == v; });
    if (it == subviews_.end()) return;
    ViewPtr keep = *it;
    subviews_.erase(it);
    subviews_.insert(subviews_.begin(), keep);
    setNeedsDisplayOfSubtree();
}

// Subviews that outlive their superview (someone else still holds them) must not point back at it.
View::~View() {
    for (const ViewPtr& s : subviews_)
        if (s && s->superview_ == this) s->superview_ = nullptr;
}

void View::removeFromSuperview() {
    View* parent = superview_;
    if (!parent) return;
    // The superview's list may hold the last reference; without this one the erase below could
    // destroy the view in the middle of its own method.
    ViewPtr keep = shared_from_this();
    // Looked up while still attached; once superview_ is cleared the walk to the root no longer
    // reaches this window.
    Window* oldWindow = window();
    setNeedsDisplayOfSubtree();  // while it still knows its window
    auto& s = parent->subviews_;
    s.erase(std::remove(s.begin(), s.end(), keep), s.end());
    superview_ = nullptr;
    didMoveToSuperview();
    notifyWindowChange();
    if (oldWindow) oldWindow->viewLeft();
}

void View::removeFromSuperviewAfterDelay(double seconds) {
    // The pending call keeps the view alive until it fires, and then removes it from whichever
    // superview it has at that time.
    ViewPtr keep = shared_from_this();
    uiScheduleAfter(seconds, [keep] { keep->removeFromSuperview(); });
}

// Depth first, the view itself before its subviews, in back-to-front order; the first match wins
// when tags repeat.
ViewPtr View::viewWithTag(int tag) {
    if (tag_ == tag) return shared_from_this();
    for (auto& s : subviews_)
        if (auto v = s->viewWithTag(tag)) return v;
    return nullptr;
}

ViewPtr View::viewNamed(const std::string& name) {
    if (name_ == name) return shared_from_this();
    for (auto& s : subviews_)
        if (auto v = s->viewNamed(name)) return v;
    return nullptr;
}

bool View::isDescendantOf(const View* v) const {
    // Starts at the view itself, so a view counts as its own descendant; insertSubviewAtIndex
    // needs the same walk to spot a superview.
    for (const View* p = this; p; p = p->superview_)
        if (p == v) return true;
    return false;
}

Window* View::window() const {
    const View* p = this;
    while (p->superview_) p = p->superview_;
    // Only the root's pointer is read, so subviews need no update when the tree is moved to
    // another window.
    return p->window_;
}

void View::notifyWindowChange() {
    didMoveToWindow();
    for (auto& s : subviews_) s->notifyWindowChange();
}

// ---- coordinates ----------------------------------------------------------------------------

AffineTransform View::transformToWindow() const {
    // own -> superview: move the bounds origin to the centre, apply the transform, then the centre.
    AffineTransform t = AffineTransform::translation(-bounds_.origin.x - bounds_.size.width / 2,
                                                     -bounds_.origin.y - bounds_.size.height / 2)
                            .concat(transform_)
                            .concat(AffineTransform::translation(center_.x, center_.y));
    // The view's own step comes first, then the superview's. With bounds (0, 0, 100, 50) and
    // centre (60, 45), point (0, 0) becomes (-50, -25), then (10, 20) in the superview.
    if (superview_) t = t.concat(superview_->transformToWindow());
    return t;
}

Point View::convertPointToView(Point p, const View* other) const {
    // Passes through window coordinates, so the two views need not be related; a null other stands
    // for the window's coordinates.
    Point w = transformToWindow().apply(p);
    return other ? other->transformToWindow().inverted().apply(w) : w;
}

Point View::convertPointFromView(Point p, const View* other) const {
    Point w = other ? other->transformToWindow().apply(p) : p;
    return transformToWindow().inverted().apply(w);
}

Rect View::convertRectToView(Rect r, const View* other) const {
    // Two opposite corners are enough while the transforms move, scale or turn by right angles;
    // the min and fabs put the corners back in order after a flip.
    Point a = convertPointToView(r.origin, other);
    Point b = convertPointToView({r.maxX(), r.maxY()}, other);
    return Rect(std::min(a.x, b.x), std::min(a.y, b.y), std::fabs(b.x - a.x), std::fabs(b.y - a.y));
}

bool View::pointInside(Point p) const {
    // The right and bottom edges are excluded: a view 100 wide from 0 takes x = 0 but not x = 100,
    // so neighbours sharing an edge do not both claim a point.
    return p.x >= bounds_.origin.x && p.y >= bounds_.origin.y && p.x < bounds_.origin.x + bounds_.size.width &&
           p.y < bounds_.origin.y + bounds_.size.height;
}

ViewPtr View::hitTest(Point p) {
    // The point is in this view's own coordinates. Failing any test rules out the whole subtree,
    // so a subview reaching outside these bounds takes no touch there.
    if (hidden_ || !userInteraction_ || alpha_ < 0.01f || !pointInside(p)) return nullptr;
    // As on the phone, a view takes no touches while it comes in or moves (a page or sheet
    // sliding in, a panel sliding out), and neither do its subviews: the second click of the
    // double-click that opened it must not land on it. It is the hit itself, so the views
    // behind it do not get the touch either; the window sends such a touch nowhere.
    if (layer_.isMoving(uiNow())) return shared_from_this();
    // Backwards, because later subviews lie in front; the first one that accepts the point wins.
    for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it) {
        ViewPtr child = *it;
        Point q = child->convertPointFromView(convertPointToView(p, nullptr), nullptr);
        if (auto hit = child->hitTest(q)) return hit;
    }
    return shared_from_this();
}

// ---- touches --------------------------------------------------------------------------------

void View::touchesBegan(const TouchSet& t, const TouchEvent& e) {
    // The default passes the touch up the superviews until an override handles it; at the root it
    // is dropped.
    if (superview_) superview_->touchesBegan(t, e);
}
void View::touchesMoved(const TouchSet& t, const TouchEvent& e) {
    if (superview_) superview_->touchesMoved(t, e);
}
void View::touchesEnded(const TouchSet& t, const TouchEvent& e) {
    if (superview_) superview_->touchesEnded(t, e);
}
void View::touchesCancelled(const TouchSet& t, const TouchEvent& e) {
    if (superview_) superview_->touchesCancelled(t, e);
}

Point Touch::locationInView(const View* v) const {
    return v ? v->convertPointFromView(windowLocation, nullptr) : windowLocation;
}
Point Touch::previousLocationInView(const View* v) const {
    return v ? v->convertPointFromView(previousWindowLocation, nullptr) : previousWindowLocation;
}

TouchSet TouchEvent::touchesForView(const View* v) const {
    TouchSet out;
    // A touch whose view has been destroyed locks to null, so it matches only a null v.
    for (auto& t : allTouches)
        if (t->view.lock().get() == v) out.push_back(t);
    return out;
}

// ---- named animations -----------------------------------------------------------------------

namespace {
// Settings and changes gathered between beginAnimations and commitAnimations. proto holds what all
// the records share; touched holds one entry per view and property, with the state before the
// change.
struct AnimationBlock {
    bool open = false;
    std::string name;
    Animation proto;
    struct Touched {
        std::weak_ptr<View> view;
        std::string property;
        Point fromCenter;
        float fromAlpha;
    };
    std::vector<Touched> touched;
};
AnimationBlock& block() {
    static AnimationBlock b;  // main thread only
    return b;
}
}  // namespace

void View::beginAnimations(const std::string& name) {
    AnimationBlock& b = block();
    // Starts afresh: there is one block only, so a begin inside an open block discards what that
    // block had gathered.
    b = AnimationBlock{};
    b.open = true;
    b.name = name;
    b.proto.kind = Animation::Kind::Property;
    b.proto.duration = 0.2;
}
// Takes effect only between begin and commit, as both reset the block.
void View::setAnimationDuration(double s) { block().proto.duration = s; }
void View::setAnimationCurve(AnimationCurve c) {
    block().proto.curve = c;
    block().proto.hasTimingFunction = true;
}
void View::setAnimationDelegate(std::weak_ptr<AnimationDelegate> d) { block().proto.delegate = std::move(d); }
bool View::inAnimationBlock() { return block().open; }

void View::noteAnimated(const char* property) {
    AnimationBlock& b = block();
    if (!b.open) return;
    // The first note wins: a centre moved from 10 to 50 and then to 90 in one block animates from
    // 10, not from 50.
    for (auto& t : b.touched)
        if (t.view.lock().get() == this && t.property == property) return;
    b.touched.push_back({weak_from_this(), property, center_, alpha_});
}

void View::commitAnimations() {
    // Copied out and closed before any record is added, because a delegate told of the start may
    // change views or open a block of its own.
    AnimationBlock b = block();
    block() = AnimationBlock{};
    if (!b.open) return;
    bool first = true;
    for (auto& t : b.touched) {
        ViewPtr v = t.view.lock();
        // Views are held weakly by the block; one destroyed before the commit gets no record.
        if (!v) continue;
        Animation a = b.proto;
        a.type = t.property;
        a.fromCenterX = t.fromCenter.x;
        a.fromCenterY = t.fromCenter.y;
        a.fromAlpha = t.fromAlpha;
        a.subtype = b.name;
        // Only one record reports to the delegate, as one named block is one animation.
        if (!first) a.delegate.reset();
        first = false;
        // Block "slide" changing a frame uses the key "slide.frame", so a later block of the same
        // name replaces that record and the earlier one stops unfinished.
        v->layer().addAnimation(a, b.name + "." + t.property);
    }
    // Also true when each noted view has been destroyed since.
    if (first) {
        // Nothing changed: the delegate still hears start and stop.
        if (auto d = b.proto.delegate.lock()) {
            Animation a = b.proto;
            a.subtype = b.name;
            d->animationDidStart(a);
            std::weak_ptr<AnimationDelegate> wd = d;
            uiScheduleAfter(a.duration, [wd, a] {
                if (auto dd = wd.lock()) dd->animationDidStop(a, true);
            });
        }
    }
}

float animationProgress(const Animation& a, double now) {
    if (a.duration <= 0) return 1;
    double t = (now - a.beginTime) / a.duration;
    // Written as a negation so that a NaN time also counts as over.
    if (!(t < 1)) return 1;
    if (t < 0) t = 0;
    // A quarter of the way through, Linear gives 0.25, EaseIn 0.0625, EaseOut 0.4375 and the
    // default EaseInOut 0.15625.
    switch (a.curve) {
        case AnimationCurve::Linear: return float(t);
        case AnimationCurve::EaseIn: return float(t * t);
        case AnimationCurve::EaseOut: return float(1 - (1 - t) * (1 - t));
        default: return float(t * t * (3 - 2 * t));
    }
}

// ---- layer ----------------------------------------------------------------------------------

void Layer::addAnimation(const Animation& animation, const std::string& key) {
    Animation a = animation;
    a.beginTime = uiNow();
    // The serial tells this record from a later one under the same key, which the timer below
    // relies on.
    a.serial = ++*lastSerial_;
    animations_[key] = a;
    changed();
    if (auto d = a.delegate.lock()) d->animationDidStart(a);
    // A replaced or removed animation reports an unfinished stop and leaves its successor alone.
    std::weak_ptr<unsigned> alive = lastSerial_;
    // The layer is captured as a bare pointer, so it may be touched only while the weak counter
    // still locks. If serial 3 was replaced by 4 under its key, the timer for 3 finds 4, leaves it
    // in place and reports unfinished.
    uiScheduleAfter(a.duration, [this, alive, key, a] {
        bool finished = false;
        if (alive.lock()) {
            auto it = animations_.find(key);
            if (it != animations_.end() && it->second.serial == a.serial) {
                finished = true;
                // A record that is kept still counts as finished; it just stays in the map at its
                // end state.
                if (a.removedOnCompletion) {
                    animations_.erase(it);
                    changed();
                }
            }
        }
        // Outside the check on the layer, so a delegate still alive hears the stop even after the
        // layer is gone.
        if (auto d = a.delegate.lock()) d->animationDidStop(a, finished);
    });
}

const Animation* Layer::animationForKey(const std::string& key) const {
    auto it = animations_.find(key);
    return it == animations_.end() ? nullptr : &it->second;
}

bool Layer::isMoving(double now) const {
    for (auto& [key, a] : animations_) {
        bool moves = a.kind == Animation::Kind::Transition || a.type == "frame" || a.type == "center";
        // Compared with the clock rather than by presence in the map, so a record kept after
        // completion does not block touches for good.
        if (moves && now < a.beginTime + a.duration) return true;
    }
    return false;
}

void Layer::removeAnimationForKey(const std::string& key) {
    // The timer of a removed record still fires, finds no match and reports an unfinished stop.
    if (animations_.erase(key)) changed();
}

void Layer::removeAllAnimations() {
    if (animations_.empty()) return;
    animations_.clear();
    changed();
}

// A running animation moves or fades the view and what lies in it.
void Layer::changed() {
    if (owner_) owner_->setNeedsDisplayOfSubtree();
}

}  // namespace plat
