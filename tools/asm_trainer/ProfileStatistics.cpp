/*
 * Turns training faces into a mean profile and a distance matrix for every pyramid level and
 * point. add() brings a face to each level's image, reads the profile at each point and, with
 * contrast on, others off the point, and keeps only running sums of the vectors and their outer
 * products. finish() derives means, covariances and blended inverses from those sums without
 * changing them. Reading has a fixed order: PrepareTemplate sets up one point's line in state
 * outside the local profile object, then GetTemplate reads a window of it.
 */
#include "ProfileStatistics.h"

#include <algorithm>
#include <cstdlib>

#include "fitting/engine/ZEVTracking.h"
#include "fitting/profile/ZEVTemplate.h"
#include "fitting/search/SearchLevels.h"

namespace asm_trainer {

namespace {
constexpr int P = ZEVTemplate::kLength;
constexpr int kSearchRange = ZEVTracking::kSearchRange;  // the offsets the search compares, either side

// Scales a matrix to trace P, so its mean diagonal value is 1 and matrices of different magnitude
// can be blended by share. The lower bound avoids dividing by zero.
cv::Mat normalisedByTrace(const cv::Mat& m) { return m * (double(P) / std::max(cv::trace(m)[0], 1e-300)); }
}  // namespace

ProfileAccumulator::ProfileAccumulator(int points, const ProfileOptions& options)
    : m_options(options), m_points(points), m_count(options.levels, 0), m_offCount(options.levels, 0) {
    for (auto* sums : {&m_sum, &m_offSum}) sums->resize(options.levels);
    for (auto* outers : {&m_outer, &m_offOuter}) outers->resize(options.levels);
    // Every entry needs its own zeros() call: copies of a cv::Mat share their data, so sums added
    // in place would otherwise run together.
    for (int level = 0; level < options.levels; ++level) {
        for (int i = 0; i < points; ++i) {
            m_sum[level].push_back(cv::Mat::zeros(P, 1, CV_64F));
            m_outer[level].push_back(cv::Mat::zeros(P, P, CV_64F));
            m_offSum[level].push_back(cv::Mat::zeros(P, 1, CV_64F));
            m_offOuter[level].push_back(cv::Mat::zeros(P, P, CV_64F));
        }
    }
}

void ProfileAccumulator::add(const cv::Mat& image, const ZEVFacePoints& shape) {
    std::vector<double> widths = {m_options.refWidth};
    if (m_options.scaleJitter > 0) {
        // A jitter of 0.1 at width 70 samples the face at 70, 77 and about 63.6.
        widths.push_back(m_options.refWidth * (1 + m_options.scaleJitter));
        widths.push_back(m_options.refWidth / (1 + m_options.scaleJitter));
    }
    cv::Mat levelImage;
    ZEVFacePoints levelShape, shifted;
    ZEVTemplate profile;
    for (double width : widths) {
        for (int level = 0; level < m_options.levels; ++level) {
            if (!MakeSearchLevel(image, shape, width, m_options.refA, m_options.refB, level, levelImage,
                                 levelShape))
                continue;
            // Counts level images, not faces: with jitter one face can add three, and a level that
            // could not be made adds none.
            ++m_count[level];
            for (int i = 0; i < m_points; ++i) {
                ZEVTemplate::PrepareTemplate(levelImage, levelShape, i, 0, 0, m_options.bilinear);
                profile.GetTemplate(levelImage, levelShape, 0);
                // Wraps the profile's values without copying, so they must be summed before the
                // next GetTemplate.
                cv::Mat g(P, 1, CV_64F, profile.Values().data());
                m_sum[level][i] += g;
                m_outer[level][i] += g * g.t();
                if (m_options.contrast <= 0) continue;
                // Off-point windows up to offRange steps from the point: windows of this line,
                // and of lines through the point moved along its normal.
                double dx = 0, dy = 0;
                ZEVTemplate::PrepareTemplate(levelImage, levelShape, i, 0, 0, m_options.bilinear, &dx, &dy);
                const cv::Point2f at = levelShape[i];
                shifted = levelShape;
                int prepared = 0;  // the shift gProf holds
                for (int from = -m_options.offRange; from <= m_options.offRange; ++from) {
                    if (from == 0) continue;
                    // Within the search range: a window of this line; beyond it: the outermost
                    // window of a line through the point moved along its normal.
                    const int sign = from < 0 ? -1 : 1;
                    // With a search range of 3, from = 5 gives k = 2 and j = 3: the point moves
                    // two steps and the window three more. from = -2 gives k = 0 and j = -2.
                    const int k = std::abs(from) <= kSearchRange ? 0 : from - sign * kSearchRange;
                    const int j = from - k;
                    if (k != prepared) {
                        shifted[i] = cv::Point2f(float(at.x + k * dx), float(at.y + k * dy));
                        ZEVTemplate::PrepareTemplate(levelImage, shifted, i, 0, 0, m_options.bilinear);
                        prepared = k;
                    }
                    profile.GetTemplate(levelImage, shifted, j);
                    cv::Mat off(P, 1, CV_64F, profile.Values().data());
                    m_offSum[level][i] += off;
                    m_offOuter[level][i] += off * off.t();
                    // Every point takes the same windows, so counting them at point 0 is enough;
                    // offRange 3 adds 6 per level image.
                    if (i == 0) ++m_offCount[level];
                }
            }
        }
    }
}

ProfileStatistics ProfileAccumulator::finish() const {
    ProfileStatistics out;
    const int levels = m_options.levels;
    out.meanProfiles.assign(levels, std::vector<std::vector<double>>(m_points));
    out.distanceMatrices.assign(levels, std::vector<cv::Mat>(m_points));
    out.facesPerLevel = m_count;
    for (int level = 0; level < levels; ++level) {
        const int count = m_count[level];
        for (int i = 0; i < m_points; ++i) {
            // A level without samples divides by 1, not 0, and ends with a zero mean and 1e6 times
            // the identity as its matrix.
            cv::Mat mean = m_sum[level][i] / std::max(count, 1);
            cv::Mat covariance = m_outer[level][i] / std::max(count, 1) - mean * mean.t();
            // Turns division by count into division by count - 1; a single sample keeps its zero
            // covariance.
            covariance *= double(count) / std::max(count - 1, 1);
            const double ridge = m_options.regularisation * cv::trace(covariance)[0] / P;
            // The 1e-6 minimum keeps the matrix positive definite, which Cholesky needs, even when
            // the profiles do not vary.
            covariance += cv::Mat::eye(P, P, CV_64F) * std::max(ridge, 1e-6);
            cv::Mat inverse;
            cv::invert(covariance, inverse, cv::DECOMP_CHOLESKY);
            // Exactly symmetric, as the distance reads only the upper triangle.
            if (m_options.contrast > 0 && m_offCount[level] > 0) {
                // Scatter of the off-point profiles about the true mean.
                const double n = m_offCount[level];
                const cv::Mat offMean = m_offSum[level][i] / n;
                // Taken about the true mean, so a shifted off-point mean counts too: values 1 and
                // 3 about 0 give 5, while their own variance is 1.
                cv::Mat scatter =
                    m_offOuter[level][i] / n - offMean * mean.t() - mean * offMean.t() + mean * mean.t();
                cv::Mat weighed;
                if (m_options.ratio) {
                    // The log-likelihood ratio of true and off-point profiles as Gaussians about
                    // the true mean: C^-1 - D^-1, its directions of no evidence floored.
                    cv::Mat offInverse;
                    cv::invert(scatter + cv::Mat::eye(P, P, CV_64F) * std::max(ridge, 1e-6), offInverse,
                               cv::DECOMP_SVD);
                    cv::Mat values, vectors;
                    cv::eigen(inverse - offInverse, values, vectors);
                    // cv::eigen sorts in descending order, so entry 0 is the largest: 4, 0.001 and
                    // -2 become 4, 0.004 and 0.004.
                    const double floor = 1e-3 * std::max(values.at<double>(0), 1e-300);
                    for (int k = 0; k < P; ++k) values.at<double>(k) = std::max(values.at<double>(k), floor);
                    // The eigenvectors are rows, hence the transpose on the left.
                    weighed = vectors.t() * cv::Mat::diag(values) * vectors;
                } else {
                    weighed = inverse * scatter * inverse;
                }
                inverse = normalisedByTrace(inverse) * (1 - m_options.contrast) +
                          normalisedByTrace(weighed) * m_options.contrast;
            }
            inverse = (inverse + inverse.t()) * 0.5;
            out.meanProfiles[level][i].assign(mean.begin<double>(), mean.end<double>());
            out.distanceMatrices[level][i] = inverse;
        }
    }
    return out;
}

}  // namespace asm_trainer
