// Draws the pictures of the about screen and the promotion dialog into the bundle:
// About.png (the about page), whiteButton.png / blueButton.png (link button backgrounds,
// stretched by the screen beyond their 12-point left cap) and the two check-box images.
//     tool_sharing_art <resources folder>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "platform/graphics/Image.h"

namespace {

// Components run from 0 to 1. A colour handed to the canvas carries its alpha separately, while
// the pixels the canvas stores are premultiplied by it.
struct Rgba {
    float r, g, b, a;
};

// Pixels lie row by row and start fully transparent. Each paint call goes over what is already
// there, so shapes must be drawn from back to front.
class Canvas {
public:
    Canvas(int w, int h) : w_(w), h_(h), px_(std::size_t(w) * std::size_t(h), Rgba{0, 0, 0, 0}) {}

    // Paints colour(x, y) where inside(x, y) holds, 4 x 4 samples a pixel for smooth edges.
    void paint(const std::function<bool(float, float)>& inside, const std::function<Rgba(float, float)>& colour) {
        for (int y = 0; y < h_; ++y)
            for (int x = 0; x < w_; ++x) {
                // The samples sit at 0.125, 0.375, 0.625 and 0.875 of the pixel on both axes. With
                // 8 of the 16 inside, the colour is blended at half strength.
                int hits = 0;
                for (int sy = 0; sy < 4; ++sy)
                    for (int sx = 0; sx < 4; ++sx)
                        hits += inside(float(x) + (float(sx) + 0.5f) / 4, float(y) + (float(sy) + 0.5f) / 4);
                if (!hits) continue;
                // The colour is taken once, at the pixel's centre, so only the edges given by
                // inside are smoothed; a sharp step within colour would come out jagged.
                Rgba c = colour(float(x) + 0.5f, float(y) + 0.5f);
                blend(x, y, c, float(hits) / 16);
            }
    }
    void fill(const std::function<bool(float, float)>& inside, Rgba c) {
        paint(inside, [c](float, float) { return c; });
    }

