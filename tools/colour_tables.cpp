// Generates the colour effects' data: the 28 tone curves (as constexpr C++) and the five grey
// masks (into resources/). Output is committed; run again only to change the data:
//   tool_colour_tables <source dir>
//
// Curves are monotone cubic (Fritsch-Carlson) interpolations through fixed knots, so every
// table is non-decreasing, starts at 0 and passes exactly through its knots.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <string>
#include <utility>
#include <vector>

namespace {

using Knots = std::vector<std::pair<double, double>>;

std::vector<int> monotoneCurve(const Knots& k) {
    const std::size_t n = k.size();
    std::vector<double> secant(n - 1), slope(n);
    for (std::size_t i = 0; i + 1 < n; ++i)
        secant[i] = (k[i + 1].second - k[i].second) / (k[i + 1].first - k[i].first);
    slope[0] = secant[0];
    slope[n - 1] = secant[n - 2];
    for (std::size_t i = 1; i + 1 < n; ++i)
        slope[i] = (secant[i - 1] * secant[i] <= 0) ? 0 : (secant[i - 1] + secant[i]) / 2;
    for (std::size_t i = 0; i + 1 < n; ++i) {
        if (secant[i] == 0) {
            slope[i] = slope[i + 1] = 0;
            continue;
        }
        const double a = slope[i] / secant[i], b = slope[i + 1] / secant[i];
        const double h = a * a + b * b;
        if (h > 9) {
            const double t = 3 / std::sqrt(h);
            slope[i] = t * a * secant[i];
            slope[i + 1] = t * b * secant[i];
        }
    }
    std::vector<int> table(256);
    std::size_t seg = 0;
    for (int x = 0; x < 256; ++x) {
        while (seg + 2 < n && x > k[seg + 1].first) ++seg;
        const double x0 = k[seg].first, x1 = k[seg + 1].first, h = x1 - x0;
        const double t = std::clamp((x - x0) / h, 0.0, 1.0);
        const double t2 = t * t, t3 = t2 * t;
        const double y = (2 * t3 - 3 * t2 + 1) * k[seg].second + (t3 - 2 * t2 + t) * h * slope[seg] +
                         (-2 * t3 + 3 * t2) * k[seg + 1].second + (t3 - t2) * h * slope[seg + 1];
        table[x] = int(std::lround(std::clamp(y, 0.0, 255.0)));
    }
    for (auto& [x, y] : k) table[int(x)] = int(y);  // knots exactly
    for (int x = 1; x < 256; ++x) table[x] = std::max(table[x], table[x - 1]);
    return table;
}

struct Curve {
    const char* name;
    Knots knots;
    const char* sameAs = nullptr;  // emitted as an exact copy of an earlier table
};

// The five characteristic points (0, 64, 128, 192, 255) plus shape knots where a curve needs them.
std::vector<Curve> curves() {
    return {
        {"g_pLightCold", {{0, 0}, {44, 55}, {64, 79}, {73, 89}, {128, 148}, {192, 205}, {255, 255}}},
        {"g_pRedCold", {{0, 0}, {64, 44}, {128, 101}, {192, 195}, {224, 254}, {225, 255}, {255, 255}}},
        {"g_pBlueCold", {{0, 0}, {64, 73}, {128, 139}, {192, 191}, {255, 232}}},
        {"g_pLightWarm", {{0, 0}, {64, 79}, {128, 147}, {192, 204}, {255, 255}}},
        {"g_pRedWarm", {{0, 0}, {64, 78}, {128, 147}, {192, 205}, {255, 255}}},
        {"g_pGreenWarm", {{0, 0}, {64, 55}, {128, 114}, {192, 182}, {255, 255}}},
        {"g_pBlueWarm", {{0, 0}, {64, 50}, {128, 107}, {192, 177}, {255, 255}}},
        {"g_pLightVivid", {{0, 0}, {64, 46}, {128, 131}, {192, 211}, {255, 255}}},
        {"g_pLomo1Light", {{0, 0}, {64, 43}, {128, 131}, {192, 215}, {255, 255}}},
        {"g_pLomo1G", {{0, 0}, {64, 81}, {128, 151}, {192, 207}, {255, 255}}},
        {"g_pLomo1R", {}, "g_pLomo1G"},
        {"g_pLomo2R", {{0, 0}, {64, 28}, {128, 130}, {192, 237}, {255, 255}}},
        {"g_pLomo2G", {{0, 0}, {64, 76}, {128, 157}, {192, 215}, {255, 255}}},
        {"g_pLomo2B", {{0, 0}, {64, 99}, {128, 128}, {192, 160}, {255, 255}}},
        {"g_pLomo3R", {{0, 0}, {64, 45}, {128, 126}, {192, 223}, {255, 255}}},
        {"g_pLomo3G", {{0, 0}, {64, 44}, {128, 122}, {192, 210}, {255, 255}}},
        {"g_pLomo3B", {}, "g_pLomo2B"},
        {"g_pLomo4R", {{0, 0}, {61, 0}, {64, 9}, {128, 161}, {192, 220}, {255, 255}}},
        {"g_pLomo4G", {{0, 0}, {33, 0}, {35, 2}, {64, 47}, {128, 128}, {192, 182}, {255, 223}}},
        {"g_pLomo4B", {{0, 0}, {64, 27}, {128, 67}, {192, 137}, {255, 255}}},
        {"g_pSepiaRedR", {{0, 0}, {64, 93}, {128, 166}, {192, 216}, {255, 255}}},
        {"g_pSepiaRedB", {{0, 0}, {64, 44}, {128, 97}, {192, 171}, {255, 255}}},
        {"g_pSepiaGreenG", {{0, 0}, {64, 86}, {128, 156}, {192, 210}, {255, 255}}},
        {"g_pSepiaGreenB", {{0, 0}, {64, 48}, {128, 102}, {192, 170}, {255, 255}}},
        {"g_pSepiaBlueG", {{0, 0}, {64, 95}, {128, 156}, {192, 208}, {255, 255}}},
        {"g_pSepiaBlueB", {{0, 0}, {64, 106}, {128, 170}, {192, 216}, {255, 255}}},
        {"g_pLightBW", {{0, 0}, {64, 51}, {128, 130}, {192, 205}, {255, 255}}},
        {"g_pAdjLight", {{0, 0}, {16, 42}, {32, 65}, {64, 100}, {128, 150}, {192, 200}, {255, 255}}},
    };
}

bool writeTables(const std::string& path) {
    std::ofstream out(path);
    out << "#pragma once\n"
           "// Tone curves of the colour effects: 256 entries each, indexed by the input value.\n"
           "// Generated by tools/colour_tables.cpp; do not edit by hand.\n\n"
           "// clang-format off\n";
    std::vector<std::pair<std::string, std::vector<int>>> made;
    for (const Curve& c : curves()) {
        std::vector<int> t;
        if (c.sameAs) {
            for (auto& [n, v] : made)
                if (n == c.sameAs) t = v;
        } else {
            t = monotoneCurve(c.knots);
        }
        made.emplace_back(c.name, t);
        out << "inline constexpr unsigned char " << c.name << "[256] = {";
        for (int i = 0; i < 256; ++i) out << (i % 16 == 0 ? "\n    " : " ") << t[i] << ",";
        out << "\n};\n\n";
    }
    out << "// clang-format on\n";
    return bool(out);
}

double smoothstep(double e0, double e1, double x) {
    const double t = std::clamp((x - e0) / (e1 - e0), 0.0, 1.0);
    return t * t * (3 - 2 * t);
}

// A grey mask from f(u, v), u and v from -1 to 1 across the picture; written as three equal
// channels so that every decoder reads it the same way.
template <class F>
bool writeMask(const std::string& path, int width, int height, F f) {
    cv::Mat img(height, width, CV_8UC3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const double u = (x + 0.5) / width * 2 - 1, v = (y + 0.5) / height * 2 - 1;
            const auto m = cv::saturate_cast<unsigned char>(std::lround(std::clamp(f(u, v), 0.0, 255.0)));
            img.at<cv::Vec3b>(y, x) = {m, m, m};
        }
    std::vector<int> params;
    if (path.ends_with(".jpg")) params = {cv::IMWRITE_JPEG_QUALITY, 97};
    return cv::imwrite(path, img, params);
}

// Distance from the centre, 1 in the corners.
double radius(double u, double v) { return std::sqrt((u * u + v * v) / 2); }

}  // namespace

