// Triangle set-up, scan conversion and the wire frame.
#include <algorithm>
#include <cmath>

#include "imaging/raster/KX2SpanSetup.h"

namespace {

// A triangle corner with x and y measured from the clip rectangle's origin; RasterGeom scales u
// and v to texels before filling.
struct RVertex {
    float x, y, u, v;
    bool hasUV;
};

struct Edge {
    float x, dxdy;
    float u, dudy, v, dvdy;
};

// Largest coordinate handled; a mesh beyond it is not a picture.
constexpr float kFar = 1.0e7f;

// NaN fails both comparisons, so it is rejected along with infinities. The bound also keeps the
// wire frame's conversions to int in range.
bool sane(const RVertex& p) { return std::fabs(p.x) < kFar && std::fabs(p.y) < kFar; }

// Left edge from a down to b at the first row r: x, u and v with their per-row slopes.
Edge KX2Raster_InitLeftRasterEdge(const RVertex& a, const RVertex& b, int r) {
    Edge e{};
    const float dy = b.y - a.y;
    e.dxdy = dy > 1e-6f ? (b.x - a.x) / dy : 0.0f;
    // Distance from the vertex down to row r: an edge starting at y = -3.4 has t = 3.4 at row 0.
    const float t = static_cast<float>(r) - a.y;
    e.x = a.x + e.dxdy * t;
    if (a.hasUV && b.hasUV) {
        e.dudy = dy > 1e-6f ? (b.u - a.u) / dy : 0.0f;
        e.dvdy = dy > 1e-6f ? (b.v - a.v) / dy : 0.0f;
        e.u = a.u + e.dudy * t;
        e.v = a.v + e.dvdy * t;
    }
    return e;
}

Edge KX2Raster_InitRightRasterEdge(const RVertex& a, const RVertex& b, int r) {
    Edge e{};
    const float dy = b.y - a.y;
    e.dxdy = dy > 1e-6f ? (b.x - a.x) / dy : 0.0f;
    e.x = a.x + e.dxdy * (static_cast<float>(r) - a.y);
    return e;
}

// Rows [ceil(top), ceil(bottom)) between a left edge (la -> lb) and a right edge (ra -> rb).
// Rows above the clip are skipped in closed form: the edges start at the first visible row.
void fillPart(const KX2DrawContext* ctx, const KX2Image* tex, const RVertex& la, const RVertex& lb,
              const RVertex& ra, const RVertex& rb, float top, float bottom, float dudx, float dvdx) {
    const int height = ctx->y1 - ctx->y0;
    // A row belongs to a part when top <= row < bottom: 2.3 to 5.0 covers rows 3 and 4, and a part
    // starting at 5.0 takes row 5. Parts that meet share no row.
    const int r0 = kx2::ceilClamp(top, 0, height);
    const int r1 = kx2::ceilClamp(bottom, 0, height);
    if (r0 >= r1) return;
    Edge l = KX2Raster_InitLeftRasterEdge(la, lb, r0);
    Edge r = KX2Raster_InitRightRasterEdge(ra, rb, r0);
    KX2Image* target = ctx->target;
    // Vertices are relative to the clip origin, so x0 and y0 are added back here. The row pointer
    // stands at clip column 0, from which the span drawers count.
    unsigned char* row = static_cast<unsigned char*>(target->pixels) +
                         static_cast<std::ptrdiff_t>(r0 + ctx->y0) * target->pitch +
                         static_cast<std::ptrdiff_t>(ctx->x0) * target->pixelBytes;
    KX2ScanState s{};
    s.dudx = dudx;
    s.dvdx = dvdx;
    s.dudy = l.dudy;
    s.dvdy = l.dvdy;
    s.leftDxDy = l.dxdy;
    s.rightDxDy = r.dxdy;
    for (int y = r0; y < r1; ++y, row += target->pitch) {
        // Evaluated from the row number, not accumulated, so long edges do not drift.
        const float t = static_cast<float>(y - r0);
        s.row = y;
        s.leftX = l.x + l.dxdy * t;
        s.rightX = r.x + r.dxdy * t;
        s.u = l.u + l.dudy * t;
        s.v = l.v + l.dvdy * t;
        ctx->drawSpan(&s, tex, ctx, row);
    }
}

// Flat top (a, b on the top row, c below) or flat bottom (a above, b, c on the bottom row).
void KX2Raster_FillFlatTriangle(const KX2DrawContext* ctx, const KX2Image* tex, RVertex a, RVertex b,
                                RVertex c, bool flatTop) {
    if (flatTop) {
        if (b.x < a.x) std::swap(a, b);
        const float w = b.x - a.x;
        // u and v are linear over the triangle, so the gradient along its flat side holds for
        // every row. A side 8 pixels wide with u going from 0 to 16 gives dudx = 2.
        const float dudx = w != 0 ? (b.u - a.u) / w : 0.0f, dvdx = w != 0 ? (b.v - a.v) / w : 0.0f;
        fillPart(ctx, tex, a, c, b, c, a.y, c.y, dudx, dvdx);
    } else {
        if (c.x < b.x) std::swap(b, c);
        const float w = c.x - b.x;
        const float dudx = w != 0 ? (c.u - b.u) / w : 0.0f, dvdx = w != 0 ? (c.v - b.v) / w : 0.0f;
        fillPart(ctx, tex, a, b, a, c, a.y, b.y, dudx, dvdx);
    }
}

// General triangle, split at the middle vertex's row.
void KX2Raster_FillTriangle(const KX2DrawContext* ctx, const KX2Image* tex, const RVertex& top,
                            const RVertex& mid, const RVertex& bot) {
    // RasterGeom has already sent flat tops and bottoms elsewhere, so the height is not zero.
    // Corners (0,0), (6,2), (4,8) give t = 0.25 and a cut at x = 1, with mid 5 pixels to its
    // right.
    const float t = (mid.y - top.y) / (bot.y - top.y);
    RVertex cut{top.x + (bot.x - top.x) * t, mid.y, top.u + (bot.u - top.u) * t, top.v + (bot.v - top.v) * t,
                top.hasUV && bot.hasUV};
    const float w = mid.x - cut.x;
    const float dudx = w != 0 ? (mid.u - cut.u) / w : 0.0f, dvdx = w != 0 ? (mid.v - cut.v) / w : 0.0f;
    // The long edge is passed whole to both halves, so both evaluate it from the same line; only
    // the side with mid changes edge at the split.
    if (mid.x < cut.x) {
        fillPart(ctx, tex, top, mid, top, bot, top.y, mid.y, dudx, dvdx);
        fillPart(ctx, tex, mid, bot, top, bot, mid.y, bot.y, dudx, dvdx);
    } else {
        fillPart(ctx, tex, top, bot, top, mid, top.y, mid.y, dudx, dvdx);
        fillPart(ctx, tex, top, bot, mid, bot, mid.y, bot.y, dudx, dvdx);
    }
}

int gather(const KX2Geometry* g, const KX2DrawContext* ctx, unsigned t, RVertex out[3]) {
    const unsigned* tri = static_cast<const unsigned*>(g->triangles.data) + 3 * static_cast<std::size_t>(t);
    for (int k = 0; k < 3; ++k) {
        KX2Vertex v;
        const int r = KX2Geom_GetVertex(g, tri[k], &v);
        if (r != KX2_OK) return r;
        out[k] = {v.x - static_cast<float>(ctx->x0), v.y - static_cast<float>(ctx->y0), v.u, v.v,
                  (v.flags & KX2_VERTEX_HAS_UV) != 0};
    }
    return KX2_OK;
}

// The last comparison is needed because the smallest y may only have reached the middle: 3, 2, 1
// becomes 2, 3, 1, then 2, 1, 3, then 1, 2, 3.
void sortByY(RVertex p[3]) {
    if (p[1].y < p[0].y) std::swap(p[0], p[1]);
    if (p[2].y < p[1].y) std::swap(p[1], p[2]);
    if (p[1].y < p[0].y) std::swap(p[0], p[1]);
}

// Needs p sorted by y. This is a quick bounding test, so a triangle passing just beyond a corner
// gets through and is left to the later clipping.
bool whollyOutside(const RVertex p[3], const KX2DrawContext* ctx) {
    const float w = static_cast<float>(ctx->x1 - ctx->x0), h = static_cast<float>(ctx->y1 - ctx->y0);
    return p[2].y < 0 || p[0].y >= h || (p[0].x < 0 && p[1].x < 0 && p[2].x < 0) ||
           (p[0].x >= w && p[1].x >= w && p[2].x >= w);
}

}  // namespace

