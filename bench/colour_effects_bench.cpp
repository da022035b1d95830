// Colour effects, layout conversions and grey conversion at preview (760 x 570) and full
// (2592 x 1944) size, each reported as a ratio to a memcpy of the same RGBA buffer and to
// cv::LUT over it, measured in the same run. Effects run through the image object, mask decode
// included. OpenCV runs on one thread, as the effects do.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <opencv2/core.hpp>
#include <random>
#include <string>
#include <vector>

#include "imaging/image/ColourTables.h"
#include "RatioTable.h"
#include "imaging/image/QZImage.h"
#include "platform/graphics/NamedImages.h"

namespace {

struct Size2 {
    int width, height;
};
const Size2 kSizes[] = {{760, 570}, {2592, 1944}};

plat::ImagePtr photoOfSize(int w, int h) {
    static plat::ImagePtr photo =
        plat::Image::decodeFile(std::string(OMBRIX_SHARED_DATA_DIR) + "/sample/astronaut.png");
    if (photo) return CQZImage::resizeTo(photo, w, h, kScaleQualityHigh);
    std::mt19937 rng(1);
    std::vector<std::uint8_t> px(std::size_t(w) * h * 4);
    for (std::size_t i = 0; i < px.size(); ++i) px[i] = i % 4 == 3 ? 255 : std::uint8_t(rng());
    return plat::Image::fromRGBA(w, h, std::move(px));
}

// Masks come from the shared named-image loader, as the bridge gets them.
plat::ImagePtr bundleMask(const char* name) { return plat::imageNamed(name); }

std::string sizeName(const Size2& s) { return std::to_string(s.width) + "x" + std::to_string(s.height); }
// The part of a benchmark name after the operation (written so that GCC 12 does not warn).
std::string sizeSuffix(const Size2& s) { return std::string("/").append(sizeName(s)); }

void BM_Memcpy(benchmark::State& state, Size2 s) {
    const std::size_t n = std::size_t(s.width) * s.height * 4;
    std::vector<unsigned char> src(n, 7), dst(n);
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), n);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
}

void BM_CvLUT(benchmark::State& state, Size2 s) {
    auto photo = photoOfSize(s.width, s.height);
    cv::Mat img(s.height, s.width, CV_8UC4, const_cast<std::uint8_t*>(photo->pixels()));
    cv::Mat buf = img.clone();
    cv::Mat lut(1, 256, CV_8U, const_cast<unsigned char*>(g_pLightVivid));
    for (auto _ : state) {
        cv::LUT(buf, lut, buf);
        benchmark::DoNotOptimize(buf.data);
        benchmark::ClobberMemory();
    }
}

void BM_RGBAToSpecRGB(benchmark::State& state, Size2 s) {
    CQZImage image(photoOfSize(s.width, s.height));
    for (auto _ : state) {
        // The bytes are treated as RGBA every time; the cost does not depend on their values.
        ConvertRGBAToSpecRGB(image.buffer(), image.width(), image.height());
        benchmark::ClobberMemory();
    }
}

void BM_SpecRGBToRGBA(benchmark::State& state, Size2 s) {
    CQZImage image(photoOfSize(s.width, s.height));
    for (auto _ : state) {
        ConvertSpecRGBToRGBA(image.buffer(), image.width(), image.height());
        benchmark::ClobberMemory();
    }
}

void BM_SingleLUTPass(benchmark::State& state, Size2 s) {
    CQZImage image(photoOfSize(s.width, s.height));
    for (auto _ : state) {
        image.adjustChannelWithMask({nullptr, 0, 0}, g_pLightVivid, kChannelRGB);
        benchmark::ClobberMemory();
    }
}

void BM_Saturation(benchmark::State& state, Size2 s) {
    CQZImage image(photoOfSize(s.width, s.height));
    for (auto _ : state) {
        image.setSaturation(1.07f);
        benchmark::ClobberMemory();
    }
}

