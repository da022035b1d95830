#pragma once
// A camera made of script: tests decide what it supports, whether it grants its lock, whether
// an input can be made for it or a session takes it, and what each still gives (a picture, a
// broken picture, an error, or nothing). Without a script a still is the camera's test card.
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "platform/capture/CaptureDevice.h"

namespace plat {

class SimulatedCaptureDevice : public CaptureDevice {
public:
    static std::shared_ptr<SimulatedCaptureDevice> make(Description desc);
    // A camera at a position with the given capabilities and a 640 x 480 video format.
    static std::shared_ptr<SimulatedCaptureDevice> camera(std::string id, int position, CaptureCapabilities caps);
    static std::shared_ptr<SimulatedCaptureDevice> microphone(std::string id);
    // Every mode of every family, both points of interest, flash and torch.
    static CaptureCapabilities fullCapabilities();

    // The test card: four quadrants in the camera's landscape orientation, top left red, top
    // right green, bottom left blue, bottom right white.
    static ImagePtr testCard(int width, int height);

    // --- script ------------------------------------------------------------------------------
    // Non-null: every lock request is refused with this error.
    void setLockRefusal(CaptureErrorPtr error);
    // Making an input fails; the error may be null (a failure without a reason).
    void setInputFailure(bool fails, CaptureErrorPtr error = nullptr);
    void setSessionRefuses(bool refuses);
    void setStreamFailure(CaptureErrorPtr error);
    // Results of the next stills, in order.
    void enqueueFrame(ImagePtr frame);
    void enqueueResult(CaptureFrameResult result);

    // --- what happened -----------------------------------------------------------------------
    // "lock", "unlock" and the names of applied changes, in order.
    std::vector<std::string> configurationLog() const;
    void clearConfigurationLog();
    int lockRequests() const;
    bool isStreaming() const;
    int stillsTaken() const;

    bool canMakeInput(CaptureErrorPtr* error) override;
    bool acceptsSession() const override;
    bool openStream(CaptureErrorPtr* error) override;
    void closeStream() override;
    CaptureFrameResult captureFrame() override;
    ImagePtr previewFrame() override;

protected:
    explicit SimulatedCaptureDevice(Description desc);
    bool grantLock(CaptureErrorPtr* error) override;
    void didChangeConfiguration(const std::string& what) override;

private:
    mutable std::mutex m_scriptMutex;
    CaptureErrorPtr m_lockRefusal;
    bool m_inputFails = false;
    CaptureErrorPtr m_inputError;
    bool m_sessionRefuses = false;
    CaptureErrorPtr m_streamError;
    std::deque<CaptureFrameResult> m_stills;
    std::vector<std::string> m_log;
    int m_lockRequests = 0;
    bool m_streaming = false;
    int m_stillsTaken = 0;
    ImagePtr m_card;
};

}  // namespace plat
