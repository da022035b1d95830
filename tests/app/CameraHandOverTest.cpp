// The main screen's side of the camera road, with a recording camera in place of the real one.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/mainscreen/CameraScreenLink.h"
#include "app/mainscreen/VellomiViewController.h"
#include "app/startup/VellomiAppDelegate.h"
#include "platform/base/Device.h"
#include "platform/base/RunLoop.h"
#include "platform/base/TestEnv.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Window.h"

namespace {

// Reports NotFound on each read, even after a store that answered Ok, so no login can carry over
// from one launch to the next.
class NoVault : public PasswordVault {
public:
    plat::CredentialResult read() override { return {plat::CredentialStatus::NotFound, "", ""}; }
    plat::CredentialResult store(const std::string&) override { return {plat::CredentialStatus::Ok, "", ""}; }
    plat::CredentialResult remove() override { return {plat::CredentialStatus::NotFound, "", ""}; }
};

using Log = std::shared_ptr<std::vector<std::string>>;

// Writes its calls into the factory's log instead of one of its own. One list therefore shows the
// order across factory, screen and picker, which separate logs could not.
class FakeCameraScreen : public plat::ViewController, public CameraScreenControl {
public:
    explicit FakeCameraScreen(Log log) : log(std::move(log)) {}
    void setM_pParent(VellomiViewController* p) override {
        parent = p;
        log->push_back("parent");
    }
    void setDelegate(std::weak_ptr<CCameraViewControllerDelegate> d) override {
        delegate = std::move(d);
        log->push_back("delegate");
    }
    void resetCameraView() override { log->push_back("reset"); }
    void startCameraForOS4() override { log->push_back("startCameraForOS4"); }
    Log log;
    VellomiViewController* parent = nullptr;
    std::weak_ptr<CCameraViewControllerDelegate> delegate;
};

class FakePicker : public plat::ViewController, public CameraPickerControl {
public:
    explicit FakePicker(Log log) : log(std::move(log)) {}
    // Logs the call and then really presents itself, because the tests also look at the main
    // screen's modalViewController(). shared_from_this() needs the picker to be held by a
    // shared_ptr already, which makeCameraPicker() sees to.
    void displayModalWithController(plat::ViewController& c, bool animated) override {
        log->push_back(animated ? "present animated" : "present");
        c.presentModalViewController(shared_from_this(), animated);
    }
    void dismissModalViewControllerAnimated(bool animated) override {
        log->push_back(animated ? "dismiss animated" : "dismiss");
        // With no presenting controller the call leaves just its log entry.
        if (parentViewController()) parentViewController()->dismissModalViewControllerAnimated(animated);
    }
    Log log;
};

class FakeFactory : public CameraScreenFactory {
public:
    bool available = true;
    Log log = std::make_shared<std::vector<std::string>>();
    // Keeps the latest screen alive for the test, so its view, parent and delegate can still be
    // examined after the main screen has closed it.
    std::shared_ptr<FakeCameraScreen> lastScreen;
    bool isCameraAvailable() const override { return available; }
    std::shared_ptr<plat::ViewController> makeCameraScreen() override {
        log->push_back("make screen");
        lastScreen = std::make_shared<FakeCameraScreen>(log);
        return lastScreen;
    }
    std::shared_ptr<plat::ViewController> makeCameraPicker(plat::ViewController&) override {
        log->push_back("make picker");
        return std::make_shared<FakePicker>(log);
    }
};

// Launches the real main screen and app delegate over process-wide state: the run loop, the
// device, the accelerometer, the visible panels and the installed camera factory. SetUp() and
// TearDown() put these back, or one test's settings would reach the next.
class CameraHandOverTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("OMBRIX_BUNDLE_DIR", OMBRIX_BUNDLE_DIR, 1);
        plat::RunLoop::main().useManualClock();
        plat::Device::current().reset();
        plat::Accelerometer::shared().reset();
    }
    // Also called by hand at the end of a loop pass, so it has to bear a second run: by then
    // screen is empty and the waits are skipped. The order matters: the worker threads end first,
    // then the work they queued runs while the screen still exists, then the panels close, and
    // only then are app and screen released.
    void TearDown() override {
        if (screen) {
            screen->waitProcessingThread();
            screen->waitSaveAndProcessThread();
        }
        plat::RunLoop::main().runPending();
        for (auto& p : plat::visiblePanels()) p->dismissWithClickedButtonIndex(0, false);
        app.reset();
        screen.reset();
        installCameraScreenFactory(nullptr);
    }
    // Tests install their factory and set the system version before calling this, so the screen
    // starts with both in place.
    void launch() {
        screen = std::make_shared<VellomiViewController>(std::make_shared<NoVault>(), home.root() / "Documents");
        app = std::make_unique<VellomiAppDelegate>(std::make_shared<plat::Window>(), screen);
        ASSERT_TRUE(app->applicationDidFinishLaunchingWithOptions());
    }
    testenv::ScopedHome home;
    std::shared_ptr<VellomiViewController> screen;
    std::unique_ptr<VellomiAppDelegate> app;
};

