/*
 * Supplies images whose rows each hold a run of red, a run of green and a run of blue bytes, plus
 * zeroed memory for the engine's records. Tests write pixels with set or fill and hand the engine
 * a kakou or asme view; both point into the same bytes, so engine output can be read back with at.
 */
#pragma once
// Small row-planar test images and enhancer records for the engine tests.
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "imaging/image/ImageRecords.h"

struct PlanarTestImage {
    int width = 0, height = 0;
    std::vector<std::uint8_t> bytes;

    PlanarTestImage(int w, int h) : width(w), height(h), bytes(std::size_t(3) * w * h, 0) {}

    // A row takes 3 * width bytes: with width 8, plane 1 of row 2 starts at 2 * 24 + 8 = 56. c
    // must be 0 to 2 and y below height.
    std::uint8_t* plane(int c, int y) {
        return bytes.data() + std::size_t(y) * 3 * width + std::size_t(c) * width;
    }
    std::uint8_t at(int c, int x, int y) { return plane(c, y)[x]; }
    void set(int x, int y, int r, int g, int b) {
        plane(0, y)[x] = std::uint8_t(r);
        plane(1, y)[x] = std::uint8_t(g);
        plane(2, y)[x] = std::uint8_t(b);
    }
    void fill(int r, int g, int b) {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) set(x, y, r, g, b);
    }
    void fill(const std::function<void(int x, int y, int rgb[3])>& f) {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                int rgb[3];
                f(x, y, rgb);
                set(x, y, rgb[0], rgb[1], rgb[2]);
            }
    }
    // The view owns nothing: its pointers hold only while this image lives and bytes is not
    // reallocated.
    KakouImg kakou() {
        return KakouImg{width, height, 3, 0, 1, bytes.data(), bytes.data() + width, bytes.data() + 2 * width};
    }
    QZASMEImg asme() {
        return QZASMEImg{
            width, height, 1, 3 * width, bytes.data(), bytes.data() + width, bytes.data() + 2 * width};
    }
};

// Caller-owned, zero-filled record memory of exactly the reported size.
struct RecordMemory {
    std::vector<std::uint8_t> bytes;
    explicit RecordMemory(int size) : bytes(std::size_t(size > 0 ? size : 0), 0) {}
    // No T is constructed; its fields are read straight from the bytes, which must hold at least
    // sizeof(T).
    template <typename T>
    T* as() {
        return reinterpret_cast<T*>(bytes.data());
    }
};

inline std::vector<std::uint8_t> curveOf(void (*make)(std::uint8_t*, int, int), int x0, int y0) {
    std::vector<std::uint8_t> t(256);
    make(t.data(), x0, y0);
    return t;
}
