/*
 * Fits the built-in face mesh to sixteen control points in photo pixels and carries vertices
 * between three spaces: the model (y up, origin at the middle, about 512 x 680 units for the whole
 * photo), a normalised 0..1 frame with y down, and photo pixels. SorvelDetectCtlPt derives the
 * sixteen points from four, SRVLACInitializeGeom resets the mesh and runs the fit, and the XForm
 * functions map vertices in place to pixels and back. All of them change the caller's
 * SRVLAGeometry, so order matters: a fit with the rotate flag leaves its centre in pixels, which
 * suits the vertices only after XFormFaceMeshVertices.
 */
#include "imaging/morph/MeshFitting.h"

#include <array>
#include <cmath>

#include "imaging/morph/FaceMeshData.h"
#include "imaging/morph/Sorvel.h"

namespace {

constexpr float kToNormX = 0.0019569471f;  // 1 / 511
constexpr float kToNormY = 0.0014727541f;  // 1 / 679
constexpr float kMinAngle = 0.08726646259971647f;  // 5 degrees

bool finitePositive(float v) { return std::isfinite(v) && v > 0.0f; }

// Face centre of the sixteen points (see SRVLATGetFaceCenter).
_V_2DVECTOR faceCentre(const _tmpQZSFPoint* p) {
    _V_2DVECTOR c{};
    // Points 12 to 15 are the corners top right, top left, bottom left and bottom right, so 12-14
    // and 13-15 are the diagonals.
    const _tmpQZSFPoint &a = p[12], &b = p[14], &d = p[13], &e = p[15];
    if (_intersectPoint(&c, a.x, a.y, b.x, b.y, d.x, d.y, e.x, e.y)) {
        // Accept the crossing only when it lies on both diagonals.
        auto along = [](const _tmpQZSFPoint& s, const _tmpQZSFPoint& t, const _V_2DVECTOR& q) {
            const double dx = t.x - s.x, dy = t.y - s.y, len2 = dx * dx + dy * dy;
            // Projection of q on s-t as a fraction: 0 at s, 1 at t. len2 cannot be 0 here, because
            // _intersectPoint has already refused a line without length.
            const double f = ((q.x - s.x) * dx + (q.y - s.y) * dy) / len2;
            return f >= -1e-4 && f <= 1.0 + 1e-4;
        };
        if (along(a, b, c) && along(d, e, c)) return c;
    }
    // Parallel diagonals, or corners so skewed that the lines cross outside the quadrilateral: the
    // mean of the corners is used instead.
    c.x = (p[12].x + p[13].x + p[14].x + p[15].x) * 0.25f;
    c.y = (p[12].y + p[13].y + p[14].y + p[15].y) * 0.25f;
    return c;
}

// Scales a feature group about its centre, then moves its centre onto a model position. A
// zero scale (both corners on one line) would collapse the feature: no usable fit.
bool placeFeature(SRVLAGeometry* g, int group, float sx, float sy, float tx, float ty) {
    // Checked before anything moves, so a division by a zero half size in the caller leaves this
    // group as it was.
    if (!std::isfinite(sx) || !std::isfinite(sy) || !std::isfinite(tx) || !std::isfinite(ty))
        return false;
    if (sx == 0.0f || sy == 0.0f) return false;
    SRVLATScaleGroup(g, group, sx, sy);
    // The centre is read after the scaling, so the move starts from whatever centre the record
    // then holds.
    const SRVLAGroup& grp = g->pGroup[group];
    SRVLATMoveGroup(g, group, tx - grp.fCenterX, ty - grp.fCenterY, false);
    return true;
}

}  // namespace

// Angle of the line from (a, b) to (c, d), counter-clockwise positive as seen in a photo with y
// down. atan limits it to -90..90 degrees; _angleBetweenEyes adds the missing half turn. With a ==
// c the quotient is infinite and the result is plus or minus 90 degrees.
float _angleBetweenPoints(float a, float b, float c, float d) {
    if (a == c && b == d) return 0.0f;  // coinciding points: no direction, call it level
    const float t = std::atan((d - b) / (a - c));
    return std::isfinite(t) ? t : 0.0f;
}

