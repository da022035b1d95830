// The photo picker's thumbnails on a folder of 500 camera-size photos (LFPW training photos
// scaled up to a longer side of 2592, as a 5-megapixel camera writes them), made in a temporary
// folder at start and removed at the end. Baseline: a whole decode of one such photo, which is
// what the grid used to spend on every cell. Reported: one thumbnail, the first screenful (24
// cells) and all 500 through the loader's workers, the peak heap of the fill, and a
// 12000 x 12000 PNG as thumbnail and as whole decode.
#include <benchmark/benchmark.h>
#include <png.h>
#include <stdlib.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "HeapCounter.h"
#include "RatioTable.h"
#include "platform/base/RunLoop.h"
#include "platform/graphics/Drawing.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/Thumbnail.h"
#include "platform/graphics/ThumbnailLoader.h"

namespace {
namespace fs = std::filesystem;

constexpr int kPhotos = 500;
constexpr int kLonger = 2592;
constexpr int kScreenful = 24;  // 4 columns, about 6 rows of 75-point cells
constexpr int kSide = 150;      // 75 points at 2 pixels a point
// 144 million pixels: 432 million bytes as raw RGB, 576 million as RGBA.
constexpr int kHuge = 12000;

// Owns the folder on disk. As a global it is destroyed on a normal exit, also when main returns
// early with an error. The error_code overload keeps a failed removal from throwing out of the
// destructor, and the check on root skips the removal if no folder was made.
struct Folder {
    fs::path root;
    std::vector<fs::path> photos;  // newest first, as the picker lists them
    fs::path hugePng;
    ~Folder() {
        std::error_code ec;
        if (!root.empty()) fs::remove_all(root, ec);
    }
};
Folder g_folder;

// Writes the image row by row, so it needs one row of 36,000 bytes in memory and not the whole
// picture. Returns false if the file cannot be opened, libpng reports an error or the final flush
// fails.
bool writeHugePng(const fs::path& path) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::vector<png_byte> row(std::size_t(kHuge) * 3);
    // libpng reports errors by jumping back here. row is built before this point, so the jump
    // skips no constructor or destructor and the return still frees it.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    // Level 1 is zlib's fastest compression; the file only has to exist, not be small.
    png_set_compression_level(png, 1);
    png_set_IHDR(png, info, kHuge, kHuge, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < kHuge; ++y) {
        for (int x = 0; x < kHuge; ++x) {
            // Red rises from left to right and green from top to bottom, from 0 to 254: x = 6000
            // gives 127. Blue is a checkerboard of 500-pixel squares, 0 or 200: at (700, 100) the
            // sum is 1 + 0, which is odd, so 200.
            row[std::size_t(x) * 3] = png_byte(x * 255 / kHuge);
            row[std::size_t(x) * 3 + 1] = png_byte(y * 255 / kHuge);
            row[std::size_t(x) * 3 + 2] = png_byte(((x / 500 + y / 500) & 1) * 200);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Buffered data may be written only at the close, so a full disk can show up here first.
    return std::fclose(f) == 0;
}

bool makeFolder() {
    std::string templ = (fs::temp_directory_path() / "ombrix-thumbnail-bench-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in the string itself, hence the writable data().
    if (!::mkdtemp(templ.data())) return false;
    // Recorded as soon as the folder exists, so that the destructor removes it even if a later
    // step fails.
    g_folder.root = templ;
    std::vector<fs::path> sources;
    const fs::path lfpw = fs::path(OMBRIX_SHARED_DATA_DIR) / "faces/lfpw/train";
    std::error_code ec;
    // With the error_code overload a missing directory gives an empty range instead of an
    // exception, and the check for no sources below reports it.
    for (const auto& e : fs::directory_iterator(lfpw, ec))
        if (e.path().extension() == ".jpg") sources.push_back(e.path());
    // Directory order is unspecified; sorting ties each photo number to the same source on every
    // run.
    std::sort(sources.begin(), sources.end());
    if (sources.empty()) {
        std::fprintf(stderr, "no photos in %s\n", lfpw.c_str());
        return false;
    }
    // Sized before the threads start, so each one can store into its own slot without a lock and
    // the vector never moves.
    g_folder.photos.resize(kPhotos);
    std::atomic<int> next{0};
    std::atomic<bool> ok{true};
    auto work = [&] {
        // next++ hands each index to one thread. A thread stops at its first number of 500 or
        // more, so the counter ends above kPhotos. Sources are reused in turn: with 200 of them,
        // photo 450 comes from source 50.
        for (int i; (i = next++) < kPhotos;) {
            plat::ImagePtr src = plat::Image::decodeFile(sources[std::size_t(i) % sources.size()].string());
            if (!src) {
                // A failure leaves this slot an empty path and the other photos go on; makeFolder
                // then returns false as a whole.
                ok = false;
                continue;
            }
            // Borrows the decoded pixels without a copy, so src must outlive in. The constructor
            // takes a plain void pointer, hence the const_cast; resize only reads from it.
            const cv::Mat in(src->pixelHeight(), src->pixelWidth(), CV_8UC4, const_cast<std::uint8_t*>(src->pixels()));
            // Scales the longer side to 2592: a 648 x 486 source gets s = 4 and becomes 2592 x
            // 1944.
            const double s = double(kLonger) / std::max(in.cols, in.rows);
            cv::Mat out;
            cv::resize(in, out, {int(in.cols * s), int(in.rows * s)}, 0, 0, cv::INTER_LINEAR);
            plat::ImagePtr big = plat::Image::fromRGBA(out.cols, out.rows,
                                                       std::vector<std::uint8_t>(out.data, out.data + out.total() * 4));
            char name[32];
            std::snprintf(name, sizeof name, "IMG_%04d.jpg", i);
            const fs::path path = g_folder.root / name;
            if (!big || !big->writeJPEG(path.string(), 0.9f)) ok = false;
            g_folder.photos[std::size_t(i)] = path;
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) threads.emplace_back(work);
    // ok and the photo paths are read after the join, when no worker can still change them.
    for (auto& t : threads) t.join();
    g_folder.hugePng = g_folder.root / "huge.png";
    return ok && writeHugePng(g_folder.hugePng);
}

// Half the hardware threads, held between 2 and 4: 12 threads give 4, 6 give 3. An unknown count
// is reported as 0 and gives 2.
int workers() { return std::clamp(int(std::thread::hardware_concurrency()) / 2, 2, 4); }

void BM_WholeDecodeOnePhoto(benchmark::State& state) {
    double peakMiB = 0;
    for (auto _ : state) {
        PeakScope heap;
        benchmark::DoNotOptimize(plat::Image::decodeFile(g_folder.photos[0].string()));
        // The decoded image is a temporary that is already gone here, but the scope reports the
        // peak and so still includes it. The counter is the mean over the iterations.
        peakMiB += heap.extraMB();
    }
    state.counters["peak_heap_MiB"] = peakMiB / double(state.iterations());
}

// What a cell cost before: the whole photo decoded, then squashed into the cell.
void BM_OldCellOnePhoto(benchmark::State& state) {
    for (auto _ : state) {
        plat::ImagePtr full = plat::Image::decodeFile(g_folder.photos[0].string());
        benchmark::DoNotOptimize(plat::resizeImage(*full, {75, 75}, plat::Interpolation::High));
    }
}

void BM_ThumbnailOnePhoto(benchmark::State& state) {
    double peakMiB = 0;
    for (auto _ : state) {
        PeakScope heap;
        benchmark::DoNotOptimize(plat::decodeThumbnail(g_folder.photos[0].string(), kSide));
        peakMiB += heap.extraMB();
    }
    state.counters["peak_heap_MiB"] = peakMiB / double(state.iterations());
}

// The grid's fill: every photo asked for at once, in the picker's order; answers counted on the
// main loop; with the 12000 x 12000 PNG first, or without it.
void gridFill(benchmark::State& state, bool hugeFirst) {
    // A copy, since the huge PNG may be put in front; the shared list keeps its 500 photos.
    std::vector<fs::path> files = g_folder.photos;
    if (hugeFirst) files.insert(files.begin(), g_folder.hugePng);
    double firstMs = 0, peakMiB = 0;
    for (auto _ : state) {
        PeakScope heap;
        auto owner = std::make_shared<int>(0);
        // Callbacks run on the main loop, inside runUntil on this thread, so a plain int is
        // enough. It and owner are declared outside the inner block so that they outlive the
        // loader.
        int answered = 0;
        const auto start = std::chrono::steady_clock::now();
        {
            // A new loader for each iteration, so no thumbnails are left over from the one before.
            // The clock already runs, so starting its workers counts.
            plat::ThumbnailLoader loader(workers(), std::size_t(64) << 20);
            for (const fs::path& f : files)
                loader.request(f, kSide, owner, [&answered](const plat::ImagePtr&) { ++answered; });
            plat::RunLoop::main().runUntil([&] { return answered >= kScreenful; }, 600);
            const auto first = std::chrono::steady_clock::now();
            // Goes on from the answers counted so far, so both times are measured from the same
            // start. The total is 500, or 501 with the huge PNG.
            plat::RunLoop::main().runUntil([&] { return answered >= int(files.size()); }, 600);
            const auto all = std::chrono::steady_clock::now();
            firstMs += std::chrono::duration<double, std::milli>(first - start).count();
            // The time ends at the last answer; tearing down the loader is left out.
            state.SetIterationTime(std::chrono::duration<double>(all - start).count());
            // Read while the loader is still alive, so what it holds is part of the peak.
            peakMiB += heap.extraMB();
        }
    }
    state.counters["first_24_ms"] = firstMs / double(state.iterations());
    state.counters["peak_heap_MiB"] = peakMiB / double(state.iterations());
}

void BM_GridFill(benchmark::State& state) { gridFill(state, false); }
void BM_GridFillWithHugePng(benchmark::State& state) { gridFill(state, true); }

void BM_HugePngThumbnail(benchmark::State& state) {
    double peakMiB = 0;
    for (auto _ : state) {
        PeakScope heap;
        benchmark::DoNotOptimize(plat::decodeThumbnail(g_folder.hugePng.string(), kSide));
        peakMiB += heap.extraMB();
    }
    state.counters["peak_heap_MiB"] = peakMiB / double(state.iterations());
}

// The result alone takes 12000 * 12000 * 4 bytes, about 549 MiB, which the thumbnail path can be
// compared with.
void BM_HugePngWholeDecode(benchmark::State& state) {
    double peakMiB = 0;
    for (auto _ : state) {
        PeakScope heap;
        benchmark::DoNotOptimize(plat::Image::decodeFile(g_folder.hugePng.string()));
        peakMiB += heap.extraMB();
    }
    state.counters["peak_heap_MiB"] = peakMiB / double(state.iterations());
}

}  // namespace

BENCHMARK(BM_WholeDecodeOnePhoto)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OldCellOnePhoto)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ThumbnailOnePhoto)->Unit(benchmark::kMillisecond);
// UseManualTime makes the library report the value given to SetIterationTime. The count is fixed
// because one iteration goes through the whole folder.
BENCHMARK(BM_GridFill)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GridFillWithHugePng)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HugePngThumbnail)->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HugePngWholeDecode)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    // makeFolder runs six threads of its own, so OpenCV must not start more inside each resize.
    cv::setNumThreads(1);
    benchmark::Initialize(&argc, argv);
    // Gives the main loop a real clock before gridFill waits on it.
    plat::RunLoop::main().reset(std::make_shared<plat::RealClock>());
    std::printf("making %d photos of %d pixels (longer side) and a %d x %d PNG in a temporary folder...\n", kPhotos,
                kLonger, kHuge, kHuge);
    if (!makeFolder()) {
        std::fprintf(stderr, "cannot make the photo folder\n");
        return 1;
    }
    // Receives the results as the benchmarks run, then prints them relative to the baseline. The
    // names passed to printRatios must match the registered ones.
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios("Thumbnails against a whole decode of one photo", "",
                         {{"BM_WholeDecodeOnePhoto", "decode"}},
                         {"BM_OldCellOnePhoto", "BM_ThumbnailOnePhoto", "BM_GridFill", "BM_GridFillWithHugePng",
                          "BM_HugePngThumbnail", "BM_HugePngWholeDecode"});
    std::printf("(%d workers; the old grid decoded every cell whole on the main thread: %d x BM_OldCellOnePhoto)\n",
                workers(), kPhotos);
    benchmark::Shutdown();
    return 0;
}
