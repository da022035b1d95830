/*
 * Runs one capture session with a camera input and a still output, and reports results to a weakly
 * held delegate. Call make first, then setupSessionWithPreset: it fills the input and output that
 * the mode, point, toggle and still methods work on, and until then these mostly do nothing.
 * Changes to the camera take its configuration lock, while changes to the session's input or
 * mirroring are grouped between begin and commit. A still request ends in either a photo or a
 * failure call to the delegate, made from a completion rather than from the request itself.
 */
#include "camera/CAVCamCaptureManager.h"

#include <filesystem>
#include <system_error>

#include "platform/base/Files.h"
#include "platform/capture/CaptureDeviceList.h"
#include "platform/capture/CaptureQueue.h"

using namespace plat;

// One family of camera modes: how to ask, read and set it.
struct CAVCamCaptureManager::ModeFamily {
    // Pointers to members that applyMode calls on the current camera, so the five mode setters
    // share one sequence of check, lock, set and unlock.
    bool (CaptureDevice::*supported)(int) const;
    int (CaptureDevice::*current)() const;
    bool (CaptureDevice::*set)(int);
};

// Registration happens here and not in the constructor, because it hands over a shared pointer to
// the finished object. Passing the session as the sender limits the notifications to this
// manager's own session, so it has to exist before the observers are added.
std::shared_ptr<CAVCamCaptureManager> CAVCamCaptureManager::make() {
    std::shared_ptr<CAVCamCaptureManager> m(new CAVCamCaptureManager());
    m->m_enumMirrorMode = 0;
    m->m_pSession = CaptureSession::make();
    NotificationCenter& center = NotificationCenter::defaultCenter();
    const void* session = m->m_pSession.get();
    center.addObserver(m, kCaptureSessionRuntimeErrorNotification, session, &CAVCamCaptureManager::onVideoError);
    center.addObserver(m, kCaptureSessionDidStartRunningNotification, session, &CAVCamCaptureManager::onVideoStart);
    center.addObserver(m, kCaptureSessionDidStopRunningNotification, session, &CAVCamCaptureManager::onVideoStop);
    // An interruption is handled like a stop, so the delegate hears didStopSession for both; the
    // end of one is handled like a start.
    center.addObserver(m, kCaptureSessionWasInterruptedNotification, session, &CAVCamCaptureManager::onVideoStop);
    center.addObserver(m, kCaptureSessionInterruptionEndedNotification, session, &CAVCamCaptureManager::onVideoStart);
    return m;
}

CAVCamCaptureManager::~CAVCamCaptureManager() {
    // The session is not stopped here: the camera screen stops it before letting go.
    NotificationCenter::defaultCenter().removeObserver(this);
}

void CAVCamCaptureManager::setDelegate(std::weak_ptr<CAVCamCaptureManagerDelegate> delegate) {
    // The delegate can be replaced while a still completion on another thread is fetching it, so
    // both sides take this mutex.
    std::lock_guard lock(m_delegateMutex);
    m_delegate = std::move(delegate);
}

// Gives a strong pointer, which keeps the delegate alive for the length of the call made on it.
// The mutex is already released by then, so a delegate may call setDelegate from inside a
// callback. Null when none is set or it is gone.
std::shared_ptr<CAVCamCaptureManagerDelegate> CAVCamCaptureManager::delegate() const {
    std::lock_guard lock(m_delegateMutex);
    return m_delegate.lock();
}

// --- session -----------------------------------------------------------------------------------

