#pragma once
// The view tree: geometry, appearance, hierarchy, hit-testing, custom drawing and touches.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/Geometry.h"
#include "platform/ui/Color.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Input.h"
#include "platform/ui/Layer.h"
#include "platform/ui/Touch.h"

namespace plat {

class View;
class Window;
using ViewPtr = std::shared_ptr<View>;

enum class ContentMode { ScaleToFill, ScaleAspectFit, ScaleAspectFill, Redraw, Center, Top, Bottom, Left, Right };

class View : public std::enable_shared_from_this<View> {
public:
    View() = default;
    explicit View(Rect frame) { setFrame(frame); }
    virtual ~View();
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    template <class T = View, class... A>
    static std::shared_ptr<T> make(A&&... args) {
        return std::make_shared<T>(std::forward<A>(args)...);
    }

    // Class name used by interface files and for diagnostics.
    virtual const char* className() const { return "View"; }

    // Geometry. The frame is derived from centre, bounds size and transform; setting a frame on a
    // transformed view sets the centre to the frame's middle and the bounds size so that the
    // transformed bounds fill the frame.
    Rect frame() const;
    void setFrame(Rect f);
    Rect bounds() const { return bounds_; }
    void setBounds(Rect b);
    Point center() const { return center_; }
    void setCenter(Point c);
    AffineTransform transform() const { return transform_; }
    void setTransform(const AffineTransform& t);

    float alpha() const { return alpha_; }
    void setAlpha(float a);
    bool isHidden() const { return hidden_; }
    void setHidden(bool h);
    bool isUserInteractionEnabled() const { return userInteraction_; }
    void setUserInteractionEnabled(bool e) { userInteraction_ = e; }
    bool isMultipleTouchEnabled() const { return multipleTouch_; }
    void setMultipleTouchEnabled(bool e) { multipleTouch_ = e; }
    bool clipsToBounds() const { return clips_; }
    void setClipsToBounds(bool c);
    int tag() const { return tag_; }
    void setTag(int t) { tag_ = t; }
    Color backgroundColor() const { return background_; }
    void setBackgroundColor(Color c);
    ContentMode contentMode() const { return contentMode_; }
    void setContentMode(ContentMode m);
    bool isOpaque() const { return opaque_; }
    void setOpaque(bool o) { opaque_ = o; }
    const std::string& name() const { return name_; }  // outlet name from the interface file
    void setName(std::string n) { name_ = std::move(n); }

    // Hierarchy.
    const std::vector<ViewPtr>& subviews() const { return subviews_; }
    View* superview() const { return superview_; }
    void addSubview(const ViewPtr& v);
    void insertSubviewAtIndex(const ViewPtr& v, std::size_t index);
    void insertSubviewBelowSubview(const ViewPtr& v, const View* sibling);
    void insertSubviewAboveSubview(const ViewPtr& v, const View* sibling);
    void bringSubviewToFront(const View* v);
    void sendSubviewToBack(const View* v);
    void removeFromSuperview();
    // Removes the view from its superview after a delay on the main run loop; keeps it alive until then.
    void removeFromSuperviewAfterDelay(double seconds);
    ViewPtr viewWithTag(int tag);
    ViewPtr viewNamed(const std::string& name);
    bool isDescendantOf(const View* v) const;
    Window* window() const;

    // Coordinates.
    Point convertPointToView(Point p, const View* other) const;    // other null: window
    Point convertPointFromView(Point p, const View* other) const;  // other null: window
    Rect convertRectToView(Rect r, const View* other) const;
    // Maps own coordinates to window coordinates (and back).
    AffineTransform transformToWindow() const;

    // Hit-testing: the deepest visible, interactive view containing the point (own coordinates).
    // A view that is coming in or moving (its layer's isMoving) is the hit itself, its subviews
    // are not looked at, and the window delivers the touch to no one.
    virtual ViewPtr hitTest(Point p);
    virtual bool pointInside(Point p) const;

    // Drawing. A view that changes what it shows asks for display: the window collects the
    // parts of the screen that were asked for and paints them in its next frame. Changes that
    // move, show, hide or fade a view (and its subviews with it) ask for the whole window.
    void setNeedsDisplay();
    void setNeedsDisplayOfSubtree();
    bool needsDisplay() const { return needsDisplay_; }
    void clearNeedsDisplay() { needsDisplay_ = false; }
    unsigned displayGeneration() const { return displayGeneration_; }
    // Draws the view's own content in its bounds' coordinates (background already filled).
    virtual void drawRect(GraphicsContext& /*ctx*/, Rect /*dirty*/) {}

    // Touches; the defaults pass them on to the superview, as the phone platform's responder chain does.
    virtual void touchesBegan(const TouchSet& touches, const TouchEvent& event);
    virtual void touchesMoved(const TouchSet& touches, const TouchEvent& event);
    virtual void touchesEnded(const TouchSet& touches, const TouchEvent& event);
    virtual void touchesCancelled(const TouchSet& touches, const TouchEvent& event);

    // Keyboard and wheel (Input.h). The window offers keys and typed text to the first
    // responder, a wheel to the view under the pointer and then to its superviews, Esc and Enter
    // to the views of the front panel, front to back; each answers true when it took the input.
    virtual bool keyDown(const KeyPress&) { return false; }
    virtual bool insertText(const std::string&) { return false; }
    virtual bool scrollWheel(const WheelEvent&) { return false; }
    virtual bool performKeyEquivalent(KeyEquivalent) { return false; }
    // The keyboard focus: a view that can take it (a text field) becomes the window's first
    // responder; Tab moves it to the next such view.
    virtual bool canBecomeFirstResponder() const { return false; }
    virtual bool becomeFirstResponder() { return false; }
    virtual bool resignFirstResponder() { return false; }

    Layer& layer() { return layer_; }
    const Layer& layer() const { return layer_; }

    // Named view animations: changes made between begin and commit are recorded on the layers of
    // the views they touch and applied at once; the delegate hears of the stop after the duration.
    static void beginAnimations(const std::string& name);
    static void setAnimationDuration(double seconds);
    static void setAnimationCurve(AnimationCurve curve);
    static void setAnimationDelegate(std::weak_ptr<AnimationDelegate> delegate);
    static void commitAnimations();
    static bool inAnimationBlock();

protected:
    void noteAnimated(const char* property);
    virtual void didMoveToSuperview() {}
    virtual void didMoveToWindow() {}
    virtual void layoutSubviews() {}

private:
    void notifyWindowChange();
    friend class Window;
    Rect bounds_;
    Point center_;
    AffineTransform transform_;
    float alpha_ = 1;
    bool hidden_ = false, userInteraction_ = true, multipleTouch_ = false, clips_ = false, opaque_ = true;
    bool needsDisplay_ = true;
    unsigned displayGeneration_ = 0;
    int tag_ = 0;
    Color background_ = Color::clear();
    ContentMode contentMode_ = ContentMode::ScaleToFill;
    std::string name_;
    std::vector<ViewPtr> subviews_;
    View* superview_ = nullptr;
    Window* window_ = nullptr;  // set on the root by the window, derived for the others
    Layer layer_{this};
};

}  // namespace plat
