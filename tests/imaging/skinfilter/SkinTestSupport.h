/*
 * Builds the pictures and point sets that the skin filter tests feed in, and writes what comes out
 * as PNG files for a person to look at. A picture keeps its own pixels together with a filter
 * descriptor that points into them. Faces come either from a drawn portrait with fixed points or
 * from an annotated photo whose 68 landmarks are reduced to the filter's sixteen. The mask writers
 * need a filter that has already been prepared, and return false while its mask buffer is null.
 */
#pragma once
// Synthetic portraits and annotated photos for the skin filter tests.
#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "../../../tools/asm_trainer/FaceAnnotations.h"
#include "imaging/image/ImageRecords.h"
#include "imaging/skinfilter/SkinFilter.h"
#include "platform/graphics/Image.h"

namespace skintest {

// The descriptor holds a raw pointer into the pixel vector, so both copy operations call refresh()
// to aim it at the copy's own storage. Call refresh() again after anything that reallocates the
// pixels or changes size or format.
struct Picture {
    int width = 0, height = 0, format = 7;
    std::vector<std::uint8_t> pixels;
    _tmpQZSFImage desc{};

    Picture() = default;
    Picture(int w, int h, int fmt = 7) : width(w), height(h), format(fmt) {
        pixels.assign((size_t)w * h * bytes(), 0);
        refresh();
    }
    Picture(const Picture& o) : width(o.width), height(o.height), format(o.format), pixels(o.pixels) { refresh(); }
    Picture& operator=(const Picture& o) {
        width = o.width;
        height = o.height;
        format = o.format;
        pixels = o.pixels;
        refresh();
        return *this;
    }
    // Anything but format 1 is treated as four bytes a pixel, so only format 1 and the four-byte
    // formats fit this type.
    int bytes() const { return format == 1 ? 3 : 4; }
    void refresh() { QZImageWrapQZImage(&desc, width, height, format, pixels.data()); }
    // Rows are packed with no padding and the position is not checked. In format 7 at width 200,
    // (3, 2) lies at byte (2 * 200 + 3) * 4 = 1612.
    std::uint8_t* at(int x, int y) { return pixels.data() + ((size_t)y * width + x) * bytes(); }
    const std::uint8_t* at(int x, int y) const { return pixels.data() + ((size_t)y * width + x) * bytes(); }
    // Colour given as red, green, blue whatever the format.
    void set(int x, int y, int r, int g, int b) {
        std::uint8_t* p = at(x, y);
        if (format == 1) {
            p[0] = (std::uint8_t)b, p[1] = (std::uint8_t)g, p[2] = (std::uint8_t)r;
        } else {
            p[0] = (std::uint8_t)r, p[1] = (std::uint8_t)g, p[2] = (std::uint8_t)b, p[3] = 255;
        }
    }
    // The same picture in the other byte order (format 7 <-> 1).
    Picture converted(int fmt) const {
        // Going through set() puts the colours in the target's byte order. Alpha is not carried
        // over: a format 7 result has 255 throughout.
        Picture o(width, height, fmt);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const std::uint8_t* p = at(x, y);
                if (format == 1)
                    o.set(x, y, p[2], p[1], p[0]);
                else
                    o.set(x, y, p[0], p[1], p[2]);
            }
        return o;
    }
};

// A 200 x 260 frontal face: skin ellipse on a blue-grey background, dark eyes, red lips, a little
// deterministic texture on the skin, and its sixteen skin-filter points.
struct Portrait {
    Picture pic;
    _tmpQZSFPoint pts[16];
};

inline Portrait makePortrait(int fmt = 7, int skinR = 200, int skinG = 150, int skinB = 125) {
    Portrait p{Picture(200, 260, fmt), {}};
    // The seed is fixed and one value is drawn per skin pixel in scan order, so portraits in
    // different formats carry the same noise and can be compared colour for colour.
    std::uint32_t seed = 12345;
    auto rnd = [&] {
        seed = seed * 1664525u + 1013904223u;
        return (int)(seed >> 28) - 8;  // -8..7
    };
    for (int y = 0; y < 260; ++y)
        for (int x = 0; x < 200; ++x) {
            // The ellipse spans x 42 to 158 and y 35 to 195; the neck strip, x 66 to 134, runs
            // from y 181 to the bottom edge.
            const double fx = (x - 100) / 58.0, fy = (y - 115) / 80.0;
            const bool face = fx * fx + fy * fy <= 1.0;
            const bool neck = y > 180 && std::abs(x - 100) < 35;
            if (face || neck) {
                // One offset serves all three channels. Base colours must stay within 8 to 248, or
                // the cast to a byte in set() wraps around.
                const int n = rnd();
                p.pic.set(x, y, skinR + n, skinG + n, skinB + n);
            } else {
                p.pic.set(x, y, 70, 90, 120);
            }
            auto eye = [&](double cx) {
                const double ex = (x - cx) / 12.0, ey = (y - 95) / 5.0;
                return ex * ex + ey * ey <= 1.0;
            };
            if (eye(72) || eye(128)) p.pic.set(x, y, 40, 30, 30);
            const double mx = (x - 100) / 18.0, my = (y - 160) / 8.0;
            if (mx * mx + my * my <= 1.0) p.pic.set(x, y, 170, 60, 70);
        }
    // Same order as skinPointsFromIbug(): brow ends, eye corners, lip top and bottom, mouth
    // corners, then the face box from upper right through upper left and lower left to lower
    // right.
    const float pts[16][2] = {{145, 80}, {112, 80}, {55, 80},  {88, 80},   {140, 95},  {115, 95},
                              {60, 95},  {85, 95},  {100, 152}, {100, 168}, {82, 160}, {118, 160},
                              {150, 60}, {50, 60},  {50, 190}, {150, 190}};
    for (int i = 0; i < 16; ++i) p.pts[i] = {pts[i][0], pts[i][1]};
    return p;
}

