#pragma once
// The image view that shows the photo on the main screen. Besides showing the image it turns raw
// touches into taps, double taps, a two-finger zoom request and one-finger swipes along the axis
// that its orientation number chooses (0, the default, recognises no swipe).
#include <memory>

#include "platform/ui/Views.h"

class TapImageView;

// Every method is optional: the defaults do nothing.
class TapImageViewDelegate {
public:
    virtual ~TapImageViewDelegate() = default;
    virtual void tapImageViewSingleTapAtPoint(TapImageView*, plat::Point) {}
    virtual void tapImageViewDoubleTapAtPoint(TapImageView*, plat::Point) {}
    virtual void tapImageViewEnableZomming(TapImageView*, bool) {}
    virtual void SwipeLeft() {}
    virtual void SwipeRight() {}
};

class TapImageView : public plat::ImageView {
public:
    // A swipe needs at least this distance along its axis, in points.
    static constexpr float kSwipeDistance = 25.0f;
    // A single tap is reported this late, so that a double tap can follow.
    static constexpr double kSingleTapDelay = 0.35;

    TapImageView();
    explicit TapImageView(plat::Rect frame);
    explicit TapImageView(plat::ImagePtr image);
    const char* className() const override { return "TapImageView"; }

    std::weak_ptr<TapImageViewDelegate> delegate;  // not retained
    int m_nCurOrientation = 0;

    void touchesBegan(const plat::TouchSet& touches, const plat::TouchEvent& event) override;
    void touchesEnded(const plat::TouchSet& touches, const plat::TouchEvent& event) override;
    void touchesCancelled(const plat::TouchSet& touches, const plat::TouchEvent& event) override;

    void enableZooming();
    void SingleTap();
    void DoubleTap();

    plat::Point tapLocation{};
    plat::Point startGesturePoint{};
    plat::Point endGesturePoint{};
    bool multipleTouches = false;

private:
    void setUp();
    void swipeTest();
};
