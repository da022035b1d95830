// The flash effect at preview (760 x 570) and full (2592 x 1944) size: the face-aware exposure
// at strengths 0 and 25 and the backlight correction, each reported as a ratio to cv::LUT over
// the same RGBA buffer, measured in the same run. Each operation starts from the RGBA photo (its
// conversion to the planar layout is part of it); switching back to RGBA between rounds is not
// timed. Each figure is the median of five runs. OpenCV runs on one thread, as the engines do.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <opencv2/core.hpp>
#include <random>
#include <string>
#include <vector>

#include "../tools/asm_trainer/FaceAnnotations.h"
#include "RatioTable.h"
#include "imaging/image/QZImage.h"

namespace {

struct Size2 {
    int width, height;
};
const Size2 kSizes[] = {{760, 570}, {2592, 1944}};
const std::string kFace = std::string(OMBRIX_SHARED_DATA_DIR) + "/faces/lfpw/test/image_0005";

std::string sizeName(const Size2& s) { return std::to_string(s.width) + "x" + std::to_string(s.height); }
// The part of a benchmark name after the operation (written so that GCC 12 does not warn).
std::string sizeSuffix(const Size2& s) { return std::string("/").append(sizeName(s)); }

// The annotated face photo (or noise when the shared data is missing) and its contour
// (iBUG 16, 8, 0) in the photo's pixels.
struct Source {
    plat::ImagePtr photo;
    std::vector<plat::Point> contour;
};

const Source& source() {
    static const Source s = [] {
        Source src;
        src.photo = plat::Image::decodeFile(kFace + ".jpg");
        std::vector<face_data::Point2> pts;
        if (src.photo && face_data::readPts(kFace + ".pts", pts, nullptr) && pts.size() == 68) {
            for (int i : {16, 8, 0}) src.contour.push_back({float(pts[i].x), float(pts[i].y)});
        } else {
            std::mt19937 rng(1);
            std::vector<std::uint8_t> px(640 * 480 * 4);
            for (std::size_t i = 0; i < px.size(); ++i) px[i] = i % 4 == 3 ? 255 : std::uint8_t(rng());
            src.photo = plat::Image::fromRGBA(640, 480, std::move(px));
            src.contour = {{400, 150}, {320, 400}, {240, 150}};
        }
        return src;
    }();
    return s;
}

plat::ImagePtr photoOfSize(int w, int h) {
    return CQZImage::resizeTo(source().photo, w, h, kScaleQualityHigh);
}

// The fitting-size copy of a w x h photo (longer side 320) and the face contour in its pixels.
struct FittingCopy {
    plat::ImagePtr image;
    std::vector<std::vector<plat::Point>> faces;
};

FittingCopy fittingCopy(const plat::ImagePtr& photo) {
    const int w = photo->pixelWidth(), h = photo->pixelHeight();
    const float scale = 320.0f / float(std::max(w, h));
    FittingCopy c{CQZImage::resizeTo(photo, int(w * scale), int(h * scale), kScaleQualityHigh), {{}}};
    const float sx = float(w) / float(source().photo->pixelWidth()) * scale;
    const float sy = float(h) / float(source().photo->pixelHeight()) * scale;
    for (auto p : source().contour) c.faces[0].push_back({p.x * sx, p.y * sy});
    return c;
}

void BM_CvLUT(benchmark::State& state, Size2 s) {
    auto photo = photoOfSize(s.width, s.height);
    cv::Mat buf = cv::Mat(s.height, s.width, CV_8UC4, const_cast<std::uint8_t*>(photo->pixels())).clone();
    std::vector<unsigned char> table(256);
    for (int i = 0; i < 256; ++i) table[i] = std::uint8_t(std::min(255, i + i / 8));
    cv::Mat lut(1, 256, CV_8U, table.data());
    for (auto _ : state) {
        cv::LUT(buf, lut, buf);
        benchmark::DoNotOptimize(buf.data);
        benchmark::ClobberMemory();
    }
}

void BM_FlashFace(benchmark::State& state, Size2 s, int level) {
    const plat::ImagePtr photo = photoOfSize(s.width, s.height);
    const FittingCopy copy = fittingCopy(photo);
    CQZImage image(photo);
    // The once-per-face console line would flood the output.
    std::fflush(stdout);
    std::FILE* saved = stdout;
    std::FILE* devnull = std::fopen("/dev/null", "w");
    if (devnull) stdout = devnull;
    for (auto _ : state) {
        benchmark::DoNotOptimize(image.enhancerSmartPortrait(level, copy.image, copy.faces, 1));
        benchmark::ClobberMemory();
        state.PauseTiming();
        image.toQZImage();  // back to RGBA for the next round
        state.ResumeTiming();
    }
    stdout = saved;
    if (devnull) std::fclose(devnull);
}

void BM_Backlight(benchmark::State& state, Size2 s, int level) {
    CQZImage image(photoOfSize(s.width, s.height));
    for (auto _ : state) {
        benchmark::DoNotOptimize(image.enhancerBackLight(level));
        benchmark::ClobberMemory();
        state.PauseTiming();
        image.toQZImage();
        state.ResumeTiming();
    }
}

}  // namespace

int main(int argc, char** argv) {
    cv::setNumThreads(1);
    const std::vector<std::string> names = {"CvLUT", "FlashFace0", "FlashFace25", "Backlight0",
                                            "Backlight25"};
    for (const Size2& s : kSizes) {
        const std::string sz = sizeSuffix(s);
        auto reg = [&](const std::string& n, auto fn, auto... args) {
            benchmark::RegisterBenchmark((n + sz).c_str(), fn, s, args...)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime()
                ->Repetitions(5)
                ->ReportAggregatesOnly(true);
        };
        reg("CvLUT", BM_CvLUT);
        reg("FlashFace0", BM_FlashFace, 0);
        reg("FlashFace25", BM_FlashFace, 25);
        reg("Backlight0", BM_Backlight, 0);
        reg("Backlight25", BM_Backlight, 25);
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const Size2& s : kSizes)
        reporter.printRatios(sizeName(s), sizeSuffix(s), {{"CvLUT", "cv::LUT"}}, names);
    benchmark::Shutdown();
    return 0;
}
