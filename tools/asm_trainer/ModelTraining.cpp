/*
 * Turns annotated photos and a set of named options into the data of a fitting model. Options
 * arrive as text and are range-checked before they are stored. Photos are reduced to their fitting
 * copies with the 60 model points in the copy's pixels, and those pairs feed training, which
 * gathers shapes and grey profiles side by side and merges both results into one model record.
 * Mirroring, when switched on, adds a flipped twin of each photo and relies on a point order
 * derived from the 68-point layout.
 */
#include "ModelTraining.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include <opencv2/core.hpp>

#include "MeshPairs.h"
#include "ShapeModel.h"
#include "fitting/facade/CQZZEVFITAPI.h"
#include "fitting/profile/ZEVTemplate.h"

namespace asm_trainer {

namespace {

// Accepts the text only if strtod consumes it to the end, so "3x" fails. Empty text is refused
// first, because strtod would stop at its terminator and look successful. The negated range test
// also turns away NaN, for which both comparisons are false. On failure the target keeps its old
// value.
bool number(const std::string& text, double lo, double hi, double& into) {
    if (text.empty()) return false;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (*end != '\0' || !(v >= lo && v <= hi)) return false;
    into = v;
    return true;
}

// The range check in number() comes first, so the conversion to int cannot overflow. Whole values
// in other notations pass too: "1e0" gives 1, while "2.5" is refused.
bool whole(const std::string& text, int lo, int hi, int& into) {
    double v = 0;
    if (!number(text, lo, hi, v) || v != int(v)) return false;
    into = int(v);
    return true;
}

bool flag(const std::string& text, bool& into) {
    int v = 0;
    if (!whole(text, 0, 1, v)) return false;
    into = v == 1;
    return true;
}

ZEVFacePoints toFacePoints(const Shape& s) {
    ZEVFacePoints out(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) out[i] = cv::Point2f(float(s[i].x), float(s[i].y));
    return out;
}

// iBUG-68 points and their mirror images.
std::vector<int> mirroredSourcePoints() {
    // The calls below must together cover all 68 indices, since an entry left out would stay 0 and
    // pass for the mirror of point 0. Points on the midline, such as 8, 27 and 51, pair with
    // themselves.
    std::vector<int> m(face_data::kSourcePoints);
    auto pair = [&m](int a, int b) {
        m[a] = b;
        m[b] = a;
    };
    for (int k = 0; k <= 8; ++k) pair(k, 16 - k);                                        // jaw
    for (int k = 17; k <= 21; ++k) pair(k, 43 - k);                                      // eyebrows
    for (int k = 27; k <= 30; ++k) pair(k, k);                                           // nose bridge
    for (int k = 31; k <= 33; ++k) pair(k, 66 - k);                                      // nostrils
    pair(36, 45), pair(37, 44), pair(38, 43), pair(39, 42), pair(40, 47), pair(41, 46);  // eyes
    for (int k = 48; k <= 51; ++k) pair(k, 102 - k);                                     // outer upper lip
    pair(55, 59), pair(56, 58), pair(57, 57);                                            // outer lower lip
    for (int k = 60; k <= 62; ++k) pair(k, 124 - k);                                     // inner upper lip
    pair(65, 67), pair(66, 66);                                                          // inner lower lip
    return m;
}

}  // namespace

// Returns false both for an unknown name and for a value that is malformed or out of range; the
// options are then unchanged.
bool setTrainerOption(const std::string& name, const std::string& value, TrainerOptions& o) {
    if (name == "variance") return number(value, 0.5, 1.0, o.varianceShare);
    if (name == "max-modes") return whole(value, 0, 116, o.maxModes);
    if (name == "range-sd") return number(value, 0.1, 10, o.rangeInSd);
    if (name == "ref-width") return number(value, 4, 1000, o.profile.refWidth);
    if (name == "levels") return whole(value, 1, 6, o.profile.levels);
    if (name == "regularisation") return number(value, 0, 100, o.profile.regularisation);
    if (name == "scale-jitter") return number(value, 0, 0.5, o.profile.scaleJitter);
    if (name == "contrast") return number(value, 0, 1, o.profile.contrast);
    if (name == "off-range") return whole(value, 1, 8, o.profile.offRange);
    if (name == "ratio") return flag(value, o.profile.ratio);
    if (name == "bilinear") return flag(value, o.profile.bilinear);
    if (name == "mirror") return flag(value, o.mirror);
    return false;
}

// Uses the names that setTrainerOption accepts, and prints switches as 0 or 1 as it expects them.
// Fractions have the stream's default six significant digits, so a longer value is shown rounded.
std::string describe(const TrainerOptions& o) {
    std::ostringstream s;
    s << "variance=" << o.varianceShare << " max-modes=" << o.maxModes << " range-sd=" << o.rangeInSd
      << " ref-width=" << o.profile.refWidth << " levels=" << o.profile.levels
      << " regularisation=" << o.profile.regularisation << " scale-jitter=" << o.profile.scaleJitter
      << " contrast=" << o.profile.contrast << " off-range=" << o.profile.offRange
      << " ratio=" << int(o.profile.ratio) << " bilinear=" << int(o.profile.bilinear)
      << " mirror=" << int(o.mirror);
    return s.str();
}

// A photo that cannot be used is reported on stderr and left out, so the result can be shorter
// than the input, or empty.
std::vector<TrainingPhoto> loadTrainingPhotos(const std::vector<face_data::AnnotatedPhoto>& photos) {
    std::vector<TrainingPhoto> out;
    for (const auto& photo : photos) {
        std::vector<face_data::Point2> source;
        std::string error;
        // The count must be checked here, because toModelPoints indexes source points up to 67
        // without a bounds check.
        if (!face_data::readPts(photo.pointsPath, source, &error) ||
            source.size() != std::size_t(face_data::kSourcePoints)) {
            std::fprintf(stderr, "skipped %s: %s\n", photo.pointsPath.c_str(), error.c_str());
            continue;
        }
        plat::ImagePtr image = plat::Image::decodeFile(photo.imagePath, &error);
        if (!image) {
            std::fprintf(stderr, "skipped %s: %s\n", photo.imagePath.c_str(), error.c_str());
            continue;
        }
        double ratio = 1;
        plat::ImagePtr copy = face_data::makeFittingCopy(image, &ratio);
        // The conversion is tried here and its result dropped; trainModel repeats it and uses the
        // pixels without testing for an empty image.
        if (!copy || CreateIplImageFromUIImage(copy).empty()) {
            std::fprintf(stderr, "skipped %s: no fitting copy\n", photo.imagePath.c_str());
            continue;
        }
        // Points must be in the copy's pixels, as profiles are sampled there. With a ratio of 0.5,
        // x = 100 becomes 100.5 * 0.5 - 0.5 = 49.75.
        Shape shape = face_data::scalePoints(face_data::toModelPoints(source), ratio);
        if (shape[face_data::kRightEyeOuter].x <= shape[face_data::kLeftEyeOuter].x) {
            std::fprintf(stderr, "skipped %s: eye corners out of order\n", photo.pointsPath.c_str());
            continue;
        }
        // Without a slash, find_last_of returns npos, and adding 1 wraps to 0, which keeps the
        // whole path.
        const std::string name = photo.imagePath.substr(photo.imagePath.find_last_of('/') + 1);
        out.push_back({name, copy, std::move(shape)});
    }
    return out;
}

const std::vector<int>& mirroredPointOrder() {
    // Derived from the layout's source points, so that it cannot drift from them.
    static const std::vector<int> order = [] {
        const std::vector<int> source = mirroredSourcePoints();
        std::vector<int> m(face_data::kModelPoints, -1);
        for (int i = 0; i < face_data::kModelPoints; ++i) {
            // Both orders of a pair count as a match. Model point 4 averages sources 17 and 21,
            // whose mirrors are 26 and 22; the table holds {22, 26} at 10, so m[4] = 10. A point
            // without a counterpart would keep -1, which mirrorShape would use as an index, so any
            // layout change must keep the table symmetric.
            const int a = source[face_data::kSourceOf[i][0]], b = source[face_data::kSourceOf[i][1]];
            for (int j = 0; j < face_data::kModelPoints; ++j) {
                const auto& s = face_data::kSourceOf[j];
                if ((s[0] == a && s[1] == b) || (s[0] == b && s[1] == a)) m[i] = j;
            }
        }
        return m;
    }();
    return order;
}

// Moving the coordinates is not enough: the flipped left outer eye corner, point 12, has to be
// stored as point 24, or left and right would be swapped in the statistics.
Shape mirrorShape(const Shape& shape, int width) {
    const std::vector<int>& order = mirroredPointOrder();
    Shape out(shape.size());
    for (std::size_t i = 0; i < shape.size(); ++i) {
        // Pixel centres are whole coordinates: column x becomes column width - 1 - x.
        out[std::size_t(order[i])] = {double(width - 1) - shape[i].x, shape[i].y};
    }
    return out;
}

ZEVModelData trainModel(const std::vector<const TrainingPhoto*>& photos, const TrainerOptions& o,
                        TrainingSummary* summary) {
    std::vector<Shape> shapes;
    ProfileAccumulator profiles(face_data::kModelPoints, o.profile);
    for (const TrainingPhoto* photo : photos) {
        const cv::Mat pixels = CreateIplImageFromUIImage(photo->copy);
        shapes.push_back(photo->shape);
        profiles.add(pixels, toFacePoints(photo->shape));
        if (o.mirror) {
            cv::Mat flipped;
            // Flip code 1 reverses the columns, matching the x change in mirrorShape; its width
            // must be that of these same pixels.
            cv::flip(pixels, flipped, 1);
            const Shape mirrored = mirrorShape(photo->shape, pixels.cols);
            shapes.push_back(mirrored);
            profiles.add(flipped, toFacePoints(mirrored));
        }
    }
    // The same reference points and width go into the file below, so the stored mean and the
    // stored reference values agree.
    const auto aligned = alignShapes(shapes, o.profile.refA, o.profile.refB, o.profile.refWidth);
    const auto model = buildShapeModel(aligned, o.varianceShare, o.maxModes, o.rangeInSd);
    const auto statistics = profiles.finish();

    ZEVModelData file;
    file.mean.assign(model.mean.begin<double>(), model.mean.end<double>());
    file.refIndexA = o.profile.refA;
    file.refIndexB = o.profile.refB;
    file.mesh = outlinePairs();
    file.refWidth = o.profile.refWidth;
    file.modeValues.assign(model.modeValues.begin<double>(), model.modeValues.end<double>());
    file.eigenVectors = model.modes;
    file.paramCenter.assign(model.paramCenter.begin<double>(), model.paramCenter.end<double>());
    file.paramRange.assign(model.paramRange.begin<double>(), model.paramRange.end<double>());
    file.profLength = ZEVTemplate::kLength;
    file.bilinear = o.profile.bilinear ? 1 : 0;
    file.meanProfiles = statistics.meanProfiles;
    file.distanceMatrices = statistics.distanceMatrices;
    if (summary) {
        // Counts mirrored shapes too, so it is twice the number of photos when mirroring is on.
        summary->shapes = int(shapes.size());
        summary->modes = model.modes.rows;
        summary->facesPerLevel = statistics.facesPerLevel;
    }
    return file;
}

}  // namespace asm_trainer
