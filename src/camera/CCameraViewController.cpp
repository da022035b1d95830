/*
 * Runs the camera screen from the live picture to a reviewed shot. The main screen's
 * m_bUseNewCameraMode decides whether a shot goes through the capture manager or the image picker,
 * and both results meet in showShot, which opens the review page. m_bTakePhoto is set when a shot
 * starts and cleared when the iris opens, so each way a shot can end has to pass through
 * openCameraAnimationApplyOnView. Leaving with a session takes two steps: the session is told to
 * stop, then didStopSession removes the live picture and tells the delegate, with m_bUsePhoto
 * choosing the message.
 */
#include "camera/CCameraViewController.h"

#include <cmath>
#include <cstdio>

#include "app/mainscreen/VellomiViewController.h"
#include "camera/CZoomViewController.h"
#include "imaging/image/QZImage.h"
#include "platform/base/Localization.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/RunLoop.h"
#include "platform/graphics/NamedImages.h"

namespace {
// How often the live picture is redrawn while the session runs.
constexpr double kLiveRedrawInterval = 1.0 / 15.0;
}  // namespace

CCameraViewController::CCameraViewController() : plat::ViewController("CameraViewController") {
    // viewDidLoad looks for a CCameraTouchView as the root view, so the class is made known before
    // the view is loaded.
    CCameraTouchView::registerClass();
    outlet("m_pToolBarView", &m_pToolBarView);
    outlet("m_pFullScreenShotView", &m_pFullScreenShotView);
    outlet("m_pBtnCamera", &m_pBtnCamera);
    outlet("m_pBtnBack", &m_pBtnBack);
    outlet("m_pBtnZoom", &m_pBtnZoom);
    outlet("m_pBtnFullScreenShot", &m_pBtnFullScreenShot);
    outlet("m_pBtnCameraToggle", &m_pBtnCameraToggle);
    outlet("m_pBtnFlashAuto", &m_pBtnFlashAuto);
    outlet("m_pZoomSlider", &m_pZoomSlider);
    actionNamed("pressTakePhoto", &CCameraViewController::pressTakePhoto);
    actionNamed("pressTakePhotoDown", &CCameraViewController::pressTakePhotoDown);
    actionNamed("pressTakePhotoOutside", &CCameraViewController::pressTakePhotoOutside);
    actionNamed("pressBack", &CCameraViewController::pressBack);
    actionNamed("pressFlashAuto", &CCameraViewController::pressFlashAuto);
    actionNamed("pressCameraToggle", &CCameraViewController::pressCameraToggle);
    actionNamed("pressZoom", &CCameraViewController::pressZoom);
    actionNamed("pressFullScreenShot", &CCameraViewController::pressFullScreenShot);
    actionNamed("sliderChanged", &CCameraViewController::sliderChanged);
}

CCameraViewController::~CCameraViewController() {
    plat::NotificationCenter::defaultCenter().removeObserver(this);
    plat::RunLoop::main().cancelPerformRequests(this);
    if (m_liveTimer) plat::RunLoop::main().invalidate(m_liveTimer);
    if (m_pCaptureManager) {
        // The delegate is cleared before the stop, so that the stop is not reported to a screen
        // that is being destroyed.
        m_pCaptureManager->setDelegate({});
        m_pCaptureManager->stopRunningSession();
    }
}

std::shared_ptr<CCameraViewController> CCameraViewController::self() {
    return std::static_pointer_cast<CCameraViewController>(shared_from_this());
}

// The pointer is borrowed from the main screen's m_pCamera and is null when there is no main
// screen or its camera is of another type. Use it within the call and do not keep it.
CCustomizedImagePicker* CCameraViewController::picker() const {
    return m_pParent ? dynamic_cast<CCustomizedImagePicker*>(m_pParent->m_pCamera.get()) : nullptr;
}

// Without a main screen this is false and picker() is null, so takeOnePicture ends the shot at
// once.
bool CCameraViewController::useCaptureSession() const { return m_pParent && m_pParent->m_bUseNewCameraMode; }

