// The camera screen's controls: flash, camera switch, zoom, and tap to focus with its square.
#include "CameraScreenFixture.h"

using namespace camtest;

namespace {

TEST_F(CameraScreenTest, FlashButtonCyclesOnOffAuto) {
    launch();
    openCamera();
    struct Step {
        const char* title;
        int mode;
    };
    // The screen starts at Auto, so the first press gives On; the fourth step proves that the
    // cycle wraps. The title and the device's mode must change together.
    const Step steps[] = {{"On", plat::kCaptureLightOn}, {"Off", plat::kCaptureLightOff},
                          {"Auto", plat::kCaptureLightAuto}, {"On", plat::kCaptureLightOn}};
    for (const Step& s : steps) {
        camera->pressFlashAuto();
        EXPECT_EQ(camera->m_pBtnFlashAuto->title(), s.title);
        EXPECT_EQ(back->flashMode(), s.mode);
    }
    // A state outside the three starts over at Auto.
    camera->m_enumFlashControl = 7;
    camera->pressFlashAuto();
    EXPECT_EQ(camera->m_enumFlashControl, kFlashControlAuto);
    EXPECT_EQ(back->flashMode(), plat::kCaptureLightAuto);
}

TEST_F(CameraScreenTest, CameraSwitchHidesTheFlashOnTheFrontCamera) {
    launch();
    openCamera();
    // Moves the state off its starting value, Auto, so the last checks can tell a kept state from
    // a reset one.
    camera->pressFlashAuto();  // On
    camera->pressCameraToggle();
    EXPECT_TRUE(camera->m_bFrontCamera);
    EXPECT_EQ(camera->m_pCaptureManager->m_pVideoInput->device(), front);
    EXPECT_EQ(camera->m_pBtnFlashAuto->alpha(), 0.0f);
    shoot();
    EXPECT_EQ(front->stillsTaken(), 1);
    // Closes the review page that the shot opened before the camera is switched again.
    camera->m_pCamPreviewController->pressRetake();

    camera->pressCameraToggle();
    EXPECT_FALSE(camera->m_bFrontCamera);
    EXPECT_EQ(camera->m_pCaptureManager->m_pVideoInput->device(), back);
    EXPECT_EQ(camera->m_pBtnFlashAuto->alpha(), 1.0f);
    // The flash state and title stay as they were.
    EXPECT_EQ(camera->m_pBtnFlashAuto->title(), "On");
    EXPECT_EQ(camera->m_enumFlashControl, kFlashControlOn);
}

TEST_F(CameraScreenTest, OneCameraWithoutFlashHidesBothButtons) {
    // The list is replaced before launch so the screen never sees the back camera. The hand-over
    // tests expect this same list to leave no capture manager, so nothing here reaches through
    // m_pCaptureManager.
    plat::CaptureDeviceList::shared().setDevices({front});
    launch();
    openCamera();
    EXPECT_EQ(camera->m_pBtnCameraToggle->alpha(), 0.0f);
    EXPECT_EQ(camera->m_pBtnFlashAuto->alpha(), 0.0f);
}

TEST_F(CameraScreenTest, ZoomButtonShowsTheSliderAtTheCurrentFactor) {
    launch();
    openCamera();
    camera->setCameraPreviewZoom(2.5f);
    // The factor was set without the slider, so showing the slider has to copy 2.5 into it.
    camera->pressZoom();
    EXPECT_TRUE(camera->m_pBtnZoom->isSelected());
    EXPECT_FALSE(camera->m_pZoomSlider->isHidden());
    EXPECT_TRUE(camera->m_pZoomSlider->isEnabled());
    EXPECT_FLOAT_EQ(camera->m_pZoomSlider->value(), 2.5f);
    // The slider's range bounds what the user can set.
    camera->m_pZoomSlider->setValue(10.0f);
    // The action is sent by hand, as a user's drag would send it; the factor is updated by that
    // action.
    camera->m_pZoomSlider->sendActionsForControlEvent(plat::ControlEvent::ValueChanged);
    EXPECT_FLOAT_EQ(camera->m_fZoomFactor.load(), camera->m_pZoomSlider->maximumValue());
    camera->m_pZoomSlider->setValue(0.1f);
    camera->m_pZoomSlider->sendActionsForControlEvent(plat::ControlEvent::ValueChanged);
    EXPECT_FLOAT_EQ(camera->m_fZoomFactor.load(), 1.0f);
    // The zoom jumps: no animation is recorded on the preview.
    EXPECT_TRUE(camera->m_pLivePreviewView->layer().animations().empty());
    camera->pressZoom();
    EXPECT_TRUE(camera->m_pZoomSlider->isHidden());
    EXPECT_FALSE(camera->m_pZoomSlider->isEnabled());
    // A reset brings the factor back to 1 but leaves the preview's transform alone.
    camera->setCameraPreviewZoom(2.0f);
    camera->resetCameraView();
    EXPECT_EQ(camera->m_fZoomFactor.load(), 1.0f);
    // After a reset the factor says 1 while the layer is still scaled by 2, so neither can be
    // derived from the other at this point.
    EXPECT_EQ(camera->m_pCaptureVideoPreviewLayer->affineTransform(), plat::AffineTransform::scale(2, 2));
}

TEST(CameraPointOfInterest, ScreenPointsMapOntoTheLandscapePicture) {
    struct Case {
        plat::Size aperture;
        plat::Point at, expected;
    };
    // The picture is turned upright and scaled to fill the screen, with the overflow cut evenly.
    // For 640 x 480 the scale is 0.75, giving 360 x 480 with 20 points lost on each side. Screen y
    // becomes the picture's x and screen x, reversed, its y: (100, 120) gives 120 / 480 = 0.25 and
    // 1 - 120 / 360 = 2/3. For 1280 x 720 the overflow is vertical instead, so (0, 0) gives x =
    // 5/64.
    const Case cases[] = {
        {{640, 480}, {160, 240}, {0.5f, 0.5f}},
        {{640, 480}, {0, 0}, {0, 17.0f / 18.0f}},
        {{640, 480}, {100, 120}, {0.25f, 2.0f / 3.0f}},
        {{1280, 720}, {0, 0}, {5.0f / 64.0f, 1}},
        {{1280, 720}, {160, 240}, {0.5f, 0.5f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.aperture.width << " " << c.at.x << "," << c.at.y);
        const plat::Point p = CCameraViewController::pointOfInterest(c.at, {320, 480}, c.aperture);
        EXPECT_NEAR(p.x, c.expected.x, 1e-5);
        EXPECT_NEAR(p.y, c.expected.y, 1e-5);
    }
}

TEST_F(CameraScreenTest, TapToFocusReachesTheCameraAndBlinksTheSquare) {
    launch();
    openCamera();
    camera->pressFullScreenShot();  // tap to focus
    ASSERT_FALSE(camera->m_pBtnFullScreenShot->isSelected());
    back->clearConfigurationLog();
    touch({100, 120});
    settle();
    // The size is that of the preview layer, 320 x 426, not of the whole screen. The filled
    // picture is 320 x 426.67, so the expected point is about (0.282, 0.6875).
    const plat::Point expected = CCameraViewController::pointOfInterest({100, 120}, {320, 426}, {640, 480});
    EXPECT_NEAR(back->focusPointOfInterest().x, expected.x, 1e-5);
    EXPECT_NEAR(back->focusPointOfInterest().y, expected.y, 1e-5);
    EXPECT_NEAR(back->exposurePointOfInterest().x, expected.x, 1e-5);
    EXPECT_EQ(back->stillsTaken(), 0);
    // The square shrinks from 150 to 50 about the touch, then blinks.
    const auto& square = camera->m_pFocusImageView;
    EXPECT_EQ(square->frame().size, (plat::Size{50, 50}));
    EXPECT_EQ(square->center(), (plat::Point{100, 120}));
    std::vector<float> alphas{square->alpha()};
    // Together with the first sample this gives eight values, 0.3 seconds apart: three dips to
    // 0.4, then 0 from 1.8 seconds on. The further second after that shows that no blink step is
    // still pending.
    for (int i = 0; i < 7; ++i) {
        advance(0.3);
        alphas.push_back(square->alpha());
    }
    const std::vector<float> blink{1.0f, 0.4f, 1.0f, 0.4f, 1.0f, 0.4f, 0.0f, 0.0f};
    EXPECT_EQ(alphas, blink);
    advance(1.0);
    EXPECT_EQ(square->alpha(), 0.0f);

    // A second tap during a blink starts over at the new point.
    touch({200, 300});
    advance(0.3);
    touch({60, 200});
    EXPECT_EQ(square->center(), (plat::Point{60, 200}));
    EXPECT_EQ(square->alpha(), 1.0f);
    // The count starts again at 1 instead of carrying on from the interrupted blink, so the new
    // square gets its full run.
    EXPECT_EQ(camera->m_nFlashCount, 1u);
    snapshot("camera_screen_focus.png");
}

TEST_F(CameraScreenTest, TapsThatDoNotFocus) {
    launch();
    openCamera();
    // Waits first, so that a late focus request would show. It compares with the starting point
    // (0.5, 0.5), so it holds only while no earlier case in this test has focused.
    auto focusUnchanged = [&] {
        settle();
        return back->focusPointOfInterest() == plat::Point{0.5f, 0.5f} && camera->m_pFocusImageView->alpha() == 0.0f;
    };
    // Touch-to-shoot selected (the touch lands above the shoot area, so it does not shoot either).
    touch({160, 55});
    EXPECT_TRUE(focusUnchanged());
    // Switches to tap-to-focus, so the cases below are refused for their own reasons and not
    // because of the mode.
    camera->pressFullScreenShot();
    ASSERT_FALSE(camera->m_pBtnFullScreenShot->isSelected());
    // On the tool bar.
    touch({300, 475});
    EXPECT_TRUE(focusUnchanged());
    // Two fingers.
    // Two fingers coming down together reach the screen as one event.
    plat::TouchSet two;
    // The touches are built by hand and passed straight to the view, because separate touch calls
    // would arrive as two one-finger events.
    for (plat::Point p : {plat::Point{100, 100}, plat::Point{200, 200}}) {
        auto t = std::make_shared<plat::Touch>();
        t->windowLocation = t->previousWindowLocation = p;
        t->view = camera->view();
        two.push_back(t);
    }
    camera->touchesBegan(two, plat::TouchEvent{two, 0});
    EXPECT_TRUE(focusUnchanged());
    // Another device model.
    screen->m_pstrDeviceType = "iPhone1,2";
    // The same point and mode focus in the test above, so the device type alone makes the
    // difference here.
    touch({100, 120});
    EXPECT_TRUE(focusUnchanged());
    EXPECT_EQ(back->stillsTaken(), 0);
}

}  // namespace

namespace {

TEST_F(CameraScreenTest, ViewTreeDescriptionNamesEveryControl) {
    launch();
    openCamera();
    const std::string tree = CCameraViewController::describeViewTree(*camera->view());
    // The leading spaces check nesting, two per level, so the image view lies two levels down. The
    // parts are searched for separately, so their order is not checked.
    for (const char* part : {"CameraTouchView (0, 0, 320, 480)", "  Button m_pBtnBack \"Back\"", "Slider m_pZoomSlider",
                             "    ImageView"})
        EXPECT_NE(tree.find(part), std::string::npos) << part << "\n" << tree;
}

}  // namespace
