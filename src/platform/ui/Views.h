#pragma once
// The plain views of the toolkit: labels, image views, scroll views, indicators, bars, text views.
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/Control.h"

namespace plat {

class Label : public View {
public:
    using View::View;
    const char* className() const override { return "Label"; }
    const std::string& text() const { return text_; }
    void setText(std::string t) {
        if (text_ == t) return;
        text_ = std::move(t);
        setNeedsDisplay();
    }
    Color textColor = Color::white();
    float fontSize = 15;
    bool bold = false;
    TextAlignment alignment = TextAlignment::Left;
    int numberOfLines = 1;
    void drawRect(GraphicsContext& ctx, Rect dirty) override;

private:
    std::string text_;
};

class ImageView : public View {
public:
    ImageView() { setUserInteractionEnabled(false); }
    explicit ImageView(Rect f) : View(f) { setUserInteractionEnabled(false); }
    explicit ImageView(ImagePtr img);
    const char* className() const override { return "ImageView"; }
    ImagePtr image() const { return image_; }
    void setImage(ImagePtr img) {
        if (image_ == img) return;
        image_ = std::move(img);
        drawn_ = {};
        setNeedsDisplay();
    }
    void drawRect(GraphicsContext& ctx, Rect dirty) override;
    // Where the image lies inside the bounds for the content mode.
    Rect imageRect() const;

private:
    ImagePtr image_;
    DrawnImageCache drawn_;  // the image as last drawn, scaled to the window's pixels
};

class ScrollView;
class ScrollViewDelegate {
public:
    virtual ~ScrollViewDelegate() = default;
    virtual ViewPtr viewForZoomingInScrollView(ScrollView*) { return nullptr; }
    virtual void scrollViewDidScroll(ScrollView*) {}
    virtual void scrollViewDidZoom(ScrollView*) {}
    virtual void scrollViewDidEndZooming(ScrollView*, View* /*view*/, float /*scale*/) {}
};

struct EdgeInsets {
    float top = 0, left = 0, bottom = 0, right = 0;
};

// Scrolls by its bounds origin (the content offset) and zooms the delegate's zooming view by
// setting that view's transform to a scale. Its content shows only inside its bounds (it clips
// to them), so what scrolls out is not drawn over the views beside it.
class ScrollView : public View {
public:
    ScrollView() { setClipsToBounds(true); }
    explicit ScrollView(Rect frame) : View(frame) { setClipsToBounds(true); }
    const char* className() const override { return "ScrollView"; }
    std::weak_ptr<ScrollViewDelegate> delegate;

    Size contentSize() const { return contentSize_; }
    void setContentSize(Size s) { contentSize_ = s; }
    Point contentOffset() const { return bounds().origin; }
    void setContentOffset(Point p, bool animated = false);
    EdgeInsets contentInset() const { return inset_; }
    void setContentInset(EdgeInsets i) { inset_ = i; }

    float zoomScale() const { return zoomScale_; }
    void setZoomScale(float s, bool animated = false);
    float minimumZoomScale() const { return minZoom_; }
    void setMinimumZoomScale(float s) { minZoom_ = s; }
    float maximumZoomScale() const { return maxZoom_; }
    void setMaximumZoomScale(float s) { maxZoom_ = s; }
    // Zooms so that rect (in the zooming view's coordinates) fills the bounds, within the limits.
    void zoomToRect(Rect rect, bool animated);
    bool isZooming() const { return zooming_; }
    // True when the content (with its insets) is larger than the bounds, so a drag would scroll.
    bool canScrollContent() const;
    // A pinch can zoom it: the limits leave room and the delegate gives a view to zoom. The
    // window then hands it two fingers that come down anywhere on its content.
    bool isZoomable();

    bool scrollEnabled = true;
    bool bounces = true;
    bool delaysContentTouches = true;
    bool canCancelContentTouches = true;
    bool showsScrollIndicators = true;