bool CAVCamCaptureManager::setupSessionWithPreset(const std::string& preset, CaptureErrorPtr* error) {
    CaptureErrorPtr why;
    // When no input comes back, the set-up still goes on with the output and the preset; the
    // reason stays in why for the caller and the result is false.
    CaptureDeviceInputPtr input = CaptureDeviceInput::deviceInputWithDevice(backFacingCamera(), &why);
    m_pVideoInput = input;

    CaptureStillImageOutputPtr output = CaptureStillImageOutput::make();
    output->setOutputSettings({{kCaptureVideoCodecKey, kCaptureVideoCodecJPEG}});
    m_pStillImageOutput = output;

    // Without a back camera, or with one that refuses, there is no input, and the session is
    // never given one. A session without its camera or its still output takes no photo, so
    // the set-up has failed.
    bool ready = input != nullptr;
    if (input && m_pSession->canAddInput(input)) {
        m_pSession->addInput(input);
    } else if (input) {
        // Forgetting the refused input makes currentCamera give null, so the mode and point
        // methods leave a camera alone that the session does not use.
        m_pVideoInput = nullptr;
        why = makeCaptureError(kCaptureErrorDeviceInUse, "the capture session does not take the camera");
        ready = false;
    }
    // A refused output makes the result false but adds no error of its own, so callers must go by
    // the returned value and not by the error.
    if (m_pSession->canAddOutput(output)) m_pSession->addOutput(output);
    else ready = false;
    m_pSession->setSessionPreset(preset);
    if (error) *error = why;
    return ready;
}

void CAVCamCaptureManager::startRunningSession() { m_pSession->startRunning(); }
void CAVCamCaptureManager::stopRunningSession() { m_pSession->stopRunning(); }

void CAVCamCaptureManager::onVideoStart(const Notification&) {}
void CAVCamCaptureManager::onVideoError(const Notification&) {}

void CAVCamCaptureManager::onVideoStop(const Notification&) {
    if (auto d = delegate()) d->didStopSession();
}

// --- modes -------------------------------------------------------------------------------------

CaptureDevicePtr CAVCamCaptureManager::currentCamera() const {
    // Null before the set-up and after one that got no input; the callers below test for it.
    return m_pVideoInput ? m_pVideoInput->device() : nullptr;
}

void CAVCamCaptureManager::reportLockFailure(const CaptureErrorPtr& error) {
    if (auto d = delegate()) d->acquiringDeviceLockFailedWithError(error);
}

// The one path by which the five mode setters change the camera. A missing camera or an
// unsupported mode is passed over silently; only a failed lock is reported to the delegate.
void CAVCamCaptureManager::applyMode(const ModeFamily& family, int mode) {
    CaptureDevicePtr camera = currentCamera();
    // A mode that is already set is skipped too, which spares taking the lock. The order matters,
    // as the camera must be known to exist before the member pointers are called on it.
    if (!camera || !((*camera).*family.supported)(mode) || ((*camera).*family.current)() == mode) return;
    CaptureErrorPtr error;
    if (!camera->lockForConfiguration(&error)) {
        reportLockFailure(error);
        return;
    }
    ((*camera).*family.set)(mode);
    // Reached only after a successful lock, so lock and unlock stay paired.
    camera->unlockForConfiguration();
}

void CAVCamCaptureManager::setFocusMode(int mode) {
    static const ModeFamily f{&CaptureDevice::isFocusModeSupported, &CaptureDevice::focusMode, &CaptureDevice::setFocusMode};
    applyMode(f, mode);
}

void CAVCamCaptureManager::setExposureMode(int mode) {
    static const ModeFamily f{&CaptureDevice::isExposureModeSupported, &CaptureDevice::exposureMode,
                              &CaptureDevice::setExposureMode};
    // A request for one automatic run becomes continuous exposure. The swap comes before
    // applyMode, so it is the continuous mode that has to be supported and that is compared with
    // the current one.
    applyMode(f, mode == kCaptureModeAutoOnce ? kCaptureModeContinuous : mode);
}

void CAVCamCaptureManager::setWhiteBalanceMode(int mode) {
    static const ModeFamily f{&CaptureDevice::isWhiteBalanceModeSupported, &CaptureDevice::whiteBalanceMode,
                              &CaptureDevice::setWhiteBalanceMode};
    // Swapped as for exposure: one automatic run becomes continuous white balance.
    applyMode(f, mode == kCaptureModeAutoOnce ? kCaptureModeContinuous : mode);
}

void CAVCamCaptureManager::setFlashMode(int mode) {
    static const ModeFamily f{&CaptureDevice::isFlashModeSupported, &CaptureDevice::flashMode, &CaptureDevice::setFlashMode};
    applyMode(f, mode);
}

