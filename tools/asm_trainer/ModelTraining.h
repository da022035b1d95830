#pragma once
// Training a shape model file from annotated photos: shared by the trainer, which writes the
// shipped model from every training photo, and the cross-validation tool, which trains on part
// of them and fits the rest.
#include <string>
#include <vector>

#include "FaceAnnotations.h"
#include "ProfileStatistics.h"
#include "ShapeAlignment.h"
#include "fitting/model/ModelFile.h"

namespace asm_trainer {

struct TrainerOptions {
    double varianceShare = 0.90;
    int maxModes = 0;
    double rangeInSd = 1.25;
    // Each photo is also used mirrored, with its points renumbered to the mirrored layout.
    bool mirror = false;
    ProfileOptions profile;
};

// Sets one option by the name the trainer's command line gives it ("variance", "max-modes",
// "range-sd", "ref-width", "levels", "regularisation", "scale-jitter", "contrast", "bilinear",
// "mirror"; the last two take 0 or 1). False for an unknown name or a value out of range.
bool setTrainerOption(const std::string& name, const std::string& value, TrainerOptions& options);

// The options as "name=value" words, in the order above.
std::string describe(const TrainerOptions& options);

// One annotated photo as the application fits it: the 320-pixel fitting copy and the 60 model
// points in its pixels.
struct TrainingPhoto {
    std::string name;
    plat::ImagePtr copy;
    Shape shape;
};

// Every usable photo of the list, in its order; a photo that cannot be read, or whose eye
// corners are out of order, is named on stderr and left out.
std::vector<TrainingPhoto> loadTrainingPhotos(const std::vector<face_data::AnnotatedPhoto>& photos);

// The model point that a point becomes in the mirrored photo (an involution).
const std::vector<int>& mirroredPointOrder();

// A shape of an image `width` pixels wide, mirrored left to right and renumbered.
Shape mirrorShape(const Shape& shape, int width);

struct TrainingSummary {
    int shapes = 0;  // shapes that went into the shape model (mirrored ones included)
    int modes = 0;
    std::vector<int> facesPerLevel;
};

// The model file trained from the photos.
ZEVModelData trainModel(const std::vector<const TrainingPhoto*>& photos, const TrainerOptions& options,
                        TrainingSummary* summary = nullptr);

}  // namespace asm_trainer
