#pragma once
// A synthetic "face": a bright, softened ellipse on a dark ground, with a 60-point shape on its
// outline and a model trained on it the way a trainer must (search levels and profile sampling of
// the library), written by the test-side model writer.
#include <cmath>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "TestModel.h"
#include "fitting/profile/ZEVTemplate.h"
#include "fitting/search/SearchLevels.h"
#include "fitting/shape/ZEVFacePoints.h"

namespace fittest {

struct Ellipse {
    cv::Point2d center;
    cv::Size2d axes;  // semi-axes
};

// Point 0 rightmost, 15 lowest, 30 leftmost.
inline ZEVFacePoints ellipseShape(const Ellipse& e, int n = 60) {
    ZEVFacePoints s(n);
    for (int i = 0; i < n; ++i) {
        const double t = 2 * M_PI * i / n;
        s[i] = cv::Point2f(float(e.center.x + e.axes.width * std::cos(t)), float(e.center.y + e.axes.height * std::sin(t)));
    }
    return s;
}

// 8-bit, 3 channels, the ellipse 200 on 40, blurred.
inline cv::Mat ellipseImage(cv::Size size, const Ellipse& e) {
    cv::Mat img(size, CV_8UC3, cv::Scalar(40, 40, 40));
    cv::ellipse(img, cv::Point(int(std::lround(e.center.x * 16)), int(std::lround(e.center.y * 16))),
                cv::Size(int(std::lround(e.axes.width * 16)), int(std::lround(e.axes.height * 16))), 0, 0, 360,
                cv::Scalar(200, 200, 200), cv::FILLED, cv::LINE_AA, 4);
    cv::GaussianBlur(img, img, cv::Size(0, 0), 1.5);
    return img;
}

// Mean point distance between two shapes.
inline double meanError(const ZEVFacePoints& a, const ZEVFacePoints& b) {
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i) sum += std::hypot(a[i].x - b[i].x, a[i].y - b[i].y);
    return sum / double(a.size());
}

// A model of the ellipse outline: mean shape with the given aspect (height / width) and reference
// width 100 between points 30 and 0, one mode (aspect change), identity distance matrices, mean
// profiles sampled on `image` at `truth` (in the image's pixels) as the search will see them.
inline ModelContents ellipseModelContents(const cv::Mat& image, const ZEVFacePoints& truth, double aspect, int levels) {
    ModelContents contents;
    contents.N = 60;
    contents.A = 30;
    contents.B = 0;
    contents.refWidth = 100;
    contents.E = 1;
    contents.P = 17;
    contents.L = levels;
    contents.bilinear = 1;
    contents.mean = [aspect](int i, int n) {
        const double t = 2 * M_PI * i / n;
        return cv::Point2d(50 * std::cos(t), 50 * aspect * std::sin(t));
    };
    contents.mode = [](int, int c) {
        const double t = 2 * M_PI * (c / 2) / 60;
        return (c % 2 == 0 ? std::cos(t) : -std::sin(t)) / std::sqrt(60.0);
    };
    contents.range = [](int) { return 20.0; };
    auto profiles = std::make_shared<std::vector<std::vector<std::vector<double>>>>(levels);
    for (int level = 0; level < levels; ++level) {
        cv::Mat levelImage;
        ZEVFacePoints levelShape;
        if (!MakeSearchLevel(image, truth, contents.refWidth, contents.A, contents.B, level, levelImage,
                             levelShape))
            return contents;
        for (int i = 0; i < contents.N; ++i) {
            ZEVTemplate::PrepareTemplate(levelImage, levelShape, i, 0, 0, true);
            ZEVTemplate g;
            g.GetTemplate(levelImage, levelShape, 0);
            (*profiles)[level].push_back(g.Values());
        }
    }
    contents.profile = [profiles](int level, int i, int t) { return (*profiles)[level][i][t]; };
    contents.distance = [](int, int, int r, int c) { return r == c ? 1.0 : 0.0; };
    return contents;
}

}  // namespace fittest
