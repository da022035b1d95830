/*
 * Tests how a fit gets its starting point: a face is detected, its box is shrunk and moved down,
 * and the mean shape is laid on the box. The start-shape tests use a hand-made mean shape and no
 * cascade, so their numbers can be worked out on paper. The detection tests must load a cascade
 * first; they then read the result both from the two returned corner points and from the engine's
 * m_nFace fields, which carry over from one call to the next. Tests on real photos skip themselves
 * when the shared data is absent.
 */
#include <gtest/gtest.h>

#include <set>
#include <tuple>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include "BlobCascade.h"
#include "SyntheticFace.h"
#include "TestModel.h"
#include "fitting/engine/ZEVTracking.h"
#include "fitting/facade/CQZZEVFITAPI.h"
#include "platform/graphics/Drawing.h"

using namespace fittest;

namespace {
// A face box is a shape of two points: index 0 is the top left corner, index 1 the bottom right.
ZEVFacePoints box(float x1, float y1, float x2, float y2) {
    ZEVFacePoints b(2);
    b[0] = cv::Point2f(x1, y1);
    b[1] = cv::Point2f(x2, y2);
    return b;
}

// An engine with only a mean shape: a 100 x 80 rectangle of points from (10, 20).
void setMeanShape(ZEVTracking& e, float width = 100) {
    // The 60 points form 6 columns and 10 rows: i % 6 runs from 0 to 5 and the integer division i
    // / 6 from 0 to 9. With width 100, x goes from 10 to 110 and y from 20 to 100.
    e.m_kMeanShape.Resize(60);
    for (int i = 0; i < 60; ++i)
        e.m_kMeanShape[i] = cv::Point2f(10 + width * float(i % 6) / 5, 20 + 80 * float(i / 6) / 9);
}
}  // namespace

TEST(StartShape, AdjustFaceScaleShrinksAndMovesDown) {
    ZEVFacePoints b = box(100, 120, 300, 320);
    ZEVTracking::AdjustFaceScale(b);
    // The box is 200 wide and high. Both sides move in by 20, a tenth of the width; the top drops
    // by 50 and the bottom by 10. That leaves 160 x 160, with the centre 30 lower, at y = 250.
    EXPECT_EQ(b[0], cv::Point2f(120, 170));
    EXPECT_EQ(b[1], cv::Point2f(280, 330));
}

TEST(StartShape, AlignToFDResultPutsTheMeanShapeOnTheBox) {
    ZEVTracking e;
    setMeanShape(e);
    ZEVFacePoints result;
    e.AlignToFDResult(result, box(120, 170, 280, 330));
    EXPECT_NEAR(result.MinX(), 120, 1e-3);
    EXPECT_NEAR(result.MaxX(), 280, 1e-3);
    EXPECT_NEAR((result.MinY() + result.MaxY()) / 2, 250, 1e-3);
    // The width sets the scale: 160 / 100 = 1.6. The height follows it, 80 * 1.6 = 128, and does
    // not fill the 160 of the box; the shape is centred in it instead.
    EXPECT_NEAR(result.MaxY() - result.MinY(), 80 * 1.6, 1e-3);
}

TEST(StartShape, WithoutAFaceTheBoxSitsOnTheTopLeftCorner) {
    ZEVTracking e;  // no cascade: nothing is detected
    setMeanShape(e);
    const cv::Mat image(240, 320, CV_8UC3, cv::Scalar(0, 0, 0));
    const ZEVFacePoints start = e.InitFace(image);
    EXPECT_FALSE(e.m_bFaceFound);
    // Box (-100, 0)-(100, 0), adjusted to (-80, 0)-(80, 0): the mean shape scaled by 1.6.
    EXPECT_NEAR(start.MinX(), -80, 1e-3);
    EXPECT_NEAR(start.MaxX(), 80, 1e-3);
    EXPECT_NEAR((start.MinY() + start.MaxY()) / 2, 0, 1e-3);
    EXPECT_NEAR(start.MaxY() - start.MinY(), 128, 1e-3);

    // A mean shape wider than the image: the box spans (-W, 0)-(W, 0) before adjustment.
    setMeanShape(e, 500);
    const ZEVFacePoints wide = e.InitFace(image);
    // W is the image's width, 320, because the mean shape's 500 is more than that. A tenth of the
    // 640-wide box comes off each side, which leaves -256 to 256.
    EXPECT_NEAR(wide.MinX(), -0.8 * 320, 1e-3);
    EXPECT_NEAR(wide.MaxX(), 0.8 * 320, 1e-3);
}

