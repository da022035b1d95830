// Skin filter life cycle: face box, mesh geometry, face mask and the rasteriser bridge.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "imaging/morph/FaceMeshData.h"
#include "imaging/morph/MeshFitting.h"
#include "imaging/morph/Sorvel.h"
#include "imaging/raster/KX2Draw.h"
#include "imaging/skinfilter/FaceTextures.h"
#include "imaging/skinfilter/SkinFilter.h"
#include "imaging/skinfilter/SkinFilterInternal.h"

// Only points at the buffer: no pixels are copied, and whoever allocated it still has to free it.
// For an unknown format it returns 0 after Width, Height and Format are already written, while the
// pixel size, pitch and buffer pointer keep their earlier values.
int QZImageWrapQZImage(_tmpQZSFImage* out, int width, int height, int format, void* buffer) {
    if (!out) return 0;
    out->Width = width;
    out->Height = height;
    out->Format = format;
    const int pixelBytes = QZPixelBytes(format);
    if (!pixelBytes) return 0;
    out->PixelBytes = pixelBytes;
    // Rows are packed without padding, which QZVantorIndexTextureMap insists on; 100 pixels of 4
    // bytes give a pitch of 400.
    out->MemPitch = width * out->PixelBytes;
    out->XResolution = 96;
    out->YResolution = 96;
    out->pBuffer = static_cast<char*>(buffer);
    out->MemType = 2;
    out->ulMMFID = 0;
    return 1;
}

CSkinFilter::CSkinFilter() = default;

CSkinFilter::~CSkinFilter() { End(); }

// Can be called repeatedly, since both pointers are null after being freed. The points, face box,
// size and format stay, so PrepareSFData can still build the geometry and mask again for the same
// photo.
int CSkinFilter::End() {
    std::free(m_pGeometry);
    m_pGeometry = nullptr;
    m_nGeometrySize = 0;
    ReleaseObjMask();
    return 1;
}

// Only the pixels go; the rest of the descriptor stays. The null pointer is what hasMask() tests
// and what makes PrepareSFData draw a new mask.
int CSkinFilter::ReleaseObjMask() {
    _tmpQZSFImage& mask = m_kSFObject.m_FaceMask.MaskImg;
    std::free(mask.pBuffer);
    mask.pBuffer = nullptr;
    return 1;
}

// The tests run left to right, so the null check must stay first. Before the first Init the stored
// size is 0, which the positive size tests turn down.
bool CSkinFilter::matchesInitImage(const _tmpQZSFImage* image) const {
    return image && image->pBuffer && image->Width == m_nWidth && image->Height == m_nHeight &&
           image->Width > 0 && image->Height > 0 && image->Format == m_nFormat &&
           skinfilter::hasSanePitch(*image);
}

int CSkinFilter::Init(_tmpQZSFImage* image, _tmpQZSFPoint* points) {
    // Runs before the arguments are checked, so even a refused Init drops the previous photo's
    // mask and geometry.
    End();
    m_nFormat = -1;
    if (!image || !image->pBuffer || !points || image->Width <= 0 || image->Height <= 0) return 0;

    // The limits start inverted so that the first point replaces them. Top never exceeds the image
    // height and bottom and right never fall below 0, however far outside the points lie.
    int top = image->Height, bottom = 0, left = image->Width, right = 0;
    for (int i = 0; i < kPointCount; ++i) {
        m_kFeaturePoint[i] = points[i];
        const int x = skinfilter::truncToInt(points[i].x);
        const int y = skinfilter::truncToInt(points[i].y);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
        left = std::min(left, x);
        right = std::max(right, x);
    }
    // In double: points far outside the picture span more than an int.
    const double h = double(bottom) - double(top) + 1;
    // With x from 100 to 299 and y from 200 to 399, w and h are both 200, so the box becomes left
    // 60, right 339, top 160 and bottom 999. In an image 600 high the bottom is then cut to 600.
    const double w = double(right) - double(left) + 1;
    // The box reaches well below the chin so that neck and shoulders are smoothed too.
    const double t = top - 0.2 * h;
    const double b = bottom + 3.0 * h;
    const double l = left - 0.2 * w;
    const double r = right + 0.2 * w;
    m_kSFObject.m_nFacePosTop = t < 0 ? 0 : skinfilter::truncToInt(t);
    m_kSFObject.m_nFacePosBottom = std::min(skinfilter::truncToInt(b), image->Height);
    m_kSFObject.m_nFacePosLeft = l < 0 ? 0 : skinfilter::truncToInt(l);
    m_kSFObject.m_nFacePosRight = std::min(skinfilter::truncToInt(r), image->Width);

    m_nWidth = image->Width;
    m_nHeight = image->Height;
    m_nFormat = image->Format;
    return 1;
}

