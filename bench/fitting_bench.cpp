// Speed of the still-image fit on the application's 320-pixel fitting copies of the LFPW test
// photos, one thread: the whole fitZEV, the face detection alone and the search alone (from the
// start shape the detection gives). Each benchmark runs over every photo per iteration and
// reports the median time per photo (median_ms); the detection is the baseline for the ratios.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "fitting/facade/CQZZEVFITAPI.h"
#include "fitting/facade/ZEVGlobals.h"
#include "fitting/search/SearchLevels.h"
#include "platform/graphics/Drawing.h"

namespace {

// The setup reads the model and the photo folder once and fills a shared list with what the timed
// bodies need: the small copy, its converted matrix and the start shape. The three benchmarks then
// go through perPhoto, which walks that list, times each call with its own clock pair and turns
// the times into counters. The list and the facade are function-local statics, so setUp has to
// succeed before a benchmark runs; on an empty list the loops would have nothing to measure.
struct Photo {
    plat::ImagePtr copy;  // 320 pixels on the longer side
    cv::Mat converted;    // as the facade hands it to the engine
    ZEVFacePoints start;  // start shape from the detection, in the copy's pixels
    bool face = false;
};

std::vector<Photo>& photos() {
    static std::vector<Photo> list;
    return list;
}

CQZZEVFITAPI& api() {
    static CQZZEVFITAPI facade;
    return facade;
}

bool setUp() {
    const std::string bundle = OMBRIX_BUNDLE_DIR;
    if (!std::filesystem::exists(bundle + "/Model.zev")) return false;
    api().initZEV(bundle + "/Model.zev", bundle + "/HaarCascade.xml", bundle + "/Setting.ini");
    // Readiness is read from the global engine after initZEV, not from a result of the call
    // itself.
    if (!g_kZEVTrack.HasModel() || !g_kZEVTrack.HasCascade()) return false;
    const std::string folder = std::string(OMBRIX_SHARED_DATA_DIR) + "/faces/lfpw/test";
    if (!std::filesystem::is_directory(folder)) return false;
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().extension() == ".jpg") files.push_back(entry.path().string());
    // A directory iterator gives its entries in no promised order, so sorting keeps the photo
    // order the same from run to run.
    std::sort(files.begin(), files.end());
    for (const std::string& file : files) {
        const plat::ImagePtr photo = plat::Image::decodeFile(file);
        if (!photo) continue;
        const plat::Size size = photo->size();
        // The longer side becomes 320 and the other keeps its proportion: 640 x 480 gives s = 0.5
        // and a 320 x 240 copy. A photo smaller than that is enlarged.
        const float s = 320.0f / std::max(size.width, size.height);
        Photo p;
        p.copy = plat::resizeImage(*photo, {size.width * s, size.height * s}, plat::Interpolation::Low);
        if (!p.copy) continue;
        p.converted = CreateIplImageFromUIImage(p.copy);
        p.start = g_kZEVTrack.InitFace(p.converted);
        // Asked straight after InitFace, before the next photo goes through the same engine.
        p.face = g_kZEVTrack.isFaceFound();
        photos().push_back(std::move(p));
    }
    return !photos().empty();
}

// Takes its vector by value because nth_element reorders it. With an even count the upper of the
// two middle values is returned: {4, 1, 3, 2} gives index 2, so 3.
double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
}

template <typename Work>
void perPhoto(benchmark::State& state, bool facesOnly, Work work) {
    using Clock = std::chrono::steady_clock;
    std::vector<double> times;
    int ok = 0, count = 0;
    for (auto _ : state) {
        for (Photo& p : photos()) {
            // Photos without a detected face have no usable start shape, so the search runs over
            // fewer photos than the other two benchmarks.
            if (facesOnly && !p.face) continue;
            const auto t0 = Clock::now();
            const bool result = work(p);
            const auto t1 = Clock::now();
            benchmark::DoNotOptimize(result);
            times.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
            ok += result;
            ++count;
        }
    }
    state.counters["median_ms"] = median(times);
    // The totals run over all iterations, so dividing gives photos per pass: 150 calls in 3
    // iterations is 50.
    state.counters["photos"] = double(count) / double(state.iterations());
    state.counters["succeeded"] = double(ok) / double(state.iterations());
}

void BM_FitZEV(benchmark::State& state) {
    std::vector<std::string> points;
    perPhoto(state, false, [&](Photo& p) {
        points.clear();
        return api().fitZEV(p.copy, points) == 1;
    });
}

void BM_Detection(benchmark::State& state) {
    ZEVFacePoints box;
    perPhoto(state, false, [&](Photo& p) { return g_kZEVTrack.FaceDetection(box, p.converted); });
}

void BM_Search(benchmark::State& state) {
    perPhoto(state, true, [&](Photo& p) {
        // The reduction to a third is inside the timed call and counts towards the search.
        const cv::Mat third = ThirdSizeCopy(p.converted);
        ZEVFacePoints shape = p.start;
        // The copied shape must follow the image down, so a point at x = 150 moves to 50; p.start
        // stays unchanged for the next iteration.
        shape /= 3.0f;
        return g_kZEVTrack.PyramidSearch(shape, third);
    });
}

}  // namespace

int main(int argc, char** argv) {
    cv::setNumThreads(1);
    benchmark::Initialize(&argc, argv);
    if (!setUp()) {
        std::fprintf(stderr, "fitting_bench: needs the bundle's Model.zev and the LFPW test photos\n");
        // Missing data ends the program with status 0, so a machine without the photos does not
        // report a failed run.
        return 0;
    }
    benchmark::RegisterBenchmark("BM_Detection", BM_Detection)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("BM_Search", BM_Search)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("BM_FitZEV", BM_FitZEV)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
