#pragma once
// The camera screen's capture session: one camera input and one JPEG still output, the camera's
// focus, exposure, white-balance and flash modes, front and back camera switching, points of
// interest on a tap, and one still at a time in the orientation the screen hands over. It starts
// no thread of its own and shows nothing; the screen puts a preview layer on m_pSession.
//
// Threads: every call comes from the main thread. A still's completion runs on the capture
// queue's thread, and takeAVCamPhoto / captureStillImageFailedWithError are sent from there; the
// receiver moves screen work to the main thread. didStopSession is sent on the thread that
// delivers the session's notification (the main run loop's).
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/NotificationCenter.h"
#include "platform/capture/CaptureDevice.h"
#include "platform/capture/CaptureSession.h"
#include "platform/capture/CaptureTypes.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/Image.h"

// Every message is optional: the defaults do nothing.
class CAVCamCaptureManagerDelegate {
public:
    virtual ~CAVCamCaptureManagerDelegate() = default;
    // The session stopped running or was interrupted.
    virtual void didStopSession() {}
    // A still was taken; on the capture thread.
    virtual void takeAVCamPhoto(plat::ImagePtr /*image*/) {}
    virtual void deviceCountChanged() {}
    virtual void recordingFinished() {}
    virtual void recordingBegan() {}
    virtual void someOtherError(plat::CaptureErrorPtr /*error*/) {}
    virtual void assetLibraryErrorForURL(plat::CaptureErrorPtr /*error*/, const std::string& /*fileURL*/) {}
    virtual void cannotWriteToAssetLibrary() {}
    virtual void acquiringDeviceLockFailedWithError(plat::CaptureErrorPtr /*error*/) {}
    // A still failed; on the capture thread.
    virtual void captureStillImageFailedWithError(plat::CaptureErrorPtr /*error*/) {}
};

class CAVCamCaptureManager : public std::enable_shared_from_this<CAVCamCaptureManager> {
public:
    // Makes the session and starts observing its notifications.
    static std::shared_ptr<CAVCamCaptureManager> make();
    ~CAVCamCaptureManager();
    CAVCamCaptureManager(const CAVCamCaptureManager&) = delete;
    CAVCamCaptureManager& operator=(const CAVCamCaptureManager&) = delete;

    // Back camera input, JPEG still output, preset. Answers true even without a back camera;
    // the reason is then in error and the session has no camera.
    bool setupSessionWithPreset(const std::string& preset, plat::CaptureErrorPtr* error);
    void startRunningSession();
    void stopRunningSession();

    // Not owned; held weakly.
    void setDelegate(std::weak_ptr<CAVCamCaptureManagerDelegate> delegate);
    std::shared_ptr<CAVCamCaptureManagerDelegate> delegate() const;

    // Device orientation for the next still (1 portrait, 2 upside down, 3 and 4 landscape).
    void setOrientation(int orientation) { m_nCurOrientation.store(orientation); }

    // Exposure and white balance take 1 (automatic once) as 2 (continuous).
    void setFocusMode(int mode);
    void setExposureMode(int mode);
    void setWhiteBalanceMode(int mode);
    void setFlashMode(int mode);
    void setTorchMode(int mode);
    int focusMode() const;
    int exposureMode() const;
    int whiteBalanceMode() const;
    int flashMode() const;
    int torchMode() const;

    bool hasFocus() const;
    bool hasExposure() const;
    bool hasWhiteBalance() const;
    bool hasFlash() const;
    bool hasTorch() const;

    unsigned cameraCount() const;
    unsigned micCount() const;
    bool hasMultipleCameras() const;
    // Swaps back and front camera. False with at most one camera, a camera at neither position,
    // or an input that cannot be made; true once the swap was tried, even if the session kept
    // the old camera.
    bool cameraToggle();

    // Points of interest from (0, 0) to (1, 1) over the camera's landscape picture.
    void focusAtPoint(plat::Point point);
    void exposureAtPoint(plat::Point point);

    void captureStillImage();
    // 0 never mirrored, 1 always, 2 on the front camera only.
    void setMirroringMode(int mode);

    // The first connection with an input port of the media type, or null.
    static plat::CaptureConnectionPtr connectionWithMediaType(const std::string& mediaType,
                                                              const std::vector<plat::CaptureConnectionPtr>& connections);

    // --- internal ------------------------------------------------------------------------------
    plat::CaptureDevicePtr cameraWithPosition(int position) const;
    plat::CaptureDevicePtr backFacingCamera() const;
    plat::CaptureDevicePtr frontFacingCamera() const;
    plat::CaptureDevicePtr audioDevice() const;
    // "file://" URL of "output.mov" in the temporary folder; an existing file there is removed.
    std::string tempFileURL();
    void onVideoStart(const plat::Notification& notification);
    void onVideoStop(const plat::Notification& notification);
    void onVideoError(const plat::Notification& notification);

    plat::CaptureSessionPtr m_pSession;
    plat::CaptureDeviceInputPtr m_pVideoInput;
    plat::CaptureStillImageOutputPtr m_pStillImageOutput;
    std::atomic<int> m_nCurOrientation{0};
    int m_enumMirrorMode = 0;

private:
    CAVCamCaptureManager() = default;
    struct ModeFamily;
    plat::CaptureDevicePtr currentCamera() const;
    void applyMode(const ModeFamily& family, int mode);
    void reportLockFailure(const plat::CaptureErrorPtr& error);
    void reportStillFailure(const plat::CaptureErrorPtr& error);

    mutable std::mutex m_delegateMutex;
    std::weak_ptr<CAVCamCaptureManagerDelegate> m_delegate;
};
