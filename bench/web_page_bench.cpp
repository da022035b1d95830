// What a web page costs the main thread: parsing and laying out the help index (the baseline),
// the effects page, a long page, and a page at the engine's element limit; drawing one screen of
// the help index at the desktop window's scale of 2.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <string>

#include "RatioTable.h"
#include "platform/base/Files.h"
#include "platform/render/CairoContext.h"
#include "platform/render/HtmlEngine.h"

namespace {

// The slash at the end makes relative links resolve inside the bundle folder and not beside it.
const std::string kBundle = "file://" OMBRIX_BUNDLE_DIR "/";
const plat::HtmlLimits kLimits;

// A file that cannot be read gives an empty string, not an error.
std::string bundlePage(const char* name) {
    return plat::readTextFile(std::string(OMBRIX_BUNDLE_DIR) + "/" + name).value_or(std::string());
}

std::string repeated(const std::string& part, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += part;
    return out;
}

// Builds a new page on each iteration, so parsing is timed together with layout and no earlier
// layout is reused. A refused page marks the benchmark as skipped with the engine's own message.
// The width, 320, is also the one BM_DrawHelpIndex uses.
void layOut(benchmark::State& state, const std::string& html) {
    for (auto _ : state) {
        std::string error;
        auto page = plat::makeHtmlPage({html, kBundle, plat::Color::black(), kLimits}, &error);
        if (!page) {
            state.SkipWithError(error.c_str());
            return;
        }
        benchmark::DoNotOptimize(page->layout(320));
    }
}

void BM_LayOutHelpIndex(benchmark::State& s) { layOut(s, bundlePage("index.htm")); }
void BM_LayOutEffectsPage(benchmark::State& s) { layOut(s, bundlePage("help_effects.htm")); }
void BM_LayOutLongPage(benchmark::State& s) {
    layOut(s, repeated("<p>A paragraph of help text that wraps over two lines of the panel.</p>", 1000));
}
void BM_LayOutElementLimit(benchmark::State& s) { layOut(s, repeated("<b>x</b> ", 9900)); }
// The byte limit filled with one-letter words, each a text element of its own.
void BM_LayOutByteLimit(benchmark::State& s) { layOut(s, repeated("a ", int(kLimits.maxBytes / 2) - 1)); }

void BM_DrawHelpIndex(benchmark::State& state) {
    std::string error;
    auto page = plat::makeHtmlPage({bundlePage("index.htm"), kBundle, plat::Color::black(), kLimits}, &error);
    if (!page) {
        state.SkipWithError(error.c_str());
        return;
    }
    // Done once before the loop, so that the drawing has positions to use and its time leaves out
    // parsing and layout.
    page->layout(320);
    // The 320 x 436 area drawn below, at scale 2, fills exactly these 640 x 872 pixels.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 640, 872);
    cairo_t* cr = cairo_create(surface);
    cairo_scale(cr, 2, 2);
    plat::CairoContext ctx(cr);
    for (auto _ : state) {
        page->draw(ctx, plat::Rect(0, 0, 320, 436));
        // Completes any pending drawing, so that its cost falls within the iteration.
        cairo_surface_flush(surface);
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}

}  // namespace

// Five repetitions let the library add mean, median and deviation to the single results.
BENCHMARK(BM_LayOutHelpIndex)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_LayOutEffectsPage)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_LayOutLongPage)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_LayOutElementLimit)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_LayOutByteLimit)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_DrawHelpIndex)->Unit(benchmark::kMillisecond)->Repetitions(5);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The first name is the baseline the others are divided by, so it must stay equal to the
    // registered name.
    reporter.printRatios("Web pages against laying out the help index", "", {{"BM_LayOutHelpIndex", "index"}},
                         {"BM_LayOutHelpIndex", "BM_LayOutEffectsPage", "BM_LayOutLongPage", "BM_LayOutElementLimit",
                          "BM_LayOutByteLimit", "BM_DrawHelpIndex"});
    benchmark::Shutdown();
    return 0;
}
