// Cross-validation of the shape-model trainer's options and the search settings on the training
// photos alone, so that the test photos judge the shipped model only once, at the end.
//
//   tool_asm_crossval GRID [--table FILE] [--data DIR] [--folds K] [--jobs J]
//
// The photos of DIR (default: the LFPW training photos) are dealt into K folds (default 5) in an
// order shuffled with a fixed seed. For every row of GRID and every fold, a model is trained on
// the other folds with the trainer's own code and the fold's photos are fitted through the real
// facade (detection, then search), as the application fits them. Per row the tool prints, and
// writes to FILE as a markdown table, the mean and median errors of the twelve skin-filter
// landmarks and of all 60 points over the outer-eye distance, the mean-shape baseline, the three
// ceilings (the copy's pixel grid, the model's shape space, the search with a perfect matcher),
// the search started from the annotation, and the fit time over the
// detection time. J folds are worked on at once, each in a process of its own (the fitting
// library is not reentrant).
//
// GRID, one row a line:
//   # text           a comment, not in the table
//   ## text          a heading of the table
//   base WORDS       the options every later row starts from
//   WORDS            a row: the base with these words changed
// WORDS are name=value: the trainer's options (see ModelTraining.h) and the search settings
// MaxIteration, LmProportion, PassNum, ProfHeight. Rows with the same trainer options share one
// trained model per fold.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "FitMeasures.h"
#include "ModelTraining.h"
#include "fitting/facade/CQZZEVFITAPI.h"
#include "platform/graphics/PointText.h"

namespace {

using face_data::Point2;
using Clock = std::chrono::steady_clock;

constexpr unsigned kFoldSeed = 20180805;

struct SearchSettings {
    int maxIteration = 5;
    double lmProportion = 0.85;
    int passNum = 1;
    int profHeight = 1;
};

struct Row {
    std::string heading;  // non-empty: a heading line, no run
    std::string words;    // as written in the grid
    asm_trainer::TrainerOptions trainer;
    SearchSettings search;
    int group = -1;  // rows of one group share the trained model
};

bool setSearchOption(const std::string& name, const std::string& value, SearchSettings& s) {
    char* end = nullptr;
    const double v = std::strtod(value.c_str(), &end);
    if (value.empty() || *end != '\0') return false;
    auto whole = [&](int lo, int hi, int& into) {
        if (v != int(v) || v < lo || v > hi) return false;
        into = int(v);
        return true;
    };
    if (name == "MaxIteration") return whole(1, 50, s.maxIteration);
    if (name == "PassNum") return whole(1, 8, s.passNum);
    if (name == "ProfHeight") return whole(1, 9, s.profHeight);
    if (name == "LmProportion") {
        if (!(v >= 0 && v <= 1)) return false;
        s.lmProportion = v;
        return true;
    }
    return false;
}

bool applyWords(const std::string& words, asm_trainer::TrainerOptions& trainer, SearchSettings& search,
                std::string& error) {
    std::istringstream in(words);
    std::string word;
    while (in >> word) {
        const auto eq = word.find('=');
        const std::string name = word.substr(0, eq),
                          value = eq == std::string::npos ? "" : word.substr(eq + 1);
        if (!asm_trainer::setTrainerOption(name, value, trainer) && !setSearchOption(name, value, search)) {
            error = "bad word '" + word + "'";
            return false;
        }
    }
    return true;
}

bool readGrid(const std::string& path, std::vector<Row>& rows, std::string& error) {
    std::ifstream in(path);
    if (!in) {
        error = "cannot open " + path;
        return false;
    }
    asm_trainer::TrainerOptions baseTrainer;
    SearchSettings baseSearch;
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        const auto first = line.find_first_not_of(" \t");
        if (first == std::string::npos) continue;
        line = line.substr(first);
        if (line.rfind("##", 0) == 0) {
            Row r;
            r.heading = line.substr(line.find_first_not_of("# "));
            rows.push_back(r);
            continue;
        }
        if (line[0] == '#') continue;
        const bool base = line.rfind("base ", 0) == 0;
        Row r;
        r.words = base ? line.substr(5) : line;
        r.trainer = baseTrainer;
        r.search = baseSearch;
        if (!applyWords(r.words, r.trainer, r.search, error)) {
            error = path + ":" + std::to_string(number) + ": " + error;
            return false;
        }
        if (base) {
            baseTrainer = r.trainer;
            baseSearch = r.search;
            Row h;
            h.heading = "base: " + asm_trainer::describe(r.trainer) +
                        " MaxIteration=" + std::to_string(r.search.maxIteration) +
                        " LmProportion=" + std::to_string(r.search.lmProportion).substr(0, 4) +
                        " PassNum=" + std::to_string(r.search.passNum) +
                        " ProfHeight=" + std::to_string(r.search.profHeight);
            h.words = "base";
            rows.push_back(h);
            continue;
        }
        rows.push_back(r);
    }
    // Group rows by their trainer options.
    std::map<std::string, int> groups;
    for (Row& r : rows) {
        if (!r.heading.empty()) continue;
        const std::string key = asm_trainer::describe(r.trainer);
        const auto it = groups.emplace(key, int(groups.size())).first;
        r.group = it->second;
    }
    return true;
}