void CAVCamCaptureManager::setTorchMode(int mode) {
    static const ModeFamily f{&CaptureDevice::isTorchModeSupported, &CaptureDevice::torchMode, &CaptureDevice::setTorchMode};
    applyMode(f, mode);
}

int CAVCamCaptureManager::focusMode() const {
    CaptureDevicePtr c = currentCamera();
    // Without a camera the answer is 0, as in the four getters below, so a caller that must tell
    // the cases apart has to look at currentCamera.
    return c ? c->focusMode() : 0;
}
int CAVCamCaptureManager::exposureMode() const {
    CaptureDevicePtr c = currentCamera();
    return c ? c->exposureMode() : 0;
}
int CAVCamCaptureManager::whiteBalanceMode() const {
    CaptureDevicePtr c = currentCamera();
    return c ? c->whiteBalanceMode() : 0;
}
int CAVCamCaptureManager::flashMode() const {
    CaptureDevicePtr c = currentCamera();
    return c ? c->flashMode() : 0;
}
int CAVCamCaptureManager::torchMode() const {
    CaptureDevicePtr c = currentCamera();
    return c ? c->torchMode() : 0;
}

bool CAVCamCaptureManager::hasFocus() const {
    CaptureDevicePtr c = currentCamera();
    // One supported mode of the three is enough, so a true result does not promise that a
    // particular mode can be set.
    return c && (c->isFocusModeSupported(kCaptureModeLocked) || c->isFocusModeSupported(kCaptureModeAutoOnce) ||
                 c->isFocusModeSupported(kCaptureModeContinuous));
}

bool CAVCamCaptureManager::hasExposure() const {
    CaptureDevicePtr c = currentCamera();
    return c && (c->isExposureModeSupported(kCaptureModeLocked) || c->isExposureModeSupported(kCaptureModeAutoOnce) ||
                 c->isExposureModeSupported(kCaptureModeContinuous));
}

bool CAVCamCaptureManager::hasWhiteBalance() const {
    CaptureDevicePtr c = currentCamera();
    return c && (c->isWhiteBalanceModeSupported(kCaptureModeLocked) || c->isWhiteBalanceModeSupported(kCaptureModeAutoOnce));
}

bool CAVCamCaptureManager::hasFlash() const {
    CaptureDevicePtr c = currentCamera();
    return c && c->hasFlash();
}

bool CAVCamCaptureManager::hasTorch() const {
    CaptureDevicePtr c = currentCamera();
    return c && c->hasTorch();
}

// --- devices -----------------------------------------------------------------------------------

unsigned CAVCamCaptureManager::cameraCount() const {
    // The device list is asked on each call and no count is kept here, so the result can differ
    // between calls.
    return static_cast<unsigned>(CaptureDeviceList::shared().devicesWithMediaType(kCaptureMediaTypeVideo).size());
}

unsigned CAVCamCaptureManager::micCount() const {
    return static_cast<unsigned>(CaptureDeviceList::shared().devicesWithMediaType(kCaptureMediaTypeAudio).size());
}

bool CAVCamCaptureManager::hasMultipleCameras() const { return cameraCount() > 1; }

// The first video device at the position wins, in list order; null when there is none.
CaptureDevicePtr CAVCamCaptureManager::cameraWithPosition(int position) const {
    for (const CaptureDevicePtr& d : CaptureDeviceList::shared().devicesWithMediaType(kCaptureMediaTypeVideo))
        if (d->position() == position) return d;
    return nullptr;
}

CaptureDevicePtr CAVCamCaptureManager::backFacingCamera() const { return cameraWithPosition(kCaptureDevicePositionBack); }
CaptureDevicePtr CAVCamCaptureManager::frontFacingCamera() const { return cameraWithPosition(kCaptureDevicePositionFront); }

CaptureDevicePtr CAVCamCaptureManager::audioDevice() const {
    std::vector<CaptureDevicePtr> mics = CaptureDeviceList::shared().devicesWithMediaType(kCaptureMediaTypeAudio);
    // The first microphone in list order, or null when the list is empty.
    return mics.empty() ? nullptr : mics.front();
}

