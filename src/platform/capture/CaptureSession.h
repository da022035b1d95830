#pragma once
// The capture session: camera inputs, the JPEG still output and the connection between them,
// the session preset, configuration brackets, running and stopping, and the notifications of
// start, stop, interruption and runtime errors (sender: the session). Notifications reach their
// observers on the main run loop's thread: at once when the change happens there, posted to it
// otherwise.
//
// A still is taken on the capture queue's thread and its completion runs there too.
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/capture/CaptureDevice.h"
#include "platform/capture/CaptureTypes.h"

namespace plat {

class CaptureSession;
class CaptureStillImageOutput;

// One stream of an input: its media type and, for video, the clean aperture of its format
// (origin at the top left).
class CaptureInputPort {
public:
    CaptureInputPort(std::string mediaType, Rect cleanAperture)
        : m_mediaType(std::move(mediaType)), m_cleanAperture(cleanAperture) {}
    const std::string& mediaType() const { return m_mediaType; }
    Rect cleanAperture() const { return m_cleanAperture; }

private:
    std::string m_mediaType;
    Rect m_cleanAperture;
};
using CaptureInputPortPtr = std::shared_ptr<CaptureInputPort>;

class CaptureDeviceInput {
public:
    // Null with the platform's error (which may be empty) when no input can be made: no device,
    // or a device that refuses.
    static std::shared_ptr<CaptureDeviceInput> deviceInputWithDevice(const CaptureDevicePtr& device,
                                                                     CaptureErrorPtr* error);
    const CaptureDevicePtr& device() const { return m_device; }
    const std::vector<CaptureInputPortPtr>& ports() const { return m_ports; }

private:
    explicit CaptureDeviceInput(CaptureDevicePtr device);
    CaptureDevicePtr m_device;
    std::vector<CaptureInputPortPtr> m_ports;
};
using CaptureDeviceInputPtr = std::shared_ptr<CaptureDeviceInput>;

// Joins input ports to an output. Orientation and mirroring shape the stills taken through it.
class CaptureConnection {
public:
    std::vector<CaptureInputPortPtr> inputPorts() const;
    bool isActive() const;

    bool isVideoOrientationSupported() const { return true; }
    int videoOrientation() const { return m_orientation.load(); }
    // Values other than 1 to 4 are ignored.
    void setVideoOrientation(int orientation);

    bool isVideoMirroringSupported() const { return true; }
    bool isVideoMirrored() const { return m_mirrored.load(); }
    void setVideoMirrored(bool mirrored) { m_mirrored.store(mirrored); }

private:
    friend class CaptureStillImageOutput;
    friend class CaptureSession;
    void setInputPorts(std::vector<CaptureInputPortPtr> ports, std::vector<CaptureDevicePtr> devices);
    CaptureDevicePtr videoDevice() const;

    mutable std::mutex m_mutex;
    std::vector<CaptureInputPortPtr> m_ports;
    std::vector<CaptureDevicePtr> m_devices;  // the devices behind m_ports, same order
    std::atomic<int> m_orientation{kCaptureVideoOrientationPortrait};
    std::atomic<bool> m_mirrored{false};
};
using CaptureConnectionPtr = std::shared_ptr<CaptureConnection>;

// What a still capture hands to its completion: the picture as encoded by the output.
class CaptureSampleBuffer {
public:
    explicit CaptureSampleBuffer(std::vector<std::uint8_t> data) : m_data(std::move(data)) {}
    const std::vector<std::uint8_t>& data() const { return m_data; }

private:
    std::vector<std::uint8_t> m_data;
};
using CaptureSampleBufferPtr = std::shared_ptr<const CaptureSampleBuffer>;

class CaptureStillImageOutput : public std::enable_shared_from_this<CaptureStillImageOutput> {
public:
    using Completion = std::function<void(CaptureSampleBufferPtr buffer, CaptureErrorPtr error)>;

    static std::shared_ptr<CaptureStillImageOutput> make();

