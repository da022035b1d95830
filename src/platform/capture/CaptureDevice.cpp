/*
 * Keeps a camera's current modes and points of interest and lets them change only under the
 * configuration lock. The public setters all go through setMode or setPoint, which check the lock,
 * the support and the value, store it, and then tell the subclass through didChangeConfiguration.
 * The mutex guards the lock flag and the current values; the description is const and is read
 * without it. A subclass can refuse the lock in grantLock.
 */
#include "platform/capture/CaptureDevice.h"

#include <cmath>

namespace plat {

namespace {
// The first supported mode of a family, for a camera that lacks the platform's default.
int firstSupported(const std::array<bool, 3>& supported, int preferred) {
    // `preferred` is used as an index and must be 0 to 2. With {true, false, false} and 2
    // preferred the result is 0. When no mode is supported, `preferred` comes back all the same,
    // so a current mode is not proof of support.
    if (supported[static_cast<std::size_t>(preferred)]) return preferred;
    for (int m = 0; m < 3; ++m)
        if (supported[static_cast<std::size_t>(m)]) return m;
    return preferred;
}
}  // namespace

// Flash and torch are not chosen here; they start at the off value given with their fields.
CaptureDevice::CaptureDevice(Description desc) : m_desc(std::move(desc)) {
    const CaptureCapabilities& c = m_desc.capabilities;
    m_focusMode = firstSupported(c.focusModes, kCaptureModeContinuous);
    m_exposureMode = firstSupported(c.exposureModes, kCaptureModeContinuous);
    m_whiteBalanceMode = firstSupported(c.whiteBalanceModes, kCaptureModeContinuous);
}

Rect CaptureDevice::cleanAperture() const {
    return Rect(0, 0, m_desc.cleanAperture.width, m_desc.cleanAperture.height);
}

bool CaptureDevice::lockForConfiguration(CaptureErrorPtr* error) {
    CaptureErrorPtr why;
    // Asked before the mutex is taken, so an override may call the getters of this class.
    if (!grantLock(&why)) {
        // An override may refuse without giving a reason; a general one is filled in then.
        if (!why) why = makeCaptureError(kCaptureErrorDeviceLocked, "the camera refused its configuration lock");
        if (error) *error = why;
        return false;
    }
    {
        std::lock_guard lock(m_mutex);
        // The lock is a flag, not a count, and belongs to no thread: after two successful calls a
        // single unlock releases it.
        m_locked = true;
    }
    // Told only after the mutex is released: it is not recursive, and an override that reads a
    // mode, such as focusMode(), would otherwise block itself.
    didChangeConfiguration("lock");
    return true;
}

void CaptureDevice::unlockForConfiguration() {
    {
        std::lock_guard lock(m_mutex);
        // Unlocking without the lock does nothing, and the subclass hears of no "unlock".
        if (!m_locked) return;
        m_locked = false;
    }
    didChangeConfiguration("unlock");
}

bool CaptureDevice::isLockedForConfiguration() const {
    std::lock_guard lock(m_mutex);
    return m_locked;
}

bool CaptureDevice::validPoint(Point p) {
    // Points are fractions from 0 to 1 with both ends allowed, so (0, 0) and (1, 1) pass while
    // (1.01, 0.5) is refused.
    return std::isfinite(p.x) && std::isfinite(p.y) && p.x >= 0 && p.x <= 1 && p.y >= 0 && p.y <= 1;
}

// `field` must be one of the mode members, since it is written under m_mutex. `available` says
// whether the device has the unit at all; flash and torch pass their capability here, the other
// families pass true.
bool CaptureDevice::setMode(int& field, const std::array<bool, 3>& supported, bool available, int mode,
                            const char* what) {
    {
        std::lock_guard lock(m_mutex);
        // The range test stands before the array access, so a mode such as -1 or 3 is never used
        // as an index. Testing the lock and storing the value under one hold of the mutex keeps an
        // unlock on another thread from slipping in between.
        if (!m_locked || !available || !modeInRange(mode) || !supported[static_cast<std::size_t>(mode)]) return false;
        field = mode;
    }
    // Setting the mode that is already current is reported as well; there is no comparison with
    // the old value.
    didChangeConfiguration(what);
    return true;
}

// The counterpart of setMode for points: same lock rule, same notice after the mutex is released.
// Setting a point leaves the mode as it is.
bool CaptureDevice::setPoint(Point& field, bool supported, Point p, const char* what) {
    {
        std::lock_guard lock(m_mutex);
        if (!m_locked || !supported || !validPoint(p)) return false;
        field = p;
    }
    didChangeConfiguration(what);
    return true;
}

bool CaptureDevice::isFocusModeSupported(int mode) const {
    return modeInRange(mode) && m_desc.capabilities.focusModes[static_cast<std::size_t>(mode)];
}
int CaptureDevice::focusMode() const {
    std::lock_guard lock(m_mutex);
    return m_focusMode;
}
bool CaptureDevice::setFocusMode(int mode) {
    return setMode(m_focusMode, m_desc.capabilities.focusModes, true, mode, "focusMode");
}
bool CaptureDevice::isFocusPointOfInterestSupported() const { return m_desc.capabilities.focusPointOfInterest; }
Point CaptureDevice::focusPointOfInterest() const {
    std::lock_guard lock(m_mutex);
    return m_focusPoint;
}
bool CaptureDevice::setFocusPointOfInterest(Point p) {
    return setPoint(m_focusPoint, m_desc.capabilities.focusPointOfInterest, p, "focusPointOfInterest");
}

bool CaptureDevice::isExposureModeSupported(int mode) const {
    return modeInRange(mode) && m_desc.capabilities.exposureModes[static_cast<std::size_t>(mode)];
}
int CaptureDevice::exposureMode() const {
    std::lock_guard lock(m_mutex);
    return m_exposureMode;
}
bool CaptureDevice::setExposureMode(int mode) {
    return setMode(m_exposureMode, m_desc.capabilities.exposureModes, true, mode, "exposureMode");
}
bool CaptureDevice::isExposurePointOfInterestSupported() const { return m_desc.capabilities.exposurePointOfInterest; }
Point CaptureDevice::exposurePointOfInterest() const {
    std::lock_guard lock(m_mutex);
    return m_exposurePoint;
}
bool CaptureDevice::setExposurePointOfInterest(Point p) {
    return setPoint(m_exposurePoint, m_desc.capabilities.exposurePointOfInterest, p, "exposurePointOfInterest");
}

bool CaptureDevice::isWhiteBalanceModeSupported(int mode) const {
    return modeInRange(mode) && m_desc.capabilities.whiteBalanceModes[static_cast<std::size_t>(mode)];
}
int CaptureDevice::whiteBalanceMode() const {
    std::lock_guard lock(m_mutex);
    return m_whiteBalanceMode;
}
bool CaptureDevice::setWhiteBalanceMode(int mode) {
    return setMode(m_whiteBalanceMode, m_desc.capabilities.whiteBalanceModes, true, mode, "whiteBalanceMode");
}

bool CaptureDevice::hasFlash() const { return m_desc.capabilities.flash; }
// Without a flash no mode counts as supported, not even off and whatever the mode array says;
// setFlashMode refuses in the same way.
bool CaptureDevice::isFlashModeSupported(int mode) const {
    return m_desc.capabilities.flash && modeInRange(mode) && m_desc.capabilities.flashModes[static_cast<std::size_t>(mode)];
}
int CaptureDevice::flashMode() const {
    std::lock_guard lock(m_mutex);
    return m_flashMode;
}
bool CaptureDevice::setFlashMode(int mode) {
    return setMode(m_flashMode, m_desc.capabilities.flashModes, m_desc.capabilities.flash, mode, "flashMode");
}

bool CaptureDevice::hasTorch() const { return m_desc.capabilities.torch; }
bool CaptureDevice::isTorchModeSupported(int mode) const {
    return m_desc.capabilities.torch && modeInRange(mode) && m_desc.capabilities.torchModes[static_cast<std::size_t>(mode)];
}
int CaptureDevice::torchMode() const {
    std::lock_guard lock(m_mutex);
    return m_torchMode;
}
// The torch has its own capability and its own current mode, so setting it leaves the flash mode
// unchanged.
bool CaptureDevice::setTorchMode(int mode) {
    return setMode(m_torchMode, m_desc.capabilities.torchModes, m_desc.capabilities.torch, mode, "torchMode");
}

// By default an input can be made at any time, and `error` is left untouched; a subclass overrides
// this to refuse.
bool CaptureDevice::canMakeInput(CaptureErrorPtr* /*error*/) { return true; }

}  // namespace plat