int main(int argc, char** argv) {
    const std::string root = argc > 1 ? argv[1] : OMBRIX_SOURCE_DIR;
    bool ok = writeTables(root + "/src/imaging/image/ColourTables.h");
    // Default vignette: a soft darkening of the corners (to about 60 %).
    auto soft = [](double u, double v) { return 255 - 100 * smoothstep(0.3, 1.0, radius(u, v)); };
    ok &= writeMask(root + "/resources/Mask_L.jpg", 160, 120, soft);
    ok &= writeMask(root + "/resources/Mask_P.jpg", 120, 160, soft);
    // The lomo vignette: bright centre, corners falling off to about a quarter.
    ok &= writeMask(root + "/resources/Lomo_Mask_Multiply2.jpg", 160, 160, [](double u, double v) {
        return 255 * (1 - 0.75 * std::pow(smoothstep(0.2, 1.05, radius(u, v)), 1.2));
    });
    // Side and top/bottom gradients: full strength in the middle band, darker towards two edges.
    ok &= writeMask(root + "/resources/LRmask.bmp", 256, 32,
                    [](double u, double) { return 255 - 135 * smoothstep(0.2, 1.0, std::fabs(u)); });
    ok &= writeMask(root + "/resources/TBmask.bmp", 32, 256,
                    [](double, double v) { return 255 - 135 * smoothstep(0.2, 1.0, std::fabs(v)); });
    if (!ok) {
        std::cerr << "colour_tables: could not write every output under " << root << "\n";
        return 1;
    }
    std::cout << "colour tables and masks written under " << root << "\n";
    return 0;
}
