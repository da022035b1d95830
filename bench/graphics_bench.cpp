// Platform image costs on a full-size photo (2592 x 1944, the astronaut portrait scaled up):
// JPEG decode and the shared resize at each quality, against OpenCV doing the same job on the
// same buffer in the same run. OpenCV is held to one thread, as our drawing is.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <string>

#include "platform/graphics/Drawing.h"
#include "platform/graphics/Image.h"

namespace {

// One picture is built on first use and kept in several forms, so that our code and OpenCV work
// from the same bytes. The benchmarks come in pairs, ours and the OpenCV counterpart; the reporter
// stores their times by name while they run, and main divides them once all have finished. The
// names main puts together must therefore match the registered function names and their arguments
// exactly, or the ratio is left out.
constexpr int kW = 2592, kH = 1944;

struct Photo {
    plat::ImagePtr image;        // upright RGBA
    plat::ImagePtr turned;       // the same picture stored across, orientation right
    std::vector<std::uint8_t> jpeg;
    cv::Mat rgba;                // view of image's pixels
};

const Photo& photo() {
    static const Photo p = [] {
        Photo out;
        cv::Mat src;
        std::string path = std::string(OMBRIX_SHARED_DATA_DIR) + "/sample/astronaut.png";
        // The matrix only borrows the pixels of a, which goes out of scope with this if, so
        // clone() makes a copy that outlives it.
        if (plat::ImagePtr a = plat::Image::decodeFile(path))
            src = cv::Mat(a->pixelHeight(), a->pixelWidth(), CV_8UC4, const_cast<std::uint8_t*>(a->pixels())).clone();
        if (src.empty()) {  // no shared data: a synthetic picture of the same size
            src.create(512, 512, CV_8UC4);
            cv::randu(src, 0, 255);
            src.setTo(cv::Scalar(0, 0, 0, 255), src == -1);
        }
        cv::Mat big;
        cv::resize(src, big, {kW, kH}, 0, 0, cv::INTER_CUBIC);
        std::vector<cv::Mat> ch;
        cv::split(big, ch);
        // Alpha is forced opaque after scaling, since the synthetic picture fills that channel
        // with random values too.
        ch[3].setTo(255);
        cv::merge(ch, big);
        // The copy takes 2592 * 1944 * 4 = 20,155,392 bytes as one range, which relies on the
        // matrix having no gaps between its rows.
        out.image = plat::Image::fromRGBA(kW, kH, std::vector<std::uint8_t>(big.data, big.data + big.total() * 4));
        cv::Mat across;
        // The stored picture becomes 1944 wide and 2592 high; the orientation given below tells
        // readers to turn it upright again.
        cv::rotate(big, across, cv::ROTATE_90_COUNTERCLOCKWISE);
        out.turned = plat::Image::fromRGBA(across.cols, across.rows,
                                           std::vector<std::uint8_t>(across.data, across.data + across.total() * 4),
                                           plat::kOrientationRight);
        if (!out.image->encodeJPEG(0.9f, &out.jpeg)) out.jpeg.clear();
        // This view owns nothing and is good only while out.image lives, which is why the two are
        // kept in the same struct.
        out.rgba = cv::Mat(kH, kW, CV_8UC4, const_cast<std::uint8_t*>(out.image->pixels()));
        return out;
    }();
    return p;
}

// Has the same 4:3 shape as the full picture, so both axes shrink by about 3.41 and nothing is
// stretched.
const cv::Size kPreview{760, 570};

void BM_DecodeJPEG(benchmark::State& state) {
    const auto& jpeg = photo().jpeg;
    for (auto _ : state) benchmark::DoNotOptimize(plat::Image::decodeData(jpeg.data(), jpeg.size()));
}
void BM_CvImdecodeJPEG(benchmark::State& state) {
    // A one-row header over the JPEG bytes, without a copy. The decode below yields three
    // channels, where our decoder's images carry four.
    cv::Mat raw(1, int(photo().jpeg.size()), CV_8UC1, const_cast<std::uint8_t*>(photo().jpeg.data()));
    for (auto _ : state) benchmark::DoNotOptimize(cv::imdecode(raw, cv::IMREAD_COLOR));
}

void BM_ResizeImage(benchmark::State& state) {
    // The benchmark argument is cast straight to the enum, so the registered 0, 1 and 2 have to
    // stay in step with its values.
    auto q = plat::Interpolation(state.range(0));
    bool turned = state.range(1) != 0;
    const plat::Image& img = turned ? *photo().turned : *photo().image;
    for (auto _ : state)
        benchmark::DoNotOptimize(plat::resizeImage(img, {float(kPreview.width), float(kPreview.height)}, q));
}
void BM_CvResize(benchmark::State& state) {
    int mode = int(state.range(0));
    for (auto _ : state) {
        // Declared inside the loop so that the output is allocated anew in each iteration, as
        // resizeImage has to do for the image it returns.
        cv::Mat out;
        cv::resize(photo().rgba, out, kPreview, 0, 0, mode);
        benchmark::DoNotOptimize(out.data);
    }
}

// Filled in by the reporter: real time per iteration by benchmark name.
std::map<std::string, double> g_times;

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration) g_times[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
};

