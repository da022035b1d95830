#pragma once
// The drawing surface a view's drawRect receives. The renderer implements it on cairo; tests
// can record the calls.
#include <memory>
#include <string>

#include "platform/graphics/Geometry.h"
#include "platform/graphics/Image.h"
#include "platform/ui/Color.h"

namespace plat {

enum class TextAlignment { Left, Center, Right };

// What a drawing context keeps of an image it has turned into its own surface, scaled to the
// pixels the image covers. A view that shows one image frame after frame owns one of these and
// hands it back with each draw: the image is converted and scaled once, and again only when the
// image or its size in pixels changes. The surface belongs to the context that made it.
struct DrawnImageCache {
    std::weak_ptr<const Image> image;
    int pixelWidth = 0, pixelHeight = 0;
    std::shared_ptr<void> surface;
};

class GraphicsContext {
public:
    virtual ~GraphicsContext() = default;
    virtual void saveState() = 0;
    virtual void restoreState() = 0;
    virtual void concatTransform(const AffineTransform& t) = 0;
    virtual void setStrokeColor(Color c) = 0;
    virtual void setFillColor(Color c) = 0;
    virtual void setLineWidth(float w) = 0;
    virtual void moveTo(Point p) = 0;
    virtual void lineTo(Point p) = 0;
    virtual void addRect(Rect r) = 0;
    virtual void addEllipse(Rect r) = 0;
    virtual void strokePath() = 0;
    virtual void fillPath() = 0;
    virtual void clipToRect(Rect r) = 0;
    // Draws the image upright, scaled into rect.
    virtual void drawImage(const Image& image, Rect rect) = 0;
    // The same, keeping the converted image in cache for the next frame.
    virtual void drawImage(const ImagePtr& image, Rect rect, DrawnImageCache& /*cache*/) {
        if (image) drawImage(*image, rect);
    }
    // Device pixels per point at the current transform, so a view can ask for a bitmap that is
    // sharp at the window's scale.
    virtual float pixelsPerPoint() const { return 1; }
    virtual void drawText(const std::string& text, Rect rect, float fontSize, Color color, TextAlignment align,
                          bool bold = false) = 0;
    // How wide the text is on one line, in points (the renderer measures; this guess is for
    // contexts that do not).
    virtual float textWidth(const std::string& text, float fontSize, bool /*bold*/ = false) {
        return 0.6f * fontSize * float(text.size());
    }
    // Text that starts at the top of rect, as a page or a long text reads, instead of being
    // centred in it.
    virtual void drawTextFromTop(const std::string& text, Rect rect, float fontSize, Color color, TextAlignment align) {
        drawText(text, rect, fontSize, color, align);
    }

    // Convenience built on the primitives.
    void strokeLine(Point a, Point b) {
        moveTo(a);
        lineTo(b);
        strokePath();
    }
    void fillRect(Rect r) {
        addRect(r);
        fillPath();
    }
    void strokeRect(Rect r) {
        addRect(r);
        strokePath();
    }
    void fillEllipse(Rect r) {
        addEllipse(r);
        fillPath();
    }
    void strokeEllipse(Rect r) {
        addEllipse(r);
        strokePath();
    }
};

}  // namespace plat
