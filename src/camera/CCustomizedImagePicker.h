#pragma once
// The system camera picker set up for the camera screen's picker path: camera source, no camera
// controls and no bars of its own, so the camera screen's view lies over the live picture as the
// overlay and drives it. Our platform has no camera picker, so this one runs its own capture
// session on the machine's camera: its root view holds the live picture (first subview) and
// above it a container with the overlay, as the phone's picker lays them out.
#include <memory>
#include <string>

#include "app/mainscreen/CameraScreenLink.h"
#include "camera/CAVCamCaptureManager.h"
#include "platform/base/RunLoop.h"
#include "platform/capture/CaptureVideoPreviewLayer.h"
#include "platform/graphics/Geometry.h"
#include "platform/ui/ViewController.h"

class CCustomizedImagePicker;
class CCameraLivePreviewView;

// What a picker hands over: "public.image" and the original picture.
struct CameraPickerMediaInfo {
    std::string mediaType;  // UIImagePickerControllerMediaType
    plat::ImagePtr originalImage;  // UIImagePickerControllerOriginalImage
};

class CCustomizedImagePickerDelegate {
public:
    virtual ~CCustomizedImagePickerDelegate() = default;
    virtual void imagePickerControllerDidFinishPickingMediaWithInfo(CCustomizedImagePicker*, const CameraPickerMediaInfo&) {}
};

class CCustomizedImagePicker : public plat::ViewController,
                               public CameraPickerControl,
                               public CAVCamCaptureManagerDelegate {
public:
    static constexpr int kSourceTypeCamera = 1;

    // Whether the camera source is available: the machine has a camera.
    static bool isAvailable();
    // The picker after init: camera source, no camera controls, bars hidden, editing allowed.
    static std::shared_ptr<CCustomizedImagePicker> make();
    ~CCustomizedImagePicker() override;

    int sourceType = 0;
    bool showsCameraControls = true;
    bool navigationBarHidden = false;
    bool toolbarHidden = false;
    bool allowsEditing = false;
    std::weak_ptr<CCustomizedImagePickerDelegate> delegate;

    void setCameraOverlayView(plat::ViewPtr overlay);
    const plat::ViewPtr& cameraOverlayView() const { return m_overlay; }
    void setCameraViewTransform(const plat::AffineTransform& transform);
    plat::AffineTransform cameraViewTransform() const;
    // One picture from the running camera; the delegate hears of it on the main thread.
    void takePicture();

    void displayModalWithController(plat::ViewController& controller, bool animated) override;
    // Asks the parent (the controller that presented it) to dismiss it.
    void dismissModalViewControllerAnimated(bool animated) override;

    void loadView() override;
    void viewDidUnload() override;

    // The live picture view (the root view's first subview), null before the view loads.
    const std::shared_ptr<plat::View>& previewView() const { return m_previewView; }
    const std::shared_ptr<CAVCamCaptureManager>& captureManager() const { return m_manager; }

    // Capture manager reports.
    void takeAVCamPhoto(plat::ImagePtr image) override;
    void captureStillImageFailedWithError(plat::CaptureErrorPtr error) override;

private:
    CCustomizedImagePicker() = default;
    void deliver(plat::ImagePtr image);
    std::shared_ptr<CAVCamCaptureManager> m_manager;
    std::shared_ptr<plat::CaptureVideoPreviewLayer> m_layer;
    std::shared_ptr<plat::View> m_previewView;
    std::shared_ptr<plat::View> m_overlayContainer;
    plat::ViewPtr m_overlay;
    plat::AffineTransform m_viewTransform;
    plat::CallId m_redrawTimer = 0;
};
