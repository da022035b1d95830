/*
 * Draws the toolkit's plain views and turns touches, wheel steps and keys into scrolling, zooming
 * and button presses. The scroll view keeps its position in its bounds origin and its scale in
 * zoomScale_. Pinch, wheel and programmatic zooms meet in applyZoom, which sets transform, content
 * size and offset together and then clamps. A pinch lives from beginPinch to endZooming, and the
 * values stored at its start serve each later move. The bars compute their button rectangles in
 * one place for both drawing and hit testing, so what is seen is what is pressed.
 */
#include "platform/ui/Views.h"

#include <algorithm>
#include <cmath>

namespace plat {

void Label::drawRect(GraphicsContext& ctx, Rect) {
    if (!text_.empty()) ctx.drawText(text_, bounds(), fontSize, textColor, alignment, bold);
}

// The frame takes the image's own size at the origin, so the caller still has to position the
// view.
ImageView::ImageView(ImagePtr img) : image_(std::move(img)) {
    setUserInteractionEnabled(false);
    Size s = image_ ? image_->size() : Size{};
    setFrame(Rect(0, 0, s.width, s.height));
}

// Fit takes the smaller ratio and Fill the larger, both centred. A 200 by 100 image in 100 by 100
// bounds has ratios 0.5 and 1: Fit gives 100 by 50 at y 25, Fill gives 200 by 100 at x -50. Center
// and the edge modes keep the image's own size; other modes stretch it to the bounds.
Rect ImageView::imageRect() const {
    Rect b = bounds();
    if (!image_) return b;
    Size s = image_->size();
    // An image without area would make the ratios below divide by zero.
    if (s.width <= 0 || s.height <= 0) return b;
    float sx = b.size.width / s.width, sy = b.size.height / s.height;
    switch (contentMode()) {
        case ContentMode::ScaleAspectFit:
        case ContentMode::ScaleAspectFill: {
            float sc = contentMode() == ContentMode::ScaleAspectFit ? std::min(sx, sy) : std::max(sx, sy);
            return Rect(b.midX() - s.width * sc / 2, b.midY() - s.height * sc / 2, s.width * sc, s.height * sc);
        }
        case ContentMode::Center: return Rect(b.midX() - s.width / 2, b.midY() - s.height / 2, s.width, s.height);
        case ContentMode::Top: return Rect(b.midX() - s.width / 2, b.minY(), s.width, s.height);
        case ContentMode::Bottom: return Rect(b.midX() - s.width / 2, b.maxY() - s.height, s.width, s.height);
        case ContentMode::Left: return Rect(b.minX(), b.midY() - s.height / 2, s.width, s.height);
        case ContentMode::Right: return Rect(b.maxX() - s.width, b.midY() - s.height / 2, s.width, s.height);
        default: return b;
    }
}

void ImageView::drawRect(GraphicsContext& ctx, Rect) {
    if (!image_) return;
    ctx.saveState();
    // A filled image can reach past the bounds, so it is clipped even when the view itself does
    // not clip. The saved state keeps this clip from later drawing.
    if (contentMode() == ContentMode::ScaleAspectFill || clipsToBounds()) ctx.clipToRect(bounds());
    ctx.drawImage(image_, imageRect(), drawn_);
    ctx.restoreState();
}

// ---- scroll view ----------------------------------------------------------------------------

ViewPtr ScrollView::zoomingView() {
    // The delegate is asked afresh on each call and held weakly; with no delegate or no view from
    // it, zooming does nothing.
    auto d = delegate.lock();
    return d ? d->viewForZoomingInScrollView(this) : nullptr;
}

// Insets widen the range: content 300 wide in bounds of 100 with insets of 10 allows offsets from
// -10 to 210. Content smaller than the bounds is pinned at minus the leading inset, and the max
// also keeps the upper limit from falling below the lower one, which std::clamp requires. The
// delegate is not told here; callers do that.
void ScrollView::clampOffset() {
    Rect b = bounds();
    float maxX = std::max(-inset_.left, contentSize_.width + inset_.right - b.size.width);
    float maxY = std::max(-inset_.top, contentSize_.height + inset_.bottom - b.size.height);
    b.origin.x = std::clamp(b.origin.x, -inset_.left, maxX);
    b.origin.y = std::clamp(b.origin.y, -inset_.top, maxY);
    View::setBounds(b);
}

// The offset is stored as given, without clamping, so the caller keeps it in range.
void ScrollView::setContentOffset(Point p, bool) {
    Rect b = bounds();
    b.origin = p;
    View::setBounds(b);
    if (auto d = delegate.lock()) d->scrollViewDidScroll(this);
}

bool ScrollView::canScrollContent() const {
    const Rect b = bounds();
    // Half a point of tolerance: in bounds of 100, content of 100.4 counts as fitting and 101 as
    // scrollable.
    constexpr float kSlack = 0.5f;
    return contentSize_.width + inset_.left + inset_.right > b.size.width + kSlack ||
           contentSize_.height + inset_.top + inset_.bottom > b.size.height + kSlack;
}

// anchorInContent is in the zooming view's unscaled coordinates, anchorOnScreen is measured from
// the visible top left corner. The new origin puts one under the other: content point 100 at scale
// 2, wanted at 50 on screen, gives origin 150. Near an edge the final clamp wins and the anchor
// shifts.
void ScrollView::applyZoom(float scale, Point anchorInContent, Point anchorOnScreen) {
    ViewPtr v = zoomingView();
    if (!v) return;
    // With a maximum set below the minimum, the minimum is used for both, since std::clamp needs
    // ordered limits.
    scale = std::clamp(scale, minZoom_, std::max(minZoom_, maxZoom_));
    // The zooming view keeps its frame origin at 0, 0 and grows by the scale.
    Rect unscaled = v->bounds();
    // The scale is absolute and replaces the previous transform, so repeated zooms do not
    // compound.
    v->setTransform(AffineTransform::scale(scale, scale));
    v->setCenter({unscaled.size.width * scale / 2, unscaled.size.height * scale / 2});
    zoomScale_ = scale;
    // Must be set before clampOffset, which takes its limits from the content size.
    contentSize_ = {unscaled.size.width * scale, unscaled.size.height * scale};
    Rect b = bounds();
    b.origin = {anchorInContent.x * scale - anchorOnScreen.x, anchorInContent.y * scale - anchorOnScreen.y};
    View::setBounds(b);
    clampOffset();
    if (auto d = delegate.lock()) d->scrollViewDidZoom(this);
}

// Keeps the middle of the visible area in place. With origin 100, width 200 and scale 2 the middle
// is content point 100; at scale 4 the origin becomes 300. The delegate gets the scale after
// limiting, which may differ from s.
void ScrollView::setZoomScale(float s, bool) {
    ViewPtr v = zoomingView();
    if (!v) return;
    Rect b = bounds();
    Point screenMid{b.size.width / 2, b.size.height / 2};
    Point contentMid{(b.origin.x + screenMid.x) / zoomScale_, (b.origin.y + screenMid.y) / zoomScale_};
    applyZoom(s, contentMid, screenMid);
    if (auto d = delegate.lock()) d->scrollViewDidEndZooming(this, v.get(), zoomScale_);
}

void ScrollView::zoomToRect(Rect r, bool animated) {
    ViewPtr v = zoomingView();
    if (!v || r.size.width <= 0 || r.size.height <= 0) return;
    Rect b = bounds();
    // The smaller ratio keeps the whole rect visible: 100 by 100 in bounds of 320 by 480 gives
    // 3.2, not 4.8.
    float s = std::min(b.size.width / r.size.width, b.size.height / r.size.height);
    s = std::clamp(s, minZoom_, std::max(minZoom_, maxZoom_));
    applyZoom(s, {r.midX(), r.midY()}, {b.size.width / 2, b.size.height / 2});
    // The new scale is already in force here, and the delegate hears of the end at once, not after
    // the animation's duration.
    if (animated) {
        Animation a;
        a.kind = Animation::Kind::Property;
        a.type = "zoomScale";
        a.duration = 0.3;
        layer().addAnimation(a, "zoom");
    }
    if (auto d = delegate.lock()) d->scrollViewDidEndZooming(this, v.get(), zoomScale_);
}

// Equal limits, as by default, answer false without asking the delegate.
bool ScrollView::isZoomable() { return maxZoom_ > minZoom_ && zoomingView(); }

static float distance(Point a, Point b) { return std::hypot(a.x - b.x, a.y - b.y); }
static Point midpoint(Point a, Point b) { return {(a.x + b.x) / 2, (a.y + b.y) / 2}; }

// Needs at least two fingers and uses the first two. Spread is measured in window coordinates,
// which do not shift as the content moves. The converted midpoint includes the scroll offset, so
// dividing by the scale gives the unscaled point: 300 at scale 1.5 is 200.
void ScrollView::beginPinch(const TouchSet& fingers) {
    zooming_ = true;
    pinchStartDistance_ = distance(fingers[0]->windowLocation, fingers[1]->windowLocation);
    pinchStartScale_ = zoomScale_;
    Point p = convertPointFromView(midpoint(fingers[0]->windowLocation, fingers[1]->windowLocation), nullptr);
    pinchAnchor_ = {p.x / zoomScale_, p.y / zoomScale_};
}

void ScrollView::touchesBegan(const TouchSet&, const TouchEvent& e) {
    // Counts the view's touches in the whole event, not just the new ones, so fingers that land
    // one after the other still make a pinch.
    TouchSet mine = e.touchesForView(this);
    if (mine.size() == 2 && zoomingView()) beginPinch(mine);
}

// The scale follows the fingers' spread, and the point that lay between them when they came down
// stays between them, wherever they move.
void ScrollView::touchesMoved(const TouchSet& t, const TouchEvent& e) {
    TouchSet mine = e.touchesForView(this);
    if (zooming_ && mine.size() == 2) {
        // Fingers that came down on one spot start the pinch once they part.
        if (pinchStartDistance_ <= 0) beginPinch(mine);
        // Both fingers are still on one spot, and the scale below would divide by zero.
        if (pinchStartDistance_ <= 0) return;
        float d = distance(mine[0]->windowLocation, mine[1]->windowLocation);
        Point onScreen = convertPointFromView(midpoint(mine[0]->windowLocation, mine[1]->windowLocation), nullptr);
        // The converted point includes the scroll offset; applyZoom wants it relative to the
        // visible corner.
        onScreen.x -= bounds().origin.x;
        onScreen.y -= bounds().origin.y;
        // Computed from the pinch's start, not the last step, so rounding and limits do not build
        // up. Starting at scale 1.5 with a spread of 100, a spread of 200 asks for 3.
        applyZoom(pinchStartScale_ * d / pinchStartDistance_, pinchAnchor_, onScreen);
        return;
    }
    if (scrollEnabled && t.size() == 1 && mine.size() == 1) {
        Point p = t[0]->windowLocation, q = t[0]->previousWindowLocation;
        Rect b = bounds();
        // The content follows the finger, so the origin moves the other way: 10 to the right
        // lowers x by 10.
        b.origin.x -= p.x - q.x;
        b.origin.y -= p.y - q.y;
        View::setBounds(b);
        clampOffset();
        if (auto d = delegate.lock()) d->scrollViewDidScroll(this);
    }
}

void ScrollView::endZooming() {
    // Makes the end reported once per pinch, and lets touchesEnded call this after a plain drag.
    // The flag is cleared before the delegate runs, so isZooming is already false there.
    if (!zooming_) return;
    zooming_ = false;
    pinchStartDistance_ = 0;
    if (auto d = delegate.lock()) d->scrollViewDidEndZooming(this, zoomingView().get(), zoomScale_);
}

// A pinch ends as soon as fewer than two of its fingers are left; one that stays drags. Touches
// of the content passed up the responder chain end nothing here.
void ScrollView::touchesEnded(const TouchSet& t, const TouchEvent& e) {
    // The event still lists the lifting touches, so those remaining are this view's touches minus
    // t.
    TouchSet mine = e.touchesForView(this), left;
    for (auto& touch : mine)
        if (std::find(t.begin(), t.end(), touch) == t.end()) left.push_back(touch);
    if (left.size() == mine.size()) return;
    if (left.size() < 2) endZooming();
    // Two of three fingers left: the pinch goes on from where these two are.
    else if (zooming_ && left.size() == 2) beginPinch(left);
}

// A cancelled pinch keeps the scale it reached and reports its end like any other.
void ScrollView::touchesCancelled(const TouchSet& t, const TouchEvent& e) { touchesEnded(t, e); }

bool ScrollView::scrollWheel(const WheelEvent& w) {
    if (w.zoom) {
        // A running pinch sets the scale from its own start and would overwrite a wheel step.
        if (!isZoomable() || zooming_) return false;
        const Point p = convertPointFromView(w.location, nullptr);
        const Point onScreen{p.x - bounds().origin.x, p.y - bounds().origin.y};
        // The power makes opposite notches cancel: dy of -1 multiplies the scale by 1.15, dy of 1
        // divides by it.
        applyZoom(zoomScale_ * std::pow(kWheelZoomStep, -w.dy), {p.x / zoomScale_, p.y / zoomScale_}, onScreen);
        if (auto d = delegate.lock()) d->scrollViewDidEndZooming(this, zoomingView().get(), zoomScale_);
        return true;
    }
    if (!scrollEnabled || !canScrollContent()) return false;
    Rect b = bounds();
    b.origin.x += w.dx * kWheelStep;
    b.origin.y += w.dy * kWheelStep;
    View::setBounds(b);
    clampOffset();
    if (auto d = delegate.lock()) d->scrollViewDidScroll(this);
    // The wheel counts as handled even when the clamp left the offset at an edge.
    return true;
}

// ---- indicators -----------------------------------------------------------------------------

void ActivityIndicator::drawRect(GraphicsContext& ctx, Rect) {
    if (!animating_ && hidesWhenStopped) return;
    Rect b = bounds();
    float r = std::min(b.size.width, b.size.height) / 2;
    ctx.setStrokeColor(large ? Color::white() : Color::gray(0.5f));
    // A sixth of the radius, but at least 1.5: radius 18 gives 3, and below 9 the minimum applies.
    ctx.setLineWidth(std::max(1.5f, r / 6));
    // Twelve spokes 30 degrees apart, from half the radius to the full radius.
    for (int i = 0; i < 12; ++i) {
        float a = float(i) * 3.14159265f / 6;
        Point c{b.midX(), b.midY()};
        ctx.strokeLine({c.x + std::cos(a) * r * 0.5f, c.y + std::sin(a) * r * 0.5f},
                       {c.x + std::cos(a) * r, c.y + std::sin(a) * r});
    }
}

void ProgressView::setProgress(float p) {
    // NaN would pass through clamp and never equal the stored value, so it becomes 0, as do both
    // infinities.
    p = std::isfinite(p) ? std::clamp(p, 0.f, 1.f) : 0.f;
    if (p == progress_) return;
    progress_ = p;
    setNeedsDisplay();
}

void ProgressView::drawRect(GraphicsContext& ctx, Rect) {
    Rect b = bounds();
    ctx.setFillColor(Color::gray(0.8f));
    ctx.fillRect(b);
    ctx.setFillColor(Color::rgb(60, 120, 220));
    ctx.fillRect(Rect(b.minX(), b.minY(), b.size.width * progress_, b.size.height));
}

// ---- bars -----------------------------------------------------------------------------------

Rect NavigationBar::leftButtonRect() const {
    // Five points in from the edge, seven from top and bottom: a bar 44 high gets a button 70 by
    // 30.
    Rect b = bounds();
    return Rect(b.minX() + 5, b.minY() + 7, 70, b.size.height - 14);
}
Rect NavigationBar::rightButtonRect() const {
    Rect b = bounds();
    return Rect(b.maxX() - 75, b.minY() + 7, 70, b.size.height - 14);
}

static void drawBarButton(GraphicsContext& ctx, const BarButtonItem& item, Rect r) {
    if (item.flexibleSpace) return;
    ctx.setFillColor(item.style == BarButtonItem::Style::Done ? Color::rgb(50, 100, 200) : Color::rgb(80, 100, 130));
    ctx.fillRect(r);
    ctx.setStrokeColor(Color::gray(0.2f));
    ctx.setLineWidth(1);
    ctx.strokeRect(r);
    Color c = Color::white();
    if (!item.enabled) c.a = 0.5f;
    ctx.drawText(item.title, r, 12, c, TextAlignment::Center, true);
}

void NavigationBar::drawRect(GraphicsContext& ctx, Rect) {
    Rect b = bounds();
    ctx.setFillColor(Color::rgb(110, 130, 160));
    ctx.fillRect(b);
    auto top = topItem();
    if (!top) return;
    ctx.drawText(top->title, b, 18, Color::white(), TextAlignment::Center, true);
    if (top->leftBarButtonItem) drawBarButton(ctx, *top->leftBarButtonItem, leftButtonRect());
    if (top->rightBarButtonItem) drawBarButton(ctx, *top->rightBarButtonItem, rightButtonRect());
}

// Only the place of the lift counts. The local top keeps the navigation item alive if the action
// pops it.
void NavigationBar::touchesEnded(const TouchSet& t, const TouchEvent&) {
    auto top = topItem();
    if (!top || t.empty()) return;
    Point p = t.front()->locationInView(this);
    if (top->leftBarButtonItem && leftButtonRect().contains(p)) top->leftBarButtonItem->press();
    else if (top->rightBarButtonItem && rightButtonRect().contains(p)) top->rightBarButtonItem->press();
}

// An item pressed by a key is kept while its action runs: the action may replace the bar's items.
static bool pressItemFor(const std::vector<BarButtonItemPtr>& items, KeyEquivalent k) {
    // A disabled match is passed over, so a later enabled item can take the key.
    for (const BarButtonItemPtr& item : items)
        if (item && item->enabled && item->standsFor(k)) {
            BarButtonItemPtr keep = item;
            keep->press();
            // Leaves at once, since the action may have changed the vector being walked.
            return true;
        }
    return false;
}

bool NavigationBar::performKeyEquivalent(KeyEquivalent k) {
    auto top = topItem();
    // The right button comes first and wins when both stand for the key.
    return top && pressItemFor({top->rightBarButtonItem, top->leftBarButtonItem}, k);
}

bool Toolbar::performKeyEquivalent(KeyEquivalent k) { return pressItemFor(items_, k); }

// A button's own width: as set, else sized to its title.
static float buttonWidth(const BarButtonItem& item) {
    // Nine points per byte of title, at least 50: two bytes give 50, ten give 90.
    return item.width > 0 ? item.width : std::max(50.f, 9.f * float(item.title.size()));
}

// One rect per item at the same index, spaces included, which drawing and touches rely on. Each
// button takes 5 points of margin on both sides. In a bar 320 wide, two 50-point buttons around
// one flexible space use 120, so the space gets 200 and the buttons start at 5 and 265.
std::vector<Rect> Toolbar::itemRects() const {
    Rect b = bounds();
    std::vector<Rect> rects(items_.size());
    float fixed = 0;
    int flexible = 0;
    for (auto& i : items_) {
        if (i->flexibleSpace) ++flexible;
        else fixed += buttonWidth(*i) + 10;
    }
    float flexW = flexible ? std::max(0.f, b.size.width - fixed) / float(flexible) : 0;
    // Without flexible spaces the row is centred; the same two buttons would begin at 105. A row
    // too wide starts at the left edge and runs past the right.
    float x = b.minX() + (flexible ? 0 : std::max(0.f, (b.size.width - fixed) / 2));
    for (std::size_t k = 0; k < items_.size(); ++k) {
        auto& i = items_[k];
        float w = i->flexibleSpace ? flexW : buttonWidth(*i);
        rects[k] = Rect(x + (i->flexibleSpace ? 0 : 5), b.minY() + 7, w, b.size.height - 14);
        x += w + (i->flexibleSpace ? 0 : 10);
    }
    return rects;
}

void Toolbar::drawRect(GraphicsContext& ctx, Rect) {
    ctx.setFillColor(Color::rgb(110, 130, 160));
    ctx.fillRect(bounds());
    auto rects = itemRects();
    for (std::size_t k = 0; k < items_.size(); ++k) drawBarButton(ctx, *items_[k], rects[k]);
}

void Toolbar::touchesEnded(const TouchSet& t, const TouchEvent&) {
    if (t.empty()) return;
    Point p = t.front()->locationInView(this);
    auto rects = itemRects();
    for (std::size_t k = 0; k < items_.size(); ++k)
        if (!items_[k]->flexibleSpace && rects[k].contains(p)) {
            // The action may call setItems and drop the bar's own reference, so the item is held
            // until press returns.
            BarButtonItemPtr keep = items_[k];
            keep->press();
            return;
        }
}

void TextView::drawRect(GraphicsContext& ctx, Rect) {
    Rect b = bounds();
    // A margin of 4 points on each side, hence 8 off the width and height.
    ctx.drawTextFromTop(text_, Rect(b.minX() + 4, b.minY() + 4, b.size.width - 8, b.size.height - 8), fontSize,
                        textColor, TextAlignment::Left);
}

}  // namespace plat
