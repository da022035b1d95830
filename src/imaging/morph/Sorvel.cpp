/*
 * Lays the mesh, its groups and its morph offsets out behind a header in one block and moves the
 * vertices by commands. SorvelInit has to come first, as it sets the pointers that everything else
 * follows. A template runs through ApplyCommand, which sends each record either to the deform path
 * (region, then groups, then move, turn or scale) or to the morph path. The two paths share
 * pVertex, which holds final positions with the accumulated morph offsets already added. Group
 * boxes are kept in step with the vertices because they supply the pivots and sizes for later
 * commands.
 */
#include "imaging/morph/Sorvel.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "imaging/morph/FaceMeshData.h"

namespace {

// Where the arrays of a geometry block start, from the real size and alignment of each record.
struct BlockLayout {
    // Byte distances from the start of the block, not pointers, so one layout serves a block at
    // any address.
    std::size_t vertex, texUV, group, offset, total;
};

// Rounds n up to a multiple of a: 61 with a = 8 gives 68 / 8 * 8 = 64, and 64 stays 64. Integer
// division does the rounding, so a must not be 0.
constexpr std::size_t alignUp(std::size_t n, std::size_t a) { return (n + a - 1) / a * a; }

// Both the size calculation and SRVLATInitGlobals take their numbers from here, so the size a
// caller allocates and the places where the arrays are put cannot drift apart. A new array has to
// be added here and given its pointer there.
BlockLayout layoutFor(int nVertex, int nGroup) {
    BlockLayout l{};
    std::size_t off = sizeof(SRVLAGeometry);
    l.vertex = alignUp(off, alignof(float));
    off = l.vertex + sizeof(float) * 3 * static_cast<std::size_t>(nVertex);
    l.texUV = alignUp(off, alignof(float));
    off = l.texUV + sizeof(float) * 2 * static_cast<std::size_t>(nVertex);
    l.group = alignUp(off, alignof(SRVLAGroup));
    off = l.group + sizeof(SRVLAGroup) * static_cast<std::size_t>(nGroup);
    l.offset = alignUp(off, alignof(float));
    off = l.offset + sizeof(float) * 2 * static_cast<std::size_t>(nVertex);
    l.total = alignUp(off, alignof(SRVLAGeometry));
    return l;
}

bool romComplete() {
    const SRVLAGeomData* rom = pROMGeomData;
    return rom && rom->pVertex && rom->pTexUV && rom->pIndex && rom->pGroup;
}

bool aligned(const void* p) {
    return reinterpret_cast<std::uintptr_t>(p) % alignof(SRVLAGeometry) == 0;
}

// The bottom row of the model square stretches further when the boundary is scaled, so that
// neck and shoulders stay covered below a scaled face.
bool isBottomRow(int v) {
    return v == 120 || v == 121 || (v >= 123 && v <= 126) || v == 128;
}

bool validGroup(const SRVLAGeometry* g, int group) {
    return g && group >= 0 && group < g->nGroup;
}

// Takes the morph displacement out of x and y while pAccmOffset keeps its values. Pair it with
// addOffsets, otherwise pVertex no longer holds the final positions; z has no offset.
void subtractOffsets(SRVLAGeometry* g) {
    for (int i = 0; i < g->nVertex; ++i) {
        g->pVertex[3 * i] -= g->pAccmOffset[2 * i];
        g->pVertex[3 * i + 1] -= g->pAccmOffset[2 * i + 1];
    }
}

void addOffsets(SRVLAGeometry* g) {
    for (int i = 0; i < g->nVertex; ++i) {
        g->pVertex[3 * i] += g->pAccmOffset[2 * i];
        g->pVertex[3 * i + 1] += g->pAccmOffset[2 * i + 1];
    }
}

// Turns a signed amount into a factor that stays positive: 50 gives 1.1 and -50 gives 1 / 1.1,
// about 0.909. Opposite amounts therefore cancel out, and 0 gives exactly 1.
float scaleFactor(float a) {
    float s = 1.0f + std::fabs(a) * 0.002f;
    return a < 0 ? 1.0f / s : s;
}

// Radians, with the sign reversed: 10 gives -0.0245, which is pi / 128. SRVLATRotateGroup turns
// clockwise (y up) for a positive angle, so a positive amount turns counter-clockwise.
float turnAngle(float a) { return a / -10.0f * 0.0078125f * 3.141593f; }

}  // namespace

