// Makes the built-in sample portrait and its stored points.
//
//   tool_sample_portrait [--source PNG] [--out-dir DIR] [--view PNG]
//
// Crops the public-domain astronaut portrait of the shared data to "Default_Tamsio.jpg" in the
// resources, fits it through the facade with the shipped model, settings and cascade, and
// writes the 60 fitted points, in pixels of the sample's 320-pixel fitting copy, as the source
// of the stored point table (src/app/mainscreen/DefaultImagePoints.cpp). --view writes the
// fitting copy, enlarged, with the numbered points on it, for checking them by eye. Points the
// check finds off are corrected in kCorrections below, in fitting-copy pixels, and the table is
// written again.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "../asm_trainer/FaceAnnotations.h"
#include "fitting/facade/CQZZEVFITAPI.h"
#include "platform/graphics/PointText.h"

namespace {

// The crop of the 512 x 512 source: upright 3:4, the face in its upper middle. Its longer side
// is 320, so the fitting copy is the sample itself.
const cv::Rect kCrop(105, 0, 240, 320);

struct Correction {
    int index;
    float x, y;
};
// Hand corrections after looking at the fit (fitting-copy pixels).
const std::vector<Correction> kCorrections = {
    // Eyes: the fitted image-left eye sits on the iris, too narrow.
    {12, 89.33f, 100.87f},
    {13, 93.33f, 98.67f},
    {14, 98.33f, 98.00f},
    {15, 103.33f, 98.67f},
    {16, 108.00f, 102.00f},
    {17, 103.33f, 103.33f},
    {18, 98.33f, 104.00f},
    {19, 93.33f, 103.00f},
    {20, 134.00f, 104.67f},
    {21, 139.00f, 101.33f},
    {22, 143.67f, 100.67f},
    {23, 148.33f, 101.33f},
    {24, 153.67f, 103.87f},
    {25, 149.00f, 106.33f},
    {26, 143.67f, 106.80f},
    {27, 138.33f, 106.33f},
    // Mouth: the broad smile pulls the fitted lips inward and down.
    {35, 98.88f, 140.12f},
    {36, 115.75f, 139.00f},
    {37, 121.00f, 139.25f},
    {38, 126.75f, 139.00f},
    {39, 139.25f, 141.12f},
    {40, 133.88f, 148.62f},
    {41, 126.62f, 153.62f},
    {42, 113.88f, 153.62f},
    {43, 107.12f, 150.50f},
    {44, 115.50f, 141.38f},
    {45, 121.00f, 141.75f},
    {46, 127.00f, 141.50f},
    {47, 120.25f, 149.00f},
    {48, 126.62f, 148.62f},
    {49, 120.00f, 154.25f},
    {50, 114.88f, 148.62f},
};

}  // namespace