void CCameraViewController::viewDidLoad() {
    plat::ViewController::viewDidLoad();
    m_enumFlashControl = kFlashControlAuto;
    m_bFrontCamera = false;
    plat::Device::current().beginGeneratingDeviceOrientationNotifications();
    // The touch handlers are stored in the screen's own root view; a strong pointer in them would
    // make the view and the screen keep each other alive.
    std::weak_ptr<CCameraViewController> weak = self();
    plat::NotificationCenter::defaultCenter().addObserver(
        self(), plat::kDeviceOrientationDidChangeNotification, nullptr,
        [](CCameraViewController& screen, const plat::Notification&) { screen.receivedRotate(); });
    m_fZoomFactor = 1.0f;
    m_bTakePhoto = false;
    m_pCaptureManager = nullptr;
    m_pCaptureVideoPreviewLayer = nullptr;

    m_pFocusImageView = std::make_shared<plat::ImageView>(plat::imageNamed("focus.png"));
    // The focus mark lies over the picture, so it takes no touches itself; alpha 0 keeps it out of
    // sight until it is wanted.
    m_pFocusImageView->setUserInteractionEnabled(false);
    m_pFocusImageView->setAlpha(0);
    if (m_pFullScreenShotView) m_pFullScreenShotView->addSubview(m_pFocusImageView);

    if (auto root = std::dynamic_pointer_cast<CCameraTouchView>(view())) {
        root->onTouchesBegan = [weak](const plat::TouchSet& t, const plat::TouchEvent& e) {
            if (auto s = weak.lock()) s->touchesBegan(t, e);
        };
        root->onTouchesEnded = [weak](const plat::TouchSet& t, const plat::TouchEvent& e) {
            if (auto s = weak.lock()) s->touchesEnded(t, e);
        };
    }
    setInitViewStatus();
    if (m_pBtnBack) m_pBtnBack->setTitle(plat::localizedString("ID_VELLOMI_CAMERA_BACK"));
}

void CCameraViewController::viewDidUnload() {
    m_pBtnCamera = m_pBtnBack = m_pBtnZoom = m_pBtnFullScreenShot = m_pBtnCameraToggle = m_pBtnFlashAuto = nullptr;
    plat::ViewController::viewDidUnload();
}

void CCameraViewController::receivedRotate() {
    // Read and left alone: a shot takes the main screen's orientation.
    (void)plat::Device::current().orientation();
}

void CCameraViewController::resetCameraView() {
    view()->setUserInteractionEnabled(false);
    // A second reset within the block time drops the first request, so the touches stay off for
    // the full time counted from the later reset.
    plat::RunLoop::main().cancelPerformRequests(this, "delayUserInteraction");
    plat::RunLoop::main().performAfterDelay(kTouchBlockTime, self(), "delayUserInteraction",
                                            &CCameraViewController::delayUserInteraction);
    setInitViewStatus();
    // Flash and camera switch work through the capture session only; the picker has neither.
    if (m_pParent && !useCaptureSession())
        for (auto* b : {&m_pBtnFlashAuto, &m_pBtnCameraToggle})
            if (*b) (*b)->setAlpha(0);
}

void CCameraViewController::delayUserInteraction() {
    // The view may have been unloaded during the wait; there is then nothing to switch on.
    if (isViewLoaded()) view()->setUserInteractionEnabled(true);
}

void CCameraViewController::setNormalStatus() {
    for (auto* b : {&m_pBtnZoom, &m_pBtnCamera, &m_pBtnBack, &m_pBtnFullScreenShot})
        if (*b) (*b)->setEnabled(true);
}

void CCameraViewController::setInitViewStatus() {
    setNormalStatus();
    // A selected button means that a tap on the picture takes a shot: touchesBegan and
    // touchesEnded both test it.
    if (m_pBtnFullScreenShot) m_pBtnFullScreenShot->setSelected(true);
    if (m_pBtnZoom) m_pBtnZoom->setSelected(false);
    if (m_pZoomSlider) {
        m_pZoomSlider->setHidden(true);
        m_pZoomSlider->setEnabled(false);
    }
    // Exactly 1.0 stands for no zoom, and showShot then leaves out the crop. The slider is set
    // from the factor, so the two agree.
    m_fZoomFactor = 1.0f;
    if (m_pZoomSlider) m_pZoomSlider->setValue(m_fZoomFactor);
}

