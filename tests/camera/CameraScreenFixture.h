/*
 * Runs the program's real start-up and camera screens in a test, with the cameras, the clock and
 * the password storage replaced. A test calls launch(), then openCamera(), then shoot(), and
 * finishProcessing() if it needs the processed picture. Stills complete on the capture queue and
 * hand their results to the main run loop, so the helpers first wait for the background work and
 * then run what is pending. The run loop, device list and screen factory are shared by the whole
 * process, which is why TearDown() drains and resets them.
 */
#pragma once
// The main screen launched headlessly with the camera screens installed over a simulated back
// camera (with flash) and front camera (without), as the program starts them.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "app/mainscreen/VellomiViewController.h"
#include "app/startup/VellomiAppDelegate.h"
#include "camera/CCameraViewController.h"
#include "camera/CameraScreens.h"
#include "platform/base/Device.h"
#include "platform/base/Files.h"
#include "platform/base/RunLoop.h"
#include "platform/base/TestEnv.h"
#include "platform/capture/CaptureDeviceList.h"
#include "platform/capture/CaptureQueue.h"
#include "platform/capture/SimulatedCaptureDevice.h"
#include "platform/render/Renderer.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Window.h"

namespace camtest {

// A vault that stays empty: store() answers Ok but keeps nothing, so a later read() still answers
// NotFound. It keeps the tests away from the machine's real stored passwords.
class NoVault : public PasswordVault {
public:
    plat::CredentialResult read() override { return {plat::CredentialStatus::NotFound, "", ""}; }
    plat::CredentialResult store(const std::string&) override { return {plat::CredentialStatus::Ok, "", ""}; }
    plat::CredentialResult remove() override { return {plat::CredentialStatus::NotFound, "", ""}; }
};

inline const std::string kFacePhoto = std::string(OMBRIX_SHARED_DATA_DIR) + "/faces/lfpw/test/image_0001.jpg";

class CameraScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The final 1 replaces a value already in the environment, so the directory built into the
        // test wins.
        setenv("OMBRIX_BUNDLE_DIR", OMBRIX_BUNDLE_DIR, 1);
        clock = plat::RunLoop::main().useManualClock();
        plat::Device::current().reset();
        // A model whose camera focuses on a tap.
        plat::Device::current().setMachine("iPhone3,1");
        plat::Accelerometer::shared().reset();
        back = plat::SimulatedCaptureDevice::camera("back", plat::kCaptureDevicePositionBack,
                                                    plat::SimulatedCaptureDevice::fullCapabilities());
        plat::CaptureCapabilities frontCaps = plat::SimulatedCaptureDevice::fullCapabilities();
        frontCaps.flash = false;
        frontCaps.torch = false;
        front = plat::SimulatedCaptureDevice::camera("front", plat::kCaptureDevicePositionFront, frontCaps);
        plat::CaptureDeviceList::shared().setDevices({back, front});
        installCameraScreens();
    }
    void TearDown() override {
        // The order matters. A finished still can start processing, so stills are settled first,
        // then the worker threads are waited for, then what they posted to the main loop is run.
        // Only after that can the screens be taken down with no work still using them.
        settle();
        // The screen is null when a test never called launch().
        if (screen) {
            screen->waitProcessingThread();
            screen->waitSaveAndProcessThread();
        }
        plat::RunLoop::main().runPending();
        for (auto& p : plat::visiblePanels()) p->dismissWithClickedButtonIndex(0, false);
        if (screen) {
            // The main screen gives up its camera screen and camera before it is released itself,
            // and before the capture queue is settled for the last time.
            screen->m_pCameraView = nullptr;
            screen->m_pCamera = nullptr;
        }
        app.reset();
        screen.reset();
        // Runs what the release of the program and the screen may have posted, so it cannot run in
        // the next test.
        plat::RunLoop::main().runPending();
        settle();
        installCameraScreenFactory(nullptr);
        plat::CaptureDeviceList::shared().setDevices({});
    }
    // An ASSERT that fails in here leaves this helper but not the test that called it. In that
    // case window stays null. The same holds for the other helpers that use ASSERT.
    void launch() {
        std::filesystem::create_directories(home.root() / "Documents");
        screen = std::make_shared<VellomiViewController>(std::make_shared<NoVault>(), home.root() / "Documents");
        app = std::make_unique<VellomiAppDelegate>(std::make_shared<plat::Window>(), screen);
        ASSERT_TRUE(app->applicationDidFinishLaunchingWithOptions());
        ASSERT_TRUE(screen->loadError().empty()) << screen->loadError();
        window = app->window;
    }
    // Opens the camera from the import sheet and waits out the touch block.
    void openCamera() {
        screen->pressImportBtn();
        auto sheet = plat::topActionSheet();
        ASSERT_TRUE(sheet);
        // Button 0 is the camera. The count is checked first so that a changed sheet fails here
        // and not later on the wrong screen.
        ASSERT_EQ(sheet->numberOfButtons(), 4);
        sheet->clickButtonAtIndex(0);
        camera = std::dynamic_pointer_cast<CCameraViewController>(screen->m_pCameraView);
        ASSERT_TRUE(camera);
        ASSERT_TRUE(camera->loadError().empty()) << camera->loadError();
        // The clock is manual, so this moves time on without a real wait. Touches made before it
        // would fall into the block.
        advance(CCameraViewController::kTouchBlockTime);
    }
    static void advance(double seconds) { plat::RunLoop::main().advance(seconds); }
    // Lets stills complete and the main thread take what they hand over.
    static void settle() {
        // Waiting comes before running the loop; the other way round, results handed over by the
        // last still would stay unread.
        ASSERT_TRUE(plat::CaptureQueue::shared().waitUntilIdle(20.0));
        plat::RunLoop::main().runPending();
    }
    void shoot() {
        camera->pressTakePhoto();
        settle();
    }
    void finishProcessing() {
        ASSERT_TRUE(plat::RunLoop::main().runUntil(
            [&] { return !screen->m_pProcessingThread || screen->m_pProcessingThread->isFinished(); }, 120));
        plat::RunLoop::main().runPending();
    }
    void snapshot(const std::string& name) {
        std::filesystem::create_directories(OMBRIX_TEST_OUTPUT_DIR);
        std::string error;
        EXPECT_TRUE(plat::snapshot(*window, std::string(OMBRIX_TEST_OUTPUT_DIR) + "/" + name, 1, &error)) << error;
    }
    // A touch in the screen's view coordinates (the camera screen lies at the window's origin).
    void touch(plat::Point p) { window->tap(p); }

    // Declared first and therefore destroyed last, after the screen that was given a path inside
    // it.
    testenv::ScopedHome home;
    std::shared_ptr<plat::ManualClock> clock;
    std::shared_ptr<plat::SimulatedCaptureDevice> back, front;
    std::shared_ptr<VellomiViewController> screen;
    std::unique_ptr<VellomiAppDelegate> app;
    std::shared_ptr<plat::Window> window;
    std::shared_ptr<CCameraViewController> camera;
};

}  // namespace camtest
