// Draws the pictures of the beauty, filter and preview pages and writes them as PNG files
// under the bundle's "pages" folder:
//   tool_page_images <resources folder>
// Filter buttons show one small landscape through each colour filter of the engine, in a plain
// and a framed (selected) look; the beauty page gets an icon per slider.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/bridge/ImageProcessHelper.h"
#include "platform/graphics/Image.h"

namespace {

// Channels run 0..1 but are not clamped here; Canvas clamps them when it stores a pixel.
struct Rgb {
    float r, g, b;
};

// t is not clamped, so values outside 0..1 run past the end colours.
Rgb mix(Rgb a, Rgb b, float t) { return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t}; }
float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }
// Distances are negative inside a shape. The edge itself gives 0.5, half a pixel inside gives 1
// and half a pixel outside gives 0, which makes a ramp one pixel wide.
float smoothEdge(float d) { return clamp01(0.5f - d); }  // coverage of a signed distance in pixels

// An RGBA picture with straight, not premultiplied, alpha. It starts fully transparent, so icons
// keep a clear ground wherever nothing is painted.
class Canvas {
public:
    Canvas(int w, int h) : w_(w), h_(h), rgba_(std::size_t(w) * std::size_t(h) * 4, 0) {}
    int width() const { return w_; }
    int height() const { return h_; }
    // Paints colour where coverage(x, y) > 0, blended by the coverage.
    void paint(const std::function<float(float, float)>& coverage, const std::function<Rgb(float, float)>& colour) {
        for (int y = 0; y < h_; ++y)
            for (int x = 0; x < w_; ++x) {
                // Shapes are sampled at pixel centres, so column 0 is asked about at x = 0.5.
                const float px = float(x) + 0.5f, py = float(y) + 0.5f;
                const float a = clamp01(coverage(px, py));
                if (a <= 0) continue;
                const Rgb c = colour(px, py);
                std::uint8_t* p = &rgba_[(std::size_t(y) * std::size_t(w_) + std::size_t(x)) * 4];
                const float oldA = p[3] / 255.0f;
                // Source-over for straight alpha: the colours are weighted by their alphas and
                // divided by the joint alpha. White at a = 0.5 over a clear pixel gives outA 0.5
                // and colour 0.5 / 0.5 = 1, stored as 255, 255, 255, 128. Without the division,
                // soft edges would turn dark.
                const float outA = a + oldA * (1 - a);
                auto chan = [&](int i, float v) {
                    const float old = p[i] / 255.0f;
                    const float out = outA > 0 ? (clamp01(v) * a + old * oldA * (1 - a)) / outA : 0;
                    p[i] = std::uint8_t(std::lround(clamp01(out) * 255));
                };
                chan(0, c.r);
                chan(1, c.g);
                chan(2, c.b);
                p[3] = std::uint8_t(std::lround(outA * 255));
            }
    }
    void fill(Rgb c) {
        paint([](float, float) { return 1.0f; }, [c](float, float) { return c; });
    }
    Rgb at(int x, int y) const {
        const std::uint8_t* p = &rgba_[(std::size_t(y) * std::size_t(w_) + std::size_t(x)) * 4];
        return {p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f};
    }
    void set(int x, int y, Rgb c) {
        std::uint8_t* p = &rgba_[(std::size_t(y) * std::size_t(w_) + std::size_t(x)) * 4];
        p[0] = std::uint8_t(std::lround(clamp01(c.r) * 255));
        p[1] = std::uint8_t(std::lround(clamp01(c.g) * 255));
        p[2] = std::uint8_t(std::lround(clamp01(c.b) * 255));
        p[3] = 255;
    }
    plat::ImagePtr image() const { return plat::Image::fromRGBA(w_, h_, rgba_); }
    // Takes the pixels of an image of the canvas's size.
    bool assign(const plat::Image& img) {
        // The copy below takes as many bytes as this canvas holds, so an image of another size
        // must be refused first.
        if (img.pixelWidth() != w_ || img.pixelHeight() != h_) return false;
        std::copy(img.pixels(), img.pixels() + rgba_.size(), rgba_.begin());
        return true;
    }
    // False when the image cannot be made or encoded, or when the file cannot be written. ofstream
    // creates no folders, so the target folder has to exist already.
    bool write(const std::string& path) const {
        plat::ImagePtr img = image();
        std::vector<std::uint8_t> png;
        if (!img || !img->encodePNG(&png)) return false;
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
        return bool(out);
    }

private:
    int w_, h_;
    std::vector<std::uint8_t> rgba_;
};

