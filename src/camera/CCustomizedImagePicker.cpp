/*
 * Runs a camera capture session behind the interface of a camera picker. loadView builds the
 * session, the live view and a container for the overlay, and a repeating timer then asks for
 * redraws. A picture goes from takePicture through the capture manager to takeAVCamPhoto or the
 * failure report; both post to the main run loop, where deliver calls the delegate. With no
 * manager, because set-up failed or the view is not loaded, takePicture still answers, with a null
 * image. The overlay and the transform are members that outlive the view, so they can be set
 * before it loads and are applied again on a reload.
 */
#include "camera/CCustomizedImagePicker.h"

#include "camera/CameraViews.h"
#include "platform/base/Device.h"
#include "platform/base/RunLoop.h"
#include "platform/capture/CaptureDeviceList.h"
#include "platform/ui/Window.h"

namespace {
constexpr double kLiveRedrawInterval = 1.0 / 15.0;

// The picker's live picture: it focuses where it is touched.
class PickerPreviewView : public CCameraLivePreviewView {
public:
    // Both arguments are null when the camera could not be set up. The manager is held weakly, so
    // the view does not keep it alive once the picker lets go of it.
    PickerPreviewView(std::shared_ptr<plat::CaptureVideoPreviewLayer> layer, std::weak_ptr<CAVCamCaptureManager> manager)
        : CCameraLivePreviewView(std::move(layer)), m_manager(std::move(manager)) {}
    void touchesBegan(const plat::TouchSet& touches, const plat::TouchEvent&) override {
        auto manager = m_manager.lock();
        if (!manager || touches.empty()) return;
        const plat::Rect b = bounds();
        // An empty view would make the divisions below divide by zero.
        if (b.size.width <= 0 || b.size.height <= 0) return;
        // In a 320 x 480 view a touch at (80, 120) gives 120 / 480 = 0.25 along the picture and 1
        // - 80 / 320 = 0.75 across it.
        const plat::Point p = touches.front()->locationInView(this);
        // Portrait view over a landscape picture: y runs along the picture, x across it reversed.
        const plat::Point poi{p.y / b.size.height, 1 - p.x / b.size.width};
        manager->focusAtPoint(poi);
        manager->exposureAtPoint(poi);
    }

private:
    std::weak_ptr<CAVCamCaptureManager> m_manager;
};
}  // namespace

bool CCustomizedImagePicker::isAvailable() {
    return !plat::CaptureDeviceList::shared().devicesWithMediaType(plat::kCaptureMediaTypeVideo).empty();
}

std::shared_ptr<CCustomizedImagePicker> CCustomizedImagePicker::make() {
    std::shared_ptr<CCustomizedImagePicker> picker(new CCustomizedImagePicker());
    picker->sourceType = kSourceTypeCamera;
    picker->showsCameraControls = false;
    picker->navigationBarHidden = true;
    picker->toolbarHidden = true;
    picker->allowsEditing = true;
    return picker;
}

// The delegate is cleared before the session stops, so that stopping it sends no report to a
// picker that is being destroyed.
CCustomizedImagePicker::~CCustomizedImagePicker() {
    if (m_redrawTimer) plat::RunLoop::main().invalidate(m_redrawTimer);
    if (m_manager) {
        m_manager->setDelegate({});
        m_manager->stopRunningSession();
    }
}

// Before the view loads the overlay is only stored, and loadView attaches it. Passing null takes
// the present overlay off and leaves the container empty.
void CCustomizedImagePicker::setCameraOverlayView(plat::ViewPtr overlay) {
    if (m_overlay) m_overlay->removeFromSuperview();
    m_overlay = std::move(overlay);
    if (m_overlayContainer && m_overlay) {
        m_overlay->setBackgroundColor(plat::Color::clear());
        m_overlayContainer->addSubview(m_overlay);
    }
}

void CCustomizedImagePicker::setCameraViewTransform(const plat::AffineTransform& transform) {
    // Stored even without a layer: loadView gives the stored transform to the layer it creates.
    m_viewTransform = transform;
    if (m_layer) m_layer->setAffineTransform(transform);
    if (m_previewView) m_previewView->setNeedsDisplay();
}

plat::AffineTransform CCustomizedImagePicker::cameraViewTransform() const { return m_viewTransform; }