float _angleBetweenEyes(float a, float b, float c, float d) {
    float deg = static_cast<float>(static_cast<double>(_angleBetweenPoints(a, b, c, d)) * 180.0 / M_PI);
    // The second point lies to the left of the first, which atan cannot tell from the opposite
    // direction. From (200, 100) to (100, 0) atan gives -45 degrees, and the true direction, left
    // and up, is 135.
    if (deg < 0 && a > c && b > d) deg += 180.0f;
    if (deg > 0 && a > c && b < d) deg -= 180.0f;
    return static_cast<float>(deg * M_PI / 180.0);
}

// Tilt of the line from point 6 to point 4. The mesh stores 0 for a tilt under 5 degrees, so a
// nearly level face is not turned, while the return value keeps the measured angle.
float SRVLATCalcFacialAngle(SRVLAGeometry* g, const _tmpQZSFPoint* p) {
    const float t = _angleBetweenEyes(p[6].x, p[6].y, p[4].x, p[4].y);
    if (g) g->fAngle = std::fabs(t) < kMinAngle ? 0.0f : t;
    return t;
}

// Turns a point counter-clockwise as seen in y-down pixels, clockwise in y-up model space. Both
// differences are taken first, so that writing x does not disturb y. A point 100 right of and 20
// below the centre, turned by 0.197, ends level with it.
void _FFRotateFixedPoint(float& x, float& y, float cx, float cy, float angle) {
    const double dx = static_cast<double>(x) - cx, dy = static_cast<double>(y) - cy;
    const double s = std::sin(static_cast<double>(angle)), c = std::cos(static_cast<double>(angle));
    x = static_cast<float>(dy * s + dx * c + cx);
    y = static_cast<float>(dy * c - dx * s + cy);
}

// The centre must be in the same units as the vertices.
void SRVLATRotateAll(SRVLAGeometry* g, float angle) {
    if (!g) return;
    for (int i = 0; i < g->nVertex; ++i)
        _FFRotateFixedPoint(g->pVertex[3 * i], g->pVertex[3 * i + 1], g->fCenterX, g->fCenterY, angle);
}

void SRVLATRotateHead(SRVLAGeometry* g, float angle) {
    if (!g) return;
    // The boundary keeps the mesh's outline on the photo's frame.
    std::array<bool, SRVLA_VERTEX_COUNT> fixed{};
    if (g->nGroup > SRVLA_GROUP_BOUNDARY) {
        const SRVLAGroup& b = g->pGroup[SRVLA_GROUP_BOUNDARY];
        for (int j = 0; j < b.count; ++j)
            if (b.pIndex[j] >= 0 && b.pIndex[j] < SRVLA_VERTEX_COUNT) fixed[b.pIndex[j]] = true;
    }
    // The test on i keeps the lookup inside the fixed table; a vertex beyond it would be turned
    // like a free one.
    for (int i = 0; i < g->nVertex; ++i) {
        if (i < SRVLA_VERTEX_COUNT && fixed[i]) continue;
        _FFRotateFixedPoint(g->pVertex[3 * i], g->pVertex[3 * i + 1], g->fCenterX, g->fCenterY, angle);
    }
}

bool _intersectPoint(_V_2DVECTOR* out, float x1, float y1, float x2, float y2, float x3, float y3,
                     float x4, float y4) {
    const double d1x = x2 - x1, d1y = y2 - y1, d2x = x4 - x3, d2y = y4 - y3;
    // Cross product of the two directions, 0 for parallel lines. The limit grows with their
    // lengths, so the test does not depend on photo size. The lines count as endless:
    // (0,0)-(10,10) and (0,10)-(10,0) give D = 200 and the crossing (5, 5), but a crossing beyond
    // the end points is reported too.
    const double D = d1y * d2x - d2y * d1x;
    const double scale = (std::fabs(d1x) + std::fabs(d1y)) * (std::fabs(d2x) + std::fabs(d2y));
    if (!out || std::fabs(D) <= 1e-12 * scale || scale == 0) return false;
    out->x = static_cast<float>((d1y * d2x * x1 + d1x * d2x * (y3 - y1) - d2y * d1x * x3) / D);
    out->y = static_cast<float>((d2y * d1x * y1 + d1y * d2y * (x3 - x1) - d1y * d2x * y3) / -D);
    return true;
}

void SRVLATGetFaceCenter(SRVLAGeometry* g, const _tmpQZSFPoint* p) {
    if (!g || !p) return;
    const _V_2DVECTOR c = faceCentre(p);
    g->fCenterX = c.x;
    g->fCenterY = c.y;
}