// Draws triangles in index order, later ones over earlier ones. A failed vertex lookup ends the
// run with the earlier triangles already drawn.
int KX2Raster_RasterGeom(const KX2Geometry* g, const KX2DrawContext* ctx, int cullSign) {
    if (!g || !ctx || !ctx->target || !ctx->drawSpan || !g->vertices.data || g->vertices.count == 0)
        return KX2_ERR_ARGUMENT;
    if (!g->triangles.data || g->triangles.count == 0) return KX2_OK;
    const KX2Image* tex = g->texture;
    const float tw = tex ? static_cast<float>(tex->width) : 0.0f, th = tex ? static_cast<float>(tex->height) : 0.0f;
    for (unsigned t = 0; t < g->triangles.count; ++t) {
        RVertex p[3];
        const int r = gather(g, ctx, t, p);
        if (r != KX2_OK) return r;
        if (!sane(p[0]) || !sane(p[1]) || !sane(p[2])) continue;  // NaN or far off: nothing to draw
        // Twice the signed area, taken before sorting because a swap would flip the sign. Corners
        // (0,0), (4,0), (0,3) give 4 * 3 - 0 = 12; with y pointing down, positive means clockwise
        // on screen. A positive cullSign keeps positive areas, a negative one negative areas, and
        // 0 keeps both.
        const float area = (p[1].x - p[0].x) * (p[2].y - p[1].y) - (p[1].y - p[0].y) * (p[2].x - p[1].x);
        if (cullSign != 0 && static_cast<float>(cullSign) * area < 0) continue;
        // Collinear (also sloped) triangles cover no pixel and would divide by zero below.
        if (std::fabs(area) <= 1e-6f) continue;
        // Turns u and v into texels, so 0.5 on a 64-wide texture becomes 32. A non-finite result
        // drops the corner's UV.
        for (RVertex& q : p) {
            q.u *= tw;
            q.v *= th;
            if (!std::isfinite(q.u) || !std::isfinite(q.v)) q.hasUV = false, q.u = q.v = 0;
        }
        sortByY(p);
        if (whollyOutside(p, ctx)) continue;
        if (std::fabs(p[1].y - p[0].y) <= 1e-6f) KX2Raster_FillFlatTriangle(ctx, tex, p[0], p[1], p[2], true);
        else if (std::fabs(p[2].y - p[1].y) <= 1e-6f) KX2Raster_FillFlatTriangle(ctx, tex, p[0], p[1], p[2], false);
        else KX2Raster_FillTriangle(ctx, tex, p[0], p[1], p[2]);
    }
    return KX2_OK;
}