int SorvelCalculateNeededMemorySize() {
    if (!romComplete()) return 0;
    return static_cast<int>(layoutFor(pROMGeomData->nVertex, pROMGeomData->nGroup).total);
}

// Uses memmove, so overlapping ranges are allowed. A null pointer or a byte count of 0 or less
// makes it do nothing.
void m_copy(void* dst, const void* src, int bytes) {
    if (dst && src && bytes > 0) std::memmove(dst, src, static_cast<std::size_t>(bytes));
}

// Writes counts and pointers but leaves the array contents alone, which is what lets
// SRVLACCopyGeomData run it over a filled block. It also clears uFlags, so a flag such as
// SRVLA_FLAG_BOUND_CHECK has to be set after this call. The built-in mesh must be present; callers
// check that first.
void SRVLATInitGlobals(SRVLAGeometry* g) {
    const SRVLAGeomData* rom = pROMGeomData;
    BlockLayout l = layoutFor(rom->nVertex, rom->nGroup);
    auto* base = reinterpret_cast<unsigned char*>(g);
    g->nVertex = rom->nVertex;
    g->pVertex = reinterpret_cast<float*>(base + l.vertex);
    g->pTexUV = reinterpret_cast<float*>(base + l.texUV);
    g->nIndex = rom->nIndex;
    g->pIndex = rom->pIndex;
    g->nGroup = rom->nGroup;
    g->pGroup = reinterpret_cast<SRVLAGroup*>(base + l.group);
    g->pAccmOffset = reinterpret_cast<float*>(base + l.offset);
    g->uFlags = 0;
}

void SRVLATResetGlobalsTextureUV(SRVLAGeometry* g) {
    std::memcpy(g->pTexUV, pROMGeomData->pTexUV, sizeof(float) * 2 * g->nVertex);
}

void SRVLATResetGlobalsGenericGeom(SRVLAGeometry* g) {
    const SRVLAGeomData* rom = pROMGeomData;
    std::memcpy(g->pVertex, rom->pVertex, sizeof(float) * 3 * g->nVertex);
    SRVLATResetGlobalsTextureUV(g);
    // Copies the whole record, so pIndex still refers to the shared built-in list.
    // SRVLATInitGroups then measures the boxes, which needs the vertices copied above.
    for (int k = 0; k < g->nGroup; ++k) g->pGroup[k] = rom->pGroup[k];
    SRVLATInitGroups(g);
}

void SRVLATResetGlobalsAccmOffset(SRVLAGeometry* g) {
    std::memset(g->pAccmOffset, 0, sizeof(float) * 2 * g->nVertex);
}

// Measures each box from the current vertices: x from -20 to 60 gives centre 20 and half width 40.
void SRVLATInitGroups(SRVLAGeometry* g) {
    for (int k = 0; k < g->nGroup; ++k) {
        SRVLAGroup& grp = g->pGroup[k];
        // An empty group keeps its old box; going on would add +infinity to -infinity and store
        // NaN as the centre.
        if (grp.count <= 0) continue;
        float x0 = INFINITY, x1 = -INFINITY, y0 = INFINITY, y1 = -INFINITY;
        for (int j = 0; j < grp.count; ++j) {
            const float* v = g->pVertex + 3 * grp.pIndex[j];
            x0 = std::fmin(x0, v[0]);
            x1 = std::fmax(x1, v[0]);
            y0 = std::fmin(y0, v[1]);
            y1 = std::fmax(y1, v[1]);
        }
        grp.fCenterX = (x1 + x0) * 0.5f;
        grp.fCenterY = (y1 + y0) * 0.5f;
        grp.fHalfWidth = x1 - grp.fCenterX;
        grp.fHalfHeight = y1 - grp.fCenterY;
    }
}

