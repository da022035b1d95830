#pragma once
// Annotated photos for tests: a 68-point .pts file turned into the 60 fitted points of the shape
// model's layout, as "{x, y}" texts scaled into the pixels of a copy.
#include <string>
#include <vector>

#include "../../tools/asm_trainer/FaceAnnotations.h"
#include "platform/graphics/PointText.h"

namespace testdata {

inline bool readPts(const std::string& path, std::vector<face_data::Point2>* out) {
    return face_data::readPts(path, *out, nullptr);
}

inline std::vector<std::string> fittedPointTexts(const std::vector<face_data::Point2>& ibug, float factor) {
    std::vector<std::string> texts;
    for (const face_data::Point2& p : face_data::toModelPoints(ibug))
        texts.push_back(plat::stringFromPoint({float(p.x) * factor, float(p.y) * factor}));
    return texts;
}

}  // namespace testdata
