#pragma once
// Controls: views that turn touches into target-action events.
#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/ui/View.h"

namespace plat {

enum class ControlEvent { TouchDown, TouchUpInside, TouchUpOutside, ValueChanged, EditingDidEndOnExit, EditingChanged };
enum class ControlState { Normal = 0, Highlighted = 1, Disabled = 2, Selected = 4 };

ControlEvent controlEventFromName(const std::string& name, bool* ok = nullptr);

class Control : public View {
public:
    using Action = std::function<void(View* sender)>;
    using View::View;
    const char* className() const override { return "Control"; }

    void addTarget(ControlEvent event, Action action) { actions_[event].push_back(std::move(action)); }
    void removeAllTargets() { actions_.clear(); }
    std::size_t targetCount(ControlEvent e) const {
        auto it = actions_.find(e);
        return it == actions_.end() ? 0 : it->second.size();
    }
    void sendActionsForControlEvent(ControlEvent event);

    bool isEnabled() const { return enabled_; }
    virtual void setEnabled(bool e) {
        if (enabled_ == e) return;
        enabled_ = e;
        setNeedsDisplay();
    }
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool h) {
        if (highlighted_ == h) return;
        highlighted_ = h;
        setNeedsDisplay();
    }
    bool isSelected() const { return selected_; }
    void setSelected(bool s) {
        if (selected_ == s) return;
        selected_ = s;
        setNeedsDisplay();
    }
    ControlState state() const;
    bool isTracking() const { return tracking_; }

    ViewPtr hitTest(Point p) override { return enabled_ ? View::hitTest(p) : nullptr; }

    void touchesBegan(const TouchSet& t, const TouchEvent& e) override;
    void touchesMoved(const TouchSet& t, const TouchEvent& e) override;
    void touchesEnded(const TouchSet& t, const TouchEvent& e) override;
    void touchesCancelled(const TouchSet& t, const TouchEvent& e) override;

protected:
    // Tracking hooks for subclasses; location in own coordinates.
    virtual void beginTracking(Point) {}
    virtual void continueTracking(Point) {}
    virtual void endTracking(Point, bool /*inside*/) {}

private:
    std::map<ControlEvent, std::vector<Action>> actions_;
    bool enabled_ = true, highlighted_ = false, selected_ = false, tracking_ = false;
};

// Per-state values with the platform's fallback to the normal state.
template <class T>
class StateValues {
public:
    void set(ControlState s, T v) { values_[int(s)] = std::move(v); }
    const T* get(ControlState s) const {
        auto it = values_.find(int(s));
        if (it != values_.end()) return &it->second;
        it = values_.find(int(ControlState::Normal));
        return it != values_.end() ? &it->second : nullptr;
    }

private:
    std::map<int, T> values_;
};

class Button : public Control {
public:
    using Control::Control;
    const char* className() const override { return "Button"; }
    void setTitle(const std::string& t, ControlState s = ControlState::Normal) {
        titles_.set(s, t);
        setNeedsDisplay();
    }
    std::string title(ControlState s = ControlState::Normal) const {
        auto* t = titles_.get(s);
        return t ? *t : std::string();
    }
    std::string currentTitle() const { return title(state()); }
    void setTitleColor(Color c, ControlState s = ControlState::Normal) {
        titleColors_.set(s, c);
        setNeedsDisplay();
    }
    Color titleColor(ControlState s = ControlState::Normal) const {
        auto* c = titleColors_.get(s);
        return c ? *c : Color::white();
    }
    void setImage(ImagePtr img, ControlState s = ControlState::Normal) {
        images_.set(s, std::move(img));
        setNeedsDisplay();
    }
    ImagePtr image(ControlState s = ControlState::Normal) const {
        auto* i = images_.get(s);
        return i ? *i : nullptr;
    }
    ImagePtr currentImage() const { return image(state()); }
    void setBackgroundImage(ImagePtr img, ControlState s = ControlState::Normal) {
        backgrounds_.set(s, std::move(img));
        setNeedsDisplay();
    }
    ImagePtr backgroundImage(ControlState s = ControlState::Normal) const {
        auto* i = backgrounds_.get(s);
        return i ? *i : nullptr;
    }
    ImagePtr currentBackgroundImage() const { return backgroundImage(state()); }
    float fontSize() const { return fontSize_; }
    void setFontSize(float f) {
        if (fontSize_ == f) return;
        fontSize_ = f;
        setNeedsDisplay();
    }
    // Esc or Enter presses the button (as a click: touch-down, then up inside) while it is on the
    // front panel and enabled.
    KeyEquivalent keyEquivalent() const { return keyEquivalent_; }
    void setKeyEquivalent(KeyEquivalent k) { keyEquivalent_ = k; }
    bool performKeyEquivalent(KeyEquivalent k) override;
    void drawRect(GraphicsContext& ctx, Rect dirty) override;
    // The size the title is drawn at: the button's own, or down to three quarters of it when
    // that keeps a title of one line ("No Effect") from wrapping within the given width.
    float titleFontSize(GraphicsContext& ctx, const std::string& title, float width) const;

private:
    KeyEquivalent keyEquivalent_ = KeyEquivalent::None;
    StateValues<std::string> titles_;
    StateValues<Color> titleColors_;
    StateValues<ImagePtr> images_, backgrounds_;
    float fontSize_ = 15;
    DrawnImageCache drawnBackground_, drawnImage_;
};

