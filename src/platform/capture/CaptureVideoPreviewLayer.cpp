/*
 * Holds the geometry of a camera preview and fetches the picture to show in it. The mutex guards
 * the layer's settings; currentFrame works without it and reads the session, which has its own
 * lock. pictureRect combines the frame's size with the gravity to place a picture.
 */
#include "platform/capture/CaptureVideoPreviewLayer.h"

#include <algorithm>

namespace plat {

std::shared_ptr<CaptureVideoPreviewLayer> CaptureVideoPreviewLayer::layerWithSession(CaptureSessionPtr session) {
    return std::shared_ptr<CaptureVideoPreviewLayer>(new CaptureVideoPreviewLayer(std::move(session)));
}

Rect CaptureVideoPreviewLayer::frame() const {
    std::lock_guard lock(m_mutex);
    return m_frame;
}

void CaptureVideoPreviewLayer::setFrame(Rect frame) {
    std::lock_guard lock(m_mutex);
    m_frame = frame;
}

int CaptureVideoPreviewLayer::orientation() const {
    std::lock_guard lock(m_mutex);
    return m_orientation;
}

void CaptureVideoPreviewLayer::setOrientation(int orientation) {
    if (orientation < kCaptureVideoOrientationPortrait || orientation > kCaptureVideoOrientationLandscapeLeft) return;
    std::lock_guard lock(m_mutex);
    m_orientation = orientation;
}

std::string CaptureVideoPreviewLayer::videoGravity() const {
    std::lock_guard lock(m_mutex);
    return m_gravity;
}

void CaptureVideoPreviewLayer::setVideoGravity(const std::string& gravity) {
    // An unknown gravity is ignored and the previous one stays.
    if (gravity != kLayerVideoGravityResize && gravity != kLayerVideoGravityResizeAspect &&
        gravity != kLayerVideoGravityResizeAspectFill)
        return;
    std::lock_guard lock(m_mutex);
    m_gravity = gravity;
}

AffineTransform CaptureVideoPreviewLayer::affineTransform() const {
    std::lock_guard lock(m_mutex);
    return m_transform;
}

void CaptureVideoPreviewLayer::setAffineTransform(const AffineTransform& transform) {
    std::lock_guard lock(m_mutex);
    m_transform = transform;
}

ImagePtr CaptureVideoPreviewLayer::currentFrame() const {
    // A stopped or interrupted session gives null, not the last picture.
    if (!m_session || !m_session->isRunning() || m_session->isInterrupted()) return nullptr;
    for (const CaptureDeviceInputPtr& in : m_session->inputs())
        if (in->device() && in->device()->hasMediaType(kCaptureMediaTypeVideo)) return in->device()->previewFrame();
    return nullptr;
}

Rect CaptureVideoPreviewLayer::pictureRect(Size shown) const {
    std::lock_guard lock(m_mutex);
    const float W = m_frame.size.width, H = m_frame.size.height;
    // Sizes of zero or less take this path too, which keeps the divisions below from dividing by
    // zero.
    if (m_gravity == kLayerVideoGravityResize || shown.width <= 0 || shown.height <= 0) return Rect(0, 0, W, H);
    const float sx = W / shown.width, sy = H / shown.height;
    // For a 200 by 300 frame and a 100 by 100 picture, sx is 2 and sy is 3. Aspect fill takes 3,
    // giving 300 by 300 at (-50, 0), cropped at the sides; aspect takes 2, giving 200 by 200 at
    // (0, 50).
    const float s = m_gravity == kLayerVideoGravityResizeAspectFill ? std::max(sx, sy) : std::min(sx, sy);
    const float w = shown.width * s, h = shown.height * s;
    return Rect((W - w) / 2, (H - h) / 2, w, h);
}

}  // namespace plat