int CSkinFilter::PrepareSFData(_tmpQZSFImage* image) {
    // The mask has Init's size, and the colour readers know the formats with colour roles only.
    if (!matchesInitImage(image) || !QZHasColourRoles(image->Format)) return 0;

    // The geometry block is allocated once and reused by later calls until End, but it is
    // initialised again on each call.
    if (!m_pGeometry) {
        // Rounds the size up to a multiple of 4, for example 1001 to 1004.
        const int size = (SorvelCalculateNeededMemorySize() + 3) / 4 * 4;
        if (size <= 0) return 0;
        m_pGeometry = static_cast<SRVLAGeometry*>(std::calloc(1, (size_t)size));
        if (!m_pGeometry) return 0;
        m_nGeometrySize = size;
    }
    SorvelInit(m_pGeometry);

    _tmpSFMaskInfo& info = m_kSFObject.m_FaceMask;
    info.nPosX = 0;
    info.nPosY = 0;
    // The wrap below overwrites pBuffer, so the existing pointer is saved and passed back in;
    // otherwise the drawn mask would leak and be drawn again.
    char* existing = info.MaskImg.pBuffer;
    QZImageWrapQZImage(&info.MaskImg, m_nWidth, m_nHeight, kQZFormatRGBA8888, existing);
    if (!existing) {
        // Zeroed memory matters: mask pixels the mesh does not cover keep the value 0. The casts
        // make the product size_t, so large pictures do not overflow int.
        info.MaskImg.pBuffer = static_cast<char*>(std::calloc((size_t)m_nWidth * (size_t)m_nHeight, 4));
        if (!info.MaskImg.pBuffer) return 0;
        SetFaceMask(1, true);
    }
    // Unlike the mask drawing, the colour measurement and the masks after it are redone on every
    // call, as the pixels may have changed in between.
    AutoFaceColor(image);
    if (!GetObjMaskChecked(image, 300.0f)) return 0;
    return 1;
}

// Fits the mesh to the points, picks the texture and lets GetFaceMask draw it. It returns 0 on
// every path, so the result says nothing about success.
int CSkinFilter::SetFaceMask(int texture, bool rotate) {
    if (!m_pGeometry) return 0;
    if (rotate)
        m_pGeometry->uFlags |= SRVLA_FLAG_ROTATE;
    else
        m_pGeometry->uFlags &= ~SRVLA_FLAG_ROTATE;

    // The fitting turns the points it is given and back again; hand it a copy so that repeated
    // passes never drift the filter's own points by rounding.
    _tmpQZSFPoint pts[kPointCount];
    std::memcpy(pts, m_kFeaturePoint, sizeof pts);
    int fitted;
    if (rotate) {
        SRVLATGetFaceCenter(m_pGeometry, m_kFeaturePoint);
        const _tmpQZSFPoint& p4 = m_kFeaturePoint[4];
        const _tmpQZSFPoint& p6 = m_kFeaturePoint[6];
        // The slope of the line through points 4 and 6: with p4 at (300, 210) and p6 at (100, 200)
        // it is -10 / 200 = -0.05, about -0.05 radians. Equal x with different y still gives a
        // finite quarter turn; only 0 / 0 yields NaN.
        float angle = std::atan((p6.y - p4.y) / (p4.x - p6.x));
        // Coinciding outer eye corners give no eye line: draw the face upright.
        if (!std::isfinite(angle)) angle = 0.0f;
        fitted = SRVLACInitializeGeom((float)m_nWidth, (float)m_nHeight, pts, m_pGeometry);
        m_pGeometry->fAngle = angle;
    } else {
        fitted = SRVLACInitializeGeom((float)m_nWidth, (float)m_nHeight, pts, m_pGeometry);
    }

    // Stays zeroed for any texture number other than 1 and 2; its null buffer then makes
    // QZVantorIndexTextureMap draw nothing.
    _tmpQZSFImage tex = {};
    if (texture == 1)
        QZImageWrapQZImage(&tex, GlobalFace4Mask.Width, GlobalFace4Mask.Height, GlobalFace4Mask.Format,
                           GlobalFace4Mask.pBuffer);
    else if (texture == 2)
        QZImageWrapQZImage(&tex, GlobalFaceAging.Width, GlobalFaceAging.Height, GlobalFaceAging.Format,
                           GlobalFaceAging.pBuffer);
    // An unusable fit leaves the built-in mesh, which is nowhere near the face: draw nothing.
    if (fitted) GetFaceMask(m_nWidth, m_nHeight, &tex);
    return 0;
}

