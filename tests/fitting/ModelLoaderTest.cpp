/*
 * Exercises loading of the binary shape model and the cascade classifier into ZEVTracking. Models
 * are built in memory from a ModelContents description, written to a file and loaded, after which
 * the engine's members are compared with the description. The model loader returns 0 on success,
 * -1 when the file cannot be opened and -2 when its content is refused, and after a failure the
 * previously loaded model has to remain usable. Further tests check the library's own writer
 * against the builder and feed in files damaged at random.
 */
#include <gtest/gtest.h>

#include <fstream>

#include <opencv2/objdetect.hpp>

#include "TestModel.h"
#include "fitting/engine/ZEVTracking.h"
#include "fitting/model/ModelFile.h"

using fittest::buildModel;
using fittest::ModelContents;
using fittest::writeFile;

TEST(ModelLoader, MinimalModelHasTheDocumentedLengthAndLoads) {
    ModelContents contents;
    contents.P = 17;
    const std::string bytes = buildModel(contents);
    // 60 matrices of 17 x 17 doubles take 138720 bytes, 60 profiles 8160, the mean shape and the
    // single mode 960 each; the signature, the counts, the flag byte and the remaining doubles
    // fill the last 65.
    EXPECT_EQ(bytes.size(), 148865u);
    EXPECT_EQ(ZEVModelFileSize(60, 0, 1, 17, 1), 148865);

    ZEVTracking engine;
    ASSERT_EQ(engine.LoadModelFromFile(writeFile("minimal.zev", bytes)), 0);
    EXPECT_TRUE(engine.HasModel());
    EXPECT_EQ(engine.m_nPoints, 60);
    EXPECT_EQ(engine.m_nEigens, 1);
    EXPECT_EQ(engine.m_nLevels, 1);
    EXPECT_EQ(engine.m_nProfLength, 17);
    EXPECT_EQ(engine.m_nRefIndexA, 30);
    EXPECT_EQ(engine.m_nRefIndexB, 0);
    EXPECT_DOUBLE_EQ(engine.m_dRefWidth, 100);
    EXPECT_EQ(engine.m_kMeanShape.size(), 60u);
    EXPECT_FLOAT_EQ(engine.m_kMeanShape[0].x, 100.f);
    EXPECT_DOUBLE_EQ(engine.m_pMean.at<double>(0, 0), 100.0);
    // Loading also sizes the work buffers: one best distance per point, two shape columns per
    // point (120) and one parameter per mode.
    EXPECT_EQ(engine.m_vBestDistance.size(), 60u);
    EXPECT_EQ(engine.m_pShapeRow.cols, 120);
    EXPECT_EQ(engine.m_pParams.cols, 1);
    EXPECT_DOUBLE_EQ(engine.m_pModeValues.at<double>(0, 0), 0.5);
    EXPECT_DOUBLE_EQ(engine.m_pParamRange.at<double>(0, 0), 3.0);
}

TEST(ModelLoader, LongerProfilesKeepSeventeenValuesAndLevelsComeCoarsestFirst) {
    ModelContents contents;
    contents.P = 20;
    contents.L = 3;
    contents.E = 2;
    ZEVTracking engine;
    ASSERT_EQ(engine.LoadModelFromFile(writeFile("p20.zev", buildModel(contents))), 0);
    ASSERT_EQ(engine.m_vMeanProfile.size(), 3u);
    for (int level = 0; level < 3; ++level) {
        // The first, an inner and the last point, so that a wrong stride between points or levels
        // shows up.
        for (int i : {0, 17, 59}) {
            const auto& values = engine.m_vMeanProfile[level][i].Values();
            ASSERT_EQ(values.size(), 17u);
            for (int t = 0; t < 17; ++t)
                EXPECT_DOUBLE_EQ(values[t], contents.profile(level, i, t)) << level << " " << i;
            const cv::Mat& S = engine.m_vDistanceMatrix[level][i];
            ASSERT_EQ(S.rows, 20);
            ASSERT_EQ(S.cols, 20);
            // Row 19 lies beyond the 17 values kept per profile: the matrix is stored in full
            // although the profile is cut.
            EXPECT_DOUBLE_EQ(S.at<double>(19, 18), contents.distance(level, i, 19, 18));
            EXPECT_DOUBLE_EQ(S.at<double>(3, 5), contents.distance(level, i, 3, 5));
        }
    }
}

