/*
 * Carves a caller-supplied buffer into ten fixed-size blocks and keeps a triangle mesh in them.
 * Init must come first, because it clears the flags that mark blocks as taken. CreateGeom then
 * places the mesh record in one block, and the setters copy vertices, UVs and indices into chunks,
 * each a contiguous run of blocks. The texture is held only as a pointer, so the caller's image
 * must outlive the drawing. The rasteriser reads corners back through GetVertex.
 */
#include "imaging/raster/KX2Geometry.h"

#include <cstdint>
#include <cstring>
#include <new>

static_assert(KX2_BLOCK_OFFSET + KX2_BLOCK_COUNT * KX2_BLOCK_SIZE <= KX2_WORK_AREA_SIZE);
static_assert(KX2_BLOCK_SIZE % 8 == 0 && KX2_BLOCK_OFFSET % 8 == 0);
static_assert(sizeof(KX2Geometry) <= KX2_BLOCK_SIZE);

namespace {

// Free has to be 0 so that Init's memset frees every block. First and follow let a run be released
// from its start address without storing its length.
enum : int { kFree = 0, kFirst = 1, kFollow = 2 };

int* flagsOf(void* work) { return static_cast<int*>(work); }
unsigned char* blockAt(void* work, int j) {
    return static_cast<unsigned char*>(work) + KX2_BLOCK_OFFSET + KX2_BLOCK_SIZE * j;
}

}  // namespace

// Needs an 8-byte aligned buffer of at least KX2_WORK_AREA_SIZE bytes. Pointers obtained from the
// area before this call are void afterwards.
int KX2Obj_Init(void* work) {
    if (!work || reinterpret_cast<std::uintptr_t>(work) % 8 != 0) return KX2_ERR_ARGUMENT;
    std::memset(work, 0, KX2_WORK_AREA_SIZE);
    return KX2_OK;
}

// First fit over contiguous blocks. Sizes round up, so 2500 bytes take (2500 + 1015) / 1016 = 3
// blocks flagged 1, 2, 2, and zero bytes still take one. Null can also mean that enough blocks are
// free but not side by side.
void* KX2Mem_Alloc(void* work, std::size_t bytes) {
    if (!work) return nullptr;
    std::size_t k = bytes == 0 ? 1 : (bytes + KX2_BLOCK_SIZE - 1) / KX2_BLOCK_SIZE;
    if (k > static_cast<std::size_t>(KX2_BLOCK_COUNT)) return nullptr;
    int* flags = flagsOf(work);
    const int n = static_cast<int>(k);
    for (int j = 0; j + n <= KX2_BLOCK_COUNT; ++j) {
        bool free = true;
        for (int i = j; i < j + n && free; ++i) free = flags[i] == kFree;
        if (!free) continue;
        flags[j] = kFirst;
        for (int i = j + 1; i < j + n; ++i) flags[i] = kFollow;
        return blockAt(work, j);
    }
    return nullptr;
}

// Only the exact start address of a block matches; another pointer changes nothing. The release
// runs on over follow blocks and stops at the next free or first one, so a neighbouring allocation
// stays intact.
void KX2Mem_Free(void* work, void** slot) {
    if (!work || !slot || !*slot) return;
    int* flags = flagsOf(work);
    for (int j = 0; j < KX2_BLOCK_COUNT; ++j) {
        if (blockAt(work, j) != *slot) continue;
        flags[j] = kFree;
        for (int i = j + 1; i < KX2_BLOCK_COUNT && flags[i] == kFollow; ++i) flags[i] = kFree;
        *slot = nullptr;
        return;
    }
}

int KX2Chunk_CreateChunkBuffer(void* work, KX2ChunkBuffer* chunk, std::size_t bytes) {
    // A chunk that still owns data is refused, as overwriting the pointer would lose its blocks.
    if (!work || !chunk || bytes == 0 || chunk->data) return KX2_ERR_ARGUMENT;
    void* p = KX2Mem_Alloc(work, bytes);
    if (!p) return KX2_ERR_FULL;
    chunk->data = p;
    chunk->capacity = static_cast<unsigned>(bytes);
    chunk->count = 0;
    chunk->elementSize = 0;
    chunk->bytes = 0;
    return KX2_OK;
}

void KX2Chunk_DestroyChunkBuffer(void* work, KX2ChunkBuffer* chunk) {
    if (!chunk) return;
    chunk->count = chunk->elementSize = chunk->bytes = chunk->capacity = 0;
    if (work) KX2Mem_Free(work, &chunk->data);
    chunk->data = nullptr;
}

// Reuses the present blocks when their capacity is enough. Otherwise the old run is released
// before a new one is sought, so its blocks are available again, but a KX2_ERR_FULL at that point
// leaves the chunk empty. Null data reserves the space without writing to it.
int KX2Chunk_SetChunkData(void* work, KX2ChunkBuffer* chunk, unsigned count, unsigned elementSize,
                          const void* data) {
    if (!work || !chunk || count == 0 || elementSize == 0) return KX2_ERR_ARGUMENT;
    const std::size_t need = static_cast<std::size_t>(count) * elementSize;
    if (need > KX2_WORK_AREA_SIZE) return KX2_ERR_FULL;
    if (chunk->capacity < need || !chunk->data) {
        KX2Chunk_DestroyChunkBuffer(work, chunk);
        const int r = KX2Chunk_CreateChunkBuffer(work, chunk, need);
        if (r != KX2_OK) return r;
    }
    chunk->count = count;
    chunk->elementSize = elementSize;
    chunk->bytes = static_cast<unsigned>(need);
    if (data) std::memcpy(chunk->data, data, need);
    return KX2_OK;
}

