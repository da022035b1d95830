#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "imaging/morph/FaceMeshData.h"
#include "imaging/raster/KX2Draw.h"

namespace {

// A heap image of exactly its pixel bytes, so reads past it are AddressSanitizer errors.
struct Img {
    Img(int w, int h, int format, unsigned char fill = 0) {
        const int pb = KX2ImagePixelBytes(format);
        bytes = static_cast<size_t>(w) * h * pb;
        data.reset(static_cast<unsigned char*>(std::malloc(bytes)));
        std::memset(data.get(), fill, bytes);
        KX2ImageWrapKX2Image(&img, w, h, format, data.get());
    }
    unsigned char* at(int x, int y) { return data.get() + (static_cast<size_t>(y) * img.width + x) * img.pixelBytes; }
    size_t bytes;
    std::unique_ptr<unsigned char, decltype(&std::free)> data{nullptr, &std::free};
    KX2Image img{};
};

struct Work {
    alignas(KX2_WORK_AREA_ALIGN) unsigned char area[KX2_WORK_AREA_SIZE];
};

// Format-7 texture whose texel (x, y) holds (x, y, x + y, 255).
Img gradient(int w, int h) {
    Img t(w, h, 7);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            unsigned char* p = t.at(x, y);
            p[0] = static_cast<unsigned char>(x);
            p[1] = static_cast<unsigned char>(y);
            p[2] = static_cast<unsigned char>(x + y);
            p[3] = 255;
        }
    return t;
}

int draw(const KX2Image& tex, KX2Image& target, const std::vector<float>& xy, const std::vector<float>& uv,
         const std::vector<unsigned>& idx, int mode, int cull) {
    Work w;
    std::vector<float> v;
    for (size_t i = 0; i < xy.size() / 2; ++i) v.insert(v.end(), {xy[2 * i], xy[2 * i + 1], 0.0f});
    return KX2IndexTextureMap(w.area, &tex, &target, static_cast<int>(xy.size() / 2), v.data(), uv.data(),
                              static_cast<int>(idx.size() / 3), idx.data(), mode, cull);
}

// Coverage of a draw: which pixels of a zeroed format-7 target got the white texture.
std::vector<int> coverage(int w, int h, const std::vector<float>& xy, const std::vector<unsigned>& idx,
                          int cull = 0) {
    Img white(8, 8, 7, 255), target(w, h, 7);
    std::vector<float> uv(xy.size(), 0.5f);
    draw(white.img, target.img, xy, uv, idx, KX2_MODE_GRID, cull);
    std::vector<int> c(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) c[static_cast<size_t>(y) * w + x] = target.at(x, y)[0] == 255;
    return c;
}

std::vector<int> coveredRows(const std::vector<int>& c, int w) {
    std::vector<int> rows;
    for (size_t y = 0; y < c.size() / w; ++y)
        for (int x = 0; x < w; ++x)
            if (c[y * w + x]) {
                rows.push_back(static_cast<int>(y));
                break;
            }
    return rows;
}

}  // namespace

TEST(KX2Raster, WorkAreaHoldsTheFaceMeshAndRefusesBiggerOnes) {
    Work w;
    ASSERT_EQ(KX2Obj_Init(w.area), 1);
    KX2Geometry* g = nullptr;
    ASSERT_EQ(KX2Geom_CreateGeom(w.area, &g), 1);
    std::vector<float> v(3 * 143, 1.0f), uv(2 * 143, 0.5f);
    const auto* idx = reinterpret_cast<const unsigned*>(pROMGeomData->pIndex);
    EXPECT_EQ(KX2Geom_SetMeshData(w.area, g, 143, v.data(), 256, idx), 1);
    EXPECT_EQ(KX2Geom_SetVertexUV(w.area, g, 143, uv.data()), 1);
    const int* flags = reinterpret_cast<const int*>(w.area);
    int used = 0;
    for (int k = 0; k < KX2_BLOCK_COUNT; ++k) used += flags[k] != 0;
    EXPECT_EQ(used, 9);
    EXPECT_EQ(KX2Mem_Alloc(w.area, 2 * KX2_BLOCK_SIZE), nullptr);  // one block left
    void* last = KX2Mem_Alloc(w.area, 10);
    EXPECT_NE(last, nullptr);
    KX2Mem_Free(w.area, &last);
    EXPECT_EQ(last, nullptr);
    KX2Geom_DestroyGeom(w.area, &g);
    for (int k = 0; k < KX2_BLOCK_COUNT; ++k) EXPECT_EQ(flags[k], 0);

    // 700 triangles need more than the ten blocks: nothing drawn, target untouched.
    Img tex(4, 4, 7, 200), target(16, 16, 7, 7);
    std::vector<float> xy = {0, 0, 16, 0, 0, 16};
    std::vector<float> uvs(6, 0.5f);
    std::vector<unsigned> many;
    for (int t = 0; t < 700; ++t) many.insert(many.end(), {0, 1, 2});
    EXPECT_EQ(draw(tex.img, target.img, xy, uvs, many, KX2_MODE_GRID, 0), 0);
    for (size_t i = 0; i < target.bytes; ++i) ASSERT_EQ(target.data.get()[i], 7);
    // A triangle index beyond the vertices is refused before drawing.
    EXPECT_EQ(draw(tex.img, target.img, xy, uvs, {0, 1, 3}, KX2_MODE_GRID, 0), 0);
    EXPECT_EQ(KX2Obj_Init(nullptr), -5);
    EXPECT_EQ(KX2Obj_Init(w.area + 4), -5);  // misaligned area
}

