#include "platform/render/Renderer.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/graphics/Image.h"
#include "platform/render/CairoContext.h"
#include "platform/ui/MainLoop.h"

namespace plat {

namespace {

// Views whose bounds come this close to the painted area are drawn: strokes along the bounds
// and anti-aliased edges reach a little beyond them.
constexpr float kEdgeReach = 2;

// Where a running animation shows the view: its centre moved back towards where it came from
// and its alpha between the old and the new value. Returns whether one is still running.
bool presentation(View& v, double now, Point* centre, float* alpha) {
    Rect f = v.frame();
    bool running = false;
    for (auto& [key, an] : v.layer().animations()) {
        float e = animationProgress(an, now);
        if (e >= 1) continue;
        running = true;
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
    return running;
}

// Where a rectangle of user space lies on the target (the bounding box of its corners).
Rect onTarget(cairo_t* cr, Rect r) {
    double xs[4] = {r.minX(), r.maxX(), r.maxX(), r.minX()}, ys[4] = {r.minY(), r.minY(), r.maxY(), r.maxY()};
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    for (int i = 0; i < 4; ++i) {
        cairo_user_to_device(cr, &xs[i], &ys[i]);
        x0 = std::min(x0, xs[i]), y0 = std::min(y0, ys[i]), x1 = std::max(x1, xs[i]), y1 = std::max(y1, ys[i]);
    }
    return Rect(float(x0), float(y0), float(x1 - x0), float(y1 - y0));
}

// Draws the view and its subviews where they meet cairo's clip and the screen (screenOnTarget,
// target pixels). *animating is set when one of them is shown part-way through an animation.
void drawView(cairo_t* cr, View& v, float alpha, bool* animating, const Rect& screenOnTarget) {
    if (v.isHidden() || v.alpha() <= 0.001f) return;
    Point c = v.center();
    float own = v.alpha();
    if (!v.layer().animations().empty() && presentation(v, uiNow(), &c, &own)) *animating = true;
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
    // The part of the bounds that is painted; a view that misses it draws nothing of its own,
    // and one that clips to its bounds has no subviews to show there either.
    double x0, y0, x1, y1;
    cairo_clip_extents(cr, &x0, &y0, &x1, &y1);
    Rect reach(b.origin.x - kEdgeReach, b.origin.y - kEdgeReach, b.size.width + 2 * kEdgeReach,
               b.size.height + 2 * kEdgeReach);
    const Rect clip(float(x0), float(y0), float(x1 - x0), float(y1 - y0));
    // Edges reach into the painted area from just outside it, but nothing outside the screen
    // is seen: a panel waiting below the screen is not drawn.
    const bool meets = !intersectionRect(reach, clip).isEmpty() &&
                       !intersectionRect(onTarget(cr, b), screenOnTarget).isEmpty();
    if (!meets && v.clipsToBounds()) {
        cairo_restore(cr);
        return;
    }
    if (meets) {
        Rect dirty = intersectionRect(b, clip);
        if (dirty.isEmpty()) dirty = intersectionRect(reach, clip);
        Color bg = v.backgroundColor();
        if (!bg.isClear()) {
            cairo_set_source_rgba(cr, bg.r, bg.g, bg.b, bg.a * a);
            cairo_rectangle(cr, b.origin.x, b.origin.y, b.size.width, b.size.height);
            cairo_fill(cr);
        }
        CairoContext ctx(cr);
        ctx.setGlobalAlpha(a);
        cairo_save(cr);
        v.drawRect(ctx, dirty);
        cairo_restore(cr);
        v.clearNeedsDisplay();
    }
    // Copy: drawing must not be disturbed by a view that changes the tree. A window draws its
    // alerts and sheets last, over a dimmed screen.
    std::vector<ViewPtr> subs = v.subviews();
    auto* w = dynamic_cast<Window*>(&v);
    for (auto& s : subs)
        if (!w || std::find(w->overlays().begin(), w->overlays().end(), s) == w->overlays().end())
            drawView(cr, *s, a, animating, screenOnTarget);
    if (w && !w->overlays().empty()) {
        cairo_set_source_rgba(cr, 0, 0, 0, 0.4);
        cairo_rectangle(cr, b.origin.x, b.origin.y, b.size.width, b.size.height);
        cairo_fill(cr);
        for (auto& o : w->overlays()) drawView(cr, *o, a, animating, screenOnTarget);
    }
    cairo_restore(cr);
}

}  // namespace

bool paintWindow(cairo_t* cr, View& root, Rect area) {
    cairo_save(cr);
    // The area grows to whole target pixels, so no pixel is left half painted.
    double x0 = area.minX(), y0 = area.minY(), x1 = area.maxX(), y1 = area.maxY();
    cairo_user_to_device(cr, &x0, &y0);
    cairo_user_to_device(cr, &x1, &y1);
    cairo_matrix_t points;
    cairo_get_matrix(cr, &points);
    cairo_identity_matrix(cr);
    double px = std::floor(std::min(x0, x1)), py = std::floor(std::min(y0, y1));
    cairo_rectangle(cr, px, py, std::ceil(std::max(x0, x1)) - px, std::ceil(std::max(y0, y1)) - py);
    cairo_clip(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);
    cairo_set_matrix(cr, &points);
    // The root is drawn in its own coordinates.
    Rect fr = root.bounds();
    cairo_translate(cr, -fr.origin.x, -fr.origin.y);
    Point c = root.center();
    cairo_translate(cr, fr.size.width / 2 - c.x, fr.size.height / 2 - c.y);
    bool animating = false;
    drawView(cr, root, 1, &animating, onTarget(cr, root.bounds()));
    cairo_restore(cr);
    return animating;
}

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
    cairo_scale(cr, scale, scale);
    (void)paintWindow(cr, root, Rect(0, 0, fr.size.width, fr.size.height));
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