std::function<float(float, float)> ellipse(float cx, float cy, float rx, float ry) {
    return [=](float x, float y) {
        const float nx = (x - cx) / rx, ny = (y - cy) / ry;
        // The scaled radius is 1 on the outline; multiplying by the smaller radius turns the
        // difference into pixels. This is exact for circles and an approximation for stretched
        // ellipses. For radius 7, a point 7.5 from the centre gives d = 0.5 and no coverage.
        const float d = (std::sqrt(nx * nx + ny * ny) - 1) * std::min(rx, ry);
        return smoothEdge(d);
    };
}
std::function<float(float, float)> box(float x0, float y0, float x1, float y1) {
    return [=](float x, float y) {
        // The largest of the four edge distances decides, negative only inside all of them. For
        // the mouth box from y = 28 to 29.5, row 28 (centre 28.5) gets d = -0.5 and full coverage,
        // row 29 gets d = 0 and half.
        const float d = std::max({x0 - x, x - x1, y0 - y, y - y1});
        return smoothEdge(d);
    };
}
std::function<Rgb(float, float)> solid(Rgb c) {
    return [c](float, float) { return c; };
}

// ---- the filter swatches --------------------------------------------------------------------

const int kSwatch = 56;

Canvas scene() {
    Canvas c(kSwatch, kSwatch);
    c.paint([](float, float) { return 1.0f; },
            [](float, float y) { return mix(Rgb{0.35f, 0.6f, 0.95f}, Rgb{0.85f, 0.92f, 1.0f}, y / 34.0f); });
    c.paint(ellipse(40, 16, 7, 7), solid({1.0f, 0.85f, 0.3f}));
    // Everything below the wave is ground. The wave swings between y = 30 and 38, so the colour
    // ramp starts at its highest crest and ends at the bottom edge, 30 + 26 = 56.
    c.paint([](float x, float y) { return smoothEdge(34 + 4 * std::sin(x / 7.0f) - y); },
            [](float, float y) { return mix(Rgb{0.35f, 0.7f, 0.3f}, Rgb{0.15f, 0.4f, 0.15f}, (y - 30) / 26.0f); });
    c.paint(ellipse(16, 38, 7, 9), solid({0.85f, 0.3f, 0.35f}));
    return c;
}

// The swatch picture through the colour filter itself, as the image-process bridge runs it on
// a photo without a face and with the flash off; null when the engine gives nothing.
bool filtered(int type, Canvas* out) {
    *out = scene();
    // Type 0 is the unfiltered swatch, so the scene already in out is the answer and the engine is
    // not run.
    if (type == 0) return true;
    plat::ImagePtr picture = out->image();
    if (!picture) return false;
    const std::vector<std::string> noPoints;
    CImageProcessHelper bridge(picture, nullptr, &noPoints, 1.0f, false, false);
    bridge.m_bFlash = false;
    bridge.m_nFilterType = std::uint32_t(type);
    const plat::ImagePtr result = bridge.getProcessedImg(false);
    // A result of another size also counts as failure, because assign refuses it.
    return result && out->assign(*result);
}

Canvas framed(const Canvas& base) {
    Canvas c = base;
    c.paint([](float x, float y) {
        // Distance to the nearest side. Pixel centres 0.5, 1.5 and 2.5 pass the test, so the frame
        // is exactly three pixels wide and needs no soft edge. It measures against kSwatch, so
        // base must be a swatch-sized canvas.
        const float inner = std::min({x, y, kSwatch - x, kSwatch - y});
        return inner < 3.0f ? 1.0f : 0.0f;
    }, solid({1.0f, 0.78f, 0.15f}));
    return c;
}

// ---- the beauty icons -----------------------------------------------------------------------

const int kIcon = 40;
const Rgb kSkin{0.98f, 0.8f, 0.68f}, kDark{0.25f, 0.18f, 0.15f};

// rx is half the face width and eye the eye radius. The eyes sit at 0.42 of rx from the middle, so
// they move together as the face narrows: rx = 13 puts them near x = 14.5 and 25.5.
Canvas faceIcon(float rx, float eye) {
    Canvas c(kIcon, kIcon);
    c.paint(ellipse(20, 21, rx, 16), solid(kSkin));
    c.paint(ellipse(20 - rx * 0.42f, 18, eye, eye), solid(kDark));
    c.paint(ellipse(20 + rx * 0.42f, 18, eye, eye), solid(kDark));
    c.paint(box(16, 28, 24, 29.5f), solid({0.8f, 0.35f, 0.35f}));
    return c;
}