// Maps x -256..255 to u 0..1 and y 339..-340 to v 0..1, top to bottom, the same normalisation as
// in XFormFaceMeshVertices.
void SRVLATCalcFittedUV(SRVLAGeometry* g) {
    if (!g) return;
    for (int i = 0; i < g->nVertex; ++i) {
        g->pTexUV[2 * i] = (g->pVertex[3 * i] + 256.0f) * kToNormX;
        g->pTexUV[2 * i + 1] = 1.0f - (g->pVertex[3 * i + 1] + 340.0f) * kToNormY;
    }
}

int SRVLATFacialFitting(SRVLAGeometry* g, int width, int height, _tmpQZSFPoint* points) {
    if (!g || !points || width <= 0 || height <= 0) return 0;
    // Photo pixels to model units: x * u - 256 and 340 - y * v. In a photo 1024 wide u is 0.5, so
    // column 512 lands on model x 0.
    const float u = 512.0f / static_cast<float>(width);
    const float v = 680.0f / static_cast<float>(height);
    // The fit turns a copy of the points, so the caller's points come back bit for bit.
    _tmpQZSFPoint p[16];
    for (int k = 0; k < 16; ++k) p[k] = points[k];

    const _V_2DVECTOR c = faceCentre(p);
    g->nWidth = width;
    g->nHeight = height;
    if (g->uFlags & SRVLA_FLAG_ROTATE) {
        SRVLATCalcFacialAngle(g, p);
        // Turns the points back by the stored tilt, so the upright mesh is fitted to a level face.
        // The angle and pivot stay in g for turning the mesh later.
        for (auto& q : p) _FFRotateFixedPoint(q.x, q.y, c.x, c.y, -g->fAngle);
        g->fCenterX = c.x;
        g->fCenterY = c.y;
    }

    SRVLAGroup* grp = g->pGroup;
    const SRVLAGroup& face = grp[SRVLA_GROUP_FACE];
    // Half the wanted width in model units over the current half width, with 15 percent added to
    // the face rectangle.
    const float fsx = (p[12].x - p[13].x) * u * 0.5f * 1.15f / face.fHalfWidth;
    const float fsy = (p[15].y - p[12].y) * v * 0.5f / face.fHalfHeight;
    if (!finitePositive(fsx) || !finitePositive(fsy)) return 0;  // collapsed face rectangle
    SRVLATScaleGroup(g, SRVLA_GROUP_FACE, fsx, fsy);

    const bool clamp = (g->uFlags & SRVLA_FLAG_BOUND_CHECK) != 0;
    if (!clamp) {
        const SRVLAGroup& b = grp[SRVLA_GROUP_BOUNDARY];
        // A factor of f / b + 0.4 asks for a half width of f + 0.4 b, so the outline keeps a
        // margin around the face: f = 100 and b = 200 give 0.9, hence 180. With the bound-check
        // flag set the boundary is neither scaled nor moved.
        SRVLATScaleGroup(g, SRVLA_GROUP_BOUNDARY, face.fHalfWidth / b.fHalfWidth + 0.4f,
                         face.fHalfHeight / b.fHalfHeight + 0.24f);
    }
    const float mx = (p[12].x + p[13].x + p[14].x + p[15].x) * 0.25f;
    const float my = (p[12].y + p[13].y + p[14].y + p[15].y) * 0.25f;
    const float dx = mx * u - 256.0f - face.fCenterX;
    const float dy = 340.0f - my * v - face.fCenterY;
    SRVLATMoveGroup(g, SRVLA_GROUP_FACE, dx, dy, false);
    if (!clamp) SRVLATMoveGroup(g, SRVLA_GROUP_BOUNDARY, dx, dy, false);

    auto mx2 = [&](int a, int b) { return (p[a].x + p[b].x) * 0.5f * u - 256.0f; };
    auto my2 = [&](int a, int b) { return 340.0f - (p[a].y + p[b].y) * 0.5f * v; };
    // hw and hh read the group records when called, after the face and boundary steps, so each
    // factor is relative to the feature's current size.
    auto hw = [&](int group) { return grp[group].fHalfWidth; };
    auto hh = [&](int group) { return grp[group].fHalfHeight; };
    bool ok = true;
    // The &= does not short-circuit: the remaining features are still placed after a failure, and
    // the result is 0 at the end. Brows keep their height.
    ok &= placeFeature(g, SRVLA_GROUP_BROW_L, (p[0].x - p[1].x) * u * 0.5f / hw(SRVLA_GROUP_BROW_L), 1.0f,
                       mx2(0, 1), my2(0, 1));
    ok &= placeFeature(g, SRVLA_GROUP_BROW_R, (p[3].x - p[2].x) * u * 0.5f / hw(SRVLA_GROUP_BROW_R), 1.0f,
                       mx2(2, 3), my2(2, 3));
    // Only the corner distance is known for an eye, so one factor serves both directions and keeps
    // its shape.
    const float sl = (p[4].x - p[5].x) * u * 0.5f / hw(SRVLA_GROUP_EYE_L);
    ok &= placeFeature(g, SRVLA_GROUP_EYE_L, sl, sl, mx2(4, 5), my2(4, 5));
    const float sr = (p[7].x - p[6].x) * u * 0.5f / hw(SRVLA_GROUP_EYE_R);
    ok &= placeFeature(g, SRVLA_GROUP_EYE_R, sr, sr, mx2(6, 7), my2(6, 7));
    const float lipH = (p[9].y - p[8].y) * v * 0.5f;
    const float mouthX = (p[8].x + p[9].x + p[10].x + p[11].x) * 0.25f * u - 256.0f;
    const float mouthY = 340.0f - (p[8].y + p[9].y + p[10].y + p[11].y) * 0.25f * v;
    ok &= placeFeature(g, SRVLA_GROUP_MOUTH, (p[11].x - p[10].x) * u * 0.5f / hw(SRVLA_GROUP_MOUTH),
                       lipH / hh(SRVLA_GROUP_MOUTH), mouthX, mouthY);
    // The nose has no points of its own: its centre is the mean of the mouth corners and inner eye
    // corners, its width comes from the inner eye corners and its height from the lips.
    const float noseX = (p[10].x + p[11].x + p[5].x + p[7].x) * 0.25f * u - 256.0f;
    const float noseY = 340.0f - (p[10].y + p[11].y + p[5].y + p[7].y) * 0.25f * v;
    ok &= placeFeature(g, SRVLA_GROUP_NOSE, (p[5].x - p[7].x) * u * 0.5f / hw(SRVLA_GROUP_NOSE),
                       lipH / hh(SRVLA_GROUP_NOSE), noseX, noseY);
    return ok ? 1 : 0;
}

