#pragma once
// The application delegate: ties the application window to the main screen. On launch it puts
// the main screen's view into the window (loading it, which runs the main screen's set-up) and
// shows the window; when the application is about to become inactive it ends a running
// before/after comparison.
#include <memory>

#include "app/mainscreen/VellomiViewController.h"
#include "platform/ui/ApplicationDelegate.h"
#include "platform/ui/Window.h"

class VellomiAppDelegate : public plat::ApplicationDelegate {
public:
    VellomiAppDelegate(std::shared_ptr<plat::Window> window, std::shared_ptr<VellomiViewController> viewController)
        : window(std::move(window)), viewController(std::move(viewController)) {}
    ~VellomiAppDelegate();

    // Launch options are not looked at. Always true.
    bool applicationDidFinishLaunchingWithOptions();
    // The window tells of both (it becomes the window's application delegate on launch).
    void applicationWillResignActive() override;
    void applicationDidEnterBackground() {}
    void applicationWillEnterForeground() {}
    void applicationDidBecomeActive() override {}
    void applicationWillTerminate() {}
    void applicationDidReceiveMemoryWarning() {}

    std::shared_ptr<plat::Window> window;
    std::shared_ptr<VellomiViewController> viewController;
};

// What the main interface file holds: the window, the main screen and the delegate joining them.
std::unique_ptr<VellomiAppDelegate> loadMainInterface(std::shared_ptr<PasswordVault> vault = nullptr,
                                                      std::optional<std::filesystem::path> documents = std::nullopt);
