/*
 * Touches on the image are sorted into taps, swipes and the start of a two-finger zoom, and each
 * is passed to a weakly held delegate. The multipleTouches flag carries state across events: once
 * a second finger lands, taps and swipes are suppressed until all fingers are up.
 */
#include "app/photoview/TapImageView.h"

#include "platform/base/RunLoop.h"

TapImageView::TapImageView() { setUp(); }
TapImageView::TapImageView(plat::Rect frame) : plat::ImageView(frame) { setUp(); }
TapImageView::TapImageView(plat::ImagePtr image) : plat::ImageView(std::move(image)) { setUp(); }

void TapImageView::setUp() {
    setUserInteractionEnabled(true);
    setMultipleTouchEnabled(true);
    multipleTouches = false;
}

void TapImageView::touchesBegan(const plat::TouchSet& touches, const plat::TouchEvent& event) {
    const std::size_t n = event.touchesForView(this).size();
    // Only a lone finger sets the start point, so a second one landing later can't shift where a
    // swipe is measured from.
    if (n == 1 && !touches.empty()) startGesturePoint = touches.front()->locationInView(this);
    if (n > 1) multipleTouches = true;
    if (n == 2) enableZooming();
}

void TapImageView::touchesEnded(const plat::TouchSet& touches, const plat::TouchEvent& event) {
    const std::size_t m = touches.size();
    const std::size_t n = event.touchesForView(this).size();
    if (!multipleTouches && !touches.empty()) {
        const plat::TouchPtr& touch = touches.front();
        if (n == 1) {
            endGesturePoint = touch->locationInView(this);
            swipeTest();
        }
        // Kept in a member because SingleTap runs later, when the touch is no longer at hand.
        tapLocation = touch->locationInView(this);
        if (touch->tapCount == 1) {
            // shared_from_this needs the view to be owned by a shared pointer; it throws
            // otherwise.
            auto self = std::static_pointer_cast<TapImageView>(shared_from_this());
            plat::RunLoop::main().performAfterDelay(kSingleTapDelay, self, "SingleTap", &TapImageView::SingleTap);
        } else if (touch->tapCount == 2) {
            DoubleTap();
        }
    }
    // True when every finger on the view lifts in this event. With two fingers lifted in turn, 1
    // against 2 keeps the flag, so the last finger isn't taken for a tap; then 1 against 1 clears
    // it.
    if (m == n) multipleTouches = false;
}

void TapImageView::touchesCancelled(const plat::TouchSet&, const plat::TouchEvent&) { multipleTouches = false; }

// Orientations 1 and 2 measure along x, 3 and 4 along y, and 2 and 4 reverse the direction. In
// orientation 2, moving from x 100 to 200 gives d = 100, which counts as a left swipe if it
// reaches kSwipeDistance. Other orientations report nothing.
void TapImageView::swipeTest() {
    float d = 0;
    bool positiveIsRight = true;
    switch (m_nCurOrientation) {
        case 1: d = endGesturePoint.x - startGesturePoint.x; break;
        case 2: d = endGesturePoint.x - startGesturePoint.x; positiveIsRight = false; break;
        case 3: d = endGesturePoint.y - startGesturePoint.y; break;
        case 4: d = endGesturePoint.y - startGesturePoint.y; positiveIsRight = false; break;
        default: return;
    }
    const float distance = d < 0 ? -d : d;
    if (distance < kSwipeDistance) return;
    auto target = delegate.lock();
    if (!target) return;
    if ((d > 0) == positiveIsRight) target->SwipeRight();
    else target->SwipeLeft();
}

void TapImageView::enableZooming() {
    if (auto target = delegate.lock()) target->tapImageViewEnableZomming(this, true);
}

void TapImageView::SingleTap() {
    if (auto target = delegate.lock()) target->tapImageViewSingleTapAtPoint(this, tapLocation);
}

void TapImageView::DoubleTap() {
    if (auto target = delegate.lock()) target->tapImageViewDoubleTapAtPoint(this, tapLocation);
}
