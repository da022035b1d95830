// Paints the skin filter's built-in face textures from the face mesh's own vertices and writes
// them packed as C++ (src/imaging/skinfilter/FaceTextureData.cpp):
//   tool_face_textures [output.cpp] [preview folder]
// With a preview folder, each byte plane is also written there as a PNG.
//
// The textures are painted in model space (x right, y up, square -256..255): texel (tx, ty) of a
// W x H texture sits at model (tx x 511 / W - 256, 255 - ty x 511 / H), which is where the mesh's
// built-in texture coordinates put it. The mask mesh maps each of its triangles affinely, so a
// shape painted around the mesh's eye, mouth and contour vertices follows them on every face.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "imaging/morph/FaceMeshData.h"
#include "imaging/skinfilter/FaceTextures.h"

namespace {

struct P {
    double x, y;
};

P vertex(int i) { return {pROMGeomData->pVertex[i * 3], pROMGeomData->pVertex[i * 3 + 1]}; }

std::vector<P> polygon(const std::vector<int>& ids) {
    std::vector<P> out;
    for (int i : ids) out.push_back(vertex(i));
    return out;
}

std::vector<int> range(int a, int b) {
    std::vector<int> r;
    if (a <= b)
        for (int i = a; i <= b; ++i) r.push_back(i);
    else
        for (int i = a; i >= b; --i) r.push_back(i);
    return r;
}

P centroid(const std::vector<P>& poly) {
    P c{0, 0};
    for (const P& p : poly) c.x += p.x, c.y += p.y;
    return {c.x / poly.size(), c.y / poly.size()};
}

// Grows (f > 1) or shrinks a polygon about its centroid, separately in x and y.
std::vector<P> scaled(std::vector<P> poly, double fx, double fy) {
    const P c = centroid(poly);
    for (P& p : poly) p = {c.x + (p.x - c.x) * fx, c.y + (p.y - c.y) * fy};
    return poly;
}

bool inside(const std::vector<P>& poly, double x, double y) {
    bool in = false;
    for (size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
        const P& a = poly[i];
        const P& b = poly[j];
        if ((a.y > y) != (b.y > y) && x < (b.x - a.x) * (y - a.y) / (b.y - a.y) + a.x) in = !in;
    }
    return in;
}

// A plane of floats 0..1 the size of one texture.
struct Plane {
    int w, h;
    std::vector<float> v;
    Plane(int w_, int h_) : w(w_), h(h_), v((size_t)w_ * h_, 0.f) {}
    float& at(int x, int y) { return v[(size_t)y * w + x]; }
    double mx(double tx) const { return tx * 511.0 / w - 256.0; }
    double my(double ty) const { return 255.0 - ty * 511.0 / h; }
};

// Coverage of a model-space shape, 4 x 4 samples a texel, combined by max.
template <class F>
void paint(Plane& p, F&& insideFn, float value = 1.f) {
    for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < p.w; ++x) {
            int n = 0;
            for (int sy = 0; sy < 4; ++sy)
                for (int sx = 0; sx < 4; ++sx)
                    if (insideFn(p.mx(x - 0.375 + 0.25 * sx), p.my(y - 0.375 + 0.25 * sy))) ++n;
            p.at(x, y) = std::max(p.at(x, y), value * n / 16.f);
        }
}

template <class F>
void erase(Plane& p, F&& insideFn) {
    for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < p.w; ++x) {
            int n = 0;
            for (int sy = 0; sy < 4; ++sy)
                for (int sx = 0; sx < 4; ++sx)
                    if (insideFn(p.mx(x - 0.375 + 0.25 * sx), p.my(y - 0.375 + 0.25 * sy))) ++n;
            p.at(x, y) *= 1.f - n / 16.f;
        }
}