TEST(ModelLoader, DistanceReadsOnlyTheTopLeftBlockOfALongerMatrix) {
    ModelContents contents;
    contents.P = 20;
    // 1 on the 17 x 17 block's diagonal, huge values elsewhere.
    contents.distance = [](int, int, int r, int c) { return (r < 17 && c < 17) ? (r == c ? 1.0 : 0.0) : 1e9; };
    ZEVTracking engine;
    ASSERT_EQ(engine.LoadModelFromFile(writeFile("block.zev", buildModel(contents))), 0);
    ZEVTemplate g;
    // With 17 ones and an identity block the sum is exactly 17; a single entry read from outside
    // the block would add at least 1e9.
    for (int t = 0; t < 17; ++t) g.Values()[t] = 1.0;
    EXPECT_DOUBLE_EQ(engine.CalcDistance(g, engine.m_vDistanceMatrix[0][0]), 17.0);
}

TEST(ModelLoader, BilinearByteAndReloadReplaceTheModel) {
    ModelContents contents;
    contents.bilinear = 2;
    contents.M = 4;
    const std::string path = writeFile("mesh.zev", buildModel(contents));
    ZEVTracking engine;
    ASSERT_EQ(engine.LoadModelFromFile(path), 0);
    // The flag byte is 2 here, so the loader must not test for exactly 1.
    EXPECT_TRUE(engine.m_bBilinear);
    ASSERT_EQ(engine.LoadModelFromFile(path), 0);
    // Loading the same file again must leave four pairs, not eight: the list is replaced, not
    // extended.
    ASSERT_EQ(engine.m_vMesh.size(), 4u);
    EXPECT_EQ(engine.m_vMesh[3].nFirst, 3);
    EXPECT_EQ(engine.m_vMesh[3].nSecond, -3);

    contents.bilinear = 0;
    contents.M = 0;
    ASSERT_EQ(engine.LoadModelFromFile(writeFile("nearest.zev", buildModel(contents))), 0);
    EXPECT_FALSE(engine.m_bBilinear);
    EXPECT_TRUE(engine.m_vMesh.empty());
}

