// The shape-model file: a refused file leaves the loaded model as it was; an accepted one holds
// only finite values and can be searched with on a small picture without undefined arithmetic.
#include <cmath>
#include <cstdint>

#include <opencv2/core.hpp>

#include "FuzzSupport.h"
#include "fitting/engine/ZEVTracking.h"

namespace {

const std::string kShippedModel = OMBRIX_BUNDLE_DIR "/Model.zev";

bool finite(const cv::Mat& m) { return m.empty() || cv::checkRange(m); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static fuzz::MemoryFile file("model");
    static ZEVTracking engine;
    static cv::Mat shippedMean;
    if (shippedMean.empty()) {
        FUZZ_CHECK(engine.LoadModelFromFile(kShippedModel) == ZEVTracking::kLoadOk);
        shippedMean = engine.m_pMean.clone();
    }
    const int result = engine.LoadModelFromFile(file.write(data, size));
    if (result != ZEVTracking::kLoadOk) {
        FUZZ_CHECK(result == ZEVTracking::kLoadBadModel);
        FUZZ_CHECK(engine.HasModel() && engine.m_nPoints == shippedMean.cols / 2);
        FUZZ_CHECK(cv::norm(engine.m_pMean, shippedMean, cv::NORM_INF) == 0);
        return 0;
    }
    FUZZ_CHECK(std::isfinite(engine.m_dRefWidth) && engine.m_dRefWidth > 0);
    FUZZ_CHECK(finite(engine.m_pMean) && finite(engine.m_pEigenVectors) && finite(engine.m_pModeValues) &&
               finite(engine.m_pParamCenter) && finite(engine.m_pParamRange));
    for (const auto& level : engine.m_vDistanceMatrix)
        for (const cv::Mat& d : level) FUZZ_CHECK(finite(d));

    // One search from the mean shape on a small picture.
    cv::Mat picture(96, 96, CV_8UC3);
    for (int y = 0; y < picture.rows; ++y)
        for (int x = 0; x < picture.cols; ++x) picture.at<cv::Vec3b>(y, x) = cv::Vec3b(x * 2, y * 2, (x ^ y) & 255);
    ZEVFacePoints shape = engine.m_kMeanShape;
    engine.PyramidSearch(shape, picture);

    FUZZ_CHECK(engine.LoadModelFromFile(kShippedModel) == ZEVTracking::kLoadOk);
    return 0;
}