int SRVLACInitializeGeom(float width, float height, _tmpQZSFPoint* points, SRVLAGeometry* g) {
    if (!g) return 0;
    // Converting NaN or infinity to int is undefined, so such a size becomes 0, which the fitting
    // refuses.
    const int w = std::isfinite(width) ? static_cast<int>(width) : 0;
    const int h = std::isfinite(height) ? static_cast<int>(height) : 0;
    SRVLATResetGlobalsGenericGeom(g);
    SRVLATResetGlobalsAccmOffset(g);
    if (SRVLATFacialFitting(g, w, h, points)) return 1;
    // An unusable fit leaves the plain built-in mesh, never NaN vertices.
    SRVLATResetGlobalsGenericGeom(g);
    SRVLATResetGlobalsAccmOffset(g);
    return 0;
}

// Row-vector matrix that takes (0,0) to p[0], (1,0) to p[3] and (0,1) to p[1]. p[2] is not read:
// (1,1) lands on p[1] + p[3] - p[0], so the corners must form a parallelogram.
void QZGetMatrixByRect(const _V_2DVECTOR* p, _V_2DMATRIX* m) {
    if (!p || !m) return;
    m->m00 = p[3].x - p[0].x;
    m->m01 = p[3].y - p[0].y;
    m->m02 = 0;
    m->m10 = p[1].x - p[0].x;
    m->m11 = p[1].y - p[0].y;
    m->m12 = 0;
    m->m20 = p[0].x;
    m->m21 = p[0].y;
    m->m22 = 1;
}

// Normalised frame to photo pixels: for 640 x 480, (0.5, 0.5) becomes (320, 240).
int get_vertex_matrix(int width, int height, _V_2DMATRIX* out) {
    if (!out || width <= 0 || height <= 0) return 0;
    const float w = static_cast<float>(width), h = static_cast<float>(height);
    const _V_2DVECTOR corners[4] = {{0, 0}, {0, h}, {w, h}, {w, 0}};
    QZGetMatrixByRect(corners, out);
    return 1;
}

