#pragma once
// The window: the root of the view tree on the 320 x 480 point screen, the overlay of alerts and
// sheets, and the entry for touches (synthetic in tests, from the mouse in the desktop window).
#include <map>
#include <memory>
#include <vector>

#include "platform/ui/View.h"

namespace plat {

class ScrollView;

class Window : public View {
public:
    static constexpr float kScreenWidth = 320, kScreenHeight = 480;
    Window();
    const char* className() const override { return "Window"; }

    // The window that the application shows; alerts and sheets present on it.
    static std::shared_ptr<Window> keyWindow();
    void makeKeyAndVisible();

    // Alerts and action sheets lie above every other view, newest on top.
    void presentOverlay(const ViewPtr& v);
    void dismissOverlay(const View* v);
    const std::vector<ViewPtr>& overlays() const { return overlays_; }

    ViewPtr hitTest(Point p) override;

    // Touch input. Each finger has an id; a finger's down, moves and up make one touch.
    void touchDown(int finger, Point p, int tapCount = 1);
    void touchMove(int finger, Point p);
    void touchUp(int finger);
    void touchCancel(int finger);
    // One-finger conveniences.
    void tap(Point p, int tapCount = 1);
    void doubleTap(Point p);
    void drag(Point from, Point to, int steps = 4);

    // Paint requests in window points, collected until the front end paints them: an empty
    // rectangle when nothing asked for display since the last takeDirtyRect().
    void setNeedsDisplayInRect(Rect r);
    Rect dirtyRect() const { return dirty_; }
    Rect takeDirtyRect();

    // The first responder (a text field that takes the keyboard).
    View* firstResponder() const { return firstResponder_.lock().get(); }
    void setFirstResponder(const ViewPtr& v) { firstResponder_ = v; }

private:
    void dispatch(TouchPhase phase, const TouchSet& changed);
    // Two fingers down in a zoomable scroll view: noted when the second comes down (the content
    // sees it as usual), handed to the scroll view as a pinch when one of them moves.
    void notePinchCandidate(const TouchPtr& t, int finger);
    bool handPinchToScrollView(int movingFinger);
    // A view left this window (removeFromSuperview).
    void viewLeft();
    friend class View;
    std::weak_ptr<ScrollView> pinchCandidate_;
    std::vector<ViewPtr> overlays_;
    std::map<int, TouchPtr> fingers_;
    // A finger that came down on content inside a scroll view. Its touches are held back for a
    // moment: if the finger moves far enough first, it scrolls and the content never sees it; a
    // content view other than a control that already has it loses it (cancelled) once it drags.
    struct HeldTouch {
        std::weak_ptr<Touch> touch;
        std::weak_ptr<ScrollView> scroll;
        Point start;
        bool delivered = false;
    };
    std::map<int, HeldTouch> held_;  // by finger
    std::weak_ptr<View> firstResponder_;
    Rect dirty_;
};

}  // namespace plat
