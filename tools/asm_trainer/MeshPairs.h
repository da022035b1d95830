#pragma once
// The outline pairs that the model file carries for drawing a shape.
#include <array>
#include <utility>
#include <vector>

#include "FaceAnnotations.h"

namespace asm_trainer {

// The outlines of the eyebrows, eyes, nose, lips and face contour as point pairs.
inline std::vector<std::pair<int, int>> outlinePairs() {
    std::vector<std::pair<int, int>> pairs;
    auto chain = [&pairs](std::initializer_list<int> points) {
        const int* p = points.begin();
        for (std::size_t k = 1; k < points.size(); ++k) pairs.emplace_back(p[k - 1], p[k]);
    };
    chain({5, 0, 1, 2, 3});
    chain({5, 4, 3});
    chain({11, 6, 7, 8, 9});
    chain({11, 10, 9});
    chain({12, 13, 14, 15, 16, 17, 18, 19, 12});
    chain({20, 21, 22, 23, 24, 25, 26, 27, 20});
    chain({28, 34, 31});
    chain({29, 30, 31, 32, 33});
    chain({35, 36, 37, 38, 39, 40, 41, 49, 42, 43, 35});
    chain({35, 44, 45, 46, 39, 48, 47, 50, 35});
    chain({51, 52, 53, 54, 55, 56, 57, 58, 59});
    return pairs;
}

}  // namespace asm_trainer
