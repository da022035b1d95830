#include "ProfileStatistics.h"

#include "fitting/profile/ZEVTemplate.h"
#include "fitting/search/SearchLevels.h"

namespace asm_trainer {

ProfileStatistics sampleProfileStatistics(const std::vector<TrainingFace>& faces, const ProfileOptions& options) {
    constexpr int P = ZEVTemplate::kLength;
    const int n = faces.empty() ? 0 : int(faces.front().shape.size());
    ProfileStatistics out;
    out.meanProfiles.assign(options.levels, std::vector<std::vector<double>>(n));
    out.distanceMatrices.assign(options.levels, std::vector<cv::Mat>(n));
    out.facesPerLevel.assign(options.levels, 0);

    for (int level = 0; level < options.levels; ++level) {
        std::vector<cv::Mat> sum(n), outer(n);
        for (int i = 0; i < n; ++i) {
            sum[i] = cv::Mat::zeros(P, 1, CV_64F);
            outer[i] = cv::Mat::zeros(P, P, CV_64F);
        }
        int count = 0;
        cv::Mat levelImage;
        ZEVFacePoints levelShape;
        ZEVTemplate profile;
        for (const TrainingFace& face : faces) {
            if (!MakeSearchLevel(face.image, face.shape, options.refWidth, options.refA, options.refB, level, levelImage,
                                 levelShape)) {
                continue;
            }
            ++count;
            for (int i = 0; i < n; ++i) {
                ZEVTemplate::PrepareTemplate(levelImage, levelShape, i, 0, 0, options.bilinear);
                profile.GetTemplate(levelImage, levelShape, 0);
                cv::Mat g(P, 1, CV_64F, profile.Values().data());
                sum[i] += g;
                outer[i] += g * g.t();
            }
        }
        out.facesPerLevel[level] = count;
        for (int i = 0; i < n; ++i) {
            cv::Mat mean = sum[i] / std::max(count, 1);
            cv::Mat covariance = outer[i] / std::max(count, 1) - mean * mean.t();
            covariance *= double(count) / std::max(count - 1, 1);
            const double ridge = options.regularisation * cv::trace(covariance)[0] / P;
            covariance += cv::Mat::eye(P, P, CV_64F) * std::max(ridge, 1e-6);
            cv::Mat inverse;
            cv::invert(covariance, inverse, cv::DECOMP_CHOLESKY);
            // Exactly symmetric, as the distance reads only the upper triangle.
            inverse = (inverse + inverse.t()) * 0.5;
            out.meanProfiles[level][i].assign(mean.begin<double>(), mean.end<double>());
            out.distanceMatrices[level][i] = inverse;
        }
    }
    return out;
}

}  // namespace asm_trainer
