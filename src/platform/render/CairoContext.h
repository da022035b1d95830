#pragma once
// The drawing context on a cairo surface, with pango for text. Images are drawn from cairo
// surfaces scaled once to the pixels they cover (area-averaged when shrinking), which a view can
// keep from frame to frame.
#include <cairo.h>

#include "platform/ui/GraphicsContext.h"

namespace plat {

class CairoContext : public GraphicsContext {
public:
    explicit CairoContext(cairo_t* cr) : cr_(cr) {}
    void saveState() override { cairo_save(cr_); }
    void restoreState() override { cairo_restore(cr_); }
    void concatTransform(const AffineTransform& t) override;
    void setStrokeColor(Color c) override { stroke_ = c; }
    void setFillColor(Color c) override { fill_ = c; }
    void setLineWidth(float w) override { cairo_set_line_width(cr_, w); }
    void moveTo(Point p) override { cairo_move_to(cr_, p.x, p.y); }
    void lineTo(Point p) override { cairo_line_to(cr_, p.x, p.y); }
    void addRect(Rect r) override { cairo_rectangle(cr_, r.origin.x, r.origin.y, r.size.width, r.size.height); }
    void addEllipse(Rect r) override;
    void strokePath() override;
    void fillPath() override;
    void clipToRect(Rect r) override;
    void drawImage(const Image& image, Rect rect) override;
    void drawImage(const ImagePtr& image, Rect rect, DrawnImageCache& cache) override;
    float pixelsPerPoint() const override;
    void drawText(const std::string& text, Rect rect, float fontSize, Color color, TextAlignment align,
                  bool bold) override;
    void drawTextFromTop(const std::string& text, Rect rect, float fontSize, Color color,
                         TextAlignment align) override;
    float textWidth(const std::string& text, float fontSize, bool bold) override;
    // Multiplies every colour's alpha (the views' accumulated alpha).
    void setGlobalAlpha(float a) { alpha_ = a; }
    float globalAlpha() const { return alpha_; }
    // The cairo context underneath, for drawing code of the renderer's own (the HTML container).
    cairo_t* cairo() const { return cr_; }

private:
    void source(Color c);
    // The image upright as a cairo surface of at most the pixels rect covers on the target
    // (never more than the image has), made anew only when cache does not hold it already.
    cairo_surface_t* surfaceFor(const Image& image, const ImagePtr& shared, Rect rect, DrawnImageCache& cache);
    void paintSurface(cairo_surface_t* s, Rect rect);
    void showText(const std::string& text, Rect rect, float fontSize, Color color, TextAlignment align, bool bold,
                  bool fromTop);
    cairo_t* cr_;
    Color stroke_ = Color::black(), fill_ = Color::black();
    float alpha_ = 1;
};

}  // namespace plat
