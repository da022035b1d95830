// The fitting settings file (INI): every value lands within its rules, no point index is negative,
// and sequence tracking with those settings finishes on two frames.
#include <cstdint>

#include <opencv2/core.hpp>

#include "FuzzSupport.h"
#include "fitting/engine/ZEVTracking.h"
#include "fitting/settings/CIniFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static fuzz::MemoryFile file("settings");
    static ZEVTracking engine;
    if (!engine.HasModel()) FUZZ_CHECK(engine.LoadModelFromFile(OMBRIX_BUNDLE_DIR "/Model.zev") == ZEVTracking::kLoadOk);
    for (auto* list : {&engine.m_vEyebrowIndex, &engine.m_vEyeballIndex, &engine.m_vNoseIndex, &engine.m_vMouthIndex,
                       &engine.m_vCheekIndex})
        list->clear();
    const std::string& path = file.write(data, size);
    FUZZ_CHECK(engine.LoadSettingFile(path) == 0);
    CIniFile::GetValue("Quality", "Fitting", path);

    FUZZ_CHECK(engine.m_nMaxIteration >= 1 && engine.m_nPassNum >= 1 && engine.m_nProfHeight >= 1);
    for (double p : {engine.m_dLmProportion, engine.m_dEyebrowProportion, engine.m_dEyeballProportion,
                     engine.m_dNoseProportion, engine.m_dMouthProportion, engine.m_dCheekProportion})
        FUZZ_CHECK(p >= 0 && p <= 1);
    for (const auto* list : {&engine.m_vEyebrowIndex, &engine.m_vEyeballIndex, &engine.m_vNoseIndex,
                             &engine.m_vMouthIndex, &engine.m_vCheekIndex})
        for (int i : *list) FUZZ_CHECK(i >= 0);

    // Two frames of sequence tracking: the first is stored, the second compared region by region.
    const cv::Mat frame(64, 64, CV_8UC3, cv::Scalar(90, 100, 110));
    ZEVFacePoints prev = engine.m_kMeanShape;
    prev *= 0.2f;
    prev.Translate(32, 32);
    ZEVFacePoints current = prev;
    engine.m_pPrevImage.release();
    engine.FaceStability(prev, current, frame);
    engine.FaceStability(prev, current, frame);
    return 0;
}
