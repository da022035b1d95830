// Fitting accuracy and speed of the shipped model on annotated photos.
//
//   bench_fit_accuracy [FOLDER] [--model FILE] [--cascade FILE] [--settings FILE] [--draw DIR]
//                      [--per-point] [--list-misses] [--repeat N]
//
// FOLDER (default: the LFPW test photos of the shared data) holds photos with ".pts" files of 68
// points. Every photo is brought to the application's 320-pixel fitting copy and fitted through
// the real facade (initZEV, fitZEV), one thread. Errors are point distances over the distance of
// the outer eye corners (points 12 and 24), for all 60 points and for the twelve skin-filter
// landmarks, against the baseline of the mean shape placed on the detection box (no search).
// A detection that does not cover the annotated face counts as a miss. Three ceilings show what
// the search could reach at best: the annotation rounded to the pixels of the third-size copy the
// search works on, carried into the model's shape space, and the search run with a perfect
// matcher (same copies, levels, steps and constraint); the search started from the annotation
// shows what the matching alone does to a perfect start. Times are medians over
// the photos, each the fastest of N runs, with the fit and the cascade alone measured in turn on
// the same copy. --per-point adds the mean error of every point and the mean signed offset
// (dx, dy) of the search started from the annotation (with the error left when each point's mean
// offset is taken away, and the size of the shape it ends with), --list-misses names the photos
// whose detection lay elsewhere and those whose fit ends above 10 % on the skin landmarks (with
// the size of the shape the fit starts from over the annotation's), --draw writes each fitted
// face enlarged (annotation green, baseline blue, fit red).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "../../tools/asm_trainer/FitMeasures.h"
#include "fitting/engine/ZEVTracking.h"
#include "fitting/facade/CQZZEVFITAPI.h"
#include "platform/graphics/PointText.h"

namespace {

using face_data::boundsOf;
using face_data::distance;
using face_data::mean;
using face_data::median;
using face_data::Point2;
using face_data::shapeError;
using Clock = std::chrono::steady_clock;

struct Options {
    std::string folder = std::string(OMBRIX_SHARED_DATA_DIR) + "/faces/lfpw/test";
    std::string model = std::string(OMBRIX_BUNDLE_DIR) + "/Model.zev";
    std::string cascade = std::string(OMBRIX_BUNDLE_DIR) + "/HaarCascade.xml";
    std::string settings = std::string(OMBRIX_BUNDLE_DIR) + "/Setting.ini";
    std::string drawFolder;
    bool perPoint = false;
    bool listMisses = false;
    int repeat = 3;
};

bool parse(int argc, char** argv, Options& o) {
    for (int k = 1; k < argc; ++k) {
        const std::string a = argv[k];
        const bool hasValue = k + 1 < argc;
        if (a == "--model" && hasValue) {
            o.model = argv[++k];
        } else if (a == "--cascade" && hasValue) {
            o.cascade = argv[++k];
        } else if (a == "--settings" && hasValue) {
            o.settings = argv[++k];
        } else if (a == "--draw" && hasValue) {
            o.drawFolder = argv[++k];
        } else if (a == "--repeat" && hasValue) {
            o.repeat = std::atoi(argv[++k]);
            if (o.repeat < 1 || o.repeat > 100) return false;
        } else if (a == "--per-point") {
            o.perPoint = true;
        } else if (a == "--list-misses") {
            o.listMisses = true;
        } else if (!a.empty() && a[0] != '-') {
            o.folder = a;
        } else {
            return false;
        }
    }
    return true;
}

double milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void drawShape(cv::Mat& bgr, const std::vector<Point2>& shape, const cv::Scalar& colour) {
    for (const auto& p : shape)
        cv::circle(bgr, cv::Point(int(p.x + 0.5), int(p.y + 0.5)), 3, colour, cv::FILLED, cv::LINE_AA);
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!parse(argc, argv, o)) {
        std::fprintf(stderr,
                     "usage: bench_fit_accuracy [FOLDER] [--model FILE] [--cascade FILE] [--settings FILE]\n"
                     "       [--draw DIR] [--per-point] [--list-misses] [--repeat N]\n");
        return 2;
    }
    cv::setNumThreads(1);
    const auto photos = face_data::listAnnotatedPhotos(o.folder);
    if (photos.empty()) {
        std::fprintf(stderr, "no annotated photos in %s\n", o.folder.c_str());
        return 1;
    }