int SorvelInit(SRVLAGeometry* g) {
    if (!g || !aligned(g) || !romComplete()) return 0;
    SRVLATInitGlobals(g);
    SRVLATResetGlobalsGenericGeom(g);
    SRVLATResetGlobalsAccmOffset(g);
    return 1;
}

int SRVLACResetTextureUV(SRVLAGeometry* g) {
    if (!g) return 0;
    SRVLATResetGlobalsTextureUV(g);
    return 1;
}

// After the raw copy the header's pointers still lead into the source block, and SRVLATInitGlobals
// redirects them to the copy's own arrays. Without that step, morphing the copy would change the
// source. Vertices, boxes and offsets come across with the bytes, so both blocks must really hold
// that many.
int SRVLACCopyGeomData(SRVLAGeometry* dst, const SRVLAGeometry* src, int bytes) {
    if (!dst || !src || !aligned(dst) || bytes < SorvelCalculateNeededMemorySize()) return 0;
    m_copy(dst, src, bytes);
    SRVLATInitGlobals(dst);
    return 1;
}

// Does nothing unless SRVLA_FLAG_BOUND_CHECK is set. It clamps the vertices alone; the group's box
// is left to the caller.
void SRVLATGroupBoundCheck(SRVLAGeometry* g, int group) {
    if (!validGroup(g, group) || !(g->uFlags & SRVLA_FLAG_BOUND_CHECK)) return;
    const SRVLAGroup& grp = g->pGroup[group];
    for (int j = 0; j < grp.count; ++j) {
        float* v = g->pVertex + 3 * grp.pIndex[j];
        v[0] = std::fmin(std::fmax(v[0], -256.0f), 255.0f);
        v[1] = std::fmin(std::fmax(v[1], -340.0f), 339.0f);
    }
}

// Scales about the centre of the group's box: with centre 10 and sx 1.1, x = 30 becomes 10 + 20 *
// 1.1 = 32.
void SRVLATScaleGroup(SRVLAGeometry* g, int group, float sx, float sy) {
    if (!validGroup(g, group)) return;
    SRVLAGroup& grp = g->pGroup[group];
    const float cx = grp.fCenterX, cy = grp.fCenterY;
    for (int j = 0; j < grp.count; ++j) {
        const int i = grp.pIndex[j];
        float* v = g->pVertex + 3 * i;
        // The extra stretch is added to the factor, not multiplied in: sy 1.1 becomes 1.8 for
        // these vertices.
        const float f = isBottomRow(i) ? sy + 0.7f : sy;
        v[0] = cx + (v[0] - cx) * sx;
        v[1] = cy + (v[1] - cy) * f;
    }
    SRVLATGroupBoundCheck(g, group);
    // Vertices of the face group may also belong to other groups, so every box is measured again.
    // For other groups, updating their own box by the same factors is enough.
    if (group == SRVLA_GROUP_FACE) {
        SRVLATInitGroups(g);
    } else {
        grp.fHalfWidth *= sx;
        grp.fHalfHeight *= sy;
    }
}

void SRVLATMoveGroup(SRVLAGeometry* g, int group, float dx, float dy, bool scaled) {
    if (!validGroup(g, group)) return;
    // Scaled distances are meant for a boundary of half size 256 by 340 and shrink or grow with
    // the actual one: at half width 128, a dx of 10 moves 5. The group count is tested first
    // because the boundary box is read by index.
    if (scaled && g->nGroup > SRVLA_GROUP_BOUNDARY) {
        const SRVLAGroup& b = g->pGroup[SRVLA_GROUP_BOUNDARY];
        dx = dx * b.fHalfWidth / 256.0f;
        dy = dy * b.fHalfHeight / 340.0f;
    }
    SRVLAGroup& grp = g->pGroup[group];
    for (int j = 0; j < grp.count; ++j) {
        float* v = g->pVertex + 3 * grp.pIndex[j];
        v[0] += dx;
        v[1] += dy;
    }
    SRVLATGroupBoundCheck(g, group);
    if (group == SRVLA_GROUP_FACE) {
        SRVLATInitGroups(g);
    } else {
        grp.fCenterX += dx;
        grp.fCenterY += dy;
    }
}

