#pragma once
// Annotated face photos as the shape-model trainer and the fitting-accuracy benchmark read them:
// the 68-point ".pts" files beside the photos, the map from those 68 points to the 60 points of
// the shipped model, and the 320-pixel fitting copy that the application fits on.
//
// Header only, so that the trainer (tools/asm_trainer) and the benchmark (bench/fit_accuracy)
// share one definition of the layout without a library of their own.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "imaging/image/LightAdjustment.h"
#include "platform/graphics/Drawing.h"
#include "platform/graphics/Image.h"

namespace face_data {

struct Point2 {
    double x = 0, y = 0;
};

constexpr int kSourcePoints = 68;
constexpr int kModelPoints = 60;

// Model point i is the mean of the source points kSourceOf[i][0] and kSourceOf[i][1]; a point
// taken from one source point names it twice.
constexpr std::array<std::array<int, 2>, kModelPoints> kSourceOf = {{
    {18, 18}, {19, 19}, {20, 20}, {21, 21}, {17, 21}, {17, 17},  // image-left eyebrow
    {23, 23}, {24, 24}, {25, 25}, {26, 26}, {22, 26}, {22, 22},  // image-right eyebrow
    {36, 36}, {37, 37}, {37, 38}, {38, 38}, {39, 39}, {40, 40}, {40, 41}, {41, 41},  // image-left eye
    {42, 42}, {43, 43}, {43, 44}, {44, 44}, {45, 45}, {46, 46}, {46, 47}, {47, 47},  // image-right eye
    {29, 29}, {31, 31}, {32, 32}, {33, 33}, {34, 34}, {35, 35}, {30, 30},            // nose
    {48, 48}, {50, 50}, {51, 51}, {52, 52}, {54, 54}, {55, 55}, {56, 56}, {58, 58}, {59, 59},  // outer lips
    {61, 61}, {62, 62}, {63, 63}, {66, 66}, {65, 65}, {57, 57}, {67, 67},  // inner lips, lower middle
    {16, 16}, {14, 14}, {12, 12}, {10, 10}, {8, 8}, {6, 6}, {4, 4}, {2, 2}, {0, 0},  // face contour
}};

// Outer eye corners: the distance between them is the unit of every reported error, and they
// are the model's reference points.
constexpr int kLeftEyeOuter = 12;
constexpr int kRightEyeOuter = 24;

// The fitted points that become the skin filter's twelve landmarks (eyebrow ends, eye corners,
// lip middles, mouth corners).
constexpr std::array<int, 12> kSkinFilterPoints = {9, 11, 5, 3, 24, 20, 12, 16, 37, 49, 35, 39};

// Longer side of the application's fitting copy.
constexpr int kFittingSide = 320;

// Reads a ".pts" file: "version: 1", "n_points: N", "{", N lines "x y", "}". False with a reason
// for anything else.
inline bool readPts(const std::string& path, std::vector<Point2>& points, std::string* error) {
    std::ifstream in(path);
    if (!in) {
        if (error) *error = "cannot open " + path;
        return false;
    }
    std::string line;
    int count = -1;
    bool inside = false;
    points.clear();
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        if (!inside) {
            if (line.rfind("n_points:", 0) == 0) {
                count = std::atoi(line.c_str() + 9);
            } else if (line == "{") {
                inside = true;
            }
            continue;
        }
        if (line == "}") {
            if (count < 0 || static_cast<int>(points.size()) != count) break;
            return true;
        }
        std::istringstream row(line);
        Point2 p;
        if (!(row >> p.x >> p.y) || !std::isfinite(p.x) || !std::isfinite(p.y)) break;
        points.push_back(p);
    }
    if (error) *error = "malformed point file " + path;
    return false;
}

// The 60 model points from the 68 source points.
inline std::vector<Point2> toModelPoints(const std::vector<Point2>& source) {
    std::vector<Point2> out(kModelPoints);
    for (int i = 0; i < kModelPoints; ++i) {
        const Point2& a = source[kSourceOf[i][0]];
        const Point2& b = source[kSourceOf[i][1]];
        out[i] = {(a.x + b.x) * 0.5, (a.y + b.y) * 0.5};
    }
    return out;
}

struct AnnotatedPhoto {
    std::string imagePath;
    std::string pointsPath;
};

// Every photo of a folder that has a ".pts" file beside it, in name order.
inline std::vector<AnnotatedPhoto> listAnnotatedPhotos(const std::string& folder) {
    std::vector<AnnotatedPhoto> out;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        const auto& path = entry.path();
        const std::string ext = path.extension().string();
        if (ext != ".jpg" && ext != ".png" && ext != ".jpeg") continue;
        auto pts = path;
        pts.replace_extension(".pts");
        if (std::filesystem::exists(pts)) out.push_back({path.string(), pts.string()});
    }
    std::sort(out.begin(), out.end(),
              [](const AnnotatedPhoto& a, const AnnotatedPhoto& b) { return a.imagePath < b.imagePath; });
    return out;
}

// The fitting copy as the application makes it: the photo brightened by the light adjustment,
// then drawn with low (bilinear) interpolation to a longer side of 320. ratio receives the scale
// from photo pixels to copy pixels.
inline plat::ImagePtr makeFittingCopy(const plat::ImagePtr& photo, double* ratio) {
    const plat::Size size = photo->size();
    const float r = size.width >= size.height ? kFittingSide / size.width : kFittingSide / size.height;
    if (ratio) *ratio = r;
    const plat::Size target = size.width >= size.height ? plat::Size{float(kFittingSide), r * size.height}
                                                        : plat::Size{r * size.width, float(kFittingSide)};
    return plat::resizeImage(LightAdjustedImage(photo), target, plat::Interpolation::Low);
}

// Annotations use the centre of the top-left pixel as origin; a copy scaled by r keeps pixel
// centres on pixel centres.
inline std::vector<Point2> scalePoints(const std::vector<Point2>& points, double r) {
    std::vector<Point2> out(points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        out[i] = {(points[i].x + 0.5) * r - 0.5, (points[i].y + 0.5) * r - 0.5};
    }
    return out;
}

}  // namespace face_data
