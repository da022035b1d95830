// Makes the main screen's two bundle pictures:
//   background.png  the photo area before a photo is chosen (320 x 380): a dark gradient with a
//                   framed portrait outline in the middle
//   focus.png       the frame drawn around a found face for a moment (128 x 128): corner marks
//                   on a transparent ground
//
//   tool_main_screen_images [--out-dir DIR]     (default: the resources folder)
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/graphics/Image.h"

namespace {

struct Canvas {
    int w, h;
    std::vector<std::uint8_t> px;
    Canvas(int w_, int h_) : w(w_), h(h_), px(std::size_t(w_) * std::size_t(h_) * 4, 0) {}
    // Source-over with straight colour in, premultiplied out.
    void blend(int x, int y, float r, float g, float b, float a) {
        if (x < 0 || y < 0 || x >= w || y >= h || a <= 0) return;
        std::uint8_t* p = &px[(std::size_t(y) * std::size_t(w) + std::size_t(x)) * 4];
        const float inv = 1 - a;
        p[0] = std::uint8_t(std::lround(r * a * 255 + p[0] * inv));
        p[1] = std::uint8_t(std::lround(g * a * 255 + p[1] * inv));
        p[2] = std::uint8_t(std::lround(b * a * 255 + p[2] * inv));
        p[3] = std::uint8_t(std::lround(a * 255 + p[3] * inv));
    }
    void rect(int x0, int y0, int x1, int y1, float r, float g, float b, float a) {
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) blend(x, y, r, g, b, a);
    }
};

// An anti-aliased ring of the given thickness around an ellipse.
void ellipseRing(Canvas& c, float cx, float cy, float rx, float ry, float thick, float shade, float alpha) {
    for (int y = 0; y < c.h; ++y)
        for (int x = 0; x < c.w; ++x) {
            const float dx = (x + 0.5f - cx) / rx, dy = (y + 0.5f - cy) / ry;
            const float d = (std::sqrt(dx * dx + dy * dy) - 1) * std::min(rx, ry);
            const float cover = std::clamp(thick / 2 + 0.5f - std::fabs(d), 0.0f, 1.0f);
            c.blend(x, y, shade, shade, shade, alpha * cover);
        }
}

bool writeBackground(const std::string& path) {
    Canvas c(320, 380);
    for (int y = 0; y < c.h; ++y) {
        const float t = float(y) / float(c.h - 1);
        const float top[3] = {0.20f, 0.22f, 0.28f}, bottom[3] = {0.08f, 0.08f, 0.10f};
        for (int x = 0; x < c.w; ++x)
            c.blend(x, y, top[0] + (bottom[0] - top[0]) * t, top[1] + (bottom[1] - top[1]) * t,
                    top[2] + (bottom[2] - top[2]) * t, 1);
    }
    // A portrait frame with a head and shoulders outline.
    const float shade = 0.55f, a = 0.6f;
    c.rect(100, 110, 220, 113, shade, shade, shade, a);
    c.rect(100, 267, 220, 270, shade, shade, shade, a);
    c.rect(100, 110, 103, 270, shade, shade, shade, a);
    c.rect(217, 110, 220, 270, shade, shade, shade, a);
    ellipseRing(c, 160, 172, 28, 34, 3, shade, a);
    for (int y = 222; y < 267; ++y)
        for (int x = 103; x < 217; ++x) {
            const float dx = (x + 0.5f - 160) / 50, dy = (y + 0.5f - 262) / 42;
            const float d = (std::sqrt(dx * dx + dy * dy) - 1) * 42;
            const float cover = std::clamp(2.0f - std::fabs(d), 0.0f, 1.0f);
            if (y + 0.5f < 262) c.blend(x, y, shade, shade, shade, a * cover);
        }
    plat::ImagePtr img = plat::Image::fromRGBA(c.w, c.h, std::move(c.px));
    std::string error;
    if (!img || !img->writePNG(path, &error)) {
        std::fprintf(stderr, "cannot write %s: %s\n", path.c_str(), error.c_str());
        return false;
    }
    return true;
}

bool writeFocus(const std::string& path) {
    Canvas c(128, 128);
    const float r = 1.0f, g = 0.82f, b = 0.2f;
    const int t = 5, len = 34;
    // Four corner marks and a faint full outline between them.
    c.rect(0, 0, len, t, r, g, b, 1);
    c.rect(0, 0, t, len, r, g, b, 1);
    c.rect(128 - len, 0, 128, t, r, g, b, 1);
    c.rect(128 - t, 0, 128, len, r, g, b, 1);
    c.rect(0, 128 - t, len, 128, r, g, b, 1);
    c.rect(0, 128 - len, t, 128, r, g, b, 1);
    c.rect(128 - len, 128 - t, 128, 128, r, g, b, 1);
    c.rect(128 - t, 128 - len, 128, 128, r, g, b, 1);
    c.rect(len, 1, 128 - len, 3, r, g, b, 0.5f);
    c.rect(len, 125, 128 - len, 127, r, g, b, 0.5f);
    c.rect(1, len, 3, 128 - len, r, g, b, 0.5f);
    c.rect(125, len, 127, 128 - len, r, g, b, 0.5f);
    plat::ImagePtr img = plat::Image::fromRGBA(c.w, c.h, std::move(c.px));
    std::string error;
    if (!img || !img->writePNG(path, &error)) {
        std::fprintf(stderr, "cannot write %s: %s\n", path.c_str(), error.c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::string outDir = std::string(OMBRIX_SOURCE_DIR) + "/resources";
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string(argv[i]) == "--out-dir") outDir = argv[++i];
    const bool ok = writeBackground(outDir + "/background.png") && writeFocus(outDir + "/focus.png");
    return ok ? 0 : 1;
}
