// The camera road end to end: the main screen opens the camera screen, a shot is reviewed and
// used or dropped, and the main screen takes the photo back and fits it.
#include <functional>

#include "CameraScreenFixture.h"
#include "camera/CCameraPreviewController.h"
#include "camera/CCustomizedImagePicker.h"
#include "imaging/image/QZImage.h"

using namespace camtest;

namespace {

bool inMainView(const std::shared_ptr<VellomiViewController>& main, const plat::ViewPtr& v) {
    return v && v->superview() == main->view().get();
}

TEST_F(CameraScreenTest, AShotIsReviewedUsedAndFittedOnTheMainScreen) {
    if (!std::filesystem::exists(kFacePhoto)) GTEST_SKIP() << "no shared photos";
    launch();
    ASSERT_TRUE(screen->m_bUseNewCameraMode);
    openCamera();
    EXPECT_TRUE(inMainView(screen, camera->view()));
    EXPECT_TRUE(screen->m_pCamera);  // made whenever there is a camera, shown only on the picker path
    EXPECT_FALSE(screen->modalViewController());
    ASSERT_TRUE(camera->m_pCaptureManager);
    EXPECT_TRUE(back->isStreaming());
    EXPECT_EQ(back->flashMode(), plat::kCaptureLightAuto);
    EXPECT_EQ(back->focusMode(), plat::kCaptureModeContinuous);
    EXPECT_EQ(camera->m_pBtnCameraToggle->alpha(), 1.0f);
    EXPECT_EQ(camera->m_pBtnFlashAuto->alpha(), 1.0f);
    EXPECT_EQ(camera->m_pBtnBack->title(), "Back");
    // The live picture lies below every control.
    ASSERT_TRUE(camera->m_pLivePreviewView);
    EXPECT_EQ(camera->view()->subviews().front(), camera->m_pLivePreviewView);
    EXPECT_EQ(camera->m_pCaptureVideoPreviewLayer->frame().size, (plat::Size{320, 426}));
    EXPECT_EQ(camera->m_pCaptureVideoPreviewLayer->videoGravity(), plat::kLayerVideoGravityResizeAspectFill);
    snapshot("camera_screen_live.png");

    // Held landscape, the sensor's picture is the shot as it is.
    const plat::ImagePtr face = plat::Image::decodeFile(kFacePhoto);
    ASSERT_TRUE(face);
    back->enqueueFrame(face);
    screen->m_nCurOrientation = 3;
    shoot();
    ASSERT_TRUE(camera->m_bOpenCamPreview);
    auto page = camera->m_pCamPreviewController;
    ASSERT_TRUE(page);
    EXPECT_TRUE(page->view()->isDescendantOf(camera->view().get()));
    ASSERT_TRUE(page->m_pOriImg);
    EXPECT_EQ(page->m_pOriImg->size(), face->size());
    // A portrait shot: a 320 x 427 review image, not turned.
    ASSERT_TRUE(page->m_pPreview->image());
    EXPECT_EQ(page->m_pPreview->image()->pixelWidth(), 320);
    EXPECT_EQ(page->m_pPreview->image()->pixelHeight(), 427);
    EXPECT_EQ(page->m_pPreview->transform(), plat::AffineTransform::identity());
    EXPECT_FALSE(camera->m_bTakePhoto);
    EXPECT_TRUE(camera->m_pBtnCamera->isEnabled());
    EXPECT_TRUE(page->m_pBtnSave->isEnabled());
    advance(CCameraPreviewController::kSlideDuration);
    snapshot("camera_review_page.png");

    const plat::ImagePtr before = screen->m_pOriImage;
    page->pressUse();
    EXPECT_TRUE(page->m_pActIndicatorSaveImg->isAnimating());
    EXPECT_EQ(screen->m_pOriImage, before);
    advance(CCameraPreviewController::kUseDelay);
    settle();
    // The main screen has the full-size shot, its 760-limited preview and the fit.
    EXPECT_EQ(screen->m_pOriImage, page->m_pOriImg);
    EXPECT_FALSE(screen->m_bManualFit);
    ASSERT_TRUE(screen->m_pPreviewOriImg);
    EXPECT_LE(std::max(screen->m_pPreviewOriImg->size().width, screen->m_pPreviewOriImg->size().height), 760.f);
    EXPECT_TRUE(screen->m_bFaceDetected);
    EXPECT_EQ(screen->m_nFaceCount, 1);
    EXPECT_TRUE(camera->m_bUsePhoto);
    EXPECT_FALSE(camera->m_pCamPreviewController);
    EXPECT_FALSE(camera->view()->superview());
    EXPECT_FALSE(back->isStreaming());
    EXPECT_FALSE(screen->m_pBtnFitting->isHidden());
    ASSERT_TRUE(screen->m_pImgProcesser);
    finishProcessing();
    ASSERT_TRUE(screen->m_pResultImage);
    EXPECT_EQ(screen->m_pImageView->image(), screen->m_pResultImage);
    EXPECT_TRUE(screen->m_pBtnSkin->isEnabled());
    snapshot("camera_used_on_main_screen.png");
}

TEST_F(CameraScreenTest, RetakeDropsTheShotAndTheNextShotOpensANewPage) {
    launch();
    const plat::ImagePtr before = screen->m_pOriImage;
    openCamera();
    shoot();
    auto first = camera->m_pCamPreviewController;
    ASSERT_TRUE(first);
    first->pressRetake();
    EXPECT_FALSE(camera->m_bOpenCamPreview);
    EXPECT_FALSE(camera->m_pCamPreviewController);
    EXPECT_FALSE(first->view()->superview());
    EXPECT_TRUE(back->isStreaming());
    EXPECT_EQ(screen->m_pOriImage, before);

    shoot();
    ASSERT_TRUE(camera->m_pCamPreviewController);
    EXPECT_NE(camera->m_pCamPreviewController, first);
    EXPECT_EQ(back->stillsTaken(), 2);
    // Retake right after Use drops the shot: nothing reaches the main screen.
    auto second = camera->m_pCamPreviewController;
    second->pressUse();
    second->pressRetake();
    advance(1.0);
    settle();
    EXPECT_EQ(screen->m_pOriImage, before);
    EXPECT_TRUE(camera->view()->superview());
}

TEST_F(CameraScreenTest, BackLeavesThePreviousPhotoAndItsResult) {
    launch();
    screen->switchChooseDefaultImg();
    finishProcessing();
    const plat::ImagePtr photo = screen->m_pOriImage, result = screen->m_pResultImage;
    ASSERT_TRUE(result);
    openCamera();

    // Back does nothing while a shot is in progress.
    camera->pressTakePhoto();
    EXPECT_TRUE(camera->m_bTakePhoto);
    EXPECT_FALSE(camera->m_pBtnBack->isEnabled());
    camera->pressTakePhoto();  // a second press while the iris is closed
    camera->pressBack();
    EXPECT_FALSE(camera->view()->isHidden());
    settle();
    EXPECT_EQ(back->stillsTaken(), 1);
    camera->m_pCamPreviewController->pressRetake();

    camera->pressBack();
    EXPECT_TRUE(camera->view()->isHidden());
    settle();
    EXPECT_FALSE(camera->view()->superview());
    EXPECT_FALSE(back->isStreaming());
    EXPECT_EQ(screen->m_pOriImage, photo);
    EXPECT_EQ(screen->m_pResultImage, result);
    EXPECT_EQ(screen->m_pImageView->image(), result);
    EXPECT_TRUE(plat::visiblePanels().empty());
}

TEST_F(CameraScreenTest, AnInterruptionWhileReviewingClosesWithoutAPhoto) {
    launch();
    const plat::ImagePtr before = screen->m_pOriImage;
    openCamera();
    shoot();
    ASSERT_TRUE(camera->m_bOpenCamPreview);
    camera->m_pCaptureManager->m_pSession->interrupt();
    settle();
    EXPECT_FALSE(camera->view()->superview());
    EXPECT_FALSE(camera->m_bUsePhoto);
    EXPECT_EQ(screen->m_pOriImage, before);
}

TEST_F(CameraScreenTest, AFailedOrEmptyStillGivesTheControlsBack) {
    launch();
    openCamera();
    plat::CaptureFrameResult failure;
    failure.error = plat::makeCaptureError(plat::kCaptureErrorNoData, "sensor failure");
    back->enqueueResult(failure);
    shoot();
    EXPECT_FALSE(camera->m_bTakePhoto);
    EXPECT_FALSE(camera->m_bOpenCamPreview);
    EXPECT_TRUE(camera->m_pBtnCamera->isEnabled());
    EXPECT_TRUE(camera->m_pBtnBack->isEnabled());
    // The screen shoots again at once.
    shoot();
    EXPECT_TRUE(camera->m_bOpenCamPreview);
}

TEST_F(CameraScreenTest, TouchesAreBlockedForTwoSecondsAfterAReset) {
    launch();
    screen->pressImportBtn();
    plat::topActionSheet()->clickButtonAtIndex(0);
    camera = std::dynamic_pointer_cast<CCameraViewController>(screen->m_pCameraView);
    ASSERT_TRUE(camera);
    EXPECT_FALSE(camera->view()->isUserInteractionEnabled());
    touch({160, 200});
    settle();
    EXPECT_EQ(back->stillsTaken(), 0);
    advance(1.9);
    EXPECT_FALSE(camera->view()->isUserInteractionEnabled());
    advance(0.1);
    EXPECT_TRUE(camera->view()->isUserInteractionEnabled());
    // The starting control state.
    EXPECT_TRUE(camera->m_pBtnFullScreenShot->isSelected());
    EXPECT_FALSE(camera->m_pBtnZoom->isSelected());
    EXPECT_TRUE(camera->m_pZoomSlider->isHidden());
    EXPECT_FALSE(camera->m_pZoomSlider->isEnabled());
    EXPECT_EQ(camera->m_fZoomFactor.load(), 1.0f);
}

TEST_F(CameraScreenTest, TouchToShootTakesOnePictureInsideTheShootArea) {
    launch();
    openCamera();
    struct Case {
        plat::Point at;
        bool sliderShown;
        bool shoots;
    };
    const Case cases[] = {
        {{160, 400}, false, true}, {{160, 400}, true, false}, {{160, 380}, true, true},
        {{160, 60}, false, false}, {{160, 60}, true, false},
    };
    int expected = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.at.y << (c.sliderShown ? " slider" : ""));
        if (camera->m_pZoomSlider->isHidden() == c.sliderShown) camera->pressZoom();
        ASSERT_EQ(!camera->m_pZoomSlider->isHidden(), c.sliderShown);
        touch(c.at);
        settle();
        if (c.shoots) ++expected;
        EXPECT_EQ(back->stillsTaken(), expected);
        EXPECT_EQ(camera->m_bOpenCamPreview, c.shoots);
        EXPECT_TRUE(camera->m_pBtnBack->isEnabled());
        // Touches on the review page neither shoot nor focus.
        if (c.shoots) {
            touch({160, 200});
            settle();
            EXPECT_EQ(back->stillsTaken(), expected);
            camera->m_pCamPreviewController->pressRetake();
        }
    }
    // Touch-to-shoot off: a touch only focuses.
    camera->pressFullScreenShot();
    touch({160, 200});
    settle();
    EXPECT_EQ(back->stillsTaken(), expected);
}