TEST(Detection, FindsTheBlobAndReportsItsRectangle) {
    ZEVTracking e;
    ASSERT_EQ(e.LoadCascadeFile(blobCascadePath()), 0);
    // Centre and half axes, so the blob is 120 wide and 104 high.
    const Ellipse blob{{160, 150}, {60, 52}};
    ZEVFacePoints b;
    ASSERT_TRUE(e.FaceDetection(b, ellipseImage({320, 300}, blob)));
    EXPECT_EQ(e.m_nFaceNum, 1);
    EXPECT_NEAR(e.m_nFaceOriX + e.m_nFaceWidth / 2.0, 160, 6);
    // 120 is the blob's width. The tolerance admits rectangles from about 126 to 160 pixels wide,
    // in line with the cascade's factor of about 1.2.
    EXPECT_NEAR(120.0 / e.m_nFaceWidth, 0.85, 0.1);
    // The corner points and the integer fields must describe the same rectangle.
    EXPECT_EQ(b[0], cv::Point2f(float(e.m_nFaceOriX), float(e.m_nFaceOriY)));
    EXPECT_EQ(b[1], cv::Point2f(float(e.m_nFaceOriX + e.m_nFaceWidth), float(e.m_nFaceOriY + e.m_nFaceHeight)));
}

TEST(Detection, KeepsOnlyTheLargestOfSeveralFaces) {
    ZEVTracking e;
    ASSERT_EQ(e.LoadCascadeFile(blobCascadePath()), 0);
    cv::Mat image = ellipseImage({700, 320}, {{170, 160}, {90, 78}});
    cv::Mat small = ellipseImage({700, 320}, {{540, 160}, {40, 35}});
    // The pixelwise maximum keeps both bright blobs on the dark ground.
    cv::max(image, small, image);
    // The detector itself reports both blobs.
    std::vector<cv::Rect> raw;
    // Runs the cascade directly to prove that it sees two faces here. Without this, the check for
    // the largest could pass merely because the small blob was missed.
    e.m_pCascade->detectMultiScale(image, raw, 1.2, 2, 0, cv::Size(80, 80));
    ASSERT_EQ(raw.size(), 2u);

    ZEVFacePoints b;
    ASSERT_TRUE(e.FaceDetection(b, image));
    EXPECT_EQ(e.m_nFaceNum, 1);
    // 170 is the centre of the blob with half width 90; the smaller one lies at 540, far outside
    // the tolerance.
    EXPECT_NEAR(e.m_nFaceOriX + e.m_nFaceWidth / 2.0, 170, 10);
}

TEST(Detection, NoFaceSmallFaceAndNoImage) {
    ZEVTracking e;
    ASSERT_EQ(e.LoadCascadeFile(blobCascadePath()), 0);
    ZEVFacePoints b;
    // A value no detection here would give, so that the reset to 0 can be seen.
    e.m_nFaceNum = 7;
    EXPECT_FALSE(e.FaceDetection(b, cv::Mat(300, 320, CV_8UC3, cv::Scalar(90, 90, 90))));
    EXPECT_EQ(e.m_nFaceNum, 0);
    // Even without a face the box comes back with two points, so a caller can index both.
    EXPECT_EQ(b.size(), 2u);
    EXPECT_EQ(b[1], cv::Point2f(0, 0));
    // A blob whose detection would be smaller than 80 x 80 pixels.
    EXPECT_FALSE(e.FaceDetection(b, ellipseImage({320, 300}, {{160, 150}, {25, 22}})));
    // No result at all leaves the count from the previous detection.
    e.m_nFaceNum = 7;
    EXPECT_FALSE(e.FaceDetection(b, cv::Mat()));
    EXPECT_EQ(e.m_nFaceNum, 7);
    // The same picture as in the first detection test, so the missing cascade is the only reason
    // for the failure.
    ZEVTracking noCascade;
    EXPECT_FALSE(noCascade.FaceDetection(b, ellipseImage({320, 300}, {{160, 150}, {60, 52}})));
}

