/*
 * Answers device queries under a mutex from a replacement list when one is set, otherwise from a
 * /dev scan that is made on first use and then kept.
 */
#include "platform/capture/CaptureDeviceList.h"

#include "platform/capture/V4l2CaptureDevice.h"

namespace plat {

CaptureDeviceList& CaptureDeviceList::shared() {
    static CaptureDeviceList list;
    return list;
}

std::vector<CaptureDevicePtr> CaptureDeviceList::devices() {
    std::lock_guard lock(m_mutex);
    // An empty replacement still counts as set, so it hides the system's cameras.
    if (m_override) return *m_override;
    if (!m_system) m_system = V4l2CaptureDevice::scan("/dev");
    return *m_system;
}

std::vector<CaptureDevicePtr> CaptureDeviceList::devicesWithMediaType(const std::string& mediaType) {
    std::vector<CaptureDevicePtr> out;
    // devices() hands back a copy, so hasMediaType runs without m_mutex held.
    for (const CaptureDevicePtr& d : devices())
        if (d && d->hasMediaType(mediaType)) out.push_back(d);
    return out;
}

void CaptureDeviceList::setDevices(std::vector<CaptureDevicePtr> devices) {
    std::lock_guard lock(m_mutex);
    m_override = std::move(devices);
}

void CaptureDeviceList::useSystemDevices() {
    std::lock_guard lock(m_mutex);
    m_override.reset();
}

}  // namespace plat
