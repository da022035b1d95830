#pragma once
// The window: the root of the view tree on the 320 x 480 point screen, the overlay of alerts and
// sheets, and the entry for input: touches, keys, typed text, the wheel and activation
// (synthetic in tests, from the mouse, keyboard and window manager in the desktop window).
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/ApplicationDelegate.h"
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

    // Keys and typed text go to the first responder first. A key it leaves: Tab moves the focus to
    // the next view that can take it (Shift+Tab: the one before); Esc and Enter press the Cancel or
    // Default button of the front panel (the top alert or sheet, else the frontmost view on screen
    // that has one). True when something took the input.
    bool handleKey(KeyPress key);
    // Gives the keyboard to the panel's first field, unless one of its views has it already.
    bool focusFirstField(View& panel);
    bool handleText(const std::string& utf8);
    // A wheel goes to the view under the pointer, then up its superviews, until one takes it (a
    // scroll view scrolls, or zooms about the pointer).
    bool handleWheel(const WheelEvent& wheel);

    // Paint requests in window points, collected until the front end paints them: an empty
    // rectangle when nothing asked for display since the last takeDirtyRect().
    void setNeedsDisplayInRect(Rect r);
    Rect dirtyRect() const { return dirty_; }
    Rect takeDirtyRect();

    // The first responder (a text field that takes the keyboard); none once it has left the window.
    View* firstResponder() const;
    void setFirstResponder(const ViewPtr& v) { firstResponder_ = v; }

    // The desktop's clipboard, as text fields paste from it; empty text when none is set.
    void setClipboardReader(std::function<std::string()> read) { clipboard_ = std::move(read); }
    std::string clipboardText() const { return clipboard_ ? clipboard_() : std::string(); }

    // Activation, from the window manager: losing the keyboard focus or being minimised makes the
    // application inactive (its delegate hears of it once, and the fingers on the screen are
    // cancelled, as an incoming call does on the phone); the focus coming back makes it active.
    void setApplicationDelegate(ApplicationDelegate* d) { appDelegate_ = d; }
    void setActive(bool active);
    bool isActive() const { return active_; }

private:
    void dispatch(TouchPhase phase, const TouchSet& changed);
    // Two fingers down in a zoomable scroll view: noted when the second comes down (the content
    // sees it as usual), handed to the scroll view as a pinch when one of them moves.
    void notePinchCandidate(const TouchPtr& t, int finger);
    bool handPinchToScrollView(int movingFinger);
    // A view left this window (removeFromSuperview).
    void viewLeft();
    View& frontPanel();
    View* focusInFrontPanel();
    bool returnInPanelField(View& front, View& focus);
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
    std::function<std::string()> clipboard_;
    ApplicationDelegate* appDelegate_ = nullptr;
    bool active_ = true;
    std::weak_ptr<View> firstResponder_;
    Rect dirty_;
};

}  // namespace plat