// Switches between the back and the front camera. With fewer than two cameras, no current one, or
// one at another position, it returns false and changes nothing.
bool CAVCamCaptureManager::cameraToggle() {
    if (!hasMultipleCameras()) return false;
    CaptureDevicePtr camera = currentCamera();
    if (!camera) return false;
    CaptureDevicePtr chosen;
    switch (camera->position()) {
        case kCaptureDevicePositionBack: chosen = frontFacingCamera(); break;
        case kCaptureDevicePositionFront: chosen = backFacingCamera(); break;
        default: return false;
    }
    CaptureErrorPtr error;
    // The new input is made before the session is touched, so a failure here leaves the running
    // camera in place.
    CaptureDeviceInputPtr input = CaptureDeviceInput::deviceInputWithDevice(chosen, &error);
    if (!input) {
        if (error)
            if (auto d = delegate()) d->someOtherError(error);
        return false;
    }
    // Removal and addition are grouped, so the session takes them as one change. The old input has
    // to go first: canAddInput is then asked about the new camera alone, not about both together.
    m_pSession->beginConfiguration();
    m_pSession->removeInput(m_pVideoInput);
    if (m_pSession->canAddInput(input)) {
        m_pSession->addInput(input);
        m_pVideoInput = input;
    } else {
        // The session refused the new camera, so the old one goes back in; m_pVideoInput was not
        // changed and still matches the session.
        m_pSession->addInput(m_pVideoInput);
    }
    m_pSession->commitConfiguration();
    return true;
}

// --- points of interest ------------------------------------------------------------------------

void CAVCamCaptureManager::focusAtPoint(Point point) {
    CaptureDevicePtr camera = currentCamera();
    if (!camera || !camera->isFocusPointOfInterestSupported() || !camera->isFocusModeSupported(kCaptureModeAutoOnce))
        return;
    CaptureErrorPtr error;
    if (!camera->lockForConfiguration(&error)) {
        reportLockFailure(error);
        return;
    }
    // The point goes in before the mode, so that the focus run started by the mode uses it. Unlike
    // applyMode, this sets the mode even when it is already current, so a second tap can start
    // another run.
    camera->setFocusPointOfInterest(point);
    camera->setFocusMode(kCaptureModeAutoOnce);
    camera->unlockForConfiguration();
}

void CAVCamCaptureManager::exposureAtPoint(Point point) {
    CaptureDevicePtr camera = currentCamera();
    if (!camera || !camera->isExposurePointOfInterestSupported() ||
        !camera->isExposureModeSupported(kCaptureModeContinuous))
        return;
    CaptureErrorPtr error;
    if (!camera->lockForConfiguration(&error)) {
        reportLockFailure(error);
        return;
    }
    camera->setExposurePointOfInterest(point);
    // Continuous mode is used here as in setExposureMode, and it is also the mode checked for
    // support above.
    camera->setExposureMode(kCaptureModeContinuous);
    camera->unlockForConfiguration();
}

// --- stills ------------------------------------------------------------------------------------

CaptureConnectionPtr CAVCamCaptureManager::connectionWithMediaType(const std::string& mediaType,
                                                                   const std::vector<CaptureConnectionPtr>& connections) {
    // Gives the first connection with a port of the wanted media type; null entries are stepped
    // over, and no match gives null.
    for (const CaptureConnectionPtr& c : connections) {
        if (!c) continue;
        for (const CaptureInputPortPtr& p : c->inputPorts())
            if (p && p->mediaType() == mediaType) return c;
    }
    return nullptr;
}

void CAVCamCaptureManager::reportStillFailure(const CaptureErrorPtr& error) {
    if (auto d = delegate()) d->captureStillImageFailedWithError(error);
}

