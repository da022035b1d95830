#include <gtest/gtest.h>

#include <cmath>

#include "BlobCascade.h"
#include "SyntheticFace.h"
#include "TestModel.h"
#include "fitting/engine/ZEVTracking.h"
#include "fitting/profile/ZEVTemplate.h"
#include "fitting/search/SearchLevels.h"
#include "fitting/search/SearchLoop.h"

using namespace fittest;

namespace {
const Ellipse kTruth{{160, 150}, {75, 90}};

struct EllipseSearch : testing::Test {
    void SetUp() override {
        image = ellipseImage({320, 300}, kTruth);
        truth = ellipseShape(kTruth);
        ASSERT_EQ(engine.LoadModelFromFile(
                      writeFile("ellipse.zev", buildModel(ellipseModelContents(image, truth, 1.2, 2)))),
                  0);
        engine.m_nMaxIteration = 8;
    }
    ZEVTracking engine;
    cv::Mat image;
    ZEVFacePoints truth;
};
}  // namespace

TEST_F(EllipseSearch, ConvergesFromAShiftedAndScaledStart) {
    const cv::Mat third = ThirdSizeCopy(image);
    ZEVFacePoints start = ellipseShape({{160 + 12, 150 - 9}, {75 * 1.08, 90 * 1.08}});
    start /= 3.0;
    ZEVFacePoints expected = truth;
    expected /= 3.0;
    ASSERT_GT(meanError(start, expected), 4.0);

    ZEVFacePoints shape = start;
    ASSERT_TRUE(engine.PyramidSearch(shape, third));
    EXPECT_LT(meanError(shape, expected), 0.5);
    // Converged points match their mean profiles closely.
    EXPECT_LT(engine.FitQuality(), 3.0);

    // Two passes start the second from the first's result and average them: still converged.
    engine.m_nPassNum = 2;
    shape = start;
    ASSERT_TRUE(engine.PyramidSearch(shape, third));
    EXPECT_LT(meanError(shape, expected), 0.5);
}

TEST_F(EllipseSearch, RefusesLevelsWithoutPixelsAndScalesThatAreNotFinite) {
    // A 1-pixel-high image and a face scaled down to the reference width: no row is left.
    ZEVFacePoints shape = truth;
    cv::Mat thin(1, 320, CV_8UC3, cv::Scalar(90, 90, 90));
    EXPECT_FALSE(engine.PyramidSearch(shape, thin));
    shape /= 3.0;
    // A shape with no width between the reference points: infinite scale.
    ZEVFacePoints flat = shape;
    flat[0].x = flat[30].x;
    EXPECT_FALSE(engine.PyramidSearch(flat, ThirdSizeCopy(image)));
    // The whole still fit of a sliver of an image fails instead of throwing.
    EXPECT_FALSE(engine.ZEVSearchSeq(shape, cv::Mat(2, 400, CV_8UC3, cv::Scalar(0, 0, 0)), 0));
    ZEVTracking noModel;
    EXPECT_FALSE(noModel.ZEVSearchSeq(shape, image, 0));
    EXPECT_FALSE(noModel.PyramidSearch(shape, image));
}

TEST_F(EllipseSearch, WithNoFaceTheSearchRunsFromTheCornerStartShape) {
    // No cascade here, so no face: the start shape's middle lies on the top-left corner, and
    // the search from it keeps the shape inside the image on every level.
    const ZEVFacePoints start = engine.InitFace(image);
    ASSERT_FALSE(engine.isFaceFound());
    ASSERT_LT(start.MinX(), -10);
    ASSERT_LT(start.MinY(), -10);
    ZEVFacePoints shape;
    EXPECT_TRUE(engine.ZEVSearchSeq(shape, image, 0));
    EXPECT_FALSE(engine.isFaceFound());
    ASSERT_EQ(shape.size(), start.size());
    EXPECT_GE(shape.MinX(), -0.01);
    EXPECT_GE(shape.MinY(), -0.01);
}