// Moves and turns a temporary copy of the mesh, so the fitted geometry keeps its own coordinates.
// Returns 1 even when the matrix or the drawing fails; 0 means no geometry or no memory.
int CSkinFilter::GetFaceMask(int width, int height, _tmpQZSFImage* texture) {
    if (!m_pGeometry || m_nGeometrySize <= 0) return 0;
    auto* copy = static_cast<SRVLAGeometry*>(std::calloc(1, (size_t)m_nGeometrySize));
    if (!copy) return 0;
    SRVLACCopyGeomData(copy, m_pGeometry, m_nGeometrySize);
    SRVLACResetTextureUV(copy);

    _V_2DMATRIX m;
    if (get_vertex_matrix(width, height, &m)) {
        // The vertices go through the matrix before they are turned, because the centre of
        // rotation comes from the feature points, which are in picture coordinates.
        XFormFaceMeshVertices(copy, &m);
        SRVLATGetFaceCenter(copy, m_kFeaturePoint);
        SRVLATRotateAll(copy, copy->fAngle);
        QZVantorIndexTextureMap(texture, &m_kSFObject.m_FaceMask.MaskImg, copy->nVertex, copy->pVertex,
                                copy->pTexUV, SRVLA_MASK_TRIANGLE_COUNT,
                                reinterpret_cast<const unsigned*>(pROMMaskIndex), kVantorQualityGrid, -1);
    }
    std::free(copy);
    return 1;
}

int CSkinFilter::QZVantorIndexTextureMap(_tmpQZSFImage* texture, _tmpQZSFImage* target, int vertexCount,
                                         float* vertices, float* uv, unsigned triangleCount,
                                         const unsigned* indices, EVantorQuality quality, int cullSign) {
    // Translates the quality into the rasteriser's own mode; an unknown value ends the call before
    // anything is drawn.
    int mode;
    switch (quality) {
        case kVantorQualityGeneric: mode = KX2_MODE_TEXTURE; break;
        case kVantorQualityGrid: mode = KX2_MODE_GRID; break;
        case kVantorQualityNearest: mode = KX2_MODE_NEAREST; break;
        case kVantorQualityWireFrame: mode = KX2_MODE_WIREFRAME; break;
        default: return 0;
    }
    if (!texture || !target || !texture->pBuffer || !target->pBuffer) return 0;
    // The rasteriser addresses rows as width x pixel bytes.
    if (texture->MemPitch != texture->Width * texture->PixelBytes ||
        target->MemPitch != target->Width * target->PixelBytes)
        return 0;
    KX2Image tex, dst;
    if (!KX2ImageWrapKX2Image(&tex, texture->Width, texture->Height, texture->Format, texture->pBuffer) ||
        !KX2ImageWrapKX2Image(&dst, target->Width, target->Height, target->Format, target->pBuffer))
        return 0;
    // The work area lives on the stack, so each call has its own and nothing needs freeing on
    // return.
    alignas(KX2_WORK_AREA_ALIGN) unsigned char work[KX2_WORK_AREA_SIZE];
    const int r = KX2IndexTextureMap(work, &tex, &dst, vertexCount, vertices, uv, (int)triangleCount,
                                     indices, mode, cullSign);
    return r > 0 ? 1 : 0;
}
