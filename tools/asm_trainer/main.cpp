// Trains the shipped 60-point shape model ("Model.zev") from annotated face photos.
//
//   tool_asm_trainer [--data DIR] [--out FILE] [--ref-width W] [--levels L] [--variance V]
//                    [--max-modes E] [--range-sd K] [--regularisation R] [--bilinear]
//
// Every photo is brought to the application's 320-pixel fitting copy, its 68 annotated points
// to the model's 60. Shapes are aligned by generalised Procrustes analysis and their principal
// modes kept; profiles are sampled per pyramid level and point by the fitting library's own
// level and profile code (nearest-pixel sampling unless --bilinear). The same data and options
// always give the same file.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "FaceAnnotations.h"
#include "MeshPairs.h"
#include "ProfileStatistics.h"
#include "ShapeAlignment.h"
#include "ShapeModel.h"
#include "fitting/facade/CQZZEVFITAPI.h"
#include "fitting/model/ModelFile.h"
#include "fitting/profile/ZEVTemplate.h"

namespace {

struct Options {
    std::string data = std::string(OMBRIX_SHARED_DATA_DIR) + "/faces/lfpw/train";
    std::string out = std::string(OMBRIX_SOURCE_DIR) + "/resources/Model.zev";
    double varianceShare = 0.80;
    int maxModes = 0;
    double rangeInSd = 3.0;
    asm_trainer::ProfileOptions profile;
};

void usage() {
    std::fprintf(stderr,
                 "usage: tool_asm_trainer [--data DIR] [--out FILE] [--ref-width W] [--levels L]\n"
                 "       [--variance V] [--max-modes E] [--range-sd K] [--regularisation R]\n"
                 "       [--bilinear]\n");
}

bool parse(int argc, char** argv, Options& o) {
    for (int k = 1; k < argc; ++k) {
        const std::string a = argv[k];
        auto value = [&](double lo, double hi, double& into) {
            if (k + 1 >= argc) return false;
            char* end = nullptr;
            const double v = std::strtod(argv[++k], &end);
            if (*end != '\0' || !(v >= lo && v <= hi)) return false;
            into = v;
            return true;
        };
        double v = 0;
        if (a == "--data" && k + 1 < argc) {
            o.data = argv[++k];
        } else if (a == "--out" && k + 1 < argc) {
            o.out = argv[++k];
        } else if (a == "--ref-width") {
            if (!value(4, 1000, o.profile.refWidth)) return false;
        } else if (a == "--levels") {
            if (!value(1, 6, v)) return false;
            o.profile.levels = int(v);
        } else if (a == "--variance") {
            if (!value(0.5, 1.0, o.varianceShare)) return false;
        } else if (a == "--max-modes") {
            if (!value(0, 116, v)) return false;
            o.maxModes = int(v);
        } else if (a == "--range-sd") {
            if (!value(0.1, 10, o.rangeInSd)) return false;
        } else if (a == "--regularisation") {
            if (!value(0, 100, o.profile.regularisation)) return false;
        } else if (a == "--bilinear") {
            o.profile.bilinear = true;
        } else {
            return false;
        }
    }
    return true;
}

ZEVFacePoints toFacePoints(const asm_trainer::Shape& s) {
    ZEVFacePoints out(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) out[i] = cv::Point2f(float(s[i].x), float(s[i].y));
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!parse(argc, argv, o)) {
        usage();
        return 2;
    }
    const auto photos = face_data::listAnnotatedPhotos(o.data);
    if (photos.empty()) {
        std::fprintf(stderr, "no annotated photos in %s\n", o.data.c_str());
        return 1;
    }

    std::vector<asm_trainer::Shape> shapes;
    std::vector<asm_trainer::TrainingFace> faces;
    std::vector<double> eyeWidths;
    for (const auto& photo : photos) {
        std::vector<face_data::Point2> source;
        std::string error;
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
        cv::Mat pixels = copy ? CreateIplImageFromUIImage(copy) : cv::Mat();
        if (pixels.empty()) {
            std::fprintf(stderr, "skipped %s: no fitting copy\n", photo.imagePath.c_str());
            continue;
        }
        const auto shape = face_data::scalePoints(face_data::toModelPoints(source), ratio);
        if (shape[face_data::kRightEyeOuter].x <= shape[face_data::kLeftEyeOuter].x) {
            std::fprintf(stderr, "skipped %s: eye corners out of order\n", photo.pointsPath.c_str());
            continue;
        }
        eyeWidths.push_back(shape[face_data::kRightEyeOuter].x - shape[face_data::kLeftEyeOuter].x);
        shapes.push_back(shape);
        faces.push_back({pixels, toFacePoints(shape)});
    }
    if (shapes.size() < 10) {
        std::fprintf(stderr, "too few usable photos (%zu)\n", shapes.size());
        return 1;
    }

    const auto aligned = asm_trainer::alignShapes(shapes, o.profile.refA, o.profile.refB, o.profile.refWidth);
    const auto model = asm_trainer::buildShapeModel(aligned, o.varianceShare, o.maxModes, o.rangeInSd);
    const auto profiles = asm_trainer::sampleProfileStatistics(faces, o.profile);

    ZEVModelData file;
    file.mean.assign(model.mean.begin<double>(), model.mean.end<double>());
    file.refIndexA = o.profile.refA;
    file.refIndexB = o.profile.refB;
    file.mesh = asm_trainer::outlinePairs();
    file.refWidth = o.profile.refWidth;
    file.modeValues.assign(model.modeValues.begin<double>(), model.modeValues.end<double>());
    file.eigenVectors = model.modes;
    file.paramCenter.assign(model.paramCenter.begin<double>(), model.paramCenter.end<double>());
    file.paramRange.assign(model.paramRange.begin<double>(), model.paramRange.end<double>());
    file.profLength = ZEVTemplate::kLength;
    file.bilinear = o.profile.bilinear ? 1 : 0;
    file.meanProfiles = profiles.meanProfiles;
    file.distanceMatrices = profiles.distanceMatrices;

    // Written beside its final name and moved into place, so a failed run keeps the old model.
    const std::string temporary = o.out + ".tmp";
    if (!WriteZEVModelFile(temporary, file) || std::rename(temporary.c_str(), o.out.c_str()) != 0) {
        std::remove(temporary.c_str());
        std::fprintf(stderr, "cannot write %s\n", o.out.c_str());
        return 1;
    }

    std::sort(eyeWidths.begin(), eyeWidths.end());
    std::printf("photos %zu, shapes %zu\n", photos.size(), shapes.size());
    std::printf("outer-eye distance in the fitting copy: median %.1f px (10%% %.1f, 90%% %.1f)\n",
                eyeWidths[eyeWidths.size() / 2], eyeWidths[eyeWidths.size() / 10],
                eyeWidths[eyeWidths.size() * 9 / 10]);
    std::printf("modes %d for %.1f %% of the variance, parameters within %.1f sd\n", model.modes.rows,
                o.varianceShare * 100, o.rangeInSd);
    std::printf("reference width %.1f, levels %d, profiles %s, regularisation %.3f\n", o.profile.refWidth,
                o.profile.levels, o.profile.bilinear ? "bilinear" : "nearest", o.profile.regularisation);
    for (int l = 0; l < o.profile.levels; ++l) std::printf("level %d: %d faces\n", l, profiles.facesPerLevel[l]);
    std::printf("wrote %s\n", o.out.c_str());
    return 0;
}
