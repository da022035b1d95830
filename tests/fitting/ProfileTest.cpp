#include <gtest/gtest.h>

#include "fitting/engine/ZEVTracking.h"
#include "fitting/profile/ZEVTemplate.h"

namespace {
// Three points on a vertical line going up: the normal at point 1 is (1, 0).
ZEVFacePoints verticalAt(float x, float y) {
    ZEVFacePoints s(3);
    s[0] = cv::Point2f(x, y + 1);
    s[1] = cv::Point2f(x, y);
    s[2] = cv::Point2f(x, y - 1);
    return s;
}

// 100 x 100, dark left of `edge`, bright from it on, in rows [rowFirst, rowLast] (all rows by default).
cv::Mat edgeImage(int edge, int rowFirst = 0, int rowLast = 99) {
    cv::Mat img(100, 100, CV_8UC1, cv::Scalar(50));
    img(cv::Range(rowFirst, rowLast + 1), cv::Range(edge, 100)).setTo(250);
    return img;
}

// An engine matching the three points of verticalAt against a step edge at the window centre.
struct EdgeEngine {
    ZEVTracking e;
    EdgeEngine() {
        ZEVTemplate edge;
        edge.Values()[8] = 17;  // one step, normalised
        e.m_nPoints = 3;
        e.m_vMeanProfile.assign(1, std::vector<ZEVTemplate>(3, edge));
        e.m_vDistanceMatrix.assign(1, std::vector<cv::Mat>(3, cv::Mat::eye(17, 17, CV_64F)));
        e.m_vBestDistance.assign(3, 0.0);
        e.m_bBilinear = false;
    }
    int best(const ZEVFacePoints& s, const cv::Mat& img) {
        double dx = 0, dy = 0;
        return e.FindBestMatching(dx, dy, 1, s, 3, 0, img);
    }
};
}  // namespace

TEST(Pixels, ClampedAndBilinearReads) {
    cv::Mat img(10, 8, CV_8UC1);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 8; ++x) img.at<unsigned char>(y, x) = static_cast<unsigned char>(10 * y + x);
    EXPECT_EQ(GetPixel(img, -5, 3, 8, 10), 30);
    EXPECT_EQ(GetPixel(img, 8 + 10, 10, 8, 10), 97);
    // Region bounds given by the caller clamp inside a larger buffer.
    EXPECT_EQ(GetPixel(img, 7, 7, 4, 5), 43);
    EXPECT_DOUBLE_EQ(GetBilearPixel(img, 2.25, 3.5, 8, 10), 0.75 * (0.5 * 32 + 0.5 * 42) + 0.25 * (0.5 * 33 + 0.5 * 43));
    // The fraction is cut toward zero: -0.5 reads column 0 and column 1 with weights 1.5 and -0.5.
    EXPECT_DOUBLE_EQ(GetBilearPixel(img, -0.5, 0, 8, 10), -0.5 * 1 + 1.5 * 0);
    EXPECT_DOUBLE_EQ(GetBilearPixel(img, 7.5, 9.5, 8, 10), 97);
}

TEST(Profiles, UniformImageGivesZeroProfiles) {
    const cv::Mat grey(50, 50, CV_8UC1, cv::Scalar(128));
    const ZEVFacePoints s = verticalAt(25, 25);
    for (bool bilinear : {false, true}) {
        ZEVTemplate::PrepareTemplate(grey, s, 1, 0, 0, bilinear);
        for (double v : gProf) EXPECT_EQ(v, 0.0);
        ZEVTemplate g;
        g.GetTemplate(grey, s, -3);
        for (double v : g.Values()) EXPECT_EQ(v, 0.0);
    }
}

TEST(Profiles, EdgeLandsAtTheWindowCentreForItsOffset) {
    const cv::Mat img = edgeImage(53);
    const ZEVFacePoints s = verticalAt(50, 50);
    double dx = 0, dy = 0;
    ZEVTemplate::PrepareTemplate(img, s, 1, 0, 0, false, &dx, &dy);
    EXPECT_EQ(dx, 1.0);
    EXPECT_EQ(dy, 0.0);
    for (int m = 0; m < 23; ++m) EXPECT_EQ(gProf[m], m == 14 ? 200.0 : 0.0) << m;
    ZEVTemplate g;
    g.GetTemplate(img, s, 3);
    EXPECT_DOUBLE_EQ(g.Values()[8], 17.0);
    EXPECT_DOUBLE_EQ(g.Values()[7], 0.0);

    ZEVTemplate other;
    other.Values()[8] = 17;
    g -= other;
    EXPECT_DOUBLE_EQ(g.Values()[8], 0.0);

    cv::Mat row = (cv::Mat_<double>(1, 18) << 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17);
    ZEVTemplate fromRow;
    fromRow.Mat2PTemplate(row);
    ASSERT_EQ(fromRow.Values().size(), 17u);
    EXPECT_EQ(fromRow.Values()[16], 16.0);
}