    CQZZEVFITAPI fitter;
    fitter.initZEV(o.model, o.cascade, o.settings);
    // A second engine of the same model, cascade and settings, for the baseline, the ceilings and
    // the detection timing.
    ZEVTracking engine;
    if (engine.LoadModelFromFile(o.model) != 0 || engine.LoadCascadeFile(o.cascade) != 0 ||
        engine.LoadSettingFile(o.settings) != 0) {
        std::fprintf(stderr, "cannot load %s, %s or %s\n", o.model.c_str(), o.cascade.c_str(),
                     o.settings.c_str());
        return 1;
    }

    int photoCount = 0, found = 0, fitted = 0, noFace = 0, elsewhere = 0;
    std::vector<double> fitAll, fitSkin, baseAll, baseSkin, fitTimes, detectTimes;
    std::vector<double> gridAll, gridSkin, modelAll, modelSkin, perfectAll, perfectSkin, fromTruthAll,
        fromTruthSkin;
    std::vector<double> pointError(face_data::kModelPoints, 0.0);
    // Signed offsets of the search started from the annotation, over the outer-eye distance.
    std::vector<Point2> fromTruthOffset(face_data::kModelPoints);
    std::vector<std::vector<Point2>> fromTruthShapes, truths;
    const std::vector<int>& skin = face_data::skinPoints();