// The masks and levels the image-process bridge uses.
void BM_Effect(benchmark::State& state, Size2 s, int type) {
    plat::ImagePtr mask;
    int level = 0;
    if (type == kLomoEffectLomo1 || type == kLomoEffectLomo2) mask = bundleMask("Lomo_Mask_Multiply2.jpg");
    if (type == kLomoEffectLomo1) level = 10;
    if (type == kLomoEffectLomo3) mask = bundleMask("LRmask.bmp");
    if (type == kLomoEffectLomo4) mask = bundleMask("TBmask.bmp");
    CQZImage image(photoOfSize(s.width, s.height));
    // The weighting's console line would flood the output.
    std::FILE* devnull = std::fopen("/dev/null", "w");
    std::FILE* savedErr = stderr;
    if (devnull) stderr = devnull;
    for (auto _ : state) {
        image.enhancerLomoEffect(mask, level, type);
        benchmark::ClobberMemory();
    }
    stderr = savedErr;
    if (devnull) std::fclose(devnull);
}

// The heaviest effect with its mask file decoded from disk every time (no loader cache).
void BM_EffectLomo1FreshMask(benchmark::State& state, Size2 s) {
    const std::string path = std::string(OMBRIX_BUNDLE_DIR) + "/Lomo_Mask_Multiply2.jpg";
    CQZImage image(photoOfSize(s.width, s.height));
    std::FILE* devnull = std::fopen("/dev/null", "w");
    std::FILE* savedErr = stderr;
    if (devnull) stderr = devnull;
    for (auto _ : state) {
        plat::ImagePtr mask = plat::Image::decodeFile(path);
        image.enhancerLomoEffect(mask, 10, kLomoEffectLomo1);
        benchmark::ClobberMemory();
    }
    stderr = savedErr;
    if (devnull) std::fclose(devnull);
}

void BM_Gray(benchmark::State& state, Size2 s) {
    CQZImage image(photoOfSize(s.width, s.height));
    image.GenerateRGBbuffer();
    for (auto _ : state) {
        image.enhancerGray();
        benchmark::ClobberMemory();
    }
}

void BM_GrayFromRGBA(benchmark::State& state, Size2 s) {
    CQZImage image(photoOfSize(s.width, s.height));
    for (auto _ : state) {
        image.enhancerGray();  // converts to the planar layout first
        benchmark::ClobberMemory();
        state.PauseTiming();
        image.toQZImage();  // back to RGBA for the next round
        state.ResumeTiming();
    }
}

const char* kEffectNames[] = {"Lomo1",    "Lomo2",      "Lomo3",     "Lomo4", "Cold",  "Warm",
                              "SepiaRed", "SepiaGreen", "SepiaBlue", "BW",    "Vivid", "AdjLight"};

}  // namespace

void configure(benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
}

int main(int argc, char** argv) {
    cv::setNumThreads(1);
    std::vector<std::string> names = {"Memcpy",        "CvLUT",      "RGBAToSpecRGB", "SpecRGBToRGBA",
                                      "SingleLUTPass", "Saturation", "Gray",          "GrayFromRGBA"};
    for (const char* e : kEffectNames) names.push_back(std::string("Effect") + e);
    names.push_back("EffectLomo1FreshMask");
    for (const Size2& s : kSizes) {
        const std::string sz = sizeSuffix(s);
        auto reg = [&](const std::string& n, auto fn) {
            configure(benchmark::RegisterBenchmark((n + sz).c_str(), fn, s));
        };
        reg("Memcpy", BM_Memcpy);
        reg("CvLUT", BM_CvLUT);
        reg("RGBAToSpecRGB", BM_RGBAToSpecRGB);
        reg("SpecRGBToRGBA", BM_SpecRGBToRGBA);
        reg("SingleLUTPass", BM_SingleLUTPass);
        reg("Saturation", BM_Saturation);
        reg("Gray", BM_Gray);
        reg("GrayFromRGBA", BM_GrayFromRGBA);
        reg("EffectLomo1FreshMask", BM_EffectLomo1FreshMask);
        for (int t = 0; t < 12; ++t)
            configure(benchmark::RegisterBenchmark((std::string("Effect") + kEffectNames[t] + sz).c_str(),
                                                   BM_Effect, s, t));
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const Size2& s : kSizes)
        reporter.printRatios(sizeName(s), sizeSuffix(s), {{"Memcpy", "memcpy"}, {"CvLUT", "cv::LUT"}}, names);
    benchmark::Shutdown();
    return 0;
}