TEST(SearchLevels, SizesAndScaling) {
    // L = 3 on a 250 x 300 work image.
    EXPECT_EQ(LevelSize({125, 150}, 2.0, 0), cv::Size(250, 300));
    EXPECT_EQ(LevelSize({125, 150}, 2.0, 1), cv::Size(125, 150));
    EXPECT_EQ(LevelSize({125, 150}, 2.0, 2), cv::Size(62, 75));
    EXPECT_EQ(LevelSize({100, 100}, std::nan(""), 0), cv::Size(0, 0));
    EXPECT_EQ(ThirdSizeCopy(cv::Mat(320, 240, CV_8UC3)).size(), cv::Size(80, 106));
    EXPECT_EQ(ThirdSizeCopy(cv::Mat(242, 323, CV_8UC3)).size(), cv::Size(107, 80));  // thirds of .67 cut off
    EXPECT_TRUE(ThirdSizeCopy(cv::Mat(2, 240, CV_8UC3)).empty());
    // The facade's bytes are R, G, B: the grey weighs red 0.114 and blue 0.299.
    cv::Mat red(1, 1, CV_8UC3, cv::Scalar(200, 0, 0));
    EXPECT_NEAR(GreyImage(red).at<unsigned char>(0, 0), 200 * 0.114, 1);
}

TEST(Constraint, ClampAndQuality) {
    ZEVTracking engine;
    engine.m_nEigens = 3;
    engine.m_pParamCenter = (cv::Mat_<double>(1, 3) << 0, 0, 1);
    engine.m_pParamRange = (cv::Mat_<double>(1, 3) << 2, 2, 0.5);
    cv::Mat b = (cv::Mat_<double>(1, 3) << 2.5, -2.5, 1.9);
    engine.Clamp(b);
    EXPECT_EQ(b.at<double>(0, 0), 2.0);
    EXPECT_EQ(b.at<double>(0, 1), -2.0);
    EXPECT_EQ(b.at<double>(0, 2), 1.5);
    cv::Mat c = (cv::Mat_<double>(1, 3) << 1.9, 0, 1);
    engine.Clamp(c);
    EXPECT_EQ(c.at<double>(0, 0), 1.9);

    engine.m_vBestDistance.assign(60, 2.0);
    EXPECT_DOUBLE_EQ(engine.FitQuality(), 2.0);
    engine.m_dQuality = 2.0;
    EXPECT_FALSE(engine.FitQualityVerify());
    engine.m_dQuality = 2.1;
    EXPECT_TRUE(engine.FitQualityVerify());
    engine.m_dQuality = -1;
    engine.m_vBestDistance.assign(60, 1e300);
    EXPECT_TRUE(engine.FitQualityVerify());
    // Only the 23 listed points count: point 2 is not one of them.
    engine.m_vBestDistance.assign(60, 0.0);
    engine.m_vBestDistance[2] = 100;
    engine.m_vBestDistance[49] = 23;
    EXPECT_DOUBLE_EQ(engine.FitQuality(), 1.0);
}

TEST_F(EllipseSearch, ConformKeepsAModelShapeAndItsPose) {
    // The mean shape turned, scaled and moved is a shape the model allows: it comes back as it went in.
    ZEVFacePoints posed = engine.m_kMeanShape;
    posed.TransformPose(0.9, 0.2, 40, 30);
    cv::Mat b = cv::Mat::zeros(1, 1, CV_64F);
    const ZEVFacePoints result = engine.Conform(b, posed);
    EXPECT_LT(meanError(result, posed), 1e-3);
    EXPECT_NEAR(b.at<double>(0, 0), 0, 1e-4);

    // A shape with all points at one place has no pose to undo: it comes back unchanged.
    ZEVFacePoints collapsed(60);
    for (std::size_t i = 0; i < 60; ++i) collapsed[i] = cv::Point2f(5, 5);
    const ZEVFacePoints same = engine.Conform(b, collapsed);
    EXPECT_EQ(same[7], cv::Point2f(5, 5));
}

