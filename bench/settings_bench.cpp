// Reading the settings file: a normal "Setting.plist" beside each hostile one of the shared data
// (and the README's generated 200,000-deep XML list), decoded as the settings store decodes it at
// start-up. The hostile files are refused; what matters is that refusing them costs no more than
// reading a normal file does, so the table gives each time as a ratio to the normal read in the
// same run. "peak_heap_MB" is the most one read had allocated at once.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/settings/SettingData.h"
#include "platform/archive/KeyedArchive.h"
#include "HeapCounter.h"
#include "RatioTable.h"

namespace {

struct Input {
    std::string name;
    std::vector<std::uint8_t> bytes;
};

std::vector<std::uint8_t> normalSettingsFile() {
    CSettingDataCoder c;
    c.m_bIsNotFirstAccess = true;
    c.m_nUploadSize = 1;
    c.m_nFilterType = 7;
    c.m_nFlashStrength = 2;
    c.m_fSkinSmooth = 0.6f;
    c.m_fBigEye = 1.0f / 3;
    c.m_fSkinTone = -50.0f;
    c.m_pstrPicasaID = "someone@example.org";
    plat::KeyedArchiver a;
    a.encodeObject(&c, "Data");
    return a.finishEncoding();
}

std::vector<std::uint8_t> hostile(const char* name) {
    std::ifstream in(std::string(OMBRIX_SHARED_DATA_DIR) + "/hostile/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::uint8_t> deepXml() {
    std::string s = "<?xml version=\"1.0\"?><plist version=\"1.0\">";
    for (int i = 0; i < 200000; ++i) s += "<array>";
    for (int i = 0; i < 200000; ++i) s += "</array>";
    s += "</plist>";
    return {s.begin(), s.end()};
}

// The most a read may build: 11 levels of arrays sharing one child, 2^12 - 1 objects once
// parsed; not an archive, so it is parsed and then refused.
std::vector<std::uint8_t> largestAllowed() {
    std::vector<std::uint8_t> out{'b', 'p', 'l', 'i', 's', 't', '0', '0'};
    std::vector<std::uint8_t> offsets;
    const int levels = 11;
    for (int i = 0; i < levels; ++i) {
        offsets.push_back(std::uint8_t(out.size()));
        out.insert(out.end(), {0xA2, std::uint8_t(i + 1), std::uint8_t(i + 1)});
    }
    offsets.push_back(std::uint8_t(out.size()));
    out.insert(out.end(), {0x51, 'x'});
    const std::uint8_t table = std::uint8_t(out.size());
    out.insert(out.end(), offsets.begin(), offsets.end());
    out.insert(out.end(), {0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, std::uint8_t(offsets.size())});
    out.insert(out.end(), {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, table});
    return out;
}

// The store's decoding of the file's bytes: true when a record came out.
bool readSettings(const std::vector<std::uint8_t>& bytes) {
    auto u = plat::KeyedUnarchiver::open(bytes);
    if (!u) return false;
    auto record = u->decodeObject<CSettingDataCoder>("Data");
    u->finishDecoding();
    return record && !u->failed();
}

void BM_ReadSettings(benchmark::State& st, const Input* in) {
    if (in->bytes.empty()) return st.SkipWithError("missing from ../shared/data/hostile");
    bool read = false;
    double peak = 0;
    for (auto _ : st) {
        PeakScope scope;
        read = readSettings(in->bytes);
        benchmark::DoNotOptimize(read);
        peak = std::max(peak, scope.extraMB());
    }
    st.counters["peak_heap_MB"] = peak;
    st.counters["file_KB"] = double(in->bytes.size()) / 1024.0;
    st.SetLabel(read ? "read" : "refused");
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    static const std::vector<Input> inputs = {
        {"normal", normalSettingsFile()},
        {"bomb24.bplist", hostile("bomb24.bplist")},
        {"bomb30.bplist", hostile("bomb30.bplist")},
        {"deep XML (generated)", deepXml()},
        {"min_badutf8.plist", hostile("min_badutf8.plist")},
        {"bin_badutf8.plist", hostile("bin_badutf8.plist")},
        {"largest allowed tree", largestAllowed()},
    };
    for (const Input& in : inputs)
        benchmark::RegisterBenchmark(("BM_ReadSettings " + in.name).c_str(), BM_ReadSettings, &in)
            ->Unit(benchmark::kMicrosecond);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double normal = reporter.time("BM_ReadSettings normal");
    if (normal > 0) {
        std::printf("\nReading Setting.plist, against the normal file (%.2f us a read):\n", normal);
        std::printf("%-24s %12s %10s\n", "file", "us", "x normal");
        for (const Input& in : inputs) {
            const double t = reporter.time("BM_ReadSettings " + in.name);
            if (t > 0) std::printf("%-24s %12.2f %10.2f\n", in.name.c_str(), t, t / normal);
        }
    }
    benchmark::Shutdown();
    return 0;
}