// Separable Gaussian with sigma in texels; edges clamp.
void blur(Plane& p, double sigma) {
    const int r = (int)std::ceil(3 * sigma);
    std::vector<float> k(2 * r + 1);
    float sum = 0;
    for (int i = -r; i <= r; ++i) sum += k[i + r] = (float)std::exp(-0.5 * i * i / (sigma * sigma));
    for (float& f : k) f /= sum;
    std::vector<float> tmp(p.v.size());
    for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < p.w; ++x) {
            float s = 0;
            for (int i = -r; i <= r; ++i) s += k[i + r] * p.at(std::clamp(x + i, 0, p.w - 1), y);
            tmp[(size_t)y * p.w + x] = s;
        }
    for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < p.w; ++x) {
            float s = 0;
            for (int i = -r; i <= r; ++i) s += k[i + r] * tmp[(size_t)std::clamp(y + i, 0, p.h - 1) * p.w + x];
            p.at(x, y) = s;
        }
}

// Nothing within `margin` texels of the right and bottom edges: the grid sampler clamps there.
void clearMargins(Plane& p, int margin) {
    for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < p.w; ++x)
            if (x >= p.w - margin || y >= p.h - margin) p.at(x, y) = 0;
}

auto ellipse(P c, double rx, double ry) {
    return [=](double x, double y) {
        const double dx = (x - c.x) / rx, dy = (y - c.y) / ry;
        return dx * dx + dy * dy <= 1.0;
    };
}

// Soft spot: 1 in the middle, falling smoothly to 0 at the ellipse's edge.
void spot(Plane& p, P c, double rx, double ry) {
    for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < p.w; ++x) {
            const double dx = (p.mx(x) - c.x) / rx, dy = (p.my(y) - c.y) / ry;
            const double d2 = dx * dx + dy * dy;
            if (d2 < 1.0) p.at(x, y) = std::max(p.at(x, y), (float)std::pow(1.0 - d2, 1.5));
        }
}

// The shapes, all from mesh vertices (groups of the built-in mesh).
struct FaceShapes {
    std::vector<P> face;     // temple to temple over the forehead, down the jaw to the chin
    std::vector<P> neck;     // below the jaw, widening into the shoulders
    std::vector<P> eyeR, eyeL, mouth;
    P pupilR, pupilL;
    double eyeWidth;
    std::vector<P> lipGap;   // the line where the lips meet
    double faceHalfWidth;
};

FaceShapes shapes() {
    FaceShapes s;
    // Contour 60..75 runs down the subject's right (-x) side, 76..91 down the left; 141 is the
    // chin; the head arc 52..57, 92, 93, 43 crosses the forehead. The arc stands a little out
    // from the temples (hair), so it is pulled in by 10 %.
    std::vector<int> ids = range(60, 75);
    ids.push_back(141);
    for (int i : range(91, 76)) ids.push_back(i);
    std::vector<P> arc = polygon({53, 55, 57, 93, 43, 92, 56, 54, 52});
    s.face = polygon(ids);
    for (P& p : arc) s.face.push_back({p.x * 0.9, p.y - 6.0});

    // The neck is about two thirds as wide as the face at the temples and runs from under the
    // jaw into the shoulders, which spread over the last rows (the fitting stretches the bottom
    // of the model square far down the photo).
    const P chin = vertex(141);
    const P jawR = vertex(70), jawL = vertex(86);  // on the jaw, above the chin
    s.faceHalfWidth = std::fabs(vertex(76).x);
    const double neckHalf = 0.62 * s.faceHalfWidth;
    const double bottom = -243.0;
    s.neck = {{jawR.x * 0.9, jawR.y},          {jawL.x * 0.9, jawL.y},       {neckHalf, chin.y - 10},
              {neckHalf * 1.05, bottom + 40},  {neckHalf * 1.6, bottom + 22}, {200, bottom + 10},
              {232, bottom},                   {-232, bottom},               {-200, bottom + 10},
              {-neckHalf * 1.6, bottom + 22},  {-neckHalf * 1.05, bottom + 40}, {-neckHalf, chin.y - 10}};

    s.eyeR = polygon(range(0, 7));
    s.eyeL = polygon(range(8, 15));
    s.mouth = polygon(range(26, 37));
    s.pupilR = centroid(s.eyeR);
    s.pupilL = centroid(s.eyeL);
    s.eyeWidth = std::fabs(vertex(0).x - vertex(4).x);
    // Upper lip 26..32 (corner to corner), lower lip 32..37 back: the gap runs corner to corner
    // a third of the way from the upper lip's middle down to the lower lip's.
    const P c0 = vertex(26), c1 = vertex(32), up = vertex(29), low = vertex(35);
    s.lipGap = {c0, {0, up.y + (low.y - up.y) * 0.35}, c1};
    return s;
}

