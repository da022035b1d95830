// The shape-model trainer: the mirrored point order, mirrored training photos, determinism and
// the sanity of what it writes, the shipped model as its output, the search's drift from the
// annotation, the off-point distance; and the fit measures and ceilings that the
// cross-validation tool and the accuracy benchmark report.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include "FitMeasures.h"
#include "ModelTraining.h"
#include "fitting/facade/CQZZEVFITAPI.h"

namespace {

using asm_trainer::Shape;
using asm_trainer::TrainingPhoto;

// Root of the annotated photo set. The tests that need photos skip when it yields none, so a
// checkout without the shared data still passes.
const std::string kTrain = std::string(OMBRIX_SHARED_DATA_DIR) + "/faces/lfpw/train";

// The first `count` training photos after `skip`, loaded once.
std::vector<TrainingPhoto> photos(std::size_t skip, std::size_t count) {
    // A function-local static: the photos are read on the first call and kept for the rest of the
    // run, so later tests pay nothing for them.
    static const std::vector<TrainingPhoto> all = [] {
        auto listed = face_data::listAnnotatedPhotos(kTrain);
        // The cap equals the largest range a test asks for, photos(0, 100). A test that reaches
        // further needs a higher cap here, or it will skip instead of fail.
        if (listed.size() > 100) listed.resize(100);
        return asm_trainer::loadTrainingPhotos(listed);
    }();
    // All or nothing: with 80 photos loaded, photos(60, 30) needs 90 and returns an empty list,
    // not the 20 that are there. Callers take empty to mean no data.
    if (all.size() < skip + count) return {};
    return {all.begin() + std::ptrdiff_t(skip), all.begin() + std::ptrdiff_t(skip + count)};
}

// The pointers refer to the elements of v, so v has to outlive them and must not be resized while
// they are in use.
std::vector<const TrainingPhoto*> pointers(const std::vector<TrainingPhoto>& v) {
    std::vector<const TrainingPhoto*> out;
    for (const auto& p : v) out.push_back(&p);
    return out;
}

// The process id in the directory name keeps test programs that run side by side out of each
// other's files. The directory is made on each call, so a test may delete it when done and the
// next one gets it back.
std::string temporaryPath(const std::string& name) {
    const auto dir =
        std::filesystem::temp_directory_path() / ("asm_trainer_tests_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    return (dir / name).string();
}

// A file that cannot be opened gives an empty string, and two such files would compare equal.
// Callers therefore assert first that the write succeeded or that the bytes are not empty.
std::string bytesOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(MirroredPointOrder, PairsEveryPointWithItsMirrorImageInTheLayout) {
    const std::vector<int>& m = asm_trainer::mirroredPointOrder();
    ASSERT_EQ(m.size(), 60u);
    // Each side's feature becomes the other side's; points on the middle line stay.
    const int pairs[][2] = {{0, 8},   {1, 7},   {2, 6},   {3, 11},  {4, 10},  {5, 9},   {12, 24},
                            {13, 23}, {14, 22}, {15, 21}, {16, 20}, {17, 27}, {18, 26}, {19, 25},
                            {28, 28}, {29, 33}, {30, 32}, {31, 31}, {34, 34}, {35, 39}, {36, 38},
                            {37, 37}, {40, 43}, {41, 42}, {44, 46}, {45, 45}, {47, 47}, {48, 50},
                            {49, 49}, {51, 59}, {52, 58}, {53, 57}, {54, 56}, {55, 55}};
    // Marks the points the table above names, so that a gap in the table itself is caught as well
    // as a wrong entry in the order. Checking each pair in both directions also proves the order
    // is its own inverse.
    std::vector<bool> seen(60, false);
    for (const auto& p : pairs) {
        EXPECT_EQ(m[p[0]], p[1]) << p[0];
        EXPECT_EQ(m[p[1]], p[0]) << p[1];
        seen[p[0]] = seen[p[1]] = true;
    }
    for (int i = 0; i < 60; ++i) EXPECT_TRUE(seen[i]) << "point " << i << " missing from the table";
}

TEST(MirrorShape, PutsEveryPointOnTheSamePixelOfTheFlippedPhotoWithTheLayoutsSides) {
    const auto list = photos(0, 1);
    if (list.empty()) GTEST_SKIP() << "no training photos in " << kTrain;
    const cv::Mat pixels = CreateIplImageFromUIImage(list[0].copy);
    cv::Mat flipped;
    // Flip code 1 mirrors left to right: column x goes to cols - 1 - x, so in a photo 300 wide
    // column 10 lands on 289, not 290. An off-by-one in mirrorShape shows up as a different pixel
    // below.
    cv::flip(pixels, flipped, 1);
    Shape shape = list[0].shape;
    // Whole coordinates make the int casts below exact and let the comparisons do without a
    // tolerance.
    for (auto& p : shape) p = {std::round(p.x), std::round(p.y)};  // on pixel centres
    const Shape mirrored = asm_trainer::mirrorShape(shape, pixels.cols);
    const std::vector<int>& m = asm_trainer::mirroredPointOrder();
    for (int i = 0; i < 60; ++i) {
        const auto& p = shape[i];
        // Point i moves to slot m[i] as well as to a new x: what was point 12 is found at index 24
        // of the mirrored shape.
        const auto& q = mirrored[m[i]];
        ASSERT_EQ(q.y, p.y) << i;
        ASSERT_EQ(flipped.at<cv::Vec3b>(int(q.y), int(q.x)), pixels.at<cv::Vec3b>(int(p.y), int(p.x))) << i;
    }
    // The mirrored face keeps the layout: image-left features have the smaller x.
    const int leftRight[][2] = {{5, 9}, {3, 11}, {12, 24}, {16, 20}, {29, 33}, {35, 39}, {59, 51}};
    // Flipping x without renumbering would fail here, since point 12 would then lie to the right
    // of point 24.
    for (const auto& lr : leftRight) EXPECT_LT(mirrored[lr[0]].x, mirrored[lr[1]].x) << lr[0] << " " << lr[1];
    // Mirroring twice has to give back the starting shape exactly; a shift of even one pixel per
    // flip would show.
    const Shape back = asm_trainer::mirrorShape(mirrored, pixels.cols);
    for (int i = 0; i < 60; ++i) EXPECT_TRUE(back[i].x == shape[i].x && back[i].y == shape[i].y) << i;
}

// The options the trainer can be run with, each of which must give a model the search can use.
TEST(TrainModel, WritesTheSameBytesTwiceAndAModelTheSearchCanUse) {
    const auto list = photos(0, 30);
    if (list.empty()) GTEST_SKIP() << "no training photos in " << kTrain;
    const char* const variants[] = {"", "ratio=0", "contrast=0 mirror=1",
                                    "contrast=1 off-range=6 scale-jitter=0.1"};
    for (const char* words : variants) {
        SCOPED_TRACE(words);
        // Fresh options for each variant, so that no setting carries over from the one before.
        asm_trainer::TrainerOptions options;
        std::istringstream in(words);
        std::string word;
        // Each word is split at its '=': "contrast=0 mirror=1" becomes the two calls (contrast, 0)
        // and (mirror, 1).
        while (in >> word) {
            const auto eq = word.find('=');
            ASSERT_TRUE(asm_trainer::setTrainerOption(word.substr(0, eq), word.substr(eq + 1), options));
        }
        // The model is trained twice from the start, not written twice, so the byte comparison
        // covers the training as well as the file writer. Anything that varies between runs, such
        // as an unseeded random choice, would break it.
        const std::string a = temporaryPath("a.zev"), b = temporaryPath("b.zev");
        ASSERT_TRUE(WriteZEVModelFile(a, asm_trainer::trainModel(pointers(list), options)));
        ASSERT_TRUE(WriteZEVModelFile(b, asm_trainer::trainModel(pointers(list), options)));
        EXPECT_EQ(bytesOf(a), bytesOf(b));

        ZEVTracking engine;
        ASSERT_EQ(engine.LoadModelFromFile(a), 0);
        // The mean shape is scaled so that points 12 and 24, the outer eye corners, lie exactly
        // the reference width apart in x.
        EXPECT_NEAR(engine.m_kMeanShape[24].x - engine.m_kMeanShape[12].x, engine.m_dRefWidth, 1e-6);
        for (int k = 0; k < engine.m_nEigens; ++k) {
            // Each mode needs a positive range smaller than the reference width. A NaN fails too,
            // since both comparisons are false for it.
            const double r = engine.m_pParamRange.at<double>(k);
            EXPECT_TRUE(r > 0 && r < engine.m_dRefWidth) << k;
        }
        for (int level = 0; level < engine.m_nLevels; ++level) {
            for (int i = 0; i < engine.m_nPoints; ++i) {
                // The matrix has to be symmetric, bounded and positive definite for the profile
                // distance to be zero only at the mean profile. Symmetry is checked first because
                // cv::eigen assumes it.
                const cv::Mat& S = engine.m_vDistanceMatrix[level][i];
                ASSERT_LT(cv::norm(S - S.t(), cv::NORM_INF), 1e-12) << level << " " << i;
                ASSERT_LT(cv::norm(S, cv::NORM_INF), 1e6) << level << " " << i;
                cv::Mat values;
                cv::eigen(S, values);
                // cv::eigen returns the eigenvalues in descending order, so index 16 is the
                // smallest one of a 17 by 17 matrix. A different profile length needs a different
                // index.
                ASSERT_GT(values.at<double>(16), 0.0) << level << " " << i;
                for (double v : engine.m_vMeanProfile[level][i].Values()) ASSERT_TRUE(std::isfinite(v));
            }
        }
    }
    // Removes the whole per-process directory, not just one file. A failed ASSERT returns before
    // this point and leaves the models on disk.
    std::filesystem::remove_all(std::filesystem::path(temporaryPath("a.zev")).parent_path());
}

// The shipped model is what build/bin/tool_asm_trainer writes when run with no options: all
// training photos, the trainer's default options.
TEST(ShippedModel, IsWhatTheTrainerWritesWithItsDefaults) {
    // Reads the full list directly, because photos() stops at 100 and would train a different
    // model.
    const auto listed = face_data::listAnnotatedPhotos(kTrain);
    if (listed.empty()) GTEST_SKIP() << "no training photos in " << kTrain;
    const auto all = asm_trainer::loadTrainingPhotos(listed);
    // A photo that failed to load would silently change the model, so the counts are compared
    // before the training.
    ASSERT_EQ(all.size(), listed.size());
    const std::string path = temporaryPath("shipped.zev");
    ASSERT_TRUE(
        WriteZEVModelFile(path, asm_trainer::trainModel(pointers(all), asm_trainer::TrainerOptions{})));
    const std::string shipped = bytesOf(std::string(OMBRIX_SOURCE_DIR) + "/resources/Model.zev");
    // Tells a missing model file apart from one that differs.
    ASSERT_FALSE(shipped.empty());
    // Compared with == inside EXPECT_TRUE so that a mismatch prints the message and not two binary
    // files.
    EXPECT_TRUE(bytesOf(path) == shipped) << "resources/Model.zev is not what the trainer writes: rerun it";
    std::filesystem::remove_all(std::filesystem::path(path).parent_path());
}

TEST(TrainerOptions, RefusesUnknownNamesAndValuesOutOfRange) {
    asm_trainer::TrainerOptions o;
    // Several of these sit just past values accepted elsewhere in these tests: mirror=1 and
    // off-range=6 are taken, mirror=2 and off-range=9 are not.
    const char* const refused[][2] = {{"variance", "1.5"}, {"variance", ""},     {"levels", "0"},
                                      {"levels", "2.5"},   {"mirror", "2"},      {"contrast", "-0.1"},
                                      {"off-range", "9"},  {"ref-width", "abc"}, {"modes", "3"}};
    for (const auto& r : refused)
        EXPECT_FALSE(asm_trainer::setTrainerOption(r[0], r[1], o)) << r[0] << "=" << r[1];
    // The same object went through every refusal, so this shows that a refused value leaves no
    // trace in the options.
    EXPECT_EQ(asm_trainer::describe(o), asm_trainer::describe(asm_trainer::TrainerOptions{}));
    EXPECT_TRUE(asm_trainer::setTrainerOption("levels", "2", o));
    EXPECT_EQ(o.profile.levels, 2);
}

// How often the annotated position has the least distance of the seven offsets the search
// compares, on photos the model was not trained on.
int annotatedPositionWins(const ZEVModelData& model, const std::vector<TrainingPhoto>& photos) {
    // These checks are EXPECT and not ASSERT because a fatal assertion can only be used in a
    // function that returns void.
    const std::string path = temporaryPath("wins.zev");
    EXPECT_TRUE(WriteZEVModelFile(path, model));
    ZEVTracking engine;
    EXPECT_EQ(engine.LoadModelFromFile(path), 0);
    int wins = 0;
    for (const auto& photo : photos) {
        const cv::Mat pixels = CreateIplImageFromUIImage(photo.copy);
        for (int level = 0; level < engine.m_nLevels; ++level) {
            cv::Mat image;
            ZEVFacePoints shape;
            if (!MakeSearchLevel(pixels, face_data::toFacePoints(photo.shape), engine.m_dRefWidth, 12, 24,
                                 level, image, shape))
                continue;
            for (int i = 0; i < engine.m_nPoints; ++i) {
                ZEVTemplate::PrepareTemplate(image, shape, i, 0, 0, engine.m_bBilinear);
                int best = 0;
                double least = 1e300;
                for (int j = -3; j <= 3; ++j) {
                    const double d = engine.GetMatchResult(image, i, j, level, shape);
                    // The strict comparison lets the first of equal distances win. Scanning from
                    // -3 to 3, a tie between -1 and 0 goes to -1, and one between 0 and 1 goes to
                    // 0.
                    if (d < least) least = d, best = j;
                }
                // Adds one per point and level, so 30 photos of 60 points give at most 1800 wins a
                // level.
                wins += best == 0;
            }
        }
    }
    return wins;
}

// The mean shift, in fitting-copy pixels, of the still-image search (one iteration a level, one
// pass) started from the annotation of each photo, with a model trained on `training`.
cv::Point2d searchDrift(const std::vector<TrainingPhoto>& training,
                        const std::vector<TrainingPhoto>& photos) {
    const std::string path = temporaryPath("drift.zev");
    EXPECT_TRUE(
        WriteZEVModelFile(path, asm_trainer::trainModel(pointers(training), asm_trainer::TrainerOptions{})));
    ZEVTracking engine;
    EXPECT_EQ(engine.LoadModelFromFile(path), 0);
    engine.m_nMaxIteration = 1;
    engine.m_nPassNum = 1;
    cv::Point2d sum;
    int count = 0;
    for (const auto& photo : photos) {
        const auto fit =
            face_data::searchFromAnnotation(engine, CreateIplImageFromUIImage(photo.copy), photo.shape);
        for (std::size_t i = 0; i < fit.size(); ++i, ++count) {
            // Fit minus annotation: a positive x means the search moved to the right of the
            // annotated point.
            sum.x += fit[i].x - photo.shape[i].x;
            sum.y += fit[i].y - photo.shape[i].y;
        }
    }
    // With nothing measured the result is a huge shift, so the upper bounds in the test fail
    // instead of passing on a zero mean.
    return count ? sum / count : cv::Point2d(1e9, 1e9);
}

// The trainer samples its profiles on the pixels the search reads: started from the annotation,
// the search stays centred on it.
TEST(TrainModel, SamplesItsProfilesWhereTheSearchLooks) {
    const auto list = photos(0, 100);
    if (list.empty()) GTEST_SKIP() << "no training photos in " << kTrain;
    // Training and searching on the same photos is intended: the question is whether both read the
    // same pixels, not how well the model generalises.
    const cv::Point2d drift = searchDrift(list, list);
    std::vector<TrainingPhoto> shifted = list;
    for (auto& photo : shifted)
        for (auto& p : photo.shape) p.x += 1;
    // Trained on the moved annotations but measured against the original ones, so the profiles
    // should draw the search to the right. This proves that the drift figure reacts to a one-pixel
    // error, without which the small bounds would mean little.
    const cv::Point2d pulled = searchDrift(shifted, list);
    // Each point's first steps scatter by more than a pixel; their mean stays on the annotation,
    // and annotations one pixel to the right move it by well over the bound.
    EXPECT_LT(std::abs(drift.x), 0.15);
    EXPECT_LT(std::abs(drift.y), 0.15);
    EXPECT_GT(pulled.x, 0.3);
    std::filesystem::remove_all(std::filesystem::path(temporaryPath("drift.zev")).parent_path());
}

TEST(OffPointDistance, FindsTheAnnotatedPositionMoreOftenThanTheTrueProfilesAlone) {
    // The ranges 0 to 59 and 60 to 89 do not overlap, so no photo is both trained on and scored.
    const auto training = photos(0, 60), unseen = photos(60, 30);
    if (training.empty() || unseen.empty()) GTEST_SKIP() << "no training photos in " << kTrain;
    asm_trainer::TrainerOptions plain;
    // Only the contrast differs between the two models, so a difference in wins comes from the
    // off-point part of the distance.
    plain.profile.contrast = 0;
    const int alone = annotatedPositionWins(asm_trainer::trainModel(pointers(training), plain), unseen);
    const int withOffPoint = annotatedPositionWins(
        asm_trainer::trainModel(pointers(training), asm_trainer::TrainerOptions{}), unseen);
    EXPECT_GT(withOffPoint, alone);
    std::printf("annotated position found: %d with the off-point distance, %d without\n", withOffPoint,
                alone);
    std::filesystem::remove_all(std::filesystem::path(temporaryPath("wins.zev")).parent_path());
}

TEST(FitMeasures, ErrorsAreShareOfTheOuterEyeDistance) {
    std::vector<face_data::Point2> truth(60);
    for (int i = 0; i < 60; ++i) truth[i] = {100.0 + i, 80.0 + (i % 7)};
    truth[12] = {100, 90};
    truth[24] = {150, 90};  // 50 pixels apart
    struct Case {
        const char* what;
        int point;  // -1: every point
        double dx, dy;
        double all, skin;
    };
    // Expected values are pixel distance / 50 / number of points averaged. A 3-4-5 offset
    // everywhere gives 5 / 50 = 0.1. Six pixels on point 12 alone give 6 / 50 / 60 = 0.002 over
    // all points and 6 / 50 / 12 = 0.01 over the 12 skin points. Point 50 is not among those, so
    // its skin error is 0.
    const Case cases[] = {
        {"every point half a pixel right", -1, 0.5, 0, 0.01, 0.01},
        {"every point 3-4-5 off", -1, 3, 4, 0.1, 0.1},
        {"one landmark 6 pixels off", 12, 0, 6, 6.0 / 50 / 60, 6.0 / 50 / 12},
        {"one point outside the landmarks", 50, 10, 0, 10.0 / 50 / 60, 0},
    };
    for (const Case& c : cases) {
        // Each case starts again from the truth. The scale has to come from the truth too: moving
        // point 12 down by 6 in the fit would stretch its eye distance to about 50.36 and miss the
        // tolerance.
        auto fit = truth;
        for (int i = 0; i < 60; ++i)
            if (c.point < 0 || c.point == i) fit[i] = {fit[i].x + c.dx, fit[i].y + c.dy};
        // An empty point list means all 60 points.
        EXPECT_NEAR(face_data::shapeError(fit, truth, {}), c.all, 1e-12) << c.what;
        EXPECT_NEAR(face_data::shapeError(fit, truth, face_data::skinPoints()), c.skin, 1e-12) << c.what;
    }
}

TEST(FitMeasures, CeilingsOfTheSearch) {
    const auto list = photos(0, 40);
    if (list.empty()) GTEST_SKIP() << "no training photos in " << kTrain;
    const std::string path = temporaryPath("ceiling.zev");
    ASSERT_TRUE(
        WriteZEVModelFile(path, asm_trainer::trainModel(pointers(list), asm_trainer::TrainerOptions{})));
    ZEVTracking engine;
    ASSERT_EQ(engine.LoadModelFromFile(path), 0);
    // This test starts from InitFace, which has to find the face; the tests above start from the
    // annotation and load only the model.
    ASSERT_EQ(engine.LoadCascadeFile(std::string(OMBRIX_BUNDLE_DIR) + "/HaarCascade.xml"), 0);
    engine.m_nMaxIteration = 5;
    engine.m_nPassNum = 2;

    // A shape the model allows is its own projection.
    const std::vector<face_data::Point2> mean = face_data::toPoints(engine.m_kMeanShape);
    std::vector<face_data::Point2> placed(mean.size());
    // The mean shape, scaled and moved but not deformed, so the projection has to reproduce it up
    // to rounding.
    for (std::size_t i = 0; i < mean.size(); ++i) placed[i] = {0.8 * mean[i].x + 150, 0.8 * mean[i].y + 120};
    EXPECT_LT(face_data::shapeError(face_data::modelProjection(engine, placed), placed, {}), 1e-6);

    int searched = 0;
    for (const auto& photo : list) {
        // The copy's grid: multiples of 3, each within a rounding of the third-size pixel.
        const auto grid = face_data::thirdSizeGrid(photo.shape);
        for (std::size_t i = 0; i < grid.size(); ++i) {
            ASSERT_EQ(std::fmod(grid[i].x, 3.0), 0.0);
            // Rounding to the nearest multiple of 3 moves a coordinate by at most 1.5 (100 goes to
            // 99, 101 to 102), hence 1.5 times the square root of 2 on the diagonal. The small
            // extra absorbs float rounding.
            ASSERT_LE(face_data::distance(grid[i], photo.shape[i]), 1.5 * std::sqrt(2.0) + 1e-4);
        }
        const cv::Mat pixels = CreateIplImageFromUIImage(photo.copy);
        const ZEVFacePoints start = engine.InitFace(pixels);
        // InitFace leaves the face box in the engine's members, so they are read after the call
        // and before the next photo replaces them.
        const cv::Rect face(engine.m_nFaceOriX, engine.m_nFaceOriY, engine.m_nFaceWidth,
                            engine.m_nFaceHeight);
        // A missed or misplaced face would measure the detector and not the search, so such photos
        // are left out.
        if (!engine.m_bFaceFound || !face_data::coversFace(face, photo.shape)) continue;
        ++searched;
        // With a perfect matcher the search gets far closer than its start, and from the
        // annotation itself it stays within a few steps of the model's own projection.
        const auto truth = photo.shape;
        const double base = face_data::shapeError(face_data::toPoints(start), truth, {});
        const double perfect =
            face_data::shapeError(face_data::perfectSearch(engine, pixels, start, truth), truth, {});
        // The error left when the model reproduces the annotation by projection, used as the
        // yardstick for the search that starts from the truth.
        const double projected = face_data::shapeError(face_data::modelProjection(engine, truth), truth, {});
        const double fromTruth = face_data::shapeError(
            face_data::perfectSearch(engine, pixels, face_data::toFacePoints(truth), truth), truth, {});
        // The search has to remove about half the starting error: a start at 0.2 must end below
        // 0.12. The 0.02 keeps the bound reachable when the start is already good.
        EXPECT_LT(perfect, 0.5 * base + 0.02) << photo.name;
        EXPECT_LT(fromTruth, projected + 0.02) << photo.name;
    }
    // Guards against a loop that passes because it skipped nearly everything: more than 20 of the
    // 40 photos must have been searched.
    EXPECT_GT(searched, 20);
    std::filesystem::remove_all(std::filesystem::path(path).parent_path());
}

}  // namespace
