/*
 * Launches the whole app in a throwaway home folder on a manually driven clock, then acts as the
 * user would and checks both the visible controls and the state behind them. A photo comes in
 * through the sample sheet or the library picker, is prepared on the main thread after a short
 * delay, and is processed by a worker that hands its result back through the main run loop. A test
 * therefore acts, advances the clock past the delay, and waits for the worker before it looks at
 * the result. Device facts, accelerometer, run loop and bundle folder are shared by the whole
 * process, so the fixture sets them up again before each of its tests.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "../../tools/asm_trainer/FaceAnnotations.h"
#include "app/mainscreen/VellomiViewController.h"
#include "app/startup/VellomiAppDelegate.h"
#include "platform/base/Files.h"
#include "platform/base/RunLoop.h"
#include "platform/base/TestEnv.h"
#include "platform/graphics/Image.h"
#include "platform/render/DesktopInput.h"
#include "platform/render/Renderer.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Window.h"

namespace fs = std::filesystem;
using plat::Point;

namespace {

// Holds no state: store answers Ok but keeps nothing, so a read after it still answers NotFound. A
// screen built on it starts without stored credentials, whichever test ran before.
class MemoryVault : public PasswordVault {
public:
    plat::CredentialResult read() override { return {plat::CredentialStatus::NotFound, "", ""}; }
    plat::CredentialResult store(const std::string&) override { return {plat::CredentialStatus::Ok, "", ""}; }
    plat::CredentialResult remove() override { return {plat::CredentialStatus::NotFound, "", ""}; }
};

// The main screen with the unconnected steps recorded.
class RecordingScreen : public VellomiViewController {
public:
    using VellomiViewController::VellomiViewController;
    // Answer given to the screen when it asks for a camera. Set it before pressing the import
    // button, because the sheet's buttons, and with them their indices, depend on it.
    bool camera = false;
    // Names of the overridden steps in the order they were reached. Tests compare the whole list
    // or its size, so an additional step fails them just as a missing one does.
    std::vector<std::string> steps;
    bool cameraSourceAvailable() const override { return camera; }
    void switchTakePhoto() override { steps.push_back("camera"); }
    void showFittingScreenWithSquare() override { steps.push_back("fitting-square"); }
    int saved = 0;
    // Counts the call and then lets the real method run, so the result alert still appears. A null
    // image is passed on as well but not counted, which keeps a failed save apart from a written
    // one.
    void saveImageToPhotosAlbum(const plat::ImagePtr& image) override {
        if (image) ++saved;
        VellomiViewController::saveImageToPhotosAlbum(image);
    }
    // Returning false tells the screen that the page did not open. It then has to give its buttons
    // back by itself, since no page will report that it was closed.
    bool presentFlashPage() override {
        steps.push_back("flash-page");
        return false;
    }
    // Pages that fail to open; the real pages are driven in SlideUpPagesTest.
    bool presentFilterPage() override {
        steps.push_back("filter-page");
        return false;
    }
    bool presentBeautyPage() override {
        steps.push_back("beauty-page");
        return false;
    }
};

// The folder comes from the build and its photos need not be there. Tests that cannot do without
// them check for the file and skip themselves.
const std::string kShared = OMBRIX_SHARED_DATA_DIR;
const std::string kFacePhoto = kShared + "/faces/lfpw/test/image_0001.jpg";  // 426 x 640
const std::string kNoFacePhoto = kShared + "/nonface/coffee.png";          // 600 x 400

class MainScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("OMBRIX_BUNDLE_DIR", OMBRIX_BUNDLE_DIR, 1);
        // Time now stands still until a test calls advance, which makes the 0.1 s and 0.25 s
        // delays exact. It is installed before launch so that whatever the screen schedules from
        // its start runs on this clock.
        clock = plat::RunLoop::main().useManualClock();
        // A 64-bit PC with a Debian 12 system, whatever machine runs the tests.
        plat::Device::setSystemFactsSource([] { return plat::SystemFacts{"x86_64", "12"}; });
        // Done after the facts source is set, so the device falls back to x86_64 and 12 instead of
        // a machine an earlier test chose with setMachine. Some tests leave theirs in place and
        // rely on this line.
        plat::Device::current().reset();
        plat::Accelerometer::shared().reset();
        launch();
    }
    void TearDown() override {
        plat::Device::setSystemFactsSource({});
        if (screen) {
            // Both workers are waited for before anything is taken down. What they have posted to
            // the main loop then runs below while the screen still exists, and no thread reaches
            // into the next test.
            screen->waitProcessingThread();
            screen->waitSaveAndProcessThread();
        }
        plat::RunLoop::main().runPending();
        // Visible panels are kept in one list for the process, and many have the screen as their
        // delegate. They are closed while it is alive; one left over would be the top alert of the
        // next test.
        for (auto& p : plat::visiblePanels()) p->dismissWithClickedButtonIndex(0, false);
        app.reset();
        screen.reset();
    }
    // Also called by tests in mid-run, after app and screen are reset, to act as a second start of
    // the program. The documents folder stays the same, so settings written by the first run are
    // found by the second.
    void launch() {
        fs::create_directories(documents());
        screen = std::make_shared<RecordingScreen>(std::make_shared<MemoryVault>(), documents());
        app = std::make_unique<VellomiAppDelegate>(std::make_shared<plat::Window>(), screen);
        ASSERT_TRUE(app->applicationDidFinishLaunchingWithOptions());
        ASSERT_TRUE(screen->loadError().empty()) << screen->loadError();
        window = app->window;
    }
    fs::path documents() const { return home.root() / "Documents"; }

    // Lets the preview worker finish and the main thread take its hand-overs.
    void finishProcessing() {
        // No worker at all counts as finished, so the helper can be called at any point. The
        // second argument bounds the wait, so a worker that hangs fails the assertion instead of
        // blocking the run.
        ASSERT_TRUE(plat::RunLoop::main().runUntil(
            [&] { return !screen->m_pProcessingThread || screen->m_pProcessingThread->isFinished(); }, 120));
        // The worker can report itself finished while its result still waits in the main loop's
        // queue. Without this drain m_pResultImage and the buttons could still show the state
        // before the run.
        plat::RunLoop::main().runPending();
    }
    // Index 1 is the sample as long as there is no camera: library, sample, cancel. With the
    // camera flag set, "Take Photo" takes index 0 and moves the others down, so this helper would
    // press the wrong button.
    void chooseSample() {
        screen->pressImportBtn();
        auto sheet = plat::topActionSheet();
        ASSERT_TRUE(sheet);
        sheet->clickButtonAtIndex(1);
        finishProcessing();
    }
    // Puts the file into the photo library and picks it there.
    void pickFromLibrary(const std::string& file) {
        fs::create_directories(plat::photoLibraryDirectory());
        // The file name is kept, and a test may pick the same photo several times, hence the
        // overwriting copy. When this helper returns the photo is picked but not yet prepared: the
        // caller advances the clock by 0.1 s for the preparation, or by 0.25 s where a refusal is
        // expected.
        const fs::path copy = plat::photoLibraryDirectory() / fs::path(file).filename();
        fs::copy_file(file, copy, fs::copy_options::overwrite_existing);
        screen->switchChoosePhotoFromCameraRoll();
        ASSERT_TRUE(screen->m_pPhotoPicker);
        ASSERT_TRUE(screen->m_pPhotoPicker->pick(copy));
    }
    // A button that does not exist counts as disabled, so the check can be made before the view
    // has built its controls.
    bool buttonEnabled(const std::shared_ptr<plat::Button>& b) const { return b && b->isEnabled(); }
    // Converting to a null view gives window coordinates. The tap then passes through the window's
    // own touch handling, so it also tests that the button lies where it can be hit, which calling
    // its handler would not.
    void tapCentreOf(const std::shared_ptr<plat::View>& v) {
        const plat::Rect r = v->convertRectToView(v->bounds(), nullptr);
        window->tap({r.midX(), r.midY()});
    }
    // Writes a picture of the window to look at. Nothing is compared with it, so the check fails
    // on a write error and not on a changed appearance.
    void snapshot(const std::string& name) {
        fs::create_directories(OMBRIX_TEST_OUTPUT_DIR);
        std::string error;
        EXPECT_TRUE(plat::snapshot(*window, std::string(OMBRIX_TEST_OUTPUT_DIR) + "/" + name, 1, &error)) << error;
    }

    // First of the members, so it is destroyed last: the home folder outlives the screen and app
    // that keep their files in it.
    testenv::ScopedHome home;
    std::shared_ptr<plat::ManualClock> clock;
    std::shared_ptr<RecordingScreen> screen;
    std::unique_ptr<VellomiAppDelegate> app;
    std::shared_ptr<plat::Window> window;
};

TEST_F(MainScreenTest, LaunchShowsTheBackgroundWithTheEditingButtonsOff) {
    EXPECT_EQ(plat::Window::keyWindow(), window);
    EXPECT_TRUE(screen->view()->isDescendantOf(window.get()));
    // The front of the list is the view drawn first, so the photo lies beneath all the controls.
    EXPECT_EQ(screen->view()->subviews().front(), screen->m_pScrollView);
    ASSERT_TRUE(screen->m_pImageView->image());
    EXPECT_EQ(screen->m_pImageView->image()->pixelWidth(), 320);  // background.png

    EXPECT_FALSE(buttonEnabled(screen->m_pBtnFlash));
    EXPECT_FALSE(buttonEnabled(screen->m_pBtnFilter));
    EXPECT_FALSE(buttonEnabled(screen->m_pBtnSkin));
    EXPECT_FALSE(buttonEnabled(screen->m_pBtnExport));
    EXPECT_TRUE(buttonEnabled(screen->m_pBtnImport));
    EXPECT_TRUE(buttonEnabled(screen->m_pBtnAbout));
    EXPECT_TRUE(screen->m_pBtnCompare->isHidden());
    EXPECT_TRUE(screen->m_pBtnFitting->isHidden());
    EXPECT_TRUE(screen->m_plblBefore->isHidden());
    // The busy indicator is put out of sight through its alpha and not through the hidden flag, so
    // the tests check alpha together with isAnimating.
    EXPECT_EQ(screen->m_pIndication->alpha(), 0.0f);

    EXPECT_EQ(screen->m_plblTitle->text(), "Ombrix");
    EXPECT_EQ(screen->m_plblBefore->text(), "Before");
    EXPECT_EQ(screen->m_pBtnFlash->title(), "Flash");
    EXPECT_EQ(screen->m_pBtnSkin->title(), "Beauty");
    EXPECT_EQ(screen->m_pBtnFilter->title(), "Filter");
    EXPECT_EQ(screen->m_pBtnImport->title(), "Photos");  // "x86_64" is no phone

    // The system's machine is in no row of the device table; the sample is prepared but the
    // engine is not loaded.
    EXPECT_EQ(screen->m_pstrDeviceType, "x86_64");
    // Id 0 stands for a machine the table does not know. It gets the 1600 limit, the lowest one in
    // these tests, and the camera mode is then settled by the system version, here 12.
    EXPECT_EQ(screen->m_enumIphoneDiviceID, 0);
    EXPECT_EQ(screen->m_nMaxImportImageSize, 1600);
    EXPECT_FLOAT_EQ(screen->m_fSystemVersion, 12.0f);
    EXPECT_TRUE(screen->m_bUseNewCameraMode);
    EXPECT_TRUE(screen->m_bPreviewImgIsDefault);
    EXPECT_EQ(screen->m_pZEV2FacePoints->size(), 60u);
    EXPECT_TRUE(screen->m_bFaceDetected);
    EXPECT_EQ(screen->m_nFaceCount, 1);
    ASSERT_TRUE(screen->m_pImgProcesser);
    EXPECT_TRUE(fs::exists(documents() / "Setting.plist"));
    EXPECT_EQ(screen->m_pSettingDataHelper->getIntData(kSettingFlashStrength), 1u);
    snapshot("main_screen_launch.png");
}

// The second launch reads the same settings file, so it sees what the first wrote. The effects go
// back to their start values, which for the flash is 1 and not 0: strong becomes 1, the
// black-and-white filter 0, the tone 0. The account name is no effect and has to survive.
TEST_F(MainScreenTest, EffectSettingsOfAnEarlierRunAreResetAtLaunch) {
    EXPECT_TRUE(screen->m_pSettingDataHelper->setIntData(kSettingFilterType, kFilterBW));
    EXPECT_TRUE(screen->m_pSettingDataHelper->setIntData(kSettingFlashStrength, kFlashStrong));
    EXPECT_TRUE(screen->m_pSettingDataHelper->setFloatData(kSettingSkinTone, 20));
    EXPECT_TRUE(screen->m_pSettingDataHelper->setObjectData(kSettingPicasaID, "someone"));
    app.reset();
    screen.reset();
    launch();
    CSettingDataHelper& s = *screen->m_pSettingDataHelper;
    EXPECT_EQ(s.getIntData(kSettingFilterType), 0u);
    EXPECT_EQ(s.getIntData(kSettingFlashStrength), 1u);
    EXPECT_EQ(s.getFloatData(kSettingSkinTone), 0.0f);
    EXPECT_EQ(s.getObjectData(kSettingPicasaID), "someone");
}

// Without the fixture, because each row needs a screen built after its machine and version are
// set. The rows show that names match as a whole ("iPad" is known, "iPad2,1" falls back to id 0),
// that a version keeps its first two parts ("3.1.3" gives 3.1, an empty one 0), and that the
// camera mode hangs on the machine too: iPhone1,2 stays on the old one at 4.1.
TEST(MainScreenDeviceCheck, MachineAndSystemVersionPickLimitAndCameraPath) {
    testenv::ScopedHome home;
    setenv("OMBRIX_BUNDLE_DIR", OMBRIX_BUNDLE_DIR, 1);
    plat::RunLoop::main().useManualClock();
    struct Case {
        const char* machine;
        const char* version;
        int id, limit;
        bool newCamera;
        float version_number;
        const char* importTitle;
    } cases[] = {
        {"iPhone3,1", "4.0", 5, 2592, true, 4.0f, "Camera"},
        {"iPhone1,2", "4.1", 3, 1600, false, 4.1f, "Camera"},
        {"iPhone2,1", "3.1.3", 4, 2048, false, 3.1f, "Camera"},
        {"iPod4,1", "4.2", 9, 2592, true, 4.2f, "Photos"},
        {"iPad", "4.0", 10, 2048, true, 4.0f, "Photos"},
        {"iPad2,1", "4.3", 0, 1600, true, 4.3f, "Photos"},
        {"iphone3,1", "4.0", 0, 1600, true, 4.0f, "Camera"},  // compared case-sensitively, titled by any case
        {"i386", "", 1, 2592, false, 0.0f, "Photos"},
    };
    for (const Case& c : cases) {
        plat::Device::current().setMachine(c.machine);
        plat::Device::current().setSystemVersion(c.version);
        auto screen = std::make_shared<VellomiViewController>(std::make_shared<MemoryVault>(), home.root() / "Documents");
        // Asking for the view loads it. That creates the import button whose title is read below.
        screen->view();
        EXPECT_EQ(screen->m_enumIphoneDiviceID, c.id) << c.machine;
        EXPECT_EQ(screen->m_nMaxImportImageSize, c.limit) << c.machine;
        EXPECT_EQ(screen->m_bUseNewCameraMode, c.newCamera) << c.machine << " " << c.version;
        EXPECT_FLOAT_EQ(screen->m_fSystemVersion, c.version_number) << c.version;
        EXPECT_EQ(screen->m_pBtnImport->title(), c.importTitle) << c.machine;
    }
    // Otherwise the last row, i386 with an empty version, would stay the current device for a test
    // that does not reset it.
    plat::Device::current().reset();
}

// The rows run on one screen and their order matters, since the orientation is kept between
// readings. A sideways x gives 4 or 3 by its sign, and an upright reading gives 1 for either sign
// of y. A reading with NaN changes nothing: after (0, 1) gave 1, (NaN, 0.3) leaves 1, and after
// (-0.6, 0.1) gave 3, (0.2, NaN) leaves 3.
TEST_F(MainScreenTest, AccelerometerSetsTheOrientation) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double x, y;
        int expected;
    } cases[] = {{0.5, -0.5, 4}, {-0.7, 0.2, 3}, {0.1, -0.9, 1}, {0.0, 1.0, 1}, {nan, 0.3, 1}, {-0.6, 0.1, 3}, {0.2, nan, 3}};
    for (const Case& c : cases) {
        plat::Accelerometer::shared().deliver({c.x, c.y, 0.2});
        EXPECT_EQ(screen->m_nCurOrientation, c.expected) << c.x << "," << c.y;
    }
    EXPECT_DOUBLE_EQ(plat::Accelerometer::shared().updateInterval(), 0.1);
}

TEST_F(MainScreenTest, SamplePortraitIsProcessedShownAndComparable) {
    screen->pressImportBtn();
    auto sheet = plat::topActionSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->tag(), kTagImportSheet);
    EXPECT_EQ(sheet->title(), "Choose a Photo");
    ASSERT_EQ(sheet->numberOfButtons(), 3);  // no camera: library, sample, cancel
    EXPECT_EQ(sheet->buttonTitleAtIndex(0), "Photo Library");
    EXPECT_EQ(sheet->buttonTitleAtIndex(1), "Sample Portrait");
    EXPECT_EQ(sheet->buttonTitleAtIndex(sheet->cancelButtonIndex()), "Cancel");
    sheet->clickButtonAtIndex(1);
    // Not shown before its result arrives; the buttons wait for the worker.
    EXPECT_TRUE(screen->m_bHasSetBgImage);
    finishProcessing();

    ASSERT_TRUE(screen->m_pResultImage);
    // These compare pointers, not pixels. The view, the result and the processed preview are one
    // image object, so ending a comparison means putting that same object back.
    EXPECT_EQ(screen->m_pImageView->image(), screen->m_pResultImage);
    EXPECT_EQ(screen->m_pPreviewProcessImg, screen->m_pResultImage);
    EXPECT_FALSE(screen->m_pBtnCompare->isHidden());
    EXPECT_TRUE(buttonEnabled(screen->m_pBtnCompare));
    // A loop over addresses of the members, so the buttons are looked up as they are now, after
    // the run has turned them on again.
    for (auto* b : {&screen->m_pBtnFlash, &screen->m_pBtnFilter, &screen->m_pBtnSkin, &screen->m_pBtnExport,
                    &screen->m_pBtnImport})
        EXPECT_TRUE(buttonEnabled(*b));
    EXPECT_TRUE(screen->m_pBtnFitting->isHidden());
    EXPECT_FALSE(screen->m_pIndication->isAnimating());
    EXPECT_EQ(screen->m_pIndication->alpha(), 0.0f);
    EXPECT_EQ(screen->m_pBtnFlash->title(), "Flash");
    EXPECT_EQ(screen->m_pBtnFilter->title(), "No Effect");
    // The sample never loads the fitting engine; its preview is the sample itself (240 x 320).
    EXPECT_TRUE(screen->m_bPreviewImgIsDefault);
    // Pointer equality again: the sample is small enough to be its own preview, and at 240 x 320
    // its longer side already has the fitting size, hence the ratio 1.
    EXPECT_EQ(screen->m_pPreviewOriImg, screen->m_pOriImage);
    EXPECT_FLOAT_EQ(screen->m_fZEVImgScaleRatio, 1.0f);
    // A portrait photo leaves the photo view upright.
    EXPECT_TRUE(screen->m_pScrollView->transform().isIdentity());
    snapshot("main_screen_sample.png");

    // Holding the compare button shows the unprocessed preview and the before label.
    const plat::Rect r = screen->m_pBtnCompare->convertRectToView(screen->m_pBtnCompare->bounds(), nullptr);
    // The touch is left down on purpose. The comparison lasts as long as the press, so the
    // unprocessed picture can be checked before touchUp ends it.
    window->touchDown(0, {r.midX(), r.midY()});
    EXPECT_EQ(screen->m_pImageView->image(), screen->m_pPreviewOriImg);
    EXPECT_FALSE(screen->m_plblBefore->isHidden());
    snapshot("main_screen_sample_before.png");
    window->touchUp(0);
    EXPECT_EQ(screen->m_pImageView->image(), screen->m_pPreviewProcessImg);
    EXPECT_TRUE(screen->m_plblBefore->isHidden());

    // An interruption during the comparison ends it.
    screen->doComparePressDown();
    // Starting the comparison through its handler leaves no touch behind. What ends it can then be
    // nothing but the app giving up its active state.
    app->applicationWillResignActive();
    EXPECT_EQ(screen->m_pImageView->image(), screen->m_pPreviewProcessImg);
    EXPECT_TRUE(screen->m_plblBefore->isHidden());

    // On the desktop the window losing the keyboard focus is that interruption, while the mouse
    // still holds the button down; the button comes back to use with the focus.
    plat::DesktopInput input(*window, [](float x, float y, plat::Point* p) {
        *p = {x, y};
        // Maps window positions one to one and accepts them all. The events sent below carry no
        // position, so the mapping has no part in the outcome.
        return true;
    });
    // Hands a made-up SDL event straight to the input object, so neither a real window nor the SDL
    // event queue is involved.
    auto windowEvent = [&](SDL_WindowEventID what) {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.event = Uint8(what);
        input.handle(e);
    };
    for (SDL_WindowEventID interruption : {SDL_WINDOWEVENT_FOCUS_LOST, SDL_WINDOWEVENT_MINIMIZED}) {
        SCOPED_TRACE(int(interruption));
        window->touchDown(0, {r.midX(), r.midY()});
        ASSERT_FALSE(screen->m_plblBefore->isHidden());
        windowEvent(interruption);
        EXPECT_EQ(screen->m_pImageView->image(), screen->m_pPreviewProcessImg);
        EXPECT_TRUE(screen->m_plblBefore->isHidden());
        // The mouse is released after the interruption has already ended the comparison, so this
        // release must not disturb the state. After the focus returns, the second press proves
        // that the button was not left stuck.
        window->touchUp(0);
        windowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
        window->touchDown(0, {r.midX(), r.midY()});
        EXPECT_EQ(screen->m_pImageView->image(), screen->m_pPreviewOriImg);
        window->touchUp(0);
    }
}

TEST_F(MainScreenTest, ImportSheetWithACameraAndItsCancel) {
    screen->camera = true;
    screen->pressImportBtn();
    auto sheet = plat::topActionSheet();
    ASSERT_EQ(sheet->numberOfButtons(), 4);
    EXPECT_EQ(sheet->buttonTitleAtIndex(0), "Take Photo");
    sheet->clickButtonAtIndex(0);
    // The whole list is compared, so the camera step has to be the single thing that happened. The
    // cancel below is then checked by the count staying at 1.
    EXPECT_EQ(screen->steps, std::vector<std::string>{"camera"});

    screen->pressImportBtn();
    sheet = plat::topActionSheet();
    sheet->clickButtonAtIndex(sheet->cancelButtonIndex());
    EXPECT_EQ(screen->steps.size(), 1u);
    EXPECT_FALSE(screen->m_pPhotoPicker);
    // The launch background does not count: the flag turns true when a photo has been chosen,
    // although the view has been showing a picture since the start.
    EXPECT_FALSE(screen->m_bHasSetBgImage);

    // Only the import sheet is answered by this handler: no button of another sheet takes a
    // photo, opens the library or the camera.
    plat::ActionSheet other("x", screen, "Cancel", "", {"a", "b", "c"});
    // On the import sheet these indices would take a photo, open the library or load the sample.
    // The foreign sheet was not given the import tag, and that is what the handler has to look at
    // before it trusts an index.
    for (int index = 0; index < 3; ++index) {
        screen->actionSheetClickedButtonAtIndex(&other, index);
        EXPECT_EQ(screen->steps.size(), 1u) << index;
        EXPECT_FALSE(screen->m_pPhotoPicker) << index;
        EXPECT_FALSE(screen->modalViewController()) << index;
        EXPECT_FALSE(screen->m_bHasSetBgImage) << index;
    }
}

TEST_F(MainScreenTest, LibraryPhotoWithAFaceIsFittedFramedAndProcessed) {
    if (!fs::exists(kFacePhoto)) GTEST_SKIP() << "no shared photos";
    pickFromLibrary(kFacePhoto);
    // The busy indicator runs at once, the preparation 0.1 s later.
    EXPECT_TRUE(screen->m_pIndication->isAnimating());
    EXPECT_FALSE(buttonEnabled(screen->m_pBtnImport));
    EXPECT_FALSE(screen->modalViewController());
    EXPECT_EQ(screen->m_nTakePhotoOrientation, 1);
    // Exactly the delay of the preparation. Reading the file, finding the face and making the
    // working copies all happen inside this call on the main thread; only the effects are left to
    // the worker.
    plat::RunLoop::main().advance(0.1);

    EXPECT_FALSE(screen->m_bPreviewImgIsDefault);
    EXPECT_TRUE(screen->m_bFaceDetected);
    EXPECT_EQ(screen->m_nFaceCount, 1);
    EXPECT_EQ(screen->m_pZEV2FacePoints->size(), 60u);
    // 426 x 640 is its own preview; the fitting copy's longer side is 320.
    EXPECT_EQ(screen->m_pPreviewOriImg, screen->m_pOriImage);
    // 640 is brought down to 320, so 426 becomes 213 and the ratio, fitting copy over preview, is
    // 320 / 640 = 0.5.
    EXPECT_EQ(screen->m_pResizedZEVImage->pixelHeight(), 320);
    EXPECT_EQ(screen->m_pResizedZEVImage->pixelWidth(), 213);
    EXPECT_FLOAT_EQ(screen->m_fZEVImgScaleRatio, 0.5f);
    // The shape model is trained, and its accuracy measured, on this very copy: brightened by
    // the light adjustment, then scaled.
    const plat::ImagePtr trained = face_data::makeFittingCopy(plat::Image::decodeFile(kFacePhoto), nullptr);
    ASSERT_TRUE(trained);
    ASSERT_EQ(trained->pixelWidth(), 213);
    const plat::ImagePtr fitted = screen->m_pResizedZEVImage;
    for (int y = 0; y < 320; ++y) {
        // Compared row by row because the two images may have different row lengths in memory;
        // only the 213 x 4 bytes of real pixels count. The assertion stops at the first wrong row
        // instead of reporting up to 320 of them.
        ASSERT_TRUE(std::equal(fitted->pixels() + y * fitted->bytesPerRow(),
                               fitted->pixels() + y * fitted->bytesPerRow() + 213 * 4,
                               trained->pixels() + y * trained->bytesPerRow()))
            << "row " << y;
    }
    EXPECT_FALSE(screen->m_pBtnFitting->isHidden());
    EXPECT_TRUE(plat::visiblePanels().empty());

    // The face frame, mapped into the photo view, shows for a second and fades out.
    EXPECT_EQ(screen->m_pFaceRectView->alpha(), 1.0f);
    const plat::Rect face = screen->m_pFaceRectView->frame();
    // The photo fills the 380 points of height, so it is 380 x 426 / 640 = 252.94 wide and leaves
    // 33.53 free on either side. One fitting-copy pixel becomes 380 / 320 = 1.1875 points, and
    // 252.94 / 213 is the same factor. The expected frame is the box held by m_ZEVFit times this
    // factor, moved right by the margin.
    const float shownWidth = 380.0f * 426.0f / 640.0f;
    EXPECT_NEAR(face.origin.x, (320 - shownWidth) / 2 + m_ZEVFit.getFaceOriX() * 380.0f / 320.0f, 1e-3);
    EXPECT_NEAR(face.size.height, m_ZEVFit.getFaceHeight() * shownWidth / 213.0f, 1e-3);
    EXPECT_GT(face.size.width, 40.0f);
    EXPECT_GE(face.origin.x, 0.0f);
    EXPECT_LE(face.origin.x + face.size.width, 320.0f);
    finishProcessing();
    ASSERT_TRUE(screen->m_pResultImage);
    EXPECT_EQ(screen->m_pImageView->image(), screen->m_pResultImage);
    EXPECT_TRUE(buttonEnabled(screen->m_pBtnSkin));
    EXPECT_TRUE(buttonEnabled(screen->m_pBtnFitting));
    EXPECT_FALSE(screen->m_pIndication->isAnimating());
    snapshot("main_screen_library_face.png");
    plat::RunLoop::main().advance(0.5);
    EXPECT_EQ(screen->m_pFaceRectView->alpha(), 1.0f);
    // After the full second the alpha is set to 0 at once and the layer carries an animation of
    // 0.5 s that makes the change visible. That is why the value reads 0 here while the fade is
    // still to be found on the layer.
    plat::RunLoop::main().advance(0.5);
    EXPECT_EQ(screen->m_pFaceRectView->alpha(), 0.0f);
    const plat::Animation* fade = screen->m_pFaceRectView->layer().animationForKey("moveField.alpha");
    ASSERT_TRUE(fade);
    EXPECT_DOUBLE_EQ(fade->duration, 0.5);
}

TEST_F(MainScreenTest, LandscapePhotoWithoutAFaceTurnsTheViewAndOffersManualFitting) {
    if (!fs::exists(kNoFacePhoto)) GTEST_SKIP() << "no shared photos";
    pickFromLibrary(kNoFacePhoto);
    // Set when the photo is picked, before the delayed preparation: 3 for a picture wider than
    // high, where the upright face photo gave 1.
    EXPECT_EQ(screen->m_nTakePhotoOrientation, 3);
    plat::RunLoop::main().advance(0.1);
    EXPECT_FALSE(screen->m_bFaceDetected);
    EXPECT_EQ(screen->m_nFaceCount, 0);
    EXPECT_TRUE(screen->m_pZEV2FacePoints->empty());
    // Turned a quarter, filling the photo area.
    const plat::AffineTransform t = screen->m_pScrollView->transform();
    // For a turn by a quarter, b is the sine and a the cosine: 1 and 0. The scroll view's frame is
    // what the turned view covers on screen, 320 x 380, while the image view inside still measures
    // itself unturned as 380 x 320.
    EXPECT_NEAR(t.b, 1.0f, 1e-6);
    EXPECT_NEAR(t.a, 0.0f, 1e-6);
    EXPECT_EQ(screen->m_pScrollView->frame(), plat::Rect(0, 44, 320, 380));
    EXPECT_EQ(screen->m_pImageView->frame(), plat::Rect(0, 0, 380, 320));

    // The alert is already up while the worker still runs. A missing face therefore does not hold
    // back the processing, and flash stays usable below while beauty, which needs a face, does
    // not.
    auto alert = plat::topAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert, screen->m_pCautionAlert);
    EXPECT_EQ(alert->tag(), kTagCautionAlert);
    EXPECT_EQ(alert->title(), "No Face Found");
    ASSERT_EQ(alert->numberOfButtons(), 2);
    EXPECT_EQ(alert->buttonTitleAtIndex(0), "Cancel");
    EXPECT_EQ(alert->buttonTitleAtIndex(1), "OK");
    finishProcessing();
    EXPECT_FALSE(buttonEnabled(screen->m_pBtnSkin));
    EXPECT_TRUE(buttonEnabled(screen->m_pBtnFlash));
    ASSERT_TRUE(screen->m_pResultImage);
    snapshot("main_screen_no_face.png");

    // A second no-face photo while the alert is up shows no second alert.
    pickFromLibrary(kNoFacePhoto);
    plat::RunLoop::main().advance(0.1);
    // Still the first alert, which is answered further down. The screen has to remember the one it
    // shows, or a series of faceless photos would stack alerts on each other.
    EXPECT_EQ(plat::visiblePanels().size(), 1u);
    finishProcessing();
    alert->clickButtonAtIndex(0);
    EXPECT_TRUE(screen->steps.empty());

    pickFromLibrary(kNoFacePhoto);
    plat::RunLoop::main().advance(0.1);
    ASSERT_TRUE(plat::topAlert());
    // The first alert was dismissed, so a new object is expected. This shows that the screen lets
    // go of an answered alert instead of staying silent from then on.
    EXPECT_NE(plat::topAlert(), alert);
    finishProcessing();
    plat::topAlert()->clickButtonAtIndex(1);
    EXPECT_EQ(screen->steps, std::vector<std::string>{"fitting-square"});
}

TEST_F(MainScreenTest, OversizedAndUnreadablePhotosAreRefusedAndChangeNothing) {
    // The limit is worked out from the machine at launch, so changing the machine takes a fresh
    // start of app and screen to have an effect.
    plat::Device::current().setMachine("iPhone1,1");  // the 1600 limit
    app.reset();
    screen.reset();
    launch();
    chooseSample();
    const plat::ImagePtr before = screen->m_pOriImage;

    const fs::path folder = home.root() / "made";
    fs::create_directories(folder);
    auto grey = [](int w, int h) {
        return plat::Image::fromRGBA(w, h, std::vector<std::uint8_t>(std::size_t(w) * std::size_t(h) * 4, 128));
    };
    // One pixel over the 1600 limit on the longer side. At 1601 x 900 it has about 1.44 million
    // pixels, so it is the side length that gets it refused.
    ASSERT_TRUE(grey(1601, 900)->writeJPEG((folder / "big.jpg").string(), 0.8f));
    pickFromLibrary((folder / "big.jpg").string());
    EXPECT_TRUE(plat::visiblePanels().empty());
    plat::RunLoop::main().advance(0.25);
    auto alert = plat::topAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->tag(), 0);
    EXPECT_EQ(alert->title(), "Ombrix");
    EXPECT_EQ(alert->message(), "This photo is too large. Please choose a photo of at most 2 megapixels.");
    EXPECT_EQ(alert->buttonTitleAtIndex(0), "OK");
    EXPECT_TRUE(screen->modalViewController());  // the picker stays for another choice
    EXPECT_EQ(screen->m_pOriImage, before);
    alert->clickButtonAtIndex(0);

    // A file whose header reads but whose data is cut off.
    std::vector<std::uint8_t> bytes;
    ASSERT_TRUE(grey(400, 300)->encodeJPEG(0.8f, &bytes));
    // A third of the file keeps the header, so 400 x 300 is read and passes the size check. The
    // failure then comes from decoding, which is the other message.
    bytes.resize(bytes.size() / 3);
    ASSERT_TRUE(plat::writeFileAtomically(folder / "cut.jpg", bytes));
    pickFromLibrary((folder / "cut.jpg").string());
    plat::RunLoop::main().advance(0.25);
    alert = plat::topAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->message(), "This photo cannot be read. Please choose another one.");
    // The same object as before the pick: a photo that fails is dropped before it replaces
    // anything of the current one.
    EXPECT_EQ(screen->m_pOriImage, before);
    EXPECT_FALSE(screen->m_pIndication->isAnimating());
    EXPECT_TRUE(buttonEnabled(screen->m_pBtnImport));
    alert->clickButtonAtIndex(0);
    screen->m_pPhotoPicker->cancel();
    EXPECT_FALSE(screen->modalViewController());

    // The limit's megapixels in the message.
    for (auto [limit, mp] : {std::pair{2048, "3"}, {2592, "5"}, {1600, "2"}, {0, "2"}}) {
        // Set straight on the screen to go through the wording without four machines. The limit 0,
        // which no row of the device check has, falls back to the same text as 1600.
        screen->m_nMaxImportImageSize = limit;
        screen->showErrorMsg();
        // The space after the number is part of the search, so "2" cannot match the beginning of a
        // longer number.
        EXPECT_NE(plat::topAlert()->message().find(std::string("at most ") + mp + " "), std::string::npos) << limit;
        plat::topAlert()->clickButtonAtIndex(0);
    }
}

TEST_F(MainScreenTest, HostilePicturesGiveTheirAlertAndChangeNothing) {
    const std::string hostile = kShared + "/hostile/";
    if (!fs::exists(hostile)) GTEST_SKIP() << "no shared data";
    plat::Device::current().setMachine("iPhone1,1");  // the 1600 limit
    app.reset();
    screen.reset();
    launch();
    chooseSample();
    const plat::ImagePtr before = screen->m_pOriImage;
    auto readBytes = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
    };
    // The files as they are declare 16384 x 16384: too large, told from the header. Declaring
    // 1200 x 900 instead, their data still cannot hold the picture: cannot be read.
    auto declaring1200x900 = [&](const std::string& name) {
        // Works on a copy in memory and writes it under a name of its own, so the shared file is
        // left alone and the two copies do not overwrite each other in the photo library. 1200 x
        // 900 lies under the 1600 limit, so these files pass the size check and get as far as the
        // decoder.
        std::vector<std::uint8_t> b = readBytes(hostile + name);
        if (name.ends_with(".bmp")) {
            // Width and height are stored with the low byte first: 1200 is 0x04B0, written as B0
            // 04 00 00, and 900 is 0x0384, written as 84 03 00 00.
            b[18] = 1200 & 255, b[19] = 1200 >> 8, b[20] = b[21] = 0;
            b[22] = 900 & 255, b[23] = 900 >> 8, b[24] = b[25] = 0;
        } else {
            // A fixed place that fits the two JPEG files used here; if they are made anew it has
            // to be found again. JPEG puts the height first and the high byte first, so 900 is
            // written as 03 84 and 1200 as 04 B0.
            const std::size_t sof = 0xA3;  // the frame header's height and width
            b[sof] = 900 >> 8, b[sof + 1] = 900 & 255, b[sof + 2] = 1200 >> 8, b[sof + 3] = 1200 & 255;
        }
        const fs::path made = home.root() / ("declared_" + name);
        EXPECT_TRUE(plat::writeFileAtomically(made, b));
        return made.string();
    };
    const std::pair<std::string, const char*> cases[] = {
        {hostile + "tiny_huge.png", "This photo is too large. Please choose a photo of at most 2 megapixels."},
        {hostile + "tiny_huge_baseline.jpg", "This photo is too large. Please choose a photo of at most 2 megapixels."},
        {hostile + "tiny_huge_progressive.jpg", "This photo is too large. Please choose a photo of at most 2 megapixels."},
        {hostile + "tiny_huge_rle.bmp", "This photo is too large. Please choose a photo of at most 2 megapixels."},
        {declaring1200x900("tiny_huge_rle.bmp"), "This photo cannot be read. Please choose another one."},
        {declaring1200x900("tiny_huge_baseline.jpg"), "This photo cannot be read. Please choose another one."},
        {declaring1200x900("tiny_huge_progressive.jpg"), "This photo cannot be read. Please choose another one."},
    };
    for (const auto& [file, message] : cases) {
        SCOPED_TRACE(file);
        pickFromLibrary(file);
        plat::RunLoop::main().advance(0.25);
        auto alert = plat::topAlert();
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->message(), message);
        // Checked after every file, so a picture that slips through is reported under its own name
        // and not at the end of the list.
        EXPECT_EQ(screen->m_pOriImage, before);
        alert->clickButtonAtIndex(0);
        screen->m_pPhotoPicker->cancel();
    }
}

TEST_F(MainScreenTest, EveryOfferedFileGivesThePhotoOrAMessage) {
    chooseSample();
    const plat::ImagePtr before = screen->m_pOriImage;
    const fs::path folder = home.root() / "made";
    fs::create_directories(folder);
    ASSERT_TRUE(plat::writeFileAtomically(folder / "empty.jpg", std::string_view()));
    ASSERT_TRUE(plat::writeFileAtomically(folder / "notes.png", std::string_view("a text file, not a photo\n")));
    ASSERT_TRUE(plat::writeFileAtomically(folder / "short.bmp", std::string_view("BM")));
    const std::string readError = "This photo cannot be read. Please choose another one.";
    const std::string tooLarge = "This photo is too large.";
    struct Case {
        std::string file;
        // A reference, so it has to name a string that outlives the list, as the two above do. A
        // literal in a row would create a temporary string that is gone by the time the loop reads
        // it.
        const std::string& message;
    };
    std::vector<Case> cases = {{(folder / "empty.jpg").string(), readError},
                               {(folder / "notes.png").string(), readError},
                               {(folder / "short.bmp").string(), readError}};
    // Each declares an enormous picture: refused by its size before anything is decoded.
    for (const char* name : {"tiny_huge.png", "tiny_huge_baseline.jpg", "tiny_huge_progressive.jpg", "tiny_huge_rle.bmp"})
        if (fs::exists(kShared + "/hostile/" + name)) cases.push_back({kShared + "/hostile/" + name, tooLarge});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        pickFromLibrary(c.file);
        plat::RunLoop::main().advance(0.25);
        auto alert = plat::topAlert();
        ASSERT_TRUE(alert);
        // Compares as much of the message as the row gives. The text for large photos goes on with
        // the megapixels of the current limit, which this test leaves open.
        EXPECT_EQ(alert->message().substr(0, c.message.size()), c.message);
        EXPECT_EQ(screen->m_pOriImage, before);
        EXPECT_TRUE(screen->modalViewController());  // the picker stays for another choice
        alert->clickButtonAtIndex(0);
        screen->m_pPhotoPicker->cancel();
    }
}

TEST_F(MainScreenTest, PhotosTooThinToWorkOnAreRefusedBeforeAnythingChanges) {
    // With the usual 1600 limit the 2000 pixel row would be refused for its size. Raising it
    // leaves thinness as the one reason.
    screen->m_nMaxImportImageSize = 2592;
    chooseSample();
    // The objects of the current photo are kept so that each can be compared by pointer
    // afterwards. A refusal has to come before the first of them is replaced, or the screen would
    // hold parts of two photos.
    const plat::ImagePtr ori = screen->m_pOriImage, preview = screen->m_pPreviewOriImg,
                         fitting = screen->m_pResizedZEVImage;
    const auto points = screen->m_pZEV2FacePoints;
    const auto processor = screen->m_pImgProcesser;
    const fs::path folder = home.root() / "thin";
    fs::create_directories(folder);
    // 2000 x 1 and 1600 x 2 have no row left at preview size; 1000 x 3 keeps two rows there but
    // none in the fitting copy; 1000 x 4 keeps one row in each and is taken.
    const struct { int w, h; bool taken; } cases[] = {{2000, 1, false}, {1600, 2, false}, {1000, 3, false}, {1000, 4, true}};
    // Sizes are cut down, not rounded. 1600 x 2 at 760 wide would have 0.95 rows, so none. 1000 x
    // 3 has 2.28, so 2, but at 320 wide those are 0.84, again none. 1000 x 4 keeps at least one
    // row all the way to the fitting copy.
    for (const auto& c : cases) {
        const std::string name = std::to_string(c.w) + "x" + std::to_string(c.h);
        const fs::path file = folder / (name + ".png");
        ASSERT_TRUE(plat::Image::fromRGBA(c.w, c.h, std::vector<std::uint8_t>(std::size_t(c.w) * c.h * 4, 128))
                        ->writePNG(file.string()));
        pickFromLibrary(file.string());
        plat::RunLoop::main().advance(0.25);
        // The accepted size stands last in the list because it replaces the photo. A refused size
        // after it would be compared with objects that are no longer current.
        if (c.taken) {
            EXPECT_NE(screen->m_pOriImage, ori) << name;
            finishProcessing();
            EXPECT_EQ(screen->m_pResizedZEVImage->pixelHeight(), 1) << name;
            continue;
        }
        auto alert = plat::topAlert();
        ASSERT_TRUE(alert) << name;
        EXPECT_EQ(alert->message(), "This photo cannot be read. Please choose another one.") << name;
        EXPECT_EQ(screen->m_pOriImage, ori) << name;
        EXPECT_EQ(screen->m_pPreviewOriImg, preview) << name;
        EXPECT_EQ(screen->m_pResizedZEVImage, fitting) << name;
        EXPECT_EQ(screen->m_pZEV2FacePoints, points) << name;
        EXPECT_EQ(screen->m_pImgProcesser, processor) << name;
        EXPECT_FALSE(screen->m_pIndication->isAnimating()) << name;
        EXPECT_TRUE(screen->modalViewController()) << name << ": the picker stays for another choice";
        alert->clickButtonAtIndex(0);
        screen->m_pPhotoPicker->cancel();
    }
}

TEST_F(MainScreenTest, ASampleThatCannotBeReadKeepsTheCurrentPhoto) {
    if (!fs::exists(kFacePhoto)) GTEST_SKIP() << "no shared photos";
    pickFromLibrary(kFacePhoto);
    plat::RunLoop::main().advance(0.1);
    finishProcessing();
    const plat::ImagePtr ori = screen->m_pOriImage;
    const auto points = screen->m_pZEV2FacePoints;
    ASSERT_EQ(points->size(), 60u);
    // A bundle whose sample is damaged (the texts are the real ones).
    const fs::path bundle = home.root() / "bundle";
    fs::create_directories(bundle);
    fs::copy_file(fs::path(OMBRIX_BUNDLE_DIR) / "Localizable.strings", bundle / "Localizable.strings");
    // The first bytes of a JPEG and nothing more, so the file is found and looks like the right
    // kind but gives no picture. The texts are copied along because the alert takes its message
    // from this bundle.
    ASSERT_TRUE(plat::writeFileAtomically(bundle / "Default_Tamsio.jpg", std::vector<std::uint8_t>{0xFF, 0xD8, 0xFF}));
    setenv("OMBRIX_BUNDLE_DIR", bundle.c_str(), 1);
    screen->switchChooseDefaultImg();
    // Put back before the first assertion that can leave the test early. Otherwise later code
    // could go on looking for its resources in a folder that is removed with the home.
    setenv("OMBRIX_BUNDLE_DIR", OMBRIX_BUNDLE_DIR, 1);
    // No clock step is needed: the sample is loaded inside the call, unlike a library photo.
    auto alert = plat::topAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->message(), "This photo cannot be read. Please choose another one.");
    EXPECT_EQ(screen->m_pOriImage, ori);
    EXPECT_EQ(screen->m_pZEV2FacePoints, points);
    EXPECT_EQ(points->size(), 60u);
    EXPECT_FALSE(screen->m_pBtnFitting->isHidden()) << "still the library photo's fitting button";
    alert->clickButtonAtIndex(0);
}

TEST_F(MainScreenTest, UnloadingTheViewStopsAndWaitsForRunningWorkers) {
    chooseSample();
    screen->startProcessingThread();
    screen->startSaveAndProcessThread();
    // Copies of the pointers keep the thread objects alive. The unload clears the screen's own
    // members, and the cancelled and finished flags could not be asked for without these.
    const auto preview = screen->m_pProcessingThread, save = screen->m_pSaveAndProcessThread;
    ASSERT_TRUE(preview && save);
    screen->unloadView();
    EXPECT_FALSE(screen->m_pProcessingThread);
    EXPECT_FALSE(screen->m_pSaveAndProcessThread);
    EXPECT_TRUE(preview->isCancelled());
    EXPECT_TRUE(save->isCancelled());
    EXPECT_TRUE(preview->isFinished()) << "the unload waited for the preview worker";
    EXPECT_TRUE(save->isFinished()) << "the unload waited for the save worker";
    // Runs whatever the two workers had posted before they stopped. Their hand-overs now meet a
    // screen without a view and have to cope with that.
    plat::RunLoop::main().runPending();
    // Asking for the view loads it again, so the test ends with the screen in its window as it
    // began.
    window->addSubview(screen->view());
}

TEST_F(MainScreenTest, WorkingSizesOfAPhoto) {
    // The longer side is brought down to 760 for the preview and then set to 320 for the fitting
    // copy: 3264 x 2448 gives 760 x 570, then 320 x 240. 700 x 500 is its own preview and gives
    // 228.57 rows, cut to 228. Small photos are not enlarged for the preview but are for the
    // fitting copy: 100 x 50 becomes 320 x 160, ratio 3.2.
    struct Case {
        int w, h;
        int previewW, previewH;
        bool ownPreview;
        int fitW, fitH;
        float ratio;
    } cases[] = {
        {3264, 2448, 760, 570, false, 320, 240, 320.0f / 760.0f},
        {2448, 3264, 570, 760, false, 240, 320, 320.0f / 760.0f},
        {700, 500, 700, 500, true, 320, 228, 320.0f / 700.0f},
        {760, 760, 760, 760, true, 320, 320, 320.0f / 760.0f},
        {320, 240, 320, 240, true, 320, 240, 1.0f},
        {100, 50, 100, 50, true, 320, 160, 3.2f},
    };
    for (const Case& c : cases) {
        auto photo = plat::Image::fromRGBA(c.w, c.h, std::vector<std::uint8_t>(std::size_t(c.w) * std::size_t(c.h) * 4, 200));
        ASSERT_TRUE(photo);
        // Stored in the member before the next step, because the fitting size and ratio are worked
        // out from the preview found there.
        screen->m_pPreviewOriImg = screen->generatePreviewSizeImage(photo);
        ASSERT_TRUE(screen->m_pPreviewOriImg);
        EXPECT_EQ(screen->m_pPreviewOriImg == photo, c.ownPreview) << c.w << "x" << c.h;
        EXPECT_EQ(screen->m_pPreviewOriImg->pixelWidth(), c.previewW) << c.w << "x" << c.h;
        EXPECT_EQ(screen->m_pPreviewOriImg->pixelHeight(), c.previewH) << c.w << "x" << c.h;
        // The fitting copy's size always comes from the preview, whatever image is given.
        screen->generateZEVSizeImgWithOriImg(photo);
        EXPECT_EQ(screen->m_pResizedZEVImage->pixelWidth(), c.fitW) << c.w << "x" << c.h;
        EXPECT_EQ(screen->m_pResizedZEVImage->pixelHeight(), c.fitH) << c.w << "x" << c.h;
        EXPECT_FLOAT_EQ(screen->m_fZEVImgScaleRatio, c.ratio) << c.w << "x" << c.h;
        // A preview whose longer side is already 320 is used unchanged.
        EXPECT_EQ(screen->m_pResizedZEVImage == photo, c.w == 320 && c.h == 240);
    }
    // Shown at most 960 on its longer side.
    auto large = plat::Image::fromRGBA(2000, 1000, std::vector<std::uint8_t>(std::size_t(2000) * 1000 * 4, 90));
    screen->setBGImage(large);
    EXPECT_EQ(screen->m_pImageView->image()->pixelWidth(), 960);
    EXPECT_EQ(screen->m_pImageView->image()->pixelHeight(), 480);
    EXPECT_TRUE(screen->m_bHasSetBgImage);
    // A square photo turns the view; -pi/2 for the other landscape turn.
    screen->m_nTakePhotoOrientation = 4;
    screen->setBGImage(plat::Image::fromRGBA(50, 50, std::vector<std::uint8_t>(50 * 50 * 4, 90)));
    EXPECT_NEAR(screen->m_pScrollView->transform().b, -1.0f, 1e-6);
}

TEST_F(MainScreenTest, APreviewRunOutlivesTheScreenMovingToANewPointList) {
    chooseSample();
    // A run on the sample's processor while the screen drops the list it was made from.
    screen->startProcessingThread();
    screen->m_pZEV2FacePoints = std::make_shared<std::vector<std::string>>();
    // A weak pointer watches the old processor without keeping it alive. Once the screen has taken
    // the new one, only the running worker may hold the old, so it has to be gone after the run;
    // if it is not, something still clings to it.
    std::weak_ptr<CImageProcessHelper> old = screen->m_pImgProcesser;
    screen->m_pImgProcesser = VellomiViewController::processorFromFittedPoints(
        screen->m_pPreviewOriImg, screen->m_pResizedZEVImage, screen->m_pZEV2FacePoints, 1.0f, false, false);
    finishProcessing();
    EXPECT_TRUE(old.expired());
    ASSERT_TRUE(screen->m_pResultImage);
    // The new processor has no face; its run goes on without the face steps.
    screen->startProcessingThread();
    finishProcessing();
    EXPECT_TRUE(screen->m_pResultImage);
}

TEST_F(MainScreenTest, DoubleTapZoomsInAndBackAndTwoFingersLetTheViewZoom) {
    chooseSample();
    // The middle of the photo area, which starts at 44 and is 380 high: 44 + 190 = 234.
    const Point centre{160, 234};
    window->doubleTap(centre);
    EXPECT_FLOAT_EQ(screen->m_pScrollView->zoomScale(), 2.0f);
    EXPECT_TRUE(screen->m_bTapScale);
    window->doubleTap(centre);
    EXPECT_FLOAT_EQ(screen->m_pScrollView->zoomScale(), 1.0f);
    EXPECT_FALSE(screen->m_bTapScale);
    // Back at normal size, touches go to the contents without a delay again. The two-finger part
    // below expects the opposite while a zoom is allowed.
    EXPECT_FALSE(screen->m_pScrollView->delaysContentTouches);
    window->doubleTap(centre);
    EXPECT_FLOAT_EQ(screen->m_pScrollView->zoomScale(), 2.0f);
    plat::RunLoop::main().advance(1.0);

    // A new photo (here the sample again) resets the zoom.
    chooseSample();
    screen->setZoomStatus(false);
    EXPECT_FLOAT_EQ(screen->m_pScrollView->zoomScale(), 1.0f);
    EXPECT_FALSE(screen->m_bTapScale);

    window->touchDown(0, {100, 200});
    window->touchDown(1, {220, 300});
    // The second finger alone makes the difference: with both down the screen lets the scroll view
    // hold back and cancel touches, so that it can take them as a pinch.
    EXPECT_TRUE(screen->m_bTapScale);
    EXPECT_TRUE(screen->m_pScrollView->delaysContentTouches);
    EXPECT_TRUE(screen->m_pScrollView->canCancelContentTouches);
    window->touchUp(0);
    window->touchUp(1);

    // The zoom rectangle is centred on the point, the frame shrunk by the scale.
    EXPECT_EQ(screen->zoomRectForScale(2.0f, {100, 100}), plat::Rect(20, 5, 160, 190));
}

TEST_F(MainScreenTest, PagesThatCannotOpenGiveTheButtonsBackWithoutProcessing) {
    chooseSample();
    // Kept to be compared after each tap. A new run would replace the pointer, so its staying the
    // same proves that nothing was processed for a page that did not open.
    const auto worker = screen->m_pProcessingThread;
    tapCentreOf(screen->m_pBtnFlash);
    EXPECT_EQ(screen->steps, std::vector<std::string>{"flash-page"});
    // Noted before the page opens, so that applying the page can tell whether the flash setting
    // was changed.
    EXPECT_EQ(screen->m_nLastFlashSetting, 1);
    EXPECT_TRUE(buttonEnabled(screen->m_pBtnImport));
    EXPECT_EQ(screen->m_pBtnCompare->alpha(), 1.0f);
    EXPECT_EQ(screen->m_pProcessingThread, worker);
    tapCentreOf(screen->m_pBtnFilter);
    tapCentreOf(screen->m_pBtnSkin);
    EXPECT_TRUE(buttonEnabled(screen->m_pBtnSkin));
    EXPECT_EQ(screen->m_pProcessingThread, worker);
}

TEST_F(MainScreenTest, PageAppliesTitleTheButtonsAndRunTheSettingsThroughTheProcessor) {
    chooseSample();
    CSettingDataHelper& s = *screen->m_pSettingDataHelper;
    // The rows build on each other: the third has unknown numbers and must keep the titles the
    // second one set. The slider step is the smoothing times 5, so 0.5 gives 2.5 and 0.2 gives 1.
    // Flash 0 turns the flash off, and the other numbers are passed on as its strength.
    struct Case {
        std::uint32_t flash, filter;
        float smooth;
        bool flashOn;
        std::int32_t strength;
        float step;
        const char* flashTitle;
        const char* filterTitle;
    } cases[] = {
        {0, 10, 0.5f, false, 1, 2.5f, "No Flash", "B&W"},
        {2, 7, 0.3f, true, 2, 1.5f, "Strong", "Sepia 1"},
        {3, 12, 1.0f, true, 3, 5.0f, "Strong", "Sepia 1"},  // unknown numbers keep the titles
        {1, 0, 0.2f, true, 1, 1.0f, "Flash", "No Effect"},
    };
    for (const Case& c : cases) {
        // Stands in for opening the flash page, which would note the current value. It has to be
        // read before the new one is stored, or no change would be seen.
        screen->m_nLastFlashSetting = int(s.getIntData(kSettingFlashStrength));
        EXPECT_TRUE(s.setIntData(kSettingFlashStrength, c.flash));
        EXPECT_TRUE(s.setIntData(kSettingFilterType, c.filter));
        EXPECT_TRUE(s.setFloatData(kSettingSkinSmooth, c.smooth));
        screen->doneApplyFlash();
        EXPECT_EQ(screen->m_bCheckFlashChange, int(c.flash) != screen->m_nLastFlashSetting);
        EXPECT_TRUE(screen->m_pBtnCompare->isHidden());
        finishProcessing();
        screen->doneApplyFilterPageSetting();
        // Applying the filter page cannot have changed the flash, so the mark left by the flash
        // page has to be cleared here, even though the flash settings are the same as a moment
        // ago.
        EXPECT_FALSE(screen->m_bCheckFlashChange);
        finishProcessing();
        const CImageProcessHelper& p = *screen->m_pImgProcesser;
        EXPECT_EQ(p.m_bFlash, c.flashOn) << c.flash;
        EXPECT_EQ(p.m_nFlashStrength, c.strength) << c.flash;
        EXPECT_EQ(p.m_nFilterType, c.filter);
        EXPECT_FLOAT_EQ(p.m_fSmoothSliderStep, c.step) << c.smooth;
        EXPECT_EQ(screen->m_pBtnFlash->title(), c.flashTitle) << c.flash;
        EXPECT_EQ(screen->m_pBtnFilter->title(), c.filterTitle) << c.filter;
        EXPECT_FALSE(screen->m_pBtnCompare->isHidden());
    }
    // Two applies in quick succession: the second waits for the first run, whose result shows first.
    screen->doneApplyBeautyPageSetting();
    const auto first = screen->m_pProcessingThread;
    screen->doneApplyBeautyPageSetting();
    // True as soon as the second apply returns, without any help from the run loop: the main
    // thread itself waits for the first worker, so two runs do not work at the same time.
    EXPECT_TRUE(first->isFinished());
    EXPECT_NE(screen->m_pProcessingThread, first);
    finishProcessing();
    EXPECT_TRUE(buttonEnabled(screen->m_pBtnImport));
}

TEST_F(MainScreenTest, ReloadingTheViewKeepsThePhotoState) {
    screen->unloadView();
    screen->view();
    // Reloading by itself must not turn the buttons on. Their state is taken from whether a photo
    // was chosen, and so far none was.
    EXPECT_FALSE(buttonEnabled(screen->m_pBtnFlash));
    chooseSample();
    // The unload discarded the old view, and with it the place in the window. The newly loaded one
    // has to be added by hand.
    window->addSubview(screen->view());
    screen->unloadView();
    window->addSubview(screen->view());
    EXPECT_TRUE(buttonEnabled(screen->m_pBtnFlash));
    EXPECT_TRUE(buttonEnabled(screen->m_pBtnSkin));
    EXPECT_TRUE(buttonEnabled(screen->m_pBtnExport));
    EXPECT_TRUE(screen->m_pBtnCompare->isHidden());
    EXPECT_EQ(screen->view()->subviews().front(), screen->m_pScrollView);
    EXPECT_EQ(screen->m_pFaceRectView->superview(), screen->m_pImageView.get());
    // One frame view in the photo view, not one per load.
    EXPECT_EQ(screen->m_pImageView->subviews().size(), 1u);

    // Without a face the beauty button comes back disabled.
    screen->m_bFaceDetected = false;
    // Changing the flag alone does nothing to the existing button. It is read while the view is
    // built, hence the unload and reload.
    screen->unloadView();
    window->addSubview(screen->view());
    EXPECT_FALSE(buttonEnabled(screen->m_pBtnSkin));
    EXPECT_TRUE(buttonEnabled(screen->m_pBtnFilter));
}

TEST_F(MainScreenTest, FullSizeSaveProgressClosesTheProcessingAlertOnlyAtOne) {
    chooseSample();
    // Built by hand because this test starts the save worker directly. The screen is the alert's
    // delegate, so pressing Cancel reaches the same handler as in normal use.
    auto processAlert = std::make_shared<plat::Alert>("Processing", "", screen, "Cancel");
    processAlert->setTag(kTagProcessAlert);
    screen->m_pProcessAlert = processAlert;
    processAlert->show();
    screen->startSaveAndProcessThread();
    // The worker is done, but its progress reports still wait in the main loop. That leaves the
    // alert open, so a value just below 1 can be tried before the real final report is let
    // through.
    screen->waitSaveAndProcessThread();
    ASSERT_TRUE(screen->m_pSavingImgProcesser);
    // Drain the progress reports one at a time: nothing below 1.0 closes the alert.
    screen->showImgProcessProgress(0.99f);
    EXPECT_TRUE(processAlert->isVisible());
    plat::RunLoop::main().runPending();
    EXPECT_FALSE(processAlert->isVisible());
    EXPECT_FALSE(screen->m_pIndication->isAnimating());

    EXPECT_EQ(screen->saved, 1);

    // A cancel at once reaches the running save's processor, however early; it keeps its flag, so
    // a later preview run reaching 1.0 closes no alert.
    processAlert = std::make_shared<plat::Alert>("Processing", "", screen, "Cancel");
    processAlert->setTag(kTagProcessAlert);
    screen->m_pProcessAlert = processAlert;
    processAlert->show();
    // Holding the old processor also keeps its address in use. The new one cannot be created in
    // the same place, so the comparison of the two pointers below is reliable.
    const auto previous = screen->m_pSavingImgProcesser;
    screen->startSaveAndProcessThread();
    processAlert->clickButtonAtIndex(0);
    EXPECT_FALSE(screen->m_pSaveAndProcessThread);
    EXPECT_FALSE(processAlert->isVisible());
    const auto cancelled = screen->m_pSavingImgProcesser;
    ASSERT_NE(cancelled, previous);
    // The processor has to exist when the start call returns. If the worker created it later, a
    // cancel pressed this early would find nothing to mark, and the save would go through.
    EXPECT_TRUE(cancelled->m_bCancelProcess);
    // Lets through anything the cancelled run posted before it noticed the flag. The count staying
    // at 1 shows that none of it leads to a second write.
    plat::RunLoop::main().runPending();
    EXPECT_EQ(screen->saved, 1);  // nothing more written
    auto another = std::make_shared<plat::Alert>("Processing", "", screen, "Cancel");
    screen->m_pProcessAlert = another;
    another->show();
    screen->showImgProcessProgress(1.0f);
    EXPECT_TRUE(another->isVisible());
    another->dismissWithClickedButtonIndex(0, false);
}

TEST_F(MainScreenTest, SaveOfAPhotoLargerThanItsPreviewPlacesThePointsOnTheFullSize) {
    // 1280 x 960: preview 760 x 570, fitting copy 320 x 240, full size four times the copy.
    screen->m_nMaxImportImageSize = 2592;
    const fs::path file = home.root() / "large.jpg";
    ASSERT_TRUE(plat::Image::fromRGBA(1280, 960, std::vector<std::uint8_t>(std::size_t(1280) * 960 * 4, 150))
                    ->writeJPEG(file.string(), 0.8f));
    pickFromLibrary(file.string());
    plat::RunLoop::main().advance(0.1);
    finishProcessing();
    // The plain grey picture has no face, so its alert may be open. It is closed here because the
    // test continues as if the user had placed the points.
    for (auto& panel : plat::visiblePanels()) panel->dismissWithClickedButtonIndex(0, false);
    EXPECT_FLOAT_EQ(screen->m_fZEVImgScaleRatio, 320.0f / 760.0f);
    // A manual fit's sixteen points, in fitting-copy pixels.
    screen->m_bManualFit = true;
    screen->m_bFaceDetected = true;
    for (int i = 0; i < 16; ++i) screen->m_featurePoint[i] = {100.0f + i, 80.0f + 2 * i};
    screen->startSaveAndProcessThread();
    screen->waitSaveAndProcessThread();
    const auto saving = screen->m_pSavingImgProcesser;
    ASSERT_TRUE(saving);
    // The save works on the original, so its ratio is 320 / 1280 = 0.25 and not the preview's
    // 0.42. Dividing by it places point 3, (103, 86), at (412, 344). With the preview's ratio its
    // x would be about 245, far from the face in the full picture.
    EXPECT_FLOAT_EQ(saving->m_fScaleRatio, 320.0f / 1280.0f);
    for (int i = 0; i < 16; ++i) {
        EXPECT_FLOAT_EQ(saving->m_featurePoint[i].x, 4 * (100.0f + i)) << i;
        EXPECT_FLOAT_EQ(saving->m_featurePoint[i].y, 4 * (80.0f + 2 * i)) << i;
    }
    plat::RunLoop::main().runPending();
    EXPECT_EQ(screen->saved, 1);
    for (auto& panel : plat::visiblePanels()) panel->dismissWithClickedButtonIndex(0, false);
}

TEST_F(MainScreenTest, SaveAfterAnUnreadableFittedPointTakesThePreviewsNoFacePath) {
    chooseSample();
    // One fitted point that does not read: the preview handles the photo as one without a face.
    auto points = std::make_shared<std::vector<std::string>>(*screen->m_pZEV2FacePoints);
    (*points)[9] = "{not a point}";
    screen->m_pZEV2FacePoints = points;
    // The caller says there is a face, yet the processor decides against it: one of the sixty
    // points that does not read is enough. It is better to leave out the face steps than to work
    // with a point in a wrong place.
    EXPECT_FALSE(VellomiViewController::processorFromFittedPoints(screen->m_pPreviewOriImg, screen->m_pResizedZEVImage,
                                                                 points, screen->m_fZEVImgScaleRatio, true, false)
                     ->m_bFoundFace);
    screen->startSaveAndProcessThread();
    screen->waitSaveAndProcessThread();
    ASSERT_TRUE(screen->m_pSavingImgProcesser);
    // The save builds its own processor and has to come to the same decision. Otherwise the
    // written photo would differ from the preview, or the save would fail where the preview did
    // not.
    EXPECT_FALSE(screen->m_pSavingImgProcesser->m_bFoundFace);
    plat::RunLoop::main().runPending();
    EXPECT_EQ(screen->saved, 1) << "the save wrote the photo as the preview shows it";
    auto alert = plat::topAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->message(), "The photo was saved to your photo library.");
    alert->clickButtonAtIndex(0);

    // A save whose processing gives nothing says so, and writes nothing.
    screen->m_pOriImage = nullptr;
    screen->startSaveAndProcessThread();
    screen->waitSaveAndProcessThread();
    plat::RunLoop::main().runPending();
    EXPECT_EQ(screen->saved, 1);
    alert = plat::topAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->message(), "The photo could not be saved to your photo library.");
    EXPECT_FALSE(screen->m_pIndication->isAnimating());
    alert->clickButtonAtIndex(0);
}

}  // namespace
