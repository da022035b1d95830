#pragma once
// The live picture of a session as a screen shows it: a frame in its view's coordinates, an
// orientation, a gravity and an affine transform (the preview zoom). The screen that holds it
// draws currentFrame() into that frame; pictureRect() says where, for the gravity.
#include <memory>
#include <mutex>
#include <string>

#include "platform/capture/CaptureSession.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/Image.h"

namespace plat {

inline constexpr const char* kLayerVideoGravityResize = "LayerVideoGravityResize";
inline constexpr const char* kLayerVideoGravityResizeAspect = "LayerVideoGravityResizeAspect";
inline constexpr const char* kLayerVideoGravityResizeAspectFill = "LayerVideoGravityResizeAspectFill";

class CaptureVideoPreviewLayer {
public:
    static std::shared_ptr<CaptureVideoPreviewLayer> layerWithSession(CaptureSessionPtr session);

    const CaptureSessionPtr& session() const { return m_session; }

    Rect frame() const;
    void setFrame(Rect frame);
    bool isOrientationSupported() const { return true; }
    int orientation() const;
    // Values other than 1 to 4 are ignored.
    void setOrientation(int orientation);
    std::string videoGravity() const;
    // Unknown gravities are ignored.
    void setVideoGravity(const std::string& gravity);
    AffineTransform affineTransform() const;
    void setAffineTransform(const AffineTransform& transform);

    // The running camera's latest picture, in the camera's landscape orientation; null while
    // the session is stopped or interrupted.
    ImagePtr currentFrame() const;
    // Where a picture of this size (as shown, after the orientation's turn) lies in the layer's
    // frame for the gravity, in the frame's own coordinates, before the affine transform.
    Rect pictureRect(Size shown) const;

private:
    explicit CaptureVideoPreviewLayer(CaptureSessionPtr session) : m_session(std::move(session)) {}

    const CaptureSessionPtr m_session;
    mutable std::mutex m_mutex;
    Rect m_frame;
    int m_orientation = kCaptureVideoOrientationPortrait;
    std::string m_gravity = kLayerVideoGravityResizeAspect;
    AffineTransform m_transform;
};

}  // namespace plat