TEST(KX2Raster, FillRuleWritesSharedEdgesOnce) {
    // Two triangles sharing a sloped diagonal, with off-grid corners: together they cover every
    // pixel of their quad exactly once.
    const std::vector<float> xy = {1.3f, 1.7f, 14.6f, 2.2f, 13.9f, 12.4f, 2.1f, 13.1f};
    const auto a = coverage(16, 16, xy, {0, 2, 1});
    const auto b = coverage(16, 16, xy, {0, 3, 2});
    const auto both = coverage(16, 16, xy, {0, 2, 1, 0, 3, 2});
    int overlap = 0, total = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        overlap += a[i] && b[i];
        total += a[i] + b[i];
        EXPECT_EQ(both[i], a[i] || b[i]);
    }
    EXPECT_EQ(overlap, 0);
    EXPECT_GT(total, 120);
    // A triangle reaching far above the image: its visible rows are all there.
    const auto tall = coverage(8, 8, {-4, -1e6f, 12, 6, -4, 6}, {0, 1, 2});
    EXPECT_EQ(coveredRows(tall, 8), (std::vector<int>{0, 1, 2, 3, 4, 5}));
    // Rows [ceil(top), ceil(bottom)).
    EXPECT_EQ(coveredRows(coverage(8, 8, {1, 2, 7, 2, 4, 5}, {0, 1, 2}), 8), (std::vector<int>{2, 3, 4}));
    EXPECT_EQ(coveredRows(coverage(8, 8, {0.5f, 2.5f, 7.5f, 2.5f, 4, 5.5f}, {0, 1, 2}), 8),
              (std::vector<int>{3, 4, 5}));
}

TEST(KX2Raster, CullSignKeepsOneWinding) {
    // In image pixels (y down) this order has a positive signed area.
    const std::vector<float> xy = {1, 1, 10, 2, 4, 10};
    auto count = [](const std::vector<int>& c) { int n = 0; for (int v : c) n += v; return n; };
    EXPECT_EQ(count(coverage(12, 12, xy, {0, 1, 2}, -1)), 0);
    EXPECT_GT(count(coverage(12, 12, xy, {0, 2, 1}, -1)), 0);
    EXPECT_GT(count(coverage(12, 12, xy, {0, 1, 2}, 0)), 0);
    EXPECT_GT(count(coverage(12, 12, xy, {0, 2, 1}, 0)), 0);
    EXPECT_GT(count(coverage(12, 12, xy, {0, 1, 2}, 1)), 0);
}

TEST(KX2Raster, BuiltInMeshDrawsWithTheSkinFilterCullSign) {
    // The built-in mesh mapped to pixels as the fitting's matrices do (y flipped): with a cull
    // sign of -1 every pixel of the model square is drawn; with the opposite winding none.
    const int W = 96, H = 96;
    std::vector<float> xy;
    for (int i = 0; i < 143; ++i) {
        const float x = pROMGeomData->pVertex[3 * i], y = pROMGeomData->pVertex[3 * i + 1];
        xy.push_back((x + 256.0f) / 511.0f * W);
        xy.push_back((255.0f - y) / 511.0f * H);
    }
    for (int mesh = 0; mesh < 2; ++mesh) {
        const int* src = mesh == 0 ? pROMGeomData->pIndex : pROMMaskIndex;
        const int n = mesh == 0 ? 256 : 146;
        std::vector<unsigned> idx(src, src + 3 * n), flipped;
        for (int t = 0; t < n; ++t) flipped.insert(flipped.end(), {idx[3 * t], idx[3 * t + 2], idx[3 * t + 1]});
        const auto on = coverage(W, H, xy, idx, -1), off = coverage(W, H, xy, flipped, -1);
        int sumOn = 0, sumOff = 0;
        for (size_t i = 0; i < on.size(); ++i) {
            sumOn += on[i];
            sumOff += off[i];
        }
        EXPECT_EQ(sumOn, W * H) << mesh;
        EXPECT_EQ(sumOff, 0) << mesh;
    }
}