    for (const auto& photo : photos) {
        std::vector<Point2> source;
        std::string error;
        plat::ImagePtr image = plat::Image::decodeFile(photo.imagePath, &error);
        if (!face_data::readPts(photo.pointsPath, source, &error) || source.size() != 68 || !image) {
            std::fprintf(stderr, "skipped %s: %s\n", photo.imagePath.c_str(), error.c_str());
            continue;
        }
        double ratio = 1;
        const plat::ImagePtr copy = face_data::makeFittingCopy(image, &ratio);
        const auto truth = face_data::scalePoints(face_data::toModelPoints(source), ratio);
        if (!copy || distance(truth[face_data::kLeftEyeOuter], truth[face_data::kRightEyeOuter]) < 1.0) {
            std::fprintf(stderr, "skipped %s: no fitting copy or eye corners on one spot\n",
                         photo.imagePath.c_str());
            continue;
        }
        ++photoCount;
        const cv::Mat pixels = CreateIplImageFromUIImage(copy);

        // Fit and detection alone, in turn, the fastest of the runs of each.
        std::vector<std::string> points;
        int result = 0;
        double fitTime = 1e30, detectTime = 1e30;
        for (int run = 0; run < o.repeat; ++run) {
            points.clear();
            auto t0 = Clock::now();
            result = fitter.fitZEV(copy, points);
            auto t1 = Clock::now();
            fitTime = std::min(fitTime, milliseconds(t1 - t0));
            ZEVFacePoints box;
            t0 = Clock::now();
            engine.FaceDetection(box, pixels);
            t1 = Clock::now();
            detectTime = std::min(detectTime, milliseconds(t1 - t0));
        }
        fitTimes.push_back(fitTime);
        detectTimes.push_back(detectTime);

        if (fitter.getFaceCount() < 1) {
            ++noFace;
            continue;
        }
        const cv::Rect rect(fitter.getFaceOriX(), fitter.getFaceOriY(), fitter.getFaceWidth(),
                            fitter.getFaceHeight());
        if (!face_data::coversFace(rect, truth)) {
            ++elsewhere;
            if (o.listMisses) {
                const face_data::Bounds b = boundsOf(truth);
                std::printf("detected elsewhere: %s, detection %d %d %d %d, face %.0f %.0f %.0f %.0f\n",
                            photo.imagePath.c_str(), rect.x, rect.y, rect.width, rect.height, b.minX, b.minY,
                            b.maxX - b.minX, b.maxY - b.minY);
            }
            continue;
        }
        ++found;
        if (result != 1 || points.size() != std::size_t(face_data::kModelPoints)) continue;
        ++fitted;

        std::vector<Point2> fit(points.size());
        for (std::size_t i = 0; i < points.size(); ++i) {
            plat::Point p;
            plat::pointFromString(points[i], &p);
            fit[i] = {p.x, p.y};
        }
        const ZEVFacePoints start = engine.InitFace(pixels);
        const std::vector<Point2> base = face_data::toPoints(start);
        const std::vector<Point2> grid = face_data::thirdSizeGrid(truth);
        const std::vector<Point2> projected = face_data::modelProjection(engine, truth);
        const std::vector<Point2> perfect = face_data::perfectSearch(engine, pixels, start, truth);
        const std::vector<Point2> fromTruth = face_data::searchFromAnnotation(engine, pixels, truth);

        fitAll.push_back(shapeError(fit, truth, {}));
        fitSkin.push_back(shapeError(fit, truth, skin));
        if (o.listMisses && fitSkin.back() > 0.10)
            std::printf("fit above 10 %%: %s, 12 skin %.1f %%, start size %.2f of the annotation's\n",
                        photo.imagePath.c_str(), 100 * fitSkin.back(),
                        face_data::shapeSize(base) / face_data::shapeSize(truth));
        baseAll.push_back(shapeError(base, truth, {}));
        baseSkin.push_back(shapeError(base, truth, skin));
        gridAll.push_back(shapeError(grid, truth, {}));
        gridSkin.push_back(shapeError(grid, truth, skin));
        modelAll.push_back(shapeError(projected, truth, {}));
        modelSkin.push_back(shapeError(projected, truth, skin));
        perfectAll.push_back(shapeError(perfect, truth, {}));
        perfectSkin.push_back(shapeError(perfect, truth, skin));
        fromTruthAll.push_back(shapeError(fromTruth, truth, {}));
        fromTruthSkin.push_back(shapeError(fromTruth, truth, skin));
        fromTruthShapes.push_back(fromTruth);
        truths.push_back(truth);
        const double unit = distance(truth[face_data::kLeftEyeOuter], truth[face_data::kRightEyeOuter]);
        for (int i = 0; i < face_data::kModelPoints; ++i) {
            pointError[i] += shapeError(fit, truth, {i});
            fromTruthOffset[i].x += (fromTruth[i].x - truth[i].x) / unit;
            fromTruthOffset[i].y += (fromTruth[i].y - truth[i].y) / unit;
        }

        if (!o.drawFolder.empty()) {
            // The face, enlarged: annotation green, baseline blue, fit red.
            const face_data::Bounds b = boundsOf(truth);
            const double margin = 0.3 * (b.maxX - b.minX);
            cv::Rect crop(int(b.minX - margin), int(b.minY - margin), int(b.maxX - b.minX + 2 * margin),
                          int(b.maxY - b.minY + 2 * margin));
            crop &= cv::Rect(0, 0, pixels.cols, pixels.rows);
            const double zoom = 480.0 / std::max(crop.width, 1);
            cv::Mat bgr;
            cv::cvtColor(pixels(crop), bgr, cv::COLOR_RGB2BGR);
            cv::resize(bgr, bgr, cv::Size(), zoom, zoom, cv::INTER_LINEAR);
            auto place = [&](std::vector<Point2> s) {
                for (auto& p : s) p = {(p.x - crop.x + 0.5) * zoom - 0.5, (p.y - crop.y + 0.5) * zoom - 0.5};
                return s;
            };
            drawShape(bgr, place(truth), cv::Scalar(0, 255, 0));
            drawShape(bgr, place(base), cv::Scalar(255, 128, 0));
            drawShape(bgr, place(fit), cv::Scalar(0, 0, 255));
            const std::string name = photo.imagePath.substr(photo.imagePath.find_last_of('/') + 1);
            cv::imwrite(o.drawFolder + "/" + name.substr(0, name.find_last_of('.')) + ".png", bgr);
        }
    }

