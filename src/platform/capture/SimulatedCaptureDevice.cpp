/*
 * Plays a camera or microphone from values set in advance and records what the capture code asks
 * of it. Setters store refusals, failures and queued stills, and overrides such as grantLock,
 * openStream and captureFrame consult them at the moment of the call, so a script must be in place
 * before the step it should affect. Script, counters and log share m_scriptMutex, which lets one
 * thread change or read them while another captures. Stills come from the queue first and then
 * from a test card that is built on first need and shared with the preview.
 */
#include "platform/capture/SimulatedCaptureDevice.h"

#include <cstdint>

namespace plat {

SimulatedCaptureDevice::SimulatedCaptureDevice(Description desc) : CaptureDevice(std::move(desc)) {}

std::shared_ptr<SimulatedCaptureDevice> SimulatedCaptureDevice::make(Description desc) {
    return std::shared_ptr<SimulatedCaptureDevice>(new SimulatedCaptureDevice(std::move(desc)));
}

// The picture size is not set here, so it stays at the Description's default, and the test card
// later takes its size from that.
std::shared_ptr<SimulatedCaptureDevice> SimulatedCaptureDevice::camera(std::string id, int position,
                                                                       CaptureCapabilities caps) {
    Description d;
    d.localizedName = position == kCaptureDevicePositionFront ? "Simulated front camera" : "Simulated camera";
    d.uniqueID = std::move(id);
    d.mediaType = kCaptureMediaTypeVideo;
    d.position = position;
    d.capabilities = caps;
    return make(std::move(d));
}

std::shared_ptr<SimulatedCaptureDevice> SimulatedCaptureDevice::microphone(std::string id) {
    Description d;
    d.uniqueID = std::move(id);
    d.localizedName = "Simulated microphone";
    d.mediaType = kCaptureMediaTypeAudio;
    // With a 0 x 0 picture testCard returns null, so a still that was not queued ends in the
    // no-data error and the preview stays null even while streaming.
    d.cleanAperture = {0, 0};
    return make(std::move(d));
}

CaptureCapabilities SimulatedCaptureDevice::fullCapabilities() {
    CaptureCapabilities c;
    c.focusModes = {true, true, true};
    c.focusPointOfInterest = true;
    c.exposureModes = {true, true, true};
    c.exposurePointOfInterest = true;
    c.whiteBalanceModes = {true, true, true};
    c.flash = true;
    c.flashModes = {true, true, true};
    c.torch = true;
    c.torchModes = {true, true, true};
    return c;
}

ImagePtr SimulatedCaptureDevice::testCard(int width, int height) {
    if (width <= 0 || height <= 0) return nullptr;
    // Both sides are widened before the multiplication, so the byte count is not computed in int.
    std::vector<std::uint8_t> px(std::size_t(width) * std::size_t(height) * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // The halves are split by integer division, so an odd side gives its extra pixel to
            // the right or bottom: at width 5, columns 0 and 1 are left and 2 to 4 are right.
            const bool right = x >= width / 2, bottom = y >= height / 2;
            std::uint8_t r = 0, g = 0, b = 0;
            if (!right && !bottom) r = 255;
            else if (right && !bottom) g = 255;
            else if (!right && bottom) b = 255;
            else r = g = b = 255;
            // Rows are packed without padding, four bytes a pixel: at width 640, pixel (1, 1)
            // starts at byte (640 + 1) * 4 = 2564.
            std::uint8_t* p = &px[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4];
            p[0] = r, p[1] = g, p[2] = b, p[3] = 255;
        }
    }
    return Image::fromRGBA(width, height, std::move(px));
}

// Null lifts the refusal, because grantLock takes the pointer itself as the switch.
void SimulatedCaptureDevice::setLockRefusal(CaptureErrorPtr error) {
    std::lock_guard lock(m_scriptMutex);
    m_lockRefusal = std::move(error);
}

// The flag decides, not the error: an error passed with fails == false is stored but not reported.
void SimulatedCaptureDevice::setInputFailure(bool fails, CaptureErrorPtr error) {
    std::lock_guard lock(m_scriptMutex);
    m_inputFails = fails;
    m_inputError = std::move(error);
}

void SimulatedCaptureDevice::setSessionRefuses(bool refuses) {
    std::lock_guard lock(m_scriptMutex);
    m_sessionRefuses = refuses;
}

