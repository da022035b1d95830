#include "fitting/facade/CQZZEVFITAPI.h"

#include <opencv2/imgproc.hpp>

#include "fitting/facade/ZEVGlobals.h"
#include "platform/graphics/Drawing.h"
#include "platform/graphics/PointText.h"

// The process-wide engine and result shape, built in this order before main and destroyed in
// the reverse order at exit.
ZEVTracking g_kZEVTrack;
ZEVFacePoints g_kShape;

void CQZZEVFITAPI::initZEV(const std::string& modelPath, const std::string& cascadePath,
                           const std::string& settingPath) {
    // A file that cannot be loaded leaves what was loaded before; without a model and a cascade
    // fitZEV reports no face.
    (void)g_kZEVTrack.LoadModelFromFile(modelPath);
    (void)g_kZEVTrack.LoadCascadeFile(cascadePath);
    (void)g_kZEVTrack.LoadSettingFile(settingPath);
}

int CQZZEVFITAPI::fitZEV(const plat::ImagePtr& image, std::vector<std::string>& points) {
    cv::Mat converted = CreateIplImageFromUIImage(image);
    if (converted.empty()) return 0;
    // Without a model and a cascade there is nothing to search with: no face.
    if (!g_kZEVTrack.HasModel() || !g_kZEVTrack.HasCascade()) {
        m_nFaceCount = 0;
        return 0;
    }
    const bool searched = g_kZEVTrack.ZEVSearchSeq(g_kShape, converted, 0);
    if (!g_kZEVTrack.isFaceFound()) {
        m_nFaceCount = 0;
        return 0;
    }
    m_nFaceCount = g_kZEVTrack.getFaceNum();
    converted.release();
    if (!searched || !g_kZEVTrack.FitQualityVerify()) return 0;
    for (std::size_t i = 0; i < g_kShape.size(); ++i)
        points.push_back(plat::stringFromPoint(plat::Point{g_kShape[i].x, g_kShape[i].y}));
    return 1;
}

int CQZZEVFITAPI::getFaceOriX() const { return g_kZEVTrack.GetFaceOriX(); }
int CQZZEVFITAPI::getFaceOriY() const { return g_kZEVTrack.GetFaceOriY(); }
int CQZZEVFITAPI::getFaceWidth() const { return g_kZEVTrack.GetFaceWidth(); }
int CQZZEVFITAPI::getFaceHeight() const { return g_kZEVTrack.GetFaceHeight(); }

cv::Mat CreateIplImageFromUIImage(const plat::ImagePtr& image) {
    if (!image || image->pixelWidth() <= 0 || image->pixelHeight() <= 0) return {};
    const plat::Size size = image->size();
    if (!(size.width >= 1 && size.height >= 1) || size.width > plat::Image::kMaxSide ||
        size.height > plat::Image::kMaxSide)
        return {};
    const int w = static_cast<int>(size.width), h = static_cast<int>(size.height);
    cv::Mat rgba;
    if (image->pixelWidth() == w && image->pixelHeight() == h && size.width == w && size.height == h) {
        // Drawn one to one: the stored pixels themselves.
        rgba = cv::Mat(h, w, CV_8UC4, const_cast<std::uint8_t*>(image->pixels()), image->bytesPerRow());
    } else {
        rgba = cv::Mat::zeros(h, w, CV_8UC4);
        plat::BitmapTarget target{rgba.data, w, h, rgba.step};
        plat::drawImage(target, plat::AffineTransform::identity(), plat::Rect(0, 0, size.width, size.height), *image,
                        plat::Interpolation::Low);
    }
    // Drop the fourth byte; the first three stay in their R, G, B order.
    cv::Mat rgb;
    cv::cvtColor(rgba, rgb, cv::COLOR_BGRA2BGR);
    return rgb;
}