float V2DVectorMatrix(_V_2DVECTOR* out, const _V_2DVECTOR* in, const _V_2DMATRIX* m) {
    // Local copies let out and in be the same vector.
    const float x = in->x, y = in->y;
    const float xp = x * m->m00 + y * m->m10 + m->m20;
    const float yp = x * m->m01 + y * m->m11 + m->m21;
    const float w = x * m->m02 + y * m->m12 + m->m22;
    if (m->m02 == 0 && m->m12 == 0 && m->m22 == 1) {
        out->x = xp;
        out->y = yp;
    } else if (std::fabs(w) > 1.1920929e-07f) {
        out->x = xp / w;
        out->y = yp / w;
    } else {
        out->x = xp;
        out->y = yp;
    }
    return w;
}

// Gauss-Jordan elimination on the matrix joined with the identity, whose half ends up as the
// inverse. Working on a copy lets out and in be the same matrix.
void V2DMatrixInvert(_V_2DMATRIX* out, const _V_2DMATRIX* in) {
    if (!out || !in) return;
    float a[3][6] = {{in->m00, in->m01, in->m02, 1, 0, 0},
                     {in->m10, in->m11, in->m12, 0, 1, 0},
                     {in->m20, in->m21, in->m22, 0, 0, 1}};
    for (int col = 0; col < 3; ++col) {
        // Taking the largest entry as pivot keeps a zero on the diagonal from stopping the
        // elimination, as with a quarter turn, where m00 is 0.
        int pivot = col;
        for (int r = col + 1; r < 3; ++r)
            if (std::fabs(a[r][col]) > std::fabs(a[pivot][col])) pivot = r;
        if (pivot != col)
            for (int k = 0; k < 6; ++k) std::swap(a[col][k], a[pivot][k]);
        const float d = a[col][col];
        for (int k = 0; k < 6; ++k) a[col][k] /= d;
        for (int r = 0; r < 3; ++r) {
            if (r == col) continue;
            // Copied first, because the loop overwrites a[r][col] with 0 while later columns still
            // need the factor.
            const float f = a[r][col];
            for (int k = 0; k < 6; ++k) a[r][k] -= f * a[col][k];
        }
    }
    *out = {a[0][3], a[0][4], a[0][5], a[1][3], a[1][4], a[1][5], a[2][3], a[2][4], a[2][5]};
}

// Replaces model x and y by the mapped position and leaves z alone. A second call would treat the
// pixels as model units.
void XFormFaceMeshVertices(SRVLAGeometry* g, const _V_2DMATRIX* m) {
    if (!g || !m) return;
    for (int i = 0; i < g->nVertex; ++i) {
        float* v = g->pVertex + 3 * i;
        const _V_2DVECTOR n{(v[0] + 256.0f) * kToNormX, 1.0f - (v[1] + 340.0f) * kToNormY};
        _V_2DVECTOR r;
        V2DVectorMatrix(&r, &n, m);
        v[0] = r.x;
        v[1] = r.y;
    }
}

// m must be the inverse of the matrix given to XFormFaceMeshVertices; it yields the normalised
// position, and the normalisation is then undone: r.y = 0 gives y 339, r.y = 1 gives -340.
void InvertXFormFaceMeshVerticesPT(_V_2DVECTOR* out, float x, float y, const _V_2DMATRIX* m) {
    if (!out || !m) return;
    const _V_2DVECTOR in{x, y};
    _V_2DVECTOR r;
    V2DVectorMatrix(&r, &in, m);
    out->x = r.x / kToNormX - 256.0f;
    out->y = -340.0f - (r.y - 1.0f) / kToNormY;
}

void InvertXFormFaceMeshVertices(SRVLAGeometry* g, const _V_2DMATRIX* m) {
    if (!g || !m) return;
    for (int i = 0; i < g->nVertex; ++i) {
        float* v = g->pVertex + 3 * i;
        _V_2DVECTOR r;
        InvertXFormFaceMeshVerticesPT(&r, v[0], v[1], m);
        v[0] = r.x;
        v[1] = r.y;
    }
}

