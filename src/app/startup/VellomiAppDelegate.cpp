/*
 * Builds the window and the main screen and joins them in a delegate. The launch call puts the
 * screen's view in the window and registers the delegate with it, so resigning active reaches the
 * screen only after launch.
 */
#include "app/startup/VellomiAppDelegate.h"

VellomiAppDelegate::~VellomiAppDelegate() {
    // The window was given a plain pointer to this object and may have other owners, so the
    // pointer is cleared before anything is released.
    if (window) window->setApplicationDelegate(nullptr);
    viewController.reset();
    window.reset();
}

bool VellomiAppDelegate::applicationDidFinishLaunchingWithOptions() {
    // Asking for the view loads it: the main screen is set up before the window is shown.
    window->addSubview(viewController->view());
    window->makeKeyAndVisible();
    window->setApplicationDelegate(this);
    return true;
}

void VellomiAppDelegate::applicationWillResignActive() {
    if (viewController) viewController->havePhoneCall(true);
}

std::unique_ptr<VellomiAppDelegate> loadMainInterface(std::shared_ptr<PasswordVault> vault,
                                                      std::optional<std::filesystem::path> documents) {
    auto window = std::make_shared<plat::Window>();
    auto screen = std::make_shared<VellomiViewController>(std::move(vault), std::move(documents));
    return std::make_unique<VellomiAppDelegate>(window, screen);
}
