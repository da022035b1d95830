// Trains the shipped 60-point shape model ("Model.zev") from annotated face photos.
//
//   tool_asm_trainer [--data DIR] [--out FILE] [--ref-width W] [--levels L] [--variance V]
//                    [--max-modes E] [--range-sd K] [--regularisation R] [--scale-jitter J]
//                    [--bilinear 0|1] [--mirror 0|1]
//
// Every photo is brought to the application's 320-pixel fitting copy, its 68 annotated points
// to the model's 60. Shapes are aligned by generalised Procrustes analysis and their principal
// modes kept; profiles are sampled per pyramid level and point by the fitting library's own
// level and profile code. The defaults are the choices made from the cross-validation table
// (tools/asm_crossval): with no options the trainer writes the shipped model. The same data and
// options always give the same file.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "ModelTraining.h"

namespace {

struct Options {
    std::string data = std::string(OMBRIX_SHARED_DATA_DIR) + "/faces/lfpw/train";
    std::string out = std::string(OMBRIX_SOURCE_DIR) + "/resources/Model.zev";
    asm_trainer::TrainerOptions trainer;
};

void usage() {
    std::fprintf(stderr,
                 "usage: tool_asm_trainer [--data DIR] [--out FILE] [--ref-width W] [--levels L]\n"
                 "       [--variance V] [--max-modes E] [--range-sd K] [--regularisation R]\n"
                 "       [--scale-jitter J] [--bilinear 0|1] [--mirror 0|1]\n");
}

bool parse(int argc, char** argv, Options& o) {
    for (int k = 1; k < argc; ++k) {
        const std::string a = argv[k];
        if (k + 1 >= argc || a.rfind("--", 0) != 0) return false;
        const std::string value = argv[++k];
        if (a == "--data") {
            o.data = value;
        } else if (a == "--out") {
            o.out = value;
        } else if (!asm_trainer::setTrainerOption(a.substr(2), value, o.trainer)) {
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!parse(argc, argv, o)) {
        usage();
        return 2;
    }
    const auto listed = face_data::listAnnotatedPhotos(o.data);
    const auto photos = asm_trainer::loadTrainingPhotos(listed);
    if (photos.size() < 10) {
        std::fprintf(stderr, "too few usable photos in %s (%zu)\n", o.data.c_str(), photos.size());
        return 1;
    }
    std::vector<const asm_trainer::TrainingPhoto*> all;
    std::vector<double> eyeWidths;
    for (const auto& p : photos) {
        all.push_back(&p);
        eyeWidths.push_back(p.shape[face_data::kRightEyeOuter].x - p.shape[face_data::kLeftEyeOuter].x);
    }
    asm_trainer::TrainingSummary summary;
    const ZEVModelData file = asm_trainer::trainModel(all, o.trainer, &summary);

    // Written beside its final name and moved into place, so a failed run keeps the old model.
    const std::string temporary = o.out + ".tmp";
    if (!WriteZEVModelFile(temporary, file) || std::rename(temporary.c_str(), o.out.c_str()) != 0) {
        std::remove(temporary.c_str());
        std::fprintf(stderr, "cannot write %s\n", o.out.c_str());
        return 1;
    }

    std::sort(eyeWidths.begin(), eyeWidths.end());
    std::printf("photos %zu, usable %zu, shapes %d\n", listed.size(), photos.size(), summary.shapes);
    std::printf("outer-eye distance in the fitting copy: median %.1f px (10%% %.1f, 90%% %.1f)\n",
                eyeWidths[eyeWidths.size() / 2], eyeWidths[eyeWidths.size() / 10],
                eyeWidths[eyeWidths.size() * 9 / 10]);
    std::printf("modes %d\n%s\n", summary.modes, asm_trainer::describe(o.trainer).c_str());
    for (std::size_t l = 0; l < summary.facesPerLevel.size(); ++l)
        std::printf("level %zu: %d profile sets\n", l, summary.facesPerLevel[l]);
    std::printf("wrote %s\n", o.out.c_str());
    return 0;
}
