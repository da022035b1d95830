// The shipped fitting data in the bundle: the trained model and the search settings hold what
// the search relies on.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "TestModel.h"
#include "fitting/engine/ZEVTracking.h"
#include "fitting/model/ModelFile.h"
#include "fitting/settings/CIniFile.h"

namespace {

const std::string kBundle = OMBRIX_BUNDLE_DIR;

TEST(ShippedModel, LoadsWithTheLayoutTheApplicationReads) {
    const std::string path = kBundle + "/Model.zev";
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "no model in " << kBundle;
    ZEVTracking engine;
    ASSERT_EQ(engine.LoadModelFromFile(path), 0);
    EXPECT_EQ(engine.m_nPoints, 60);
    EXPECT_EQ(engine.m_nRefIndexA, 12);
    EXPECT_EQ(engine.m_nRefIndexB, 24);
    EXPECT_GE(engine.m_nProfLength, 17);
    EXPECT_GE(engine.m_nLevels, 1);
    ASSERT_GE(engine.m_nEigens, 1);

    // The mean shape is stored in the reference frame: eye corners level, reference width apart.
    const auto& a = engine.m_kMeanShape[12];
    const auto& b = engine.m_kMeanShape[24];
    EXPECT_NEAR(b.x - a.x, engine.m_dRefWidth, 1e-3 * engine.m_dRefWidth);
    EXPECT_NEAR(b.y, a.y, 1e-3 * engine.m_dRefWidth);
    // Image-left features have the smaller x: eyebrows, eyes, mouth corners, face contour.
    const auto& mean = engine.m_kMeanShape;
    EXPECT_LT(mean[5].x, mean[9].x);
    EXPECT_LT(mean[35].x, mean[39].x);
    EXPECT_LT(mean[59].x, mean[51].x);
    EXPECT_LT(mean[12].y, mean[37].y);  // eyes above the mouth
    EXPECT_LT(mean[37].y, mean[55].y);  // mouth above the chin

    // Orthonormal modes, so that projecting onto them is the least-squares fit; positive ranges.
    cv::Mat gram = engine.m_pEigenVectors * engine.m_pEigenVectors.t();
    EXPECT_LT(cv::norm(gram - cv::Mat::eye(gram.size(), CV_64F), cv::NORM_INF), 1e-9);
    for (int k = 0; k < engine.m_nEigens; ++k) EXPECT_GT(engine.m_pParamRange.at<double>(k), 0.0) << k;

    // Every distance matrix is symmetric and positive definite over the 17 values compared.
    for (int level = 0; level < engine.m_nLevels; ++level) {
        for (int i = 0; i < engine.m_nPoints; ++i) {
            const cv::Mat S = engine.m_vDistanceMatrix[level][i](cv::Rect(0, 0, 17, 17));
            ASSERT_LT(cv::norm(S - S.t(), cv::NORM_INF), 1e-9) << level << " " << i;
            cv::Mat values;
            cv::eigen(S, values);
            ASSERT_GT(values.at<double>(16), 0.0) << level << " " << i;
        }
    }
}

// Reader and writer follow one description of the file: the shipped model read and written
// again is the same file, byte for byte.
TEST(ShippedModel, ReadAndWrittenAgainIsTheSameFile) {
    const std::string path = kBundle + "/Model.zev";
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "no model in " << kBundle;
    std::ifstream in(path, std::ios::binary);
    const std::string shipped((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::istringstream bytes(shipped);
    ZEVModelData data;
    ASSERT_TRUE(ReadZEVModelFile(bytes, static_cast<std::int64_t>(shipped.size()), &data));
    const std::string copy = (fittest::tempDir() / "shipped_copy.zev").string();
    ASSERT_TRUE(WriteZEVModelFile(copy, data));
    std::ifstream back(copy, std::ios::binary);
    const std::string written((std::istreambuf_iterator<char>(back)), std::istreambuf_iterator<char>());
    EXPECT_EQ(written.size(), shipped.size());
    EXPECT_TRUE(written == shipped);

    // One byte short or one too many is refused.
    std::istringstream shorter(shipped.substr(0, shipped.size() - 1));
    EXPECT_FALSE(ReadZEVModelFile(shorter, static_cast<std::int64_t>(shipped.size()) - 1, &data));
    std::istringstream longer(shipped + '\0');
    EXPECT_FALSE(ReadZEVModelFile(longer, static_cast<std::int64_t>(shipped.size()) + 1, &data));
}

TEST(ShippedSettings, HoldEveryKeyWithSearchableValues) {
    const std::string path = kBundle + "/Setting.ini";
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "no settings in " << kBundle;
    const char* const keys[][2] = {
        {"PyramidSearch", "MaxIteration"},      {"PyramidSearch", "LmProportion"},
        {"PyramidSearch", "PassNum"},           {"PyramidSearch", "ProfHeight"},
        {"ImageDetection", "EyebrowThreshold"}, {"ImageDetection", "EyebrowProportion"},
        {"ImageDetection", "EyeballThreshold"}, {"ImageDetection", "NoseThreshold"},
        {"ImageDetection", "NoseProportion"},   {"ImageDetection", "MouthThreshold"},
        {"ImageDetection", "MouthProportion"},  {"ImageDetection", "CheekThreshold"},
        {"ImageDetection", "CheekProportion"},  {"FeaturePointMap", "EyebrowIndex"},
        {"FeaturePointMap", "EyeballIndex"},    {"FeaturePointMap", "NoseIndex"},
        {"FeaturePointMap", "MouthIndex"},      {"FeaturePointMap", "CheekIndex"},
        {"Fitting", "Quality"},
    };
    for (const auto& key : keys) {
        EXPECT_FALSE(CIniFile::GetValue(key[1], key[0], path).empty()) << key[0] << "/" << key[1];
    }

    ZEVTracking engine;
    ASSERT_EQ(engine.LoadSettingFile(path), 0);
    EXPECT_GE(engine.m_nMaxIteration, 1);
    EXPECT_GT(engine.m_dLmProportion, 0.0);
    EXPECT_LT(engine.m_dQuality, 0.0);  // the quality check is off: every detected face is fitted
    EXPECT_EQ(engine.m_vEyebrowIndex, (std::vector<int>{0, 11}));
    EXPECT_EQ(engine.m_vEyeballIndex, (std::vector<int>{12, 27}));
    EXPECT_EQ(engine.m_vNoseIndex, (std::vector<int>{28, 34}));
    EXPECT_EQ(engine.m_vMouthIndex, (std::vector<int>{35, 50}));
    EXPECT_EQ(engine.m_vCheekIndex, (std::vector<int>{51, 59}));
}

}  // namespace
