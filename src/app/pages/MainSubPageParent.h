#pragma once
// The common base of the pages laid over the bottom of the screen: a 0.25 s move-in when shown,
// a 0.25 s downward slide when closed.
#include <string>

#include "platform/ui/ViewController.h"

class CSettingDataHelper;

// What the pages see of the screen that opens them: the settings store they read and write.
class PageParent {
public:
    virtual ~PageParent() = default;
    virtual CSettingDataHelper* settingDataHelper() const = 0;
};

class CMainSubPageParent : public plat::ViewController, public plat::AnimationDelegate {
public:
    static constexpr double kSlideDuration = 0.25;
    static constexpr const char* kTransitionKey = "transitionViewAnimation";
    static constexpr const char* kCloseAnimationName = "moveField";

    explicit CMainSubPageParent(std::string nibName = {}) : plat::ViewController(std::move(nibName)) {}

    // Rests the page on the bottom edge of the screen and moves it in. The opener adds the
    // page's view to its own first.
    void displayView();
    // Slides the page down by its own height; remove also takes its view out of its superview
    // once the slide is over.
    void closeViewAndRemove(bool remove);

protected:
    // The settings store of the parent, or null when no parent (or no store) is set.
    static CSettingDataHelper* settingsOf(const PageParent* parent) {
        return parent ? parent->settingDataHelper() : nullptr;
    }

private:
    std::weak_ptr<plat::AnimationDelegate> selfAsAnimationDelegate();
};
