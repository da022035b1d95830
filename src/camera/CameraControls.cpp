// The camera screen's controls: flash mode, front and back camera, the zoom button and slider,
// the touch-to-shoot toggle, and tap to focus with its blinking square.
#include <string>

#include "app/mainscreen/VellomiViewController.h"
#include "camera/CCameraViewController.h"
#include "platform/base/RunLoop.h"

namespace {
constexpr float kFocusStartSide = 150, kFocusEndSide = 50;
constexpr double kFocusShrinkTime = 0.2, kBlinkFadeTime = 0.2, kBlinkStep = 0.3;
// The first step runs at once and the others 0.3 s apart, so the seventh comes 6 x 0.3 = 1.8 s
// after the tap.
constexpr unsigned kBlinkSteps = 7;
constexpr float kBlinkDim = 0.4f;

// The models whose cameras take a point of interest.
bool focusesOnTap(const std::string& deviceType) {
    // The match is exact: any other model string gets neither the square nor a focus request from
    // tapToFocusPart.
    return deviceType == "iPhone2,1" || deviceType == "iPhone3,1" || deviceType == "iPod4,1";
}
}  // namespace

// Each press moves one step round Auto, On, Off and back to Auto. The button state and the capture
// mode are separate sets of constants, so each case sets both. On the picker path there is no
// capture manager here and the press does nothing.
void CCameraViewController::pressFlashAuto() {
    if (!m_pCaptureManager) return;
    const char* title = "Auto";
    int mode = plat::kCaptureLightAuto;
    switch (m_enumFlashControl) {
        case kFlashControlAuto:
            m_enumFlashControl = kFlashControlOn;
            title = "On";
            mode = plat::kCaptureLightOn;
            break;
        case kFlashControlOn:
            m_enumFlashControl = kFlashControlOff;
            title = "Off";
            mode = plat::kCaptureLightOff;
            break;
        // Takes Off, and would also bring an unexpected value back to Auto.
        default:
            m_enumFlashControl = kFlashControlAuto;
            title = "Auto";
            mode = plat::kCaptureLightAuto;
            break;
    }
    if (m_pBtnFlashAuto) m_pBtnFlashAuto->setTitle(title);
    m_pCaptureManager->setFlashMode(mode);
}

void CCameraViewController::pressCameraToggle() {
    if (!m_pCaptureManager) return;
    m_bFrontCamera = !m_bFrontCamera;
    if (m_bFrontCamera) {
        // The flash button is hidden by its alpha alone; the chosen flash state is kept for the
        // return to the back camera.
        if (m_pBtnFlashAuto) m_pBtnFlashAuto->setAlpha(0);
        m_pCaptureManager->cameraToggle();
    } else {
        m_pCaptureManager->cameraToggle();
        // Asked after the switch, so that the answer concerns the camera now in use and not the
        // one just left.
        if (m_pBtnFlashAuto && m_pCaptureManager->hasFlash()) m_pBtnFlashAuto->setAlpha(1.0f);
    }
}

void CCameraViewController::pressZoom() {
    if (!m_pBtnZoom) return;
    // The button's selected state is the only record of whether the slider is open.
    m_pBtnZoom->setSelected(!m_pBtnZoom->isSelected());
    if (!m_pZoomSlider) return;
    if (m_pBtnZoom->isSelected()) {
        // The zoom may have changed while the slider was hidden, so it is set again each time it
        // opens.
        m_pZoomSlider->setValue(m_fZoomFactor);
        m_pZoomSlider->setHidden(false);
        m_pZoomSlider->setEnabled(true);
    } else {
        m_pZoomSlider->setHidden(true);
        m_pZoomSlider->setEnabled(false);
    }
}

void CCameraViewController::sliderChanged() {
    if (m_pZoomSlider) setCameraPreviewZoom(m_pZoomSlider->value());
}