inline std::string dataDir() { return OMBRIX_SHARED_DATA_DIR; }
inline std::string outDir() { return OMBRIX_TEST_OUTPUT_DIR; }

inline bool fileExists(const std::string& path) { return std::ifstream(path).good(); }

// iBUG-68 points of an annotation file.
inline bool readPts(const std::string& path, std::vector<_tmpQZSFPoint>* out) {
    std::vector<face_data::Point2> points;
    out->clear();
    if (!face_data::readPts(path, points, nullptr) || points.size() != 68) return false;
    for (const face_data::Point2& p : points) out->push_back({float(p.x), float(p.y)});
    return true;
}

// The sixteen skin-filter points from iBUG-68 points, as the image-process bridge builds them.
inline void skinPointsFromIbug(const std::vector<_tmpQZSFPoint>& ib, _tmpQZSFPoint* out) {
    static const int map[12] = {26, 22, 17, 21, 45, 42, 36, 39, 51, 57, 48, 54};
    for (int i = 0; i < 12; ++i) out[i] = ib[map[i]];
    const _tmpQZSFPoint A = ib[16], B = ib[0], C = ib[8];
    const float my = std::min(A.y, B.y);
    // Raises the box top above the higher jaw end by half the jaw width. Ends at (150, 100) and
    // (50, 104) give a = 100, h = 50 and top = 50. Negative inputs count as 0, and the result is
    // at least 1.
    unsigned a = my < 0 ? 0u : (unsigned)my;
    const int d = (int)(A.x - B.x);
    unsigned h = d < 0 ? 0u : (unsigned)(d * 0.5);
    a &= 0xFFFF;
    h &= 0xFFFF;
    int top = (int)a - (int)h;
    if (top < 1) top = 1;
    out[12] = {A.x, (float)top};
    out[13] = {B.x, (float)top};
    out[14] = {B.x, C.y};
    out[15] = {A.x, C.y};
}

struct Photo {
    Picture pic;
    _tmpQZSFPoint pts[16];
    std::string name;
};

// An annotated LFPW test photo in format 7, or false when the data is missing.
inline bool loadPhoto(const std::string& name, Photo* out) {
    const std::string base = dataDir() + "/faces/lfpw/test/" + name;
    std::vector<_tmpQZSFPoint> ib;
    if (!fileExists(base + ".jpg") || !readPts(base + ".pts", &ib)) return false;
    plat::ImagePtr img = plat::Image::decodeFile(base + ".jpg");
    if (!img) return false;
    out->pic = Picture(img->pixelWidth(), img->pixelHeight(), 7);
    // Copies width * height * 4 bytes, so the decoded image must be tightly packed RGBA. Nothing
    // in *out changes before the checks above have passed.
    std::copy(img->pixels(), img->pixels() + out->pic.pixels.size(), out->pic.pixels.begin());
    skinPointsFromIbug(ib, out->pts);
    out->name = name;
    return true;
}

inline bool writePng(const Picture& p, const std::string& file) {
    Picture rgba = p.format == 7 ? p : p.converted(7);
    plat::ImagePtr img = plat::Image::fromRGBA(rgba.width, rgba.height, rgba.pixels);
    return img && img->writePNG(outDir() + "/" + file);
}

// The four mask bytes of a prepared filter side by side, as grey.
inline bool writeMaskPng(const CSkinFilter& f, const std::string& file) {
    const _tmpQZSFImage& m = f.state().m_FaceMask.MaskImg;
    if (!m.pBuffer) return false;
    Picture out(m.Width * 4, m.Height);
    for (int y = 0; y < m.Height; ++y)
        for (int x = 0; x < m.Width; ++x)
            for (int b = 0; b < 4; ++b) {
                // The buffer is plain char, which may be signed; without the cast, values above
                // 127 would turn negative.
                const int v = (unsigned char)m.pBuffer[(size_t)y * m.MemPitch + x * 4 + b];
                out.set(b * m.Width + x, y, v, v, v);
            }
    return writePng(out, file);
}

// The photo with mask byte b tinted over it (green where the mask is high).
inline bool writeOverlayPng(const CSkinFilter& f, const Picture& photo, int b, const std::string& file) {
    const _tmpQZSFImage& m = f.state().m_FaceMask.MaskImg;
    if (!m.pBuffer) return false;
    Picture out = photo.converted(7);
    for (int y = 0; y < m.Height; ++y)
        for (int x = 0; x < m.Width; ++x) {
            const int v = (unsigned char)m.pBuffer[(size_t)y * m.MemPitch + x * 4 + b];
            std::uint8_t* p = out.at(x, y);
            // Blends toward pure green by v / 255. With v = 51, the colour (200, 150, 125) becomes
            // (160, 171, 100). The photo must be at least as large as the mask.
            p[0] = (std::uint8_t)(p[0] * (255 - v) / 255);
            p[1] = (std::uint8_t)((p[1] * (255 - v) + 255 * v) / 255);
            p[2] = (std::uint8_t)(p[2] * (255 - v) / 255);
        }
    return writePng(out, file);
}

}  // namespace skintest
