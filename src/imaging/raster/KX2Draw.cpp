// Draw entry points: argument checks, the geometry in the work area, the span drawer choice.
#include "imaging/raster/KX2Draw.h"

#include <algorithm>

namespace {

// Tells whether the drawers can address an image by pitch and pixel size alone. The stored
// pixelBytes must match the format because some drawers step by a fixed 3 or 4 bytes. A null image
// simply fails.
bool drawable(const KX2Image* img) {
    return img && img->pixels && img->width > 0 && img->height > 0 && KX2ImagePixelBytes(img->format) > 0 &&
           img->pixelBytes == KX2ImagePixelBytes(img->format) && img->pitch >= img->width * img->pixelBytes;
}

// True for the three drawers that look at the formats at run time; the fixed-format ones need no
// check for mixed formats.
bool generic(KX2SpanFun f) {
    return f == KX2Raster_DrawSpanTexture || f == KX2Raster_DrawSpanTextureGrid ||
           f == KX2Raster_DrawSpanTextureNearest;
}

}  // namespace

// Validates both images, clips the rectangle to the target, picks a span drawer where the mode
// needs one, then hands over to the rasteriser, which finds the clip, target and drawer in ctx.
int KX2Draw_DrawBuffer(const KX2Geometry* g, int x0, int x1, int y0, int y1, int mode, int cullSign,
                       KX2Image* target, const KX2Image* second) {
    if (!g || !target || target->format < 0 || target->format > 8) return KX2_ERR_ARGUMENT;
    if (second && (second->format > 8 || second->width != target->width || second->height != target->height))
        return KX2_ERR_ARGUMENT;
    if (target->width <= 0 || target->height <= 0) return KX2_ERR_ARGUMENT;
    // Formats without a pixel layout (6, 8) cannot be written.
    if (!drawable(target)) return KX2_ERR_ARGUMENT;
    KX2DrawContext ctx{};
    // Clamping needs a positive size, which the checks above ensure. On a target 100 pixels wide,
    // x0 = -5 and x1 = 140 become 0 and 100.
    ctx.x0 = std::clamp(x0, 0, target->width);
    ctx.x1 = std::clamp(x1, 0, target->width);
    ctx.y0 = std::clamp(y0, 0, target->height);
    ctx.y1 = std::clamp(y1, 0, target->height);
    ctx.target = target;
    ctx.second = second;
    // An empty rectangle counts as drawn, and this return comes before mode and texture are looked
    // at.
    if (ctx.x1 <= ctx.x0 || ctx.y1 <= ctx.y0) return KX2_OK;
    const KX2Image* tex = g->texture;
    int r;
    switch (mode) {
        case KX2_MODE_WIREFRAME: r = KX2Raster_RasterGeomWithWireFrame(g, &ctx); break;
        case KX2_MODE_TEXTURE:
        case KX2_MODE_GRID:
        case KX2_MODE_NEAREST: {
            // Only the textured modes need a texture; the wire frame runs without one and leaves
            // drawSpan null.
            if (!drawable(tex)) return KX2_ERR_ARGUMENT;
            ctx.drawSpan = mode == KX2_MODE_TEXTURE ? KX2Raster_DrawSpanTexture
                           : mode == KX2_MODE_GRID  ? KX2Raster_GetDrawSpanTextureGridFun(target->format, tex)
                                                    : KX2Raster_GetDrawSpanTextureNearestFun(target->format, tex);
            // The generic drawers work through the channel tables (formats 0..5) or byte by byte
            // between two format-7 images; a mix of format 7 and another format is refused.
            if (generic(ctx.drawSpan) &&
                (target->format == kQZFormatRGBA8888) != (tex->format == kQZFormatRGBA8888))
                return KX2_ERR_ARGUMENT;
            r = KX2Raster_RasterGeom(g, &ctx, cullSign);
            break;
        }
        default: return KX2_ERR_ARGUMENT;
    }
    return r > 0 ? KX2_OK : r;
}

// Rebuilds the geometry on each call: Init wipes the work area, so nothing made in it earlier
// survives. A quad of two triangles takes four blocks, one for the record and one each for 48
// bytes of vertices, 24 of indices and 32 of UVs.
int KX2IndexTextureMapOpacity(void* work, const KX2Image* texture, KX2Image* target, int vertexCount,
                              const float* vertices, const float* uv, int triangleCount,
                              const unsigned* indices, int mode, int cullSign, unsigned opacity) {
    if (!uv || !texture || !vertices || !target) return 0;
    if (KX2Obj_Init(work) <= 0) return 0;
    KX2Geometry* g = nullptr;
    if (KX2Geom_CreateGeom(work, &g) <= 0) return 0;
    if (KX2Geom_SetMeshData(work, g, vertexCount, vertices, triangleCount, indices) <= 0) return 0;
    if (KX2Geom_SetVertexUV(work, g, vertexCount, uv) <= 0) return 0;
    if (KX2Geom_SetMaterialTexture(work, g, texture) <= 0) return 0;
    if (KX2Geom_SetMaterialOpacity(work, g, opacity) <= 0) return 0;
    if (KX2Geom_EnableMaterialOpacity(work, g, false) <= 0) return 0;
    return KX2Draw_DrawBuffer(g, 0, target->width, 0, target->height, mode, cullSign, target, nullptr) > 0 ? 1 : 0;
}

int KX2IndexTextureMap(void* work, const KX2Image* texture, KX2Image* target, int vertexCount,
                       const float* vertices, const float* uv, int triangleCount, const unsigned* indices,
                       int mode, int cullSign) {
    return KX2IndexTextureMapOpacity(work, texture, target, vertexCount, vertices, uv, triangleCount, indices,
                                     mode, cullSign, 0);
}