// Distance from (x, y) to the polyline.
double distToPolyline(const std::vector<P>& l, double x, double y) {
    double best = 1e30;
    for (size_t i = 0; i + 1 < l.size(); ++i) {
        const P a = l[i], b = l[i + 1];
        const double vx = b.x - a.x, vy = b.y - a.y;
        double t = ((x - a.x) * vx + (y - a.y) * vy) / (vx * vx + vy * vy);
        t = std::clamp(t, 0.0, 1.0);
        best = std::min(best, std::hypot(x - a.x - t * vx, y - a.y - t * vy));
    }
    return best;
}

void toBytes(const Plane& p, int byte, std::vector<unsigned char>& rgba) {
    for (size_t i = 0; i < p.v.size(); ++i)
        rgba[i * 4 + byte] = (unsigned char)std::clamp((int)std::lround(p.v[i] * 255.f), 0, 255);
}

std::vector<unsigned char> makeFace4(const FaceShapes& s) {
    const int W = kFace4Width, H = kFace4Height;
    std::vector<unsigned char> rgba((size_t)W * H * 4, 0);
    auto area = [&](Plane& p) {
        paint(p, [&](double x, double y) { return inside(s.face, x, y) || inside(s.neck, x, y); });
    };
    // Byte 0: skin area with eye and mouth holes, soft edges.
    Plane smooth(W, H);
    area(smooth);
    erase(smooth, [&](double x, double y) {
        return inside(scaled(s.eyeR, 1.35, 1.9), x, y) || inside(scaled(s.eyeL, 1.35, 1.9), x, y) ||
               inside(scaled(s.mouth, 1.08, 1.15), x, y);
    });
    blur(smooth, 2.0);
    clearMargins(smooth, 5);
    toBytes(smooth, 0, rgba);
    // Byte 1: the same area with a thin lip gap only.
    Plane tone(W, H);
    area(tone);
    erase(tone, [&](double x, double y) { return distToPolyline(s.lipGap, x, y) < 2.5; });
    blur(tone, 2.0);
    clearMargins(tone, 5);
    toBytes(tone, 1, rgba);
    // Byte 2: highlight zones.
    Plane hl(W, H);
    const double fw = s.faceHalfWidth;
    const P eyeMid{0, (s.pupilR.y + s.pupilL.y) / 2};
    const P noseTip = vertex(38), chin = vertex(113), forehead = vertex(96);
    spot(hl, {0, forehead.y - 8}, 0.6 * fw, 42);                            // forehead
    for (double y = noseTip.y; y <= eyeMid.y + 20; y += 2) spot(hl, {0, y}, 19, 18);  // nose bridge
    spot(hl, {s.pupilR.x - 6, s.pupilR.y - 42}, 46, 26);                     // cheeks below the eyes
    spot(hl, {s.pupilL.x + 6, s.pupilL.y - 42}, 46, 26);
    spot(hl, {0, chin.y + 6}, 44, 24);                                       // chin
    blur(hl, 1.0);
    clearMargins(hl, 5);
    toBytes(hl, 2, rgba);
    // Byte 3: the pupils, hard edged and small: AutoFaceColor counts any of them that falls into
    // its sampling area as skin.
    Plane pupils(W, H);
    const double pr = 0.06 * s.eyeWidth;
    paint(pupils, ellipse(s.pupilR, pr, pr));
    paint(pupils, ellipse(s.pupilL, pr, pr));
    for (float& v : pupils.v) v = v >= 0.5f ? 1.f : 0.f;
    toBytes(pupils, 3, rgba);
    return rgba;
}

