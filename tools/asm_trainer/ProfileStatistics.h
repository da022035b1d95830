#pragma once
// Grey-level profile statistics per pyramid level and point, sampled with the fitting library's
// own level images and profile code, so that training sees exactly what the search compares.
#include <vector>

#include <opencv2/core.hpp>

#include "fitting/shape/ZEVFacePoints.h"

namespace asm_trainer {

struct ProfileOptions {
    double refWidth = 70;
    int refA = 12;
    int refB = 24;
    int levels = 3;
    bool bilinear = false;
    // Added to the covariance's diagonal, as a share of its mean diagonal value, before it is
    // inverted: keeps the distance finite and smooth for points whose profiles hardly vary.
    double regularisation = 0.05;
    // Besides the face at the reference width, each face is also sampled this much larger and
    // smaller (0: not at all): the search meets faces whose current shape is not yet at their
    // true size.
    double scaleJitter = 0;
    // Share (0 to 1) of the distance taken from the profiles one to three steps off the point,
    // which the search compares with the true one: the inverse covariance C of the true profiles
    // is blended with C^-1 * D * C^-1, D the scatter of the off-point profiles about the true mean,
    // which weighs most the directions in which those differ from the true profiles.
    double contrast = 0.5;
    // How far off the point (in steps) the off-point profiles are taken.
    int offRange = 3;
    // The off-point part of the distance: false C^-1 * D * C^-1, true the log-likelihood ratio
    // C^-1 - D^-1 (floored to stay positive definite).
    bool ratio = true;
};

struct ProfileStatistics {
    // [level][point], level 0 the finest: 17 mean values and the 17 x 17 inverse covariance.
    std::vector<std::vector<std::vector<double>>> meanProfiles;
    std::vector<std::vector<cv::Mat>> distanceMatrices;
    std::vector<int> facesPerLevel;  // profiles sets taken per level
};

// Sums the profiles of one face after another, so that no face image has to be kept.
class ProfileAccumulator {
public:
    ProfileAccumulator(int points, const ProfileOptions& options);

    // One training face: the fitting copy in the facade's form (8-bit, three channels, bytes in
    // R, G, B order) and its annotated shape in the same pixels.
    void add(const cv::Mat& image, const ZEVFacePoints& shape);

    // Means and regularised inverse covariances of everything added.
    ProfileStatistics finish() const;

private:
    ProfileOptions m_options;
    int m_points;
    std::vector<std::vector<cv::Mat>> m_sum, m_outer;        // [level][point], true profiles
    std::vector<std::vector<cv::Mat>> m_offSum, m_offOuter;  // [level][point], off-point profiles
    std::vector<int> m_count, m_offCount;
};

}  // namespace asm_trainer
