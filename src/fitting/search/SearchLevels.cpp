/*
 * Prepares the pixels and shape for one search level. MakeSearchLevel cuts the photo to a third,
 * turns it grey and resizes it once to the requested level, moving the shape by the matching
 * factors. The order matters: the scale is measured on the third-size shape and applied to the
 * third-size image.
 */
#include "fitting/search/SearchLevels.h"

#include <cmath>

#include <opencv2/imgproc.hpp>

cv::Mat ThirdSizeCopy(const cv::Mat& image) {
    const int w = static_cast<int>(static_cast<float>(image.cols) / 3.0f);
    const int h = static_cast<int>(static_cast<float>(image.rows) / 3.0f);
    if (w <= 0 || h <= 0) return {};
    cv::Mat copy;
    cv::resize(image, copy, cv::Size(w, h), 0, 0, cv::INTER_LINEAR);
    return copy;
}

cv::Mat GreyImage(const cv::Mat& image) {
    // Copying a cv::Mat shares its pixels, so a one-channel result is a view of the input.
    if (image.channels() == 1) return image;
    cv::Mat grey;
    cv::cvtColor(image, grey, image.channels() == 4 ? cv::COLOR_BGRA2GRAY : cv::COLOR_BGR2GRAY);
    return grey;
}

cv::Size LevelSize(cv::Size grey, double s, int level) {
    const double wf = grey.width * s, hf = grey.height * s;
    // Guard the conversions: a scale that is not finite, or a huge one, gives no level.
    if (!(wf >= 0 && wf < 2147483647.0 && hf >= 0 && hf < 2147483647.0)) return {0, 0};
    // The fraction is cut twice: width 106 at s = 1.5 gives 159, and level 2 then gives 159 / 4 =
    // 39.
    const int W = static_cast<int>(wf), H = static_cast<int>(hf);
    const double f = std::ldexp(1.0, level);
    return {static_cast<int>(W / f), static_cast<int>(H / f)};
}

double SearchScale(const ZEVFacePoints& shape, double refWidth, int refA, int refB) {
    return refWidth / shape.GetWidth(refA, refB);
}

bool MakeSearchLevel(const cv::Mat& image, const ZEVFacePoints& shape, double refWidth, int refA, int refB,
                     int level, cv::Mat& levelImage, ZEVFacePoints& levelShape) {
    const cv::Mat third = ThirdSizeCopy(image);
    if (third.empty()) return false;
    const cv::Mat grey = GreyImage(third);
    levelShape = shape;
    levelShape /= 3.0f;
    const double s = SearchScale(levelShape, refWidth, refA, refB);
    // Points A and B at the same x give an infinite scale. levelShape has already been overwritten
    // when this returns false.
    if (!std::isfinite(s) || s <= 0) return false;
    const cv::Size size = LevelSize(grey.size(), s, level);
    if (size.width <= 0 || size.height <= 0) return false;
    cv::resize(grey, levelImage, size, 0, 0, cv::INTER_LINEAR);
    levelShape *= s;
    levelShape /= std::ldexp(1.0, level);
    return true;
}