TEST(Detection, DebianCascadeOnARealPortrait) {
    const std::string path = sharedData("faces/lfpw/test/image_0001.jpg");
    cv::Mat photo = cv::imread(path, cv::IMREAD_COLOR);
    // imread reports a missing file by an empty matrix, not an exception.
    if (photo.empty()) GTEST_SKIP() << "no shared data at " << path;
    // Brings the longer side to 320 pixels. The annotated points are read with the same factor, so
    // they lie in the copy's pixels.
    const double s = 320.0 / std::max(photo.cols, photo.rows);
    cv::Mat copy;
    cv::resize(photo, copy, {}, s, s, cv::INTER_AREA);
    // Cuts off the four characters of ".jpg" to reach the annotation next to the photo.
    const std::vector<cv::Point2f> truth = readPts(path.substr(0, path.size() - 4) + ".pts", s);
    ASSERT_EQ(truth.size(), 68u);
    ZEVTracking e;
    ASSERT_EQ(e.LoadCascadeFile(debianCascade()), 0);
    ZEVFacePoints b;
    ASSERT_TRUE(e.FaceDetection(b, copy));
    EXPECT_EQ(e.m_nFaceNum, 1);
    EXPECT_GE(e.m_nFaceWidth, 80);
    // The rectangle holds the nose tip and both outer eye corners.
    const cv::Rect face(e.m_nFaceOriX, e.m_nFaceOriY, e.m_nFaceWidth, e.m_nFaceHeight);
    for (int k : {30, 36, 45}) EXPECT_TRUE(face.contains(truth[k])) << k;

    // A photo without a face.
    cv::Mat coffee = cv::imread(sharedData("nonface/coffee.png"), cv::IMREAD_COLOR);
    // If this picture is missing, only the second half is left out; the portrait's checks still
    // count.
    if (!coffee.empty()) {
        cv::resize(coffee, copy, {320, 240}, 0, 0, cv::INTER_AREA);
        EXPECT_FALSE(e.FaceDetection(b, copy));
        // The portrait left the count at 1, so 0 shows that an unsuccessful detection resets it.
        EXPECT_EQ(e.m_nFaceNum, 0);
    }
}

TEST(Detection, TheSameOfTwoEqualFacesWhateverTheThreadCount) {
    // Two faces that the detector finds at the same size, in an order that follows its threads:
    // the one whose right edge lies nearest the image's right edge is chosen on every run.
    const std::string path = sharedData("faces/lfpw/test/image_0082.jpg");
    const plat::ImagePtr photo = plat::Image::decodeFile(path);
    if (!photo) GTEST_SKIP() << "no shared data at " << path;
    const double s = 320.0 / std::max(photo->pixelWidth(), photo->pixelHeight());
    const plat::ImagePtr copy = plat::resizeImage(
        *photo, {float(photo->pixelWidth() * s), float(photo->pixelHeight() * s)}, plat::Interpolation::Low);
    // Goes through the facade's own conversion, so the detector gets the bytes in red, green, blue
    // order, unlike the imread pictures above.
    const cv::Mat image = CreateIplImageFromUIImage(copy);
    ZEVTracking e;
    ASSERT_EQ(e.LoadCascadeFile(debianCascade()), 0);
    std::vector<cv::Rect> raw;
    e.m_pCascade->detectMultiScale(image, raw, 1.2, 2, 0, cv::Size(80, 80));
    ASSERT_EQ(raw.size(), 2u);
    // The test rests on this tie: with different sizes the larger face would win and the order
    // would not matter.
    ASSERT_EQ(raw[0].size(), raw[1].size()) << "the two faces are found at the same size";
    // As both are equally wide, the larger x also means the right edge nearest the image's.
    const cv::Rect right = raw[0].x > raw[1].x ? raw[0] : raw[1];

    // OpenCV's thread count holds for the whole process, so it is noted here and put back after
    // the loop.
    const int threads = cv::getNumThreads();
    // Collects the distinct rectangles, so one entry after 24 runs means the same choice each
    // time.
    std::set<std::tuple<int, int, int, int>> chosen;
    for (int run = 0; run < 24; ++run) {
        // Alternates between one thread and eight, twelve runs each, to vary the order in which
        // the detector lists its finds.
        cv::setNumThreads(run % 2 ? 8 : 1);
        ZEVFacePoints b;
        ASSERT_TRUE(e.FaceDetection(b, image));
        EXPECT_EQ(e.m_nFaceNum, 1);
        chosen.insert({e.m_nFaceOriX, e.m_nFaceOriY, e.m_nFaceWidth, e.m_nFaceHeight});
    }
    cv::setNumThreads(threads);
    ASSERT_EQ(chosen.size(), 1u) << "different faces on different runs";
    EXPECT_EQ(*chosen.begin(), std::make_tuple(right.x, right.y, right.width, right.height));
}
