/*
 * Turns aligned shapes into a mean, a few principal modes and the range allowed for each mode's
 * parameter. Each shape becomes one row of a data matrix, PCA finds the modes, and the leading
 * ones are kept, given a fixed sign and scaled into ranges.
 */
#include "ShapeModel.h"

#include <cmath>

namespace asm_trainer {

cv::Mat shapeToRow(const Shape& shape) {
    cv::Mat row(1, int(shape.size() * 2), CV_64F);
    for (std::size_t i = 0; i < shape.size(); ++i) {
        row.at<double>(0, int(2 * i)) = shape[i].x;
        row.at<double>(0, int(2 * i + 1)) = shape[i].y;
    }
    return row;
}

ShapeModel buildShapeModel(const AlignedShapes& aligned, double varianceShare, int maxModes, double rangeInSd) {
    const int n = int(aligned.shapes.size());
    const int dims = int(aligned.mean.size() * 2);
    cv::Mat data(n, dims, CV_64F);
    for (int k = 0; k < n; ++k) shapeToRow(aligned.shapes[k]).copyTo(data.row(k));
    ShapeModel model;
    model.mean = shapeToRow(aligned.mean);

    // Uses the aligned mean as the centre instead of letting PCA average the rows, so modes and
    // stored mean belong together.
    cv::PCA pca(data, model.mean, cv::PCA::DATA_AS_ROW);
    const cv::Mat& values = pca.eigenvalues;  // column, largest first
    double total = 0;
    for (int k = 0; k < values.rows; ++k) total += std::max(0.0, values.at<double>(k));
    // Variances 6, 3 and 1 with a share of 0.8 need 8 of 10, so two modes are kept.
    int keep = 0;
    double explained = 0;
    while (keep < values.rows && explained < varianceShare * total) explained += values.at<double>(keep++);
    if (maxModes > 0 && keep > maxModes) keep = maxModes;
    // Keeps one mode even when the shapes do not vary at all.
    if (keep < 1) keep = 1;

    model.modes = pca.eigenvectors.rowRange(0, keep).clone();
    model.modeValues.create(1, keep, CV_64F);
    model.paramCenter = cv::Mat::zeros(1, keep, CV_64F);
    model.paramRange.create(1, keep, CV_64F);
    for (int k = 0; k < keep; ++k) {
        // A mode's sign is arbitrary; fix it so that the same data always gives the same file.
        cv::Mat mode = model.modes.row(k);
        double largest = 0;
        for (int d = 0; d < dims; ++d) {
            if (std::fabs(mode.at<double>(d)) > std::fabs(largest)) largest = mode.at<double>(d);
        }
        // mode is a header onto its row, so this flips model.modes itself: (0.6, -0.8) becomes
        // (-0.6, 0.8).
        if (largest < 0) mode *= -1.0;
        const double v = std::max(0.0, values.at<double>(k));
        model.modeValues.at<double>(k) = v;
        // A variance of 16 at 1.25 deviations allows -5 to 5.
        model.paramRange.at<double>(k) = rangeInSd * std::sqrt(v);
    }
    return model;
}

}  // namespace asm_trainer