// Turns the group about its box centre, clockwise for positive t with y up. The centre stays the
// pivot, so a later turn uses the same point unless the box is measured again.
void SRVLATRotateGroup(SRVLAGeometry* g, int group, float t) {
    if (!validGroup(g, group)) return;
    SRVLAGroup& grp = g->pGroup[group];
    const float c = std::cos(t), s = std::sin(t);
    const float cx = grp.fCenterX, cy = grp.fCenterY;
    // Collect the furthest reach to the right and upwards from the pivot, which become the new
    // half sizes. Starting at 0 keeps them from going negative.
    float maxRx = 0, maxRy = 0;
    for (int j = 0; j < grp.count; ++j) {
        float* v = g->pVertex + 3 * grp.pIndex[j];
        const float dx = v[0] - cx, dy = v[1] - cy;
        const float rx = dy * s + dx * c;
        const float ry = dy * c - dx * s;
        v[0] = cx + rx;
        v[1] = cy + ry;
        maxRx = std::fmax(maxRx, rx);
        maxRy = std::fmax(maxRy, ry);
    }
    SRVLATGroupBoundCheck(g, group);
    if (group == SRVLA_GROUP_FACE) {
        SRVLATInitGroups(g);
    } else {
        grp.fHalfWidth = maxRx;
        grp.fHalfHeight = maxRy;
    }
}

// Moves count a tenth of a model unit per amount before boundary scaling, so 50 asks for 5 units.
// An invalid group is skipped silently by the group functions and still answers 1; an unknown op
// is the one refusal.
int DeformSingle(SRVLAGeometry* g, int group, int op, float a) {
    switch (op) {
        case SRVLA_OP_MOVE_X: SRVLATMoveGroup(g, group, 0.1f * a, 0.0f, true); return 1;
        case SRVLA_OP_MOVE_Y: SRVLATMoveGroup(g, group, 0.0f, 0.1f * a, true); return 1;
        case SRVLA_OP_TURN: SRVLATRotateGroup(g, group, turnAngle(a)); return 1;
        case SRVLA_OP_SCALE_X: SRVLATScaleGroup(g, group, scaleFactor(a), 1.0f); return 1;
        case SRVLA_OP_SCALE_Y: SRVLATScaleGroup(g, group, 1.0f, scaleFactor(a)); return 1;
        case SRVLA_OP_SCALE_XY: SRVLATScaleGroup(g, group, scaleFactor(a), scaleFactor(a)); return 1;
        default: return SRVLA_ERROR_COMMAND;
    }
}

// Mirrors sideways moves and turns: amount 20 moves first by +2 and second by -2 before scaling.
// DoDeformCommand passes the subject's left (+x) as first, so a positive amount spreads the pair
// apart. The remaining ops act alike on both.
int DeformPair(SRVLAGeometry* g, int first, int second, int op, float a) {
    switch (op) {
        case SRVLA_OP_MOVE_X:
            SRVLATMoveGroup(g, first, 0.1f * a, 0.0f, true);
            SRVLATMoveGroup(g, second, -0.1f * a, 0.0f, true);
            return 1;
        case SRVLA_OP_TURN:
            SRVLATRotateGroup(g, first, turnAngle(a));
            SRVLATRotateGroup(g, second, -turnAngle(a));
            return 1;
        case SRVLA_OP_MOVE_Y:
        case SRVLA_OP_SCALE_X:
        case SRVLA_OP_SCALE_Y:
        case SRVLA_OP_SCALE_XY:
            DeformSingle(g, first, op, a);
            DeformSingle(g, second, op, a);
            return 1;
        default: return SRVLA_ERROR_COMMAND;
    }
}

