#pragma once
// A camera (or a microphone) as the capture session sees it: its position, which focus,
// exposure, white-balance, flash and torch modes it supports, its current modes and points of
// interest, and the clean aperture of its video format. Modes and points change only while the
// configuration lock is held, as on the phone; a change without the lock is refused.
//
// Two kinds exist: the simulated camera of tests (SimulatedCaptureDevice) and the V4L2 camera
// (V4l2CaptureDevice). Both share the mode bookkeeping here; they differ in how they lock, open
// their stream and deliver a picture.
#include <array>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/capture/CaptureTypes.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/Image.h"

namespace plat {

// What a camera can do. Mode arrays are indexed by mode number 0, 1, 2.
struct CaptureCapabilities {
    std::array<bool, 3> focusModes{};
    bool focusPointOfInterest = false;
    std::array<bool, 3> exposureModes{};
    bool exposurePointOfInterest = false;
    std::array<bool, 3> whiteBalanceModes{};
    bool flash = false;
    std::array<bool, 3> flashModes{};
    bool torch = false;
    std::array<bool, 3> torchModes{};
};

// The outcome of asking a camera for one still picture.
struct CaptureFrameResult {
    ImagePtr frame;  // the picture as the sensor sees it, in the camera's own landscape orientation
    // Bytes to hand out in place of the encoded frame (a simulated camera's broken picture).
    std::vector<std::uint8_t> encodedData;
    CaptureErrorPtr error;
    bool hasPicture() const { return frame != nullptr || !encodedData.empty(); }
};

class CaptureDevice : public std::enable_shared_from_this<CaptureDevice> {
public:
    struct Description {
        std::string uniqueID;
        std::string localizedName;
        std::string mediaType = kCaptureMediaTypeVideo;
        int position = kCaptureDevicePositionUnspecified;
        CaptureCapabilities capabilities;
        Size cleanAperture{640, 480};  // the video format's picture, in the camera's landscape orientation
    };

    virtual ~CaptureDevice() = default;
    CaptureDevice(const CaptureDevice&) = delete;
    CaptureDevice& operator=(const CaptureDevice&) = delete;

    const std::string& uniqueID() const { return m_desc.uniqueID; }
    const std::string& localizedName() const { return m_desc.localizedName; }
    bool hasMediaType(const std::string& mediaType) const { return m_desc.mediaType == mediaType; }
    const std::string& mediaType() const { return m_desc.mediaType; }
    int position() const { return m_desc.position; }
    // Origin at the top left, in pixels of the video format.
    Rect cleanAperture() const;

    // --- configuration lock ----------------------------------------------------------------
    // Takes the lock; on refusal answers false with the reason in error.
    bool lockForConfiguration(CaptureErrorPtr* error);
    void unlockForConfiguration();
    bool isLockedForConfiguration() const;

    // --- modes (setters answer false and change nothing without the lock or support) ---------
    bool isFocusModeSupported(int mode) const;
    int focusMode() const;
    bool setFocusMode(int mode);
    bool isFocusPointOfInterestSupported() const;
    Point focusPointOfInterest() const;
    bool setFocusPointOfInterest(Point p);

    bool isExposureModeSupported(int mode) const;
    int exposureMode() const;
    bool setExposureMode(int mode);
    bool isExposurePointOfInterestSupported() const;
    Point exposurePointOfInterest() const;
    bool setExposurePointOfInterest(Point p);

    bool isWhiteBalanceModeSupported(int mode) const;
    int whiteBalanceMode() const;
    bool setWhiteBalanceMode(int mode);

    bool hasFlash() const;
    bool isFlashModeSupported(int mode) const;
    int flashMode() const;
    bool setFlashMode(int mode);

    bool hasTorch() const;
    bool isTorchModeSupported(int mode) const;
    int torchMode() const;
    bool setTorchMode(int mode);

    // --- used by the session and its outputs ---------------------------------------------------
    // Whether an input can be made for this device now; on refusal the reason is in error
    // (which may stay empty).
    virtual bool canMakeInput(CaptureErrorPtr* error);
    // Whether a session takes an input of this device.
    virtual bool acceptsSession() const { return true; }
    // Starts and ends the picture stream while a session runs with this camera.
    virtual bool openStream(CaptureErrorPtr* error) = 0;
    virtual void closeStream() = 0;
    // One still picture; called on the capture thread.
    virtual CaptureFrameResult captureFrame() = 0;
    // The latest picture for a preview; null when there is none.
    virtual ImagePtr previewFrame() = 0;

protected:
    explicit CaptureDevice(Description desc);

    // Asked before the lock is granted; answer false (with an error) to refuse it.
    virtual bool grantLock(CaptureErrorPtr* /*error*/) { return true; }
    // Told of every applied change ("focusMode", "focusPointOfInterest", ..., "lock", "unlock"),
    // with the lock's mutex not held. The V4L2 camera passes modes on to the driver.
    virtual void didChangeConfiguration(const std::string& /*what*/) {}

    const Description& description() const { return m_desc; }

private:
    static bool modeInRange(int mode) { return mode >= 0 && mode <= 2; }
    static bool validPoint(Point p);
    bool setMode(int& field, const std::array<bool, 3>& supported, bool available, int mode, const char* what);
    bool setPoint(Point& field, bool supported, Point p, const char* what);

    const Description m_desc;
    mutable std::mutex m_mutex;
    bool m_locked = false;
    int m_focusMode = kCaptureModeContinuous;
    int m_exposureMode = kCaptureModeContinuous;
    int m_whiteBalanceMode = kCaptureModeContinuous;
    int m_flashMode = kCaptureLightOff;
    int m_torchMode = kCaptureLightOff;
    Point m_focusPoint{0.5f, 0.5f};
    Point m_exposurePoint{0.5f, 0.5f};
};

using CaptureDevicePtr = std::shared_ptr<CaptureDevice>;

}  // namespace plat
