#include <gtest/gtest.h>
#include <climits>
#include <filesystem>

#include "SyntheticFace.h"
#include "TestModel.h"
#include "fitting/engine/ZEVTracking.h"

using namespace fittest;

namespace {
// 60 points spread 160 pixels wide (x 80..240) across a 320 x 240 frame.
ZEVFacePoints wideShape(float width = 160) {
    ZEVFacePoints s(60);
    for (int i = 0; i < 60; ++i) s[i] = cv::Point2f(80 + width * float(i % 10) / 9, 60 + 10.f * float(i / 10));
    return s;
}
const cv::Mat kFrame(240, 320, CV_8UC1, cv::Scalar(100));

// The current frame with the 3 x 3 window around each of the given points raised by `by`.
cv::Mat changedAround(const ZEVFacePoints& s, std::initializer_list<int> points, int by) {
    cv::Mat cur = kFrame.clone();
    for (int i : points) {
        const cv::Point p(int(s[i].x), int(s[i].y));
        cur(cv::Rect(p.x - 1, p.y - 1, 3, 3)) += cv::Scalar(by);
    }
    return cur;
}
}  // namespace

TEST(MoveDetection, WindowFromTheShapeWidth) {
    ZEVTracking e;
    const ZEVFacePoints s = wideShape();
    // half = int(320 * 0.35 / 160 * 5) / 2 = 1: a 3 x 3 window whose sum is divided by 4.
    // A rise of 8 over the window gives 72 / 4 = 18.
    const cv::Mat cur = changedAround(s, {0}, 8);
    EXPECT_TRUE(e.FaceMoveDetection(0, 0, 17, 1.0, s, kFrame, cur));
    EXPECT_FALSE(e.FaceMoveDetection(0, 0, 18, 1.0, s, kFrame, cur));

    // A shape wider than seven eighths of the frame: no window, always moved.
    EXPECT_TRUE(e.FaceMoveDetection(0, 4, 255, 1.0, wideShape(290), kFrame, kFrame));
    // A shape without width: moved, not a division by zero.
    EXPECT_TRUE(e.FaceMoveDetection(0, 4, 255, 1.0, wideShape(0), kFrame, kFrame));
    // Frames of different sizes cannot be compared: moved.
    EXPECT_TRUE(e.FaceMoveDetection(0, 4, 255, 1.0, s, kFrame, cv::Mat(120, 160, CV_8UC1, cv::Scalar(100))));
}

TEST(MoveDetection, ShareOfChangedPoints) {
    ZEVTracking e;
    const ZEVFacePoints s = wideShape();
    // Range 0..4 with proportion 0.6 needs 3 changed points.
    EXPECT_FALSE(e.FaceMoveDetection(0, 4, 10, 0.6, s, kFrame, changedAround(s, {0, 2}, 8)));
    EXPECT_TRUE(e.FaceMoveDetection(0, 4, 10, 0.6, s, kFrame, changedAround(s, {0, 2, 4}, 8)));
    // Proportion 0: the first point examined already decides.
    EXPECT_TRUE(e.FaceMoveDetection(0, 4, 10, 0.0, s, kFrame, kFrame));
    // Identical frames with threshold 0: no point counts.
    EXPECT_FALSE(e.FaceMoveDetection(0, 4, 0, 0.2, s, kFrame, kFrame));
    // Indices beyond the shape are skipped without counting (and without reading).
    EXPECT_FALSE(e.FaceMoveDetection(58, 200, 10, 0.01, s, kFrame, changedAround(s, {0}, 8)));
    EXPECT_TRUE(e.FaceMoveDetection(58, 70, 10, 0.01, s, kFrame, changedAround(s, {59}, 8)));
}

TEST(Stability, RestoresStillRegionsFromThePreviousFrame) {
    ZEVTracking e;
    e.m_vEyebrowIndex = {0, 4, 10};       // the unpaired 10 is ignored
    e.m_vMouthIndex = {20, 24, 55, 80};   // 55..80 reaches past the shape: only 55..59 restored
    e.m_dEyebrowProportion = 0.5;
    e.m_dMouthProportion = 0.5;
    const ZEVFacePoints prev = wideShape();
    ZEVFacePoints moved = prev;
    moved.Translate(2, 3);

    // The first frame is only stored.
    ZEVFacePoints current = moved;
    const cv::Mat colour(240, 320, CV_8UC3, cv::Scalar(100, 100, 100));
    e.FaceStability(prev, current, colour);
    EXPECT_EQ(current[0], moved[0]);
    ASSERT_FALSE(e.m_pPrevImage.empty());

    // An identical frame: every listed range counts as still and goes back.
    e.FaceStability(prev, current, colour);
    for (int i = 0; i <= 4; ++i) EXPECT_EQ(current[i], prev[i]) << i;
    for (int i = 5; i <= 19; ++i) EXPECT_EQ(current[i], moved[i]) << i;
    for (int i = 20; i <= 24; ++i) EXPECT_EQ(current[i], prev[i]) << i;
    for (int i = 55; i <= 59; ++i) EXPECT_EQ(current[i], prev[i]) << i;

    // A frame of another size: nothing is restored, the new frame is stored.
    current = moved;
    const cv::Mat other(120, 160, CV_8UC3, cv::Scalar(100, 100, 100));
    e.FaceStability(prev, current, other);
    EXPECT_EQ(current[0], moved[0]);
    EXPECT_EQ(e.m_pPrevImage.size(), other.size());
}