Canvas smoothIcon() {
    Canvas c = faceIcon(13, 1.6f);
    for (auto [x, y, r] : {std::array<float, 3>{30, 8, 3.2f}, {35, 15, 2.0f}, {9, 31, 2.4f}}) {
        // The copies by name are needed because structured bindings cannot be captured directly
        // before C++20.
        c.paint([x = x, y = y, r = r](float px, float py) {
            const float ax = std::fabs(px - x), ay = std::fabs(py - y);
            // The smaller of two stretched diamond distances makes a four-pointed star. With r =
            // 3.2 the limit is 4.48: the points reach 4.48 pixels along the axes, but only 1.12 in
            // x and y on the diagonal.
            return smoothEdge(std::min(ax * 3 + ay, ay * 3 + ax) - r * 1.4f);
        }, solid({1, 1, 1}));
    }
    return c;
}

Canvas smallFaceIcon() {
    Canvas c = faceIcon(10, 1.6f);
    for (float side : {-1.0f, 1.0f}) {
        // The tips lie at x = 7.5 and 32.5, 2.5 pixels clear of the face, whose sides are at 10
        // and 30.
        const float tip = 20 + side * 12.5f;
        c.paint([=](float x, float y) {
            const float along = (x - tip) * side;  // 0 at the tip, growing outwards
            if (along < 0 || along > 6) return 0.0f;
            // The half-height grows by 0.7 a pixel away from the tip, so both arrowheads point
            // inwards at the face; 4 pixels out it is 2.8.
            return smoothEdge(std::fabs(y - 21) - along * 0.7f);
        }, solid({1, 1, 1}));
    }
    return c;
}

Canvas skinToneIcon() {
    Canvas c(kIcon, kIcon);
    c.paint(ellipse(20, 21, 13, 16), [](float x, float) {
        return x < 20 ? Rgb{1.0f, 0.88f, 0.8f} : Rgb{0.72f, 0.5f, 0.36f};
    });
    c.paint(ellipse(14.5f, 18, 1.6f, 1.6f), solid(kDark));
    c.paint(ellipse(25.5f, 18, 1.6f, 1.6f), solid(kDark));
    return c;
}

// ---- the compare control --------------------------------------------------------------------

Canvas compareIcon() {
    Canvas c(44, 44);
    c.paint(ellipse(22, 22, 18, 18), solid({1, 1, 1}));
    // The smaller disc is cut at the middle, leaving the left half white and a white rim three
    // pixels wide around the blue right half.
    c.paint([](float x, float y) { return x > 22 ? ellipse(22, 22, 15, 15)(x, y) : 0.0f; },
            solid({0.2f, 0.45f, 0.85f}));
    return c;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <resources folder>\n", argv[0]);
        return 2;
    }
    const std::string dir = std::string(argv[1]) + "/pages/";
    bool ok = true;
    // A failed write is reported and remembered in ok, but the remaining pictures are still
    // attempted.
    auto put = [&](const Canvas& c, const std::string& name) {
        if (!c.write(dir + name + ".png")) {
            std::fprintf(stderr, "cannot write %s%s.png\n", dir.c_str(), name.c_str());
            ok = false;
        }
    };
    // The position in this list is the filter type handed to the engine, so reordering it would
    // put pictures under the wrong names. The loop below counts the same twelve entries.
    const char* filters[] = {"none", "lomo1", "lomo2", "lomo3", "lomo4", "warm",
                             "cold", "sepia1", "sepia2", "sepia3", "bw", "vivid"};
    // The colour filters read their masks from the bundle.
    setenv("OMBRIX_BUNDLE_DIR", argv[1], 1);
    for (int i = 0; i < 12; ++i) {
        // Canvas has no default constructor, so c needs a starting picture; filtered() replaces it
        // with a new scene anyway.
        Canvas c = scene();
        if (!filtered(i, &c)) {
            std::fprintf(stderr, "the colour filter %d gave no picture\n", i);
            ok = false;
            continue;
        }
        put(c, std::string("filter_") + filters[i]);
        put(framed(c), std::string("filter_") + filters[i] + "_selected");
    }
    put(smoothIcon(), "beauty_smooth");
    // Twice the eye radius of the other face icons, on the same face width as the smooth-skin
    // icon.
    put(faceIcon(13, 3.2f), "beauty_big_eye");
    put(smallFaceIcon(), "beauty_small_face");
    put(skinToneIcon(), "beauty_skin_tone");
    put(compareIcon(), "compare");
    return ok ? 0 : 1;
}
