// What reading each hostile file of ../shared/data/hostile costs (time and peak heap; pictures
// decoded whole and as the picker's thumbnails), beside reading a normal file of the same kind in
// the same run: the sample portrait, the shipped model and the shipped search settings.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "RatioTable.h"
#include "fitting/engine/ZEVTracking.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/Thumbnail.h"
#include "HeapCounter.h"

namespace {

// A case pairs a file with a reader function that answers whether the file was accepted. The
// tables in main are registered group by group, each case running through measure, which records
// the peak heap and the outcome beside the time. Afterwards the reporter sets each group against
// its normal file, using the names collected in the same group order.
const std::string kHostile = std::string(OMBRIX_SHARED_DATA_DIR) + "/hostile/";
const std::string kResources = std::string(OMBRIX_SOURCE_DIR) + "/resources/";

// The JPEG of 20 MB of fill bytes, made once in the temporary folder.
const std::string& fillByteJpeg() {
    // The file is a JPEG start marker followed by 20 * 1,048,576 bytes of 0xFF, 20,971,522 bytes
    // in all. JPEG allows any number of 0xFF bytes before a marker code, so a reader may go
    // through all of them looking for one. The stream closes when the lambda returns, before a
    // caller gets the path.
    static const std::string path = [] {
        const auto p = std::filesystem::temp_directory_path() / "ombrix_bench_ff.jpg";
        std::ofstream out(p, std::ios::binary);
        out.write("\xFF\xD8", 2);
        const std::string fill(1 << 20, '\xFF');
        for (int k = 0; k < 20; ++k) out.write(fill.data(), std::streamsize(fill.size()));
        return p.string();
    }();
    return path;
}

// Runs the read, reports the largest heap it held at once, and whether it was refused.
void measure(benchmark::State& st, const std::string& path, const std::function<bool(const std::string&)>& read) {
    if (!std::filesystem::exists(path)) return st.SkipWithError(("missing " + path).c_str());
    double peak = 0;
    bool accepted = false;
    for (auto _ : st) {
        // A new scope for each iteration makes the figure the peak of one read; the largest over
        // the iterations is kept.
        PeakScope scope;
        accepted = read(path);
        peak = std::max(peak, scope.extraMB());
    }
    st.counters["peak_heap_MB"] = peak;
    st.SetLabel(accepted ? "read" : "refused");
}

bool decodePicture(const std::string& path) { return plat::Image::decodeFile(path) != nullptr; }
// The 150 here has to agree with the size named in the table title in main.
bool thumbnail(const std::string& path) { return plat::decodeThumbnail(path, 150) != nullptr; }
bool probePicture(const std::string& path) {
    int w = 0, h = 0;
    return plat::Image::probeFileSize(path, &w, &h);
}
// A fresh engine for each call, so no model from an earlier read is present; making and destroying
// it is part of the measured time.
bool loadModel(const std::string& path) {
    ZEVTracking engine;
    return engine.LoadModelFromFile(path) == ZEVTracking::kLoadOk;
}
// The engine is static and gets the shipped model on the first call only, so later calls measure
// the settings file alone. If that model cannot be loaded, the settings count as refused.
bool loadSettings(const std::string& path) {
    static ZEVTracking engine;
    if (!engine.HasModel() && engine.LoadModelFromFile(kResources + "Model.zev") != ZEVTracking::kLoadOk)
        return false;
    // Entries left from the previous file would make a refused one look accepted, because a filled
    // list is half of the test below.
    engine.m_vEyebrowIndex.clear();
    return engine.LoadSettingFile(path) == 0 && !engine.m_vEyebrowIndex.empty();
}

struct Case {
    const char* name;
    std::string path;
    bool (*read)(const std::string&);
};

}  // namespace

int main(int argc, char** argv) {
    // Building this table calls fillByteJpeg(), so the 20 MB file is written before any timing
    // starts.
    const std::vector<Case> pictures = {
        {"DecodeSamplePortrait", kResources + "Default_Tamsio.jpg", decodePicture},
        {"DecodeTinyHugePng", kHostile + "tiny_huge.png", decodePicture},
        {"DecodeTinyHugeJpg", kHostile + "tiny_huge_baseline.jpg", decodePicture},
        {"DecodeTinyHugeProgJpg", kHostile + "tiny_huge_progressive.jpg", decodePicture},
        {"DecodeTinyHugeRleBmp", kHostile + "tiny_huge_rle.bmp", decodePicture},
        {"DecodeFillByteJpg", fillByteJpeg(), decodePicture},
    };
    const std::vector<Case> thumbnails = {
        {"ThumbSamplePortrait", kResources + "Default_Tamsio.jpg", thumbnail},
        {"ThumbTinyHugePng", kHostile + "tiny_huge.png", thumbnail},
        {"ThumbTinyHugeJpg", kHostile + "tiny_huge_baseline.jpg", thumbnail},
        {"ThumbTinyHugeProgJpg", kHostile + "tiny_huge_progressive.jpg", thumbnail},
        {"ThumbTinyHugeRleBmp", kHostile + "tiny_huge_rle.bmp", thumbnail},
    };
    const std::vector<Case> probes = {
        {"ProbeSamplePortrait", kResources + "Default_Tamsio.jpg", probePicture},
        {"ProbeFillByteJpg", fillByteJpeg(), probePicture},
        {"ProbeTinyHugeJpg", kHostile + "tiny_huge_baseline.jpg", probePicture},
    };
    // Holds two kinds of file, and the order matters: the tables at the end pick positions 0 and 1
    // as models and 2 to 4 as settings.
    const std::vector<Case> fitting = {
        {"LoadShippedModel", kResources + "Model.zev", loadModel},
        {"LoadModelNan", kHostile + "model_nan.zev", loadModel},
        {"LoadShippedSettings", kResources + "Setting.ini", loadSettings},
        {"LoadTrackOvfIni", kHostile + "track_ovf.ini", loadSettings},
        {"LoadTrackHangIni", kHostile + "track_hang.ini", loadSettings},
    };
    std::vector<std::string> names[4];
    int group = 0;
    for (const auto* cases : {&pictures, &thumbnails, &probes, &fitting}) {
        for (const Case& c : *cases) {
            // The lambda keeps its own copy of the case. Three repetitions are run and only their
            // aggregates are reported.
            benchmark::RegisterBenchmark(c.name, [c](benchmark::State& st) { measure(st, c.path, c.read); })
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime()
                ->Repetitions(3)
                ->ReportAggregatesOnly(true);
            names[group].push_back(c.name);
        }
        // Follows the order of the list in the loop header: pictures 0, thumbnails 1, probes 2,
        // fitting 3.
        ++group;
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios("Pictures", "", {{"DecodeSamplePortrait", "sample portrait"}}, names[0]);
    reporter.printRatios("Picker thumbnails (150 px)", "", {{"ThumbSamplePortrait", "sample portrait"}}, names[1]);
    reporter.printRatios("Header probe", "", {{"ProbeSamplePortrait", "sample portrait"}}, names[2]);
    // Split by position so that a model is compared with the shipped model, not with a settings
    // file thousands of times quicker or slower to read.
    reporter.printRatios("Model", "", {{"LoadShippedModel", "shipped model"}}, {names[3][0], names[3][1]});
    reporter.printRatios("Settings", "", {{"LoadShippedSettings", "shipped settings"}},
                         {names[3][2], names[3][3], names[3][4]});
    benchmark::Shutdown();
    return 0;
}
