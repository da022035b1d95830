#include <gtest/gtest.h>

#include <filesystem>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "BlobCascade.h"
#include "SyntheticFace.h"
#include "TestModel.h"
#include "fitting/facade/CQZZEVFITAPI.h"
#include "fitting/facade/ZEVGlobals.h"
#include "platform/graphics/Drawing.h"
#include "platform/graphics/PointText.h"
#include "support/QuietConsole.h"

using namespace fittest;

namespace {
// A platform image from an 8-bit 3-channel matrix whose bytes are R, G, B; opaque.
plat::ImagePtr platImage(const cv::Mat& rgb, plat::ImageOrientation o = plat::kOrientationUp, float scale = 1) {
    cv::Mat rgba;
    cv::cvtColor(rgb, rgba, cv::COLOR_BGR2BGRA);
    std::vector<std::uint8_t> bytes(rgba.datastart, rgba.dataend);
    return plat::Image::fromRGBA(rgb.cols, rgb.rows, std::move(bytes), o, scale);
}

std::vector<cv::Point2f> parsePoints(const std::vector<std::string>& texts, std::size_t from = 0) {
    std::vector<cv::Point2f> points;
    for (std::size_t k = from; k < texts.size(); ++k) {
        plat::Point p;
        EXPECT_TRUE(plat::pointFromString(texts[k], &p)) << texts[k];
        points.emplace_back(p.x, p.y);
    }
    return points;
}

const Ellipse kBlob{{160, 150}, {60, 52}};

// The synthetic face set up behind the facade: blob cascade, ellipse model, settings.
struct SyntheticFacade : testing::Test {
    void SetUp() override {
        image = platImage(ellipseImage({320, 300}, kBlob));
        const cv::Mat converted = CreateIplImageFromUIImage(image);
        const std::string model =
            writeFile("facade_ellipse.zev",
                      buildModel(ellipseModelContents(converted, ellipseShape(kBlob), 52.0 / 60, 2)));
        init(model, "[PyramidSearch]\nMaxIteration=10\nLmProportion=0.95\n[Fitting]\nQuality=-1\n");
    }
    void init(const std::string& model, const std::string& settings) {
        api.initZEV(model, blobCascadePath(), writeFile("facade.ini", settings));
    }
    CQZZEVFITAPI api;
    plat::ImagePtr image;
};
}  // namespace

// Must run before any model is loaded in the process (ctest runs every test on its own).
TEST(FacadeWithoutModel, RefusesToSearchWithoutBothModelAndCascade) {
    if (g_kZEVTrack.HasModel() || g_kZEVTrack.HasCascade())
        GTEST_SKIP() << "an earlier test in this process loaded a model or cascade";
    CQZZEVFITAPI api;
    const plat::ImagePtr image = platImage(ellipseImage({320, 300}, kBlob));
    std::vector<std::string> points = {"keep"};
    testsupport::quietly(
        [&] { api.initZEV("/nonexistent/Model.zev", "/nonexistent/HaarCascade.xml", "/nonexistent/Setting.ini"); });
    EXPECT_EQ(api.fitZEV(image, points), 0);
    EXPECT_EQ(api.getFaceCount(), 0);

    // A model but no cascade.
    const std::string model = writeFile("nocascade.zev",
                                        buildModel(ellipseModelContents(CreateIplImageFromUIImage(image),
                                                                    ellipseShape(kBlob), 52.0 / 60, 2)));
    api.initZEV(model, "/nonexistent/HaarCascade.xml", "/nonexistent/Setting.ini");
    ASSERT_TRUE(g_kZEVTrack.HasModel());
    EXPECT_EQ(api.fitZEV(image, points), 0);
    EXPECT_EQ(api.getFaceCount(), 0);
    EXPECT_EQ(points.size(), 1u);

    // With the cascade as well (the model stays from before) the same photo is fitted.
    testsupport::quietly([&] { api.initZEV("/nonexistent/Model.zev", blobCascadePath(), "/nonexistent/Setting.ini"); });
    EXPECT_EQ(api.fitZEV(image, points), 1);
    EXPECT_EQ(api.getFaceCount(), 1);
}