TEST_F(CameraHandOverTest, WithoutACameraTheImportSheetOffersLibraryAndSampleOnly) {
    // The first pass has no factory at all, the second has one that reports no camera. Both must
    // lead to the same sheet.
    for (bool installed : {false, true}) {
        SCOPED_TRACE(installed);
        auto factory = std::make_shared<FakeFactory>();
        factory->available = false;
        installCameraScreenFactory(installed ? factory : nullptr);
        launch();
        screen->pressImportBtn();
        auto sheet = plat::topActionSheet();
        ASSERT_TRUE(sheet);
        // Library, sample and cancel; a camera choice would make it four.
        EXPECT_EQ(sheet->numberOfButtons(), 3);
        sheet->clickButtonAtIndex(sheet->cancelButtonIndex());
        EXPECT_FALSE(screen->cameraSourceAvailable());
        // Gives the next pass a fresh screen. The framework calls TearDown() once more after the
        // body.
        TearDown();
    }
}

TEST_F(CameraHandOverTest, EachPathOpensAndClosesTheCameraInItsOwnWay) {
    struct Case {
        const char* systemVersion;
        std::vector<std::string> opening;
        bool viewAdded;
        std::vector<std::string> closing;
    };
    // With 4.0 the picker is made but not presented: the camera's view goes into the main screen's
    // view and startCameraForOS4() starts it, so closing logs nothing. With 3.1 the picker is
    // presented modally and closing has to dismiss it.
    const Case cases[] = {
        {"4.0", {"make screen", "parent", "delegate", "make picker", "reset", "startCameraForOS4"}, true, {}},
        {"3.1", {"make screen", "parent", "delegate", "make picker", "reset", "present animated"}, false,
         {"dismiss animated"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.systemVersion);
        // SetUp() resets the device once per test, not once per pass, so each pass sets its own
        // version.
        plat::Device::current().setSystemVersion(c.systemVersion);
        auto factory = std::make_shared<FakeFactory>();
        installCameraScreenFactory(factory);
        launch();
        const plat::ImagePtr photo = screen->m_pOriImage;
        screen->pressImportBtn();
        // Button 0 is the camera choice, offered here because the fake factory reports a camera.
        plat::topActionSheet()->clickButtonAtIndex(0);
        EXPECT_EQ(*factory->log, c.opening);
        ASSERT_TRUE(factory->lastScreen);
        EXPECT_EQ(screen->m_pCameraView, factory->lastScreen);
        EXPECT_EQ(factory->lastScreen->parent, screen.get());
        // The cast turns the screen's address into that of its delegate base, the pointer type the
        // weak reference holds, so that both sides compare as the same type.
        EXPECT_EQ(factory->lastScreen->delegate.lock().get(),
                  static_cast<CCameraViewControllerDelegate*>(screen.get()));
        // The two ways exclude each other: either the camera's view lies directly in the main view
        // and nothing is modal, or a modal controller is up and the view is not a direct child.
        EXPECT_EQ(factory->lastScreen->view()->superview() == screen->view().get(), c.viewAdded);
        EXPECT_EQ(screen->modalViewController() != nullptr, !c.viewAdded);

        // Leaving without a photo closes the camera and changes nothing else.
        factory->log->clear();
        screen->doneCloseCameraView();
        EXPECT_EQ(*factory->log, c.closing);
        EXPECT_FALSE(factory->lastScreen->view()->superview());
        EXPECT_FALSE(screen->modalViewController());
        EXPECT_EQ(screen->m_pOriImage, photo);
        // The fitting button comes on with a used photo, so after leaving without one it must
        // still be hidden.
        EXPECT_TRUE(screen->m_pBtnFitting->isHidden());
        // The screen stays until the next opening replaces it.
        EXPECT_EQ(screen->m_pCameraView, factory->lastScreen);
        TearDown();
    }
}

TEST_F(CameraHandOverTest, AUsedSampleShotIsProcessedWithFreshEffectSettings) {
    auto factory = std::make_shared<FakeFactory>();
    installCameraScreenFactory(factory);
    launch();
    screen->pressImportBtn();
    plat::topActionSheet()->clickButtonAtIndex(0);
    // What the review page's Use writes, with the sample portrait as the shot.
    screen->switchChooseDefaultImg();
    // Waits at most 120 seconds for the sample's own processing. Both that and its queued work
    // must be over before the settings are changed, or its result could be mistaken for that of
    // the hand-over.
    ASSERT_TRUE(plat::RunLoop::main().runUntil(
        [&] { return !screen->m_pProcessingThread || screen->m_pProcessingThread->isFinished(); }, 120));
    plat::RunLoop::main().runPending();
    // The screen's Documents folder is never made here, so nothing reaches a file: the values
    // hold in memory, which is what the hand-over resets.
    (void)screen->m_pSettingDataHelper->setIntData(kSettingFilterType, 3);
    (void)screen->m_pSettingDataHelper->setFloatData(kSettingSkinSmooth, 0.7f);
    screen->doneUseImage();
    EXPECT_FALSE(factory->lastScreen->view()->superview());
    EXPECT_EQ(screen->m_pSettingDataHelper->getIntData(kSettingFilterType), std::uint32_t(kFilterNoEffect));
    EXPECT_EQ(screen->m_pSettingDataHelper->getFloatData(kSettingSkinSmooth), 0.0f);
    // The sample's earlier result must be gone as soon as the hand-over returns. The same field is
    // filled again at the end of the test, once the new processing has finished and the run loop
    // has delivered it.
    EXPECT_FALSE(screen->m_pResultImage);
    EXPECT_FALSE(screen->m_pBtnFitting->isHidden());
    EXPECT_TRUE(screen->m_pBtnFitting->isEnabled());
    ASSERT_TRUE(screen->m_pImgProcesser);
    ASSERT_TRUE(plat::RunLoop::main().runUntil(
        [&] { return !screen->m_pProcessingThread || screen->m_pProcessingThread->isFinished(); }, 120));
    plat::RunLoop::main().runPending();
    EXPECT_TRUE(screen->m_pResultImage);
}

TEST_F(CameraHandOverTest, AUsedShotLeavesTheOtherButtonsToTheProcessing) {
    // Only the fitting button comes on at once; the others wait until the processing of the
    // shot has finished, so nothing can export or open a page on a result still being made.
    auto factory = std::make_shared<FakeFactory>();
    installCameraScreenFactory(factory);
    launch();
    // Makes sure the export button starts out disabled, so finding it enabled at the end is the
    // work of the processing.
    ASSERT_FALSE(screen->m_pBtnExport->isEnabled());
    screen->pressImportBtn();
    plat::topActionSheet()->clickButtonAtIndex(0);
    screen->doneUseImage();
    EXPECT_TRUE(screen->m_pBtnFitting->isEnabled());
    // The list holds the addresses of the screen's button pointers, hence the double dereference.
    // The test does not turn the run loop between doneUseImage() and these checks.
    for (const auto* b :
         {&screen->m_pBtnExport, &screen->m_pBtnFilter, &screen->m_pBtnFlash, &screen->m_pBtnSkin})
        EXPECT_FALSE((*b)->isEnabled()) << (*b)->title();
    ASSERT_TRUE(plat::RunLoop::main().runUntil(
        [&] { return !screen->m_pProcessingThread || screen->m_pProcessingThread->isFinished(); }, 120));
    plat::RunLoop::main().runPending();
    for (const auto* b :
         {&screen->m_pBtnExport, &screen->m_pBtnFilter, &screen->m_pBtnFlash, &screen->m_pBtnSkin})
        EXPECT_TRUE((*b)->isEnabled()) << (*b)->title();
}

}  // namespace
