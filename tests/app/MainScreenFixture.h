/*
 * Launches a real main screen per test, with the process-wide clock, device and accelerometer
 * reset first. Its helpers then act through the screen's own entry points: choosing a photo queues
 * work, advance moves the manual clock on, and finishProcessing waits for the preview worker and
 * runs what it queued for the main thread. TearDown ends the workers before it lets go of the app
 * and the screen.
 */
#pragma once
// The main screen launched headlessly through its application delegate, with a photo library
// and a settings folder of its own, for tests of the screens it opens.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "app/mainscreen/VellomiViewController.h"
#include "app/startup/VellomiAppDelegate.h"
#include "platform/base/Files.h"
#include "platform/base/RunLoop.h"
#include "platform/base/TestEnv.h"
#include "platform/render/Renderer.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Window.h"

namespace mainscreentest {

// Holds no state: store answers Ok, yet a later read still answers NotFound.
class MemoryVault : public PasswordVault {
public:
    plat::CredentialResult read() override { return {plat::CredentialStatus::NotFound, "", ""}; }
    plat::CredentialResult store(const std::string&) override { return {plat::CredentialStatus::Ok, "", ""}; }
    plat::CredentialResult remove() override { return {plat::CredentialStatus::NotFound, "", ""}; }
};

inline const std::string kSharedData = OMBRIX_SHARED_DATA_DIR;
inline const std::string kFacePhoto = kSharedData + "/faces/lfpw/test/image_0001.jpg";  // 426 x 640
inline const std::string kNoFacePhoto = kSharedData + "/nonface/coffee.png";  // 600 x 400

class MainScreenFixture : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("OMBRIX_BUNDLE_DIR", OMBRIX_BUNDLE_DIR, 1);
        clock = plat::RunLoop::main().useManualClock();
        plat::Device::current().reset();
        plat::Accelerometer::shared().reset();
        std::filesystem::create_directories(documents());
        screen = std::make_shared<VellomiViewController>(std::make_shared<MemoryVault>(), documents());
        app = std::make_unique<VellomiAppDelegate>(std::make_shared<plat::Window>(), screen);
        ASSERT_TRUE(app->applicationDidFinishLaunchingWithOptions());
        ASSERT_TRUE(screen->loadError().empty()) << screen->loadError();
        window = app->window;
    }
    void TearDown() override {
        // GoogleTest calls TearDown even after a fatal failure in SetUp, so the screen may still
        // be null here. Workers end first, then their queued hand-overs run while the screen
        // exists.
        if (screen) {
            screen->waitProcessingThread();
            screen->waitSaveAndProcessThread();
        }
        plat::RunLoop::main().runPending();
        for (auto& p : plat::visiblePanels()) p->dismissWithClickedButtonIndex(0, false);
        app.reset();
        screen.reset();
    }
    std::filesystem::path documents() const { return home.root() / "Documents"; }
    void advance(double seconds) { plat::RunLoop::main().advance(seconds); }

    // Lets the preview worker finish and the main thread take its hand-overs.
    void finishProcessing() {
        // A missing worker counts as finished. A failed ASSERT leaves this helper only, and the
        // calling test goes on.
        ASSERT_TRUE(plat::RunLoop::main().runUntil(
            [&] { return !screen->m_pProcessingThread || screen->m_pProcessingThread->isFinished(); }, 120));
        plat::RunLoop::main().runPending();
    }
    void chooseSample() {
        screen->pressImportBtn();
        auto sheet = plat::topActionSheet();
        ASSERT_TRUE(sheet);
        // Index 1 is the sample only while no camera is offered, because a camera puts its own row
        // first.
        sheet->clickButtonAtIndex(1);
        finishProcessing();
    }
    // Puts the file into the photo library and picks it there.
    void pickFromLibrary(const std::string& file) {
        std::filesystem::create_directories(plat::photoLibraryDirectory());
        const auto copy = plat::photoLibraryDirectory() / std::filesystem::path(file).filename();
        // Overwriting lets one test pick the same photo twice.
        std::filesystem::copy_file(file, copy, std::filesystem::copy_options::overwrite_existing);
        screen->switchChoosePhotoFromCameraRoll();
        ASSERT_TRUE(screen->m_pPhotoPicker);
        ASSERT_TRUE(screen->m_pPhotoPicker->pick(copy));
    }
    void tapCentreOf(const std::shared_ptr<plat::View>& v) {
        const plat::Rect r = v->convertRectToView(v->bounds(), nullptr);
        window->tap({r.midX(), r.midY()});
    }
    void snapshot(const std::string& name) {
        std::filesystem::create_directories(OMBRIX_TEST_OUTPUT_DIR);
        std::string error;
        EXPECT_TRUE(plat::snapshot(*window, std::string(OMBRIX_TEST_OUTPUT_DIR) + "/" + name, 1, &error)) << error;
    }

    // Members are destroyed in reverse order, so the folder declared first outlives the screen
    // that keeps its documents in it.
    testenv::ScopedHome home;
    std::shared_ptr<plat::ManualClock> clock;
    std::shared_ptr<VellomiViewController> screen;
    std::unique_ptr<VellomiAppDelegate> app;
    std::shared_ptr<plat::Window> window;
};

}  // namespace mainscreentest