    bool write(const std::string& path) const {
        std::vector<std::uint8_t> rgba(px_.size() * 4);
        for (std::size_t i = 0; i < px_.size(); ++i) {
            const Rgba& p = px_[i];  // premultiplied already
            // Clamping comes before the narrowing cast, which would otherwise wrap a value
            // slightly above 1 round to a dark one. A component of 0.5 becomes 127.5 and rounds to
            // 128.
            rgba[i * 4 + 0] = std::uint8_t(std::lround(std::clamp(p.r, 0.f, 1.f) * 255));
            rgba[i * 4 + 1] = std::uint8_t(std::lround(std::clamp(p.g, 0.f, 1.f) * 255));
            rgba[i * 4 + 2] = std::uint8_t(std::lround(std::clamp(p.b, 0.f, 1.f) * 255));
            rgba[i * 4 + 3] = std::uint8_t(std::lround(std::clamp(p.a, 0.f, 1.f) * 255));
        }
        auto img = plat::Image::fromRGBA(w_, h_, std::move(rgba));
        std::string error;
        if (!img || !img->writePNG(path, &error)) {
            std::fprintf(stderr, "cannot write %s: %s\n", path.c_str(), error.c_str());
            return false;
        }
        return true;
    }

private:
    // Source-over blending with a premultiplied result. White at coverage 0.5 on an empty pixel
    // stores 0.5 in all four components; on opaque black it gives mid grey with alpha still 1.
    void blend(int x, int y, Rgba c, float coverage) {
        Rgba& d = px_[std::size_t(y) * std::size_t(w_) + std::size_t(x)];
        const float a = c.a * coverage;
        d.r = c.r * a + d.r * (1 - a);
        d.g = c.g * a + d.g * (1 - a);
        d.b = c.b * a + d.b * (1 - a);
        d.a = a + d.a * (1 - a);
    }
    int w_, h_;
    std::vector<Rgba> px_;
};

// Clamping the point to the rectangle inset by r finds the nearest corner centre, or the nearest
// point straight across from an edge. For a 10 x 10 square at the origin with r = 2, the point
// (0.5, 0.5) is measured from (2, 2): 4.5 > 4, so it is outside. r must not exceed half the
// shorter side, or the clamp bounds cross.
auto roundedRect(float x0, float y0, float x1, float y1, float r) {
    return [=](float x, float y) {
        if (x < x0 || x > x1 || y < y0 || y > y1) return false;
        const float cx = std::clamp(x, x0 + r, x1 - r), cy = std::clamp(y, y0 + r, y1 - r);
        return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r;
    };
}

auto ring(float cx, float cy, float inner, float outer) {
    return [=](float x, float y) {
        const float d = std::hypot(x - cx, y - cy);
        return d >= inner && d <= outer;
    };
}

// Distance of a point from a segment.
float segmentDistance(float x, float y, float ax, float ay, float bx, float by) {
    const float dx = bx - ax, dy = by - ay;
    // t is the projection onto the segment, held to its ends. From (0, 0) to (10, 0), the point
    // (13, 4) gives 1.3, clamped to 1, and a distance of 5. The two ends must differ, or this
    // divides by zero.
    const float t = std::clamp(((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy), 0.f, 1.f);
    return std::hypot(x - (ax + t * dx), y - (ay + t * dy));
}

Rgba mix(Rgba a, Rgba b, float t) {
    t = std::clamp(t, 0.f, 1.f);
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

Rgba hex(unsigned v, float a = 1) { return {float((v >> 16) & 255) / 255, float((v >> 8) & 255) / 255, float(v & 255) / 255, a}; }

// A 5 x 7 block font for the name.
const std::array<const char*, 7>& glyph(char c) {
    // Rows run from top to bottom and '1' marks a filled cell. The tables are static so that the
    // returned reference outlives the call.
    static const std::array<const char*, 7> O{"01110", "10001", "10001", "10001", "10001", "10001", "01110"};
    static const std::array<const char*, 7> M{"10001", "11011", "10101", "10101", "10001", "10001", "10001"};
    static const std::array<const char*, 7> B{"11110", "10001", "10001", "11110", "10001", "10001", "11110"};
    static const std::array<const char*, 7> R{"11110", "10001", "10001", "11110", "10100", "10010", "10001"};
    static const std::array<const char*, 7> I{"01110", "00100", "00100", "00100", "00100", "00100", "01110"};
    static const std::array<const char*, 7> X{"10001", "10001", "01010", "00100", "01010", "10001", "10001"};
    switch (c) {
    case 'O': return O;
    case 'M': return M;
    case 'B': return B;
    case 'R': return R;
    case 'I': return I;
    // This serves 'X' itself and any character without a case, so a new letter needs its own table
    // and case or it is drawn as X.
    default: return X;
    }
}

bool drawAbout(const std::string& dir) {
    const int W = 320, H = 700;
    Canvas c(W, H);
    // This opaque background covers the whole canvas, so the translucent shapes drawn later leave
    // the alpha at 1.
    c.paint([](float, float) { return true; },
            [](float, float y) { return mix(hex(0x0d1118), hex(0x1d2a40), y / 700.f); });
    // The lens: a ring, an iris and a light spot.
    const float cx = 160, cy = 130;
    // The gradient spans the ring's outer diameter, 148: it is 0 at the top edge, cy - 74, and 1
    // at the bottom.
    c.paint(ring(cx, cy, 58, 74), [&](float, float y) { return mix(hex(0xd8dee8), hex(0x7f8aa0), (y - cy + 74) / 148); });
    c.paint([&](float x, float y) { return std::hypot(x - cx, y - cy) < 58; },
            [&](float x, float y) { return mix(hex(0x3c6fd0), hex(0x0b1a3a), std::hypot(x - cx, y - cy) / 58); });
    c.fill(ring(cx, cy, 26, 30), hex(0x9fc0ff, 0.8f));
    c.fill([&](float x, float y) { return std::hypot(x - cx, y - cy) < 14; }, hex(0x050a14));
    c.fill([&](float x, float y) { return std::hypot(x - (cx - 20), y - (cy - 22)) < 9; }, hex(0xffffff, 0.75f));
    // The name in block letters.
    const char* name = "OMBRIX";
    const float cell = 5, gap = 10, letterW = 5 * cell;
    // Six letters of 25 and five gaps of 10 make 200, so the name starts at x = 60 and ends at
    // 260, the same span as the rule below it. The count of six is fixed here and must follow the
    // length of name.
    const float x0 = (float(W) - (6 * letterW + 5 * gap)) / 2, y0 = 228;
    for (int i = 0; name[i]; ++i) {
        const auto& g = glyph(name[i]);
        const float lx = x0 + float(i) * (letterW + gap);
        c.fill(
            [&](float x, float y) {
                // Flooring before the cast matters left of and above the letter: -0.4 would
                // truncate to cell 0 and widen the glyph, whereas floor gives -1, which the range
                // check rejects.
                const int col = int(std::floor((x - lx) / cell)), row = int(std::floor((y - y0) / cell));
                return col >= 0 && col < 5 && row >= 0 && row < 7 && g[std::size_t(row)][col] == '1';
            },
            hex(0xf2f5fa));
    }
    // A thin rule under the name, and one above the version text.
    c.fill(roundedRect(60, 280, 260, 282, 1), hex(0x5b7bb8, 0.8f));
    c.fill(roundedRect(40, 592, 280, 593, 0.5f), hex(0x5b7bb8, 0.5f));
    return c.write(dir + "/About.png");
}

bool drawButton(const std::string& path, Rgba top, Rgba bottom, Rgba border) {
    // A width of 25 leaves one column to stretch between two caps of 12. The rounded corners end
    // at 8.5, inside the caps, so stretching does not distort them.
    const int W = 25, H = 30;
    Canvas c(W, H);
    c.fill(roundedRect(0.5f, 0.5f, W - 0.5f, H - 0.5f, 8), border);
    // Inset by 1 with the radius also reduced by 1, the face shares its corner centres with the
    // border shape beneath, which leaves an outline of even width.
    c.paint(roundedRect(1.5f, 1.5f, W - 1.5f, H - 1.5f, 7), [&](float, float y) { return mix(top, bottom, y / H); });
    return c.write(path);
}

bool drawCheckBox(const std::string& path, bool checked) {
    const int S = 30;
    Canvas c(S, S);
    c.fill(roundedRect(3, 3, 27, 27, 5), hex(0x8a94a6));
    c.paint(roundedRect(5, 5, 25, 25, 3.5f), [](float, float y) { return mix(hex(0xffffff), hex(0xdde3ec), y / 30); });
    if (checked) {
        c.fill(
            [](float x, float y) {
                // Both strokes meet at (13.5, 20.5) and are tested as one shape, so the joint is
                // rounded and is not blended twice. The limit is half the stroke's thickness of
                // 4.8.
                return segmentDistance(x, y, 9, 15.5f, 13.5f, 20.5f) < 2.4f ||
                       segmentDistance(x, y, 13.5f, 20.5f, 22, 9) < 2.4f;
            },
            hex(0x2e9c3f));
    }
    return c.write(path);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <resources folder>\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    bool ok = drawAbout(dir);
    // The draw call stands before && ok so that it still runs after an earlier failure; one
    // unwritable picture does not keep the others from being made, but the exit code becomes 1.
    ok = drawButton(dir + "/whiteButton.png", hex(0xffffff), hex(0xd9dde4), hex(0x8f97a6)) && ok;
    ok = drawButton(dir + "/blueButton.png", hex(0x6fa3ff), hex(0x2456c8), hex(0x1b3f8f)) && ok;
    ok = drawCheckBox(dir + "/checkbox_uncheck.png", false) && ok;
    ok = drawCheckBox(dir + "/checkbox_check.png", true) && ok;
    return ok ? 0 : 1;
}
