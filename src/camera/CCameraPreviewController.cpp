/*
 * Takes a shot under review to one of three ends, all on the main run loop. The camera screen
 * hands over m_pOriImg and m_pParent before it displays the page, and Save and Use work from
 * these. Retake ends in doneRetake and Use in doneCloseCameraPreview, both through the weak
 * delegate, while Save leaves the page open and reports through imageDidFinishSavingWithError.
 * Save and Use finish in a later run loop call, and that call stops the busy cursor the press
 * started.
 */
#include "camera/CCameraPreviewController.h"

#include <cstdio>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include "app/mainscreen/VellomiViewController.h"
#include "camera/CameraViews.h"
#include "platform/base/Files.h"
#include "platform/base/Localization.h"
#include "platform/base/RunLoop.h"
#include "platform/ui/Alert.h"

namespace {
constexpr float kSaveQuality = 0.9f;

// Writes the photo into the photo library folder under the first free "Camera_NNNN.jpg".
std::string saveToPhotoLibrary(const plat::ImagePtr& image) {
    // The result is the error text; an empty string means the photo was written, and
    // imageDidFinishSavingWithError relies on that.
    if (!image) return "no photo";
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path folder = plat::photoLibraryDirectory();
    // A folder that already exists sets no error here, so only a folder that cannot be made ends
    // the save.
    fs::create_directories(folder, ec);
    if (ec) return ec.message();
    // The lowest free number wins, so a gap is filled again. Four digits are a minimum: 7 gives
    // "Camera_0007.jpg" and 12345 gives "Camera_12345.jpg".
    for (int n = 1; n < 100000; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "Camera_%04d.jpg", n);
        const fs::path file = folder / name;
        if (fs::exists(file, ec)) continue;
        std::vector<std::uint8_t> jpeg;
        // Encoding waits until a free name is found and a failure ends the search, since another
        // number would not change the picture.
        if (!image->encodeJPEG(kSaveQuality, &jpeg)) return "cannot encode the picture as JPEG";
        // Among the user's pictures a photo takes the mode the umask gives, like the others there.
        std::string error;
        return plat::writeFileAtomically(file, jpeg, plat::FileAccess::Default, &error) ? std::string() : error;
    }
    return "photo library full";
}
}  // namespace

CCameraPreviewController::CCameraPreviewController() : CMainSubPageParent("CameraPreviewController") {
    CCameraTouchView::registerClass();
    outlet("m_pBtnRetake", &m_pBtnRetake);
    outlet("m_pBtnSave", &m_pBtnSave);
    outlet("m_pBtnUse", &m_pBtnUse);
    outlet("m_pPreview", &m_pPreview);
    outlet("m_pActIndicatorSaveImg", &m_pActIndicatorSaveImg);
    actionNamed("pressRetake", &CCameraPreviewController::pressRetake);
    actionNamed("pressSave", &CCameraPreviewController::pressSave);
    actionNamed("pressUse", &CCameraPreviewController::pressUse);
}

CCameraPreviewController::~CCameraPreviewController() { plat::RunLoop::main().cancelPerformRequests(this); }

// Works only while a shared_ptr owns the page, so it cannot be called from the constructor or the
// destructor.
std::shared_ptr<CCameraPreviewController> CCameraPreviewController::self() {
    return std::static_pointer_cast<CCameraPreviewController>(shared_from_this());
}

void CCameraPreviewController::viewDidLoad() {
    CMainSubPageParent::viewDidLoad();
    if (m_pBtnRetake) m_pBtnRetake->setTitle(plat::localizedString("ID_VELLOMI_BTN_RETAKE"));
    if (m_pBtnSave) m_pBtnSave->setTitle(plat::localizedString("ID_VELLOMI_BTN_SAVE"));
    if (m_pBtnUse) m_pBtnUse->setTitle(plat::localizedString("ID_VELLOMI_BTN_USE"));
    stopBusyCursor();
}

void CCameraPreviewController::viewDidUnload() {
    // The busy cursor calls test this pointer, so after the unload they do nothing.
    m_pActIndicatorSaveImg = nullptr;
    CMainSubPageParent::viewDidUnload();
}

