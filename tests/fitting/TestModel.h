#pragma once
// Test-side model files: a byte-level writer independent of the library's own, and small helpers
// for temporary files.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

#include <opencv2/core.hpp>

#include "../../tools/asm_trainer/FaceAnnotations.h"

namespace fittest {

// Bytes of a model file, appended field by field (little-endian, no padding).
struct Bytes {
    std::string data;
    void i32(std::int32_t v) { data.append(reinterpret_cast<const char*>(&v), 4); }
    void f64(double v) { data.append(reinterpret_cast<const char*>(&v), 8); }
    void u8(std::uint8_t v) { data.push_back(static_cast<char>(v)); }
};

// What goes into a test model. Defaults: the smallest model the loader accepts.
struct ModelContents {
    std::int32_t signature = 0x3BAB4795;
    std::int32_t N = 60, M = 0, E = 1, P = 17, L = 1;
    std::int32_t A = 30, B = 0;
    double refWidth = 100;
    std::uint8_t bilinear = 1;
    // Mean shape point i: an ellipse, point 0 rightmost and point 30 leftmost.
    std::function<cv::Point2d(int i, int N)> mean = [](int i, int N) {
        const double t = 2 * M_PI * i / N;
        return cv::Point2d(50 + 50 * std::cos(t), 60 + 60 * std::sin(t));
    };
    // Shape mode k as 2N values.
    std::function<double(int k, int c)> mode = [](int k, int c) { return (k + c) % 7 == 0 ? 0.1 : 0.0; };
    std::function<double(int k)> center = [](int) { return 0.0; };
    std::function<double(int k)> range = [](int) { return 3.0; };
    // Stored values, distinct per level, point and element by default.
    std::function<double(int level, int i, int t)> profile = [](int level, int i, int t) {
        return 1000.0 * level + i + t / 100.0;
    };
    std::function<double(int level, int i, int r, int c)> distance = [](int level, int i, int r, int c) {
        return 10000.0 * level + 100.0 * i + r + c / 1000.0;
    };
};

inline std::string buildModel(const ModelContents& s) {
    Bytes b;
    b.i32(s.signature);
    b.i32(s.N);
    for (int i = 0; i < s.N; ++i) {
        const cv::Point2d p = s.mean(i, s.N);
        b.f64(p.x);
        b.f64(p.y);
    }
    b.i32(s.A);
    b.i32(s.B);
    b.i32(s.M);
    for (int k = 0; k < s.M; ++k) {
        b.i32(k);
        b.i32(-k);
    }
    b.f64(s.refWidth);
    b.i32(s.E);
    for (int k = 0; k < s.E; ++k) b.f64(k + 0.5);
    for (int k = 0; k < s.E; ++k)
        for (int c = 0; c < 2 * s.N; ++c) b.f64(s.mode(k, c));
    for (int k = 0; k < s.E; ++k) b.f64(s.center(k));
    for (int k = 0; k < s.E; ++k) b.f64(s.range(k));
    b.i32(s.P);
    b.u8(s.bilinear);
    b.i32(s.L);
    for (int level = s.L - 1; level >= 0; --level) {
        for (int i = 0; i < s.N; ++i)
            for (int t = 0; t < s.P; ++t) b.f64(s.profile(level, i, t));
        for (int i = 0; i < s.N; ++i)
            for (int r = 0; r < s.P; ++r)
                for (int c = 0; c < s.P; ++c) b.f64(s.distance(level, i, r, c));
    }
    return b.data;
}

inline std::filesystem::path tempDir() {
    auto dir = std::filesystem::temp_directory_path() / ("fitting_tests_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    return dir;
}

inline std::string writeFile(const std::string& name, const std::string& bytes) {
    const auto path = tempDir() / name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path.string();
}

inline std::string sharedData(const std::string& rel) { return std::string(OMBRIX_SHARED_DATA_DIR) + "/" + rel; }
// The 68 points of an annotated photo (".pts"), multiplied by scale.
// Empty when the file cannot be read.
inline std::vector<cv::Point2f> readPts(const std::string& path, double scale) {
    std::vector<face_data::Point2> read;
    std::vector<cv::Point2f> points;
    if (face_data::readPts(path, read, nullptr))
        for (const face_data::Point2& p : read) points.emplace_back(float(p.x * scale), float(p.y * scale));
    return points;
}

inline std::string debianCascade() { return "/usr/share/opencv4/haarcascades/haarcascade_frontalface_alt2.xml"; }

}  // namespace fittest