void CCameraViewController::setCameraPreviewZoom(float factor) {
    // Stored before any path is chosen, so the factor is kept even when there is no preview to
    // scale. It is not clamped here; the callers' range applies.
    m_fZoomFactor = factor;
    const plat::AffineTransform scale = plat::AffineTransform::scale(factor, factor);
    if (m_pCaptureVideoPreviewLayer) {
        // Set outside any animation block: the preview jumps to the new zoom.
        m_pCaptureVideoPreviewLayer->setAffineTransform(scale);
        if (m_pLivePreviewView) m_pLivePreviewView->setNeedsDisplay();
    } else if (!useCaptureSession()) {
        if (CCustomizedImagePicker* p = picker()) p->setCameraViewTransform(scale);
    }
}

void CCameraViewController::pressFullScreenShot() {
    // The selected state is the touch-to-shoot switch itself: while it is on, tapToFocusPart
    // leaves taps alone.
    if (m_pBtnFullScreenShot) m_pBtnFullScreenShot->setSelected(!m_pBtnFullScreenShot->isSelected());
}

bool CCameraViewController::tapToFocusPart(const plat::TouchSet& touches, const plat::TouchEvent& event) {
    // The second test catches a finger that was already down when this single new touch began. The
    // later early returns give true: the event counts as handled although nothing is focused.
    if (touches.size() != 1 || event.allTouches.size() > 1) return false;
    if (m_pBtnFullScreenShot && m_pBtnFullScreenShot->isSelected()) return true;
    if (!m_pParent || !focusesOnTap(m_pParent->m_pstrDeviceType)) return true;
    const plat::TouchPtr& touch = touches.front();
    if (m_pToolBarView && touch->view.lock() == m_pToolBarView) return true;
    const plat::Point p = touch->locationInView(view().get());

    // A blink still pending from an earlier tap would run beside the new one, and both would
    // advance the same counter, ending the blinking too soon.
    plat::RunLoop::main().cancelPerformRequests(this, "touchFocusAnimation");
    if (m_pFocusImageView) {
        // The square lies in the picture area; the touch is in the screen's view.
        const plat::Point c = m_pFullScreenShotView ? m_pFullScreenShotView->convertPointFromView(
                                                          view()->convertPointToView(p, nullptr), nullptr)
                                                    : p;
        // Size, alpha and centre are set outside the animation block, so the square jumps to its
        // start and only the shrinking is animated. With c at (160, 200) it goes from 150 wide to
        // the frame (135, 175, 50, 50).
        m_pFocusImageView->setFrame(plat::Rect(0, 0, kFocusStartSide, kFocusStartSide));
        m_pFocusImageView->setAlpha(1.0f);
        m_pFocusImageView->setCenter(c);
        plat::View::beginAnimations("focusSquare");
        plat::View::setAnimationDuration(kFocusShrinkTime);
        plat::View::setAnimationCurve(plat::AnimationCurve::EaseInOut);
        m_pFocusImageView->setFrame(plat::Rect(c.x - kFocusEndSide / 2, c.y - kFocusEndSide / 2, kFocusEndSide,
                                               kFocusEndSide));
        plat::View::commitAnimations();
    }
    // Makes the first blink step the bright one.
    m_bFlash = true;
    m_nFlashCount = 0;
    touchFocusAnimation();

    if (useCaptureSession()) {
        tapToFocus(p);
        tapToExpose(p);
    } else if (CCustomizedImagePicker* pk = picker()) {
        // The picker's own preview view lies under the overlay's container; it focuses itself.
        plat::View* container = view()->superview();
        plat::View* root = container ? container->superview() : nullptr;
        // The touch is passed on unconverted, because the preview view works out the location in
        // its own coordinates.
        if (root && !root->subviews().empty()) root->subviews().front()->touchesBegan(touches, event);
        (void)pk;
    }
    return true;
}

