/*
 * Finds the video capture nodes of a folder and reads pictures from them through OpenCV. scan asks
 * each node's driver for its name and size and builds the devices; openStream then opens one by
 * index, requests that size and applies the current modes. Stills and previews both go through
 * readLocked, which needs an open stream. m_captureMutex guards m_capture throughout, and methods
 * ending in Locked expect the caller to hold it already, since the mutex is not recursive.
 */
#include "platform/capture/V4l2CaptureDevice.h"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <opencv2/imgproc.hpp>

namespace plat {

namespace {

// The middle mode of each family stays off, since applyModesLocked only tells continuous from
// everything else.
CaptureCapabilities webcamCapabilities() {
    CaptureCapabilities c;
    c.focusModes = {true, false, true};
    c.exposureModes = {true, false, true};
    c.whiteBalanceModes = {true, false, true};
    return c;
}

struct NodeInfo {
    std::string name;
    Size format{640, 480};
};

// Asks the driver whether the node captures video, and its current picture size.
bool queryNode(const std::string& path, NodeInfo* info) {
    // Non-blocking, so that a scan does not wait on a device, and close-on-exec, so that child
    // processes do not inherit the descriptor.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    v4l2_capability cap{};
    bool ok = ::ioctl(fd, VIDIOC_QUERYCAP, &cap) == 0;
    if (ok) {
        // capabilities describes the whole physical device, device_caps this node alone. Without
        // the distinction, a webcam's metadata node would pass as a camera.
        const std::uint32_t caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
        ok = (caps & V4L2_CAP_VIDEO_CAPTURE) != 0;
        // The length is bounded by the field's size, so a name without a terminator is not read
        // past its end.
        info->name.assign(reinterpret_cast<const char*>(cap.card), strnlen(reinterpret_cast<const char*>(cap.card), sizeof cap.card));
    }
    if (ok) {
        v4l2_format fmt{};
        fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        // If the driver reports no usable size, the 640 x 480 default stands and the node is still
        // accepted.
        if (::ioctl(fd, VIDIOC_G_FMT, &fmt) == 0 && fmt.fmt.pix.width > 0 && fmt.fmt.pix.height > 0)
            info->format = {static_cast<float>(fmt.fmt.pix.width), static_cast<float>(fmt.fmt.pix.height)};
    }
    ::close(fd);
    return ok;
}

// "video12" -> 12; -1 for any other name.
int videoIndex(const std::string& name) {
    if (name.size() <= 5 || name.compare(0, 5, "video") != 0) return -1;
    int n = 0;
    for (std::size_t i = 5; i < name.size(); ++i) {
        // The bound is tested before each digit is added, so n cannot exceed 100000 * 10 + 9 and
        // never overflows.
        if (name[i] < '0' || name[i] > '9' || n > 100000) return -1;
        n = n * 10 + (name[i] - '0');
    }
    return n;
}

}  // namespace

V4l2CaptureDevice::V4l2CaptureDevice(Description desc, std::string path, int index)
    : CaptureDevice(std::move(desc)), m_path(std::move(path)), m_index(index) {}

V4l2CaptureDevice::~V4l2CaptureDevice() { closeStream(); }

std::shared_ptr<V4l2CaptureDevice> V4l2CaptureDevice::make(std::string path, int index, std::string name, int position,
                                                           Size format) {
    Description d;
    // Copied, because path is still needed for the name and the constructor below.
    d.uniqueID = path;
    d.localizedName = name.empty() ? path : std::move(name);
    d.mediaType = kCaptureMediaTypeVideo;
    d.position = position;
    d.capabilities = webcamCapabilities();
    d.cleanAperture = format;
    return std::shared_ptr<V4l2CaptureDevice>(new V4l2CaptureDevice(std::move(d), std::move(path), index));
}

std::vector<CaptureDevicePtr> V4l2CaptureDevice::scan(const std::string& folder) {
    std::vector<std::pair<int, std::string>> nodes;
    std::error_code ec;
    // The error_code forms do not throw for a missing or unreadable folder; the loop ends and the
    // nodes found so far are used.
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const int index = videoIndex(it->path().filename().string());
        if (index >= 0) nodes.emplace_back(index, it->path().string());
    }
    // Sorting by number puts video2 before video10, which sorting by path would not.
    std::sort(nodes.begin(), nodes.end());
    std::vector<CaptureDevicePtr> devices;
    for (const auto& [index, path] : nodes) {
        NodeInfo info;
        if (!queryNode(path, &info)) continue;
        // Positions follow the cameras accepted so far, not the node numbers: if video0 and video2
        // are cameras and video1 is metadata, video2 becomes the front one.
        const int position = devices.empty()       ? kCaptureDevicePositionBack
                             : devices.size() == 1 ? kCaptureDevicePositionFront
                                                   : kCaptureDevicePositionUnspecified;
        devices.push_back(make(path, index, info.name, position, info.format));
    }
    return devices;
}