void CCameraViewController::startCameraForOS4() {
    // The manager stays local until the set-up has succeeded, so a non-null m_pCaptureManager
    // means there is a session to shoot with and to stop. After a failure it stays null, and
    // shooting, Back and Use take their branches without a session.
    auto manager = CAVCamCaptureManager::make();
    plat::CaptureErrorPtr error;
    if (!manager->setupSessionWithPreset(plat::kCaptureSessionPresetPhoto, &error)) {
        std::fprintf(stderr, "setupSessionWithPreset fail\n");
        // Without a session flash and camera switch have nothing to work on.
        for (auto* b : {&m_pBtnFlashAuto, &m_pBtnCameraToggle})
            if (*b) (*b)->setAlpha(0);
        return;
    }
    m_pCaptureManager = manager;
    // Set before the session starts, so that a stop or an interruption already finds its receiver.
    manager->setDelegate(std::static_pointer_cast<CAVCamCaptureManagerDelegate>(self()));

    auto layer = plat::CaptureVideoPreviewLayer::layerWithSession(manager->m_pSession);
    const plat::Rect picture = m_pFullScreenShotView ? m_pFullScreenShotView->bounds() : view()->bounds();
    layer->setFrame(picture);
    if (layer->isOrientationSupported()) layer->setOrientation(plat::kCaptureVideoOrientationPortrait);
    layer->setVideoGravity(plat::kLayerVideoGravityResizeAspectFill);
    m_pCaptureVideoPreviewLayer = layer;
    // Below every control: the picture is the screen's bottom-most content.
    m_pLivePreviewView = std::make_shared<CCameraLivePreviewView>(layer);
    view()->insertSubviewAtIndex(m_pLivePreviewView, 0);

    // Set-up also succeeds without a back camera, so each mode is set only when the camera has it.
    // White balance is asked for as automatic once, which the manager takes as continuous.
    if (manager->hasFocus()) manager->setFocusMode(plat::kCaptureModeContinuous);
    if (m_pBtnCameraToggle) m_pBtnCameraToggle->setAlpha(manager->cameraCount() >= 2 ? 1.0f : 0.0f);
    if (manager->hasFlash()) {
        manager->setFlashMode(plat::kCaptureLightAuto);
        if (m_pBtnFlashAuto) m_pBtnFlashAuto->setAlpha(1.0f);
    } else if (m_pBtnFlashAuto) {
        m_pBtnFlashAuto->setAlpha(0.0f);
    }
    if (manager->hasExposure()) manager->setExposureMode(plat::kCaptureModeContinuous);
    if (manager->hasWhiteBalance()) manager->setWhiteBalanceMode(plat::kCaptureModeAutoOnce);
    manager->startRunningSession();

    // The timer holds the view weakly, so a redraw that comes after the view has gone does
    // nothing. didStopSession and the destructor end the timer.
    std::weak_ptr<CCameraLivePreviewView> live = m_pLivePreviewView;
    m_liveTimer = plat::RunLoop::main().scheduleTimer(kLiveRedrawInterval, [live] {
        if (auto v = live.lock()) v->setNeedsDisplay();
    });
}

// ---- shooting ---------------------------------------------------------------------------

void CCameraViewController::pressTakePhoto() { doTakePhoto(); }

void CCameraViewController::doTakePhoto() {
    // One shot at a time: the flag stays set until showShot or leaveShooting opens the iris again.
    if (m_bTakePhoto) return;
    closeCameraAnimationApplyOnView(m_pFullScreenShotView.get());
    // The flag and the buttons are set before takeOnePicture, because that call can end the shot
    // at once through leaveShooting. Set afterwards, they would lock the screen with no answer to
    // come.
    m_bTakePhoto = true;
    if (m_pBtnCamera) m_pBtnCamera->setEnabled(false);
    if (m_pBtnBack) m_pBtnBack->setEnabled(false);
    takeOnePicture();
}

