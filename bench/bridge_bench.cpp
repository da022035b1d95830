// The image-process bridge's passes on an annotated portrait: the preview pass at 760 x 570
// (all effects off, flash only, everything on) and the full-size pass at 2592 x 1944 (everything
// on), each beside OpenCV's bilateral filter (diameter 9) on the same photo in the same run.
// OpenCV runs on one thread, as a pass does. "peak_heap_MB" is the most a pass had allocated at
// once beyond the photo.
#include <benchmark/benchmark.h>

#include <map>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "../tools/asm_trainer/FaceAnnotations.h"
#include "app/bridge/ImageProcessHelper.h"
#include "platform/graphics/Drawing.h"
#include "platform/graphics/PointText.h"
#include "HeapCounter.h"

namespace {

struct Scene {
    plat::ImagePtr photo, fittingCopy;
    std::vector<std::string> fitted;  // "{x, y}" in fitting-copy pixels
    float ratio = 1;                  // fitting copy / photo
    cv::Mat bgr;
};

// LFPW test photo 0002 cropped to 4:3 around its middle and scaled to width x height.
const Scene* scene(int width, int height) {
    static std::map<int, Scene> cache;
    auto it = cache.find(width);
    if (it != cache.end()) return &it->second;
    const std::string base = std::string(OMBRIX_SHARED_DATA_DIR) + "/faces/lfpw/test/image_0002";
    plat::ImagePtr src = plat::Image::decodeFile(base + ".jpg");
    std::vector<face_data::Point2> ibug;
    if (!src || !face_data::readPts(base + ".pts", ibug, nullptr)) return nullptr;
    double aspect = double(width) / height;
    int cw = src->pixelWidth(), ch = int(cw / aspect);
    if (ch > src->pixelHeight()) ch = src->pixelHeight(), cw = int(ch * aspect);
    int cx = (src->pixelWidth() - cw) / 2, cy = (src->pixelHeight() - ch) / 2;
    // Crop by drawing the photo shifted into a buffer of the crop's size, then scale.
    std::vector<std::uint8_t> crop(std::size_t(cw) * std::size_t(ch) * 4, 0);
    plat::drawImage({crop.data(), cw, ch, std::size_t(cw) * 4},
                    plat::AffineTransform::translation(float(-cx), float(-(src->pixelHeight() - ch - cy))),
                    plat::Rect(0, 0, float(src->pixelWidth()), float(src->pixelHeight())), *src,
                    plat::Interpolation::None);
    plat::ImagePtr cropped = plat::Image::fromRGBA(cw, ch, std::move(crop));
    Scene s;
    s.photo = plat::resizeImage(*cropped, {float(width), float(height)}, plat::Interpolation::High);
    float k = float(width) / float(cw);
    s.ratio = 320.0f / float(std::max(width, height));
    s.fittingCopy = plat::resizeImage(*s.photo, {width * s.ratio, height * s.ratio}, plat::Interpolation::High);
    for (const face_data::Point2& p : face_data::toModelPoints(ibug))
        s.fitted.push_back(plat::stringFromPoint({float((p.x - cx) * k * s.ratio), float((p.y - cy) * k * s.ratio)}));
    cv::Mat rgba(height, width, CV_8UC4, const_cast<std::uint8_t*>(s.photo->pixels()));
    cv::cvtColor(rgba, s.bgr, cv::COLOR_RGBA2BGR);
    return &(cache[width] = std::move(s));
}

enum Setup { kAllOff, kFlashOnly, kEverything };

void configure(CImageProcessHelper& h, Setup setup) {
    h.m_bFlash = setup != kAllOff;
    h.m_nFlashStrength = 1;
    if (setup != kEverything) return;
    h.m_fSkinSmoothStrength = 0.6f;
    h.m_fSmoothSliderStep = 3;
    h.m_fBigEyeStrength = 2.0f / 3;
    h.m_fThinFaceStrength = 2.0f / 3;
    h.m_fSkinToneStrength = 50.0f / 3;
    h.m_nFilterType = 1;
}

void BM_PreviewPass(benchmark::State& st) {
    cv::setNumThreads(1);
    const Scene* s = scene(760, 570);
    if (!s) return st.SkipWithError("no annotated photo in ../shared/data");
    CImageProcessHelper h(s->photo, s->fittingCopy, &s->fitted, s->ratio, true, false);
    configure(h, Setup(st.range(0)));
    double peak = 0;
    for (auto _ : st) {
        PeakScope scope;
        benchmark::DoNotOptimize(h.getProcessedImg(false));
        peak = std::max(peak, scope.extraMB());
    }
    st.counters["peak_heap_MB"] = peak;
    st.SetLabel(st.range(0) == kAllOff ? "all off" : st.range(0) == kFlashOnly ? "flash only" : "everything on");
}

void BM_FullSizePass(benchmark::State& st) {
    cv::setNumThreads(1);
    const Scene* s = scene(2592, 1944);
    if (!s) return st.SkipWithError("no annotated photo in ../shared/data");
    double peak = 0;
    for (auto _ : st) {
        CImageProcessHelper h(s->photo, s->fittingCopy, &s->fitted, s->ratio, true, true);
        configure(h, kEverything);
        PeakScope scope;
        benchmark::DoNotOptimize(h.getProcessedImgforSavingImg(false));
        peak = std::max(peak, scope.extraMB());
    }
    st.counters["peak_heap_MB"] = peak;
    st.SetLabel("everything on");
}

void BM_BilateralFilter(benchmark::State& st) {
    cv::setNumThreads(1);
    const Scene* s = st.range(0) == 760 ? scene(760, 570) : scene(2592, 1944);
    if (!s) return st.SkipWithError("no annotated photo in ../shared/data");
    cv::Mat out;
    for (auto _ : st) {
        cv::bilateralFilter(s->bgr, out, 9, 75, 75);
        benchmark::DoNotOptimize(out.data);
    }
}

}  // namespace

BENCHMARK(BM_BilateralFilter)->Arg(760)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PreviewPass)->Arg(kAllOff)->Arg(kFlashOnly)->Arg(kEverything)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BilateralFilter)->Arg(2592)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullSizePass)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_MAIN();
