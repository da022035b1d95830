#pragma once
// Drawing an indexed, textured triangle mesh into an image: wire frame, bilinear, grid filter
// and nearest texel. Allocates nothing; works in the caller's work area.
#include "imaging/raster/KX2Geometry.h"

enum KX2DrawMode : int {
    KX2_MODE_WIREFRAME = 0,
    KX2_MODE_TEXTURE = 1,  // bilinear
    KX2_MODE_GRID = 2,
    KX2_MODE_NEAREST = 3,
};

// Edge walker state handed to the span drawer for each row (texture coordinates in texels).
struct KX2ScanState {
    float dudx;
    float u;
    float dudy;
    float dvdx;
    float v;
    float dvdy;
    float leftX;
    float leftDxDy;
    float rightX;
    float rightDxDy;
    int row;
};

struct KX2DrawContext;
// Fills one row of a triangle: columns from ceil(left x) to ceil(right x) (exclusive), clipped.
using KX2SpanFun = void (*)(const KX2ScanState* scan, const KX2Image* texture,
                            const KX2DrawContext* ctx, unsigned char* row);

struct KX2DrawContext {
    int x0, x1, y0, y1;  // clip rectangle inside the target
    KX2Image* target;
    const KX2Image* second;  // accepted and size-checked, never drawn from
    KX2SpanFun drawSpan;
};

// Draws the mesh; 1 when drawn, 0 otherwise (every failure folded into 0).
int KX2IndexTextureMap(void* work, const KX2Image* texture, KX2Image* target, int vertexCount,
                       const float* vertices, const float* uv, int triangleCount,
                       const unsigned* indices, int mode, int cullSign);
int KX2IndexTextureMapOpacity(void* work, const KX2Image* texture, KX2Image* target,
                              int vertexCount, const float* vertices, const float* uv,
                              int triangleCount, const unsigned* indices, int mode, int cullSign,
                              unsigned opacity);
// 1 drawn; -5 bad argument; otherwise the raster step's non-positive result.
int KX2Draw_DrawBuffer(const KX2Geometry* geom, int x0, int x1, int y0, int y1, int mode,
                       int cullSign, KX2Image* target, const KX2Image* second);

int KX2Raster_RasterGeom(const KX2Geometry* geom, const KX2DrawContext* ctx, int cullSign);
int KX2Raster_RasterGeomWithWireFrame(const KX2Geometry* geom, const KX2DrawContext* ctx);
void KX2Raster_DrawLineByBresenham(const KX2DrawContext* ctx, int x0, int y0, int x1, int y1);

KX2SpanFun KX2Raster_GetDrawSpanTextureGridFun(int targetFormat, const KX2Image* texture);
KX2SpanFun KX2Raster_GetDrawSpanTextureNearestFun(int targetFormat, const KX2Image* texture);

// Span drawers.
void KX2Raster_DrawSpanTexture(const KX2ScanState*, const KX2Image*, const KX2DrawContext*,
                               unsigned char*);
void KX2Raster_DrawSpanTextureGrid(const KX2ScanState*, const KX2Image*, const KX2DrawContext*,
                                   unsigned char*);
void KX2Raster_DrawSpanTextureGrid_FBGRA8888_TBGRA8888(const KX2ScanState*, const KX2Image*,
                                                       const KX2DrawContext*, unsigned char*);
void KX2Raster_DrawSpanTextureGrid_FBGR888_TBGR888(const KX2ScanState*, const KX2Image*,
                                                   const KX2DrawContext*, unsigned char*);
void KX2Raster_DrawSpanTextureNearest(const KX2ScanState*, const KX2Image*, const KX2DrawContext*,
                                      unsigned char*);
void KX2Raster_DrawSpanTextureNearest_FBGRA8888_TBGRA8888(const KX2ScanState*, const KX2Image*,
                                                          const KX2DrawContext*, unsigned char*);
void KX2Raster_DrawSpanTextureNearest_FBGR888_TBGR888(const KX2ScanState*, const KX2Image*,
                                                      const KX2DrawContext*, unsigned char*);