    void setOutputSettings(std::map<std::string, std::string> settings);
    std::map<std::string, std::string> outputSettings() const;

    // The output's connections while it belongs to a session with a camera input.
    std::vector<CaptureConnectionPtr> connections() const;

    // Takes one still from the connection on the capture queue and calls completion there with
    // a buffer, or with no buffer and an error (a connection that is not this output's, a
    // session that is not running, a camera that failed).
    void captureStillImageAsynchronouslyFromConnection(const CaptureConnectionPtr& connection, Completion completion);
    bool isCapturingStillImage() const { return m_capturing.load() > 0; }

    // The JPEG bytes of a still's buffer.
    static std::vector<std::uint8_t> jpegStillImageDataRepresentation(const CaptureSampleBufferPtr& buffer);

private:
    friend class CaptureSession;
    CaptureStillImageOutput();

    mutable std::mutex m_mutex;
    std::map<std::string, std::string> m_settings;
    std::weak_ptr<CaptureSession> m_session;
    CaptureConnectionPtr m_videoConnection;  // always the same object; active while it has ports
    std::atomic<int> m_capturing{0};
};
using CaptureStillImageOutputPtr = std::shared_ptr<CaptureStillImageOutput>;

class CaptureSession : public std::enable_shared_from_this<CaptureSession> {
public:
    static std::shared_ptr<CaptureSession> make();
    ~CaptureSession();
    CaptureSession(const CaptureSession&) = delete;
    CaptureSession& operator=(const CaptureSession&) = delete;

    // One camera at a time: an input is taken when the session does not hold it yet, holds no
    // other camera input and the device accepts the session.
    bool canAddInput(const CaptureDeviceInputPtr& input) const;
    // Answers whether the input was added.
    bool addInput(const CaptureDeviceInputPtr& input);
    void removeInput(const CaptureDeviceInputPtr& input);
    std::vector<CaptureDeviceInputPtr> inputs() const;

    bool canAddOutput(const CaptureStillImageOutputPtr& output) const;
    bool addOutput(const CaptureStillImageOutputPtr& output);
    void removeOutput(const CaptureStillImageOutputPtr& output);
    std::vector<CaptureStillImageOutputPtr> outputs() const;

    bool canSetSessionPreset(const std::string& preset) const;
    // Unknown presets are ignored.
    void setSessionPreset(const std::string& preset);
    std::string sessionPreset() const;

    // Changes between begin and commit take effect together at the commit.
    void beginConfiguration();
    void commitConfiguration();

    void startRunning();
    void stopRunning();
    bool isRunning() const { return m_running.load(); }
    bool isInterrupted() const { return m_interrupted.load(); }

    // --- what the platform does to a session -------------------------------------------------
    // Another program took the camera (or a call came in): the picture stops.
    void interrupt();
    void endInterruption();
    // The capture pipeline failed.
    void reportRuntimeError(CaptureErrorPtr error);

private:
    friend class CaptureStillImageOutput;
    CaptureSession() = default;
    void post(const char* name, CaptureErrorPtr error = nullptr);
    // Wires the outputs' connections to the current inputs and, while running, opens the new
    // camera's stream and closes the old one. Skipped inside a configuration bracket.
    void applyChangesLocked(std::vector<CaptureErrorPtr>* streamErrors);
    void afterChange(std::unique_lock<std::mutex>& lock);
    bool canAddInputLocked(const CaptureDeviceInputPtr& input) const;
    bool canTakeStill() const { return m_running.load() && !m_interrupted.load(); }

    mutable std::mutex m_mutex;
    std::vector<CaptureDeviceInputPtr> m_inputs;
    std::vector<CaptureStillImageOutputPtr> m_outputs;
    std::vector<CaptureDevicePtr> m_streaming;  // devices whose stream this session opened
    std::string m_preset = kCaptureSessionPresetHigh;
    int m_configurationDepth = 0;
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_interrupted{false};
};
using CaptureSessionPtr = std::shared_ptr<CaptureSession>;

}  // namespace plat