void CCameraViewController::takeOnePicture() {
    if (useCaptureSession()) {
        if (m_pCaptureManager) {
            // The orientation goes to the manager before the capture, as it applies to the next
            // still. The answer arrives later in takeAVCamPhoto or
            // captureStillImageFailedWithError.
            m_pCaptureManager->setOrientation(m_pParent ? m_pParent->m_nCurOrientation : 1);
            m_pCaptureManager->captureStillImage();
        } else {
            // No session was set up: nothing will answer, so the shot ends here.
            leaveShooting();
        }
    } else if (CCustomizedImagePicker* p = picker()) {
        p->takePicture();
    } else {
        leaveShooting();
    }
}

// The part of the screen where a tap shoots. It reaches from y 66 to 426, or to 386 while the zoom
// slider shows, so a tap at y 400 takes a shot without the slider and none with it.
plat::Rect CCameraViewController::shootArea() const {
    const bool sliderShown = m_pZoomSlider && !m_pZoomSlider->isHidden();
    return plat::Rect(0, 66, 320, sliderShown ? 320 : 360);
}

void CCameraViewController::touchesBegan(const plat::TouchSet& touches, const plat::TouchEvent& event) {
    if (!tapToFocusPart(touches, event)) return;
    if (touches.empty()) return;
    const plat::Point p = touches.front()->locationInView(view().get());
    if (!m_bTakePhoto && m_pBtnFullScreenShot && m_pBtnFullScreenShot->isSelected() && shootArea().contains(p))
        if (m_pBtnBack) m_pBtnBack->setEnabled(false);
}

void CCameraViewController::touchesEnded(const plat::TouchSet& touches, const plat::TouchEvent&) {
    // Touches under an open review page are ignored, otherwise a tap there could take another
    // shot.
    if (m_bOpenCamPreview || touches.empty()) return;
    const plat::Point p = touches.front()->locationInView(view().get());
    // The place of release decides: a finger that slides out of the shooting area takes no shot
    // and gets Back enabled again. That branch can also run during a shot, when pressBack still
    // refuses because of m_bTakePhoto.
    if (!m_bTakePhoto && m_pBtnFullScreenShot && m_pBtnFullScreenShot->isSelected() && shootArea().contains(p)) {
        m_bTakePhoto = true;
        if (m_pBtnCamera) m_pBtnCamera->setEnabled(false);
        closeCameraAnimationApplyOnView(m_pFullScreenShotView.get());
        takeOnePicture();
    } else if (m_pBtnBack) {
        m_pBtnBack->setEnabled(true);
    }
}

void CCameraViewController::closeCameraAnimationApplyOnView(plat::View* v) {
    if (!v) return;
    plat::Animation a;
    a.kind = plat::Animation::Kind::Transition;
    a.type = kIrisClose;
    a.duration = kIrisCloseDuration;
    a.removedOnCompletion = false;  // the picture stays closed until the opening replaces it
    // Added under the key kIrisClose, by which the opening animation finds and removes it.
    v->layer().addAnimation(a, kIrisClose);
}

void CCameraViewController::openCameraAnimationApplyOnView(plat::View* v) {
    if (v) {
        // The closed iris stays until the opening one takes its place.
        v->layer().removeAnimationForKey(kIrisClose);
        plat::Animation a;
        a.kind = plat::Animation::Kind::Transition;
        a.type = kIrisOpen;
        a.duration = kIrisOpenDuration;
        v->layer().addAnimation(a, kIrisOpen);
    }
    // Outside the view test on purpose of the shot's end: even with no view to animate, the flag
    // is cleared and the buttons come back.
    m_bTakePhoto = false;
    if (m_pBtnCamera) m_pBtnCamera->setEnabled(true);
    if (m_pBtnBack) m_pBtnBack->setEnabled(true);
}

// Ends a shot that brought no picture; a shot with a picture opens the iris at the end of
// showShot.
void CCameraViewController::leaveShooting() { openCameraAnimationApplyOnView(m_pFullScreenShotView.get()); }