int DeformAll(SRVLAGeometry* g, int op, float a) {
    // Brow_r, both eyes, mouth and nose; brow_l (group 0) is not part of "all".
    for (int group = SRVLA_GROUP_BROW_R; group <= SRVLA_GROUP_NOSE; ++group) {
        // Whether an op is refused depends on the op alone, so a refusal comes at the first group,
        // before any vertex has moved.
        int r = DeformSingle(g, group, op, a);
        if (r != 1) return r;
    }
    return 1;
}

int DoDeformCommand(SRVLAGeometry* g, const SRVLADeformCommand* cmd) {
    if (!cmd) return SRVLA_ERROR_COMMAND;
    // The factor scales the amount before the op sees it: with factor 0, a move covers no distance
    // and a scale factor becomes 1.
    const float a = static_cast<float>(cmd->amount) * cmd->factor;
    const int op = cmd->op;
    // An op refused inside a region is dropped: the region still answers 1.
    switch (cmd->region) {
        case SRVLA_REGION_ALL: DeformAll(g, op, a); return 1;
        case SRVLA_REGION_EYES: DeformPair(g, SRVLA_GROUP_EYE_L, SRVLA_GROUP_EYE_R, op, a); return 1;
        case SRVLA_REGION_BROWS: DeformPair(g, SRVLA_GROUP_BROW_L, SRVLA_GROUP_BROW_R, op, a); return 1;
        case SRVLA_REGION_NOSE: DeformSingle(g, SRVLA_GROUP_NOSE, op, a); return 1;
        case SRVLA_REGION_MOUTH: DeformSingle(g, SRVLA_GROUP_MOUTH, op, a); return 1;
        case SRVLA_REGION_EYE_R: DeformSingle(g, SRVLA_GROUP_EYE_R, op, a); return 1;
        case SRVLA_REGION_BROW_R: DeformSingle(g, SRVLA_GROUP_BROW_R, op, a); return 1;
        case SRVLA_REGION_EYE_BROW_R:
            DeformSingle(g, SRVLA_GROUP_EYE_R, op, a);
            DeformSingle(g, SRVLA_GROUP_BROW_R, op, a);
            return 1;
        case SRVLA_REGION_EYE_L: DeformSingle(g, SRVLA_GROUP_EYE_L, op, a); return 1;
        case SRVLA_REGION_BROW_L: DeformSingle(g, SRVLA_GROUP_BROW_L, op, a); return 1;
        case SRVLA_REGION_EYE_BROW_L:
            DeformSingle(g, SRVLA_GROUP_EYE_L, op, a);
            DeformSingle(g, SRVLA_GROUP_BROW_L, op, a);
            return 1;
        case SRVLA_REGION_CONTOUR:
            // The contour is deformed without its morph displacement, which goes back on unchanged
            // afterwards. Otherwise a scale or turn would also alter the displacement, and
            // pAccmOffset would no longer match what is in pVertex.
            subtractOffsets(g);
            DeformSingle(g, SRVLA_GROUP_CONTOUR, op, a);
            addOffsets(g);
            return 1;
        default: return SRVLA_ERROR_COMMAND;
    }
}

