// The camera road of the main screen: opening the camera screen on its capture-session or
// picker path, and taking back what it reports.
#include <mutex>

#include "app/mainscreen/VellomiViewController.h"

namespace {
// Guards g_factory alone. Install and lookup each hold it just long enough to move or copy the
// pointer, so the factory's own calls run without the lock.
std::mutex g_factoryMutex;
std::shared_ptr<CameraScreenFactory> g_factory;
}  // namespace

void installCameraScreenFactory(std::shared_ptr<CameraScreenFactory> factory) {
    std::lock_guard lock(g_factoryMutex);
    g_factory = std::move(factory);
}

// Hands out a shared copy, so a caller can go on using its factory even if another one is
// installed meanwhile. Null until one is installed.
std::shared_ptr<CameraScreenFactory> cameraScreenFactory() {
    std::lock_guard lock(g_factoryMutex);
    return g_factory;
}

bool VellomiViewController::cameraSourceAvailable() const {
    auto factory = cameraScreenFactory();
    return factory && factory->isCameraAvailable();
}

void VellomiViewController::switchTakePhoto() {
    auto factory = cameraScreenFactory();
    if (!factory) return;
    auto screen = factory->makeCameraScreen();
    // Tested before any member changes: a null screen, or one that cannot be driven as a camera
    // screen, leaves m_pCameraView as it was.
    auto* control = dynamic_cast<CameraScreenControl*>(screen.get());
    if (!control) return;
    m_pCameraView = screen;
    control->setM_pParent(this);
    control->setDelegate(std::static_pointer_cast<CCameraViewControllerDelegate>(self()));
    initCameraWithViewController(*screen);
    control->resetCameraView();
    if (m_bUseNewCameraMode) {
        control->startCameraForOS4();
        view()->addSubview(screen->view());
    } else {
        startCamera();
    }
}

void VellomiViewController::initCameraWithViewController(plat::ViewController& cameraScreen) {
    auto factory = cameraScreenFactory();
    if (!factory || !factory->isCameraAvailable()) return;
    m_pCamera = factory->makeCameraPicker(cameraScreen);
}

void VellomiViewController::startCamera() {
    // A failed cast, also of a null m_pCamera, makes this call do nothing.
    if (auto* picker = dynamic_cast<CameraPickerControl*>(m_pCamera.get())) picker->displayModalWithController(*this, true);
}

void VellomiViewController::stopCamera() {
    if (auto* picker = dynamic_cast<CameraPickerControl*>(m_pCamera.get())) picker->dismissModalViewControllerAnimated(true);
}

void VellomiViewController::doneUseImage() {
    if (m_pBtnFitting) {
        m_pBtnFitting->setHidden(false);
        m_pBtnFitting->setEnabled(true);
    }
    // Must come before startProcessingThread, and the old result is dropped with it, so nothing
    // made from the previous photo remains as the result.
    makePreviewProcessorFromFittedPoints();
    m_pResultImage = nullptr;
    resetEffectSettings();
    if (m_bUseNewCameraMode) {
        if (m_pCameraView && m_pCameraView->isViewLoaded()) m_pCameraView->view()->removeFromSuperview();
    } else {
        stopCamera();
    }
    // Refreshed before the caution, which asks for a manual fit at 0 and otherwise frames the
    // face.
    m_nFaceCount = m_ZEVFit.getFaceCount();
    showFaceCountCaution();
    // The other buttons come on when the processing started below has finished.
    updateUIText();
    startProcessingThread();
}

// Closes the camera by the same two roads as doneUseImage but touches no photo, result or setting.
void VellomiViewController::doneCloseCameraView() {
    if (m_bUseNewCameraMode) {
        if (m_pCameraView && m_pCameraView->isViewLoaded()) m_pCameraView->view()->removeFromSuperview();
    } else {
        stopCamera();
    }
}