    const double fitMs = median(fitTimes), detectMs = median(detectTimes);
    std::printf("photos                 %d\n", photoCount);
    std::printf("faces found            %d (%.1f %%), fitted %d; missed: %d without a face, %d elsewhere\n",
                found, 100.0 * found / std::max(photoCount, 1), fitted, noFace, elsewhere);
    auto row = [](const char* label, const std::vector<double>& v) {
        std::printf("  %-40s %6.2f %%  %6.2f %%\n", label, 100 * mean(v), 100 * median(v));
    };
    std::printf("error / outer-eye distance                 mean     median\n");
    row("fit, 60 points", fitAll);
    row("fit, 12 skin landmarks", fitSkin);
    row("baseline, 60 points", baseAll);
    row("baseline, 12 skin", baseSkin);
    row("ceiling: copy grid, 60 points", gridAll);
    row("ceiling: copy grid, 12 skin", gridSkin);
    row("ceiling: model, 60 points", modelAll);
    row("ceiling: model, 12 skin", modelSkin);
    row("ceiling: perfect search, 60 points", perfectAll);
    row("ceiling: perfect search, 12 skin", perfectSkin);
    row("search from the annotation, 60 points", fromTruthAll);
    row("search from the annotation, 12 skin", fromTruthSkin);
    std::printf("skin landmarks: fit error %.1f %% below the baseline\n",
                100 * (1 - mean(fitSkin) / std::max(mean(baseSkin), 1e-12)));
    std::printf("median time per fit     %.2f ms\n", fitMs);
    std::printf("median time, detection  %.2f ms\n", detectMs);
    std::printf("fit / detection         %.2f\n", fitMs / std::max(detectMs, 1e-9));
    if (o.perPoint && fitted > 0) {
        std::printf("mean error per point (%%):");
        for (int i = 0; i < face_data::kModelPoints; ++i) {
            std::printf("%s%d:%.1f", i % 10 ? " " : "\n  ", i, 100 * pointError[i] / fitted);
        }
        std::printf("\n");
        Point2 overall;
        std::printf("mean signed offset of the search from the annotation per point (dx dy, %%):");
        for (int i = 0; i < face_data::kModelPoints; ++i) {
            const Point2 d = {100 * fromTruthOffset[i].x / fitted, 100 * fromTruthOffset[i].y / fitted};
            overall.x += d.x / face_data::kModelPoints;
            overall.y += d.y / face_data::kModelPoints;
            std::printf("%s%d:%+.1f,%+.1f", i % 8 ? " " : "\n  ", i, d.x, d.y);
        }
        std::printf("\n  all points: %+.2f, %+.2f\n", overall.x, overall.y);
        // What is left with every point's mean offset taken away, and the size of the shape.
        std::vector<double> unbiasedSkin;
        double logSize = 0;
        for (std::size_t k = 0; k < truths.size(); ++k) {
            std::vector<Point2> shifted = fromTruthShapes[k];
            const auto& truth = truths[k];
            const double unit = distance(truth[face_data::kLeftEyeOuter], truth[face_data::kRightEyeOuter]);
            for (int i = 0; i < face_data::kModelPoints; ++i) {
                shifted[i].x -= fromTruthOffset[i].x / fitted * unit;
                shifted[i].y -= fromTruthOffset[i].y / fitted * unit;
            }
            unbiasedSkin.push_back(shapeError(shifted, truth, skin));
            logSize += std::log(face_data::shapeSize(fromTruthShapes[k]) / face_data::shapeSize(truth));
        }
        std::printf("  12 skin with each point's mean offset taken away: %.2f %% (%.2f %% with it)\n",
                    100 * mean(unbiasedSkin), 100 * mean(fromTruthSkin));
        std::printf("  shape size over the annotation's: %.4f\n", std::exp(logSize / std::max(fitted, 1)));
    }
    return 0;
}
