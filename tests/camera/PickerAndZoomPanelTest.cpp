// The picker path of the camera screen and the zoom panel.
#include "CameraScreenFixture.h"
#include "camera/CCustomizedImagePicker.h"
#include "camera/CZoomViewController.h"

using namespace camtest;

namespace {

class PickerPathTest : public CameraScreenTest {
protected:
    void SetUp() override {
        CameraScreenTest::SetUp();
        // Before system 4.0 the main screen takes the picker path.
        plat::Device::current().setSystemVersion("3.1");
        launch();
        ASSERT_FALSE(screen->m_bUseNewCameraMode);
        openCamera();
        picker = std::dynamic_pointer_cast<CCustomizedImagePicker>(screen->m_pCamera);
        ASSERT_TRUE(picker);
    }
    std::shared_ptr<CCustomizedImagePicker> picker;
};

TEST_F(PickerPathTest, ThePickerShowsTheCameraScreenAsItsOverlayAndShotsAreUsed) {
    EXPECT_EQ(picker->sourceType, CCustomizedImagePicker::kSourceTypeCamera);
    EXPECT_FALSE(picker->showsCameraControls);
    EXPECT_TRUE(picker->navigationBarHidden);
    EXPECT_TRUE(picker->toolbarHidden);
    EXPECT_TRUE(picker->allowsEditing);
    EXPECT_EQ(screen->modalViewController(), picker);
    EXPECT_EQ(picker->cameraOverlayView(), camera->view());
    EXPECT_TRUE(camera->view()->isDescendantOf(picker->view().get()));
    EXPECT_FALSE(camera->m_pCaptureManager);  // the screen runs no session of its own

    // Flash and camera switch belong to the capture-session path: hidden, and inert.
    EXPECT_EQ(camera->m_pBtnFlashAuto->alpha(), 0.0f);
    EXPECT_EQ(camera->m_pBtnCameraToggle->alpha(), 0.0f);
    const std::string flashTitle = camera->m_pBtnFlashAuto->title();
    camera->pressFlashAuto();
    camera->pressCameraToggle();
    EXPECT_EQ(camera->m_pBtnFlashAuto->title(), flashTitle);
    EXPECT_FALSE(camera->m_bFrontCamera);
    // Zoom goes to the picker's camera view transform.
    camera->setCameraPreviewZoom(2.0f);
    EXPECT_EQ(picker->cameraViewTransform(), plat::AffineTransform::scale(2, 2));
    camera->setCameraPreviewZoom(1.0f);
    snapshot("camera_picker_path.png");

    // Touch-to-shoot takes exactly one picture through the picker.
    touch({160, 200});
    settle();
    EXPECT_EQ(back->stillsTaken(), 1);
    ASSERT_TRUE(camera->m_pCamPreviewController);
    camera->m_pCamPreviewController->pressUse();
    advance(0.25);
    settle();
    // Used: the main screen has the photo and dismissed the picker at once.
    EXPECT_TRUE(camera->m_bUsePhoto);
    EXPECT_FALSE(screen->modalViewController());
    EXPECT_FALSE(screen->m_pBtnFitting->isHidden());
    EXPECT_FALSE(back->isStreaming());  // a closed picker lets the camera go
    finishProcessing();
}

// The shutter closes the iris over the picture and a result opens it again: transitions of the
// platform's own types, each added under its type as key.
TEST_F(PickerPathTest, APickerResultThatIsNotAnImageOnlyOpensTheIris) {
    const plat::Layer& iris = camera->m_pFullScreenShotView->layer();
    camera->pressTakePhoto();
    EXPECT_TRUE(camera->m_bTakePhoto);
    const plat::Animation* closing = iris.animationForKey("cameraIrisHollowClose");
    ASSERT_TRUE(closing);
    EXPECT_EQ(closing->kind, plat::Animation::Kind::Transition);
    EXPECT_EQ(closing->type, "cameraIrisHollowClose");
    EXPECT_DOUBLE_EQ(closing->duration, 0.25);
    EXPECT_FALSE(iris.animationForKey("cameraIrisHollowOpen"));
    // Its time over, the closed iris stays until the opening takes its place.
    advance(1.0);
    ASSERT_TRUE(iris.animationForKey("cameraIrisHollowClose"));

    camera->imagePickerControllerDidFinishPickingMediaWithInfo(picker.get(), {"public.movie", nullptr});
    EXPECT_FALSE(camera->m_bTakePhoto);
    EXPECT_FALSE(camera->m_pCamPreviewController);
    EXPECT_TRUE(camera->m_pBtnCamera->isEnabled());
    const plat::Animation* opening = iris.animationForKey("cameraIrisHollowOpen");
    ASSERT_TRUE(opening);
    EXPECT_EQ(opening->kind, plat::Animation::Kind::Transition);
    EXPECT_EQ(opening->type, "cameraIrisHollowOpen");
    EXPECT_DOUBLE_EQ(opening->duration, 0.3);
    EXPECT_FALSE(iris.animationForKey("cameraIrisHollowClose")) << "the opening takes the closed iris's place";
    settle();
}

TEST_F(PickerPathTest, BackDismissesThePickerThroughTheMainScreen) {
    const plat::ImagePtr before = screen->m_pOriImage;
    camera->pressBack();
    EXPECT_FALSE(screen->modalViewController());
    EXPECT_EQ(screen->m_pOriImage, before);
}

TEST_F(PickerPathTest, TapToFocusReachesThePickersOwnPreview) {
    camera->pressFullScreenShot();
    touch({160, 240});
    settle();
    EXPECT_NEAR(back->focusPointOfInterest().x, 0.5f, 1e-5);
    EXPECT_NEAR(back->focusPointOfInterest().y, 0.5f, 1e-5);
    touch({0, 120});
    settle();
    EXPECT_NEAR(back->focusPointOfInterest().x, 0.25f, 1e-5);
    EXPECT_NEAR(back->focusPointOfInterest().y, 1.0f, 1e-5);
    EXPECT_EQ(camera->m_pFocusImageView->alpha(), 1.0f);
}

TEST_F(CameraScreenTest, ZoomPanelClosesOnTheTwelfthQuietTick) {
    launch();
    openCamera();
    auto panel = std::make_shared<CZoomViewController>();
    panel->setM_pParent(camera.get());
    camera->setCameraPreviewZoom(1.5f);
    camera->view()->addSubview(panel->view());
    ASSERT_TRUE(panel->loadError().empty()) << panel->loadError();
    EXPECT_FLOAT_EQ(panel->m_pZoomSlider->value(), 1.5f);

    // Moved every second, it stays.
    for (int i = 0; i < 3; ++i) {
        advance(1.0);
        panel->m_pZoomSlider->setValue(2.0f + i);
        panel->m_pZoomSlider->sendActionsForControlEvent(plat::ControlEvent::ValueChanged);
        EXPECT_TRUE(panel->view()->superview());
        EXPECT_FLOAT_EQ(camera->m_fZoomFactor.load(), 2.0f + i);
        EXPECT_EQ(camera->m_pCaptureVideoPreviewLayer->affineTransform(),
                  plat::AffineTransform::scale(2.0f + i, 2.0f + i));
    }
    // Left alone, it goes on the twelfth tick after the last movement.
    advance(1.1);
    EXPECT_TRUE(panel->view()->superview());
    advance(0.1);
    EXPECT_FALSE(panel->view()->superview());
    EXPECT_EQ(panel->m_nCount, 12u);
    advance(0.5);
    EXPECT_EQ(panel->m_nCount, 17u);
    panel.reset();
    advance(0.5);  // the timer ended with the panel
}

}  // namespace
