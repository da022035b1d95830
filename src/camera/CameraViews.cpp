/*
 * Passes touches on to whichever handlers are set, and paints a preview layer's latest frame. Each
 * draw copies the frame, tags it with a turn, places it through the layer and zooms it, so nothing
 * is kept between draws.
 */
#include "camera/CameraViews.h"

#include <mutex>
#include <vector>

#include "platform/ui/InterfaceLoader.h"

void CCameraTouchView::registerClass() {
    static std::once_flag once;
    std::call_once(once, [] {
        plat::registerViewClass("CameraTouchView", [] { return std::make_shared<CCameraTouchView>(); });
    });
}

void CCameraTouchView::touchesBegan(const plat::TouchSet& touches, const plat::TouchEvent& event) {
    // Calling an empty std::function would throw, hence the test.
    if (onTouchesBegan) onTouchesBegan(touches, event);
}

void CCameraTouchView::touchesEnded(const plat::TouchSet& touches, const plat::TouchEvent& event) {
    if (onTouchesEnded) onTouchesEnded(touches, event);
}

CCameraLivePreviewView::CCameraLivePreviewView(std::shared_ptr<plat::CaptureVideoPreviewLayer> layer)
    : m_layer(std::move(layer)) {
    setUserInteractionEnabled(false);
    setBackgroundColor(plat::Color::black());
    // Without a layer the view keeps its default frame and drawRect paints nothing.
    if (m_layer) setFrame(m_layer->frame());
}

namespace {
// Which way a sensor picture is turned for a layer orientation (as a still is).
plat::ImageOrientation pictureTurn(int layerOrientation) {
    switch (layerOrientation) {
        case 2: return plat::kOrientationLeft;
        case 3: return plat::kOrientationUp;
        case 4: return plat::kOrientationDown;
        default: return plat::kOrientationRight;
    }
}
}  // namespace

void CCameraLivePreviewView::drawRect(plat::GraphicsContext& ctx, plat::Rect) {
    if (!m_layer) return;
    const plat::ImagePtr frame = m_layer->currentFrame();
    // A negative height would become a huge size_t in the copy below.
    if (!frame || frame->pixelWidth() <= 0 || frame->pixelHeight() <= 0) return;
    const std::uint8_t* p = frame->pixels();
    std::vector<std::uint8_t> bytes(p, p + frame->bytesPerRow() * std::size_t(frame->pixelHeight()));
    const plat::ImagePtr turned = plat::Image::fromRGBA(frame->pixelWidth(), frame->pixelHeight(), std::move(bytes),
                                                        pictureTurn(m_layer->orientation()));
    if (!turned) return;
    const plat::Rect box = bounds();
    plat::Rect r = m_layer->pictureRect(turned->size());
    // The layer's transform works about the layer's centre.
    const plat::AffineTransform t = m_layer->affineTransform();
    const float cx = box.midX(), cy = box.midY();
    // Offsets from the centre are scaled, then added back. With a 100 x 200 box, zoom 2 and r =
    // (0, 25, 100, 150), x0 = -50 and y0 = -75 give (-50, -50, 200, 300).
    const float x0 = r.origin.x - cx, y0 = r.origin.y - cy;
    r = plat::Rect(cx + x0 * t.a, cy + y0 * t.d, r.size.width * t.a, r.size.height * t.d);
    ctx.saveState();
    // A zoom above 1 can push the picture past the view's edges; the saved state keeps this clip
    // from later drawing.
    ctx.clipToRect(box);
    ctx.drawImage(*turned, r);
    ctx.restoreState();
}