// Adds to the offsets already there, so running the same morph twice doubles it. The old total has
// to leave the vertices before the loop changes pAccmOffset, and the new total goes on once at the
// end. For example, strength 0.5 and half width 200 give kx = 200; weight 128 gives f = 0.5, so a
// target dx of 0.1 adds 10 units.
int SRVLATargetMorphWithWeight(SRVLAGeometry* g, const SRVLAMorphCommand* cmd) {
    if (!g || !cmd) return SRVLA_ERROR_COMMAND;
    subtractOffsets(g);
    const SRVLAGroup& faceBox = g->pGroup[SRVLA_GROUP_FACE];
    const float kx = cmd->strength * 2.0f * faceBox.fHalfWidth;
    const float ky = cmd->strength * 2.0f * faceBox.fHalfHeight;
    const SRVLAMorphTargetData* rom = pROMMorphTargetData;
    // Limited by the command, the built-in table and the size of the weights array, so neither
    // array is read past its end. A count of 0 or less applies no target.
    int n = cmd->count < rom->count ? cmd->count : rom->count;
    if (n > SRVLA_MORPH_TARGET_COUNT) n = SRVLA_MORPH_TARGET_COUNT;
    for (int k = 0; k < n; ++k) {
        const int w = cmd->weights[k];
        if (w == 0) continue;
        const float f = static_cast<float>(w) / 256.0f;
        const SRVLAMorphTarget& t = rom->pTarget[k];
        for (int j = 0; j < t.count; ++j) {
            const int i = t.pIndex[j];
            if (i < 0 || i >= g->nVertex) continue;
            g->pAccmOffset[2 * i] += f * t.pVertex[2 * j] * kx;
            g->pAccmOffset[2 * i + 1] += f * t.pVertex[2 * j + 1] * ky;
        }
    }
    addOffsets(g);
    return 1;
}

// The casts trust the type field, so a record must really be the struct its type names. A null
// command answers SRVLA_ERROR_COMMAND, an unknown type 0.
int ApplyCommand(SRVLAGeometry* g, const SRVLACommand* cmd) {
    if (!cmd) return SRVLA_ERROR_COMMAND;
    switch (cmd->type) {
        case SRVLA_COMMAND_DEFORM: return DoDeformCommand(g, static_cast<const SRVLADeformCommand*>(cmd));
        case SRVLA_COMMAND_MORPH:
            return SRVLATargetMorphWithWeight(g, static_cast<const SRVLAMorphCommand*>(cmd));
        default: return 0;
    }
}

// Commands run in order, each on the result of the one before, and a refused one does not stop the
// rest. The answer is that of the last command.
int SRVLATApplyTemplate(SRVLAGeometry* g, const SRVLATemplate* tmpl) {
    if (!g || !tmpl || !tmpl->ppCommand) return 0;
    int r = 0;
    for (int k = 0; k < tmpl->nCommand; ++k) r = ApplyCommand(g, tmpl->ppCommand[k]);
    return r;
}

int SRVLACMorphGeom(const SRVLATemplate* tmpl, SRVLAGeometry* g) {
    if (!tmpl || !g || tmpl->nCommand <= 0 || !tmpl->ppCommand) return 0;
    // Any non-zero answer counts as applied, and that includes SRVLA_ERROR_COMMAND.
    return SRVLATApplyTemplate(g, tmpl) != 0 ? 1 : 0;
}

int SRVLACMorphGeomWithROM(unsigned index, float weight, SRVLAGeometry* g) {
    // The index is unsigned, so a negative value passed in becomes huge and is turned away by the
    // same test.
    if (index > 15 || !g || !GlobalTemplateData) return 0;
    const SRVLATemplate& tmpl = GlobalTemplateData[index];
    if (tmpl.nCommand <= 0 || !tmpl.ppCommand) return 0;
    // The weight goes into copies of the commands: the built-in tables stay untouched.
    int r = 0;
    for (int k = 0; k < tmpl.nCommand; ++k) {
        const SRVLACommand* cmd = tmpl.ppCommand[k];
        if (cmd && cmd->type == SRVLA_COMMAND_DEFORM) {
            SRVLADeformCommand c = *static_cast<const SRVLADeformCommand*>(cmd);
            // Replaces the stored factor instead of multiplying it. The copy lives on the stack
            // for this one call, so calls with different weights do not affect each other.
            c.factor = weight;
            r = ApplyCommand(g, &c);
        } else if (cmd && cmd->type == SRVLA_COMMAND_MORPH) {
            SRVLAMorphCommand c = *static_cast<const SRVLAMorphCommand*>(cmd);
            c.strength = weight;
            r = ApplyCommand(g, &c);
        } else {
            r = ApplyCommand(g, cmd);
        }
    }
    return r != 0 ? 1 : 0;
}
