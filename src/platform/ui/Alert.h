#pragma once
// Alerts and action sheets: framed, modal containers of buttons above every other view. An answer
// handler (the delegate) hears which button was pressed by its index.
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Views.h"

namespace plat {

class Alert;
class AlertDelegate {
public:
    virtual ~AlertDelegate() = default;
    virtual void alertViewClickedButtonAtIndex(Alert*, int /*index*/) {}
    virtual void willPresentAlertView(Alert*) {}
    virtual void didPresentAlertView(Alert*) {}
    virtual void alertViewWillDismissWithButtonIndex(Alert*, int) {}
    virtual void alertViewDidDismissWithButtonIndex(Alert*, int) {}
};

// Base of both containers: the button list in index order and the shown state.
class ModalPanel : public View {
public:
    int addButtonWithTitle(const std::string& title);
    int numberOfButtons() const { return int(buttonTitles_.size()); }
    std::string buttonTitleAtIndex(int i) const;
    int cancelButtonIndex() const { return cancelIndex_; }
    void setCancelButtonIndex(int i) { cancelIndex_ = i; }
    const std::string& title() const { return title_; }
    void setTitle(std::string t) { title_ = std::move(t); }
    bool isVisible() const { return visible_; }
    // The button views, in index order (valid once shown).
    const std::vector<std::shared_ptr<Button>>& buttons() const { return buttons_; }

    // As if the user pressed the button: the answer first, then the dismissal.
    void clickButtonAtIndex(int index);
    // The button Enter presses: the only one besides Cancel, or Cancel when it is alone; -1 when
    // there is a choice to make. Esc presses the Cancel button.
    int defaultButtonIndex() const;
    bool performKeyEquivalent(KeyEquivalent k) override;
    // Dismissal by code: the answer handler is not called.
    void dismissWithClickedButtonIndex(int index, bool animated);

protected:
    void present();
    virtual void layoutPanel() = 0;
    virtual void answer(int index) = 0;
    virtual void willDismiss(int) {}
    virtual void didDismiss(int) {}
    void makeButtons();
    std::string title_;
    std::vector<std::string> buttonTitles_;
    std::vector<std::shared_ptr<Button>> buttons_;
    int cancelIndex_ = -1;
    bool visible_ = false;
};

class Alert : public ModalPanel {
public:
    // The cancel button, when given, is index 0; the others follow in order.
    Alert(std::string title, std::string message, std::weak_ptr<AlertDelegate> delegate,
          std::string cancelButtonTitle, std::vector<std::string> otherButtonTitles = {});
    const char* className() const override { return "Alert"; }
    const std::string& message() const { return message_; }
    void setMessage(std::string m) {
        message_ = std::move(m);
        setNeedsDisplay();
    }
    std::weak_ptr<AlertDelegate> delegate;
    void show();
    void drawRect(GraphicsContext& ctx, Rect dirty) override;

protected:
    void layoutPanel() override;
    void answer(int index) override;
    void willDismiss(int i) override;
    void didDismiss(int i) override;

private:
    std::string message_;
};

class ActionSheet;
class ActionSheetDelegate {
public:
    virtual ~ActionSheetDelegate() = default;
    virtual void actionSheetClickedButtonAtIndex(ActionSheet*, int /*index*/) {}
    virtual void willPresentActionSheet(ActionSheet*) {}
    virtual void actionSheetDidDismissWithButtonIndex(ActionSheet*, int) {}
};

class ActionSheet : public ModalPanel {
public:
    // Index order: the destructive button (when given) first, then the others, the cancel button last.
    static constexpr double kSheetSlideDuration = 0.3;
    ActionSheet(std::string title, std::weak_ptr<ActionSheetDelegate> delegate, std::string cancelButtonTitle,
                std::string destructiveButtonTitle, std::vector<std::string> otherButtonTitles);
    const char* className() const override { return "ActionSheet"; }
    std::weak_ptr<ActionSheetDelegate> delegate;
    int destructiveButtonIndex() const { return destructiveIndex_; }
    void showInView(View* view);
    void drawRect(GraphicsContext& ctx, Rect dirty) override;

protected:
    void layoutPanel() override;
    void answer(int index) override;
    void didDismiss(int i) override;

private:
    int destructiveIndex_ = -1;
};

// Every alert and sheet on screen, oldest first (for tests and the renderer).
std::vector<std::shared_ptr<ModalPanel>> visiblePanels();
std::shared_ptr<Alert> topAlert();
std::shared_ptr<ActionSheet> topActionSheet();

}  // namespace plat
