// The fitted face mesh drawn through the rasteriser, as the eye and face morph does it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "imaging/morph/FaceMeshData.h"
#include "imaging/morph/MeshFitting.h"
#include "imaging/morph/MorphTestSupport.h"
#include "imaging/raster/KX2Draw.h"

namespace {

constexpr int kW = 300, kH = 400;

void facePoints(_tmpQZSFPoint p[16]) {
    const _tmpQZSFPoint pts[16] = {
        {197, 150}, {162, 152}, {103, 150}, {138, 152}, {195, 170}, {165, 171}, {105, 170}, {135, 171},
        {150, 225}, {150, 250}, {125, 235}, {175, 235}, {220, 110}, {80, 110}, {80, 280}, {220, 280},
    };
    std::copy(pts, pts + 16, p);
}

struct Drawn {
    std::vector<unsigned char> src, dst;
    SRVLAGroup faceBox;  // in model space
};

// Fits, optionally morphs, and draws a smooth photo (neighbouring texels differ by at most one
// level; byte 0 noise when asked) through the mesh onto a copy of itself.
Drawn drawFace(float bigEye, float thinFace, bool noise = false) {
    Drawn d;
    d.src.resize(static_cast<size_t>(kW) * kH * 4);
    std::mt19937 rng(7);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            unsigned char* q = &d.src[(static_cast<size_t>(y) * kW + x) * 4];
            q[0] = static_cast<unsigned char>(x * 255 / kW);
            q[1] = static_cast<unsigned char>(y * 255 / kH);
            q[2] = static_cast<unsigned char>((x + y) * 255 / (kW + kH));
            q[3] = 255;
            if (noise) q[0] = static_cast<unsigned char>(rng());
        }
    d.dst = d.src;
    GeomBlock b;
    _tmpQZSFPoint p[16];
    facePoints(p);
    EXPECT_EQ(SRVLACInitializeGeom(kW, kH, p, b.geom()), 1);
    SRVLATCalcFittedUV(b.geom());  // every texture coordinate is the vertex's place in the photo
    d.faceBox = b->pGroup[SRVLA_GROUP_FACE];
    if (bigEye != 0) SRVLACMorphGeomWithROM(SRVLA_TEMPLATE_BIGGEST, bigEye, b.geom());
    if (thinFace != 0) SRVLACMorphGeomWithROM(SRVLA_TEMPLATE_THIN_FACE, -thinFace, b.geom());
    _V_2DMATRIX m;
    get_vertex_matrix(kW, kH, &m);
    XFormFaceMeshVertices(b.geom(), &m);
    KX2Image tex, target;
    KX2ImageWrapKX2Image(&tex, kW, kH, 7, d.src.data());
    KX2ImageWrapKX2Image(&target, kW, kH, 7, d.dst.data());
    alignas(KX2_WORK_AREA_ALIGN) unsigned char work[KX2_WORK_AREA_SIZE];
    EXPECT_EQ(KX2IndexTextureMap(work, &tex, &target, b->nVertex, b->pVertex, b->pTexUV, b->nIndex / 3,
                                 reinterpret_cast<const unsigned*>(b->pIndex), KX2_MODE_GRID, -1),
              1);
    return d;
}

}  // namespace

int maxDifference(const Drawn& d, size_t i) {
    int m = 0;
    for (int c = 0; c < 4; ++c) m = std::max(m, std::abs(d.src[i + c] - d.dst[i + c]));
    return m;
}

TEST(FaceMeshDraw, UnmorphedMeshRedrawsThePhoto) {
    // Every pixel takes its own texel or, where positions fall a hair short of it, its
    // neighbour; up to the last column and row, where spans run over the texture's edge.
    const Drawn d = drawFace(0, 0);
    int moved = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const size_t i = (static_cast<size_t>(y) * kW + x) * 4;
            ASSERT_LE(maxDifference(d, i), 1) << x << "," << y;
            moved += d.src[i] != d.dst[i];
        }
    EXPECT_LT(moved, kW * kH / 20);
}

TEST(FaceMeshDraw, BigEyesChangeOnlyTheFace) {
    // Against the unmorphed draw of the same noise photo: the same triangles outside the face
    // sample the same texels, so only pixels near the moved eye vertices differ.
    const Drawn plain = drawFace(0, 0, true), eyes = drawFace(1, 0, true), thin = drawFace(0, 1, true);
    const SRVLAGroup& f = plain.faceBox;
    const float x0 = (f.fCenterX - f.fHalfWidth + 256) / 511 * kW, x1 = (f.fCenterX + f.fHalfWidth + 256) / 511 * kW;
    const float y0 = (1 - (f.fCenterY + f.fHalfHeight + 340) / 679) * kH;
    const float y1 = (1 - (f.fCenterY - f.fHalfHeight + 340) / 679) * kH;
    int changed = 0, outside = 0, thinned = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const size_t i = (static_cast<size_t>(y) * kW + x) * 4;
            thinned += !std::equal(&plain.dst[i], &plain.dst[i] + 4, &thin.dst[i]);
            if (std::equal(&plain.dst[i], &plain.dst[i] + 4, &eyes.dst[i])) continue;
            ++changed;
            outside += x < x0 || x > x1 || y < y0 || y > y1;
        }
    EXPECT_GT(changed, 200);
    EXPECT_EQ(outside, 0);
    EXPECT_GT(thinned, 1000);
}