std::vector<unsigned char> makeFaceAging(const FaceShapes& s) {
    const int W = kFaceAgingWidth, H = kFaceAgingHeight;
    std::vector<unsigned char> rgba((size_t)W * H * 4, 0);
    // Wrinkle relief: furrows (dark) with a lit upper edge, around mid-grey.
    std::vector<std::vector<P>> lines;
    const double fw = s.faceHalfWidth;
    const P forehead = vertex(96);
    for (int k = 0; k < 3; ++k) {  // forehead lines
        std::vector<P> l;
        const double y = forehead.y - 14 + 13 * k;
        for (double x = -0.5 * fw; x <= 0.5 * fw + 1e-9; x += 0.1 * fw) l.push_back({x, y + 5 * std::cos(x / fw * 3.0)});
        lines.push_back(l);
    }
    for (int side = -1; side <= 1; side += 2) {
        const P outer = vertex(side < 0 ? 0 : 8);
        for (int k = -1; k <= 1; ++k)  // crow's feet
            lines.push_back({{outer.x + side * 6, outer.y + 3 * k}, {outer.x + side * 24, outer.y + 10 * k - 2}});
        const P wing = vertex(side < 0 ? 44 : 45), corner = vertex(side < 0 ? 26 : 32);  // nasolabial folds
        lines.push_back({{wing.x + side * 4, wing.y + 6},
                         {(wing.x + corner.x) / 2 + side * 14, (wing.y + corner.y) / 2},
                         {corner.x + side * 10, corner.y - 10}});
    }
    Plane dark(W, H), lit(W, H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const double mx = dark.mx(x), my = dark.my(y);
            double dd = 1e30, dl = 1e30;
            for (const auto& l : lines) {
                dd = std::min(dd, distToPolyline(l, mx, my));
                dl = std::min(dl, distToPolyline(l, mx, my - 2.5));
            }
            dark.at(x, y) = (float)std::exp(-dd * dd / 4.0);
            lit.at(x, y) = (float)std::exp(-dl * dl / 4.0);
        }
    Plane oval(W, H);
    paint(oval, [&](double x, double y) { return inside(s.face, x, y); });
    blur(oval, 6.0);
    clearMargins(oval, 10);
    Plane eyes(W, H);
    const double pr = 0.06 * s.eyeWidth;
    paint(eyes, ellipse(s.pupilR, pr, pr));
    paint(eyes, ellipse(s.pupilL, pr, pr));
    for (size_t i = 0; i < dark.v.size(); ++i) {
        const int x = (int)(i % W), y = (int)(i / W);
        const bool margin = x >= W - 10 || y >= H - 10;
        const float relief = margin ? 0.f : oval.v[i] * (0.6f * lit.v[i] - dark.v[i]);
        rgba[i * 4 + 0] = (unsigned char)std::clamp((int)std::lround(128 + 90 * relief), 0, 255);
        rgba[i * 4 + 1] = (unsigned char)std::clamp((int)std::lround(128 + 70 * relief), 0, 255);
        rgba[i * 4 + 2] = (unsigned char)std::clamp((int)std::lround(oval.v[i] * 255), 0, 255);
        rgba[i * 4 + 3] = eyes.v[i] >= 0.5f ? 255 : 0;
    }
    return rgba;
}