class Slider : public Control {
public:
    using Control::Control;
    const char* className() const override { return "Slider"; }
    float value() const { return value_; }
    // Clamped into [minimum, maximum]; sends no event (as setting by code does not).
    void setValue(float v);
    float minimumValue() const { return min_; }
    float maximumValue() const { return max_; }
    void setMinimumValue(float v);
    void setMaximumValue(float v);
    bool isContinuous() const { return continuous_; }
    void setContinuous(bool c) { continuous_ = c; }
    // Where the slider draws its track (the thumb's centre runs from its left to its right end)
    // and its thumb; a touch maps over the same track, so it lands where the thumb is drawn.
    Rect trackRect() const;
    Rect thumbRect() const;
    void drawRect(GraphicsContext& ctx, Rect dirty) override;

protected:
    void beginTracking(Point p) override;
    void continueTracking(Point p) override;
    void endTracking(Point p, bool inside) override;

private:
    void trackTo(Point p);
    float valueFraction() const;
    float value_ = 0, min_ = 0, max_ = 1;
    bool continuous_ = true;
};

class SegmentedControl : public Control {
public:
    using Control::Control;
    const char* className() const override { return "SegmentedControl"; }
    void setSegments(std::vector<std::string> titles) {
        titles_ = std::move(titles);
        setNeedsDisplay();
    }
    std::size_t numberOfSegments() const { return titles_.size(); }
    const std::string& titleForSegment(std::size_t i) const { return titles_.at(i); }
    void setTitleForSegment(std::size_t i, std::string t) {
        if (i >= titles_.size() || titles_[i] == t) return;
        titles_[i] = std::move(t);
        setNeedsDisplay();
    }
    int selectedSegmentIndex() const { return selected_; }
    void setSelectedSegmentIndex(int i) {
        i = (i >= 0 && std::size_t(i) < titles_.size()) ? i : -1;
        if (selected_ == i) return;
        selected_ = i;
        setNeedsDisplay();
    }
    void drawRect(GraphicsContext& ctx, Rect dirty) override;

protected:
    void endTracking(Point p, bool inside) override;

private:
    std::vector<std::string> titles_;
    int selected_ = -1;
};

class TextField;
class TextFieldDelegate {
public:
    virtual ~TextFieldDelegate() = default;
    virtual bool textFieldShouldReturn(TextField*) { return true; }
    virtual void textFieldDidBeginEditing(TextField*) {}
    virtual void textFieldDidEndEditing(TextField*) {}
};

// A one-line text field. It edits at a caret (shown while it has the keyboard), with a
// selection that select-all makes and typing replaces. Typed and pasted text is kept to one line
// of at most kMaxTextBytes bytes of valid UTF-8: control characters are dropped, line breaks and
// tabs become spaces.
class TextField : public Control {
public:
    static constexpr std::size_t kMaxTextBytes = 1024;
    using Control::Control;
    const char* className() const override { return "TextField"; }
    const std::string& text() const { return text_; }
    // Sets the text as given; the caret goes to its end.
    void setText(std::string t);
    const std::string& placeholder() const { return placeholder_; }
    void setPlaceholder(std::string p) {
        if (placeholder_ == p) return;
        placeholder_ = std::move(p);
        setNeedsDisplay();
    }
    bool isSecureTextEntry() const { return secure_; }
    void setSecureTextEntry(bool s) {
        if (secure_ == s) return;
        secure_ = s;
        setNeedsDisplay();
    }
    // What the screen shows: bullets for secure entry, never the secret itself.
    std::string displayText() const;
    std::weak_ptr<TextFieldDelegate> delegate;

    // The caret and the selection, as byte offsets into text() on character boundaries; the
    // selection runs from its anchor to the caret (empty when they meet).
    std::size_t caret() const { return caret_; }
    std::size_t selectionStart() const { return std::min(anchor_, caret_); }
    std::size_t selectionEnd() const { return std::max(anchor_, caret_); }
    void selectAll();

    bool canBecomeFirstResponder() const override { return isEnabled(); }
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;
    bool isFirstResponder() const;
    // Keyboard input, as the window hands it on: typed text at the caret, editing keys (Return
    // asks the delegate, then sends editing-did-end-on-exit), paste from the window's clipboard.
    bool insertText(const std::string& utf8) override;
    bool keyDown(const KeyPress& key) override;
    void deleteBackward();
    void deleteForward();
    void pressReturn();
    void paste();
    void drawRect(GraphicsContext& ctx, Rect dirty) override;

protected:
    void endTracking(Point p, bool inside) override;

private:
    void moveCaret(std::size_t to);
    void replaceSelection(const std::string& with);
    std::string text_, placeholder_;
    std::size_t caret_ = 0, anchor_ = 0;
    float scroll_ = 0;  // how far the text is drawn to the left, so the caret stays in view
    bool secure_ = false;
};

}  // namespace plat
