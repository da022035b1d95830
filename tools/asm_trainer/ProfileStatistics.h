#pragma once
// Grey-level profile statistics per pyramid level and point, sampled with the fitting library's
// own level images and profile code, so that training sees exactly what the search compares.
#include <vector>

#include <opencv2/core.hpp>

#include "fitting/shape/ZEVFacePoints.h"

namespace asm_trainer {

// One training face: the fitting copy in the facade's form (8-bit, three channels, bytes in
// R, G, B order) and its annotated shape in the same pixels.
struct TrainingFace {
    cv::Mat image;
    ZEVFacePoints shape;
};

struct ProfileOptions {
    double refWidth = 100;
    int refA = 12;
    int refB = 24;
    int levels = 3;
    bool bilinear = false;
    // Added to the covariance's diagonal, as a share of its mean diagonal value, before it is
    // inverted: keeps the distance finite and smooth for points whose profiles hardly vary.
    double regularisation = 0.05;
};

struct ProfileStatistics {
    // [level][point], level 0 the finest: 17 mean values and the 17 x 17 inverse covariance.
    std::vector<std::vector<std::vector<double>>> meanProfiles;
    std::vector<std::vector<cv::Mat>> distanceMatrices;
    std::vector<int> facesPerLevel;  // faces whose level image could be made
};

ProfileStatistics sampleProfileStatistics(const std::vector<TrainingFace>& faces, const ProfileOptions& options);

}  // namespace asm_trainer
