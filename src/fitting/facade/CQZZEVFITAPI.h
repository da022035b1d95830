#pragma once
// The face fitting library's interface to the application: load the model, the cascade and the
// settings once, fit a photo's fitting copy, and read the face count, the face rectangle and the
// fitted points. The engine and the result shape behind it are process-wide objects of this
// facade's source file; main thread only, not reentrant.
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "platform/graphics/Image.h"

class CQZZEVFITAPI {
public:
    CQZZEVFITAPI() = default;
    virtual ~CQZZEVFITAPI() = default;

    // Loads the model, the cascade and the settings into the engine, in that order. A file that
    // cannot be loaded leaves the engine's earlier model or cascade in place; fitZEV refuses to
    // search while either is missing.
    void initZEV(const std::string& modelPath, const std::string& cascadePath, const std::string& settingPath);

    // 1 when a face was found, fitted and passed the quality check: the fitted points are then
    // appended to points, one "{x, y}" text per model point, in pixels of the given image. Else 0
    // and points unchanged; getFaceCount tells a missing face (0) from a rejected fit.
    int fitZEV(const plat::ImagePtr& image, std::vector<std::string>& points);

    int getFaceCount() const { return m_nFaceCount; }
    // The face rectangle of the last detection that found one, in pixels of the fitted image.
    int getFaceOriX() const;
    int getFaceOriY() const;
    int getFaceWidth() const;
    int getFaceHeight() const;

private:
    int m_nFaceCount = 0;
};

// The image drawn as stored (orientation not applied) into an 8-bit, 3-channel matrix of its
// point size (fractions cut off), its bytes in R, G, B order. Empty for no image or no pixels.
cv::Mat CreateIplImageFromUIImage(const plat::ImagePtr& image);
