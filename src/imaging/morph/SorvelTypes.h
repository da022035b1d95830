#pragma once
// Records of the face-mesh morph engine. The geometry block lives in caller memory; the built-in
// tables (mesh, groups, morph targets, templates) are constant and shared by every block.

// A group of mesh vertices with its bounding box (centre and half sizes, model space).
struct SRVLAGroup {
    int count;
    const int* pIndex;  // built-in vertex list, shared
    float fCenterX;
    float fCenterY;
    float fHalfWidth;
    float fHalfHeight;
};

// Header of a geometry block; its arrays follow it inside the same block
// (vertices, texture coordinates, groups, accumulated offsets).
struct SRVLAGeometry {
    int nVertex;
    float* pVertex;       // x, y, z per vertex
    float* pTexUV;        // u, v per vertex
    int nIndex;           // three per triangle
    const int* pIndex;    // built-in triangle list, shared, never copied
    int nGroup;
    SRVLAGroup* pGroup;
    float* pAccmOffset;   // accumulated morph offset (dx, dy) per vertex
    unsigned uFlags;      // SRVLA_FLAG_*
    float fCenterX;       // turning centre
    float fCenterY;
    float fAngle;         // radians
    int nWidth;           // image size of the last fitting
    int nHeight;
};

enum : unsigned {
    SRVLA_FLAG_BOUND_CHECK = 1u,  // clamp moved vertices to the model square
    SRVLA_FLAG_ROTATE = 2u,       // fit with rotation
};

// Group indices of the built-in mesh. _l is the subject's left (image right, +x).
enum SRVLAGroupIndex : int {
    SRVLA_GROUP_BROW_L = 0,
    SRVLA_GROUP_BROW_R = 1,
    SRVLA_GROUP_EYE_L = 2,
    SRVLA_GROUP_EYE_R = 3,
    SRVLA_GROUP_MOUTH = 4,
    SRVLA_GROUP_NOSE = 5,
    SRVLA_GROUP_FACE = 6,
    SRVLA_GROUP_FACE_L = 7,
    SRVLA_GROUP_FACE_R = 8,
    SRVLA_GROUP_FACE_T = 9,
    SRVLA_GROUP_FACE_B = 10,
    SRVLA_GROUP_BOUNDARY = 11,
    SRVLA_GROUP_CONTOUR = 12,
    SRVLA_GROUP_COUNT = 13,
};

// The built-in mesh as a whole.
struct SRVLAGeomData {
    int nVertex;
    const float* pVertex;   // x, y, z per vertex
    const float* pTexUV;    // u, v per vertex
    int nIndex;
    const int* pIndex;
    int nGroup;
    const SRVLAGroup* pGroup;
};

// One morph target: per listed vertex a (dx, dy) in fractions of the face size.
struct SRVLAMorphTarget {
    int count;
    const int* pIndex;
    const float* pVertex;  // dx, dy per listed vertex
};

struct SRVLAMorphTargetData {
    int count;
    const SRVLAMorphTarget* pTarget;
};

enum : int {
    SRVLA_MORPH_TARGET_COUNT = 28,
    SRVLA_COMMAND_DEFORM = 0,
    SRVLA_COMMAND_MORPH = 1,
    SRVLA_ERROR_COMMAND = -701,
};

// Common head of every command record: the type tells which record it is.
struct SRVLACommand {
    int type;
};

// Deform: op applied to the groups of a region with amount x factor.
struct SRVLADeformCommand : SRVLACommand {
    int region;
    int op;
    int amount;
    float factor;
};

// Morph: weighted sum of the morph targets (weights in 1/256), times strength.
struct SRVLAMorphCommand : SRVLACommand {
    int count;
    int weights[SRVLA_MORPH_TARGET_COUNT];
    float strength;
};

struct SRVLATemplate {
    int nCommand;
    const SRVLACommand* const* ppCommand;
};

// Deform regions and ops.
enum SRVLADeformRegion : int {
    SRVLA_REGION_ALL = 0,
    SRVLA_REGION_EYES = 1,
    SRVLA_REGION_BROWS = 2,
    SRVLA_REGION_NOSE = 3,
    SRVLA_REGION_MOUTH = 4,
    SRVLA_REGION_EYE_R = 5,
    SRVLA_REGION_BROW_R = 6,
    SRVLA_REGION_EYE_BROW_R = 7,
    SRVLA_REGION_EYE_L = 8,
    SRVLA_REGION_BROW_L = 9,
    SRVLA_REGION_EYE_BROW_L = 10,
    SRVLA_REGION_CONTOUR = 12,
};

enum SRVLADeformOp : int {
    SRVLA_OP_MOVE_X = 0,
    SRVLA_OP_MOVE_Y = 1,
    SRVLA_OP_TURN = 2,
    SRVLA_OP_SCALE_X = 3,
    SRVLA_OP_SCALE_Y = 4,
    SRVLA_OP_SCALE_XY = 6,
};
