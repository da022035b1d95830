// Process entry: the main interface (window, main screen, application delegate), the launch, and
// the main run loop, shown in a desktop window. Without a display the application runs headless
// until it is told to stop (SIGINT or SIGTERM).
#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <memory>
#include <thread>

#include "app/startup/VellomiAppDelegate.h"
#include "camera/CameraScreens.h"
#include "platform/base/RunLoop.h"
#include "platform/render/HtmlEngine.h"
#include "platform/render/DesktopWindow.h"
#include "platform/services/MailComposer.h"
#include "platform/services/WebFetcher.h"
#include "sharing/common/MainScreenSharing.h"

namespace {

// Signals are taken by one thread with sigwait, which may then safely ask the loop to stop.
std::thread startSignalWatcher() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    return std::thread([set] {
        int sig = 0;
        if (sigwait(&set, &sig) == 0) plat::RunLoop::main().stop();
    });
}

}  // namespace

int main(int, char**) {
    std::thread watcher = startSignalWatcher();
    watcher.detach();
    plat::RunLoop::main().reset(std::make_shared<plat::RealClock>());
    // The photos mailed by an earlier run have been read by now.
    plat::removeMailAttachmentsOfEndedRuns();
    // Web views load network pages (the about screen's link pages) through the shared client.
    plat::installWebFetcher();
    // Web views lay out and draw their pages with the renderer's HTML engine.
    plat::installHtmlEngine();

    installCameraScreens();
    installSharingScreens();
    std::unique_ptr<VellomiAppDelegate> app = loadMainInterface();
    app->applicationDidFinishLaunchingWithOptions();

    plat::DesktopWindow desktop(app->window, "Ombrix");
    if (desktop.open()) {
        desktop.run();
    } else {
        std::fprintf(stderr, "ombrix: no display (%s); running headless until stopped\n", desktop.error().c_str());
        plat::RunLoop::main().run();
    }
    app->applicationWillTerminate();
    // Workers hold the screen; let them end before the process-wide objects go.
    app->viewController->waitProcessingThread();
    app->viewController->waitSaveAndProcessThread();
    return 0;
}