namespace {
// A point matcher that notes every level it is shown and moves every point one step of one
// level pixel to the right.
struct StepRight {
    struct Seen {
        double s, f;
        cv::Size size;
        int calls = 0;
    };
    std::vector<Seen> levels;
    void beginLevel(double s, double f) { levels.push_back({s, f, {}}); }
    int operator()(double& dx, double& dy, int, const ZEVFacePoints&, int range, int, const cv::Mat& image) {
        EXPECT_EQ(range, 3);
        levels.back().size = image.size();
        ++levels.back().calls;
        dx = 1;
        dy = 0;
        return 1;
    }
};
}  // namespace

TEST_F(EllipseSearch, AnotherMatcherRunsInTheSearchsOwnPassesLevelsAndSteps) {
    const cv::Mat third = ThirdSizeCopy(image);
    ZEVFacePoints start = truth;
    start /= 3.0;
    engine.m_nPassNum = 2;
    engine.m_nMaxIteration = 1;
    const int L = engine.m_nLevels;
    ASSERT_GE(L, 2);
    const double s = SearchScale(start, engine.m_dRefWidth, engine.m_nRefIndexA, engine.m_nRefIndexB);

    StepRight match;
    ZEVFacePoints shape = start;
    ASSERT_TRUE(engine.PyramidSearchWith(shape, third, match));
    // Every level of both passes, coarse to fine, each told its scale and shown its own pixels.
    ASSERT_EQ(static_cast<int>(match.levels.size()), 2 * L);
    for (int k = 0; k < 2 * L; ++k) {
        const int level = L - 1 - k % L;
        SCOPED_TRACE(k);
        EXPECT_EQ(match.levels[k].f, std::ldexp(1.0, level));
        EXPECT_EQ(match.levels[k].calls, 60);
        EXPECT_EQ(match.levels[k].size, LevelSize(GreyImage(third).size(), match.levels[k].s, level));
    }
    EXPECT_DOUBLE_EQ(match.levels[0].s, s);
    // One step right on every level: the first pass moves the shape by the sum of the levels'
    // pixels in the copy's pixels, the second by as much again; the result is their mean.
    double firstPass = 0;
    for (int level = 0; level < L; ++level) firstPass += std::ldexp(1.0, level) / s;
    const double secondPass = firstPass + firstPass * s / match.levels[L].s;
    for (std::size_t i = 0; i < shape.size(); ++i) {
        EXPECT_NEAR(shape[i].x - start[i].x, 0.5 * (firstPass + secondPass), 1e-3) << i;
        EXPECT_NEAR(shape[i].y, start[i].y, 1e-3) << i;
    }
}

TEST_F(EllipseSearch, PyramidFitKeepsTheShapeInsideTheLevel) {
    // A level far smaller than the shape: the shape is shifted back, the right edge winning.
    cv::Mat level(40, 40, CV_8UC1, cv::Scalar(90));
    ZEVFacePoints shape = engine.m_kMeanShape;
    shape.Translate(60, 70);
    engine.m_nMaxIteration = 1;
    engine.PyramidFit(shape, level, 0);
    EXPECT_NEAR(shape.MaxX(), 40.0, 1e-3);
    EXPECT_NEAR(shape.MaxY(), 40.0, 1e-3);
}