TEST(Stability, TrackingStepOnASequence) {
    const Ellipse truth{{160, 150}, {75, 90}};
    const cv::Mat frame = ellipseImage({320, 300}, truth);
    // The tracking step searches the frame itself, so the model is trained on the frame's pixels
    // without the still fit's third-size copy: an image three times as large.
    cv::Mat big;
    cv::resize(frame, big, {960, 900}, 0, 0, cv::INTER_LINEAR);
    ZEVFacePoints bigTruth = ellipseShape(truth);
    bigTruth *= 3.0;
    ZEVTracking e;
    ASSERT_EQ(e.LoadModelFromFile(writeFile("track.zev", buildModel(ellipseModelContents(big, bigTruth, 1.2, 2)))), 0);
    e.m_nMaxIteration = 8;
    e.m_vCheekIndex = {0, 59};
    e.m_dCheekProportion = 0.5;

    ZEVFacePoints shape = ellipseShape({{166, 146}, {75, 90}});
    ASSERT_TRUE(e.ZEVSearchSeq(shape, frame, 1));
    EXPECT_LT(meanError(shape, ellipseShape(truth)), 1.5);
    // The same frame again: the region has not moved, so the previous result stays exactly.
    const ZEVFacePoints first = shape;
    ZEVFacePoints again = first;
    again.Translate(1, 1);
    ASSERT_TRUE(e.ZEVSearchSeq(again, frame, 1));
    for (int i = 0; i < 60; ++i) EXPECT_EQ(again[i].x, first[i].x + 1) << i;
}

TEST(Stability, IndicesPastTheShapeAreSkippedAndTheRestOfTheRangeIsTracked) {
    // The cheeks as "51,65" on a 60-point shape: points 51..59 are tracked, 60..65 skipped, and
    // the share still counts over the 15 indices given (9 changed points needed at 0.6).
    ZEVTracking e;
    ASSERT_EQ(e.LoadModelFromFile(writeFile("sixty.zev", buildModel(ModelContents{}))), 0);
    const std::string path = writeFile("cheeks.ini",
                                       "[ImageDetection]\nCheekThreshold=10\nCheekProportion=0.6\n"
                                       "[FeaturePointMap]\nCheekIndex=51,65\n");
    ASSERT_EQ(e.LoadSettingFile(path), 0);
    ASSERT_EQ(e.m_vCheekIndex, (std::vector<int>{51, 65}));
    const ZEVFacePoints prev = wideShape();
    ZEVFacePoints moved = prev;
    moved.Translate(2, 3);
    struct Case {
        std::initializer_list<int> changed;
        bool restored;
    } cases[] = {
        {{}, true},
        {{51, 52, 53, 54, 55, 56, 57, 58}, true},
        {{51, 52, 53, 54, 55, 56, 57, 58, 59}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.changed.size());
        e.m_pPrevImage = kFrame.clone();
        ZEVFacePoints current = moved;
        e.FaceStability(prev, current, changedAround(prev, c.changed, 8));
        for (int i = 0; i < 51; ++i) EXPECT_EQ(current[i], moved[i]) << i;
        for (int i = 51; i < 60; ++i) EXPECT_EQ(current[i], c.restored ? prev[i] : moved[i]) << i;
    }
}

TEST(Stability, IndicesNearTheLargestIntegerAreSkipped) {
    // Indices near 2^31 once overflowed the range arithmetic (and a range up to 2^31 - 1 ran
    // for billions of steps): they load, and the tracking visits only the shape's points.
    for (const char* name : {"track_ovf.ini", "track_hang.ini"}) {
        const std::string path = sharedData(std::string("hostile/") + name);
        if (!std::filesystem::exists(path)) GTEST_SKIP() << "no shared data";
        SCOPED_TRACE(name);
        ZEVTracking e;
        ASSERT_EQ(e.LoadSettingFile(path), 0);
        ASSERT_EQ(e.m_vEyebrowIndex.size(), 2u);
        EXPECT_EQ(e.m_vEyebrowIndex[1], INT_MAX);
        const ZEVFacePoints prev = wideShape();
        ZEVFacePoints moved = prev;
        moved.Translate(2, 3);
        ZEVFacePoints current = moved;
        e.FaceStability(prev, current, kFrame);
        e.FaceStability(prev, current, kFrame);
        // 0..2^31-1 needs all its 2^31 points to change, so it is still and the whole shape goes
        // back; a range that starts past the shape leaves every point as searched.
        const bool wholeRange = e.m_vEyebrowIndex[0] == 0;
        for (int i = 0; i < 60; ++i) EXPECT_EQ(current[i], wholeRange ? prev[i] : moved[i]) << i;
    }
}

TEST(MoveDetection, RangesUpToTheLargestIndexStayWithinTheShape) {
    // Called directly, a range past the shape counts its share over the whole range but reads
    // only the shape's points: nothing overflows and no point is visited twice.
    ZEVTracking e;
    const ZEVFacePoints s = wideShape();
    EXPECT_FALSE(e.FaceMoveDetection(0, INT_MAX, 0, 1.0, s, kFrame, kFrame));
    EXPECT_FALSE(e.FaceMoveDetection(INT_MAX, INT_MAX, 0, 1.0, s, kFrame, changedAround(s, {59}, 8)));
    EXPECT_TRUE(e.FaceMoveDetection(INT_MIN, 1, 10, 0.0, s, kFrame, changedAround(s, {0}, 8)));
}
