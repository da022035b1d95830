// Bigger eyes and a thinner face through the warped face mesh, and the sixteen points from four.
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "imaging/morph/FaceMeshData.h"
#include "imaging/morph/MeshFitting.h"
#include "imaging/morph/Sorvel.h"
#include "imaging/skinfilter/MorphAllocator.h"
#include "imaging/skinfilter/SkinFilter.h"
#include "imaging/skinfilter/SkinFilterInternal.h"

namespace {

bool sameLayout(const _tmpQZSFImage& a, const _tmpQZSFImage& b) {
    return a.Width == b.Width && a.Height == b.Height && a.Format == b.Format && a.PixelBytes == b.PixelBytes &&
           a.MemPitch == b.MemPitch;
}

std::atomic<MorphBlockAllocator> g_morphAllocator{nullptr};

}  // namespace

void setMorphBlockAllocator(MorphBlockAllocator allocate) { g_morphAllocator.store(allocate); }

void CSkinFilter::MorphEyesAndFace(_tmpQZSFImage* source, _tmpQZSFImage* target, float bigEye, float thinFace) {
    if (bigEye == 0.0f && thinFace == 0.0f) return;
    if (!source || !target || source == target || !source->pBuffer || !target->pBuffer ||
        source->pBuffer == target->pBuffer || !sameLayout(*source, *target) || source->Width <= 0 ||
        source->Height <= 0 || !skinfilter::hasSanePitch(*source))
        return;
    const int W = source->Width, H = source->Height;

    // The target starts as the plain copy, so that every way out leaves a whole photo there.
    std::memcpy(target->pBuffer, source->pBuffer, (size_t)H * (size_t)source->MemPitch);

    const int size = SorvelCalculateNeededMemorySize();
    if (size <= 0) return;
    const MorphBlockAllocator swapped = g_morphAllocator.load();
    auto* geom = static_cast<SRVLAGeometry*>(swapped ? swapped((size_t)size) : std::malloc((size_t)size));
    if (!geom) return;

    _V_2DMATRIX M, Mi;
    if (get_vertex_matrix(W, H, &M) && SorvelInit(geom)) {
        V2DMatrixInvert(&Mi, &M);
        geom->uFlags |= SRVLA_FLAG_ROTATE;
        _tmpQZSFPoint pts[kPointCount];  // the fitting turns its points and back: keep ours exact
        std::memcpy(pts, m_kFeaturePoint, sizeof pts);
        if (SRVLACInitializeGeom((float)W, (float)H, pts, geom)) {
            const float angle = geom->fAngle;
            // Turn the fitted mesh onto the tilted face, in image pixels.
            XFormFaceMeshVertices(geom, &M);
            SRVLATGetFaceCenter(geom, m_kFeaturePoint);
            SRVLATRotateHead(geom, angle);
            // Record where every vertex sits in the source, then work upright in model space.
            InvertXFormFaceMeshVertices(geom, &Mi);
            SRVLATCalcFittedUV(geom);
            _V_2DVECTOR c;
            InvertXFormFaceMeshVerticesPT(&c, geom->fCenterX, geom->fCenterY, &Mi);
            geom->fCenterX = c.x;
            geom->fCenterY = c.y;
            SRVLATRotateHead(geom, angle);
            SRVLACMorphGeomWithROM(SRVLA_TEMPLATE_BIGGEST, bigEye, geom);
            SRVLACMorphGeomWithROM(SRVLA_TEMPLATE_THIN_FACE, -thinFace, geom);
            SRVLATRotateHead(geom, -angle);
            XFormFaceMeshVertices(geom, &M);
            QZVantorIndexTextureMap(source, target, geom->nVertex, geom->pVertex, geom->pTexUV,
                                    (unsigned)(geom->nIndex / 3), reinterpret_cast<const unsigned*>(geom->pIndex),
                                    kVantorQualityGrid, -1);
        }
    }
    std::free(geom);
}

void CSkinFilter::getFeaturePointFromCustomizedPoint(int width, int height, _tmpQZSFPoint* in, _tmpQZSFPoint* out) {
    if (!in || !out) return;
    const int size = (SorvelCalculateNeededMemorySize() + 3) / 4 * 4;
    if (size <= 0) return;
    auto* geom = static_cast<SRVLAGeometry*>(std::calloc(1, (size_t)size));
    if (!geom) return;
    SorvelInit(geom);

    // Coinciding eyes have no eye line: keep the points as they are instead of turning by NaN.
    float t = _angleBetweenEyes(in[0].x, in[0].y, in[1].x, in[1].y);
    if (!std::isfinite(t)) t = 0.0f;
    const float ax = in[0].x, ay = in[0].y;
    for (int i = 0; i < 4; ++i) _FFRotateFixedPoint(in[i].x, in[i].y, ax, ay, -t);

    _tmpQZSFPoint pts[kPointCount];
    std::memcpy(pts, out, sizeof pts);
    SorvelDetectCtlPt(geom, width, height, in, pts);
    for (auto& p : pts) _FFRotateFixedPoint(p.x, p.y, ax, ay, t);

    // A degenerate hand placement may collapse the template; keep every point finite by falling
    // back to the middle of the four inputs.
    float mx = 0, my = 0;
    for (int i = 0; i < 4; ++i) {
        mx += in[i].x * 0.25f;
        my += in[i].y * 0.25f;
    }
    for (auto& p : pts) {
        if (!std::isfinite(p.x)) p.x = std::isfinite(mx) ? mx : 0.0f;
        if (!std::isfinite(p.y)) p.y = std::isfinite(my) ? my : 0.0f;
    }
    std::memcpy(out, pts, sizeof pts);
    std::free(geom);
}