void CCameraPreviewController::setPreviewFrameWithPreviewImg(const plat::ImagePtr& image) {
    if (!m_pPreview || !image) return;
    m_pPreview->setTransform(plat::AffineTransform::identity());
    const plat::Size s = image->size();
    float angle = 0;
    // A square counts as landscape. 1600 x 1200 with orientation Left turns by -90 degrees and
    // stores 4 in the main screen, with another orientation it turns by +90 and stores 3; 1200 x
    // 1600 stays upright and leaves the stored value alone.
    if (s.width >= s.height) {
        if (image->orientation() == plat::kOrientationLeft) {
            angle = -std::numbers::pi_v<float> / 2;
            if (m_pParent) m_pParent->m_nTakePhotoOrientation = 4;
        } else {
            angle = std::numbers::pi_v<float> / 2;
            if (m_pParent) m_pParent->m_nTakePhotoOrientation = 3;
        }
    }
    m_pPreview->setTransform(plat::AffineTransform::rotation(angle));
    m_pPreview->setFrame(plat::Rect(0, 0, kPreviewWidth, kPreviewHeight));
    m_pPreview->setContentMode(plat::ContentMode::ScaleAspectFit);
}

void CCameraPreviewController::pressRetake() {
    // A Use still waiting for its delay would put the dropped shot into the main screen.
    plat::RunLoop::main().cancelPerformRequests(this, "UsePhoto");
    stopBusyCursor();
    closeViewAndRemove(false);
    // The camera screen lets go of its pointer to this page in doneRetake, so this stays the last
    // step and no member is used after it.
    if (auto d = delegate.lock()) d->doneRetake();
}

void CCameraPreviewController::pressSave() {
    startBusyCursor();
    enableButtons(false);
    // The file is written within this call; only the result is posted. The buttons stay off until
    // it arrives, so neither a second Save nor Use can come between.
    const std::string error = saveToPhotoLibrary(m_pOriImg);
    // The library reports back later, on the main thread.
    std::weak_ptr<CCameraPreviewController> weak = self();
    plat::RunLoop::main().post([weak, error] {
        if (auto page = weak.lock()) page->imageDidFinishSavingWithError(error);
    });
}

void CCameraPreviewController::imageDidFinishSavingWithError(const std::string& error) {
    stopBusyCursor();
    // All three buttons come on first and Save goes off again below; in the other order a saved
    // shot could be saved twice.
    enableButtons(true);
    if (error.empty()) {
        // Saved: the shot is kept, once.
        if (m_pBtnSave) m_pBtnSave->setEnabled(false);
        return;
    }
    // A failed save is said as on the main screen, and Save stays on to try again.
    std::fprintf(stderr, "photo library save failed: %s\n", error.c_str());
    auto alert = std::make_shared<plat::Alert>("", plat::localizedString("ID_VELLOMI_EXPORT_FAILED"),
                                               std::weak_ptr<plat::AlertDelegate>(),
                                               plat::localizedString("ID_VELLOMI_OK"));
    alert->show();
}

void CCameraPreviewController::pressUse() {
    startBusyCursor();
    // Two taps within the 0.25 seconds give one UsePhoto, counted from the later tap.
    plat::RunLoop::main().cancelPerformRequests(this, "UsePhoto");
    plat::RunLoop::main().performAfterDelay(kUseDelay, self(), "UsePhoto", &CCameraPreviewController::UsePhoto);
}

void CCameraPreviewController::UsePhoto() {
    if (m_pParent && m_pOriImg) {
        VellomiViewController& main = *m_pParent;
        main.m_pOriImage = m_pOriImg;
        main.m_bManualFit = false;
        // The full picture has to be stored first: the preview is made from it, and both the
        // background and face detection use that preview.
        main.m_pPreviewOriImg = main.generatePreviewSizeImage(main.m_pOriImage);
        main.setBGImage(main.m_pPreviewOriImg);
        main.m_bFaceDetected = main.doZEV2FaceDetection(main.m_pPreviewOriImg);
    }
    stopBusyCursor();
    // Sent even when there was no main screen or shot to fill, so the camera closes in either
    // case.
    if (auto d = delegate.lock()) d->doneCloseCameraPreview();
}

void CCameraPreviewController::enableButtons(bool enable) {
    for (auto* b : {&m_pBtnUse, &m_pBtnSave, &m_pBtnRetake})
        if (*b) (*b)->setEnabled(enable);
}

void CCameraPreviewController::startBusyCursor() {
    if (!m_pActIndicatorSaveImg) return;
    m_pActIndicatorSaveImg->setAlpha(1.0f);
    m_pActIndicatorSaveImg->startAnimating();
}

void CCameraPreviewController::stopBusyCursor() {
    if (!m_pActIndicatorSaveImg) return;
    m_pActIndicatorSaveImg->setAlpha(0);
    m_pActIndicatorSaveImg->stopAnimating();
}