void SimulatedCaptureDevice::setStreamFailure(CaptureErrorPtr error) {
    std::lock_guard lock(m_scriptMutex);
    m_streamError = std::move(error);
}

// A null frame is queued like any other and uses up one still; it does not bring back the test
// card.
void SimulatedCaptureDevice::enqueueFrame(ImagePtr frame) {
    CaptureFrameResult r;
    r.frame = std::move(frame);
    enqueueResult(std::move(r));
}

void SimulatedCaptureDevice::enqueueResult(CaptureFrameResult result) {
    std::lock_guard lock(m_scriptMutex);
    m_stills.push_back(std::move(result));
}

std::vector<std::string> SimulatedCaptureDevice::configurationLog() const {
    std::lock_guard lock(m_scriptMutex);
    return m_log;
}

// Lock requests restart at zero together with the log, while the count of stills and the queued
// results are kept.
void SimulatedCaptureDevice::clearConfigurationLog() {
    std::lock_guard lock(m_scriptMutex);
    m_log.clear();
    m_lockRequests = 0;
}

int SimulatedCaptureDevice::lockRequests() const {
    std::lock_guard lock(m_scriptMutex);
    return m_lockRequests;
}

bool SimulatedCaptureDevice::isStreaming() const {
    std::lock_guard lock(m_scriptMutex);
    return m_streaming;
}

int SimulatedCaptureDevice::stillsTaken() const {
    std::lock_guard lock(m_scriptMutex);
    return m_stillsTaken;
}

bool SimulatedCaptureDevice::grantLock(CaptureErrorPtr* error) {
    std::lock_guard lock(m_scriptMutex);
    // Counted before the decision, so refused requests are included.
    ++m_lockRequests;
    if (!m_lockRefusal) return true;
    if (error) *error = m_lockRefusal;
    return false;
}

void SimulatedCaptureDevice::didChangeConfiguration(const std::string& what) {
    std::lock_guard lock(m_scriptMutex);
    m_log.push_back(what);
}

bool SimulatedCaptureDevice::canMakeInput(CaptureErrorPtr* error) {
    std::lock_guard lock(m_scriptMutex);
    if (!m_inputFails) return true;
    if (error) *error = m_inputError;
    return false;
}

bool SimulatedCaptureDevice::acceptsSession() const {
    std::lock_guard lock(m_scriptMutex);
    return !m_sessionRefuses;
}

bool SimulatedCaptureDevice::openStream(CaptureErrorPtr* error) {
    std::lock_guard lock(m_scriptMutex);
    // A scripted failure returns before m_streaming is touched, so a stream that was already open
    // still counts as open.
    if (m_streamError) {
        if (error) *error = m_streamError;
        return false;
    }
    m_streaming = true;
    return true;
}

void SimulatedCaptureDevice::closeStream() {
    std::lock_guard lock(m_scriptMutex);
    m_streaming = false;
}

// Does not look at m_streaming, so a still can be taken with the stream closed; the count goes up
// even when the result is an error.
CaptureFrameResult SimulatedCaptureDevice::captureFrame() {
    std::lock_guard lock(m_scriptMutex);
    ++m_stillsTaken;
    if (!m_stills.empty()) {
        CaptureFrameResult r = std::move(m_stills.front());
        m_stills.pop_front();
        return r;
    }
    // The card is kept after the first build, so later stills and previews hand out the same image
    // object.
    if (!m_card) {
        const Size s = description().cleanAperture;
        m_card = testCard(static_cast<int>(s.width), static_cast<int>(s.height));
    }
    CaptureFrameResult r;
    r.frame = m_card;
    // Reached with a null card when the picture size has no whole pixel; m_card then stays null
    // and the next call tries again.
    if (!r.frame) r.error = makeCaptureError(kCaptureErrorNoData, "the camera has no picture");
    return r;
}

// Leaves the queue and the still count alone, so polling the preview never uses up a scripted
// result.
ImagePtr SimulatedCaptureDevice::previewFrame() {
    std::lock_guard lock(m_scriptMutex);
    if (!m_streaming) return nullptr;
    if (!m_card) {
        const Size s = description().cleanAperture;
        m_card = testCard(static_cast<int>(s.width), static_cast<int>(s.height));
    }
    return m_card;
}

}  // namespace plat