TEST(KX2Raster, GridFilterPicksOneTwoOrFourTexels) {
    Img tex = gradient(32, 32);
    struct Case { float u, v; int r, g; } cases[] = {
        {10.5f, 12.5f, (10 + 11 + 10 + 11) / 4, (12 + 12 + 13 + 13) / 4},  // average of four
        {10.2f, 12.8f, 10, 13},                                              // next row's texel
        {10.8f, 12.1f, 11, 12},                                              // next column
        {10.5f, 12.0f, (10 + 11) / 2, 12},                                   // two columns
    };
    for (const Case& c : cases) {
        // A one-pixel-wide span with constant texture coordinates.
        Img target(4, 4, 7);
        const float u = c.u / 32, v = c.v / 32;
        const std::vector<float> xy = {1, 1, 2.5f, 1, 1, 2.5f};
        draw(tex.img, target.img, xy, {u, v, u, v, u, v}, {0, 2, 1}, KX2_MODE_GRID, 0);
        EXPECT_EQ(target.at(1, 1)[0], c.r) << c.u << "," << c.v;
        EXPECT_EQ(target.at(1, 1)[1], c.g) << c.u << "," << c.v;
    }
    // A sliver a fraction of a pixel wide: one pixel per row, with a texture gradient of
    // millions of texels a pixel; the pixel takes a texel of the range the sliver spans.
    {
        Img target(4, 4, 7);
        const std::vector<float> xy = {0.9999f, 1, 1.0001f, 1, 0.9999f, 3.5f};
        const float u0 = 10.0f / 32, u1 = 30.0f / 32, v = 0.5f;
        draw(tex.img, target.img, xy, {u0, v, u1, v, u0, v}, {0, 2, 1}, KX2_MODE_GRID, 0);
        for (int y = 1; y < 3; ++y) {
            EXPECT_GE(target.at(1, y)[0], 10) << y;
            EXPECT_LE(target.at(1, y)[0], 30) << y;
        }
    }
    // Positions past the last column or row read the edge texel itself: u = 1 is one past the
    // last column (31), and a position between the last two columns still averages them.
    const struct Edge { float u, v; int r, g; } edges[] = {
        {32.0f, 8.0f, 31, 8}, {40.0f, 40.0f, 31, 31}, {31.8f, 8.0f, 31, 8}, {30.5f, 8.0f, (30 + 31) / 2, 8},
        {8.0f, 32.0f, 8, 31}, {-3.0f, -3.0f, 0, 0},
    };
    for (const Edge& e : edges) {
        Img target(4, 4, 7);
        const float u = e.u / 32, v = e.v / 32;
        draw(tex.img, target.img, {1, 1, 2.5f, 1, 1, 2.5f}, {u, v, u, v, u, v}, {0, 2, 1}, KX2_MODE_GRID, 0);
        EXPECT_EQ(target.at(1, 1)[0], e.r) << e.u << "," << e.v;
        EXPECT_EQ(target.at(1, 1)[1], e.g) << e.u << "," << e.v;
    }
}

TEST(KX2Raster, GridDrawOfAPictureOntoItselfKeepsEveryPixelUpToTheEdges) {
    // Two triangles over the whole target, texture coordinates from 0 to 1: each pixel takes
    // its own texel, the last columns and rows included, for both fast grid drawers.
    const int W = 37, H = 23;
    for (int format : {7, 1}) {
        Img tex(W, H, format);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                for (int c = 0; c < tex.img.pixelBytes; ++c) tex.at(x, y)[c] = static_cast<unsigned char>(7 * x + 11 * y + 50 * c);
        Img target(W, H, format);
        const float w = W, h = H;
        draw(tex.img, target.img, {0, 0, w, 0, 0, h, w, h}, {0, 0, 1, 0, 0, 1, 1, 1}, {0, 2, 1, 1, 2, 3},
             KX2_MODE_GRID, 0);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                ASSERT_EQ(std::memcmp(tex.at(x, y), target.at(x, y), tex.img.pixelBytes), 0)
                    << "format " << format << " at " << x << "," << y;
    }
}

