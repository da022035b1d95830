#pragma once
// The camera screen: the live picture with shutter, touch-to-shoot, Back, and the flash,
// camera-switch, zoom and tap-to-focus controls. It returns at most one photo to the main
// screen. On the capture-session path it runs its own capture manager and draws the preview
// layer below its controls; on the picker path its view is the system picker's overlay.
//
// Start, shooting and hand-over live in CCameraViewController.cpp, the controls in
// CameraControls.cpp. Everything runs on the main thread; stills arrive on the capture thread
// and are handed over before anything else happens.
#include <atomic>
#include <memory>
#include <string>

#include "app/mainscreen/CameraScreenLink.h"
#include "camera/CAVCamCaptureManager.h"
#include "camera/CCameraPreviewController.h"
#include "camera/CCustomizedImagePicker.h"
#include "camera/CameraViews.h"
#include "platform/base/RunLoop.h"
#include "platform/ui/Control.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Views.h"

class CZoomViewController;

// Flash button states.
enum ECameraFlashControl : int { kFlashControlAuto = 0, kFlashControlOn = 1, kFlashControlOff = 2 };

class CCameraViewController : public plat::ViewController,
                              public CameraScreenControl,
                              public CAVCamCaptureManagerDelegate,
                              public CCameraPreviewControllerDelegate,
                              public CCustomizedImagePickerDelegate {
public:
    static constexpr double kTouchBlockTime = 2.0;
    static constexpr double kIrisCloseDuration = 0.25, kIrisOpenDuration = 0.3;
    static constexpr const char* kIrisClose = "cameraIrisHollowClose";
    static constexpr const char* kIrisOpen = "cameraIrisHollowOpen";
    static constexpr float kReviewLongSide = 427, kReviewShortSide = 320;

    CCameraViewController();
    ~CCameraViewController() override;

    // ---- set-up, shooting and hand-over -------------------------------------------------
    void viewDidLoad() override;
    void viewDidUnload() override;
    void setM_pParent(VellomiViewController* parent) override { m_pParent = parent; }
    void setDelegate(std::weak_ptr<CCameraViewControllerDelegate> d) override { delegate = std::move(d); }
    void resetCameraView() override;
    void delayUserInteraction();
    void setInitViewStatus();
    void setNormalStatus();
    void startCameraForOS4() override;
    void pressTakePhoto();
    void doTakePhoto();
    void pressBack();
    void pressTakePhotoDown() {}
    void pressTakePhotoOutside() {}
    void receivedRotate();
    void closeCameraAnimationApplyOnView(plat::View* view);
    void openCameraAnimationApplyOnView(plat::View* view);
    // The shoot area in the screen's view for touch-to-shoot.
    plat::Rect shootArea() const;
    void touchesBegan(const plat::TouchSet& touches, const plat::TouchEvent& event);
    void touchesEnded(const plat::TouchSet& touches, const plat::TouchEvent& event);
    // A shot of either path, on the main thread.
    void showShot(plat::ImagePtr image);
    void closeCamPreview();

    // Capture manager.
    void takeAVCamPhoto(plat::ImagePtr image) override;
    void didStopSession() override;
    void captureStillImageFailedWithError(plat::CaptureErrorPtr error) override;
    // Picker.
    void imagePickerControllerDidFinishPickingMediaWithInfo(CCustomizedImagePicker* picker,
                                                           const CameraPickerMediaInfo& info) override;
    // Review page.
    void doneCloseCameraPreview() override;
    void doneRetake() override;

    // Diagnostics: each view's class, label text or button title and frame, subviews indented
    // by depth.
    static std::string describeViewTree(const plat::View& root, int depth = 0);

    // ---- controls -----------------------------------------------------------------------
    void pressFlashAuto();
    void pressCameraToggle();
    void pressZoom();
    void sliderChanged();
    void setCameraPreviewZoom(float factor);
    void setM_fZoomFactor(float f) { m_fZoomFactor.store(f); }
    void pressFullScreenShot();
    // Returns false when the event is not handled at all (more than one touch).
    bool tapToFocusPart(const plat::TouchSet& touches, const plat::TouchEvent& event);
    void touchFocusAnimation();
    void tapToFocus(plat::Point point);
    void tapToExpose(plat::Point point);
    plat::Point convertToPointOfInterestFromViewCoordinates(plat::Point point) const;
    // The conversion itself, for a layer of W x H and a clean aperture of wa x ha.
    static plat::Point pointOfInterest(plat::Point point, plat::Size frame, plat::Size aperture);

    // ---- fields -------------------------------------------------------------------------
    std::weak_ptr<CCameraViewControllerDelegate> delegate;
    std::shared_ptr<plat::ImageView> m_pToolBarView;
    std::shared_ptr<plat::ImageView> m_pFullScreenShotView;
    std::atomic<float> m_fZoomFactor{1.0f};
    VellomiViewController* m_pParent = nullptr;
    std::shared_ptr<plat::Button> m_pBtnCamera;
    std::shared_ptr<plat::Button> m_pBtnBack;
    std::shared_ptr<plat::Button> m_pBtnZoom;
    std::shared_ptr<plat::Button> m_pBtnFullScreenShot;
    std::shared_ptr<plat::Button> m_pBtnCameraToggle;
    std::shared_ptr<plat::Button> m_pBtnFlashAuto;
    std::shared_ptr<CZoomViewController> m_pZoomViewController;
    std::shared_ptr<CCameraPreviewController> m_pCamPreviewController;
    std::shared_ptr<plat::ImageView> m_pFocusImageView;
    bool m_bFlash = false;
    unsigned m_nFlashCount = 0;
    bool m_bOpenCamPreview = false;
    std::shared_ptr<plat::Slider> m_pZoomSlider;
    bool m_bTakePhoto = false;
    bool m_bUsePhoto = false;
    bool m_bFrontCamera = false;
    std::shared_ptr<CAVCamCaptureManager> m_pCaptureManager;
    std::shared_ptr<plat::CaptureVideoPreviewLayer> m_pCaptureVideoPreviewLayer;
    int m_enumFlashControl = kFlashControlAuto;
    // The view that draws the preview layer, in the screen's view below the controls.
    std::shared_ptr<CCameraLivePreviewView> m_pLivePreviewView;

private:
    std::shared_ptr<CCameraViewController> self();
    // The picker of the main screen on the picker path, or null.
    CCustomizedImagePicker* picker() const;
    bool useCaptureSession() const;
    void takeOnePicture();
    void leaveShooting();
    void sendDoneUseImage();
    void sendDoneCloseCameraView();
    plat::CallId m_liveTimer = 0;
};