void KX2Chunk_GetChunkData(const KX2ChunkBuffer* chunk, unsigned index, void** out) {
    if (!out) return;
    *out = nullptr;
    if (!chunk || !chunk->data || index >= chunk->count) return;
    *out = static_cast<unsigned char*>(chunk->data) + static_cast<std::size_t>(index) * chunk->elementSize;
}

// The slot must be null or hold a geometry of this same work area, since an existing one is
// destroyed first.
int KX2Geom_CreateGeom(void* work, KX2Geometry** slot) {
    if (!work || !slot) return KX2_ERR_ARGUMENT;
    if (*slot) KX2Geom_DestroyGeom(work, slot);
    void* p = KX2Mem_Alloc(work, sizeof(KX2Geometry));
    if (!p) return KX2_ERR_FULL;
    auto* g = new (p) KX2Geometry{};
    g->kind = 1;
    *slot = g;
    return KX2_OK;
}

// Releases the chunks before the record, because their pointers live in it.
void KX2Geom_DestroyGeom(void* work, KX2Geometry** slot) {
    if (!work || !slot || !*slot) return;
    KX2Geometry* g = *slot;
    KX2Chunk_DestroyChunkBuffer(work, &g->vertices);
    KX2Chunk_DestroyChunkBuffer(work, &g->attribute);
    KX2Chunk_DestroyChunkBuffer(work, &g->texUV);
    KX2Chunk_DestroyChunkBuffer(work, &g->triangles);
    void* p = g;
    KX2Mem_Free(work, &p);
    *slot = nullptr;
}

int KX2Geom_SetMeshData(void* work, KX2Geometry* g, int vertexCount, const float* vertices,
                        int triangleCount, const unsigned* indices) {
    if (!work || !g || !vertices || !indices || vertexCount <= 0 || triangleCount <= 0)
        return KX2_ERR_ARGUMENT;
    const std::size_t n = static_cast<std::size_t>(triangleCount) * 3;
    // All indices are checked before anything is stored, so a bad one leaves the old mesh in
    // place.
    for (std::size_t i = 0; i < n; ++i)
        if (indices[i] >= static_cast<unsigned>(vertexCount)) return KX2_ERR_TRIANGLE;
    int r = KX2Chunk_SetChunkData(work, &g->vertices, static_cast<unsigned>(vertexCount), 12, vertices);
    if (r != KX2_OK) return r;
    return KX2Chunk_SetChunkData(work, &g->triangles, static_cast<unsigned>(triangleCount), 12, indices);
}

// The count need not match the vertex count; GetVertex reports vertices past it as having no UV.
int KX2Geom_SetVertexUV(void* work, KX2Geometry* g, int count, const float* uv) {
    if (!work || !g || !uv || count <= 0) return KX2_ERR_ARGUMENT;
    return KX2Chunk_SetChunkData(work, &g->texUV, static_cast<unsigned>(count), 8, uv);
}

int KX2Geom_SetMaterialTexture(void* work, KX2Geometry* g, const KX2Image* texture) {
    if (!work || !g || !texture || texture->format < 0 || texture->format > 8) return KX2_ERR_ARGUMENT;
    g->texture = texture;
    return KX2_OK;
}

int KX2Geom_SetMaterialOpacity(void* work, KX2Geometry* g, unsigned value) {
    if (!work || !g) return KX2_ERR_ARGUMENT;
    g->opacity = value & 0xFFu;
    return KX2_OK;
}

int KX2Geom_EnableMaterialOpacity(void* work, KX2Geometry* g, bool on) {
    if (!work || !g) return KX2_ERR_ARGUMENT;
    g->flags = on ? (g->flags | 1u) : (g->flags & ~1u);
    return KX2_OK;
}

// Gives 0 when an argument or the vertex data is missing. Absent optional parts leave zeros and a
// clear flag bit.
int KX2Geom_GetVertex(const KX2Geometry* g, unsigned index, KX2Vertex* out) {
    if (!g || !out || !g->vertices.data) return 0;
    if (index >= g->vertices.count) return KX2_ERR_VERTEX;
    const float* p = static_cast<const float*>(g->vertices.data) + 3 * static_cast<std::size_t>(index);
    *out = KX2Vertex{};
    out->x = p[0];
    out->y = p[1];
    out->z = p[2];
    if (g->attribute.data && index < g->attribute.count) {
        out->flags |= KX2_VERTEX_HAS_ATTRIBUTE;
        std::memcpy(&out->attribute, static_cast<const unsigned char*>(g->attribute.data) + 4 * index, 4);
    }
    if (g->texUV.data && index < g->texUV.count) {
        out->flags |= KX2_VERTEX_HAS_UV;
        const float* t = static_cast<const float*>(g->texUV.data) + 2 * static_cast<std::size_t>(index);
        out->u = t[0];
        out->v = t[1];
    }
    return KX2_OK;
}