TEST(ImageConversion, KeepsTheBytesInRedGreenBlueOrder) {
    cv::Mat rgb(240, 320, CV_8UC3, cv::Scalar(1, 2, 3));
    rgb.at<cv::Vec3b>(0, 0) = cv::Vec3b(200, 100, 50);
    const cv::Mat converted = CreateIplImageFromUIImage(platImage(rgb));
    ASSERT_EQ(converted.type(), CV_8UC3);
    ASSERT_EQ(converted.size(), cv::Size(320, 240));
    EXPECT_EQ(converted.at<cv::Vec3b>(0, 0), cv::Vec3b(200, 100, 50));
    EXPECT_EQ(converted.at<cv::Vec3b>(239, 319), cv::Vec3b(1, 2, 3));

    // A fractional point size: the fractions are cut off and the bitmap drawn into the full size.
    const cv::Mat odd = CreateIplImageFromUIImage(platImage(cv::Mat(241, 321, CV_8UC3, cv::Scalar(9, 8, 7)),
                                                            plat::kOrientationUp, 321.0f / 320.7f));
    ASSERT_EQ(odd.size(), cv::Size(320, 240));
    EXPECT_EQ(odd.at<cv::Vec3b>(120, 160), cv::Vec3b(9, 8, 7));
    // The orientation is not applied; the point size of a turned image is used as it is.
    const cv::Mat turned =
        CreateIplImageFromUIImage(platImage(cv::Mat(20, 40, CV_8UC3, cv::Scalar(5, 5, 5)), plat::kOrientationLeft));
    EXPECT_EQ(turned.size(), cv::Size(20, 40));

    EXPECT_TRUE(CreateIplImageFromUIImage(nullptr).empty());
}

TEST_F(SyntheticFacade, FitsTheSyntheticFaceAndAppendsItsPoints) {
    std::vector<std::string> points;
    ASSERT_EQ(api.fitZEV(image, points), 1);
    EXPECT_EQ(api.getFaceCount(), 1);
    ASSERT_EQ(points.size(), 60u);
    const std::vector<cv::Point2f> fitted = parsePoints(points);
    ZEVFacePoints shape(60);
    for (int i = 0; i < 60; ++i) shape[i] = fitted[i];
    EXPECT_LT(meanError(shape, ellipseShape(kBlob)), 2.0);
    // The text is the shortest round-trip form of the engine's floats.
    EXPECT_EQ(points[7], plat::stringFromPoint({g_kShape[7].x, g_kShape[7].y}));
    // The face rectangle is the detection's, in the image's pixels.
    EXPECT_NEAR(api.getFaceOriX() + api.getFaceWidth() / 2.0, 160, 6);
    EXPECT_GT(api.getFaceHeight(), 80);

    // A second fit appends: the second fit's points from index 60 on.
    ASSERT_EQ(api.fitZEV(image, points), 1);
    ASSERT_EQ(points.size(), 120u);
    EXPECT_EQ(points[60], points[0]);
}

