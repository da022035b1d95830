/*
 * Turns touches and key presses into control state and target-action events, and draws the
 * controls from that state. The base control follows one touch from begin to end, calling the
 * subclass's tracking hook before it sends the touch event; slider, segmented control and text
 * field do their work in those hooks. The slider maps points and draws through one shared track
 * rectangle. The text field keeps its text with two byte offsets, caret and anchor, and user edits
 * go through one replace step that moves both and then reports the change.
 */
#include "platform/ui/Control.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "platform/base/Utf8.h"
#include "platform/ui/Window.h"

namespace plat {

// An unknown name gives TouchUpInside with ok set to false, so a caller that passes no ok cannot
// tell this fallback from a real match.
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
    // Runs over a copy because an action may add or clear targets, which would invalidate a loop
    // over the stored list. A target added meanwhile first hears the next event.
    std::vector<Action> copy = it->second;
    for (auto& a : copy) a(this);
}

// One state wins even when several flags are set: disabled before highlighted before selected. A
// selected button under the finger therefore takes its Highlighted title and images.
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
    // The hook comes before the event, so a slider has already jumped to the finger, and may have
    // sent ValueChanged, when the TouchDown actions run.
    beginTracking(p);
    sendActionsForControlEvent(ControlEvent::TouchDown);
}

void Control::touchesMoved(const TouchSet& t, const TouchEvent&) {
    if (!tracking_ || t.empty()) return;
    Point p = t.front()->locationInView(this);
    // The highlight goes out when the finger leaves and comes back when it returns, but tracking
    // goes on either way, so a slider still follows a finger that has strayed off it.
    setHighlighted(pointInside(p));
    continueTracking(p);
}

void Control::touchesEnded(const TouchSet& t, const TouchEvent&) {
    if (!tracking_ || t.empty()) return;
    // Tracking and highlight are cleared before the hook and the actions run, so these see a
    // control at rest. A segmented control's ValueChanged, sent from the hook, precedes
    // TouchUpInside.
    tracking_ = false;
    Point p = t.front()->locationInView(this);
    bool inside = pointInside(p);
    setHighlighted(false);
    endTracking(p, inside);
    sendActionsForControlEvent(inside ? ControlEvent::TouchUpInside : ControlEvent::TouchUpOutside);
}

// A cancelled touch calls no hook and sends no event; a slider keeps the value its last move gave
// it.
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

namespace {
constexpr float kThumbRadius = 10, kTrackThickness = 4;
}

// An empty range puts the thumb at the left end instead of dividing by zero.
float Slider::valueFraction() const { return max_ > min_ ? (value_ - min_) / (max_ - min_) : 0; }

// The track keeps a thumb's radius from each side, so the thumb is whole at both ends.
Rect Slider::trackRect() const {
    // Bounds 100 wide from 0 give a track from 10 to 90; below two radii the width stops at 0
    // rather than turning negative.
    Rect b = bounds();
    return Rect(b.minX() + kThumbRadius, b.midY() - kTrackThickness / 2, std::max(0.f, b.size.width - 2 * kThumbRadius),
                kTrackThickness);
}

Rect Slider::thumbRect() const {
    Rect t = trackRect();
    // On a track from 10 to 90, a fraction of 0.25 centres the thumb at 30, so it covers 20 to 40.
    float x = t.minX() + t.size.width * valueFraction();
    return Rect(x - kThumbRadius, t.midY() - kThumbRadius, 2 * kThumbRadius, 2 * kThumbRadius);
}

// The place a value is drawn at gives that value back. Float rounding on the way there and back
// would otherwise leave 0.0999999 for 0.1, which a page that rounds down to a grid turns into 0;
// so the value is rounded to five decimals of the range's size, far finer than a pixel.
static float valueAtFraction(float min, float max, float f) {
    const double range = double(max) - double(min), v = double(min) + range * double(f);
    // Also keeps log10 below from being given zero.
    if (!(range > 0)) return min;
    // A range of 1 gives a unit of 0.0001, so 0.0999999 becomes 1000 units, or 0.1; a range of 100
    // gives 0.01. The grid starts at zero, not at min, so rounding can step just past an end of
    // the range; setValue clamps it back.
    const double unit = std::pow(10.0, std::floor(std::log10(range)) - 4);
    return float(std::round(v / unit) * unit);
}