void CCustomizedImagePicker::loadView() {
    const plat::Rect screen(0, 0, plat::Window::kScreenWidth, plat::Window::kScreenHeight);
    auto root = std::make_shared<plat::View>(screen);
    root->setBackgroundColor(plat::Color::black());
    m_manager = CAVCamCaptureManager::make();
    plat::CaptureErrorPtr error;
    if (m_manager->setupSessionWithPreset(plat::kCaptureSessionPresetPhoto, &error)) {
        m_manager->setDelegate(std::static_pointer_cast<CAVCamCaptureManagerDelegate>(
            std::static_pointer_cast<CCustomizedImagePicker>(shared_from_this())));
        m_layer = plat::CaptureVideoPreviewLayer::layerWithSession(m_manager->m_pSession);
        m_layer->setFrame(screen);
        m_layer->setVideoGravity(plat::kLayerVideoGravityResizeAspectFill);
        m_layer->setAffineTransform(m_viewTransform);
        m_manager->startRunningSession();
    } else {
        // Dropping the manager is what marks the picker as having no camera; the views are still
        // built, so the overlay and its Back control can be shown.
        m_manager = nullptr;
    }
    m_previewView = std::make_shared<PickerPreviewView>(m_layer, m_manager);
    m_previewView->setFrame(screen);
    m_previewView->setUserInteractionEnabled(true);
    // Order matters: the live view must stay the first subview and the overlay container the
    // second. The camera screen's tapToFocusPart climbs from the overlay through its container to
    // this root and passes the touch to the first subview.
    root->addSubview(m_previewView);
    m_overlayContainer = std::make_shared<plat::View>(screen);
    root->addSubview(m_overlayContainer);
    if (m_overlay) {
        // The live picture shows through the overlay.
        m_overlay->setBackgroundColor(plat::Color::clear());
        m_overlayContainer->addSubview(m_overlay);
    }
    setView(root);
    // Holds the view weakly, so the timer keeps nothing alive; it ends with the view.
    std::weak_ptr<plat::View> live = m_previewView;
    // A second load would otherwise leave the earlier timer running beside the new one.
    if (m_redrawTimer) plat::RunLoop::main().invalidate(m_redrawTimer);
    m_redrawTimer = plat::RunLoop::main().scheduleTimer(kLiveRedrawInterval, [live] {
        if (auto v = live.lock()) v->setNeedsDisplay();
    });
}

void CCustomizedImagePicker::viewDidUnload() {
    if (m_redrawTimer) plat::RunLoop::main().invalidate(m_redrawTimer);
    // Zero means no timer, so neither the destructor nor a later loadView invalidates this one
    // again.
    m_redrawTimer = 0;
    if (m_manager) {
        m_manager->setDelegate({});
        m_manager->stopRunningSession();
        m_manager = nullptr;
    }
    m_layer = nullptr;
    m_previewView = nullptr;
    m_overlayContainer = nullptr;
    plat::ViewController::viewDidUnload();
}

void CCustomizedImagePicker::takePicture() {
    if (m_manager) {
        const int o = plat::Device::current().orientation();
        // Only orientations 1 to 4 are passed on; any other value, such as 5, becomes 1.
        m_manager->setOrientation(o >= 1 && o <= 4 ? o : 1);
        m_manager->captureStillImage();
        return;
    }
    // Without a camera the picker answers with nothing to show.
    std::weak_ptr<plat::ViewController> weak = weak_from_this();
    // Posted, not called directly, so the delegate hears of the result after takePicture has
    // returned, as it does with a real capture. If the picker is gone by then, nothing is
    // delivered.
    plat::RunLoop::main().post([weak] {
        if (auto self = std::static_pointer_cast<CCustomizedImagePicker>(weak.lock())) self->deliver(nullptr);
    });
}

void CCustomizedImagePicker::takeAVCamPhoto(plat::ImagePtr image) {
    // The report can come on the capture thread, so only a weak reference and the image cross
    // over; the delegate is looked up later, on the main thread.
    std::weak_ptr<plat::ViewController> weak = weak_from_this();
    plat::RunLoop::main().post([weak, image] {
        if (auto self = std::static_pointer_cast<CCustomizedImagePicker>(weak.lock())) self->deliver(image);
    });
}

void CCustomizedImagePicker::captureStillImageFailedWithError(plat::CaptureErrorPtr) {
    std::weak_ptr<plat::ViewController> weak = weak_from_this();
    plat::RunLoop::main().post([weak] {
        if (auto self = std::static_pointer_cast<CCustomizedImagePicker>(weak.lock())) self->deliver(nullptr);
    });
}

void CCustomizedImagePicker::deliver(plat::ImagePtr image) {
    // The locked pointer keeps the delegate alive during the call, even if the call makes its
    // other owners release it.
    auto d = delegate.lock();
    if (!d) return;
    CameraPickerMediaInfo info;
    // A failed picture is handed over as something that is not an image.
    info.mediaType = image ? "public.image" : "public.data";
    // Moved only after the media type has been chosen, since the test above needs the pointer
    // intact.
    info.originalImage = std::move(image);
    d->imagePickerControllerDidFinishPickingMediaWithInfo(this, info);
}

void CCustomizedImagePicker::displayModalWithController(plat::ViewController& controller, bool animated) {
    controller.presentModalViewController(std::static_pointer_cast<plat::ViewController>(shared_from_this()), animated);
}

void CCustomizedImagePicker::dismissModalViewControllerAnimated(bool animated) {
    // A closed picker no longer needs the camera.
    if (m_manager) m_manager->stopRunningSession();
    if (plat::ViewController* parent = parentViewController()) parent->dismissModalViewControllerAnimated(animated);
}
