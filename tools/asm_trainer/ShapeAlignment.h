#pragma once
// Generalised Procrustes alignment of the training shapes (similarity: scale, rotation, shift).
#include <vector>

#include "FaceAnnotations.h"

namespace asm_trainer {

using Shape = std::vector<face_data::Point2>;

struct AlignedShapes {
    Shape mean;                 // the reference frame's mean shape
    std::vector<Shape> shapes;  // every training shape carried into that frame
};

// Aligns every shape to their common mean until the mean settles. The result's frame puts the
// line from point refA to point refB horizontal, with x(refB) - x(refA) = refWidth, and the
// mean's centroid at the origin.
AlignedShapes alignShapes(const std::vector<Shape>& shapes, int refA, int refB, double refWidth);

// The similarity that carries `from` onto `to` with the least sum of squared distances,
// applied to `from`.
Shape alignOnto(const Shape& from, const Shape& to);

}  // namespace asm_trainer