// Coordinates are relative to the clip origin. Clipping is done pixel by pixel, so a line keeps
// its slope however far its ends lie outside.
void KX2Raster_DrawLineByBresenham(const KX2DrawContext* ctx, int x0, int y0, int x1, int y1) {
    KX2Image* target = ctx->target;
    const int w = ctx->x1 - ctx->x0, h = ctx->y1 - ctx->y0, pb = target->pixelBytes;
    auto plot = [&](int x, int y) {
        if (x < 0 || y < 0 || x >= w || y >= h) return;
        unsigned char* p = static_cast<unsigned char*>(target->pixels) +
                           static_cast<std::ptrdiff_t>(y + ctx->y0) * target->pitch +
                           static_cast<std::ptrdiff_t>(x + ctx->x0) * pb;
        for (int i = 0; i < pb; ++i) p[i] = 255;
    };
    // With the ends ordered downwards, y only ever increases, and an edge gives the same pixels
    // from either end.
    if (y1 < y0) {
        std::swap(x0, x1);
        std::swap(y0, y1);
    }
    const int dx = std::abs(x1 - x0), dy = y1 - y0, sx = x1 >= x0 ? 1 : -1;
    int x = x0, y = y0;
    if (dx >= dy) {
        // err decides when y moves. For dx = 4, dy = 2 it alternates between 0 and 4 at the test,
        // plotting (0,0), (1,0), (2,1), (3,1), (4,2); the dx + 1 steps include both ends.
        int err = 2 * dy - dx;
        for (int k = 0; k <= dx; ++k) {
            plot(x, y);
            if (err > 0) {
                ++y;
                err -= 2 * dx;
            }
            err += 2 * dy;
            x += sx;
        }
    } else {
        int err = 2 * dx - dy;
        for (int k = 0; k <= dy; ++k) {
            plot(x, y);
            if (err > 0) {
                x += sx;
                err -= 2 * dy;
            }
            err += 2 * dx;
            ++y;
        }
    }
}

// Outlines each triangle on its own, without culling or a texture, so a side shared by two is
// simply drawn twice.
int KX2Raster_RasterGeomWithWireFrame(const KX2Geometry* g, const KX2DrawContext* ctx) {
    if (!g || !ctx || !ctx->target || !g->vertices.data || g->vertices.count == 0) return KX2_ERR_ARGUMENT;
    if (!g->triangles.data) return KX2_OK;
    for (unsigned t = 0; t < g->triangles.count; ++t) {
        RVertex p[3];
        const int r = gather(g, ctx, t, p);
        if (r != KX2_OK) return r;
        if (!sane(p[0]) || !sane(p[1]) || !sane(p[2])) continue;
        sortByY(p);
        if (whollyOutside(p, ctx)) continue;
        // Truncation goes towards zero, so -0.5 lands on column 0.
        auto xi = [](float v) { return static_cast<int>(v); };
        KX2Raster_DrawLineByBresenham(ctx, xi(p[0].x), xi(p[0].y), xi(p[1].x), xi(p[1].y));
        KX2Raster_DrawLineByBresenham(ctx, xi(p[0].x), xi(p[0].y), xi(p[2].x), xi(p[2].y));
        KX2Raster_DrawLineByBresenham(ctx, xi(p[1].x), xi(p[1].y), xi(p[2].x), xi(p[2].y));
    }
    return KX2_OK;
}
