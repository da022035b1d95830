#pragma once
// What the main screen knows of the camera: the camera screen's reports, the steps it drives on
// that screen, and a factory that the program installs at start-up. The camera library builds on
// this library, so the main screen reaches its screens only through these interfaces.
#include <memory>

#include "platform/ui/ViewController.h"

class VellomiViewController;

// The camera screen's reports to the main screen; both optional.
class CCameraViewControllerDelegate {
public:
    virtual ~CCameraViewControllerDelegate() = default;
    // A shot was used: the main screen has the photo and closes the camera.
    virtual void doneUseImage() {}
    // The camera closes without a photo.
    virtual void doneCloseCameraView() {}
};

// The camera screen as the main screen drives it.
class CameraScreenControl {
public:
    virtual ~CameraScreenControl() = default;
    virtual void setM_pParent(VellomiViewController* parent) = 0;
    virtual void setDelegate(std::weak_ptr<CCameraViewControllerDelegate> delegate) = 0;
    virtual void resetCameraView() = 0;
    virtual void startCameraForOS4() = 0;
};

// The system camera picker as the main screen drives it.
class CameraPickerControl {
public:
    virtual ~CameraPickerControl() = default;
    virtual void displayModalWithController(plat::ViewController& controller, bool animated) = 0;
    virtual void dismissModalViewControllerAnimated(bool animated) = 0;
};

class CameraScreenFactory {
public:
    virtual ~CameraScreenFactory() = default;
    // Whether the device has a camera source (the picker's own availability).
    virtual bool isCameraAvailable() const = 0;
    // A camera screen from its interface file; it derives from CameraScreenControl.
    virtual std::shared_ptr<plat::ViewController> makeCameraScreen() = 0;
    // A picker with the camera screen's view as its overlay and the screen as its delegate; it
    // derives from CameraPickerControl.
    virtual std::shared_ptr<plat::ViewController> makeCameraPicker(plat::ViewController& cameraScreen) = 0;
};

// Without an installed factory the device counts as having no camera.
void installCameraScreenFactory(std::shared_ptr<CameraScreenFactory> factory);
std::shared_ptr<CameraScreenFactory> cameraScreenFactory();
