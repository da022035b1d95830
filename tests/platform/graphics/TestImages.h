#pragma once
// Small synthetic pictures and file helpers shared by the graphics tests.
#include <turbojpeg.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/base/TestEnv.h"

namespace testimg {

struct Rgb {
    std::uint8_t r, g, b;
};

// Opaque RGBA pixels.
struct Picture {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgba;
    Picture(int w, int h) : width(w), height(h), rgba(std::size_t(w) * h * 4, 255) {}
    void set(int x, int y, Rgb c) {
        std::uint8_t* p = &rgba[(std::size_t(y) * width + x) * 4];
        p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = 255;
    }
    Rgb get(int x, int y) const {
        const std::uint8_t* p = &rgba[(std::size_t(y) * width + x) * 4];
        return {p[0], p[1], p[2]};
    }
};

inline std::vector<std::uint8_t> encodeJpeg(const Picture& pic, int quality = 95) {
    tjhandle tj = tjInitCompress();
    unsigned char* buf = nullptr;
    unsigned long size = 0;
    tjCompress2(tj, pic.rgba.data(), pic.width, pic.width * 4, pic.height, TJPF_RGBA, &buf, &size, TJSAMP_420,
                quality, 0);
    std::vector<std::uint8_t> out(buf, buf + size);
    tjFree(buf);
    tjDestroy(tj);
    return out;
}

// An APP1 "Exif" segment whose IFD0 holds only the orientation tag.
inline std::vector<std::uint8_t> exifOrientationSegment(int orientation, bool bigEndian) {
    std::vector<std::uint8_t> tiff;
    auto u16 = [&](unsigned v) {
        if (bigEndian) tiff.push_back(std::uint8_t(v >> 8)), tiff.push_back(std::uint8_t(v));
        else tiff.push_back(std::uint8_t(v)), tiff.push_back(std::uint8_t(v >> 8));
    };
    auto u32 = [&](unsigned v) {
        if (bigEndian) u16(v >> 16), u16(v & 0xFFFF);
        else u16(v & 0xFFFF), u16(v >> 16);
    };
    tiff.push_back(bigEndian ? 'M' : 'I');
    tiff.push_back(bigEndian ? 'M' : 'I');
    u16(42);
    u32(8);       // IFD0 offset
    u16(1);       // one entry
    u16(0x0112);  // Orientation
    u16(3);       // SHORT
    u32(1);
    u16(unsigned(orientation));
    u16(0);
    u32(0);  // no next IFD
    std::vector<std::uint8_t> seg = {0xFF, 0xE1};
    std::size_t len = 2 + 6 + tiff.size();
    seg.push_back(std::uint8_t(len >> 8));
    seg.push_back(std::uint8_t(len));
    for (std::uint8_t c : {'E', 'x', 'i', 'f', '\0', '\0'}) seg.push_back(c);
    seg.insert(seg.end(), tiff.begin(), tiff.end());
    return seg;
}

// The JPEG with the segment put right after its start marker.
inline std::vector<std::uint8_t> withSegment(std::vector<std::uint8_t> jpeg, const std::vector<std::uint8_t>& seg) {
    jpeg.insert(jpeg.begin() + 2, seg.begin(), seg.end());
    return jpeg;
}

inline std::string outputDir() {
    std::filesystem::create_directories(OMBRIX_TEST_OUTPUT_DIR);
    return OMBRIX_TEST_OUTPUT_DIR;
}

inline void writeBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline std::vector<std::uint8_t> readBytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(f), {});
}

// A fresh empty folder for one test, removed at destruction.
struct TempDir {
    testenv::TempFolder folder{"ombrix-gfx"};
    const std::filesystem::path& path = folder.root();
    std::string file(const std::string& name) const { return (path / name).string(); }
};

inline int colourDistance(Rgb a, Rgb b) {
    return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b);
}

// Where stored pixel (x, y) of a sw x sh bitmap is seen, by the EXIF definition of each value.
inline void displayPosition(int exif, int x, int y, int sw, int sh, int* dx, int* dy) {
    switch (exif) {
        case 2: *dx = sw - 1 - x, *dy = y; break;
        case 3: *dx = sw - 1 - x, *dy = sh - 1 - y; break;
        case 4: *dx = x, *dy = sh - 1 - y; break;
        case 5: *dx = y, *dy = x; break;                      // row 0 left side, column 0 top
        case 6: *dx = sh - 1 - y, *dy = x; break;             // row 0 right side, column 0 top
        case 7: *dx = sh - 1 - y, *dy = sw - 1 - x; break;    // row 0 right side, column 0 bottom
        case 8: *dx = y, *dy = sw - 1 - x; break;             // row 0 left side, column 0 bottom
        default: *dx = x, *dy = y; break;
    }
}

// The stored bitmap a camera writes for a w x h scene (scene(x, y) as it is to be seen) with this
// EXIF value.
template <class Scene>
Picture storedScene(int exif, int w, int h, Scene scene) {
    const bool across = exif >= 5;
    Picture p(across ? h : w, across ? w : h);
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            int dx, dy;
            displayPosition(exif, x, y, p.width, p.height, &dx, &dy);
            p.set(x, y, scene(dx, dy));
        }
    return p;
}

}  // namespace testimg