TEST_F(CameraScreenTest, ZoomCropsTheShotAndALandscapeShotIsTurnedForReview) {
    launch();
    openCamera();
    screen->m_nCurOrientation = 3;  // landscape: the test card as the sensor sees it, 640 x 480
    camera->pressZoom();
    camera->m_pZoomSlider->setValue(2.0f);
    camera->m_pZoomSlider->sendActionsForControlEvent(plat::ControlEvent::ValueChanged);
    EXPECT_EQ(camera->m_fZoomFactor.load(), 2.0f);
    EXPECT_EQ(camera->m_pCaptureVideoPreviewLayer->affineTransform(), plat::AffineTransform::scale(2, 2));
    snapshot("camera_screen_zoomed.png");
    shoot();
    auto page = camera->m_pCamPreviewController;
    ASSERT_TRUE(page);
    const plat::ImagePtr shot = page->m_pOriImg;
    ASSERT_TRUE(shot);
    EXPECT_EQ(shot->pixelWidth(), 640);
    EXPECT_EQ(shot->pixelHeight(), 480);
    // The centre half of each side, enlarged back: the quadrant corners move to the edges' middles.
    const auto card = plat::SimulatedCaptureDevice::testCard(640, 480);
    auto at = [](const plat::Image& im, int x, int y) { return im.pixels() + (std::size_t(y) * im.pixelWidth() + x) * 4; };
    EXPECT_GT(at(*shot, 10, 10)[0], 200);   // red, top left
    EXPECT_GT(at(*shot, 630, 470)[2], 200);  // white, bottom right
    EXPECT_LT(at(*shot, 630, 10)[0], 60);   // green, top right
    // Landscape: a 427 x 320 review image turned a quarter, reported to the main screen as 3.
    EXPECT_EQ(page->m_pPreview->image()->pixelWidth(), 427);
    EXPECT_EQ(page->m_pPreview->image()->pixelHeight(), 320);
    EXPECT_EQ(screen->m_nTakePhotoOrientation, 3);
    EXPECT_EQ(page->m_pPreview->frame().size, (plat::Size{320, 427}));
    advance(CCameraPreviewController::kSlideDuration);
    snapshot("camera_review_landscape.png");

    // Zoom stays after Retake; 1.0 hands the shot over unchanged.
    page->pressRetake();
    EXPECT_EQ(camera->m_fZoomFactor.load(), 2.0f);
    camera->setCameraPreviewZoom(1.0f);
    const auto raw = plat::SimulatedCaptureDevice::testCard(640, 480);
    back->enqueueFrame(raw);
    shoot();
    ASSERT_TRUE(camera->m_pCamPreviewController);
    EXPECT_EQ(camera->m_pCamPreviewController->m_pOriImg->orientation(), plat::kOrientationUp);
    EXPECT_LT(at(*camera->m_pCamPreviewController->m_pOriImg, 330, 10)[0], 60);  // green begins at the middle
    (void)card;
}