TEST(KX2Raster, SpanStartingLeftOfTheImageStartsAtColumnZero) {
    Img tex = gradient(64, 8), target(16, 4, 7);
    // x = -10 .. 30 maps u = 0 .. 40 texels: column 0 samples u = 10.
    const std::vector<float> xy = {-10, 0, 30, 0, -10, 4, 30, 4};
    const float a = 0, b = 40.0f / 64, v = 0.25f;
    draw(tex.img, target.img, xy, {a, v, b, v, a, v, b, v}, {0, 2, 1, 1, 2, 3}, KX2_MODE_NEAREST, 0);
    EXPECT_EQ(target.at(0, 1)[0], 10);
    EXPECT_EQ(target.at(5, 1)[0], 15);
}

TEST(KX2Raster, TextureReadsStayInsideForAnyCoordinates) {
    // Spans that start inside the texture and run far beyond it, negative and huge coordinates,
    // for every drawer: AddressSanitizer checks that no texel read leaves the texture.
    const float cases[][6] = {
        {0.0f, 0.0f, 3.0f, 0.0f, 0.0f, 3.0f},          // starts at 0, ends 3 widths out
        {0.9f, 0.9f, -2.0f, 0.5f, 0.5f, -4.0f},        // into negative space
        {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f},          // exactly one past the end
        {1e9f, -1e9f, 1e9f, 1e9f, -1e9f, 1e9f},        // absurd
    };
    const int formats[][2] = {{7, 7}, {1, 1}, {2, 2}, {5, 5}, {1, 2}, {2, 1}};
    for (const auto& f : formats) {
        for (int mode : {KX2_MODE_TEXTURE, KX2_MODE_GRID, KX2_MODE_NEAREST}) {
            for (const auto& c : cases) {
                Img tex(9, 7, f[0], 99), target(40, 30, f[1]);
                const std::vector<float> uv(c, c + 6);
                EXPECT_EQ(draw(tex.img, target.img, {0, 0, 40, 0, 0, 30}, uv, {0, 2, 1}, mode, 0), 1);
            }
        }
    }
}

TEST(KX2Raster, UnusableTrianglesAreSkipped) {
    Img tex(4, 4, 7, 200), target(16, 16, 7, 7);
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<std::vector<float>> meshes = {
        {1, 1, 5, 5, 9, 9},                // collinear, sloped
        {1, 1, 1, 1, 1, 1},                // a point
        {nan, 1, 5, 5, 9, 1},              // not a number
        {1, 1, inf, 5, 9, 1},              // infinite
        {-3e9f, -3e9f, 3e9f, 0, 0, 3e9f},  // beyond int range
        {1, -100000, 15, -50000, 8, -1},   // wholly above the image
    };
    for (const auto& xy : meshes) EXPECT_EQ(draw(tex.img, target.img, xy, std::vector<float>(6, 0.5f), {0, 1, 2}, 2, 0), 1);
    int changed = 0;
    for (size_t i = 0; i < target.bytes; ++i) changed += target.data.get()[i] != 7;
    EXPECT_EQ(changed, 0);
}

TEST(KX2Raster, FormatsWithoutTablesAreRefused) {
    KX2Image r;
    EXPECT_EQ(KX2ImageWrapKX2Image(&r, 4, 4, 6, nullptr), 0);
    EXPECT_EQ(KX2ImageWrapKX2Image(&r, 4, 4, 8, nullptr), 0);
    EXPECT_EQ(KX2ImageWrapKX2Image(&r, 4, 4, 2, nullptr), 1);
    EXPECT_EQ(r.pixelBytes, 2);
    EXPECT_EQ(r.pitch, 8);
    // Format 1 texture onto a format-7 target picks the generic drawers, which have no entries
    // for format 7: refused, target untouched.
    Img tex(4, 4, 1, 50), target(8, 8, 7, 9);
    EXPECT_EQ(KX2Raster_GetDrawSpanTextureGridFun(7, &tex.img), &KX2Raster_DrawSpanTextureGrid);
    EXPECT_EQ(KX2Raster_GetDrawSpanTextureNearestFun(7, &tex.img), &KX2Raster_DrawSpanTextureNearest);
    for (int mode : {1, 2, 3})
        EXPECT_EQ(draw(tex.img, target.img, {0, 0, 8, 0, 0, 8}, std::vector<float>(6, 0.5f), {0, 2, 1}, mode, 0), 0);
    for (size_t i = 0; i < target.bytes; ++i) ASSERT_EQ(target.data.get()[i], 9);
    EXPECT_EQ(draw(tex.img, target.img, {0, 0, 8, 0, 0, 8}, std::vector<float>(6, 0.5f), {0, 2, 1}, 7, 0), 0);
    Work w;
    KX2Obj_Init(w.area);
    KX2Geometry* g = nullptr;
    KX2Geom_CreateGeom(w.area, &g);
    KX2Image bad = target.img;
    bad.format = 6;
    EXPECT_EQ(KX2Draw_DrawBuffer(g, 0, 8, 0, 8, 0, 0, &bad, nullptr), -5);
    EXPECT_EQ(KX2Draw_DrawBuffer(g, 0, 8, 0, 8, 1, 0, &target.img, nullptr), -5);  // no texture
    EXPECT_EQ(KX2Draw_DrawBuffer(nullptr, 0, 8, 0, 8, 0, 0, &target.img, nullptr), -5);
}