// The shipped settings file with the search keys of one row.
std::string settingsText(const SearchSettings& s) {
    std::ifstream in(std::string(OMBRIX_SOURCE_DIR) + "/resources/Setting.ini");
    std::ostringstream out;
    std::string line;
    while (std::getline(in, line)) {
        auto starts = [&line](const char* key) { return line.rfind(std::string(key) + "=", 0) == 0; };
        if (starts("MaxIteration"))
            out << "MaxIteration=" << s.maxIteration << "\n";
        else if (starts("LmProportion"))
            out << "LmProportion=" << s.lmProportion << "\n";
        else if (starts("PassNum"))
            out << "PassNum=" << s.passNum << "\n";
        else if (starts("ProfHeight"))
            out << "ProfHeight=" << s.profHeight << "\n";
        else
            out << line << "\n";
    }
    return out.str();
}

// Per photo of a fold and row: what the report sums up.
struct PhotoResult {
    int row = 0;
    int outcome = 0;  // 0 fitted, 1 no face, 2 detected elsewhere, 3 found but not fitted
    double fit60 = 0, fit12 = 0, base60 = 0, base12 = 0, grid60 = 0, grid12 = 0, model60 = 0, model12 = 0,
           perfect60 = 0, perfect12 = 0, fromTruth60 = 0, fromTruth12 = 0;
    double fitMs = 0, detectMs = 0;
};

double milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// One fold and one group of rows, in a child process: train, then fit the fold with every row.
int runFold(const std::vector<asm_trainer::TrainingPhoto>& photos, const std::vector<int>& foldOf, int fold,
            const std::vector<Row>& rows, int group, const std::string& work) {
    std::vector<const asm_trainer::TrainingPhoto*> training;
    for (std::size_t k = 0; k < photos.size(); ++k)
        if (foldOf[k] != fold) training.push_back(&photos[k]);
    const Row* first = nullptr;
    for (const Row& r : rows)
        if (r.group == group && !first) first = &r;
    const ZEVModelData model = asm_trainer::trainModel(training, first->trainer);
    const std::string tag = "g" + std::to_string(group) + "_f" + std::to_string(fold);
    const std::string modelPath = work + "/" + tag + ".zev";
    if (!WriteZEVModelFile(modelPath, model)) return 1;
    const std::string cascade = std::string(OMBRIX_BUNDLE_DIR) + "/HaarCascade.xml";

    std::ofstream out(work + "/" + tag + ".txt");
    CQZZEVFITAPI fitter;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        if (rows[r].group != group) continue;
        const std::string settingsPath = work + "/" + tag + "_r" + std::to_string(r) + ".ini";
        std::ofstream(settingsPath) << settingsText(rows[r].search);
        fitter.initZEV(modelPath, cascade, settingsPath);
        ZEVTracking engine;
        if (engine.LoadModelFromFile(modelPath) != 0 || engine.LoadCascadeFile(cascade) != 0 ||
            engine.LoadSettingFile(settingsPath) != 0)
            return 1;
        for (std::size_t k = 0; k < photos.size(); ++k) {
            if (foldOf[k] != fold) continue;
            const auto& photo = photos[k];
            const auto& truth = photo.shape;
            PhotoResult result;
            result.row = int(r);
            std::vector<std::string> points;
            auto t0 = Clock::now();
            const int fitted = fitter.fitZEV(photo.copy, points);
            result.fitMs = milliseconds(Clock::now() - t0);
            const cv::Mat pixels = CreateIplImageFromUIImage(photo.copy);
            ZEVFacePoints box;
            t0 = Clock::now();
            engine.FaceDetection(box, pixels);
            result.detectMs = milliseconds(Clock::now() - t0);
            const cv::Rect rect(fitter.getFaceOriX(), fitter.getFaceOriY(), fitter.getFaceWidth(),
                                fitter.getFaceHeight());
            if (fitter.getFaceCount() < 1) {
                result.outcome = 1;
            } else if (!face_data::coversFace(rect, truth)) {
                result.outcome = 2;
            } else if (fitted != 1 || points.size() != std::size_t(face_data::kModelPoints)) {
                result.outcome = 3;
            } else {
                std::vector<Point2> fit(points.size());
                for (std::size_t i = 0; i < points.size(); ++i) {
                    plat::Point p;
                    plat::pointFromString(points[i], &p);
                    fit[i] = {p.x, p.y};
                }
                const ZEVFacePoints start = engine.InitFace(pixels);
                const auto base = face_data::toPoints(start);
                const auto grid = face_data::thirdSizeGrid(truth);
                const auto projected = face_data::modelProjection(engine, truth);
                const auto perfect = face_data::perfectSearch(engine, pixels, start, truth);
                const auto fromTruth = face_data::searchFromAnnotation(engine, pixels, truth);
                const auto& skin = face_data::skinPoints();
                result.fit60 = face_data::shapeError(fit, truth, {});
                result.fit12 = face_data::shapeError(fit, truth, skin);
                result.base60 = face_data::shapeError(base, truth, {});
                result.base12 = face_data::shapeError(base, truth, skin);
                result.grid60 = face_data::shapeError(grid, truth, {});
                result.grid12 = face_data::shapeError(grid, truth, skin);
                result.model60 = face_data::shapeError(projected, truth, {});
                result.model12 = face_data::shapeError(projected, truth, skin);
                result.perfect60 = face_data::shapeError(perfect, truth, {});
                result.perfect12 = face_data::shapeError(perfect, truth, skin);
                result.fromTruth60 = face_data::shapeError(fromTruth, truth, {});
                result.fromTruth12 = face_data::shapeError(fromTruth, truth, skin);
            }
            char line[512];
            std::snprintf(
                line, sizeof line,
                "%d %d %.17g %.17g %.17g %.17g %.17g %.17g %.17g %.17g %.17g %.17g %.17g %.17g %.17g %.17g\n",
                result.row, result.outcome, result.fit60, result.fit12, result.base60, result.base12,
                result.grid60, result.grid12, result.model60, result.model12, result.perfect60,
                result.perfect12, result.fromTruth60, result.fromTruth12, result.fitMs, result.detectMs);
            out << line;
        }
    }
    return out ? 0 : 1;
}

struct Summary {
    int photos = 0, fitted = 0, noFace = 0, elsewhere = 0, rejected = 0;
    std::vector<double> fit60, fit12, base60, base12, grid60, grid12, model60, model12, perfect60, perfect12,
        fromTruth60, fromTruth12, fitMs, detectMs;
};

// Standard error of a mean.
double standardError(const std::vector<double>& v) {
    if (v.size() < 2) return 0;
    const double m = face_data::mean(v);
    double sum = 0;
    for (double x : v) sum += (x - m) * (x - m);
    return std::sqrt(sum / double(v.size() - 1) / double(v.size()));
}