namespace {
// The level-0 picture of the fixture's ellipse and the true outline on it, as the model's
// profiles were sampled there.
struct Level0 {
    cv::Mat image;
    ZEVFacePoints truth;
};
Level0 levelZero(const cv::Mat& image, const ZEVFacePoints& truth) {
    Level0 l;
    EXPECT_TRUE(MakeSearchLevel(image, truth, 100, 30, 0, 0, l.image, l.truth));
    return l;
}
// The outline moved `steps` search steps along every point's normal.
ZEVFacePoints movedOut(const Level0& l, double steps) {
    ZEVFacePoints s = l.truth;
    for (int i = 0; i < static_cast<int>(s.size()); ++i) {
        double dx = 0, dy = 0;
        ZEVTemplate::PrepareTemplate(l.image, l.truth, i, 0, 0, true, &dx, &dy);
        s[i] = cv::Point2f(static_cast<float>(l.truth[i].x + steps * dx), static_cast<float>(l.truth[i].y + steps * dy));
    }
    return s;
}
}  // namespace

TEST_F(EllipseSearch, UpdateCountsThePointsThatMovedAtMostOneStep) {
    const Level0 l = levelZero(image, truth);
    // One step off: every point comes back by one step and counts; two steps off: none counts.
    ZEVFacePoints moved;
    EXPECT_GE(engine.Update(moved, movedOut(l, 1), 3, 0, l.image), 57);
    EXPECT_LT(meanError(moved, l.truth), 0.3);
    EXPECT_LE(engine.Update(moved, movedOut(l, 2), 3, 0, l.image), 3);
    EXPECT_LT(meanError(moved, l.truth), 0.3);
}

TEST_F(EllipseSearch, ALevelStopsOnlyWhenMorePointsThanTheLimitMovedAtMostOneStep) {
    // Five steps off, the range of 3 takes two iterations to come back, and the third finds
    // every point in place. A limit of 0 must not stop the level after the first iteration,
    // where no point moved at most one step.
    const Level0 l = levelZero(image, truth);
    engine.m_dLmProportion = 0;
    engine.m_nMaxIteration = 3;
    ZEVFacePoints shape = movedOut(l, 5);
    ASSERT_GT(meanError(shape, l.truth), 4.0);
    engine.PyramidFit(shape, l.image, 0);
    EXPECT_LT(meanError(shape, l.truth), 0.5);
}

TEST_F(EllipseSearch, ConformClampsTheShapeToTheModelsRange) {
    // The mean with its one mode at 30 (the range is 20 about 0), turned and moved: the result
    // has the outline of the mode at 20, whatever pose it is given.
    auto withMode = [&](double b) {
        cv::Mat row = engine.m_pMean + b * engine.m_pEigenVectors.row(0);
        ZEVFacePoints s;
        s.Mat2Point(row);
        s.TransformPose(0.9, 0.2, 40, 30);
        return s;
    };
    auto outlineError = [](ZEVFacePoints a, const ZEVFacePoints& b) {
        double s = 0, t = 0, tx = 0, ty = 0;
        a.AlignTransformation(b, s, t, tx, ty, 1);
        a.TransformPose(s, t, tx, ty);
        return meanError(a, b);
    };
    cv::Mat b = cv::Mat::zeros(1, 1, CV_64F);
    const ZEVFacePoints result = engine.Conform(b, withMode(30));
    EXPECT_NEAR(b.at<double>(0, 0), 20, 1e-6);
    ASSERT_GT(outlineError(withMode(30), withMode(20)), 0.5);
    EXPECT_LT(outlineError(withMode(20), result), 0.01);
}

TEST_F(EllipseSearch, StillFitComesBackInThePixelsOfTheImageGiven) {
    ASSERT_EQ(engine.LoadCascadeFile(blobCascadePath()), 0);
    ZEVFacePoints third, whole;
    ASSERT_TRUE(engine.ZEVSearch(third, image));
    ASSERT_TRUE(engine.ZEVSearchSeq(whole, image, 0));
    ASSERT_EQ(whole.size(), third.size());
    for (std::size_t i = 0; i < whole.size(); ++i) EXPECT_EQ(whole[i], third[i] * 3.0f) << i;
    EXPECT_LT(meanError(whole, truth), 1.5);
}
