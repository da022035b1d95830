/*
 * Checks how sixteen photo points become a fitted face mesh. The usual path is a fresh GeomBlock,
 * SRVLACInitializeGeom to fit the built-in mesh in model space, SRVLATCalcFittedUV while it is
 * still there, and XFormFaceMeshVertices to move it to pixels. That order matters, because the
 * transform overwrites the vertices in place and the tests copy what they want to compare
 * beforehand. The remaining tests cover failed fits, tilted faces, the matrix helpers, and the
 * step that derives sixteen points from four.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "imaging/morph/FaceMeshData.h"
#include "imaging/morph/MeshFitting.h"
#include "imaging/morph/MorphTestSupport.h"

namespace {

// The coordinates in levelFace are pixels of this size, so changing it shifts the expected model
// positions too.
constexpr int kW = 600, kH = 800;

// Sixteen points of a level face in a 600 x 800 photo.
void levelFace(_tmpQZSFPoint p[16]) {
    // Order carries meaning: 12 to 15 run top right, top left, bottom left, bottom right, so 12-14
    // and 13-15 are the diagonals. The rectangle's centre is (300, 390).
    const _tmpQZSFPoint pts[16] = {
        {395, 300}, {325, 305}, {205, 300}, {275, 305},  // brows: outer/inner, image right then left
        {390, 340}, {330, 342}, {210, 340}, {270, 342},  // eyes
        {300, 450}, {300, 500}, {250, 470}, {350, 470},  // lips, mouth corners
        {440, 220}, {160, 220}, {160, 560}, {440, 560},  // face rectangle
    };
    std::memcpy(p, pts, sizeof pts);
}

// The rotation writes its result back into x and y; q is a by-value copy, so the caller's point
// stays as it was.
_tmpQZSFPoint turned(_tmpQZSFPoint q, float cx, float cy, float a) {
    _FFRotateFixedPoint(q.x, q.y, cx, cy, a);
    return q;
}

// Photo pixels to model units: x 0..600 becomes -256..256, and y is flipped, so row 0 is 340 and
// row 800 is -340. The left eye's centre (360, 341) gives (51.2, 50.15).
float modelX(float x) { return x * 512.0f / kW - 256.0f; }
float modelY(float y) { return 340.0f - y * 680.0f / kH; }

}  // namespace

TEST(MeshFitting, GroupCentresLandOnTheirPoints) {
    GeomBlock b;
    _tmpQZSFPoint p[16];
    levelFace(p);
    ASSERT_EQ(SRVLACInitializeGeom(kW, kH, p, b.geom()), 1);
    const SRVLAGroup* g = b->pGroup;
    // Expected centres in photo pixels. The mouth is the mean of its four points, y = 472.5; the
    // nose is the mean of the mouth corners and inner eye corners, (300, 406).
    struct Case { int group; float x, y; } cases[] = {
        {SRVLA_GROUP_BROW_L, (p[0].x + p[1].x) / 2, (p[0].y + p[1].y) / 2},
        {SRVLA_GROUP_BROW_R, (p[2].x + p[3].x) / 2, (p[2].y + p[3].y) / 2},
        {SRVLA_GROUP_EYE_L, (p[4].x + p[5].x) / 2, (p[4].y + p[5].y) / 2},
        {SRVLA_GROUP_EYE_R, (p[6].x + p[7].x) / 2, (p[6].y + p[7].y) / 2},
        {SRVLA_GROUP_MOUTH, 300, (450 + 500 + 470 + 470) / 4.0f},
        {SRVLA_GROUP_NOSE, (250 + 350 + 330 + 270) / 4.0f, (470 + 470 + 342 + 342) / 4.0f},
        {SRVLA_GROUP_FACE, 300, 390},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(g[c.group].fCenterX, modelX(c.x), 1e-3) << c.group;
        EXPECT_NEAR(g[c.group].fCenterY, modelY(c.y), 1e-3) << c.group;
    }
    // Eye corners span the points; the face is 15 % wider than the rectangle.
    EXPECT_NEAR(g[SRVLA_GROUP_EYE_L].fHalfWidth, 30.0f * 512 / kW, 1e-3);
    // The rectangle is 280 pixels wide: half is 140, times 1.15 is 161, which is about 137.4 model
    // units. The height gets no such widening: 170 pixels become 144.5.
    EXPECT_NEAR(g[SRVLA_GROUP_FACE].fHalfWidth, 140.0f * 1.15f * 512 / kW, 1e-2);
    EXPECT_NEAR(g[SRVLA_GROUP_FACE].fHalfHeight, 170.0f * 680 / kH, 1e-2);
    // The mesh has 143 vertices of three floats each.
    for (int i = 0; i < 3 * 143; ++i) ASSERT_TRUE(std::isfinite(b->pVertex[i]));
}

TEST(MeshFitting, OnlyTiltsOfFiveDegreesOrMoreAreTurned) {
    // Samples lie on both sides of the limit and in both directions; exactly five degrees is not
    // pinned here.
    struct Case { float degrees; bool turned; } cases[] = {{0, false}, {3, false}, {10, true}, {-10, true}};
    for (const Case& c : cases) {
        GeomBlock b;
        // Turning is opt-in, and the flag has to be set before the fit reads it.
        b->uFlags |= SRVLA_FLAG_ROTATE;
        _tmpQZSFPoint p[16], q[16];
        levelFace(p);
        const float a = c.degrees * static_cast<float>(M_PI) / 180.0f;
        // The pivot is the centre of the face rectangle, so turning back about that centre
        // restores the level layout.
        for (int k = 0; k < 16; ++k) q[k] = turned(p[k], 300, 390, a);
        _tmpQZSFPoint copy[16];
        std::memcpy(copy, q, sizeof q);
        ASSERT_EQ(SRVLACInitializeGeom(kW, kH, q, b.geom()), 1);
        // The points are passed in a writable array, hence the bytewise comparison with a copy
        // taken before the call.
        EXPECT_EQ(std::memcmp(copy, q, sizeof q), 0) << "points come back unchanged";
        if (c.turned) {
            // Only the size of the angle is compared, not its sign.
            EXPECT_NEAR(std::fabs(b->fAngle), std::fabs(a), 1e-3) << c.degrees;
            // Turned upright, the eyes land where the level face puts them.
            GeomBlock level;
            ASSERT_EQ(SRVLACInitializeGeom(kW, kH, p, level.geom()), 1);
            EXPECT_NEAR(b->pGroup[SRVLA_GROUP_EYE_L].fCenterY, level->pGroup[SRVLA_GROUP_EYE_L].fCenterY, 0.05);
        } else {
            EXPECT_EQ(b->fAngle, 0.0f) << c.degrees;
        }
    }
}

TEST(MeshFitting, DegeneratePointsGiveAFailedFitWithoutNaN) {
    // A box of zero width or height (the face rectangle or any feature's corners on one line)
    // is a failed fit: result 0 and the plain built-in mesh. Thin but real boxes still fit.
    _tmpQZSFPoint p[16];
    // Each entry spoils a level face in one way. The mirrored rectangle has a real area but its
    // left and right are swapped, so its width is negative. The half-pixel eye must still fit,
    // which keeps the rejection from turning into a minimum size. The lambdas capture nothing, so
    // they convert to plain function pointers.
    struct Case { const char* what; void (*make)(_tmpQZSFPoint*); int expected; } cases[] = {
        {"level face", [](_tmpQZSFPoint* q) { levelFace(q); }, 1},
        {"all points in one place", [](_tmpQZSFPoint* q) { for (int k = 0; k < 16; ++k) q[k] = {100, 100}; }, 0},
        {"collapsed face rectangle", [](_tmpQZSFPoint* q) { levelFace(q); for (int k = 12; k < 16; ++k) q[k] = {300, 390}; }, 0},
        {"face of zero width", [](_tmpQZSFPoint* q) { levelFace(q); for (int k = 12; k < 16; ++k) q[k].x = 300; }, 0},
        {"face of zero height", [](_tmpQZSFPoint* q) { levelFace(q); for (int k = 12; k < 16; ++k) q[k].y = 390; }, 0},
        {"face rectangle mirrored", [](_tmpQZSFPoint* q) { levelFace(q); std::swap(q[12], q[13]); std::swap(q[14], q[15]); }, 0},
        {"eye of zero width", [](_tmpQZSFPoint* q) { levelFace(q); q[5] = q[4]; }, 0},
        {"eye corners on one vertical line", [](_tmpQZSFPoint* q) { levelFace(q); q[5] = {q[4].x, q[4].y + 6}; }, 0},
        {"other eye corners on one vertical line", [](_tmpQZSFPoint* q) { levelFace(q); q[7] = {q[6].x, q[6].y + 6}; }, 0},
        {"both eyes' corners on one vertical line", [](_tmpQZSFPoint* q) { levelFace(q); for (int k = 4; k < 8; ++k) q[k] = {300, 330.0f + 5 * k}; }, 0},
        {"brow of zero width", [](_tmpQZSFPoint* q) { levelFace(q); q[1].x = q[0].x; }, 0},
        {"mouth of zero width", [](_tmpQZSFPoint* q) { levelFace(q); q[10].x = q[11].x = 300; }, 0},
        {"lips of zero height", [](_tmpQZSFPoint* q) { levelFace(q); q[9].y = q[8].y; }, 0},
        {"inner eye corners on one vertical line (nose)", [](_tmpQZSFPoint* q) { levelFace(q); q[5].x = q[7].x = 300; }, 0},
        {"eye half a pixel wide", [](_tmpQZSFPoint* q) { levelFace(q); q[5] = {q[4].x - 0.5f, q[4].y}; }, 1},
    };
    for (const auto& c : cases) {
        // Both paths are tried, since a zero-length eye line could also upset the angle
        // calculation.
        for (bool rotate : {true, false}) {
            GeomBlock b;
            if (rotate) b->uFlags |= SRVLA_FLAG_ROTATE;
            // Points are rebuilt for each run, so no run depends on what an earlier one left in
            // the array.
            c.make(p);
            const int r = SRVLACInitializeGeom(kW, kH, p, b.geom());
            EXPECT_EQ(r, c.expected) << c.what << (rotate ? " (turned)" : "");
            for (int i = 0; i < 3 * 143; ++i) ASSERT_TRUE(std::isfinite(b->pVertex[i])) << c.what;
            for (int i = 0; i < 2 * 143; ++i) ASSERT_TRUE(std::isfinite(b->pTexUV[i])) << c.what;
            EXPECT_TRUE(std::isfinite(b->fAngle)) << c.what;
            if (c.expected == 0) {
                // 12 bytes are one vertex of three floats. The match is bit for bit, so a failed
                // fit may not leave a half-fitted mesh behind.
                EXPECT_EQ(std::memcmp(b->pVertex, pROMGeomData->pVertex, 12 * 143), 0) << c.what;
            }
        }
    }
    // Coinciding eye corners: level, no NaN angle.
    EXPECT_EQ(_angleBetweenEyes(10, 10, 10, 10), 0.0f);
    GeomBlock b;
    levelFace(p);
    // A zero image width and a null geometry both report failure through the result.
    EXPECT_EQ(SRVLACInitializeGeom(0, kH, p, b.geom()), 0);
    EXPECT_EQ(SRVLACInitializeGeom(kW, kH, p, nullptr), 0);
}

TEST(MeshFitting, FaceCentreIsTheDiagonalsCrossingOrTheMean) {
    GeomBlock b;
    _tmpQZSFPoint p[16] = {};
    // The diagonals (40,10)-(0,50) and (0,10)-(40,50) cross at (20, 30).
    p[12] = {40, 10}; p[13] = {0, 10}; p[14] = {0, 50}; p[15] = {40, 50};
    SRVLATGetFaceCenter(b.geom(), p);
    EXPECT_FLOAT_EQ(b->fCenterX, 20);
    EXPECT_FLOAT_EQ(b->fCenterY, 30);
    for (int k = 12; k < 16; ++k) p[k] = {7, 9};  // collapsed: no crossing
    SRVLATGetFaceCenter(b.geom(), p);
    EXPECT_FLOAT_EQ(b->fCenterX, 7);
    EXPECT_FLOAT_EQ(b->fCenterY, 9);
    // One diagonal lies on y = 0 and the other on y = 4, so they never meet and the mean of the
    // corners, (5, 2), is used.
    p[12] = {0, 0}; p[14] = {10, 0}; p[13] = {0, 4}; p[15] = {10, 4};  // parallel diagonals
    SRVLATGetFaceCenter(b.geom(), p);
    EXPECT_FLOAT_EQ(b->fCenterX, 5);
    EXPECT_FLOAT_EQ(b->fCenterY, 2);
}

TEST(MeshFitting, AnglesFollowTheEyeLine) {
    EXPECT_FLOAT_EQ(_angleBetweenEyes(100, 120, 140, 120), 0.0f);
    // Image y grows downward: a second eye 10 pixels lower over a distance of 40 gives about
    // -0.245 radians.
    const float t = _angleBetweenEyes(100, 120, 140, 130);
    EXPECT_NEAR(t, -std::atan(10.0f / 40.0f), 1e-5);
    float x = 140, y = 130;
    _FFRotateFixedPoint(x, y, 100, 120, -t);
    EXPECT_NEAR(y, 120, 1e-4);  // turning by minus the angle levels the eyes
}

TEST(MeshFitting, MatricesAndTheirInverseRoundTrip) {
    _V_2DMATRIX m;
    ASSERT_EQ(get_vertex_matrix(640, 480, &m), 1);
    const _V_2DMATRIX expect{640, 0, 0, 0, 480, 0, 0, 0, 1};
    EXPECT_EQ(std::memcmp(&m, &expect, sizeof m), 0);
    _V_2DMATRIX inv;
    V2DMatrixInvert(&inv, &m);
    EXPECT_FLOAT_EQ(inv.m00, 1.0f / 640);
    EXPECT_FLOAT_EQ(inv.m11, 1.0f / 480);
    EXPECT_FLOAT_EQ(inv.m22, 1.0f);
    _V_2DVECTOR in{0.25f, 0.5f}, out;
    EXPECT_EQ(V2DVectorMatrix(&out, &in, &m), 1.0f);
    EXPECT_FLOAT_EQ(out.x, 160);
    EXPECT_FLOAT_EQ(out.y, 240);
    // A size not above 0 fails and leaves the caller's matrix as it was.
    for (const auto& [w, h] : {std::pair{0, 480}, {640, 0}, {-1, 480}, {640, -5}, {0, 0}}) {
        // Starts as a valid matrix, so even a partial write by a failing call shows up.
        _V_2DMATRIX kept = m;
        EXPECT_EQ(get_vertex_matrix(w, h, &kept), 0) << w << " x " << h;
        EXPECT_EQ(std::memcmp(&kept, &m, sizeof m), 0) << w << " x " << h;
    }
    EXPECT_EQ(get_vertex_matrix(10, 10, nullptr), 0);
    // A general matrix (with a pivot swap) inverts too.
    const _V_2DMATRIX g{0, 2, 0, 3, 1, 0, 5, 7, 1};
    V2DMatrixInvert(&inv, &g);
    const _V_2DVECTOR p{3, 4};
    _V_2DVECTOR q, back;
    V2DVectorMatrix(&q, &p, &g);
    V2DVectorMatrix(&back, &q, &inv);
    EXPECT_NEAR(back.x, 3, 1e-4);
    EXPECT_NEAR(back.y, 4, 1e-4);

    GeomBlock b;
    _tmpQZSFPoint pts[16];
    levelFace(pts);
    SRVLACInitializeGeom(kW, kH, pts, b.geom());
    // Copied because the transform below replaces the model-space vertices.
    const std::vector<float> model(b->pVertex, b->pVertex + 3 * 143);
    get_vertex_matrix(kW, kH, &m);
    V2DMatrixInvert(&inv, &m);
    XFormFaceMeshVertices(b.geom(), &m);
    // The eye centre, fitted to the midpoint of its corners, lands within 1/512 of the image.
    const int e = pROMGeomData->pGroup[SRVLA_GROUP_EYE_L].pIndex[0];  // outer corner
    // The allowance is 600 / 512 + 0.5, about 1.67 pixels.
    EXPECT_NEAR(b->pVertex[3 * e], pts[4].x, kW / 512.0f + 0.5f);
    InvertXFormFaceMeshVertices(b.geom(), &inv);
    for (int i = 0; i < 3 * 143; ++i) EXPECT_NEAR(b->pVertex[i], model[i], 2e-3f);
}

TEST(MeshFitting, FittedTextureCoordinatesAreImagePositions) {
    GeomBlock b;
    _tmpQZSFPoint pts[16];
    levelFace(pts);
    SRVLACInitializeGeom(kW, kH, pts, b.geom());
    SRVLATCalcFittedUV(b.geom());
    _V_2DMATRIX m;
    get_vertex_matrix(kW, kH, &m);
    // Taken before the transform; scaled by the photo size, each pair should match its vertex's
    // pixel position.
    std::vector<float> uv(b->pTexUV, b->pTexUV + 2 * 143);
    XFormFaceMeshVertices(b.geom(), &m);
    for (int i = 0; i < 143; ++i) {
        EXPECT_NEAR(uv[2 * i] * kW, b->pVertex[3 * i], 1e-2);
        EXPECT_NEAR(uv[2 * i + 1] * kH, b->pVertex[3 * i + 1], 1e-2);
    }
}

TEST(MeshFitting, FourPointsGiveSixteen) {
    GeomBlock b;
    // Order is image-left eye, image-right eye, then the left and right mouth corners. They come
    // back as outputs 6, 4, 10 and 11, the slots levelFace uses for the outer eye corners and the
    // mouth.
    const _tmpQZSFPoint in[4] = {{210, 340}, {390, 340}, {250, 470}, {350, 470}};
    _tmpQZSFPoint out[16];
    SorvelDetectCtlPt(b.geom(), kW, kH, in, out);
    EXPECT_EQ(out[6].x, 210); EXPECT_EQ(out[4].x, 390); EXPECT_EQ(out[10].x, 250); EXPECT_EQ(out[11].x, 350);
    EXPECT_GT(out[4].x, out[5].x);   // image-right eye: outer corner right of the inner one
    EXPECT_LT(out[6].x, out[7].x);
    EXPECT_LT(out[0].y, out[4].y);   // brows above the eyes
    EXPECT_LT(out[8].y, out[9].y);   // upper lip above the lower
    EXPECT_LT(out[12].y, out[0].y);  // forehead line above the brows
    EXPECT_GT(out[14].y, out[9].y);  // chin below the mouth
    // Eyes and mouth are both centred on x = 300, so the face rectangle has to be as well.
    EXPECT_NEAR((out[12].x + out[13].x) / 2, 300, 1.0);
    for (auto& q : out) EXPECT_TRUE(std::isfinite(q.x) && std::isfinite(q.y));
    SorvelDetectCtlPt(nullptr, kW, kH, in, out);  // nothing happens
}