void Slider::trackTo(Point p) {
    Rect t = trackRect();
    float f = t.size.width > 0 ? std::clamp((p.x - t.minX()) / t.size.width, 0.f, 1.f) : 0.f;
    float old = value_;
    setValue(valueAtFraction(min_, max_, f));
    // Compares after clamping and rounding, so dragging on beyond an end of the track sends
    // nothing more.
    if (continuous_ && value_ != old) sendActionsForControlEvent(ControlEvent::ValueChanged);
}
void Slider::beginTracking(Point p) { trackTo(p); }
void Slider::continueTracking(Point p) { trackTo(p); }
void Slider::endTracking(Point p, bool) {
    trackTo(p);
    // A non-continuous slider reports once, on release, whether or not the finger is still inside
    // or the value differs. A continuous one has already reported any change through trackTo.
    if (!continuous_) sendActionsForControlEvent(ControlEvent::ValueChanged);
}

void Slider::drawRect(GraphicsContext& ctx, Rect) {
    Rect t = trackRect(), thumb = thumbRect();
    // The track changes colour under the thumb's centre, and the thumb is drawn last to cover the
    // join.
    float x = thumb.midX();
    ctx.setFillColor(Color::rgb(60, 120, 220));
    ctx.fillRect(Rect(t.minX(), t.minY(), x - t.minX(), t.size.height));
    ctx.setFillColor(Color::gray(0.7f));
    ctx.fillRect(Rect(x, t.minY(), t.maxX() - x, t.size.height));
    ctx.setFillColor(isHighlighted() ? Color::gray(0.85f) : Color::white());
    ctx.fillEllipse(thumb);
    ctx.setStrokeColor(Color::gray(0.5f));
    ctx.setLineWidth(1);
    ctx.strokeEllipse(thumb);
}

// ---- segmented control ----------------------------------------------------------------------

void SegmentedControl::endTracking(Point p, bool inside) {
    // Selection happens on release inside the control. The empty check also protects the division
    // below.
    if (!inside || titles_.empty()) return;
    float w = bounds().size.width / float(titles_.size());
    // With three segments over a width of 300, x = 250 falls in index 2. The clamp keeps a point
    // on the right edge, which would compute 3, in the last segment.
    int i = std::clamp(int((p.x - bounds().origin.x) / w), 0, int(titles_.size()) - 1);
    if (i != selected_) {
        // Stored before the event so that actions read the new index. Tapping the segment already
        // selected sends no ValueChanged.
        selected_ = i;
        setNeedsDisplay();
        sendActionsForControlEvent(ControlEvent::ValueChanged);
    }
}