// ---- the result -------------------------------------------------------------------------

void CCameraViewController::takeAVCamPhoto(plat::ImagePtr image) {
    // This runs on the capture thread, so the picture is posted to the main thread. If the screen
    // has gone by then, the shot is dropped.
    std::weak_ptr<CCameraViewController> weak = std::static_pointer_cast<CCameraViewController>(shared_from_this());
    plat::RunLoop::main().post([weak, image] {
        if (auto s = weak.lock()) s->showShot(image);
    });
}

// The error is not looked at: whatever the reason, the iris opens and the next shot can be taken.
void CCameraViewController::captureStillImageFailedWithError(plat::CaptureErrorPtr) {
    std::weak_ptr<CCameraViewController> weak = std::static_pointer_cast<CCameraViewController>(shared_from_this());
    plat::RunLoop::main().post([weak] {
        if (auto s = weak.lock()) s->leaveShooting();
    });
}

void CCameraViewController::imagePickerControllerDidFinishPickingMediaWithInfo(CCustomizedImagePicker*,
                                                                              const CameraPickerMediaInfo& info) {
    // Only a still image goes on to review; another media type ends the shot as a failure does.
    if (info.mediaType != "public.image") {
        leaveShooting();
        return;
    }
    showShot(info.originalImage);
}

void CCameraViewController::showShot(plat::ImagePtr image) {
    // A shot that reaches the screen without pixels is dropped like a failed still.
    if (!image || image->pixelWidth() <= 0 || image->pixelHeight() <= 0) {
        leaveShooting();
        return;
    }
    // An older review page is closed first, so that no second one is left lying in the view.
    if (m_bOpenCamPreview) closeCamPreview();
    const float zoom = m_fZoomFactor;
    if (zoom != 1.0f) {
        const plat::Size s = image->size();
        auto cropped = CQZImage::CreateImageWithCropZoom(image, zoom, int(s.width), int(s.height));
        plat::ImagePtr turned = cropped && cropped->m_pQZImage ? cropped->m_pQZImage->toUIImage() : nullptr;
        // When the crop or its conversion gives nothing, the uncropped picture goes on to review,
        // so a failed zoom does not lose the shot.
        if (turned) image = turned;
    }
    auto page = std::make_shared<CCameraPreviewController>();
    m_pCamPreviewController = page;
    page->setOrientation(m_pParent ? m_pParent->m_nCurOrientation : 1);
    // Needed before setPreviewFrameWithPreviewImg, which writes the shot's orientation into the
    // main screen through this pointer.
    page->m_pParent = m_pParent;
    page->delegate = std::static_pointer_cast<CCameraPreviewControllerDelegate>(self());
    // Asking for the view loads the page and connects its outlets, so m_pPreview and m_pBtnSave
    // can be used below.
    view()->addSubview(page->view());
    // Save and Use work on this picture in its full, possibly cropped, size; the page itself shows
    // a reduced copy.
    page->m_pOriImg = image;
    page->view()->setHidden(false);
    page->setPreviewFrameWithPreviewImg(image);
    const plat::Size s = image->size();
    // Measured after the crop. A square picture takes the wide size, matching the turn that
    // setPreviewFrameWithPreviewImg gives it.
    const plat::Size review = s.width >= s.height ? plat::Size{kReviewLongSide, kReviewShortSide}
                                                  : plat::Size{kReviewShortSide, kReviewLongSide};
    if (page->m_pPreview) page->m_pPreview->setImage(CQZImage::resizeTo(image, review, kScaleQualityLow));
    if (page->m_pBtnSave) page->m_pBtnSave->setEnabled(true);
    page->displayView();
    m_bOpenCamPreview = true;
    // Opening the iris ends the shot and enables the camera and Back buttons. m_bOpenCamPreview is
    // already set by then, so touches on the picture stay without effect.
    openCameraAnimationApplyOnView(m_pFullScreenShotView.get());
}