void printRatio(const char* what, const std::string& ours, const std::string& base) {
    // A command-line filter can leave either benchmark out; returning here also keeps operator[]
    // from inserting a zero to divide by.
    if (!g_times.count(ours) || !g_times.count(base)) return;
    // Below 1 means ours is faster: 12 ms against 8 ms prints 1.50. Both sides are registered in
    // milliseconds, so the units cancel.
    std::printf("  %-44s %6.2f x  (%s)\n", what, g_times[ours] / g_times[base], base.c_str());
}

}  // namespace

BENCHMARK(BM_DecodeJPEG)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CvImdecodeJPEG)->Unit(benchmark::kMillisecond);
// quality 0 none, 1 low, 2 high; second argument 1 = stored across (orientation right)
BENCHMARK(BM_ResizeImage)->Args({0, 0})->Args({1, 0})->Args({2, 0})->Args({0, 1})->Args({1, 1})->Args({2, 1})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CvResize)->Arg(cv::INTER_NEAREST)->Arg(cv::INTER_LINEAR)->Arg(cv::INTER_AREA)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    cv::setNumThreads(1);
    benchmark::Initialize(&argc, argv);
    // Builds the picture now, so that its scaling and encoding do not fall into the first
    // benchmark that asks for it.
    photo();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nRatios to OpenCV on the same %d x %d buffer (to %d x %d):\n", kW, kH, kPreview.width,
                kPreview.height);
    printRatio("JPEG decode / cv::imdecode", "BM_DecodeJPEG", "BM_CvImdecodeJPEG");
    const char* names[3] = {"none", "low", "high"};
    // Indexed by our quality number: none is set against nearest, low against linear, high against
    // area. The OpenCV constants are put into the names because the library appends the argument
    // value, as in "BM_CvResize/1".
    const std::string base[3] = {"BM_CvResize/" + std::to_string(cv::INTER_NEAREST),
                                 "BM_CvResize/" + std::to_string(cv::INTER_LINEAR),
                                 "BM_CvResize/" + std::to_string(cv::INTER_AREA)};
    for (int q = 0; q < 3; ++q)
        for (int t = 0; t < 2; ++t) {
            std::string what = std::string("resizeImage ") + names[q] + (t ? ", turned" : "");
            // For q = 1 and t = 1 this looks up "BM_ResizeImage/1/1". Turned and upright share the
            // same upright OpenCV baseline, so a turned ratio also carries the cost of turning.
            printRatio(what.c_str(), "BM_ResizeImage/" + std::to_string(q) + "/" + std::to_string(t), base[q]);
        }
    benchmark::Shutdown();
    return 0;
}
