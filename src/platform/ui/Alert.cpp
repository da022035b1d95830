/*
 * Runs modal panels, alerts and action sheets, from display to dismissal. Presenting builds the
 * buttons, lays the panel out, puts it on a shared list and hands it to the key window. Taps and
 * key presses meet in one click path: the delegate gets the answer, then the panel leaves the list
 * and the window. The base class drives this order, while the two kinds of panel supply layout,
 * drawing and delegate messages. Delegates are held weakly, so a panel whose delegate has gone
 * still closes.
 */
#include "platform/ui/Alert.h"

#include <algorithm>

#include "platform/ui/Window.h"

namespace plat {

namespace {
// Panels on screen in order of presentation, newest last. The list shares ownership, so a panel
// stays up even when its creator keeps no pointer to it.
std::vector<std::shared_ptr<ModalPanel>>& shown() {
    static std::vector<std::shared_ptr<ModalPanel>> v;  // main thread only
    return v;
}
constexpr float kButtonHeight = 40;
}  // namespace

// Returns a copy, so a caller can dismiss panels while looping over the result.
std::vector<std::shared_ptr<ModalPanel>> visiblePanels() { return shown(); }

// Searches from the newest back and skips other kinds of panel, so an alert is found even beneath
// an action sheet.
std::shared_ptr<Alert> topAlert() {
    for (auto it = shown().rbegin(); it != shown().rend(); ++it)
        if (auto a = std::dynamic_pointer_cast<Alert>(*it)) return a;
    return nullptr;
}

std::shared_ptr<ActionSheet> topActionSheet() {
    for (auto it = shown().rbegin(); it != shown().rend(); ++it)
        if (auto a = std::dynamic_pointer_cast<ActionSheet>(*it)) return a;
    return nullptr;
}

// The index returned is the title's position, the same number delegates receive later. The Button
// itself is made in makeButtons(), when the panel is presented.
int ModalPanel::addButtonWithTitle(const std::string& t) {
    buttonTitles_.push_back(t);
    return int(buttonTitles_.size()) - 1;
}

std::string ModalPanel::buttonTitleAtIndex(int i) const {
    return i >= 0 && i < int(buttonTitles_.size()) ? buttonTitles_[std::size_t(i)] : std::string();
}

// Starts from nothing each time, so a panel shown again does not double its buttons.
void ModalPanel::makeButtons() {
    for (auto& b : buttons_) b->removeFromSuperview();
    buttons_.clear();
    for (int i = 0; i < int(buttonTitles_.size()); ++i) {
        auto b = std::make_shared<Button>();
        b->setTitle(buttonTitles_[std::size_t(i)]);
        b->setTag(i);
        // The panel holds its buttons and they hold this closure; a strong pointer here would
        // close a cycle and keep the panel from being freed.
        std::weak_ptr<View> self = weak_from_this();
        b->addTarget(ControlEvent::TouchUpInside, [self, i](View*) {
            if (auto s = std::static_pointer_cast<ModalPanel>(self.lock())) s->clickButtonAtIndex(i);
        });
        buttons_.push_back(b);
        addSubview(b);
    }
}

void ModalPanel::present() {
    auto self = std::static_pointer_cast<ModalPanel>(shared_from_this());
    // Must come before layoutPanel(), which takes the panel's height from buttons_.
    makeButtons();
    layoutPanel();
    visible_ = true;
    shown().push_back(self);
    if (auto w = Window::keyWindow()) w->presentOverlay(self);
}

void ModalPanel::clickButtonAtIndex(int index) {
    if (!visible_) return;
    // answer() may itself dismiss the panel and so drop the list's pointer. This one keeps the
    // object alive, and the dismissal below then finds visible_ false and does nothing.
    auto keep = shared_from_this();
    answer(index);
    dismissWithClickedButtonIndex(index, true);
}

// Picks a button only when the choice is unambiguous. With cancel at 0, two buttons give 1, three
// give -1, and a lone cancel button gives 0.
int ModalPanel::defaultButtonIndex() const {
    const int n = numberOfButtons(), others = n - (cancelIndex_ >= 0 && cancelIndex_ < n ? 1 : 0);
    if (others == 0) return n == 1 ? 0 : -1;
    if (others > 1) return -1;
    for (int i = 0; i < n; ++i)
        if (i != cancelIndex_) return i;
    return -1;
}

bool ModalPanel::performKeyEquivalent(KeyEquivalent k) {
    const int index = k == KeyEquivalent::Cancel ? cancelIndex_ : k == KeyEquivalent::Default ? defaultButtonIndex() : -1;
    if (!visible_ || index < 0 || index >= numberOfButtons()) return false;
    // A key presses only a button the user can see and press; one the panel's owner has hidden
    // (or moved out of the panel) stands for nothing.
    if (index < int(buttons_.size())) {
        const Button& b = *buttons_[std::size_t(index)];
        const bool shown = !b.isHidden() && b.alpha() >= 0.01f && bounds().contains({b.frame().midX(), b.frame().midY()});
        if (!shown || !b.isEnabled()) return false;
    }
    clickButtonAtIndex(index);
    return true;
}

// The flag, list and window are all cleared before didDismiss(), so a delegate may show the same
// panel again from there. A second call on a closed panel does nothing.
void ModalPanel::dismissWithClickedButtonIndex(int index, bool) {
    if (!visible_) return;
    auto keep = std::static_pointer_cast<ModalPanel>(shared_from_this());
    willDismiss(index);
    visible_ = false;
    auto& s = shown();
    s.erase(std::remove(s.begin(), s.end(), keep), s.end());
    if (Window* w = window()) w->dismissOverlay(this);
    else removeFromSuperview();
    didDismiss(index);
}

// ---- alert ----------------------------------------------------------------------------------

Alert::Alert(std::string title, std::string message, std::weak_ptr<AlertDelegate> d, std::string cancel,
             std::vector<std::string> others)
    : delegate(std::move(d)), message_(std::move(message)) {
    // title_ belongs to the base class, so it cannot go in the initializer list.
    title_ = std::move(title);
    // Cancel takes index 0 and the others follow from 1; without a cancel title the others start
    // at 0.
    if (!cancel.empty()) cancelIndex_ = addButtonWithTitle(cancel);
    for (auto& o : others) addButtonWithTitle(o);
    setBackgroundColor(Color::rgb(30, 45, 80, 0.95f));
}

void Alert::show() {
    if (isVisible()) return;
    present();
    if (auto d = delegate.lock()) d->willPresentAlertView(this);
    // An alert that asks for text opens ready for it: the first keys typed are not lost.
    if (Window* w = window()) w->focusFirstField(*this);
    // The delegate is locked afresh because the earlier callback may have released it.
    if (auto d = delegate.lock()) d->didPresentAlertView(this);
}

void Alert::layoutPanel() {
    // Title and message on top, then the buttons: side by side for two, stacked otherwise.
    float w = 284;
    // Estimates 34 bytes to a line; drawRect() repeats the estimate and must change with it. A
    // 40-byte message gives 2 lines and textH 70, so with two buttons h is 16 + 70 + 50 + 8 = 144.
    int lines = 1 + int(message_.size() / 34);
    float textH = 30 + (message_.empty() ? 0 : 20.f * float(lines));
    int n = int(buttons_.size());
    bool row = n == 2;
    float buttonsH = n == 0 ? 0 : (row ? kButtonHeight + 10 : float(n) * (kButtonHeight + 8) + 2);
    float h = 16 + textH + buttonsH + 8;
    setFrame(Rect((Window::kScreenWidth - w) / 2, (Window::kScreenHeight - h) / 2, w, h));
    float y = 16 + textH;
    for (int i = 0; i < n; ++i) {
        auto& b = buttons_[std::size_t(i)];
        // Two buttons are 126 wide at x 12 and 146, which leaves a margin of 12 on both sides.
        if (row) b->setFrame(Rect(i == 0 ? 12 : w / 2 + 4, y, w / 2 - 16, kButtonHeight));
        else b->setFrame(Rect(12, y + float(i) * (kButtonHeight + 8), w - 24, kButtonHeight));
        b->setBackgroundColor(i == cancelIndex_ ? Color::rgb(70, 80, 110) : Color::rgb(90, 110, 150));
        b->setTitleColor(Color::white());
    }
}

void Alert::drawRect(GraphicsContext& ctx, Rect) {
    Rect b = bounds();
    ctx.setStrokeColor(Color::white());
    ctx.setLineWidth(2);
    // The inset of 1 keeps the 2-wide stroke, centred on its path, inside the bounds.
    ctx.strokeRect(Rect(b.minX() + 1, b.minY() + 1, b.size.width - 2, b.size.height - 2));
    ctx.drawText(title_, Rect(10, 10, b.size.width - 20, 26), 17, Color::white(), TextAlignment::Center, true);
    if (!message_.empty())
        ctx.drawText(message_, Rect(12, 40, b.size.width - 24, 20.f * float(1 + message_.size() / 34) + 4), 14,
                     Color::white(), TextAlignment::Center);
}

void Alert::answer(int index) {
    if (auto d = delegate.lock()) d->alertViewClickedButtonAtIndex(this, index);
}
void Alert::willDismiss(int i) {
    if (auto d = delegate.lock()) d->alertViewWillDismissWithButtonIndex(this, i);
}
void Alert::didDismiss(int i) {
    if (auto d = delegate.lock()) d->alertViewDidDismissWithButtonIndex(this, i);
}

// ---- action sheet ---------------------------------------------------------------------------

ActionSheet::ActionSheet(std::string title, std::weak_ptr<ActionSheetDelegate> d, std::string cancel,
                         std::string destructive, std::vector<std::string> others)
    : delegate(std::move(d)) {
    title_ = std::move(title);
    // Here cancel comes last, unlike in an alert: destructive, two others and cancel get 0, 1, 2
    // and 3.
    if (!destructive.empty()) destructiveIndex_ = addButtonWithTitle(destructive);
    for (auto& o : others) addButtonWithTitle(o);
    if (!cancel.empty()) cancelIndex_ = addButtonWithTitle(cancel);
    setBackgroundColor(Color::rgb(40, 40, 50, 0.95f));
}

// The view passed in is ignored; the sheet goes to the key window like other panels.
void ActionSheet::showInView(View*) {
    if (isVisible()) return;
    present();
    // It slides up from the bottom edge, and takes touches once it is there.
    Animation slide;
    slide.type = "moveIn";
    slide.subtype = "fromBottom";
    slide.duration = kSheetSlideDuration;
    layer().addAnimation(slide, "present");
    if (auto d = delegate.lock()) d->willPresentActionSheet(this);
}

void ActionSheet::layoutPanel() {
    int n = int(buttons_.size());
    float titleH = title_.empty() ? 10 : 40;
    // With a title and three buttons this is 40 + 144 + 12 = 196, and the buttons start at 40, 88
    // and, for a cancel button in last place, 140.
    float h = titleH + float(n) * (kButtonHeight + 8) + 12;
    setFrame(Rect(0, Window::kScreenHeight - h, Window::kScreenWidth, h));
    for (int i = 0; i < n; ++i) {
        auto& b = buttons_[std::size_t(i)];
        // Sets cancel slightly apart from the buttons above it; the 12 spare units in the height
        // absorb the shift.
        float extra = (i == cancelIndex_ && n > 1) ? 4 : 0;
        b->setFrame(Rect(20, titleH + float(i) * (kButtonHeight + 8) + extra, Window::kScreenWidth - 40, kButtonHeight));
        b->setBackgroundColor(i == destructiveIndex_ ? Color::rgb(190, 40, 40)
                              : i == cancelIndex_    ? Color::rgb(70, 70, 80)
                                                     : Color::rgb(220, 220, 225));
        b->setTitleColor(i == destructiveIndex_ || i == cancelIndex_ ? Color::white() : Color::black());
    }
}

void ActionSheet::drawRect(GraphicsContext& ctx, Rect) {
    if (!title_.empty())
        ctx.drawText(title_, Rect(10, 8, bounds().size.width - 20, 26), 14, Color::gray(0.85f), TextAlignment::Center);
}

void ActionSheet::answer(int index) {
    if (auto d = delegate.lock()) d->actionSheetClickedButtonAtIndex(this, index);
}
void ActionSheet::didDismiss(int i) {
    if (auto d = delegate.lock()) d->actionSheetDidDismissWithButtonIndex(this, i);
}

}  // namespace plat