TEST(ModelLoader, MissingFilePrintsItsPathAndKeepsTheModel) {
    ZEVTracking engine;
    ASSERT_EQ(engine.LoadModelFromFile(writeFile("good.zev", buildModel(ModelContents{}))), 0);
    // Capturing starts after the successful load and ends with GetCapturedStdout, so the compared
    // text is what the failed load alone printed.
    testing::internal::CaptureStdout();
    EXPECT_EQ(engine.LoadModelFromFile("/nonexistent/dir/Model.zev"), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Can not load ASM Model File: /nonexistent/dir/Model.zev\n");
    EXPECT_TRUE(engine.HasModel());
}

// Every file the search cannot use is refused with -2 and leaves the loaded model whole.
TEST(ModelLoader, RefusesBadFilesAndKeepsTheOldModel) {
    const std::string good = buildModel(ModelContents{});
    struct Case {
        const char* name;
        std::function<std::string()> bytes;
    };
    // Returns a function that builds the file only when its case runs. The change is captured by
    // copy because the parameter is gone once this lambda returns.
    auto with = [](std::function<void(ModelContents&)> change) {
        return [change] {
            ModelContents s;
            change(s);
            return buildModel(s);
        };
    };
    // The entries start from a model that loads and spoil it. Reference B must lie to the right of
    // A: swapping the two makes the width between them negative, and B = A makes it zero.
    const Case cases[] = {
        {"big-endian signature", with([](ModelContents& s) { s.signature = static_cast<std::int32_t>(0x9547AB3Bu); })},
        {"empty file", [] { return std::string(); }},
        {"only the signature", [&] { return good.substr(0, 4); }},
        {"truncated in the mean shape", [&] { return good.substr(0, 100); }},
        {"truncated in the last matrix", [&] { return good.substr(0, good.size() - 1); }},
        {"one byte too many", [&] { return good + '\0'; }},
        {"59 points", with([](ModelContents& s) {
             s.N = 59;
             s.A = 29;
         })},
        {"negative point count", with([](ModelContents& s) { s.N = -60; })},
        {"profile of 16", with([](ModelContents& s) { s.P = 16; })},
        {"no level", with([](ModelContents& s) { s.L = 0; })},
        {"no mode", with([](ModelContents& s) { s.E = 0; })},
        {"reference A out of range", with([](ModelContents& s) { s.A = 60; })},
        {"reference B negative", with([](ModelContents& s) { s.B = -1; })},
        {"B left of A", with([](ModelContents& s) { std::swap(s.A, s.B); })},
        {"B on A", with([](ModelContents& s) { s.B = s.A; })},
        {"zero reference width", with([](ModelContents& s) { s.refWidth = 0; })},
        {"NaN reference width", with([](ModelContents& s) { s.refWidth = std::nan(""); })},
        {"negative pair count", with([](ModelContents& s) { s.M = -1; })},
        // values no trained model holds
        {"NaN in the mean shape", with([](ModelContents& s) {
             s.mean = [](int i, int) { return cv::Point2d(i == 7 ? std::nan("") : 100.0 - i, 50.0); };
         })},
        {"mean shape far outside its frame", with([](ModelContents& s) {
             // 1e300 is finite, so a test for NaN and infinity alone would let it pass; the loader
             // also has to bound the size of the coordinates.
             s.mean = [](int i, int) { return cv::Point2d(i == 0 ? 1e300 : 100.0 - i, 50.0); };
         })},
        {"infinite reference width", with([](ModelContents& s) { s.refWidth = HUGE_VAL; })},
        {"shape mode longer than a unit vector", with([](ModelContents& s) {
             s.mode = [](int, int c) { return c == 3 ? 2.0 : 0.0; };
         })},
        {"NaN in a shape mode", with([](ModelContents& s) { s.mode = [](int, int) { return std::nan(""); }; })},
        {"infinite parameter centre", with([](ModelContents& s) { s.center = [](int) { return -HUGE_VAL; }; })},
        {"negative parameter range", with([](ModelContents& s) { s.range = [](int) { return -1.0; }; })},
        {"NaN in a mean profile", with([](ModelContents& s) {
             // This is the last value of the last point, which a check that stops early would
             // miss.
             s.profile = [](int, int i, int t) { return i == 59 && t == 16 ? std::nan("") : 0.5; };
         })},
        {"infinite distance", with([](ModelContents& s) {
             // Row 2, column 1 lies below the diagonal, which CalcDistance does not read; the
             // loader has to refuse it all the same.
             s.distance = [](int, int i, int r, int c) { return i == 3 && r == 2 && c == 1 ? HUGE_VAL : 1.0; };
         })},
    };
    ZEVTracking engine;
    ASSERT_EQ(engine.LoadModelFromFile(writeFile("keep.zev", good)), 0);
    const double mean0 = engine.m_pMean.at<double>(0, 0);
    for (const Case& c : cases) {
        EXPECT_EQ(engine.LoadModelFromFile(writeFile("bad.zev", c.bytes())), -2) << c.name;
        EXPECT_TRUE(engine.HasModel()) << c.name;
        EXPECT_EQ(engine.m_nPoints, 60) << c.name;
        EXPECT_EQ(engine.m_vDistanceMatrix.size(), 1u) << c.name;
        EXPECT_EQ(engine.m_pMean.at<double>(0, 0), mean0) << c.name;
    }

    // Huge counts are refused from the file length before anything is allocated.
    std::string huge = good.substr(0, 8);
    const std::int32_t bigN = 0x7fffffff;
    // Bytes 4 to 7 hold the point count, right after the signature. With 2^31 - 1 points the mean
    // shape alone would need about 32 GiB, while the file has 72 bytes.
    std::memcpy(&huge[4], &bigN, 4);
    EXPECT_EQ(engine.LoadModelFromFile(writeFile("huge.zev", huge + std::string(64, '\0'))), -2);

    ZEVTracking fresh;
    EXPECT_EQ(fresh.LoadModelFromFile(writeFile("bad2.zev", good.substr(0, 5000))), -2);
    EXPECT_FALSE(fresh.HasModel());
}

TEST(ModelLoader, HostileModelIsRefusedAndTheShippedOneLoads) {
    const std::string hostile = fittest::sharedData("hostile/model_nan.zev");
    if (!std::filesystem::exists(hostile)) GTEST_SKIP() << "no shared data";
    ZEVTracking engine;
    ASSERT_EQ(engine.LoadModelFromFile(OMBRIX_SOURCE_DIR "/resources/Model.zev"), 0);
    // A plain cv::Mat copy shares its data, so without clone a load that overwrote the matrix in
    // place would go unnoticed.
    const cv::Mat mean = engine.m_pMean.clone();
    EXPECT_EQ(engine.LoadModelFromFile(hostile), -2);
    ASSERT_TRUE(engine.HasModel());
    EXPECT_EQ(cv::norm(engine.m_pMean, mean, cv::NORM_INF), 0.0);
}

TEST(ModelLoader, LibraryWriterMatchesTheFormatByteForByte) {
    ModelContents contents;
    contents.P = 18;
    contents.L = 2;
    contents.E = 2;
    contents.M = 3;
    ZEVModelData data;
    for (int i = 0; i < contents.N; ++i) {
        data.mean.push_back(contents.mean(i, contents.N).x);
        data.mean.push_back(contents.mean(i, contents.N).y);
    }
    data.refIndexA = contents.A;
    data.refIndexB = contents.B;
    for (int k = 0; k < contents.M; ++k) data.mesh.push_back({k, -k});
    data.refWidth = contents.refWidth;
    data.eigenVectors = cv::Mat(contents.E, 2 * contents.N, CV_64F);
    for (int k = 0; k < contents.E; ++k) {
        // This value must equal the one buildModel writes for mode k, since it is spelled out here
        // and not taken from ModelContents.
        data.modeValues.push_back(k + 0.5);
        data.paramCenter.push_back(contents.center(k));
        data.paramRange.push_back(contents.range(k));
        for (int c = 0; c < 2 * contents.N; ++c) data.eigenVectors.at<double>(k, c) = contents.mode(k, c);
    }
    data.profLength = contents.P;
    data.bilinear = contents.bilinear;
    data.meanProfiles.resize(contents.L);
    data.distanceMatrices.resize(contents.L);
    for (int l = 0; l < contents.L; ++l)
        for (int i = 0; i < contents.N; ++i) {
            std::vector<double> prof;
            cv::Mat S(contents.P, contents.P, CV_64F);
            for (int t = 0; t < contents.P; ++t) prof.push_back(contents.profile(l, i, t));
            for (int r = 0; r < contents.P; ++r)
                for (int c = 0; c < contents.P; ++c) S.at<double>(r, c) = contents.distance(l, i, r, c);
            data.meanProfiles[l].push_back(prof);
            data.distanceMatrices[l].push_back(S);
        }
    const std::string path = (fittest::tempDir() / "written.zev").string();
    ASSERT_TRUE(WriteZEVModelFile(path, data));
    std::ifstream in(path, std::ios::binary);
    const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Compared inside EXPECT_TRUE so that a mismatch does not print two binary strings of over
    // 300000 bytes each.
    EXPECT_TRUE(written == buildModel(contents));

    // Leaves level 1 with 59 matrices for 60 points; the writer must return false for such uneven
    // tables.
    data.distanceMatrices[1].pop_back();
    EXPECT_FALSE(WriteZEVModelFile(path, data));
}

TEST(CascadeLoader, LoadsTheCascadeAndKeepsItOnAFailedReload) {
    ZEVTracking engine;
    EXPECT_EQ(engine.LoadCascadeFile("/nonexistent/HaarCascade.xml"), -1);
    EXPECT_FALSE(engine.HasCascade());
    EXPECT_EQ(engine.m_pStorage, nullptr);

    ASSERT_EQ(engine.LoadCascadeFile(fittest::debianCascade()), 0);
    EXPECT_TRUE(engine.HasCascade());
    ASSERT_NE(engine.m_pStorage, nullptr);
    // Kept to show that failed reloads leave the very same classifier object in place.
    const cv::CascadeClassifier* loaded = engine.m_pCascade.get();

    EXPECT_EQ(engine.LoadCascadeFile(writeFile("broken.xml", "<?xml version=\"1.0\"?>\n<opencv_storage><cascade>")),
              -1);
    EXPECT_EQ(engine.LoadCascadeFile(writeFile("notxml.xml", std::string("\x01\x02garbage", 9))), -1);
    EXPECT_EQ(engine.m_pCascade.get(), loaded);
    EXPECT_NE(engine.m_pStorage, nullptr);
}

// Damaged files (bytes changed in the counts and the first tables, or cut anywhere) are either
// refused or give a model the search can use; they never crash the loader.
TEST(ModelLoader, DamagedFilesAreRefusedOrConsistent) {
    ModelContents contents;
    contents.L = 2;
    contents.M = 2;
    const std::string good = buildModel(contents);
    // The fixed seed gives the same damage in every run, so a failing round can be reproduced from
    // its number.
    cv::RNG rng(7);
    ZEVTracking engine;
    for (int round = 0; round < 300; ++round) {
        std::string bytes = good;
        if (round % 3 == 0) {
            // The upper bound is exclusive, so at least one byte is missing and the size cannot
            // match.
            bytes.resize(rng.uniform(0, int(good.size())));
        } else {
            // The new byte may equal the old one, or fall in a table where another value is
            // acceptable, so a result of 0 is legitimate here.
            for (int k = 0; k < 3; ++k) bytes[rng.uniform(0, 2100)] = static_cast<char>(rng.uniform(0, 256));
        }
        const int result = engine.LoadModelFromFile(writeFile("damaged.zev", bytes));
        ASSERT_TRUE(result == 0 || result == -2) << round;
        if (result == 0) {
            // An accepted file must still meet what the search relies on: at least 60 points, B to
            // the right of A, and one set of matrices per level.
            EXPECT_GE(engine.m_nPoints, 60);
            EXPECT_GT(engine.m_kMeanShape.GetWidth(engine.m_nRefIndexA, engine.m_nRefIndexB), 0);
            EXPECT_EQ(engine.m_vDistanceMatrix.size(), std::size_t(engine.m_nLevels));
        }
    }
}
