#pragma once
// Numbers and names shared by the capture classes. The numbers are the phone platform's own,
// since the screens hand them through unchanged: camera positions, the focus, exposure,
// white-balance, flash and torch modes, and the video orientations of a connection.
#include <memory>
#include <string>

namespace plat {

enum CaptureDevicePosition : int {
    kCaptureDevicePositionUnspecified = 0,
    kCaptureDevicePositionBack = 1,
    kCaptureDevicePositionFront = 2,
};

// Focus, exposure and white balance share one numbering.
enum CaptureAdjustMode : int {
    kCaptureModeLocked = 0,
    kCaptureModeAutoOnce = 1,
    kCaptureModeContinuous = 2,
};

// Flash and torch share one numbering.
enum CaptureLightMode : int {
    kCaptureLightOff = 0,
    kCaptureLightOn = 1,
    kCaptureLightAuto = 2,
};

// Device orientation numbers 1 to 4 land on these same numbers.
enum CaptureVideoOrientation : int {
    kCaptureVideoOrientationPortrait = 1,
    kCaptureVideoOrientationPortraitUpsideDown = 2,
    kCaptureVideoOrientationLandscapeRight = 3,
    kCaptureVideoOrientationLandscapeLeft = 4,
};

inline constexpr const char* kCaptureMediaTypeVideo = "vide";
inline constexpr const char* kCaptureMediaTypeAudio = "soun";

inline constexpr const char* kCaptureSessionPresetPhoto = "CaptureSessionPresetPhoto";
inline constexpr const char* kCaptureSessionPresetHigh = "CaptureSessionPresetHigh";
inline constexpr const char* kCaptureSessionPresetMedium = "CaptureSessionPresetMedium";
inline constexpr const char* kCaptureSessionPresetLow = "CaptureSessionPresetLow";

// Still output settings: the one codec key and its JPEG value.
inline constexpr const char* kCaptureVideoCodecKey = "CaptureVideoCodecKey";
inline constexpr const char* kCaptureVideoCodecJPEG = "jpeg";

// Session notifications; the sender is the session.
inline constexpr const char* kCaptureSessionRuntimeErrorNotification = "CaptureSessionRuntimeErrorNotification";
inline constexpr const char* kCaptureSessionDidStartRunningNotification = "CaptureSessionDidStartRunningNotification";
inline constexpr const char* kCaptureSessionDidStopRunningNotification = "CaptureSessionDidStopRunningNotification";
inline constexpr const char* kCaptureSessionWasInterruptedNotification = "CaptureSessionWasInterruptedNotification";
inline constexpr const char* kCaptureSessionInterruptionEndedNotification = "CaptureSessionInterruptionEndedNotification";
// The runtime-error notification carries the error (a CaptureErrorPtr) as its userInfo.

// Error codes of the capture domain.
enum CaptureErrorCode : int {
    kCaptureErrorUnknown = -11800,
    kCaptureErrorDeviceNotConnected = -11814,
    kCaptureErrorDeviceInUse = -11804,
    kCaptureErrorDeviceLocked = -11817,
    kCaptureErrorSessionNotRunning = -11803,
    kCaptureErrorNoData = -11805,
    kCaptureErrorMediaServicesFailed = -11819,
};
inline constexpr const char* kCaptureErrorDomain = "CaptureErrorDomain";

struct CaptureError {
    std::string domain = kCaptureErrorDomain;
    int code = kCaptureErrorUnknown;
    std::string description;
};
using CaptureErrorPtr = std::shared_ptr<const CaptureError>;

inline CaptureErrorPtr makeCaptureError(int code, std::string description) {
    return std::make_shared<const CaptureError>(CaptureError{kCaptureErrorDomain, code, std::move(description)});
}

}  // namespace plat