void CAVCamCaptureManager::captureStillImage() {
    // Shared ownership is taken before any work is handed on, so the manager outlives a caller
    // that lets go of it while the still is pending. This needs the manager to be owned by a
    // shared pointer, as make arranges.
    auto self = shared_from_this();
    CaptureStillImageOutputPtr output = m_pStillImageOutput;
    if (!output) {
        // Not set up: the screen still hears that no still will come, from the capture thread.
        CaptureQueue::shared().dispatch([self] {
            self->reportStillFailure(makeCaptureError(kCaptureErrorSessionNotRunning, "the capture session is not set up"));
        });
        return;
    }
    CaptureConnectionPtr connection = connectionWithMediaType(kCaptureMediaTypeVideo, output->connections());
    // Read once into a local, so the number that passes the range check is the one set, even if
    // the orientation changes meanwhile. A number outside the range leaves the connection's
    // orientation as it was.
    const int orientation = m_nCurOrientation.load();
    if (connection && connection->isVideoOrientationSupported() && orientation >= kCaptureVideoOrientationPortrait &&
        orientation <= kCaptureVideoOrientationLandscapeLeft)
        connection->setVideoOrientation(orientation);

    // The completion holds the manager until it has run.
    output->captureStillImageAsynchronouslyFromConnection(connection, [self](CaptureSampleBufferPtr buffer,
                                                                             CaptureErrorPtr error) {
        // The error may be missing as well, so one is made up and the delegate gets a reason
        // either way.
        if (!buffer) {
            self->reportStillFailure(error ? error : makeCaptureError(kCaptureErrorNoData, "the camera gave no still"));
            return;
        }
        // An error that comes with a picture is not looked at.
        const std::vector<std::uint8_t> jpeg = CaptureStillImageOutput::jpegStillImageDataRepresentation(buffer);
        std::string why;
        ImagePtr image = Image::decodeData(jpeg.data(), jpeg.size(), &why);
        if (!image || (image->pixelWidth() == 0 && image->pixelHeight() == 0)) {
            // A picture that does not decode would leave the screen waiting for ever.
            self->reportStillFailure(makeCaptureError(kCaptureErrorNoData, "the still does not decode: " + why));
            return;
        }
        // The delegate is looked up only now, so one set after the request gets the photo, and one
        // that has gone is skipped.
        if (auto d = self->delegate()) d->takeAVCamPhoto(std::move(image));
    });
}

void CAVCamCaptureManager::setMirroringMode(int mode) {
    // The mode is recorded even when no connection can take it, as before the set-up.
    m_enumMirrorMode = mode;
    CaptureConnectionPtr connection =
        m_pStillImageOutput ? connectionWithMediaType(kCaptureMediaTypeVideo, m_pStillImageOutput->connections()) : nullptr;
    m_pSession->beginConfiguration();
    if (connection && connection->isVideoMirroringSupported()) {
        CaptureDevicePtr camera = currentCamera();
        switch (mode) {
            case 0: connection->setVideoMirrored(false); break;
            case 1: connection->setVideoMirrored(true); break;
            // Mode 2 mirrors only the front camera and looks at the camera in use now.
            // cameraToggle does not come back here, so call this again after a switch for the mode
            // to follow the new camera.
            case 2: connection->setVideoMirrored(camera && camera->position() == kCaptureDevicePositionFront); break;
            default: break;
        }
    }
    m_pSession->commitConfiguration();
}

// The file name is fixed, so each call gives the same place and deletes what an earlier recording
// left there; use or move that file before calling again. An empty result means there is no
// folder.
std::string CAVCamCaptureManager::tempFileURL() {
    // The folder text ends in "/"; without a private folder there is no safe place at all.
    const std::string folder = temporaryDirectoryPath();
    if (folder.empty()) return {};
    const std::string path = folder + "output.mov";
    std::error_code ec;
    if (std::filesystem::exists(path, ec)) {
        // A file that cannot be removed is reported to the delegate, but the address is still
        // returned.
        if (!std::filesystem::remove(path, ec) || ec) {
            if (auto d = delegate())
                d->someOtherError(makeCaptureError(kCaptureErrorUnknown, "cannot remove " + path + ": " + ec.message()));
        }
    }
    return "file://" + path;
}
