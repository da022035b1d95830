/*
 * Checks the mesh engine itself: the memory block, the built-in tables, and the deform and morph
 * commands that templates are made of. A GeomBlock holds its own vertices, texture coordinates,
 * groups and accumulated offsets, while the triangle indices stay shared with the built-in mesh.
 * Most morph tests take a snapshot of the vertices, run a command or template, and compare the
 * moved vertices with the groups or targets in the tables. Morphs build on whatever state the
 * block is in, so tests that need a clean start use a new block or call SorvelInit again.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "imaging/morph/FaceMeshData.h"
#include "imaging/morph/Sorvel.h"
#include "imaging/morph/MorphTestSupport.h"

namespace {

// Returns a copy built from the pointer range, x, y, z for each vertex, so a snapshot keeps its
// values when the block is morphed later.
std::vector<float> vertices(SRVLAGeometry* g) { return {g->pVertex, g->pVertex + 3 * g->nVertex}; }

// Membership is read from the built-in table. The set removes duplicates and sorts, and
// std::includes needs sorted input.
std::set<int> groupSet(int group) {
    const SRVLAGroup& grp = pROMGeomData->pGroup[group];
    return {grp.pIndex, grp.pIndex + grp.count};
}

// Vertices that moved between two snapshots.
std::set<int> moved(const std::vector<float>& a, const std::vector<float>& b) {
    // Differences up to 1e-4 count as rounding, and z is ignored. Both snapshots must have the
    // same length, as the loop is bounded by the first.
    std::set<int> out;
    for (size_t i = 0; i < a.size() / 3; ++i)
        if (std::fabs(a[3 * i] - b[3 * i]) > 1e-4f || std::fabs(a[3 * i + 1] - b[3 * i + 1]) > 1e-4f)
            out.insert(static_cast<int>(i));
    return out;
}

}  // namespace

TEST(Sorvel, BlockLayoutFitsTheRequestedSize) {
    const int bytes = SorvelCalculateNeededMemorySize();
    ASSERT_GT(bytes, 0);
    GeomBlock b;
    auto* base = reinterpret_cast<unsigned char*>(b.geom());
    // Gives the offset just past an array of n bytes, measured from the start of the block; it may
    // not exceed the requested size.
    auto end = [&](const void* p, size_t n) { return static_cast<const unsigned char*>(p) + n - base; };
    EXPECT_LE(end(b->pVertex, 12 * 143), bytes);
    EXPECT_LE(end(b->pTexUV, 8 * 143), bytes);
    EXPECT_LE(end(b->pGroup, sizeof(SRVLAGroup) * 13), bytes);
    EXPECT_LE(end(b->pAccmOffset, 8 * 143), bytes);
    // Groups contain pointers, so an array placed straight after float data could otherwise start
    // on an address unfit for them.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b->pGroup) % alignof(SRVLAGroup), 0u);
    EXPECT_EQ(b->nVertex, 143);
    EXPECT_EQ(b->nIndex, 768);
    EXPECT_EQ(b->nGroup, 13);
    EXPECT_EQ(b->pIndex, pROMGeomData->pIndex);  // shared, never copied
    // Writing every array end to end stays inside the block (AddressSanitizer checks it).
    std::fill(b->pAccmOffset, b->pAccmOffset + 2 * 143, 0.0f);
    EXPECT_EQ(SorvelInit(nullptr), 0);
    EXPECT_EQ(SorvelInit(reinterpret_cast<SRVLAGeometry*>(base + 1)), 0);  // misaligned
}

TEST(Sorvel, BuiltInMeshKeepsItsFixedLayout) {
    const SRVLAGeomData* rom = pROMGeomData;
    ASSERT_EQ(rom->nVertex, SRVLA_VERTEX_COUNT);
    ASSERT_EQ(rom->nIndex, 3 * SRVLA_TRIANGLE_COUNT);
    ASSERT_EQ(rom->nGroup, 13);
    // Face and boundary together make 115 + 28 = 143, the whole mesh; the partition is checked
    // vertex by vertex further down.
    const int counts[13] = {5, 5, 8, 8, 12, 13, 115, 1, 1, 1, 1, 28, 32};
    for (int k = 0; k < 13; ++k) EXPECT_EQ(rom->pGroup[k].count, counts[k]) << "group " << k;
    EXPECT_EQ(groupSet(SRVLA_GROUP_EYE_R), (std::set<int>{0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(groupSet(SRVLA_GROUP_EYE_L), (std::set<int>{8, 9, 10, 11, 12, 13, 14, 15}));
    EXPECT_EQ(groupSet(SRVLA_GROUP_BROW_R), (std::set<int>{16, 17, 18, 19, 20}));
    EXPECT_EQ(groupSet(SRVLA_GROUP_BROW_L), (std::set<int>{21, 22, 23, 24, 25}));
    EXPECT_EQ(*rom->pGroup[SRVLA_GROUP_FACE_L].pIndex, 59);
    EXPECT_EQ(*rom->pGroup[SRVLA_GROUP_FACE_R].pIndex, 58);
    EXPECT_EQ(*rom->pGroup[SRVLA_GROUP_FACE_T].pIndex, 43);
    EXPECT_EQ(*rom->pGroup[SRVLA_GROUP_FACE_B].pIndex, 141);
    // The face is every vertex but the boundary; face_l/r/t/b are its extremes.
    std::set<int> face = groupSet(SRVLA_GROUP_FACE), boundary = groupSet(SRVLA_GROUP_BOUNDARY);
    // The counts are 0 or 1, so being unequal means that a vertex is in exactly one of the two
    // sets.
    for (int i = 0; i < 143; ++i) EXPECT_NE(face.count(i), boundary.count(i)) << i;
    const float* v = rom->pVertex;
    for (int i : face) {
        EXPECT_LE(v[3 * i], v[3 * 59]);
        EXPECT_GE(v[3 * i], v[3 * 58]);
        EXPECT_LE(v[3 * i + 1], v[3 * 43 + 1]);
        EXPECT_GE(v[3 * i + 1], v[3 * 141 + 1]);
    }
    // These seven vertices form the bottom row, which SRVLATScaleGroup treats differently from the
    // rest of the boundary.
    for (int i : {120, 121, 123, 124, 125, 126, 128}) EXPECT_EQ(v[3 * i + 1], -256.0f) << i;
    for (int i = 0; i < 143; ++i) {
        EXPECT_GE(v[3 * i], -256.0f);
        EXPECT_LE(v[3 * i], 255.0f);
        EXPECT_EQ(v[3 * i + 2], 0.0f);
        // Built-in texture coordinates follow from the positions: x -256..255 becomes 0..1, and y
        // is flipped, so 255 at the top gives 0 and -256 gives 1.
        EXPECT_NEAR(rom->pTexUV[2 * i], (v[3 * i] + 256.0f) / 511.0f, 1e-6f);
        EXPECT_NEAR(rom->pTexUV[2 * i + 1], (255.0f - v[3 * i + 1]) / 511.0f, 1e-6f);
    }
    // The cast turns a negative index into a huge number, so one comparison covers both ends of
    // the range.
    for (int i = 0; i < 3 * SRVLA_MASK_TRIANGLE_COUNT; ++i) EXPECT_LT(static_cast<unsigned>(pROMMaskIndex[i]), 143u);
}

TEST(Sorvel, TrianglesCoverTheSquareCounterClockwise) {
    // Counter-clockwise in model space (y up) is clockwise in image pixels, the side a cull
    // sign of -1 draws; both meshes tile the model square without overlap.
    const float* v = pROMGeomData->pVertex;
    struct Mesh { const int* idx; int n; } meshes[2] = {{pROMGeomData->pIndex, 256}, {pROMMaskIndex, 146}};
    for (const Mesh& m : meshes) {
        double area = 0;
        std::set<std::pair<int, int>> edges;
        for (int t = 0; t < m.n; ++t) {
            const int a = m.idx[3 * t], b = m.idx[3 * t + 1], c = m.idx[3 * t + 2];
            // The cross product is twice the signed area, positive for a counter-clockwise
            // triangle, hence the halving when it is summed.
            const double cross = (v[3 * b] - v[3 * a]) * (v[3 * c + 1] - v[3 * a + 1]) -
                                 (v[3 * b + 1] - v[3 * a + 1]) * (v[3 * c] - v[3 * a]);
            EXPECT_GT(cross, 0) << "triangle " << t;
            area += cross / 2;
            // Neighbours run along a shared edge in opposite directions, (a, b) and (b, a). The
            // same directed edge turning up twice would mean a repeated, overlapping or flipped
            // triangle.
            for (auto e : {std::pair{a, b}, std::pair{b, c}, std::pair{c, a}}) EXPECT_TRUE(edges.insert(e).second);
        }
        // The square runs from -256 to 255, so its side is 511 and its area 261121. With all areas
        // positive, a gap or an overlap would change the sum.
        EXPECT_NEAR(area, 511.0 * 511.0, 0.05);  // float vertices
    }
}

TEST(Sorvel, MorphTargetsHaveTheirCounts) {
    const int counts[28] = {17, 10, 27, 12, 14, 8, 28, 29, 21, 28, 26, 29, 34, 31,
                            24, 32, 32, 27, 23, 24, 16, 32, 26, 39, 27, 28, 22, 36};
    ASSERT_EQ(pROMMorphTargetData->count, 28);
    // Targets are numbered from 1 in messages and comments but stored from 0, which is why target
    // 24 is element 23 below.
    for (int k = 0; k < 28; ++k) EXPECT_EQ(pROMMorphTargetData->pTarget[k].count, counts[k]) << k + 1;
    // Target 24: jaw and cheeks, right side (-x) negative dx, left positive, up to ~5 %.
    const SRVLAMorphTarget& t = pROMMorphTargetData->pTarget[23];
    float largest = 0;
    for (int j = 0; j < t.count; ++j) {
        // A target stores two floats per vertex, dx and dy, in the order of its own index list; j
        // walks that list and pIndex[j] names the mesh vertex.
        const float x = pROMGeomData->pVertex[3 * t.pIndex[j]], dx = t.pVertex[2 * j];
        if (x < 0) {
            EXPECT_LT(dx, 0);
        }
        if (x > 0) {
            EXPECT_GT(dx, 0);
        }
        largest = std::max(largest, std::fabs(dx));
        EXPECT_LT(std::fabs(t.pVertex[2 * j + 1]), 0.01f);
    }
    EXPECT_NEAR(largest, 0.05f, 0.005f);
}

TEST(Sorvel, BiggestEyeTemplateScalesBothEyesAndNothingElse) {
    for (float weight : {1.0f, -1.0f}) {
        GeomBlock b;
        const std::vector<float> before = vertices(b.geom());
        // The groups are copied before the morph, since the expected positions are measured from
        // the centres as they were then.
        const SRVLAGroup eyeL = b->pGroup[SRVLA_GROUP_EYE_L], eyeR = b->pGroup[SRVLA_GROUP_EYE_R];
        ASSERT_EQ(SRVLACMorphGeomWithROM(SRVLA_TEMPLATE_BIGGEST, weight, b.geom()), 1);
        const std::vector<float> after = vertices(b.geom());
        std::set<int> eyes = groupSet(SRVLA_GROUP_EYE_L);
        for (int i : groupSet(SRVLA_GROUP_EYE_R)) eyes.insert(i);
        const std::set<int> m = moved(before, after);
        // A subset test rather than equality, because an eye vertex level with the centre does not
        // move when the height is scaled.
        EXPECT_TRUE(std::includes(eyes.begin(), eyes.end(), m.begin(), m.end()));
        // A negative weight divides instead of subtracting: 6 units above the centre become 7.2 at
        // weight 1 and 5 at weight -1. Width is left alone.
        const float s = weight > 0 ? 1.2f : 1.0f / 1.2f;
        for (const SRVLAGroup* grp : {&eyeL, &eyeR}) {
            for (int j = 0; j < grp->count; ++j) {
                const int i = grp->pIndex[j];
                EXPECT_FLOAT_EQ(after[3 * i], before[3 * i]);
                EXPECT_NEAR(after[3 * i + 1] - grp->fCenterY, (before[3 * i + 1] - grp->fCenterY) * s, 1e-4);
            }
        }
    }
}

TEST(Sorvel, ThinFaceMovesTargetVerticesByWeightedFaceWidth) {
    GeomBlock b;
    // A round half width makes the face 200 units wide, which keeps the expected shifts easy to
    // work out.
    b->pGroup[SRVLA_GROUP_FACE].fHalfWidth = 100.0f;
    const std::vector<float> before = vertices(b.geom());
    ASSERT_EQ(SRVLACMorphGeomWithROM(SRVLA_TEMPLATE_THIN_FACE, -1.0f, b.geom()), 1);
    const SRVLAMorphTarget& t = pROMMorphTargetData->pTarget[23];
    for (int j = 0; j < t.count; ++j) {
        const int i = t.pIndex[j];
        // The shift is half the weight times dx times the face width: a dx of 0.05 at weight -1
        // gives 0.5 * -1 * 0.05 * 200 = -5 units, which is inward on the left side.
        EXPECT_NEAR(b->pVertex[3 * i] - before[3 * i], 0.5f * -1.0f * t.pVertex[2 * j] * 200.0f, 1e-4) << i;
        // The same shift is also recorded per vertex in pAccmOffset, as x and y pairs.
        EXPECT_NEAR(b->pAccmOffset[2 * i], b->pVertex[3 * i] - before[3 * i], 1e-4);
    }
}

TEST(Sorvel, DeformRegionsChangeTheirGroups) {
    struct Case {
        int region, op;
        std::vector<int> groups;  // groups whose vertices may move
        int result;
    };
    // An unknown region returns -701, while an unknown operation on a valid region returns 1 and
    // moves nothing; an empty group list stands for no movement.
    const std::vector<Case> cases = {
        {0, 1, {1, 2, 3, 4, 5}, 1},   {1, 3, {2, 3}, 1},  {2, 0, {0, 1}, 1},  {3, 4, {5}, 1},
        {4, 6, {4}, 1},               {5, 2, {3}, 1},     {6, 1, {1}, 1},     {7, 3, {3, 1}, 1},
        {8, 4, {2}, 1},               {9, 0, {0}, 1},     {10, 1, {2, 0}, 1}, {12, 3, {12}, 1},
        {11, 3, {}, -701},            {13, 3, {}, -701},  {-1, 3, {}, -701},  {1, 5, {}, 1},
        {4, 9, {}, 1},
    };
    for (const Case& c : cases) {
        GeomBlock b;
        const std::vector<float> before = vertices(b.geom());
        SRVLADeformCommand cmd{{SRVLA_COMMAND_DEFORM}, c.region, c.op, 60, 1.0f};
        EXPECT_EQ(DoDeformCommand(b.geom(), &cmd), c.result) << c.region << "/" << c.op;
        std::set<int> allowed;
        for (int gIdx : c.groups)
            for (int i : groupSet(gIdx)) allowed.insert(i);
        const std::set<int> m = moved(before, vertices(b.geom()));
        // Nothing outside the listed groups may move. The check for an empty set below completes
        // this, as a command that did nothing would pass here.
        EXPECT_TRUE(std::includes(allowed.begin(), allowed.end(), m.begin(), m.end())) << c.region << "/" << c.op;
        if (!c.groups.empty()) {
            EXPECT_FALSE(m.empty()) << c.region << "/" << c.op;
        }
        if (c.region == 0) {
            for (int i : groupSet(SRVLA_GROUP_BROW_L)) EXPECT_EQ(m.count(i), 0u);
        }
    }
    // A null command is reported as -701, but a command of unknown type gives 0.
    GeomBlock b;
    EXPECT_EQ(DoDeformCommand(b.geom(), nullptr), -701);
    EXPECT_EQ(ApplyCommand(b.geom(), nullptr), -701);
    SRVLACommand odd{7};
    EXPECT_EQ(ApplyCommand(b.geom(), &odd), 0);
}

TEST(Sorvel, MirroredPairMovesApartAndTurnsOpposite) {
    GeomBlock b;
    const float lx = b->pGroup[SRVLA_GROUP_EYE_L].fCenterX, rx = b->pGroup[SRVLA_GROUP_EYE_R].fCenterX;
    SRVLADeformCommand move{{SRVLA_COMMAND_DEFORM}, SRVLA_REGION_EYES, SRVLA_OP_MOVE_X, 50, 1.0f};
    DoDeformCommand(b.geom(), &move);
    const float scale = b->pGroup[SRVLA_GROUP_BOUNDARY].fHalfWidth / 256.0f;
    // An amount of 50 moves each eye by 5 units at full scale, and by 2.5 if the boundary were
    // half as wide. The left eye goes towards +x and the right towards -x.
    EXPECT_NEAR(b->pGroup[SRVLA_GROUP_EYE_L].fCenterX - lx, 5.0f * scale, 1e-4);
    EXPECT_NEAR(b->pGroup[SRVLA_GROUP_EYE_R].fCenterX - rx, -5.0f * scale, 1e-4);
}

TEST(Sorvel, BoundaryScaleStretchesTheBottomRowFurther) {
    GeomBlock b;
    const SRVLAGroup bd = b->pGroup[SRVLA_GROUP_BOUNDARY];
    const std::vector<float> before = vertices(b.geom());
    SRVLATScaleGroup(b.geom(), SRVLA_GROUP_BOUNDARY, 1.0f, 1.2f);
    // With a vertical factor of 1.2 the bottom row is stretched by 1.9: 100 units below the centre
    // become 190, while an ordinary boundary vertex such as 130 goes to 120.
    for (int i : {120, 121, 123, 124, 125, 126, 128})
        EXPECT_NEAR(b->pVertex[3 * i + 1] - bd.fCenterY, (before[3 * i + 1] - bd.fCenterY) * 1.9f, 1e-3) << i;
    EXPECT_NEAR(b->pVertex[3 * 130 + 1] - bd.fCenterY, (before[3 * 130 + 1] - bd.fCenterY) * 1.2f, 1e-3);
}

TEST(Sorvel, TemplatesAppliedTwiceAccumulate) {
    GeomBlock once, twice;
    SRVLACMorphGeomWithROM(13, 1.0f, once.geom());  // TemplateTears: deforms and a morph
    SRVLACMorphGeomWithROM(13, 1.0f, twice.geom());
    SRVLACMorphGeomWithROM(13, 1.0f, twice.geom());
    const SRVLAMorphTarget& t = pROMMorphTargetData->pTarget[7];  // target 8 is in Tears
    const int i = t.pIndex[0];
    // Guards the comparison below, which would hold trivially if both offsets were zero.
    EXPECT_NE(once->pAccmOffset[2 * i + 1], 0.0f);
    // The second pass starts from a mesh the first has already deformed, so doubling is expected
    // to within 5 % and not exactly.
    EXPECT_NEAR(twice->pAccmOffset[2 * i + 1], 2 * once->pAccmOffset[2 * i + 1],
                std::fabs(once->pAccmOffset[2 * i + 1]) * 0.05f);
    EXPECT_EQ(SRVLACMorphGeomWithROM(16, 1.0f, once.geom()), 0);  // 16 and 17 not reachable
    EXPECT_EQ(SRVLACMorphGeom(nullptr, once.geom()), 0);
    EXPECT_EQ(SRVLACMorphGeom(&GlobalTemplateData[3], once.geom()), 1);  // Normal: one empty morph
    // Templates may share command objects: the pointers themselves are equal, so changing one
    // command would alter each template that lists it.
    EXPECT_EQ(GlobalTemplateData[2].ppCommand[0], GlobalTemplateData[1].ppCommand[0]);
    EXPECT_EQ(GlobalTemplateData[2].ppCommand[1], GlobalTemplateData[0].ppCommand[0]);
}

TEST(Sorvel, BuiltInTablesAreNeverWrittenAndBlocksAreIndependent) {
    auto snapshot = [] {
        std::vector<unsigned char> s;
        auto add = [&](const void* p, size_t n) {
            s.insert(s.end(), static_cast<const unsigned char*>(p), static_cast<const unsigned char*>(p) + n);
        };
        add(pROMGeomData->pVertex, 12 * 143);
        add(pROMGeomData->pTexUV, 8 * 143);
        add(pROMGeomData->pGroup, sizeof(SRVLAGroup) * 13);
        for (int k = 0; k < SRVLA_TEMPLATE_COUNT; ++k)
            for (int c = 0; c < GlobalTemplateData[k].nCommand; ++c) {
                const SRVLACommand* cmd = GlobalTemplateData[k].ppCommand[c];
                // The two command structs differ in layout, so the type decides how many bytes
                // belong to the snapshot.
                add(cmd, cmd->type == 0 ? sizeof(SRVLADeformCommand) : sizeof(SRVLAMorphCommand));
            }
        return s;
    };
    const auto before = snapshot();
    // SorvelInit at the top of each round discards the previous result, so 200 rounds must end
    // where one would; the repetition gives the two threads time to overlap.
    auto run = [](float w, std::vector<float>* out) {
        GeomBlock b;
        for (int k = 0; k < 200; ++k) {
            SorvelInit(b.geom());
            for (unsigned t = 0; t < 16; ++t) SRVLACMorphGeomWithROM(t, w, b.geom());
        }
        *out = vertices(b.geom());
    };
    std::vector<float> a1, a2, s1, s2;
    // The reference results are computed one after the other, before any thread starts. Equality
    // is exact because both ways perform the same arithmetic.
    run(0.7f, &s1);
    run(-0.4f, &s2);
    std::thread t1(run, 0.7f, &a1), t2(run, -0.4f, &a2);
    // Both threads must have finished before their output vectors and the built-in tables are
    // read.
    t1.join();
    t2.join();
    EXPECT_EQ(a1, s1);
    EXPECT_EQ(a2, s2);
    EXPECT_EQ(snapshot(), before);
}

TEST(Sorvel, CopiedBlockPointsIntoItself) {
    GeomBlock a, b;
    // Morphing first makes the source differ from a freshly initialised block, so the vertex
    // comparison proves that the data was really copied.
    SRVLACMorphGeomWithROM(0, 1.0f, a.geom());
    a->fAngle = 0.25f;
    a->uFlags = 3;
    ASSERT_EQ(SRVLACCopyGeomData(b.geom(), a.geom(), a.bytes), 1);
    auto* base = reinterpret_cast<unsigned char*>(b.geom());
    // The copy's pointers must be rebased onto its own block; copied verbatim they would still
    // refer to the source and dangle once it is freed.
    EXPECT_GE(reinterpret_cast<unsigned char*>(b->pVertex), base);
    EXPECT_LT(reinterpret_cast<unsigned char*>(b->pVertex), base + b.bytes);
    EXPECT_EQ(std::memcmp(b->pVertex, a->pVertex, 12 * 143), 0);
    EXPECT_EQ(b->fAngle, 0.25f);
    // The angle travels with the copy but the flags do not: 3 in the source arrives as 0.
    EXPECT_EQ(b->uFlags, 0u);
    // A size 8 bytes short of the block is refused with 0.
    EXPECT_EQ(SRVLACCopyGeomData(b.geom(), a.geom(), a.bytes - 8), 0);
    SRVLACMorphGeomWithROM(0, 1.0f, a.geom());
    b->pTexUV[0] = 5;
    SRVLACResetTextureUV(b.geom());
    EXPECT_EQ(b->pTexUV[0], pROMGeomData->pTexUV[0]);
}
