#include "platform/render/Renderer.h"

#include <cairo.h>

#include <algorithm>
#include <cstring>

#include "platform/graphics/Image.h"
#include "platform/render/CairoContext.h"
#include "platform/ui/MainLoop.h"

namespace plat {

namespace {

// Where a running animation shows the view: its centre moved back towards where it came from
// and its alpha between the old and the new value.
void presentation(View& v, double now, Point* centre, float* alpha) {
    Rect f = v.frame();
    for (auto& [key, an] : v.layer().animations()) {
        float e = animationProgress(an, now);
        if (e >= 1) continue;
        if (an.kind == Animation::Kind::Property) {
            if (an.type == "frame" || an.type == "center") {
                centre->x += (an.fromCenterX - v.center().x) * (1 - e);
                centre->y += (an.fromCenterY - v.center().y) * (1 - e);
            } else if (an.type == "alpha") {
                *alpha = an.fromAlpha + (v.alpha() - an.fromAlpha) * e;
            }
        } else if (an.type == "fade") {
            *alpha *= e;
        } else {
            float r = 1 - e;
            if (an.subtype == "fromTop") centre->y -= f.size.height * r;
            else if (an.subtype == "fromBottom") centre->y += f.size.height * r;
            else if (an.subtype == "fromLeft") centre->x -= f.size.width * r;
            else if (an.subtype == "fromRight") centre->x += f.size.width * r;
        }
    }
}

void drawView(cairo_t* cr, View& v, float alpha) {
    if (v.isHidden() || v.alpha() <= 0.001f) return;
    Point c = v.center();
    float own = v.alpha();
    if (!v.layer().animations().empty()) presentation(v, uiNow(), &c, &own);
    float a = alpha * own;
    cairo_save(cr);
    // Superview coordinates -> own: centre, transform, then the bounds' middle at the origin.
    Rect b = v.bounds();
    AffineTransform t = v.transform();
    cairo_translate(cr, c.x, c.y);
    cairo_matrix_t m;
    cairo_matrix_init(&m, t.a, t.b, t.c, t.d, t.tx, t.ty);
    cairo_transform(cr, &m);
    cairo_translate(cr, -b.size.width / 2 - b.origin.x, -b.size.height / 2 - b.origin.y);
    if (v.clipsToBounds()) {
        cairo_rectangle(cr, b.origin.x, b.origin.y, b.size.width, b.size.height);
        cairo_clip(cr);
    }
    Color bg = v.backgroundColor();
    if (!bg.isClear()) {
        cairo_set_source_rgba(cr, bg.r, bg.g, bg.b, bg.a * a);
        cairo_rectangle(cr, b.origin.x, b.origin.y, b.size.width, b.size.height);
        cairo_fill(cr);
    }
    {
        CairoContext ctx(cr);
        ctx.setGlobalAlpha(a);
        cairo_save(cr);
        v.drawRect(ctx, b);
        cairo_restore(cr);
    }
    v.clearNeedsDisplay();
    // Copy: drawing must not be disturbed by a view that changes the tree. A window draws its
    // alerts and sheets last, over a dimmed screen.
    std::vector<ViewPtr> subs = v.subviews();
    auto* w = dynamic_cast<Window*>(&v);
    for (auto& s : subs)
        if (!w || std::find(w->overlays().begin(), w->overlays().end(), s) == w->overlays().end()) drawView(cr, *s, a);
    if (w && !w->overlays().empty()) {
        cairo_set_source_rgba(cr, 0, 0, 0, 0.4);
        cairo_rectangle(cr, b.origin.x, b.origin.y, b.size.width, b.size.height);
        cairo_fill(cr);
        for (auto& o : w->overlays()) drawView(cr, *o, a);
    }
    cairo_restore(cr);
}

}  // namespace

RenderedFrame renderWindow(View& root, float scale) {
    RenderedFrame f;
    Rect fr = root.bounds();
    f.width = std::max(1, int(fr.size.width * scale + 0.5f));
    f.height = std::max(1, int(fr.size.height * scale + 0.5f));
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, f.width, f.height);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return {};
    }
    cairo_t* cr = cairo_create(s);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);
    cairo_scale(cr, scale, scale);
    // The root is drawn in its own coordinates.
    cairo_translate(cr, -fr.origin.x, -fr.origin.y);
    Point c = root.center();
    cairo_translate(cr, fr.size.width / 2 - c.x, fr.size.height / 2 - c.y);
    drawView(cr, root, 1);
    cairo_destroy(cr);
    cairo_surface_flush(s);
    int stride = cairo_image_surface_get_stride(s);
    unsigned char* data = cairo_image_surface_get_data(s);
    f.argb.resize(std::size_t(f.width) * std::size_t(f.height));
    for (int y = 0; y < f.height; ++y)
        std::memcpy(&f.argb[std::size_t(y) * std::size_t(f.width)], data + std::size_t(y) * std::size_t(stride),
                    std::size_t(f.width) * 4);
    cairo_surface_destroy(s);
    return f;
}

bool snapshot(View& root, const std::string& path, float scale, std::string* error) {
    RenderedFrame f = renderWindow(root, scale);
    if (f.argb.empty()) {
        if (error) *error = "could not render";
        return false;
    }
    std::vector<std::uint8_t> rgba(f.argb.size() * 4);
    for (std::size_t i = 0; i < f.argb.size(); ++i) {
        std::uint32_t p = f.argb[i];
        rgba[i * 4 + 0] = std::uint8_t(p >> 16);
        rgba[i * 4 + 1] = std::uint8_t(p >> 8);
        rgba[i * 4 + 2] = std::uint8_t(p);
        rgba[i * 4 + 3] = std::uint8_t(p >> 24);
    }
    ImagePtr img = Image::fromRGBA(f.width, f.height, std::move(rgba));
    if (!img) {
        if (error) *error = "could not make the image";
        return false;
    }
    return img->writePNG(path, error);
}

}  // namespace plat