void CCameraViewController::touchFocusAnimation() {
    // Steps alternate between full and dim. The seventh raises the count to 7, so the last line
    // hides the square in that same call; the call it scheduled finds the count used up, sets
    // alpha to 0 again and schedules no more.
    if (m_nFlashCount < kBlinkSteps && m_pFocusImageView) {
        plat::View::beginAnimations("focusBlink");
        plat::View::setAnimationDuration(kBlinkFadeTime);
        plat::View::setAnimationCurve(plat::AnimationCurve::EaseInOut);
        m_pFocusImageView->setAlpha(m_bFlash ? 1.0f : kBlinkDim);
        plat::View::commitAnimations();
        m_bFlash = !m_bFlash;
        ++m_nFlashCount;
        plat::RunLoop::main().performAfterDelay(kBlinkStep, self(), "touchFocusAnimation",
                                                &CCameraViewController::touchFocusAnimation);
    }
    if (m_nFlashCount == kBlinkSteps && m_pFocusImageView) m_pFocusImageView->setAlpha(0);
}

void CCameraViewController::tapToFocus(plat::Point point) {
    if (!m_pCaptureManager || !m_pCaptureManager->m_pVideoInput) return;
    auto device = m_pCaptureManager->m_pVideoInput->device();
    // Asked of the camera itself, besides the model check made before, since the camera in use can
    // change with the toggle.
    if (!device || !device->isFocusPointOfInterestSupported()) return;
    m_pCaptureManager->focusAtPoint(convertToPointOfInterestFromViewCoordinates(point));
}

void CCameraViewController::tapToExpose(plat::Point point) {
    if (!m_pCaptureManager || !m_pCaptureManager->m_pVideoInput) return;
    auto device = m_pCaptureManager->m_pVideoInput->device();
    // Focus and exposure support are tested separately, so a camera with only one of them still
    // gets that one.
    if (!device || !device->isExposurePointOfInterestSupported()) return;
    m_pCaptureManager->exposureAtPoint(convertToPointOfInterestFromViewCoordinates(point));
}

plat::Point CCameraViewController::pointOfInterest(plat::Point point, plat::Size frame, plat::Size aperture) {
    const float W = frame.width, H = frame.height, wa = aperture.width, ha = aperture.height;
    // Sizes that would divide by zero give the middle of the picture.
    if (W <= 0 || H <= 0 || wa <= 0 || ha <= 0) return {0.5f, 0.5f};
    const float x = point.x, y = point.y;
    // The picture is turned to portrait and fills the layer, so one direction overflows by s minus
    // the layer's length, half on each side. Here it is the height: layer 320 x 480 and aperture
    // 1000 x 500 give s = 640, and (80, 120) becomes (120 + 80) / 640 = 0.3125 and 240 / 320 =
    // 0.75.
    if (ha / wa < W / H) {
        const float s = wa * W / ha;
        return {(y + (s - H) / 2) / s, (W - x) / W};
    }
    // Here the width overflows: layer 320 x 480 and aperture 640 x 480 give s = 360, and (80, 120)
    // becomes 120 / 480 = 0.25 and 1 - (80 + 20) / 360, about 0.72.
    const float s = ha * H / wa;
    return {y / H, 1 - (x + (s - W) / 2) / s};
}

plat::Point CCameraViewController::convertToPointOfInterestFromViewCoordinates(plat::Point point) const {
    if (!m_pCaptureManager || !m_pCaptureManager->m_pVideoInput || !m_pCaptureVideoPreviewLayer) return {0.5f, 0.5f};
    // The first video port decides; without one the middle of the picture is used.
    for (const auto& port : m_pCaptureManager->m_pVideoInput->ports()) {
        if (!port || port->mediaType() != plat::kCaptureMediaTypeVideo) continue;
        const plat::Rect aperture = port->cleanAperture();
        return pointOfInterest(point, m_pCaptureVideoPreviewLayer->frame().size, aperture.size);
    }
    return {0.5f, 0.5f};
}
