#pragma once
// The statistical shape model: principal modes of the aligned training shapes.
#include <vector>

#include <opencv2/core.hpp>

#include "ShapeAlignment.h"

namespace asm_trainer {

struct ShapeModel {
    cv::Mat mean;         // 1 x 2N, x0, y0, x1, y1, ...
    cv::Mat modes;        // E x 2N, one unit mode per row
    cv::Mat modeValues;   // 1 x E, the variance of each mode over the training shapes
    cv::Mat paramCenter;  // 1 x E
    cv::Mat paramRange;   // 1 x E, half-range of each parameter
};

// PCA of the aligned shapes about their mean. Keeps the fewest modes that explain
// `varianceShare` of the total variance (at most maxModes when it is positive); each
// parameter is allowed rangeInSd standard deviations either side of 0.
ShapeModel buildShapeModel(const AlignedShapes& aligned, double varianceShare, int maxModes, double rangeInSd);

cv::Mat shapeToRow(const Shape& shape);

}  // namespace asm_trainer
