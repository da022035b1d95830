/*
 * Wires camera inputs to still outputs and keeps the camera streams in step with the session's
 * state. Changes to inputs or outputs go through afterChange, which holds them back inside a
 * configuration bracket and otherwise has applyChangesLocked refill the outputs' connections and,
 * while running and not interrupted, close and open streams. A still request is queued on
 * CaptureQueue; there it finds its camera through the connection and checks the session before
 * asking for a frame. Notifications leave through post after m_mutex is released, because
 * observers may call back into the session.
 */
#include "platform/capture/CaptureSession.h"

#include <algorithm>
#include <any>

#include "platform/base/NotificationCenter.h"
#include "platform/base/RunLoop.h"
#include "platform/capture/CaptureQueue.h"
#include "platform/capture/StillImageEncoding.h"

namespace plat {

namespace {
constexpr float kStillJpegQuality = 0.9f;

bool isVideoInput(const CaptureDeviceInputPtr& input) {
    return input && input->device() && input->device()->hasMediaType(kCaptureMediaTypeVideo);
}
}  // namespace

// --- input -------------------------------------------------------------------------------------

CaptureDeviceInput::CaptureDeviceInput(CaptureDevicePtr device) : m_device(std::move(device)) {
    // Dereferences the device unchecked; deviceInputWithDevice has ruled out null before it
    // constructs an input. The port keeps the aperture as it was at this moment.
    m_ports.push_back(std::make_shared<CaptureInputPort>(m_device->mediaType(), m_device->cleanAperture()));
}

CaptureDeviceInputPtr CaptureDeviceInput::deviceInputWithDevice(const CaptureDevicePtr& device, CaptureErrorPtr* error) {
    // Cleared first, so a caller reusing its error variable doesn't see an old failure after a
    // success.
    if (error) *error = nullptr;
    if (!device) {
        if (error) *error = makeCaptureError(kCaptureErrorDeviceNotConnected, "no such capture device");
        return nullptr;
    }
    CaptureErrorPtr why;
    if (!device->canMakeInput(&why)) {
        if (error) *error = why;
        return nullptr;
    }
    return CaptureDeviceInputPtr(new CaptureDeviceInput(device));
}

// --- connection --------------------------------------------------------------------------------

std::vector<CaptureInputPortPtr> CaptureConnection::inputPorts() const {
    std::lock_guard lock(m_mutex);
    return m_ports;
}

bool CaptureConnection::isActive() const {
    std::lock_guard lock(m_mutex);
    return !m_ports.empty();
}

void CaptureConnection::setVideoOrientation(int orientation) {
    if (orientation >= kCaptureVideoOrientationPortrait && orientation <= kCaptureVideoOrientationLandscapeLeft)
        m_orientation.store(orientation);
}

void CaptureConnection::setInputPorts(std::vector<CaptureInputPortPtr> ports, std::vector<CaptureDevicePtr> devices) {
    // Ports and devices change under one lock, because videoDevice pairs them by index and must
    // not see one list new and the other old.
    std::lock_guard lock(m_mutex);
    m_ports = std::move(ports);
    m_devices = std::move(devices);
}

CaptureDevicePtr CaptureConnection::videoDevice() const {
    std::lock_guard lock(m_mutex);
    for (std::size_t i = 0; i < m_ports.size() && i < m_devices.size(); ++i)
        if (m_ports[i]->mediaType() == kCaptureMediaTypeVideo) return m_devices[i];
    return nullptr;
}

// --- still output ------------------------------------------------------------------------------

CaptureStillImageOutput::CaptureStillImageOutput() : m_videoConnection(std::make_shared<CaptureConnection>()) {}

CaptureStillImageOutputPtr CaptureStillImageOutput::make() {
    // The constructor is private, which rules out make_shared. Shared ownership is required, since
    // a capture calls shared_from_this.
    return CaptureStillImageOutputPtr(new CaptureStillImageOutput());
}

void CaptureStillImageOutput::setOutputSettings(std::map<std::string, std::string> settings) {
    std::lock_guard lock(m_mutex);
    m_settings = std::move(settings);
}

std::map<std::string, std::string> CaptureStillImageOutput::outputSettings() const {
    std::lock_guard lock(m_mutex);
    return m_settings;
}

std::vector<CaptureConnectionPtr> CaptureStillImageOutput::connections() const {
    if (!m_videoConnection->isActive()) return {};
    return {m_videoConnection};
}

void CaptureStillImageOutput::captureStillImageAsynchronouslyFromConnection(const CaptureConnectionPtr& connection,
                                                                            Completion completion) {
    // Captured by the task, so the output outlives the wait in the queue even if the caller drops
    // it.
    auto self = shared_from_this();
    // Raised before the dispatch, so isCapturingStillImage also counts stills that are still
    // waiting in the queue.
    ++m_capturing;
    CaptureQueue::shared().dispatch([self, connection, completion = std::move(completion)] {
        CaptureSampleBufferPtr buffer;
        CaptureErrorPtr error;
        std::shared_ptr<CaptureSession> session;
        {
            // The lock covers just the copy of the session pointer. The strong reference then
            // keeps the session alive through the capture, which runs without this lock.
            std::lock_guard lock(self->m_mutex);
            session = self->m_session.lock();
        }
        // Looked up when the task runs, not when the still was requested, so a camera swapped in
        // the meantime is the one used.
        CaptureDevicePtr device =
            connection && connection == self->m_videoConnection ? connection->videoDevice() : nullptr;
        // Checked ahead of the session's state: a foreign or inactive connection gives
        // kCaptureErrorUnknown even when the session is stopped as well.
        if (!device) {
            error = makeCaptureError(kCaptureErrorUnknown, "no active video connection for the still");
        } else if (!session || !session->canTakeStill()) {
            error = makeCaptureError(kCaptureErrorSessionNotRunning, "the capture session is not running");
        } else {
            CaptureFrameResult r = device->captureFrame();
            error = r.error;
            if (r.frame) {
                std::vector<std::uint8_t> jpeg;
                // Orientation and mirroring are read after the frame was taken, so a change made
                // while the still waited in the queue applies to it.
                const int exif = stillExifOrientation(connection->videoOrientation(), connection->isVideoMirrored());
                if (encodeStillJPEG(*r.frame, exif, kStillJpegQuality, &jpeg))
                    buffer = std::make_shared<const CaptureSampleBuffer>(std::move(jpeg));
                else if (!error)
                    error = makeCaptureError(kCaptureErrorNoData, "the still could not be encoded");
            } else if (!r.encodedData.empty()) {
                // Bytes the device has already encoded are moved in as they are; kStillJpegQuality
                // plays no part here.
                buffer = std::make_shared<const CaptureSampleBuffer>(std::move(r.encodedData));
            }
        }
        // Lowered before the completion runs, so a completion that asks isCapturingStillImage
        // doesn't count its own still.
        --self->m_capturing;
        if (completion) completion(std::move(buffer), std::move(error));
    });
}

std::vector<std::uint8_t> CaptureStillImageOutput::jpegStillImageDataRepresentation(const CaptureSampleBufferPtr& buffer) {
    return buffer ? buffer->data() : std::vector<std::uint8_t>{};
}

// --- session -----------------------------------------------------------------------------------

CaptureSessionPtr CaptureSession::make() { return CaptureSessionPtr(new CaptureSession()); }

// Calling post here would throw: shared_from_this no longer works once the last owner is gone.
CaptureSession::~CaptureSession() {
    // Nothing is posted from here: the session is going and nobody asked it to stop.
    for (const CaptureDevicePtr& d : m_streaming) d->closeStream();
    // Outputs can outlive the session. Emptying their connections makes them inactive and lets go
    // of the ports and devices.
    for (const CaptureStillImageOutputPtr& o : m_outputs) {
        o->m_videoConnection->setInputPorts({}, {});
        std::lock_guard lock(o->m_mutex);
        o->m_session.reset();
    }
}

void CaptureSession::post(const char* name, CaptureErrorPtr error) {
    // The strong reference keeps the sender valid until a posted delivery has run. Because of it,
    // post needs a session owned by a shared_ptr.
    auto self = shared_from_this();
    auto deliver = [self, n = std::string(name), error] {
        std::any info;
        if (error) info = error;
        NotificationCenter::defaultCenter().postNotification(n, self.get(), std::move(info));
    };
    // On the loop thread the observers run inside this call. Callers must have released m_mutex by
    // now, since it isn't recursive and an observer that calls inputs() would deadlock.
    if (RunLoop::main().isLoopThread()) deliver();
    else RunLoop::main().post(std::move(deliver));
}

// Expects m_mutex to be held. The device is asked last, after the session's own rules have passed.
bool CaptureSession::canAddInputLocked(const CaptureDeviceInputPtr& input) const {
    if (!input || !input->device()) return false;
    if (std::find(m_inputs.begin(), m_inputs.end(), input) != m_inputs.end()) return false;
    if (isVideoInput(input) && std::any_of(m_inputs.begin(), m_inputs.end(), isVideoInput)) return false;
    return input->device()->acceptsSession();
}

bool CaptureSession::canAddInput(const CaptureDeviceInputPtr& input) const {
    std::lock_guard lock(m_mutex);
    return canAddInputLocked(input);
}

bool CaptureSession::addInput(const CaptureDeviceInputPtr& input) {
    std::unique_lock lock(m_mutex);
    if (!canAddInputLocked(input)) return false;
    m_inputs.push_back(input);
    afterChange(lock);
    return true;
}

void CaptureSession::removeInput(const CaptureDeviceInputPtr& input) {
    std::unique_lock lock(m_mutex);
    auto it = std::find(m_inputs.begin(), m_inputs.end(), input);
    if (it == m_inputs.end()) return;
    m_inputs.erase(it);
    afterChange(lock);
}

std::vector<CaptureDeviceInputPtr> CaptureSession::inputs() const {
    std::lock_guard lock(m_mutex);
    return m_inputs;
}

bool CaptureSession::canAddOutput(const CaptureStillImageOutputPtr& output) const {
    if (!output) return false;
    std::lock_guard lock(output->m_mutex);
    // An output belongs to one session at a time. Expiry rather than a null test lets an output be
    // reused after its session was destroyed.
    return output->m_session.expired();
}

bool CaptureSession::addOutput(const CaptureStillImageOutputPtr& output) {
    if (!canAddOutput(output)) return false;
    {
        // Released before m_mutex is taken. removeOutput locks the session first and the output
        // second, so holding both here in the opposite order could deadlock.
        std::lock_guard lock(output->m_mutex);
        output->m_session = weak_from_this();
    }
    std::unique_lock lock(m_mutex);
    m_outputs.push_back(output);
    afterChange(lock);
    return true;
}

void CaptureSession::removeOutput(const CaptureStillImageOutputPtr& output) {
    std::unique_lock lock(m_mutex);
    auto it = std::find(m_outputs.begin(), m_outputs.end(), output);
    if (it == m_outputs.end()) return;
    m_outputs.erase(it);
    // Cut off at once, even inside a configuration bracket: applyChangesLocked reaches just the
    // outputs still in m_outputs, so this one would otherwise keep its old ports.
    output->m_videoConnection->setInputPorts({}, {});
    {
        std::lock_guard olock(output->m_mutex);
        output->m_session.reset();
    }
    afterChange(lock);
}

std::vector<CaptureStillImageOutputPtr> CaptureSession::outputs() const {
    std::lock_guard lock(m_mutex);
    return m_outputs;
}

bool CaptureSession::canSetSessionPreset(const std::string& preset) const {
    return preset == kCaptureSessionPresetPhoto || preset == kCaptureSessionPresetHigh ||
           preset == kCaptureSessionPresetMedium || preset == kCaptureSessionPresetLow;
}

void CaptureSession::setSessionPreset(const std::string& preset) {
    if (!canSetSessionPreset(preset)) return;
    std::lock_guard lock(m_mutex);
    m_preset = preset;
}

std::string CaptureSession::sessionPreset() const {
    std::lock_guard lock(m_mutex);
    return m_preset;
}

void CaptureSession::beginConfiguration() {
    std::lock_guard lock(m_mutex);
    ++m_configurationDepth;
}

void CaptureSession::commitConfiguration() {
    std::unique_lock lock(m_mutex);
    // Brackets nest: after two begins the first commit lowers the depth from 2 to 1 and applies
    // nothing, and the second reaches 0 and applies the changes. A commit without a begin is
    // ignored.
    if (m_configurationDepth == 0) return;
    --m_configurationDepth;
    afterChange(lock);
}

// Takes the caller's held lock. Inside a bracket it returns with the lock still held, for the
// caller's unique_lock to release; otherwise it unlocks before posting the collected errors.
void CaptureSession::afterChange(std::unique_lock<std::mutex>& lock) {
    if (m_configurationDepth > 0) return;
    std::vector<CaptureErrorPtr> errors;
    applyChangesLocked(&errors);
    lock.unlock();
    for (CaptureErrorPtr& e : errors) post(kCaptureSessionRuntimeErrorNotification, std::move(e));
}

void CaptureSession::applyChangesLocked(std::vector<CaptureErrorPtr>* streamErrors) {
    std::vector<CaptureInputPortPtr> ports;
    std::vector<CaptureDevicePtr> devices;
    for (const CaptureDeviceInputPtr& in : m_inputs) {
        for (const CaptureInputPortPtr& p : in->ports()) {
            if (p->mediaType() != kCaptureMediaTypeVideo) continue;
            ports.push_back(p);
            devices.push_back(in->device());
        }
    }
    // Connections are refilled even while stopped, so an output shows its connection before
    // startRunning.
    for (const CaptureStillImageOutputPtr& o : m_outputs) o->m_videoConnection->setInputPorts(ports, devices);

    if (!m_running.load() || m_interrupted.load()) return;
    // Close the cameras that left, open the ones that came.
    for (auto it = m_streaming.begin(); it != m_streaming.end();) {
        // Compared by device, not by input: replacing an input with another one for the same
        // device inside a bracket leaves the stream open.
        if (std::find(devices.begin(), devices.end(), *it) == devices.end()) {
            (*it)->closeStream();
            it = m_streaming.erase(it);
        } else {
            ++it;
        }
    }
    for (const CaptureDevicePtr& d : devices) {
        if (std::find(m_streaming.begin(), m_streaming.end(), d) != m_streaming.end()) continue;
        CaptureErrorPtr error;
        // A camera that fails to open leaves the session running and stays out of m_streaming, so
        // the next applied change tries it again.
        if (d->openStream(&error)) m_streaming.push_back(d);
        else streamErrors->push_back(error ? error : makeCaptureError(kCaptureErrorMediaServicesFailed, "the camera did not start"));
    }
}

void CaptureSession::startRunning() {
    std::unique_lock lock(m_mutex);
    if (m_running.load()) return;
    for (const CaptureDeviceInputPtr& in : m_inputs) {
        if (!isVideoInput(in)) continue;
        CaptureErrorPtr error;
        // Starting is all or nothing: on a failure the streams opened so far are closed, m_running
        // stays false and just the error is posted.
        if (!in->device()->openStream(&error)) {
            for (const CaptureDevicePtr& d : m_streaming) d->closeStream();
            m_streaming.clear();
            lock.unlock();
            post(kCaptureSessionRuntimeErrorNotification,
                 error ? error : makeCaptureError(kCaptureErrorMediaServicesFailed, "the camera did not start"));
            return;
        }
        m_streaming.push_back(in->device());
    }
    m_running.store(true);
    lock.unlock();
    post(kCaptureSessionDidStartRunningNotification);
}

void CaptureSession::stopRunning() {
    std::unique_lock lock(m_mutex);
    if (!m_running.load()) return;
    for (const CaptureDevicePtr& d : m_streaming) d->closeStream();
    m_streaming.clear();
    m_running.store(false);
    // Keeps the rule that an interrupted session is also a running one, so the next start doesn't
    // begin interrupted.
    m_interrupted.store(false);
    lock.unlock();
    post(kCaptureSessionDidStopRunningNotification);
}

void CaptureSession::interrupt() {
    std::unique_lock lock(m_mutex);
    if (!m_running.load() || m_interrupted.load()) return;
    // m_running stays true, so isRunning still answers yes while canTakeStill refuses stills.
    m_interrupted.store(true);
    for (const CaptureDevicePtr& d : m_streaming) d->closeStream();
    m_streaming.clear();
    lock.unlock();
    post(kCaptureSessionWasInterruptedNotification);
}

void CaptureSession::endInterruption() {
    std::unique_lock lock(m_mutex);
    if (!m_interrupted.load()) return;
    // Must be cleared before applyChangesLocked, which skips the streams while it is set.
    // interrupt emptied m_streaming, so the current cameras are opened anew.
    m_interrupted.store(false);
    std::vector<CaptureErrorPtr> errors;
    applyChangesLocked(&errors);
    lock.unlock();
    post(kCaptureSessionInterruptionEndedNotification);
    for (CaptureErrorPtr& e : errors) post(kCaptureSessionRuntimeErrorNotification, std::move(e));
}

// Just tells the observers; the running state and the open streams stay as they are.
void CaptureSession::reportRuntimeError(CaptureErrorPtr error) {
    post(kCaptureSessionRuntimeErrorNotification,
         error ? std::move(error) : makeCaptureError(kCaptureErrorMediaServicesFailed, "the capture pipeline failed"));
}

}  // namespace plat