TEST_F(CameraScreenTest, WithoutACameraTheImportSheetOffersNone) {
    plat::CaptureDeviceList::shared().setDevices({});
    launch();
    screen->pressImportBtn();
    auto sheet = plat::topActionSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->numberOfButtons(), 3);
    EXPECT_NE(sheet->buttonTitleAtIndex(0), "Take Photo");
    sheet->clickButtonAtIndex(sheet->cancelButtonIndex());
    EXPECT_FALSE(screen->m_pCameraView);
    EXPECT_FALSE(screen->m_pCamera);
    EXPECT_FALSE(CCustomizedImagePicker::isAvailable());
}

// A session that cannot be set up (no back camera, a camera or a session that refuses) leaves the
// screen without a capture manager and without a picture, says so on the console, hides the
// controls that need a session, ends a shot at once, and Back still closes the screen.
TEST_F(CameraScreenTest, SessionSetUpRefusedLeavesTheControlsAndBackCloses) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
    };
    const Case cases[] = {
        {"only a front camera", [&] { plat::CaptureDeviceList::shared().setDevices({front}); }},
        {"the camera refuses", [&] { back->setInputFailure(true, plat::makeCaptureError(plat::kCaptureErrorDeviceInUse, "busy")); }},
        {"the session refuses", [&] {
             back->setSessionRefuses(true);
             front->setSessionRefuses(true);
         }},
    };
    launch();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        testing::internal::CaptureStderr();
        openCamera();
        const std::string console = testing::internal::GetCapturedStderr();
        EXPECT_NE(console.find("setupSessionWithPreset fail"), std::string::npos) << console;
        EXPECT_FALSE(camera->m_pCaptureManager);
        EXPECT_FALSE(camera->m_pLivePreviewView);
        EXPECT_EQ(camera->m_pBtnFlashAuto->alpha(), 0.0f);
        EXPECT_EQ(camera->m_pBtnCameraToggle->alpha(), 0.0f);
        shoot();
        EXPECT_FALSE(camera->m_bTakePhoto);
        EXPECT_FALSE(camera->m_pCamPreviewController);
        EXPECT_TRUE(camera->m_pBtnCamera->isEnabled());
        camera->pressBack();
        settle();
        EXPECT_FALSE(camera->view()->superview());
        plat::CaptureDeviceList::shared().setDevices({back, front});
        back->setInputFailure(false);
        back->setSessionRefuses(false);
        front->setSessionRefuses(false);
    }
}

}  // namespace
