/*
 * Draws paths, images and text on the cairo context cr_, whose transformation, clip and current
 * path are state the methods share. Images are first resampled to the device pixels they will
 * cover and converted to a cairo surface, which a caller's cache can keep for the next call, and
 * then painted; text is laid out by Pango. Colours and images are faded by alpha_. Methods that
 * change the transformation or clip for one item save and restore around it.
 */
#include "platform/render/CairoContext.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/graphics/Drawing.h"

namespace plat {

void CairoContext::concatTransform(const AffineTransform& t) {
    cairo_matrix_t m;
    cairo_matrix_init(&m, t.a, t.b, t.c, t.d, t.tx, t.ty);
    // Points pass through t first and then through the transformation already in place.
    cairo_transform(cr_, &m);
}

void CairoContext::source(Color c) { cairo_set_source_rgba(cr_, c.r, c.g, c.b, c.a * alpha_); }

void CairoContext::addEllipse(Rect r) {
    // A zero scale would make the matrix singular and put the whole context in an error state.
    if (r.size.width <= 0 || r.size.height <= 0) return;
    cairo_save(cr_);
    cairo_translate(cr_, r.midX(), r.midY());
    cairo_scale(cr_, r.size.width / 2, r.size.height / 2);
    // Without a new sub-path the arc would be joined to the current point by a line. The unit
    // circle is scaled to half the sides, 20 and 10 for a 40 x 20 rect. Its points are fixed as
    // they are added, so a stroke after the restore is not distorted by that scale.
    cairo_new_sub_path(cr_);
    cairo_arc(cr_, 0, 0, 1, 0, 2 * M_PI);
    cairo_restore(cr_);
}

void CairoContext::strokePath() {
    source(stroke_);
    // Stroking, like filling below, uses up the path: to do both it has to be built twice.
    cairo_stroke(cr_);
}

void CairoContext::fillPath() {
    source(fill_);
    cairo_fill(cr_);
}

void CairoContext::clipToRect(Rect r) {
    addRect(r);
    // The new clip is the overlap with the old one, so it can only shrink until a restore.
    cairo_clip(cr_);
}

float CairoContext::pixelsPerPoint() const {
    double dx = 1, dy = 0;
    // Measures a transformed horizontal unit, so rotation does not disturb it: scale 2 turned by
    // 90 degrees gives a vector of length 2.
    cairo_user_to_device_distance(cr_, &dx, &dy);
    const double scale = std::sqrt(dx * dx + dy * dy);
    return scale > 0 && std::isfinite(scale) ? float(scale) : 1.0f;
}

namespace {
void destroySurface(void* s) { cairo_surface_destroy(static_cast<cairo_surface_t*>(s)); }
}  // namespace

// The surface belongs to cache and lives until the cache is refilled or destroyed, so callers must
// not free it. On failure null comes back and the cache stays as it was.
cairo_surface_t* CairoContext::surfaceFor(const Image& image, const ImagePtr& shared, Rect rect,
                                          DrawnImageCache& cache) {
    // Upright pixel size, and the pixels rect covers on the target along each of its sides.
    Size up = image.size();
    int uw = int(std::lround(up.width * image.scale())), uh = int(std::lround(up.height * image.scale()));
    if (uw <= 0 || uh <= 0) return nullptr;
    double wx = rect.size.width, wy = 0, hx = 0, hy = rect.size.height;
    cairo_user_to_device_distance(cr_, &wx, &wy);
    cairo_user_to_device_distance(cr_, &hx, &hy);
    // Never more pixels than the image has; enlarging is left to paintSurface. With an image 100
    // pixels wide and a target scale of 2, 40 points take 80 pixels, while 60 points would take
    // 120 and are held at 100.
    int pw = std::clamp(int(std::lround(std::hypot(wx, wy))), 1, uw);
    int ph = std::clamp(int(std::lround(std::hypot(hx, hy))), 1, uh);
    // Testing shared matters: once the cached image is gone lock() gives null, which would equal a
    // null shared.
    if (cache.surface && cache.pixelWidth == pw && cache.pixelHeight == ph && shared &&
        cache.image.lock() == shared)
        return static_cast<cairo_surface_t*>(cache.surface.get());

    std::vector<std::uint8_t> rgba(std::size_t(pw) * std::size_t(ph) * 4);
    bool shrink = pw < uw || ph < uh;
    if (!drawImageUpright(BitmapTarget{rgba.data(), pw, ph, std::size_t(pw) * 4}, image,
                          shrink ? Interpolation::High : Interpolation::None))
        return nullptr;
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pw, ph);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return nullptr;
    }
    // cairo requires a flush before its pixels are touched directly and mark_dirty afterwards.
    cairo_surface_flush(s);
    unsigned char* dst = cairo_image_surface_get_data(s);
    int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < ph; ++y) {
        const std::uint8_t* src = rgba.data() + std::size_t(y) * std::size_t(pw) * 4;
        auto* row = reinterpret_cast<std::uint32_t*>(dst + std::size_t(y) * std::size_t(stride));
        // ARGB32 is one native-endian word with alpha on top: red 1, green 2, blue 3, alpha 255
        // becomes 0xFF010203.
        for (int x = 0; x < pw; ++x, src += 4)
            row[x] = (std::uint32_t(src[3]) << 24) | (std::uint32_t(src[0]) << 16) | (std::uint32_t(src[1]) << 8) | src[2];
    }
    cairo_surface_mark_dirty(s);
    cache.image = shared;
    cache.pixelWidth = pw;
    cache.pixelHeight = ph;
    cache.surface = std::shared_ptr<void>(s, destroySurface);
    return s;
}