bool V4l2CaptureDevice::openStream(CaptureErrorPtr* error) {
    std::lock_guard lock(m_captureMutex);
    // Opening twice succeeds without requesting the size or modes again.
    if (m_capture.isOpened()) return true;
    bool ok = false;
    try {
        ok = m_capture.open(m_index, cv::CAP_V4L2);
    } catch (const cv::Exception&) {
        ok = false;
    }
    if (!ok) {
        if (error) *error = makeCaptureError(kCaptureErrorDeviceNotConnected, "cannot open the camera " + m_path);
        return false;
    }
    const Size s = description().cleanAperture;
    // The driver may settle on another size; readLocked therefore takes the dimensions from each
    // picture it receives.
    m_capture.set(cv::CAP_PROP_FRAME_WIDTH, s.width);
    m_capture.set(cv::CAP_PROP_FRAME_HEIGHT, s.height);
    // Modes chosen while the stream was closed reach the driver here.
    applyModesLocked();
    return true;
}

void V4l2CaptureDevice::closeStream() {
    std::lock_guard lock(m_captureMutex);
    if (m_capture.isOpened()) m_capture.release();
}

void V4l2CaptureDevice::applyModesLocked() {
    if (!m_capture.isOpened()) return;
    // Drivers that lack a control ignore the request.
    m_capture.set(cv::CAP_PROP_AUTOFOCUS, focusMode() == kCaptureModeContinuous ? 1 : 0);
    m_capture.set(cv::CAP_PROP_AUTO_WB, whiteBalanceMode() == kCaptureModeContinuous ? 1 : 0);
    // V4L2 auto exposure: 3 aperture priority (automatic), 1 manual.
    m_capture.set(cv::CAP_PROP_AUTO_EXPOSURE, exposureMode() == kCaptureModeContinuous ? 3 : 1);
}

void V4l2CaptureDevice::didChangeConfiguration(const std::string& what) {
    // Any one of these changes sends all three modes again; other names, such as those for
    // locking, do not touch the driver. With the stream closed the call has no effect.
    if (what == "focusMode" || what == "exposureMode" || what == "whiteBalanceMode") {
        std::lock_guard lock(m_captureMutex);
        applyModesLocked();
    }
}

// Returns null on failure and fills error only if one was passed, which lets the preview drop the
// reason.
ImagePtr V4l2CaptureDevice::readLocked(CaptureErrorPtr* error) {
    if (!m_capture.isOpened()) {
        if (error) *error = makeCaptureError(kCaptureErrorSessionNotRunning, "the camera is not running");
        return nullptr;
    }
    cv::Mat bgr;
    bool ok = false;
    try {
        ok = m_capture.read(bgr);
    } catch (const cv::Exception&) {
        ok = false;
    }
    // The conversion below expects three 8-bit channels, so any other layout is reported as no
    // picture.
    if (!ok || bgr.empty() || bgr.type() != CV_8UC3) {
        if (error) *error = makeCaptureError(kCaptureErrorNoData, "the camera delivered no picture");
        return nullptr;
    }
    cv::Mat rgba;
    cv::cvtColor(bgr, rgba, cv::COLOR_BGR2RGBA);
    // The copy below takes one unbroken block, so rows must be packed: 640 x 480 gives 307200
    // pixels of 4 bytes, 1228800 in all.
    if (!rgba.isContinuous()) rgba = rgba.clone();
    std::vector<std::uint8_t> px(rgba.data, rgba.data + rgba.total() * rgba.elemSize());
    ImagePtr img = Image::fromRGBA(rgba.cols, rgba.rows, std::move(px));
    if (!img && error) *error = makeCaptureError(kCaptureErrorNoData, "the camera's picture is too large");
    return img;
}

CaptureFrameResult V4l2CaptureDevice::captureFrame() {
    std::lock_guard lock(m_captureMutex);
    CaptureFrameResult r;
    r.frame = readLocked(&r.error);
    return r;
}

// Reads from the same stream as captureFrame, so a picture taken for the preview is not delivered
// again as a still, and each call waits while the other is reading.
ImagePtr V4l2CaptureDevice::previewFrame() {
    std::lock_guard lock(m_captureMutex);
    return readLocked(nullptr);
}

}  // namespace plat
