// Reading the fitting settings file into the engine.
#include <algorithm>
#include <cstdio>

#include "fitting/engine/ZEVTracking.h"
#include "fitting/settings/CIniFile.h"
#include "fitting/settings/NumberText.h"

namespace {
int atLeast(int v, int low, int replacement) { return v < low ? replacement : v; }
// The search's loops run these many times per fit: whatever a file says, one fit stays within a few
// hundred times what the shipped settings cost, instead of running without end.
constexpr int kMostIterations = 50, kMostPasses = 8, kMostProfileRows = 9;
int within(int v, int most) { return std::min(atLeast(v, 1, 1), most); }
double withinUnit(double v, double replacement) { return (v < 0 || v > 1) ? replacement : v; }
}  // namespace

int ZEVTracking::LoadSettingFile(const std::string& path) {
    {
        std::FILE* f = std::fopen(path.c_str(), "r");
        if (!f) return -1;
        std::fclose(f);
    }
    const auto value = [&](const char* section, const char* key) { return CIniFile::GetValue(key, section, path); };
    const auto integer = [&](const char* section, const char* key) { return ParseSettingInteger(value(section, key)); };
    const auto decimal = [&](const char* section, const char* key) { return ParseSettingDecimal(value(section, key)); };

    m_nMaxIteration = within(integer("PyramidSearch", "MaxIteration"), kMostIterations);
    m_dLmProportion = withinUnit(decimal("PyramidSearch", "LmProportion"), 0.85);
    m_nPassNum = within(integer("PyramidSearch", "PassNum"), kMostPasses);
    m_nProfHeight = within(integer("PyramidSearch", "ProfHeight"), kMostProfileRows);
    m_nEyebrowThreshold = atLeast(integer("ImageDetection", "EyebrowThreshold"), 0, 0);
    m_dEyebrowProportion = withinUnit(decimal("ImageDetection", "EyebrowProportion"), 0);
    m_nEyeballThreshold = atLeast(integer("ImageDetection", "EyeballThreshold"), 0, 0);
    // The eyeball region has no proportion key of its own: it shares the eyebrow's.
    m_dEyeballProportion = withinUnit(decimal("ImageDetection", "EyebrowProportion"), 0);
    m_nNoseThreshold = atLeast(integer("ImageDetection", "NoseThreshold"), 0, 0);
    m_dNoseProportion = withinUnit(decimal("ImageDetection", "NoseProportion"), 0);
    m_nMouthThreshold = atLeast(integer("ImageDetection", "MouthThreshold"), 0, 0);
    m_dMouthProportion = withinUnit(decimal("ImageDetection", "MouthProportion"), 0);
    m_nCheekThreshold = atLeast(integer("ImageDetection", "CheekThreshold"), 0, 0);
    m_dCheekProportion = withinUnit(decimal("ImageDetection", "CheekProportion"), 0);
    // Indices past the shape stay in the lists: the tracking skips them and uses the rest of the range.
    PickFpIndex(value("FeaturePointMap", "EyebrowIndex"), m_vEyebrowIndex);
    PickFpIndex(value("FeaturePointMap", "EyeballIndex"), m_vEyeballIndex);
    PickFpIndex(value("FeaturePointMap", "NoseIndex"), m_vNoseIndex);
    PickFpIndex(value("FeaturePointMap", "MouthIndex"), m_vMouthIndex);
    PickFpIndex(value("FeaturePointMap", "CheekIndex"), m_vCheekIndex);
    m_dQuality = decimal("Fitting", "Quality");
    return 0;
}

void ZEVTracking::PickFpIndex(std::string text, std::vector<int>& list) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t comma = text.find(',', pos);
        if (comma == std::string::npos) comma = text.size();
        const int number = ParseSettingInteger(std::string_view(text).substr(pos, comma - pos));
        if (number < 0) {
            list.clear();
            return;
        }
        list.push_back(number);
        pos = comma + 1;
    }
}