void CairoContext::paintSurface(cairo_surface_t* s, Rect rect) {
    int sw = cairo_image_surface_get_width(s), sh = cairo_image_surface_get_height(s);
    cairo_save(cr_);
    // The paint below covers the whole clip; without this rectangle the repeated edge pixels would
    // spread beyond rect.
    cairo_rectangle(cr_, rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
    cairo_clip(cr_);
    cairo_translate(cr_, rect.origin.x, rect.origin.y);
    cairo_scale(cr_, rect.size.width / sw, rect.size.height / sh);
    cairo_set_source_surface(cr_, s, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr_), CAIRO_FILTER_GOOD);
    // Edge pixels repeat outward: without it a stretched image fades into what lies below
    // along its borders (half a source pixel wide, which is wide for a small image).
    cairo_pattern_set_extend(cairo_get_source(cr_), CAIRO_EXTEND_PAD);
    cairo_paint_with_alpha(cr_, alpha_);
    cairo_restore(cr_);
}

void CairoContext::drawImage(const Image& image, Rect rect) {
    if (image.pixelWidth() <= 0 || image.pixelHeight() <= 0 || rect.size.width <= 0 || rect.size.height <= 0) return;
    DrawnImageCache once;
    if (cairo_surface_t* s = surfaceFor(image, nullptr, rect, once)) paintSurface(s, rect);
}

void CairoContext::drawImage(const ImagePtr& image, Rect rect, DrawnImageCache& cache) {
    if (!image || image->pixelWidth() <= 0 || image->pixelHeight() <= 0 || rect.size.width <= 0 ||
        rect.size.height <= 0)
        return;
    // Drawing different images or sizes in turn with one cache rebuilds the surface each time.
    if (cairo_surface_t* s = surfaceFor(*image, image, rect, cache)) paintSurface(s, rect);
}

void CairoContext::drawText(const std::string& text, Rect rect, float fontSize, Color color, TextAlignment align,
                            bool bold) {
    showText(text, rect, fontSize, color, align, bold, false);
}

void CairoContext::drawTextFromTop(const std::string& text, Rect rect, float fontSize, Color color,
                                   TextAlignment align) {
    showText(text, rect, fontSize, color, align, false, true);
}

void CairoContext::showText(const std::string& text, Rect rect, float fontSize, Color color, TextAlignment align,
                            bool bold, bool fromTop) {
    if (text.empty() || rect.size.width <= 0) return;
    PangoLayout* layout = pango_cairo_create_layout(cr_);
    // Metrics in points, not hinted to the target's pixels: text is laid out (and wraps) the
    // same at every scale of the window.
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    pango_cairo_context_set_font_options(pango_layout_get_context(layout), options);
    cairo_font_options_destroy(options);
    // The layout does not notice changes to its context by itself.
    pango_layout_context_changed(layout);
    PangoFontDescription* font = pango_font_description_new();
    pango_font_description_set_family(font, "DejaVu Sans");
    pango_font_description_set_weight(font, bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_absolute_size(font, fontSize * PANGO_SCALE);
    pango_layout_set_font_description(layout, font);
    pango_layout_set_width(layout, int(rect.size.width * PANGO_SCALE));
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    pango_layout_set_alignment(layout, align == TextAlignment::Center  ? PANGO_ALIGN_CENTER
                                       : align == TextAlignment::Right ? PANGO_ALIGN_RIGHT
                                                                       : PANGO_ALIGN_LEFT);
    // Text is not markup: set_text takes it literally (and replaces invalid UTF-8).
    pango_layout_set_text(layout, text.c_str(), int(text.size()));
    int tw = 0, th = 0;
    pango_layout_get_pixel_size(layout, &tw, &th);
    // Text 16 high in a rect 40 high starts 12 down. Text taller than the rect starts at the top,
    // so its first lines show and the clip cuts the rest.
    float y = rect.origin.y + std::max(0.f, (rect.size.height - float(th)) / 2);
    if (fromTop || float(th) > rect.size.height) y = rect.origin.y;
    cairo_save(cr_);
    cairo_rectangle(cr_, rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
    cairo_clip(cr_);
    source(color);
    cairo_move_to(cr_, rect.origin.x, y);
    pango_cairo_show_layout(cr_, layout);
    cairo_restore(cr_);
    pango_font_description_free(font);
    g_object_unref(layout);
}

float CairoContext::textWidth(const std::string& text, float fontSize, bool bold) {
    if (text.empty()) return 0;
    PangoLayout* layout = pango_cairo_create_layout(cr_);
    PangoFontDescription* font = pango_font_description_new();
    pango_font_description_set_family(font, "DejaVu Sans");
    pango_font_description_set_weight(font, bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_absolute_size(font, fontSize * PANGO_SCALE);
    pango_layout_set_font_description(layout, font);
    pango_layout_set_text(layout, text.c_str(), int(text.size()));
    PangoRectangle logical;
    // No width is set, so lines end only at breaks in the text and the widest one counts. The
    // logical width includes trailing spaces, which the inked one would leave out.
    pango_layout_get_extents(layout, nullptr, &logical);
    pango_font_description_free(font);
    g_object_unref(layout);
    return float(logical.width) / PANGO_SCALE;
}

}  // namespace plat