TEST_F(SyntheticFacade, NoFaceAndRejectedFitLeaveThePointsAlone) {
    std::vector<std::string> points = {"{1, 2}"};
    cv::Mat empty(300, 320, CV_8UC3, cv::Scalar(40, 40, 40));
    EXPECT_EQ(api.fitZEV(platImage(empty), points), 0);
    EXPECT_EQ(api.getFaceCount(), 0);
    EXPECT_EQ(points.size(), 1u);

    // A quality limit no fit reaches: the face is counted, the fit rejected.
    init(writeFile("facade_ellipse.zev", ""), "[Fitting]\nQuality=0.000001\n");
    EXPECT_TRUE(g_kZEVTrack.HasModel());  // the bad file above left the model in place
    EXPECT_EQ(api.fitZEV(image, points), 0);
    EXPECT_EQ(api.getFaceCount(), 1);
    EXPECT_EQ(points.size(), 1u);

    // A missing image changes nothing.
    EXPECT_EQ(api.fitZEV(nullptr, points), 0);
    EXPECT_EQ(api.getFaceCount(), 1);

    // A model whose reference width leaves the coarse level without pixels: the face is found,
    // the search refused, the fit failed.
    ModelContents tiny;
    tiny.refWidth = 1;
    tiny.L = 3;
    init(writeFile("facade_tiny.zev", buildModel(tiny)), "[Fitting]\nQuality=-1\n");
    EXPECT_EQ(g_kZEVTrack.m_nLevels, 3);
    EXPECT_EQ(api.fitZEV(image, points), 0);
    EXPECT_EQ(api.getFaceCount(), 1);
    EXPECT_EQ(points.size(), 1u);
}

TEST(FacadeRealPhoto, FitsAnAnnotatedPhotoWithTheShippedModel) {
    const std::string bundle = OMBRIX_BUNDLE_DIR;
    const std::string photoPath = sharedData("faces/lfpw/test/image_0001.jpg");
    if (!std::filesystem::exists(bundle + "/Model.zev") || !std::filesystem::exists(bundle + "/Setting.ini"))
        GTEST_SKIP() << "no shipped model in " << bundle;
    if (!std::filesystem::exists(photoPath)) GTEST_SKIP() << "no shared data";
    const plat::ImagePtr photo = plat::Image::decodeFile(photoPath);
    ASSERT_TRUE(photo);
    const double s = 320.0 / std::max(photo->pixelWidth(), photo->pixelHeight());
    const plat::ImagePtr copy =
        plat::resizeImage(*photo, {float(photo->pixelWidth() * s), float(photo->pixelHeight() * s)},
                          plat::Interpolation::Low);
    ASSERT_TRUE(copy);

    CQZZEVFITAPI api;
    api.initZEV(bundle + "/Model.zev", bundle + "/HaarCascade.xml", bundle + "/Setting.ini");
    ASSERT_TRUE(g_kZEVTrack.HasModel());
    std::vector<std::string> points;
    ASSERT_EQ(api.fitZEV(copy, points), 1);
    EXPECT_EQ(api.getFaceCount(), 1);
    ASSERT_EQ(points.size(), 60u);
    const std::vector<cv::Point2f> fitted = parsePoints(points);

    // Against the annotation: outer eye corners (fitted 12 and 24 = iBUG 36 and 45), mouth
    // corners (35, 39 = 48, 54), chin (55 = 8), nose tip (34 = 30).
    const std::vector<cv::Point2f> truth = readPts(photoPath.substr(0, photoPath.size() - 4) + ".pts", s);
    ASSERT_EQ(truth.size(), 68u);
    const float eyes = float(cv::norm(truth[36] - truth[45]));
    const std::pair<int, int> pairs[] = {{12, 36}, {24, 45}, {35, 48}, {39, 54}, {55, 8}, {34, 30}};
    double sum = 0;
    for (const auto& [ours, ibug] : pairs) sum += cv::norm(fitted[ours] - truth[ibug]) / eyes;
    EXPECT_LT(sum / 6, 0.15);

    // A picture to look at.
    cv::Mat view = CreateIplImageFromUIImage(copy);
    cv::cvtColor(view, view, cv::COLOR_RGB2BGR);
    for (const auto& p : fitted) cv::circle(view, p, 2, cv::Scalar(0, 255, 0), cv::FILLED);
    cv::rectangle(view, cv::Rect(api.getFaceOriX(), api.getFaceOriY(), api.getFaceWidth(), api.getFaceHeight()),
                  cv::Scalar(0, 0, 255));
    std::filesystem::create_directories(OMBRIX_TEST_OUTPUT_DIR);
    cv::imwrite(std::string(OMBRIX_TEST_OUTPUT_DIR) + "/fitting_real_photo.png", view);
}