void SegmentedControl::drawRect(GraphicsContext& ctx, Rect) {
    Rect b = bounds();
    if (titles_.empty()) return;
    // The same equal division as in endTracking, so a touch selects the segment drawn under it. A
    // selection of -1 matches no index and all segments are drawn plain.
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

namespace {

// UTF-8 bytes after the first of a character have the form 10xxxxxx; every step over whole
// characters here rests on this test.
bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// What a one-line field keeps of typed or pasted text: valid UTF-8 only, line breaks and tabs
// as spaces, other control characters dropped, at most room bytes (whole characters).
std::string oneLine(const std::string& in, std::size_t room) {
    std::string out;
    // While the loop runs at least one byte is free, so a single-byte character fits and just a
    // longer one can fail: with room for 2, "a" followed by a three-byte character keeps "a" and
    // stops.
    for (std::size_t i = 0; i < in.size() && out.size() < room;) {
        const std::size_t n = utf8SequenceLength(std::string_view(in).substr(i));
        // An invalid byte is skipped alone, and decoding resumes at the very next one.
        if (n == 0) {
            ++i;
            continue;
        }
        const auto c = static_cast<unsigned char>(in[i]);
        if (n == 1 && (c == '\n' || c == '\r' || c == '\t')) {
            // CR LF counts as one break: CR has already added the space, so the LF after it adds
            // none.
            if (!(c == '\n' && i > 0 && in[i - 1] == '\r')) out += ' ';
        } else if (!(n == 1 && (c < 0x20 || c == 0x7F)) && out.size() + n <= room) {
            out.append(in, i, n);
        } else if (n > 1) {
            break;  // the next character does not fit
        }
        i += n;
    }
    return out;
}

// Steps back over one whole character: in "aé" (bytes 61 C3 A9), offset 3 passes A9 and stops at
// 1. nextBoundary is the mirror, taking 1 to 3.
std::size_t previousBoundary(const std::string& s, std::size_t i) {
    if (i == 0) return 0;
    --i;
    while (i > 0 && isContinuation(static_cast<unsigned char>(s[i]))) --i;
    return i;
}

std::size_t nextBoundary(const std::string& s, std::size_t i) {
    if (i >= s.size()) return s.size();
    ++i;
    while (i < s.size() && isContinuation(static_cast<unsigned char>(s[i]))) ++i;
    return i;
}

// Bullets, one a character: what a secure field shows of a part of its text.
std::string bullets(const std::string& s) {
    std::string dots;
    for (unsigned char c : s)
        if (!isContinuation(c)) dots += "\u2022";
    return dots;
}

constexpr float kTextInset = 6, kFieldFontSize = 14;

}  // namespace

void TextField::setText(std::string t) {
    if (text_ == t) return;
    text_ = std::move(t);
    // Both offsets move together, since the old ones could lie past the end of the new text.
    // Setting an equal text returns earlier and leaves caret and selection alone. No
    // EditingChanged is sent.
    caret_ = anchor_ = text_.size();
    setNeedsDisplay();
}

std::string TextField::displayText() const { return secure_ ? bullets(text_) : text_; }

void TextField::selectAll() {
    anchor_ = 0;
    caret_ = text_.size();
    setNeedsDisplay();
}

bool TextField::becomeFirstResponder() {
    Window* w = window();
    if (!w) return false;
    // Already editing: succeeds without a second begin notice to the delegate.
    if (w->firstResponder() == this) return true;
    // The view that had the keyboard hears that its editing ended.
    if (View* previous = w->firstResponder()) previous->resignFirstResponder();
    // Must follow the previous view's resignation: a text field refuses to resign once the window
    // names another first responder, and its delegate would not hear the end of editing.
    w->setFirstResponder(shared_from_this());
    if (auto d = delegate.lock()) d->textFieldDidBeginEditing(this);
    setNeedsDisplay();
    return true;
}

bool TextField::resignFirstResponder() {
    Window* w = window();
    if (!w || w->firstResponder() != this) return false;
    w->setFirstResponder(nullptr);
    // The selection collapses to the caret, and the window has already let go of the field, so the
    // delegate finds isFirstResponder() false.
    anchor_ = caret_;
    if (auto d = delegate.lock()) d->textFieldDidEndEditing(this);
    setNeedsDisplay();
    return true;
}

bool TextField::isFirstResponder() const {
    Window* w = window();
    return w && w->firstResponder() == this;
}

// Also drops any selection. The offset is limited to the text but not moved to a character
// boundary; callers pass one.
void TextField::moveCaret(std::size_t to) {
    caret_ = anchor_ = std::min(to, text_.size());
    setNeedsDisplay();
}

void TextField::replaceSelection(const std::string& with) {
    const std::size_t from = selectionStart(), to = selectionEnd();
    if (from == to && with.empty()) return;
    text_.replace(from, to - from, with);
    // Replacing bytes 1 to 3 of "hello" with "X" gives "hXlo" and puts the caret at 2. Text and
    // offsets are complete before the event, so a handler reads the finished state.
    caret_ = anchor_ = from + with.size();
    setNeedsDisplay();
    sendActionsForControlEvent(ControlEvent::EditingChanged);
}

bool TextField::insertText(const std::string& utf8) {
    // The selected bytes are about to go, so they count as room: a full 1024-byte field with 10
    // selected accepts 10. The inner min stops the unsigned subtraction from wrapping when setText
    // stored more than the limit; room is then 0.
    const std::size_t kept = text_.size() - (selectionEnd() - selectionStart());
    const std::string line = oneLine(utf8, kMaxTextBytes - std::min(kMaxTextBytes, kept));
    // Input of which nothing is kept leaves the selection standing instead of deleting it.
    if (!line.empty()) replaceSelection(line);
    return true;
}

void TextField::deleteBackward() {
    // With no selection, the anchor is moved to select the character before the caret, and the
    // common replace step removes it. At the start the range stays empty, so nothing changes and
    // no event is sent.
    if (selectionStart() == selectionEnd()) anchor_ = previousBoundary(text_, caret_);
    replaceSelection({});
}

void TextField::deleteForward() {
    if (selectionStart() == selectionEnd()) anchor_ = nextBoundary(text_, caret_);
    replaceSelection({});
}

void TextField::paste() {
    // Through insertText, so pasted text gets the same filter and length limit as typing.
    if (Window* w = window()) insertText(w->clipboardText());
}

void TextField::pressReturn() {
    auto d = delegate.lock();
    // A delegate can veto the event by returning false; without a delegate it is sent. The field
    // keeps the keyboard here in either case.
    if (d && !d->textFieldShouldReturn(this)) return;
    sendActionsForControlEvent(ControlEvent::EditingDidEndOnExit);
}

// Left and Right first close a selection at its start or end; Tab and Esc are the window's.
bool TextField::keyDown(const KeyPress& k) {
    const bool selection = selectionStart() != selectionEnd();
    // A listed key counts as handled even when it changes nothing, such as Left at the start;
    // false leaves other keys to the caller.
    switch (k.key) {
        case Key::Left: moveCaret(selection ? selectionStart() : previousBoundary(text_, caret_)); return true;
        case Key::Right: moveCaret(selection ? selectionEnd() : nextBoundary(text_, caret_)); return true;
        case Key::Home: moveCaret(0); return true;
        case Key::End: moveCaret(text_.size()); return true;
        case Key::Backspace: deleteBackward(); return true;
        case Key::Delete: deleteForward(); return true;
        case Key::SelectAll: selectAll(); return true;
        case Key::Paste: paste(); return true;
        case Key::Return: pressReturn(); return true;
        default: return false;
    }
}

void TextField::endTracking(Point, bool inside) {
    // The keyboard is taken on release, not on touch-down, and the point is ignored, so a tap does
    // not move the caret.
    if (inside) becomeFirstResponder();
}

// The text is drawn on one line from the inset's left; when the caret would leave the field,
// the text moves left under it. A secure field measures and draws bullets only.
void TextField::drawRect(GraphicsContext& ctx, Rect) {
    Rect b = bounds();
    ctx.setFillColor(Color::white());
    ctx.fillRect(b);
    const bool editing = isFirstResponder();
    ctx.setStrokeColor(editing ? Color::rgb(60, 120, 220) : Color::gray(0.6f));
    ctx.setLineWidth(1);
    ctx.strokeRect(b);
    const Rect inner(b.minX() + kTextInset, b.minY(), std::max(0.f, b.size.width - 2 * kTextInset), b.size.height);
    // Turns a byte offset into a drawn distance. A secure field measures the prefix as bullets, so
    // caret and selection line up with what is shown.
    auto shownWidth = [&](std::size_t bytes) {
        const std::string part = text_.substr(0, bytes);
        return ctx.textWidth(secure_ ? bullets(part) : part, kFieldFontSize);
    };
    const float caretX = shownWidth(caret_);
    // The scroll persists between draws and changes just enough to show the caret. With 100 of
    // room and the caret at 130 it becomes 30; moving back to 50 leaves it at 30, and moving to 20
    // makes it 20.
    if (caretX - scroll_ > inner.size.width) scroll_ = caretX - inner.size.width;
    if (caretX < scroll_) scroll_ = caretX;
    if (text_.empty()) scroll_ = 0;
    ctx.saveState();
    // One unit wider on each side, so the caret line is not cut at the ends of the text area.
    ctx.clipToRect(Rect(inner.minX() - 1, inner.minY(), inner.size.width + 2, inner.size.height));
    const float x0 = inner.minX() - scroll_;
    if (editing && selectionStart() != selectionEnd()) {
        const float from = shownWidth(selectionStart()), to = shownWidth(selectionEnd());
        ctx.setFillColor(Color::rgb(170, 200, 245));
        ctx.fillRect(Rect(x0 + from, inner.midY() - 10, to - from, 20));
    }
    if (text_.empty()) {
        ctx.drawText(placeholder_, inner, kFieldFontSize, Color::gray(0.6f), TextAlignment::Left);
    } else {
        // Wide enough never to wrap: the field shows one line.
        const std::string shown = displayText();
        const float width = ctx.textWidth(shown, kFieldFontSize) + inner.size.width;
        ctx.drawText(shown, Rect(x0, inner.minY(), width, inner.size.height), kFieldFontSize, Color::black(),
                     TextAlignment::Left);
    }
    if (editing) {
        ctx.setStrokeColor(Color::black());
        ctx.setLineWidth(1.5f);
        ctx.strokeLine({x0 + caretX, inner.midY() - 9}, {x0 + caretX, inner.midY() + 9});
    }
    ctx.restoreState();
}

// ---- button ---------------------------------------------------------------------------------

bool Button::performKeyEquivalent(KeyEquivalent k) {
    // None is ruled out first because it is also the default of a button without a key, which
    // would otherwise match.
    if (k == KeyEquivalent::None || k != keyEquivalent_ || !isEnabled()) return false;
    ViewPtr keep = shared_from_this();  // its action may take it off the screen
    sendActionsForControlEvent(ControlEvent::TouchDown);
    sendActionsForControlEvent(ControlEvent::TouchUpInside);
    return true;
}

float Button::titleFontSize(GraphicsContext& ctx, const std::string& title, float width) const {
    constexpr float kSmallest = 0.75f, kMargin = 4;
    const float room = width - kMargin;
    const float wide = ctx.textWidth(title, fontSize_, true);
    if (room <= 0 || wide <= room) return fontSize_;
    // Assumes text width grows in step with font size. At size 15 in a width of 100, 96 is usable:
    // a title 120 wide is drawn at 12, while one 160 wide would need 9 and stops at 11.25.
    return std::max(fontSize_ * kSmallest, fontSize_ * room / wide);
}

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
        // Shrinks to fit and keeps the proportions, but does not enlarge: a 200 by 50 image in a
        // 100 by 40 button scales by 0.5 to 100 by 25. A zero side counts as 1, avoiding a
        // division by zero.
        float sc = std::min({1.f, s.width > 0 ? b.size.width / s.width : 1.f, s.height > 0 ? b.size.height / s.height : 1.f});
        Rect r(b.midX() - s.width * sc / 2, b.midY() - s.height * sc / 2, s.width * sc, s.height * sc);
        ctx.drawImage(img, r, drawnImage_);
    }
    std::string t = currentTitle();
    if (!t.empty()) {
        Color c = titleColor(state());
        // White, which is also the default title colour, would vanish on the light plain button,
        // so dark blue replaces it there.
        if (backgroundColor().isClear() && !currentBackgroundImage() && !currentImage() && c == Color::white())
            c = Color::rgb(30, 60, 120);
        if (!isEnabled()) c.a *= 0.5f;
        ctx.drawText(t, b, titleFontSize(ctx, t, b.size.width), c, TextAlignment::Center, true);
    }
}

}  // namespace plat