void SorvelDetectCtlPt(SRVLAGeometry* g, int width, int height, const _tmpQZSFPoint* in,
                       _tmpQZSFPoint* out) {
    if (!g || !in || !out) return;
    SRVLATResetGlobalsGenericGeom(g);
    g->uFlags = 0;
    // Input order: outer eye corner at the smaller x, the other outer eye corner, then the two
    // mouth corners. The copies allow in and out to be the same array.
    const _tmpQZSFPoint A = in[0], B = in[1], C = in[2], D = in[3];
    // References to the live records, so the reads below see the values left by each scale or move
    // before them.
    const SRVLAGroup* grp = g->pGroup;
    const SRVLAGroup &eyeL = grp[SRVLA_GROUP_EYE_L], &eyeR = grp[SRVLA_GROUP_EYE_R],
                     &mouth = grp[SRVLA_GROUP_MOUTH], &face = grp[SRVLA_GROUP_FACE],
                     &browL = grp[SRVLA_GROUP_BROW_L], &browR = grp[SRVLA_GROUP_BROW_R];
    const float W2 = static_cast<float>(width) / 2.0f, H2 = static_cast<float>(height) / 2.0f;

    // Photo pixels per model unit, from the outer eye corners across and the eye-to-mouth distance
    // down. From here the mesh is in pixels, with y up and the origin at the photo's middle.
    const float sx = (B.x - A.x) / ((eyeL.fCenterX + eyeL.fHalfWidth) - (eyeR.fCenterX - eyeR.fHalfWidth));
    const float sy = ((C.y + D.y) / 2 - (A.y + B.y) / 2) /
                     ((eyeL.fCenterY + eyeR.fCenterY) / 2 - mouth.fCenterY);
    SRVLATScaleGroup(g, SRVLA_GROUP_FACE, sx, sy);
    const float m = ((eyeR.fCenterX + eyeR.fHalfWidth) + (eyeL.fCenterX - eyeL.fHalfWidth)) / 2;
    const float n = (eyeL.fCenterY + eyeR.fCenterY) / 2;
    SRVLATMoveGroup(g, SRVLA_GROUP_FACE, (A.x + B.x) / 2 - W2 - m, H2 - (A.y + B.y) / 2 - n, false);
    SRVLATMoveGroup(g, SRVLA_GROUP_MOUTH, (C.x + D.x) / 2 - W2 - mouth.fCenterX,
                    H2 - (C.y + D.y) / 2 - mouth.fCenterY, false);

    _tmpQZSFPoint q[16];
    q[12] = {face.fCenterX + face.fHalfWidth, face.fCenterY + face.fHalfHeight};
    q[13] = {face.fCenterX - face.fHalfWidth, face.fCenterY + face.fHalfHeight};
    q[14] = {face.fCenterX - face.fHalfWidth, face.fCenterY - face.fHalfHeight};
    q[15] = {face.fCenterX + face.fHalfWidth, face.fCenterY - face.fHalfHeight};
    q[10] = {mouth.fCenterX - mouth.fHalfWidth, mouth.fCenterY};
    q[11] = {mouth.fCenterX + mouth.fHalfWidth, mouth.fCenterY};
    q[8] = {mouth.fCenterX, mouth.fCenterY + 0.6f * mouth.fHalfHeight};
    q[9] = {mouth.fCenterX, mouth.fCenterY - 1.2f * mouth.fHalfHeight};
    q[4] = {eyeL.fCenterX + eyeL.fHalfWidth, eyeL.fCenterY};
    q[5] = {eyeL.fCenterX - 0.5f * eyeL.fHalfWidth, eyeL.fCenterY};
    q[6] = {eyeR.fCenterX - eyeR.fHalfWidth, eyeR.fCenterY};
    q[7] = {eyeR.fCenterX + 0.5f * eyeR.fHalfWidth, eyeR.fCenterY};
    q[0] = {browL.fCenterX + browL.fHalfWidth, browL.fCenterY - 0.4f * eyeL.fHalfHeight};
    q[1] = {browL.fCenterX - 0.5f * browL.fHalfWidth - 0.225f * eyeL.fHalfWidth,
            browL.fCenterY - 0.6f * eyeL.fHalfHeight};
    q[2] = {browR.fCenterX - browR.fHalfWidth, browR.fCenterY - 0.4f * eyeR.fHalfHeight};
    q[3] = {browR.fCenterX + 0.5f * browR.fHalfWidth + 0.225f * eyeR.fHalfWidth,
            browR.fCenterY - 0.6f * eyeR.fHalfHeight};
    // Back to y-down pixels: in a 640 x 480 photo, (10, 20) becomes (330, 220).
    for (int k = 0; k < 16; ++k) out[k] = {q[k].x + W2, H2 - q[k].y};
    // The four given points replace their estimates, so they come back exactly.
    out[6] = A;
    out[4] = B;
    out[10] = C;
    out[11] = D;
    SRVLATCalcFittedUV(g);
}
