// Skin filter set-up, effects and morph on an annotated portrait at preview (760 x 570) and full
// size (2592 x 1944), against OpenCV's bilateral filter (diameter 9) on the same photo, in the
// same run. OpenCV runs on one thread, as the skin filter does.
//
// Heap use is counted by wrapping malloc: "peak_heap_MB" is the most the measured operation had
// allocated at once beyond what existed before it (the photo itself is allocated beforehand).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "../tools/asm_trainer/FaceAnnotations.h"
#include "imaging/skinfilter/SkinFilter.h"
#include "HeapCounter.h"

namespace {

// ---- the photo -------------------------------------------------------------------------------

struct Scene {
    int width = 0, height = 0;
    std::vector<unsigned char> rgba;  // the photo, format 7
    cv::Mat bgr;                      // the same photo for OpenCV
    // Slots 0 to 11 are landmarks picked out in makeScene. Slots 12 to 15 are the corners of the
    // face box, listed in order around it.
    _tmpQZSFPoint pts[16];
    float radius = 0;
};

// Appends to out without clearing it, so the caller passes an empty vector. The count must be
// exactly 68 because makeScene indexes the points by fixed landmark numbers; on failure out is
// left untouched.
bool readPts(const std::string& path, std::vector<cv::Point2f>* out) {
    std::vector<face_data::Point2> points;
    if (!face_data::readPts(path, points, nullptr) || points.size() != 68) return false;
    for (const face_data::Point2& p : points) out->push_back({float(p.x), float(p.y)});
    return true;
}

// The photo scaled (and cropped to the aspect) to width x height, with its sixteen points.
bool makeScene(int width, int height, Scene* s) {
    const std::string base = std::string(OMBRIX_SHARED_DATA_DIR) + "/faces/lfpw/test/image_0002";
    cv::Mat img = cv::imread(base + ".jpg", cv::IMREAD_COLOR);
    std::vector<cv::Point2f> ib;
    if (img.empty() || !readPts(base + ".pts", &ib)) return false;
    // Crop to 4:3 around the middle, then scale.
    const double aspect = (double)width / height;
    int cw = img.cols, ch = (int)(img.cols / aspect);
    // Starts from the full width and falls back to the full height when the image is too low. For
    // a 1000 x 600 image and 4:3, ch comes out as 750, which exceeds 600, so ch becomes 600 and cw
    // 800, with cx 100 and cy 0.
    if (ch > img.rows) ch = img.rows, cw = (int)(img.rows * aspect);
    const int cx = (img.cols - cw) / 2, cy = (img.rows - ch) / 2;
    cv::resize(img(cv::Rect(cx, cy, cw, ch)), s->bgr, cv::Size(width, height), 0, 0, cv::INTER_CUBIC);
    // One factor serves both axes because the crop already has the target's aspect. With cw 800
    // and width 760, k is 0.95, so a landmark at (500, 300) in the example above moves to (380,
    // 285).
    const float k = (float)width / cw;
    for (auto& p : ib) p = {(p.x - cx) * k, (p.y - cy) * k};
    // The order is what the filter gets in slots 0 to 11. In the usual 68-point face markup these
    // are the ends of the two brows, the corners of the two eyes, then the top, bottom and two
    // corners of the outer lip.
    static const int map[12] = {26, 22, 17, 21, 45, 42, 36, 39, 51, 57, 48, 54};
    for (int i = 0; i < 12; ++i) s->pts[i] = {ib[map[i]].x, ib[map[i]].y};
    const cv::Point2f A = ib[16], B = ib[0], C = ib[8];
    // The landmarks have no forehead, so the box's top is set half a jaw width above the higher
    // jaw end, and no less than 1. With A (500, 300), B (300, 310) and C (400, 520), top is 300 -
    // 100 = 200.
    const float top = std::max(1.0f, std::min(A.y, B.y) - (A.x - B.x) * 0.5f);
    s->pts[12] = {A.x, top};
    s->pts[13] = {B.x, top};
    s->pts[14] = {B.x, C.y};
    s->pts[15] = {A.x, C.y};
    // The smoothing radius follows the face's size, not the photo's: the root of the box's area
    // times a constant. The 200 x 320 box of that example gives about 253 * 0.02835, or 7.2
    // pixels. A.x must not be left of B.x, or the root has a negative argument.
    s->radius = std::sqrt((A.x - B.x) * (C.y - top)) * 0.028347336f;
    s->width = width;
    s->height = height;
    s->rgba.resize((size_t)width * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const cv::Vec3b c = s->bgr.at<cv::Vec3b>(y, x);
            unsigned char* p = &s->rgba[((size_t)y * width + x) * 4];
            // OpenCV stores blue first, so channels 0 and 2 change places; alpha is set to opaque.
            p[0] = c[2], p[1] = c[1], p[2] = c[0], p[3] = 255;
        }
    return true;
}

// The first call builds both sizes, whichever is asked for, and keeps them until the program ends.
// It happens before a benchmark's loop, so loading is outside the times and the heap figures. A
// scene that failed to build gives null on later calls too, without another try.
const Scene* scene(int which) {
    static Scene scenes[2];
    static bool ok[2] = {makeScene(760, 570, &scenes[0]), makeScene(2592, 1944, &scenes[1])};
    return ok[which] ? &scenes[which] : nullptr;
}

// A private copy of the photo, since the effects write in place and the shared scene must stay as
// loaded. desc refers to the memory of pixels, so pixels must not be resized, nor a Work copied,
// while desc is in use.
struct Work {
    std::vector<unsigned char> pixels;
    _tmpQZSFImage desc{};
    explicit Work(const Scene& s) : pixels(s.rgba) {
        QZImageWrapQZImage(&desc, s.width, s.height, kQZFormatRGBA8888, pixels.data());
    }
};

void setLabel(benchmark::State& st, const Scene& s, double extraMB) {
    st.SetLabel(std::to_string(s.width) + "x" + std::to_string(s.height));
    st.counters["peak_heap_MB"] = extraMB;
    // Size of the RGBA buffer, to set the peak against: about 1.65 for 760 x 570 and 19.2 for 2592
    // x 1944.
    st.counters["photo_MB"] = (double)s.rgba.size() / (1024.0 * 1024.0);
}

// Declares the scene pointer in the calling function and returns from it on failure, so it belongs
// at the top of a void benchmark, before the loop. range(0) is the scene index given by Arg.
#define SKIP_WITHOUT_SCENE(st, s)                                 \
    const Scene* s = scene((int)(st).range(0));                   \
    if (!s) {                                                     \
        (st).SkipWithError("shared photo not available");         \
        return;                                                   \
    }

void BM_PrepareSFData(benchmark::State& st) {
    SKIP_WITHOUT_SCENE(st, s);
    Work w(*s);
    _tmpQZSFPoint pts[16];
    double peak = 0;
    for (auto _ : st) {
        // Refilled on each pass, so that Init gets the scene's points whatever the pass before
        // left in the array.
        std::memcpy(pts, s->pts, sizeof pts);
        PeakScope scope;
        // Created inside the loop and after the scope, so its construction, buffers and
        // destruction belong to the measured work.
        CSkinFilter f;
        f.Init(&w.desc, pts);
        f.PrepareSFData(&w.desc);
        // Uses a result of the preparation, so that the compiler cannot drop the work as unused.
        benchmark::DoNotOptimize(f.state().m_SkinColorBGR[0]);
        peak = scope.extraMB();
    }
    setLabel(st, *s, peak);
}

// Effects run in place on a prepared filter, as the bridge runs them.
template <int Effect>
void BM_Effect(benchmark::State& st) {
    SKIP_WITHOUT_SCENE(st, s);
    Work w(*s);
    _tmpQZSFPoint pts[16];
    std::memcpy(pts, s->pts, sizeof pts);
    CSkinFilter f;
    f.Init(&w.desc, pts);
    // Set-up is done once, ahead of the loop, and stays out of both the time and the heap figure.
    // The pixels are not restored between iterations: the second one filters the first one's
    // output.
    f.PrepareSFData(&w.desc);
    double peak = 0;
    for (auto _ : st) {
        PeakScope scope;
        if (Effect == 0) {
            float t = 40, strength = 35;
            int mode = 1;
            f.SkinDeGloss(&w.desc, t, strength, mode);
        } else if (Effect == 1) {
            float strength = 30;
            unsigned char colour[3];
            f.SkinTone(&w.desc, colour, strength, kSkinToneLighter);
        } else {
            f.SkinSmooth(&w.desc, s->radius, 1.0f);
        }
        // Makes the compiler treat the pixels written through desc as observed.
        benchmark::ClobberMemory();
        peak = scope.extraMB();
    }
    setLabel(st, *s, peak);
}

void BM_MorphEyesAndFace(benchmark::State& st) {
    SKIP_WITHOUT_SCENE(st, s);
    Work w(*s);
    // The morph writes to a separate image. It is allocated before the loop, so the peak here
    // leaves it out, unlike in BM_SkinChain.
    std::vector<unsigned char> out(w.pixels.size());
    _tmpQZSFImage target{};
    QZImageWrapQZImage(&target, s->width, s->height, kQZFormatRGBA8888, out.data());
    _tmpQZSFPoint pts[16];
    std::memcpy(pts, s->pts, sizeof pts);
    CSkinFilter f;
    // Init with the points is enough for the morph; PrepareSFData is run for the colour and
    // smoothing effects.
    f.Init(&w.desc, pts);
    double peak = 0;
    for (auto _ : st) {
        PeakScope scope;
        f.MorphEyesAndFace(&w.desc, &target, 0.6f, 0.6f);
        benchmark::ClobberMemory();
        peak = scope.extraMB();
    }
    setLabel(st, *s, peak);
}

// The whole chain as the full-size save path runs it, including the morph's second buffer.
void BM_SkinChain(benchmark::State& st) {
    SKIP_WITHOUT_SCENE(st, s);
    Work w(*s);
    _tmpQZSFPoint pts[16];
    double peak = 0;
    for (auto _ : st) {
        st.PauseTiming();
        // The chain ends by overwriting the photo, so the original is put back first, with the
        // clock stopped.
        std::memcpy(w.pixels.data(), s->rgba.data(), s->rgba.size());
        std::memcpy(pts, s->pts, sizeof pts);
        st.ResumeTiming();
        PeakScope scope;
        CSkinFilter f;
        f.Init(&w.desc, pts);
        f.PrepareSFData(&w.desc);
        float t = 40, strength = 35, tone = 30;
        int mode = 1;
        unsigned char colour[3];
        f.SkinDeGloss(&w.desc, t, strength, mode);
        f.SkinTone(&w.desc, colour, tone, kSkinToneLighter);
        f.SkinSmooth(&w.desc, s->radius, 1.0f);
        // Called before the second buffer is allocated, so the memory it gives back does not add
        // to that buffer in the peak.
        f.ReleaseObjMask();
        std::vector<unsigned char> second(w.pixels.size());
        _tmpQZSFImage target{};
        QZImageWrapQZImage(&target, s->width, s->height, kQZFormatRGBA8888, second.data());
        f.MorphEyesAndFace(&w.desc, &target, 0.6f, 0.6f);
        // Brings the result back into the photo's own buffer; this copy is part of the measured
        // cost.
        std::memcpy(w.pixels.data(), second.data(), second.size());
        f.End();
        peak = scope.extraMB();
    }
    setLabel(st, *s, peak);
}

void BM_BilateralFilter9(benchmark::State& st) {
    SKIP_WITHOUT_SCENE(st, s);
    cv::setNumThreads(1);
    // Allocated by the first filter call and reused by later ones, as size and type stay the same.
    // The reported peak is the last iteration's, so with more than one iteration it leaves this
    // output out.
    cv::Mat out;
    double peak = 0;
    for (auto _ : st) {
        PeakScope scope;
        // Both sigmas are 75. The destination must be a different image, as this filter does not
        // work in place.
        cv::bilateralFilter(s->bgr, out, 9, 75, 75);
        benchmark::DoNotOptimize(out.data);
        peak = scope.extraMB();
    }
    setLabel(st, *s, peak);
}

}  // namespace

BENCHMARK(BM_PrepareSFData)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
// Name replaces the template's name in the report; Arg 0 is the preview size and Arg 1 the full
// size.
BENCHMARK_TEMPLATE(BM_Effect, 0)->Name("BM_SkinDeGloss")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Effect, 1)->Name("BM_SkinTone")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Effect, 2)->Name("BM_SkinSmooth")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MorphEyesAndFace)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SkinChain)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BilateralFilter9)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