int main(int argc, char** argv) {
    std::string source = std::string(OMBRIX_SHARED_DATA_DIR) + "/sample/astronaut.png";
    std::string resources = std::string(OMBRIX_SOURCE_DIR) + "/resources";
    std::string table = std::string(OMBRIX_SOURCE_DIR) + "/src/app/mainscreen/DefaultImagePoints.cpp";
    std::string view;
    cv::Rect viewArea;
    bool plainView = false;
    for (int k = 1; k < argc; k += 2) {
        std::string a = argv[k];
        if (a == "--plain") {
            // The view without the points, to compare with.
            plainView = true;
            --k;
            continue;
        }
        if (k + 1 >= argc) {
            std::fprintf(stderr, "%s needs a value\n", a.c_str());
            return 2;
        }
        if (a == "--source") {
            source = argv[k + 1];
        } else if (a == "--out-dir") {
            resources = argv[k + 1];
        } else if (a == "--table") {
            table = argv[k + 1];
        } else if (a == "--view") {
            view = argv[k + 1];
        } else if (a == "--view-area") {
            // "x,y,w,h" in fitting-copy pixels: a closer look at one part of the face.
            if (std::sscanf(argv[k + 1], "%d,%d,%d,%d", &viewArea.x, &viewArea.y, &viewArea.width,
                            &viewArea.height) != 4)
                viewArea = {};
        } else {
            std::fprintf(stderr, "usage: tool_sample_portrait [--source PNG] [--out-dir DIR] [--table CPP] [--view PNG]\n"
                         "       [--view-area X,Y,W,H] [--plain]\n");
            return 2;
        }
    }

    std::string error;
    const plat::ImagePtr photo = plat::Image::decodeFile(source, &error);
    if (!photo || photo->pixelWidth() < kCrop.x + kCrop.width || photo->pixelHeight() < kCrop.y + kCrop.height) {
        std::fprintf(stderr, "cannot use %s: %s\n", source.c_str(), error.c_str());
        return 1;
    }
    std::vector<std::uint8_t> rgba(std::size_t(kCrop.width) * kCrop.height * 4);
    for (int y = 0; y < kCrop.height; ++y) {
        const std::uint8_t* from = photo->pixels() + (kCrop.y + y) * photo->bytesPerRow() + kCrop.x * 4;
        std::copy(from, from + kCrop.width * 4, rgba.begin() + std::size_t(y) * kCrop.width * 4);
    }
    const plat::ImagePtr crop = plat::Image::fromRGBA(kCrop.width, kCrop.height, std::move(rgba));
    const std::string samplePath = resources + "/Default_Tamsio.jpg";
    if (!crop || !crop->writeJPEG(samplePath, 0.92f, &error)) {
        std::fprintf(stderr, "cannot write %s: %s\n", samplePath.c_str(), error.c_str());
        return 1;
    }

    // Fit the sample as the application would fit a photo: its fitting copy, the shipped files.
    const plat::ImagePtr sample = plat::Image::decodeFile(samplePath, &error);
    const plat::ImagePtr copy = sample ? face_data::makeFittingCopy(sample, nullptr) : nullptr;
    CQZZEVFITAPI fitter;
    fitter.initZEV(resources + "/Model.zev", std::string(OMBRIX_BUNDLE_DIR) + "/HaarCascade.xml",
                   resources + "/Setting.ini");
    std::vector<std::string> texts;
    if (!copy || fitter.fitZEV(copy, texts) != 1 || texts.size() != std::size_t(face_data::kModelPoints)) {
        std::fprintf(stderr, "the sample was not fitted\n");
        return 1;
    }
    std::vector<plat::Point> points(texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) plat::pointFromString(texts[i], &points[i]);
    for (const Correction& c : kCorrections) points[c.index] = {c.x, c.y};

    std::ofstream out(table);
    out << "// The sample portrait's stored fitted points: written by tools/sample_portrait (the shipped\n"
           "// model's fit of \"Default_Tamsio.jpg\", checked by eye), in pixels of the sample's fitting copy.\n"
           "#include \"app/mainscreen/DefaultImagePoints.h\"\n\n"
           "const char* const g_pstrDefaultImgPoints[kDefaultImgPointCount] = {\n";
    for (std::size_t i = 0; i < points.size(); ++i) {
        char line[80];
        std::snprintf(line, sizeof line, "    \"{%.6f, %.6f}\",\n", double(points[i].x), double(points[i].y));
        out << line;
    }
    out << "};\n";
    out.close();
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", table.c_str());
        return 1;
    }

    if (!view.empty()) {
        const cv::Mat rgb = CreateIplImageFromUIImage(copy);
        cv::Mat bgr;
        cv::cvtColor(rgb, bgr, cv::COLOR_RGB2BGR);
        cv::Rect face(fitter.getFaceOriX() - 10, fitter.getFaceOriY() - 10, fitter.getFaceWidth() + 20,
                      fitter.getFaceHeight() + 30);
        if (viewArea.area() > 0) face = viewArea;
        const cv::Rect area = face & cv::Rect(0, 0, bgr.cols, bgr.rows);
        const double zoom = 480.0 / std::max(area.width, 1);
        cv::Mat big;
        cv::resize(bgr(area), big, cv::Size(), zoom, zoom, cv::INTER_CUBIC);
        for (std::size_t i = 0; i < points.size() && !plainView; ++i) {
            const cv::Point p(int((points[i].x - area.x + 0.5) * zoom), int((points[i].y - area.y + 0.5) * zoom));
            cv::circle(big, p, 2, cv::Scalar(0, 0, 255), cv::FILLED, cv::LINE_AA);
            cv::putText(big, std::to_string(i), p + cv::Point(4, -4), cv::FONT_HERSHEY_SIMPLEX, 0.35,
                        cv::Scalar(0, 255, 255), 1, cv::LINE_AA);
        }
        cv::imwrite(view, big);
    }
    std::printf("wrote %s (%dx%d) and %s\n", samplePath.c_str(), kCrop.width, kCrop.height, table.c_str());
    return 0;
}
