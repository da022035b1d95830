// Face-mesh draw and box blur at preview (760 x 570) and full size (2592 x 1944), each beside
// its OpenCV baseline in the same run: cv::remap of the same image for the draw, cv::blur at the
// same radius for the box blur. The draw counts heap allocations (expected: none).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <random>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "imaging/morph/FaceMeshData.h"
#include "imaging/morph/MeshFitting.h"
#include "imaging/morph/Sorvel.h"
#include "imaging/raster/KX2Draw.h"
#include "imaging/skinfilter/BoxBlurKernels.h"
#include "imaging/skinfilter/StackBlur.h"

namespace {
// Each benchmark builds its images and buffers before its loop, so the loop times the drawing or
// blurring call. The first argument is an index into kSizes and, for the blurs, the second is the
// radius; ours and the OpenCV ones take the same arguments so that their rows can be compared.
// This counter is fed by the replaced global operator new, which serves the whole program, so the
// draw reads it before and after its call and keeps the difference.
std::atomic<long> g_allocs{0};
}

// The replaced operators pair malloc with free; GCC cannot see that and warns at every call site.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t n) {
    // Relaxed order is enough because the counter is only a tally and no other data depends on
    // when it changes. Memory taken directly from malloc is not counted.
    g_allocs.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would be taken for a failure here, while operator new must
    // give a valid pointer even for size 0; hence at least one byte.
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { ::operator delete(p); }
// Forwards to the single-object form, so an array allocation is counted once.
void* operator new[](std::size_t n) { return ::operator new(n); }
void operator delete[](void* p) noexcept { ::operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { ::operator delete(p); }

namespace {

const int kSizes[2][2] = {{760, 570}, {2592, 1944}};

cv::Mat noiseImage(int w, int h) {
    cv::Mat m(h, w, CV_8UC4);
    // The upper bound is exclusive, so 256 lets bytes reach 255.
    cv::randu(m, cv::Scalar::all(0), cv::Scalar::all(256));
    return m;
}

// A level face whose rectangle is 30 % of the image width, in the middle of the image.
void facePoints(int W, int H, _tmpQZSFPoint p[16]) {
    // The rectangle in the table below is 280 wide, from -140 to 140. For W = 760, s = 228 / 280 =
    // 0.814, which puts its sides at 380 - 114 = 266 and 380 + 114 = 494: 228 pixels, 30 % of the
    // width.
    const float s = W * 0.3f / 280.0f, cx = W * 0.5f, cy = H * 0.45f;
    const float base[16][2] = {{95, -90}, {25, -85}, {-95, -90}, {-25, -85}, {90, -50}, {30, -48},
                               {-90, -50}, {-30, -48}, {0, 60}, {0, 110}, {-50, 80}, {50, 80},
                               {140, -170}, {-140, -170}, {-140, 170}, {140, 170}};
    for (int k = 0; k < 16; ++k) p[k] = {cx + base[k][0] * s, cy + base[k][1] * s};
}

// The mesh as the eye and face morph draws it: fitted, morphed, in image pixels.
std::vector<unsigned char> morphedMesh(int W, int H) {
    // The geometry lives at the start of this raw block, sized by the mesh code itself. Returning
    // the vector does not move its heap memory, so pointers into the block stay valid for the
    // caller.
    std::vector<unsigned char> block(static_cast<size_t>(SorvelCalculateNeededMemorySize()));
    auto* g = reinterpret_cast<SRVLAGeometry*>(block.data());
    SorvelInit(g);
    _tmpQZSFPoint p[16];
    facePoints(W, H, p);
    SRVLACInitializeGeom(static_cast<float>(W), static_cast<float>(H), p, g);
    // The order of calls matters: the texture coordinates are calculated before the two morphs
    // change the geometry, and the change to image pixels comes last.
    SRVLATCalcFittedUV(g);
    SRVLACMorphGeomWithROM(SRVLA_TEMPLATE_BIGGEST, 0.5f, g);
    SRVLACMorphGeomWithROM(SRVLA_TEMPLATE_THIN_FACE, -0.5f, g);
    _V_2DMATRIX m;
    get_vertex_matrix(W, H, &m);
    XFormFaceMeshVertices(g, &m);
    return block;
}

void BM_FaceMeshDraw(benchmark::State& state) {
    const int W = kSizes[state.range(0)][0], H = kSizes[state.range(0)][1];
    // The draw writes to a separate copy, so the texture it reads is the same in each iteration.
    cv::Mat src = noiseImage(W, H), dst = src.clone();
    std::vector<unsigned char> block = morphedMesh(W, H);
    const auto* g = reinterpret_cast<const SRVLAGeometry*>(block.data());
    KX2Image tex, target;
    KX2ImageWrapKX2Image(&tex, W, H, kQZFormatRGBA8888, src.data);
    KX2ImageWrapKX2Image(&target, W, H, kQZFormatRGBA8888, dst.data);
    // The caller supplies the scratch memory, here on the stack and with the required alignment,
    // so the draw needs no heap for it.
    alignas(KX2_WORK_AREA_ALIGN) unsigned char work[KX2_WORK_AREA_SIZE];
    const auto* idx = reinterpret_cast<const unsigned*>(g->pIndex);
    long allocs = 0;
    for (auto _ : state) {
        // Read right beside the call, so that allocations by the benchmark library or the setup
        // stay out of the count.
        const long before = g_allocs.load();
        // The draw takes a number of triangles, three indices each: 300 indices would be 100
        // triangles.
        const int r = KX2IndexTextureMap(work, &tex, &target, g->nVertex, g->pVertex, g->pTexUV, g->nIndex / 3, idx,
                                         KX2_MODE_GRID, -1);
        allocs += g_allocs.load() - before;
        benchmark::DoNotOptimize(r);
    }
    state.counters["allocs_per_draw"] = static_cast<double>(allocs) / static_cast<double>(state.iterations());
    state.SetLabel(std::to_string(W) + "x" + std::to_string(H));
}

void BM_CvRemap(benchmark::State& state) {
    const int W = kSizes[state.range(0)][0], H = kSizes[state.range(0)][1];
    cv::Mat src = noiseImage(W, H), dst(H, W, CV_8UC4), mx(H, W, CV_32FC1), my(H, W, CV_32FC1);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            // Fractional offsets make each output pixel a blend of four neighbours instead of a
            // plain copy. Pixel (10, 20) reads (10.3, 20.6), where the top-left neighbour weighs
            // 0.7 * 0.4 = 0.28.
            mx.at<float>(y, x) = x + 0.3f;
            my.at<float>(y, x) = y + 0.6f;
        }
    for (auto _ : state) {
        cv::remap(src, dst, mx, my, cv::INTER_LINEAR);
        benchmark::DoNotOptimize(dst.data);
    }
    state.SetLabel(std::to_string(W) + "x" + std::to_string(H));
}

// The blur as CStackBlur runs it (the fastest kernels of this processor), or with the portable
// SSE2 kernels that other processors get.
void boxBlurBench(benchmark::State& state, bool portable) {
    const int W = kSizes[state.range(0)][0], H = kSizes[state.range(0)][1];
    const int radius = static_cast<int>(state.range(1));
    cv::Mat img = noiseImage(W, H), mask(H, W, CV_8UC4, cv::Scalar::all(255));
    _tmpQZSFImage d{}, md{};
    d.Width = md.Width = W;
    d.Height = md.Height = H;
    d.PixelBytes = md.PixelBytes = 4;
    d.Format = md.Format = 7;
    // Bytes per row without padding, 4 * 2592 = 10,368 at full size; this holds because the
    // matrices were just created in one piece.
    d.MemPitch = md.MemPitch = 4 * W;
    // The descriptor points into img and the call gets no other output image, so each iteration
    // blurs the result of the one before.
    d.pBuffer = reinterpret_cast<char*>(img.data);
    md.pBuffer = reinterpret_cast<char*>(mask.data);
    _tmpSFObject s{};
    s.m_nFacePosTop = 0;
    s.m_nFacePosLeft = 0;
    // With top and left at 0, the face position spans the full width of the image.
    s.m_nFacePosRight = W;
    std::vector<int> weights(256, 65536);
    CStackBlur blur;
    for (auto _ : state) {
        // Both branches get the same arguments, so the two benchmarks differ in the kernels and
        // not in the work asked for.
        if (portable) boxBlurWith(portableBoxBlurKernels(), &d, radius, &md, &s, weights.data(), 0);
        else blur.BoxBlur(&d, radius, &md, &s, weights.data(), 0);
        benchmark::DoNotOptimize(img.data);
    }
    state.SetLabel(std::to_string(W) + "x" + std::to_string(H) + " r" + std::to_string(radius) +
                   (portable ? " portable" : std::string(" ") + bestBoxBlurKernels().name));
}

void BM_BoxBlur(benchmark::State& state) { boxBlurBench(state, false); }
void BM_BoxBlurPortable(benchmark::State& state) { boxBlurBench(state, true); }

void BM_CvBlur(benchmark::State& state) {
    const int W = kSizes[state.range(0)][0], H = kSizes[state.range(0)][1];
    // A radius of r covers r pixels on either side of the centre: 1, 10 and 100 give windows of 3,
    // 21 and 201.
    const int K = 2 * static_cast<int>(state.range(1)) + 1;
    cv::Mat img = noiseImage(W, H), dst(H, W, CV_8UC4);
    for (auto _ : state) {
        cv::blur(img, dst, cv::Size(K, K));
        benchmark::DoNotOptimize(dst.data);
    }
    state.SetLabel(std::to_string(W) + "x" + std::to_string(H) + " r" + std::to_string(state.range(1)));
}

}  // namespace

BENCHMARK(BM_FaceMeshDraw)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CvRemap)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
// Two sizes by three radii make six runs. The portable and OpenCV blurs below use the same
// product, so each row has its counterparts.
BENCHMARK(BM_BoxBlur)->ArgsProduct({{0, 1}, {1, 10, 100}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BoxBlurPortable)->ArgsProduct({{0, 1}, {1, 10, 100}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CvBlur)->ArgsProduct({{0, 1}, {1, 10, 100}})->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    // The engines run on one thread; so do the baselines.
    cv::setNumThreads(1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