TEST(KX2Raster, TableFormatsConvertByMasking) {
    // 5-6-5 texture (blue 0x1F, green 0x3F, red 0x1F) onto BGR888: channels moved by masking.
    Img tex(2, 2, 2), target(4, 4, 1, 0);
    for (int i = 0; i < 4; ++i) {
        tex.data.get()[2 * i] = 0xFF;
        tex.data.get()[2 * i + 1] = 0xFF;
    }
    draw(tex.img, target.img, {0, 0, 4, 0, 0, 4, 4, 4}, std::vector<float>(8, 0.25f), {0, 2, 1, 1, 2, 3},
         KX2_MODE_NEAREST, 0);
    EXPECT_EQ(target.at(1, 1)[0], 0x1F);
    EXPECT_EQ(target.at(1, 1)[1], 0x3F);
    EXPECT_EQ(target.at(1, 1)[2], 0x1F);
}

TEST(KX2Raster, NearestCompositesOverACoveredTarget) {
    Img tex(2, 2, 7), target(4, 4, 7);
    for (int i = 0; i < 4; ++i) std::memcpy(tex.data.get() + 4 * i, "\x64\x00\xC8\x80", 4);  // 100, 0, 200, a=128
    target.at(1, 1)[0] = 200;
    target.at(1, 1)[3] = 255;
    draw(tex.img, target.img, {0, 0, 4, 0, 0, 4, 4, 4}, std::vector<float>(8, 0.25f), {0, 2, 1, 1, 2, 3},
         KX2_MODE_NEAREST, 0);
    const unsigned F = 129, G = 256, N = F + G - ((F * G) >> 8);
    EXPECT_EQ(target.at(1, 1)[0], (G * 200 + F * 100 - ((F * G * 200) >> 8)) / N);
    EXPECT_EQ(target.at(1, 1)[3], N - 1);
    EXPECT_EQ(target.at(2, 2)[0], 100);  // alpha 0 takes the texel as it is
    EXPECT_EQ(target.at(2, 2)[3], 128);
}

TEST(KX2Raster, BilinearBlendsNeighbours) {
    Img tex = gradient(8, 8), target(4, 4, 7);
    const float u = 2.25f / 8, v = 3.5f / 8;
    draw(tex.img, target.img, {0, 0, 4, 0, 0, 4, 4, 4}, {u, v, u, v, u, v, u, v}, {0, 2, 1, 1, 2, 3},
         KX2_MODE_TEXTURE, 0);
    EXPECT_EQ(target.at(1, 1)[0], 2);  // 2.25 toward zero
    EXPECT_EQ(target.at(1, 1)[2], 5);  // x + y = 5.75
}

TEST(KX2Raster, WireFrameDrawsEdgesInWhite) {
    Img tex(2, 2, 7), target(12, 12, 7);
    EXPECT_EQ(draw(tex.img, target.img, {1, 1, 10, 1, 1, 10}, std::vector<float>(6, 0), {0, 1, 2}, KX2_MODE_WIREFRAME, -1), 1);
    for (int x = 1; x <= 10; ++x) EXPECT_EQ(target.at(x, 1)[0], 255) << x;
    for (int y = 1; y <= 10; ++y) EXPECT_EQ(target.at(1, y)[3], 255) << y;
    EXPECT_EQ(target.at(5, 6)[0], 255);  // on the diagonal x + y = 11
    EXPECT_EQ(target.at(3, 3)[0], 0);    // inside stays
}