TEST(Profiles, NearestModeStepsOneWholePixel) {
    // Tangent (0.8, -0.6): the normal is (0.6, 0.8), which nearest mode rescales to (0.75, 1).
    ZEVFacePoints s(3);
    s[0] = cv::Point2f(50 - 8, 50 + 6);
    s[1] = cv::Point2f(50, 50);
    s[2] = cv::Point2f(50 + 8, 50 - 6);
    const cv::Mat grey(100, 100, CV_8UC1, cv::Scalar(0));
    double dx = 0, dy = 0;
    ZEVTemplate::PrepareTemplate(grey, s, 1, 0, 0, false, &dx, &dy);
    EXPECT_NEAR(dx, 0.75, 1e-6);
    EXPECT_NEAR(dy, 1.0, 1e-6);
    ZEVTemplate::PrepareTemplate(grey, s, 1, 0, 0, true, &dx, &dy);
    EXPECT_NEAR(dx, 0.6, 1e-6);
    EXPECT_NEAR(dy, 0.8, 1e-6);
}

TEST(Profiles, NearestModeRoundsPositionsHalfAwayFromZero) {
    // Normal (1, 0), edge from column 53 on in rows 51 and below: the edge's difference lands at
    // entry 14 for a point at column 50 and at 13 for column 51; a point on row 50 sees no edge.
    const cv::Mat img = edgeImage(53, 51, 99);
    const struct { float x, y; int entry; } cases[] = {
        {50.0f, 51.0f, 14}, {50.4f, 51.0f, 14}, {50.5f, 51.0f, 13}, {50.6f, 51.0f, 13},
        {50.0f, 50.5f, 14}, {50.0f, 50.4f, -1},
    };
    for (const auto& c : cases) {
        ZEVTemplate::PrepareTemplate(img, verticalAt(c.x, c.y), 1, 0, 0, false);
        for (int m = 0; m < 23; ++m) EXPECT_EQ(gProf[m], m == c.entry ? 200.0 : 0.0) << c.x << "," << c.y << " entry " << m;
    }
}

TEST(Matching, DistanceUsesTheUpperTriangle) {
    ZEVTracking e;
    ZEVTemplate g;
    g.Values()[0] = 1;
    g.Values()[2] = 2;
    cv::Mat S = cv::Mat::eye(17, 17, CV_64F) * 3;
    S.at<double>(0, 2) = 0.5;   // upper: counted twice
    S.at<double>(2, 0) = 100;   // lower: never read
    EXPECT_DOUBLE_EQ(e.CalcDistance(g, S), 1 * 3 + 4 * 3 + 2 * 1 * 0.5 * 2);
    EXPECT_EQ(e.m_dProfile[2], 2.0);
}

TEST(Matching, OffsetsAreClippedByTheLevelEdges) {
    EdgeEngine m;
    // Inside: the edge 2 pixels left and 3 right are found.
    EXPECT_EQ(m.best(verticalAt(50, 50), edgeImage(48)), -2);
    EXPECT_EQ(m.best(verticalAt(50, 50), edgeImage(53)), 3);
    EXPECT_DOUBLE_EQ(m.e.m_vBestDistance[1], 0.0);
    // 1.4 from the top edge: offsets -1 .. 3 only, whatever the normal's direction.
    EXPECT_GE(m.best(verticalAt(50, 1.4f), edgeImage(48)), -1);
    // 1.5 from the bottom edge: offsets -3 .. 1.
    EXPECT_LE(m.best(verticalAt(50, 98.5f), edgeImage(53)), 1);
    // Outside the level: nothing tried.
    EXPECT_EQ(m.best(verticalAt(-20, 50), edgeImage(53)), 0);
    EXPECT_EQ(m.e.m_vBestDistance[1], 1.7e300);
    EXPECT_EQ(m.best(verticalAt(std::nanf(""), 50), edgeImage(53)), 0);
}

TEST(Matching, TiesGoToTheOffsetNearestZeroFromBelow) {
    EdgeEngine m;
    const cv::Mat flat(100, 100, CV_8UC1, cv::Scalar(7));
    EXPECT_EQ(m.best(verticalAt(50, 50), flat), 0);   // -3 .. 3 all equal
    EXPECT_EQ(m.best(verticalAt(101.5f, 50), flat), -1);  // -3 .. -1
    EXPECT_EQ(m.best(verticalAt(-1.5f, 50), flat), 1);    // 1 .. 3
}

TEST(Matching, ProfileHeightSamplesNeighbouringRows) {
    // The edge exists on row 51 only.
    const cv::Mat img = edgeImage(53, 51, 51);
    const std::pair<int, int> cases[] = {{1, 0}, {2, 0}, {3, 3}, {4, 3}};
    for (const auto& [height, expected] : cases) {
        EdgeEngine m;
        m.e.m_nProfHeight = height;
        EXPECT_EQ(m.best(verticalAt(50, 50), img), expected) << height;
    }
}
