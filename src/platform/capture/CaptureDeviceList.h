#pragma once
// The capture devices of the machine, in the platform's order. By default these are the V4L2
// cameras found under /dev (looked for once); a machine without a camera has none. Tests put
// simulated devices in their place.
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/capture/CaptureDevice.h"

namespace plat {

class CaptureDeviceList {
public:
    static CaptureDeviceList& shared();

    std::vector<CaptureDevicePtr> devices();
    std::vector<CaptureDevicePtr> devicesWithMediaType(const std::string& mediaType);

    // Replaces the machine's devices (tests, a simulated camera).
    void setDevices(std::vector<CaptureDevicePtr> devices);
    // Back to the machine's own devices.
    void useSystemDevices();

private:
    CaptureDeviceList() = default;
    std::mutex m_mutex;
    std::optional<std::vector<CaptureDevicePtr>> m_override;
    std::optional<std::vector<CaptureDevicePtr>> m_system;
};

}  // namespace plat