    void touchesBegan(const TouchSet& t, const TouchEvent& e) override;
    void touchesMoved(const TouchSet& t, const TouchEvent& e) override;
    void touchesEnded(const TouchSet& t, const TouchEvent& e) override;
    void touchesCancelled(const TouchSet& t, const TouchEvent& e) override;
    // The wheel scrolls it (kWheelStep points a notch) while its content is larger than its
    // bounds; with zoom, it zooms about the pointer (kWheelZoomStep a notch) as a pinch there
    // would, and its delegate hears of the end of zooming after each step.
    static constexpr float kWheelStep = 40, kWheelZoomStep = 1.15f;
    bool scrollWheel(const WheelEvent& wheel) override;

private:
    ViewPtr zoomingView();
    void applyZoom(float scale, Point anchorInContent, Point anchorOnScreen);
    void clampOffset();
    void beginPinch(const TouchSet& fingers);
    void endZooming();
    Size contentSize_;
    EdgeInsets inset_;
    float zoomScale_ = 1, minZoom_ = 1, maxZoom_ = 1;
    bool zooming_ = false;
    float pinchStartDistance_ = 0, pinchStartScale_ = 1;
    Point pinchAnchor_;  // the point of the zooming view, unscaled, that stays between the fingers
};

class ActivityIndicator : public View {
public:
    using View::View;
    const char* className() const override { return "ActivityIndicator"; }
    void startAnimating() {
        animating_ = true;
        if (hidesWhenStopped) setHidden(false);
    }
    void stopAnimating() {
        animating_ = false;
        if (hidesWhenStopped) setHidden(true);
    }
    bool isAnimating() const { return animating_; }
    bool hidesWhenStopped = true;
    bool large = false;
    void drawRect(GraphicsContext& ctx, Rect dirty) override;

private:
    bool animating_ = false;
};

class ProgressView : public View {
public:
    using View::View;
    const char* className() const override { return "ProgressView"; }
    float progress() const { return progress_; }
    void setProgress(float p);
    void drawRect(GraphicsContext& ctx, Rect dirty) override;

private:
    float progress_ = 0;
};

// A bar button is not a view: the bar draws it and routes its taps.
class BarButtonItem {
public:
    enum class Style { Plain, Bordered, Done };
    BarButtonItem() = default;
    BarButtonItem(std::string t, Style s, std::function<void(BarButtonItem*)> a)
        : title(std::move(t)), style(s), action(std::move(a)) {}
    std::string title;
    Style style = Style::Bordered;
    bool enabled = true;
    int tag = 0;
    float width = 0;  // 0: sized to the title
    bool flexibleSpace = false;
    std::function<void(BarButtonItem*)> action;
    // The key that presses it on the front panel; a Done item is the Default one unless told.
    KeyEquivalent keyEquivalent = KeyEquivalent::None;
    bool standsFor(KeyEquivalent k) const {
        if (k == KeyEquivalent::None || flexibleSpace) return false;
        return keyEquivalent == k || (keyEquivalent == KeyEquivalent::None && style == Style::Done && k == KeyEquivalent::Default);
    }
    void press() {
        if (enabled && action) action(this);
    }
};
using BarButtonItemPtr = std::shared_ptr<BarButtonItem>;

struct NavigationItem {
    std::string title;
    BarButtonItemPtr leftBarButtonItem, rightBarButtonItem;
};
using NavigationItemPtr = std::shared_ptr<NavigationItem>;

class NavigationBar : public View {
public:
    using View::View;
    const char* className() const override { return "NavigationBar"; }
    void pushNavigationItem(NavigationItemPtr item) { items_.push_back(std::move(item)); setNeedsDisplay(); }
    void popNavigationItem() {
        if (!items_.empty()) items_.pop_back();
        setNeedsDisplay();
    }
    NavigationItemPtr topItem() const { return items_.empty() ? nullptr : items_.back(); }
    const std::vector<NavigationItemPtr>& items() const { return items_; }
    void drawRect(GraphicsContext& ctx, Rect dirty) override;
    void touchesEnded(const TouchSet& t, const TouchEvent& e) override;
    void touchesBegan(const TouchSet&, const TouchEvent&) override {}
    bool performKeyEquivalent(KeyEquivalent k) override;
    // Where the bar lays out its left and right buttons.
    Rect leftButtonRect() const;
    Rect rightButtonRect() const;

private:
    std::vector<NavigationItemPtr> items_;
};

class Toolbar : public View {
public:
    using View::View;
    const char* className() const override { return "Toolbar"; }
    void setItems(std::vector<BarButtonItemPtr> items) {
        items_ = std::move(items);
        setNeedsDisplay();
    }
    const std::vector<BarButtonItemPtr>& items() const { return items_; }
    std::vector<Rect> itemRects() const;
    void drawRect(GraphicsContext& ctx, Rect dirty) override;
    void touchesEnded(const TouchSet& t, const TouchEvent& e) override;
    void touchesBegan(const TouchSet&, const TouchEvent&) override {}
    bool performKeyEquivalent(KeyEquivalent k) override;

private:
    std::vector<BarButtonItemPtr> items_;
};

class TextView : public View {
public:
    using View::View;
    const char* className() const override { return "TextView"; }
    const std::string& text() const { return text_; }
    void setText(std::string t) {
        if (text_ == t) return;
        text_ = std::move(t);
        setNeedsDisplay();
    }
    bool editable = false;
    float fontSize = 14;
    Color textColor = Color::black();
    void drawRect(GraphicsContext& ctx, Rect dirty) override;

private:
    std::string text_;
};

}  // namespace plat
