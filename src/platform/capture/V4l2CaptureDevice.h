#pragma once
// A V4L2 camera (/dev/videoN) read through OpenCV. A webcam has no flash, torch or points of
// interest; it offers locked and continuous focus, exposure and white balance, which are handed
// to the driver when the stream is open. Webcams carry no position of their own: the system's
// device list makes the first camera the back one and the second the front one.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <opencv2/videoio.hpp>

#include "platform/capture/CaptureDevice.h"

namespace plat {

class V4l2CaptureDevice : public CaptureDevice {
public:
    // A camera at path (e.g. "/dev/video0") with V4L2 index for OpenCV.
    static std::shared_ptr<V4l2CaptureDevice> make(std::string path, int index, std::string name, int position,
                                                   Size format);
    // The video capture nodes below folder ("/dev" on the system), in index order. A node that
    // is not a camera (metadata, output, unreadable) is left out.
    static std::vector<CaptureDevicePtr> scan(const std::string& folder = "/dev");

    ~V4l2CaptureDevice() override;

    bool openStream(CaptureErrorPtr* error) override;
    void closeStream() override;
    CaptureFrameResult captureFrame() override;
    ImagePtr previewFrame() override;

protected:
    void didChangeConfiguration(const std::string& what) override;

private:
    V4l2CaptureDevice(Description desc, std::string path, int index);
    ImagePtr readLocked(CaptureErrorPtr* error);
    void applyModesLocked();

    const std::string m_path;
    const int m_index;
    std::mutex m_captureMutex;
    cv::VideoCapture m_capture;
};

}  // namespace plat