std::string percent(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", 100 * v);
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    std::string gridPath, tablePath, data = std::string(OMBRIX_SHARED_DATA_DIR) + "/faces/lfpw/train";
    int folds = 5, jobs = 5;
    for (int k = 1; k < argc; ++k) {
        const std::string a = argv[k];
        const bool hasValue = k + 1 < argc;
        if (a == "--table" && hasValue) {
            tablePath = argv[++k];
        } else if (a == "--data" && hasValue) {
            data = argv[++k];
        } else if (a == "--folds" && hasValue) {
            folds = std::atoi(argv[++k]);
        } else if (a == "--jobs" && hasValue) {
            jobs = std::atoi(argv[++k]);
        } else if (!a.empty() && a[0] != '-' && gridPath.empty()) {
            gridPath = a;
        } else {
            gridPath.clear();
            break;
        }
    }
    if (gridPath.empty() || folds < 2 || folds > 20 || jobs < 1 || jobs > 16) {
        std::fprintf(stderr,
                     "usage: tool_asm_crossval GRID [--table FILE] [--data DIR] [--folds K] [--jobs J]\n");
        return 2;
    }
    cv::setNumThreads(1);  // one thread a process, and no thread pool across fork
    std::vector<Row> rows;
    std::string error;
    if (!readGrid(gridPath, rows, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    const auto photos = asm_trainer::loadTrainingPhotos(face_data::listAnnotatedPhotos(data));
    if (int(photos.size()) < folds * 10) {
        std::fprintf(stderr, "too few usable photos in %s (%zu)\n", data.c_str(), photos.size());
        return 1;
    }
    // Folds: a fixed shuffle (Fisher-Yates on the standard 32-bit Mersenne twister, whose output
    // every library gives alike), then dealt in turn.
    std::vector<int> order(photos.size());
    for (std::size_t k = 0; k < order.size(); ++k) order[k] = int(k);
    std::mt19937 random(kFoldSeed);
    for (std::size_t k = order.size() - 1; k > 0; --k) std::swap(order[k], order[random() % (k + 1)]);
    std::vector<int> foldOf(photos.size());
    for (std::size_t k = 0; k < order.size(); ++k) foldOf[std::size_t(order[k])] = int(k) % folds;

    char pattern[] = "/tmp/asm_crossval.XXXXXX";
    if (!mkdtemp(pattern)) {
        std::fprintf(stderr, "cannot make a work folder\n");
        return 1;
    }
    const std::string work = pattern;
    int groups = 0;
    for (const Row& r : rows) groups = std::max(groups, r.group + 1);
    std::printf("%zu photos, %d folds, %d trained models per fold\n", photos.size(), folds, groups);
    std::fflush(stdout);

    // Every (group, fold) in a child process, at most `jobs` at once.
    std::vector<std::pair<int, int>> tasks;
    for (int g = 0; g < groups; ++g)
        for (int f = 0; f < folds; ++f) tasks.emplace_back(g, f);
    int running = 0, failed = 0;
    std::size_t next = 0;
    while (next < tasks.size() || running > 0) {
        if (next < tasks.size() && running < jobs) {
            const auto [g, f] = tasks[next++];
            const pid_t pid = fork();
            if (pid == 0) _exit(runFold(photos, foldOf, f, rows, g, work));
            if (pid < 0) {
                ++failed;
                continue;
            }
            ++running;
            continue;
        }
        int status = 0;
        if (wait(&status) > 0) {
            --running;
            if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++failed;
        }
    }
    if (failed) {
        std::fprintf(stderr, "%d fold runs failed (work folder %s)\n", failed, work.c_str());
        return 1;
    }

    std::vector<Summary> summaries(rows.size());
    for (const auto& [g, f] : tasks) {
        std::ifstream in(work + "/g" + std::to_string(g) + "_f" + std::to_string(f) + ".txt");
        PhotoResult p;
        while (in >> p.row >> p.outcome >> p.fit60 >> p.fit12 >> p.base60 >> p.base12 >> p.grid60 >>
               p.grid12 >> p.model60 >> p.model12 >> p.perfect60 >> p.perfect12 >> p.fromTruth60 >>
               p.fromTruth12 >> p.fitMs >> p.detectMs) {
            Summary& s = summaries[std::size_t(p.row)];
            ++s.photos;
            s.fitMs.push_back(p.fitMs);
            s.detectMs.push_back(p.detectMs);
            if (p.outcome == 1) ++s.noFace;
            if (p.outcome == 2) ++s.elsewhere;
            if (p.outcome == 3) ++s.rejected;
            if (p.outcome != 0) continue;
            ++s.fitted;
            s.fit60.push_back(p.fit60);
            s.fit12.push_back(p.fit12);
            s.base60.push_back(p.base60);
            s.base12.push_back(p.base12);
            s.grid60.push_back(p.grid60);
            s.grid12.push_back(p.grid12);
            s.model60.push_back(p.model60);
            s.model12.push_back(p.model12);
            s.perfect60.push_back(p.perfect60);
            s.perfect12.push_back(p.perfect12);
            s.fromTruth60.push_back(p.fromTruth60);
            s.fromTruth12.push_back(p.fromTruth12);
        }
    }
    std::filesystem::remove_all(work);

    using face_data::mean;
    using face_data::median;
    std::ostringstream table;
    table << "Cross-validation on " << photos.size() << " training photos, " << folds
          << " folds. Errors in % of the outer-eye distance over the faces fitted (detection covering the "
             "annotated face), the 12-landmark mean with its standard error; 'below' is how far the "
             "12-landmark mean lies below the mean-shape baseline; "
             "ceilings: the annotation rounded to the pixels of the search's third-size copy ('grid'), "
             "the annotation in the model's shape space ('model') and the search with a perfect matcher "
             "('perfect'); 'from truth' is the search started from the annotation instead of the detection "
             "(what the matching alone does to a perfect start); 'time' is the median fit time over the "
             "median detection time, measured while the "
             "folds run side by side (bench_fitting_bench gives the figure to trust).\n\n";
    const std::string header =
        "| row | fitted | 12 mean | 12 median | 60 mean | 60 median | base 12 | base 60 | below | grid 12/60 "
        "| "
        "model 12/60 | perfect 12/60 | from truth 12/60 | time |\n"
        "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|\n";
    bool open = false;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const Row& row = rows[r];
        if (!row.heading.empty()) {
            table << (open ? "\n" : "") << (row.words == "base" ? "" : "### ") << row.heading << "\n\n";
            open = false;
            continue;
        }
        if (!open) table << header;
        open = true;
        const Summary& s = summaries[r];
        const double below = 1 - mean(s.fit12) / std::max(mean(s.base12), 1e-12);
        char ratio[32];
        std::snprintf(ratio, sizeof ratio, "%.2f", median(s.fitMs) / std::max(median(s.detectMs), 1e-9));
        table << "| " << (row.words.empty() ? "(base)" : row.words) << " | " << s.fitted << "/" << s.photos
              << " | " << percent(mean(s.fit12)) << " ± " << percent(standardError(s.fit12)) << " | "
              << percent(median(s.fit12)) << " | " << percent(mean(s.fit60)) << " | "
              << percent(median(s.fit60)) << " | " << percent(mean(s.base12)) << " | "
              << percent(mean(s.base60)) << " | " << percent(below) << " % | " << percent(mean(s.grid12))
              << " / " << percent(mean(s.grid60)) << " | " << percent(mean(s.model12)) << " / "
              << percent(mean(s.model60)) << " | " << percent(mean(s.perfect12)) << " / "
              << percent(mean(s.perfect60)) << " | " << percent(mean(s.fromTruth12)) << " / "
              << percent(mean(s.fromTruth60)) << " | " << ratio << " |\n";
    }
    std::printf("%s", table.str().c_str());
    if (!tablePath.empty()) {
        std::ofstream out(tablePath);
        out << table.str();
        if (!out) {
            std::fprintf(stderr, "cannot write %s\n", tablePath.c_str());
            return 1;
        }
    }
    return 0;
}
