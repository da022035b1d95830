#include "platform/ui/Control.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/Window.h"

namespace plat {

ControlEvent controlEventFromName(const std::string& n, bool* ok) {
    static const std::pair<const char*, ControlEvent> names[] = {
        {"touchDown", ControlEvent::TouchDown},           {"touchUpInside", ControlEvent::TouchUpInside},
        {"touchUpOutside", ControlEvent::TouchUpOutside}, {"valueChanged", ControlEvent::ValueChanged},
        {"editingDidEndOnExit", ControlEvent::EditingDidEndOnExit},
        {"editingChanged", ControlEvent::EditingChanged}};
    for (auto& [name, e] : names)
        if (n == name) {
            if (ok) *ok = true;
            return e;
        }
    if (ok) *ok = false;
    return ControlEvent::TouchUpInside;
}

void Control::sendActionsForControlEvent(ControlEvent event) {
    auto it = actions_.find(event);
    if (it == actions_.end()) return;
    ViewPtr keep = shared_from_this();  // an action may remove the control
    std::vector<Action> copy = it->second;
    for (auto& a : copy) a(this);
}

ControlState Control::state() const {
    if (!enabled_) return ControlState::Disabled;
    if (highlighted_) return ControlState::Highlighted;
    if (selected_) return ControlState::Selected;
    return ControlState::Normal;
}

void Control::touchesBegan(const TouchSet& t, const TouchEvent&) {
    if (!enabled_ || t.empty()) return;
    tracking_ = true;
    setHighlighted(true);
    Point p = t.front()->locationInView(this);
    beginTracking(p);
    sendActionsForControlEvent(ControlEvent::TouchDown);
}

void Control::touchesMoved(const TouchSet& t, const TouchEvent&) {
    if (!tracking_ || t.empty()) return;
    Point p = t.front()->locationInView(this);
    setHighlighted(pointInside(p));
    continueTracking(p);
}

void Control::touchesEnded(const TouchSet& t, const TouchEvent&) {
    if (!tracking_ || t.empty()) return;
    tracking_ = false;
    Point p = t.front()->locationInView(this);
    bool inside = pointInside(p);
    setHighlighted(false);
    endTracking(p, inside);
    sendActionsForControlEvent(inside ? ControlEvent::TouchUpInside : ControlEvent::TouchUpOutside);
}

void Control::touchesCancelled(const TouchSet&, const TouchEvent&) {
    tracking_ = false;
    setHighlighted(false);
}

// ---- slider ---------------------------------------------------------------------------------

void Slider::setValue(float v) {
    // NaN would pass the clamp and leave the thumb nowhere.
    v = std::isnan(v) ? min_ : std::clamp(v, min_, std::max(min_, max_));
    if (v == value_) return;
    value_ = v;
    setNeedsDisplay();
}
void Slider::setMinimumValue(float v) {
    min_ = v;
    if (max_ < min_) max_ = min_;
    setValue(value_);
    setNeedsDisplay();  // the thumb moves along with the range
}
void Slider::setMaximumValue(float v) {
    max_ = v;
    if (min_ > max_) min_ = max_;
    setValue(value_);
    setNeedsDisplay();
}

void Slider::trackTo(Point p) {
    float w = bounds().size.width;
    float f = w > 0 ? std::clamp((p.x - bounds().origin.x) / w, 0.f, 1.f) : 0.f;
    float old = value_;
    setValue(min_ + (max_ - min_) * f);
    if (continuous_ && value_ != old) sendActionsForControlEvent(ControlEvent::ValueChanged);
}
void Slider::beginTracking(Point p) { trackTo(p); }
void Slider::continueTracking(Point p) { trackTo(p); }
void Slider::endTracking(Point p, bool) {
    trackTo(p);
    if (!continuous_) sendActionsForControlEvent(ControlEvent::ValueChanged);
}

void Slider::drawRect(GraphicsContext& ctx, Rect) {
    Rect b = bounds();
    float mid = b.midY();
    float f = max_ > min_ ? (value_ - min_) / (max_ - min_) : 0;
    float x = b.minX() + 10 + (b.size.width - 20) * f;
    ctx.setFillColor(Color::rgb(60, 120, 220));
    ctx.fillRect(Rect(b.minX() + 10, mid - 2, x - b.minX() - 10, 4));
    ctx.setFillColor(Color::gray(0.7f));
    ctx.fillRect(Rect(x, mid - 2, b.maxX() - 10 - x, 4));
    ctx.setFillColor(isHighlighted() ? Color::gray(0.85f) : Color::white());
    ctx.fillEllipse(Rect(x - 10, mid - 10, 20, 20));
    ctx.setStrokeColor(Color::gray(0.5f));
    ctx.setLineWidth(1);
    ctx.strokeEllipse(Rect(x - 10, mid - 10, 20, 20));
}

// ---- segmented control ----------------------------------------------------------------------

void SegmentedControl::endTracking(Point p, bool inside) {
    if (!inside || titles_.empty()) return;
    float w = bounds().size.width / float(titles_.size());
    int i = std::clamp(int((p.x - bounds().origin.x) / w), 0, int(titles_.size()) - 1);
    if (i != selected_) {
        selected_ = i;
        setNeedsDisplay();
        sendActionsForControlEvent(ControlEvent::ValueChanged);
    }
}

void SegmentedControl::drawRect(GraphicsContext& ctx, Rect) {
    Rect b = bounds();
    if (titles_.empty()) return;
    float w = b.size.width / float(titles_.size());
    for (std::size_t i = 0; i < titles_.size(); ++i) {
        Rect r(b.minX() + w * float(i), b.minY(), w, b.size.height);
        ctx.setFillColor(int(i) == selected_ ? Color::rgb(60, 120, 220) : Color::gray(0.9f));
        ctx.fillRect(r);
        ctx.setStrokeColor(Color::gray(0.4f));
        ctx.setLineWidth(1);
        ctx.strokeRect(r);
        ctx.drawText(titles_[i], r, 13, int(i) == selected_ ? Color::white() : Color::black(), TextAlignment::Center);
    }
}

// ---- text field -----------------------------------------------------------------------------

std::string TextField::displayText() const {
    if (!secure_) return text_;
    std::string dots;
    for (unsigned char c : text_)
        if ((c & 0xC0) != 0x80) dots += "\u2022";
    return dots;
}

bool TextField::becomeFirstResponder() {
    Window* w = window();
    if (!w) return false;
    if (w->firstResponder() == this) return true;
    // The field that had the keyboard hears that its editing ended.
    if (auto* previous = dynamic_cast<TextField*>(w->firstResponder())) previous->resignFirstResponder();
    w->setFirstResponder(shared_from_this());
    if (auto d = delegate.lock()) d->textFieldDidBeginEditing(this);
    setNeedsDisplay();
    return true;
}

bool TextField::resignFirstResponder() {
    Window* w = window();
    if (!w || w->firstResponder() != this) return false;
    w->setFirstResponder(nullptr);
    if (auto d = delegate.lock()) d->textFieldDidEndEditing(this);
    setNeedsDisplay();
    return true;
}

bool TextField::isFirstResponder() const {
    Window* w = window();
    return w && w->firstResponder() == this;
}

void TextField::insertText(const std::string& utf8) {
    text_ += utf8;
    setNeedsDisplay();
    sendActionsForControlEvent(ControlEvent::EditingChanged);
}

void TextField::deleteBackward() {
    if (text_.empty()) return;
    std::size_t i = text_.size() - 1;
    while (i > 0 && (static_cast<unsigned char>(text_[i]) & 0xC0) == 0x80) --i;
    text_.erase(i);
    setNeedsDisplay();
    sendActionsForControlEvent(ControlEvent::EditingChanged);
}

void TextField::pressReturn() {
    auto d = delegate.lock();
    if (d && !d->textFieldShouldReturn(this)) return;
    sendActionsForControlEvent(ControlEvent::EditingDidEndOnExit);
}

void TextField::endTracking(Point, bool inside) {
    if (inside) becomeFirstResponder();
}

void TextField::drawRect(GraphicsContext& ctx, Rect) {
    Rect b = bounds();
    ctx.setFillColor(Color::white());
    ctx.fillRect(b);
    ctx.setStrokeColor(isFirstResponder() ? Color::rgb(60, 120, 220) : Color::gray(0.6f));
    ctx.setLineWidth(1);
    ctx.strokeRect(b);
    Rect inner(b.minX() + 6, b.minY(), b.size.width - 12, b.size.height);
    if (text_.empty())
        ctx.drawText(placeholder_, inner, 14, Color::gray(0.6f), TextAlignment::Left);
    else
        ctx.drawText(displayText(), inner, 14, Color::black(), TextAlignment::Left);
}

// ---- button ---------------------------------------------------------------------------------

void Button::drawRect(GraphicsContext& ctx, Rect) {
    Rect b = bounds();
    if (auto bg = currentBackgroundImage()) {
        ctx.drawImage(bg, b, drawnBackground_);
    } else if (backgroundColor().isClear() && !currentImage()) {
        // A plain rounded-rect button.
        ctx.setFillColor(isHighlighted() ? Color::gray(0.75f) : Color::gray(0.95f));
        ctx.fillRect(b);
        ctx.setStrokeColor(Color::gray(0.5f));
        ctx.setLineWidth(1);
        ctx.strokeRect(b);
    }
    if (auto img = currentImage()) {
        Size s = img->size();
        float sc = std::min({1.f, s.width > 0 ? b.size.width / s.width : 1.f, s.height > 0 ? b.size.height / s.height : 1.f});
        Rect r(b.midX() - s.width * sc / 2, b.midY() - s.height * sc / 2, s.width * sc, s.height * sc);
        ctx.drawImage(img, r, drawnImage_);
    }
    std::string t = currentTitle();
    if (!t.empty()) {
        Color c = titleColor(state());
        if (backgroundColor().isClear() && !currentBackgroundImage() && !currentImage() && c == Color::white())
            c = Color::rgb(30, 60, 120);
        if (!isEnabled()) c.a *= 0.5f;
        ctx.drawText(t, b, fontSize_, c, TextAlignment::Center, true);
    }
}

}  // namespace plat
