/*
 * Gives the main screen a new camera screen on each request, and a picker laid under that screen's
 * view. The factory keeps no state, so the two are linked only through the screen passed to
 * makeCameraPicker.
 */
#include "camera/CameraScreens.h"

#include "app/mainscreen/CameraScreenLink.h"
#include "camera/CCameraViewController.h"
#include "camera/CCustomizedImagePicker.h"

namespace {
class CameraScreens : public CameraScreenFactory {
public:
    bool isCameraAvailable() const override { return CCustomizedImagePicker::isAvailable(); }
    std::shared_ptr<plat::ViewController> makeCameraScreen() override {
        return std::make_shared<CCameraViewController>();
    }
    std::shared_ptr<plat::ViewController> makeCameraPicker(plat::ViewController& cameraScreen) override {
        auto picker = CCustomizedImagePicker::make();
        picker->setCameraOverlayView(cameraScreen.view());
        // For another kind of controller the cast gives null and the picker's delegate is left as
        // made.
        if (auto screen = std::dynamic_pointer_cast<CCameraViewController>(cameraScreen.shared_from_this()))
            picker->delegate = std::static_pointer_cast<CCustomizedImagePickerDelegate>(screen);
        return picker;
    }
};
}  // namespace

void installCameraScreens() { installCameraScreenFactory(std::make_shared<CameraScreens>()); }