// May be called with no page open; it then only clears the flag.
void CCameraViewController::closeCamPreview() {
    m_bOpenCamPreview = false;
    if (m_pCamPreviewController) {
        if (m_pCamPreviewController->isViewLoaded()) m_pCamPreviewController->view()->removeFromSuperview();
        m_pCamPreviewController = nullptr;
    }
}

// The session was not stopped for the review, so the next shot can follow without a new start.
void CCameraViewController::doneRetake() { closeCamPreview(); }

void CCameraViewController::doneCloseCameraPreview() {
    closeCamPreview();
    view()->setHidden(true);
    // Set before the session is stopped, because didStopSession reads it to choose between
    // doneUseImage and doneCloseCameraView.
    m_bUsePhoto = true;
    if (useCaptureSession()) {
        // With a session the delegate hears nothing here but only after the stop, from
        // didStopSession. With none, no stop would be reported, so the message is sent directly.
        if (m_pCaptureManager) m_pCaptureManager->stopRunningSession();
        else sendDoneUseImage();
    } else {
        sendDoneUseImage();
    }
}

// ---- leaving ----------------------------------------------------------------------------

void CCameraViewController::pressBack() {
    // During a shot Back does nothing, since the picture would otherwise arrive at a screen
    // already left.
    if (m_bTakePhoto) return;
    view()->setHidden(true);
    if (useCaptureSession()) {
        if (m_pCaptureManager) m_pCaptureManager->stopRunningSession();
        else sendDoneCloseCameraView();
    } else {
        sendDoneCloseCameraView();
    }
}

// Also sent when the session is interrupted, so an interruption closes the screen just as Back
// does, unless a shot was already chosen.
void CCameraViewController::didStopSession() {
    // On another thread the call posts itself to the main loop and returns, as the timer and the
    // views below belong to the main thread.
    if (!plat::RunLoop::main().isLoopThread()) {
        std::weak_ptr<CCameraViewController> weak =
            std::static_pointer_cast<CCameraViewController>(shared_from_this());
        plat::RunLoop::main().post([weak] {
            if (auto s = weak.lock()) s->didStopSession();
        });
        return;
    }
    if (m_liveTimer) {
        plat::RunLoop::main().invalidate(m_liveTimer);
        // Zero stands for no timer, so neither a second stop nor the destructor ends the same
        // timer twice.
        m_liveTimer = 0;
    }
    if (m_pLivePreviewView) {
        m_pLivePreviewView->removeFromSuperview();
        m_pLivePreviewView = nullptr;
    }
    m_pCaptureVideoPreviewLayer = nullptr;
    if (m_bUsePhoto) sendDoneUseImage();
    else sendDoneCloseCameraView();
}

void CCameraViewController::sendDoneUseImage() {
    // The delegate is held weakly; once it has gone, the message is dropped.
    if (auto d = delegate.lock()) d->doneUseImage();
}

void CCameraViewController::sendDoneCloseCameraView() {
    if (auto d = delegate.lock()) d->doneCloseCameraView();
}

// Gives one line per view, a parent before its children, with two spaces of indent per level. A
// button named "back" and titled "Back" at depth 1 reads as two spaces, its class name, then: back
// "Back" (0, 0, 60, 40).
std::string CCameraViewController::describeViewTree(const plat::View& root, int depth) {
    std::string line(std::size_t(depth) * 2, ' ');
    line += root.className();
    if (!root.name().empty()) line += " " + root.name();
    if (auto* label = dynamic_cast<const plat::Label*>(&root)) line += " \"" + label->text() + "\"";
    if (auto* button = dynamic_cast<const plat::Button*>(&root)) line += " \"" + button->title() + "\"";
    const plat::Rect f = root.frame();
    char frame[96];
    // %g writes at most six significant digits, so four numbers and the punctuation fit into the
    // 96 bytes.
    std::snprintf(frame, sizeof frame, " (%g, %g, %g, %g)\n", f.origin.x, f.origin.y, f.size.width, f.size.height);
    line += frame;
    for (const plat::ViewPtr& sub : root.subviews())
        if (sub) line += describeViewTree(*sub, depth + 1);
    return line;
}
