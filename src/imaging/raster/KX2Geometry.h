#pragma once
// The rasteriser's work area (a caller-provided buffer of KX2_WORK_AREA_SIZE bytes with its own
// block allocator) and the mesh geometry built inside it.
#include <cstddef>
#include "imaging/raster/KX2Image.h"

inline constexpr int KX2_WORK_AREA_SIZE = 10240;
inline constexpr int KX2_BLOCK_COUNT = 10;
// Blocks are 8-byte aligned so that pointer-holding records can live in them.
inline constexpr int KX2_BLOCK_SIZE = 1016;
inline constexpr int KX2_BLOCK_OFFSET = 40;  // ten int block flags come first
// The work area must be aligned like this (declare it alignas(KX2_WORK_AREA_ALIGN)).
inline constexpr std::size_t KX2_WORK_AREA_ALIGN = alignof(std::max_align_t);

// Result codes.
enum : int {
    KX2_OK = 1,
    KX2_ERR_VERTEX = -1,    // vertex index beyond the gathered vertices
    KX2_ERR_TRIANGLE = -2,  // triangle index not below the vertex count
    KX2_ERR_FULL = -4,      // work area has no free run of blocks
    KX2_ERR_ARGUMENT = -5,  // missing or bad argument
};

struct KX2ChunkBuffer {
    unsigned count;
    unsigned elementSize;
    unsigned bytes;
    unsigned capacity;
    void* data;
};

struct KX2Geometry {
    unsigned kind;  // 1
    const KX2Image* texture;
    unsigned flags;    // bit 0: material opacity on
    unsigned opacity;  // a byte
    KX2ChunkBuffer vertices;   // x, y, z floats
    KX2ChunkBuffer attribute;  // 4 bytes per vertex, never filled
    KX2ChunkBuffer texUV;      // u, v floats
    KX2ChunkBuffer triangles;  // three vertex indices
};

enum : unsigned {
    KX2_VERTEX_HAS_ATTRIBUTE = 1u,
    KX2_VERTEX_HAS_UV = 2u,
};

struct KX2Vertex {
    float x;
    float y;
    float z;
    unsigned flags;
    unsigned attribute;
    float u;
    float v;
};

int KX2Obj_Init(void* work);

void* KX2Mem_Alloc(void* work, std::size_t bytes);
void KX2Mem_Free(void* work, void** slot);

int KX2Chunk_CreateChunkBuffer(void* work, KX2ChunkBuffer* chunk, std::size_t bytes);
int KX2Chunk_SetChunkData(void* work, KX2ChunkBuffer* chunk, unsigned count, unsigned elementSize,
                          const void* data);
void KX2Chunk_DestroyChunkBuffer(void* work, KX2ChunkBuffer* chunk);
void KX2Chunk_GetChunkData(const KX2ChunkBuffer* chunk, unsigned index, void** out);

int KX2Geom_CreateGeom(void* work, KX2Geometry** slot);
void KX2Geom_DestroyGeom(void* work, KX2Geometry** slot);
int KX2Geom_SetMeshData(void* work, KX2Geometry* geom, int vertexCount, const float* vertices,
                        int triangleCount, const unsigned* indices);
int KX2Geom_SetVertexUV(void* work, KX2Geometry* geom, int count, const float* uv);
int KX2Geom_SetMaterialTexture(void* work, KX2Geometry* geom, const KX2Image* texture);
int KX2Geom_SetMaterialOpacity(void* work, KX2Geometry* geom, unsigned value);
int KX2Geom_EnableMaterialOpacity(void* work, KX2Geometry* geom, bool on);
int KX2Geom_GetVertex(const KX2Geometry* geom, unsigned index, KX2Vertex* out);