// Inverse of UnpackFaceTexture.
std::vector<unsigned char> pack(const std::vector<unsigned char>& rgba, int w, int h) {
    std::vector<unsigned char> out;
    for (int plane = 0; plane < 4; ++plane) {
        std::vector<unsigned char> d((size_t)w * h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const unsigned char v = rgba[((size_t)y * w + x) * 4 + plane];
                const unsigned char a = y ? rgba[((size_t)(y - 1) * w + x) * 4 + plane] : 0;
                d[(size_t)y * w + x] = (unsigned char)(v - a);
            }
        size_t i = 0;
        std::vector<unsigned char> lit;
        auto flush = [&] {
            for (size_t k = 0; k < lit.size(); k += 128) {
                const size_t n = std::min<size_t>(128, lit.size() - k);
                out.push_back((unsigned char)(n - 1));
                out.insert(out.end(), lit.begin() + k, lit.begin() + k + n);
            }
            lit.clear();
        };
        while (i < d.size()) {
            size_t run = 1;
            while (i + run < d.size() && run < 130 && d[i + run] == d[i]) ++run;
            if (run >= 3) {
                flush();
                out.push_back((unsigned char)(run + 125));
                out.push_back(d[i]);
                i += run;
            } else {
                lit.push_back(d[i]);
                ++i;
            }
        }
        flush();
    }
    return out;
}

void writeArray(FILE* f, const char* name, const std::vector<unsigned char>& data) {
    std::fprintf(f, "alignas(4) const unsigned char %s[] = {\n", name);
    for (size_t i = 0; i < data.size(); ++i) {
        std::fprintf(f, "%s%u,", i % 24 == 0 ? "    " : "", data[i]);
        if (i % 24 == 23 || i + 1 == data.size()) std::fprintf(f, "\n");
    }
    std::fprintf(f, "};\nconst std::size_t %sSize = sizeof(%s);\n\n", name, name);
}

void preview(const std::string& dir, const char* name, const std::vector<unsigned char>& rgba, int w, int h) {
    for (int b = 0; b < 4; ++b) {
        cv::Mat m(h, w, CV_8UC1);
        for (int i = 0; i < w * h; ++i) m.data[i] = rgba[(size_t)i * 4 + b];
        cv::imwrite(dir + "/" + name + "_byte" + std::to_string(b) + ".png", m);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::string outPath =
        argc > 1 ? argv[1] : std::string(OMBRIX_SOURCE_DIR) + "/src/imaging/skinfilter/FaceTextureData.cpp";
    const FaceShapes s = shapes();
    const auto face4 = makeFace4(s);
    const auto aging = makeFaceAging(s);
    const auto p4 = pack(face4, kFace4Width, kFace4Height);
    const auto pa = pack(aging, kFaceAgingWidth, kFaceAgingHeight);
    // Check the round trip before writing anything.
    std::vector<unsigned char> back4(face4.size()), backA(aging.size());
    if (!UnpackFaceTexture(p4.data(), p4.size(), kFace4Width, kFace4Height, back4.data()) || back4 != face4 ||
        !UnpackFaceTexture(pa.data(), pa.size(), kFaceAgingWidth, kFaceAgingHeight, backA.data()) || backA != aging) {
        std::fprintf(stderr, "packing round trip failed\n");
        return 1;
    }
    FILE* f = std::fopen(outPath.c_str(), "w");
    if (!f) {
        std::fprintf(stderr, "cannot write %s\n", outPath.c_str());
        return 1;
    }
    std::fprintf(f,
                 "// Generated by tools/face_textures from the face mesh's vertices; do not edit.\n"
                 "// Packed as described in FaceTextures.h.\n"
                 "#include \"imaging/skinfilter/FaceTextures.h\"\n\n");
    writeArray(f, "kFace4Packed", p4);
    writeArray(f, "kFaceAgingPacked", pa);
    std::fclose(f);
    if (argc > 2) {
        preview(argv[2], "Face4", face4, kFace4Width, kFace4Height);
        preview(argv[2], "FaceAging", aging, kFaceAgingWidth, kFaceAgingHeight);
    }
    std::printf("wrote %s: Face4 %zu bytes, FaceAging %zu bytes packed\n", outPath.c_str(), p4.size(), pa.size());
    return 0;
}
