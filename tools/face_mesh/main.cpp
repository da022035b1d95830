// Builds the built-in face mesh of the morph engine from a parametric frontal face and writes it
// as constexpr C++ (src/imaging/morph/FaceMeshData.cpp):
//   tool_face_mesh [output.cpp]
//
// Model space: x to the right, y upward, the model square -256..255 on both axes. The face is a
// mean frontal face in a frame where the temples sit at x = +-160, y = 0 (eye height), placed in
// the square by a scale of 0.9 and a lift of 80. "_l" is the subject's left (image right, +x).
//
// Vertex layout (fixed by the engine's groups):
//   0-7 eye_r, 8-15 eye_l (outer corner, upper lid outer->inner, inner corner, lower lid)
//   16-20 brow_r, 21-25 brow_l (outer -> inner end)
//   26-37 mouth (outer lip: corner, upper lip, corner, lower lip)
//   38-42, 44-51 nose (lower nose: tip, wings, nostril base)
//   43 forehead top (face_t), 58 / 59 outer head points (face_r / face_l), 141 chin (face_b)
//   60-91 contour (jaw and cheek outline, temple down to beside the chin, right side first)
//   52-57, 92-113 further face points (forehead, cheeks, nose bridge, chin)
//   114-140, 142 boundary of the model square (bottom row 120, 121, 123-126, 128 at y = -256)
// The triangle list is the Delaunay triangulation of all vertices; the mask mesh the Delaunay
// triangulation of boundary, contour, eyes, head outline and chin. Both wind counter-clockwise
// in model space (y up), which is clockwise in image pixels (y down): the side the skin filter's
// cull sign of -1 keeps.
#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr int kVertexCount = 143;
constexpr int kTriangleCount = 256;
constexpr int kMaskTriangleCount = 146;

struct P {
    double x = 0, y = 0;
};

std::array<P, kVertexCount> g_v;
std::array<bool, kVertexCount> g_set{};

// Mean-face frame (temples at +-160, y up) to model space.
P face(double x, double y) { return {0.9 * x, 0.9 * y + 80.0}; }

void put(int i, P p) {
    if (i < 0 || i >= kVertexCount || g_set[i]) {
        std::fprintf(stderr, "vertex %d placed twice or out of range\n", i);
        std::exit(1);
    }
    g_v[i] = p;
    g_set[i] = true;
}

// Places a point given for the subject's right side (-x) and its mirror image.
void putPair(int right, int left, double x, double y) {
    put(right, face(-std::fabs(x), y));
    put(left, face(std::fabs(x), y));
}

std::vector<int> range(int a, int b) {  // inclusive
    std::vector<int> r;
    for (int i = a; i <= b; ++i) r.push_back(i);
    return r;
}

// Jaw outline of the mean face, temple (t = 0) to chin (t = 8), right side.
P jaw(double t) {
    static const double jx[9] = {-160, -158, -153, -145, -130, -105, -75, -40, 0};
    static const double jy[9] = {0, -42, -84, -126, -165, -200, -229, -253, -260};
    int i = std::min(7, static_cast<int>(t));
    double f = t - i;
    // Catmull-Rom through the tabulated points.
    auto at = [&](int k, const double* a) {
        k = std::clamp(k, 0, 8);
        return a[k];
    };
    auto cr = [&](const double* a) {
        double p0 = at(i - 1, a), p1 = at(i, a), p2 = at(i + 1, a), p3 = at(i + 2, a);
        return 0.5 * ((2 * p1) + (-p0 + p2) * f + (2 * p0 - 5 * p1 + 4 * p2 - p3) * f * f +
                      (-p0 + 3 * p1 - 3 * p2 + p3) * f * f * f);
    };
    return {cr(jx), cr(jy)};
}

std::vector<int> g_eyeR, g_eyeL, g_browR, g_browL, g_mouth, g_nose, g_face, g_boundary,
    g_contour, g_headArc;

void buildVertices() {
    // Eyes: outer corner, upper lid (outer, middle, inner), inner corner, lower lid (inner,
    // middle, outer).
    const double eye[8][2] = {{97, 3},  {88, 10}, {69, 15}, {50, 9},
                              {41, 0},  {50, -4}, {70, -6}, {88, -3}};
    for (int k = 0; k < 8; ++k) putPair(k, 8 + k, eye[k][0], eye[k][1]);
    g_eyeR = range(0, 7);
    g_eyeL = range(8, 15);
    // Brows, outer end to inner end.
    const double brow[5][2] = {{127, 34}, {108, 50}, {82, 54}, {55, 50}, {30, 39}};
    for (int k = 0; k < 5; ++k) putPair(16 + k, 21 + k, brow[k][0], brow[k][1]);
    g_browR = range(16, 20);
    g_browL = range(21, 25);
    // Mouth, outer lip: right corner, upper lip to the left corner, lower lip back.
    const double mouth[12][2] = {{-63, -148}, {-38, -139}, {-16, -135}, {0, -138},
                                 {16, -135},  {38, -139},  {63, -148},  {42, -170},
                                 {20, -179},  {0, -181},   {-20, -179}, {-42, -170}};
    for (int k = 0; k < 12; ++k) put(26 + k, face(mouth[k][0], mouth[k][1]));
    g_mouth = range(26, 37);
    // Lower nose: tip, upper wings, wings, nostril base.
    const int noseIdx[13] = {38, 39, 40, 41, 42, 44, 45, 46, 47, 48, 49, 50, 51};
    const double nose[13][2] = {{0, -76},   {-20, -60}, {20, -60},  {-36, -64}, {36, -64},
                                {-40, -82}, {40, -82},  {-28, -96}, {28, -96},  {-14, -101},
                                {14, -101}, {0, -106},  {0, -58}};
    for (int k = 0; k < 13; ++k) put(noseIdx[k], face(nose[k][0], nose[k][1]));
    g_nose.assign(noseIdx, noseIdx + 13);

    // Head outline from the outer head points over the forehead top.
    put(43, face(0, 160));
    putPair(58, 59, 184, 20);
    putPair(52, 53, 176, 70);
    putPair(54, 55, 150, 115);
    putPair(56, 57, 105, 145);
    putPair(92, 93, 55, 157);
    g_headArc = {58, 52, 54, 56, 92, 43, 93, 57, 55, 53, 59};
    put(141, face(0, -260));
    // Contour: 16 points a side from the temple down to beside the chin.
    for (int k = 0; k < 16; ++k) {
        P j = jaw(0.5 * k);
        put(60 + k, face(j.x, j.y));
        put(76 + k, face(-j.x, j.y));
        g_contour.push_back(60 + k);
    }
    for (int k = 0; k < 16; ++k) g_contour.push_back(76 + k);
    // Further face points.
    putPair(94, 95, 100, 100);   // forehead
    putPair(96, 97, 35, 110);    // forehead, middle
    put(98, face(0, 40));        // between the brows
    put(99, face(0, 6));         // nose bridge, eye height
    put(100, face(0, -25));      // nose bridge
    putPair(101, 102, 70, -30);  // below the eyes
    putPair(103, 104, 115, -60); // cheeks
    putPair(105, 106, 95, -105); // cheeks, lower
    putPair(107, 108, 55, -115); // beside the nostrils
    putPair(109, 110, 100, -155);// beside the mouth
    putPair(111, 112, 45, -215); // chin
    put(113, face(0, -212));     // chin, middle

    // Boundary of the model square.
    const double lo = -256, hi = 255, step = 511.0 / 8.0;
    const int leftIdx[7] = {122, 114, 115, 116, 117, 118, 119};     // bottom to top
    const int topIdx[7] = {129, 130, 131, 132, 133, 134, 135};      // left to right
    const int rightIdx[7] = {136, 137, 138, 139, 140, 142, 127};    // top to bottom
    const int bottomIdx[7] = {120, 121, 123, 124, 125, 126, 128};   // left to right
    const double rowX[7] = {lo, -170, -85, 0, 85, 170, hi};
    for (int k = 0; k < 7; ++k) {
        put(leftIdx[k], {lo, lo + step * (k + 1)});
        put(rightIdx[k], {hi, hi - step * (k + 1)});
        put(topIdx[k], {rowX[k], hi});
        put(bottomIdx[k], {rowX[k], lo});
    }
    // Outline order: top left to right, right side down, bottom right to left, left side up.
    for (int i : topIdx) g_boundary.push_back(i);
    for (int i : rightIdx) g_boundary.push_back(i);
    for (int k = 6; k >= 0; --k) g_boundary.push_back(bottomIdx[k]);
    for (int i : leftIdx) g_boundary.push_back(i);

    for (int i = 0; i < kVertexCount; ++i) {
        if (!g_set[i]) {
            std::fprintf(stderr, "vertex %d not placed\n", i);
            std::exit(1);
        }
    }
    std::set<int> b(g_boundary.begin(), g_boundary.end());
    for (int i = 0; i < kVertexCount; ++i)
        if (!b.count(i)) g_face.push_back(i);
}

// ---------------------------------------------------------------------------------------------
// Delaunay triangulation (Bowyer-Watson). Mirror-symmetric point sets are full of cocircular
// quadruples, so interior points are shifted by a tiny fixed amount for the in-circle tests only.

struct Tri {
    int a, b, c;
};

double cross(const P& a, const P& b, const P& c) {
    return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

bool inCircle(const P& a, const P& b, const P& c, const P& d) {  // a, b, c counter-clockwise
    double ax = a.x - d.x, ay = a.y - d.y, bx = b.x - d.x, by = b.y - d.y, cx = c.x - d.x,
           cy = c.y - d.y;
    double det = (ax * ax + ay * ay) * (bx * cy - cx * by) - (bx * bx + by * by) * (ax * cy - cx * ay) +
                 (cx * cx + cy * cy) * (ax * by - bx * ay);
    return det > 0;
}

std::vector<Tri> delaunay(const std::vector<int>& ids, const std::set<int>& onHull) {
    std::vector<P> pts(kVertexCount + 3);
    for (int i : ids) {
        pts[i] = g_v[i];
        if (!onHull.count(i)) {  // deterministic jitter, well below a model unit
            pts[i].x += 1e-4 * std::sin(i * 12.9898);
            pts[i].y += 1e-4 * std::cos(i * 78.233);
        }
    }
    const int s0 = kVertexCount, s1 = kVertexCount + 1, s2 = kVertexCount + 2;
    pts[s0] = {-1e5, -1e5};
    pts[s1] = {1e5, -1e5};
    pts[s2] = {0, 1e5};
    std::vector<Tri> tris = {{s0, s1, s2}};
    for (int id : ids) {
        std::vector<Tri> keep;
        std::map<std::pair<int, int>, int> edges;
        for (const Tri& t : tris) {
            if (inCircle(pts[t.a], pts[t.b], pts[t.c], pts[id])) {
                int e[3][2] = {{t.a, t.b}, {t.b, t.c}, {t.c, t.a}};
                for (auto& ed : e) edges[{std::min(ed[0], ed[1]), std::max(ed[0], ed[1])}]++;
            } else {
                keep.push_back(t);
            }
        }
        for (const Tri& t : tris) {
            if (!inCircle(pts[t.a], pts[t.b], pts[t.c], pts[id])) continue;
            int e[3][2] = {{t.a, t.b}, {t.b, t.c}, {t.c, t.a}};
            for (auto& ed : e) {
                if (edges[{std::min(ed[0], ed[1]), std::max(ed[0], ed[1])}] == 1)
                    keep.push_back({ed[0], ed[1], id});  // keeps counter-clockwise order
            }
        }
        tris.swap(keep);
    }
    std::vector<Tri> out;
    for (const Tri& t : tris) {
        if (t.a >= kVertexCount || t.b >= kVertexCount || t.c >= kVertexCount) continue;
        Tri r = t;
        if (cross(g_v[r.a], g_v[r.b], g_v[r.c]) < 0) std::swap(r.b, r.c);
        out.push_back(r);
    }
    // Stable order: by centroid, top rows first, then left to right.
    std::sort(out.begin(), out.end(), [](const Tri& p, const Tri& q) {
        double py = g_v[p.a].y + g_v[p.b].y + g_v[p.c].y, qy = g_v[q.a].y + g_v[q.b].y + g_v[q.c].y;
        if (std::fabs(py - qy) > 1e-9) return py > qy;
        return g_v[p.a].x + g_v[p.b].x + g_v[p.c].x < g_v[q.a].x + g_v[q.b].x + g_v[q.c].x;
    });
    return out;
}

void checkMesh(const std::vector<Tri>& tris, int expected, const char* name) {
    if (static_cast<int>(tris.size()) != expected) {
        std::fprintf(stderr, "%s: %zu triangles, expected %d\n", name, tris.size(), expected);
        std::exit(1);
    }
    double area = 0;
    std::map<std::pair<int, int>, int> directed;
    for (const Tri& t : tris) {
        double a = cross(g_v[t.a], g_v[t.b], g_v[t.c]);
        if (a <= 1.0) {
            std::fprintf(stderr, "%s: degenerate or clockwise triangle %d %d %d\n", name, t.a, t.b, t.c);
            std::exit(1);
        }
        area += 0.5 * a;
        int e[3][2] = {{t.a, t.b}, {t.b, t.c}, {t.c, t.a}};
        for (auto& ed : e) {
            if (directed[{ed[0], ed[1]}]++) {
                std::fprintf(stderr, "%s: edge %d-%d used twice in one direction\n", name, ed[0], ed[1]);
                std::exit(1);
            }
        }
    }
    if (std::fabs(area - 511.0 * 511.0) > 1e-6 * 511 * 511) {
        std::fprintf(stderr, "%s: area %.3f does not cover the square\n", name, area);
        std::exit(1);
    }
}

// ---------------------------------------------------------------------------------------------
// Morph targets: each moves the face vertices nearest to a focus by a smooth field, in fractions
// of the face size (x of the face width, y of the face height).

struct Target {
    std::vector<int> idx;
    std::vector<P> delta;
};


enum Field { Shift, Spread, Raise, Pinch };

// kind: Shift moves by (ax, ay), mirrored in x (dx keeps the vertex side's sign);
// Spread moves away from the focus by a x the offset; Pinch toward the focus line x = 0.
Target makeTarget(int count, P focus, Field kind, double ax, double ay) {
    std::vector<std::pair<double, int>> d;
    for (int i : g_face) {
        P v = g_v[i];
        double dx = std::fabs(v.x) - std::fabs(focus.x), dy = v.y - focus.y;
        d.push_back({dx * dx + dy * dy + 1e-6 * i, i});  // both sides at once for a side focus
    }
    std::sort(d.begin(), d.end());
    Target t;
    double rmax = std::sqrt(d[count - 1].first) + 8.0;
    for (int k = 0; k < count; ++k) {
        int i = d[k].second;
        P v = g_v[i];
        double r = std::sqrt(d[k].first);
        double w = 1.0 - (r / rmax) * (r / rmax);
        double side = v.x < -1e-9 ? -1.0 : (v.x > 1e-9 ? 1.0 : 0.0);
        P m;
        switch (kind) {
            case Shift: m = {side * ax * w, ay * w}; break;
            case Spread:
                m = {ax * w * (std::fabs(v.x) - std::fabs(focus.x)) * side / 40.0,
                     ay * w * (v.y - focus.y) / 40.0};
                break;
            case Raise: m = {0, ay * w * (1.0 - std::min(1.0, std::fabs(v.x) / 120.0))}; break;
            case Pinch: m = {-side * ax * w, ay * w}; break;
        }
        t.idx.push_back(i);
        t.delta.push_back({std::round(m.x * 1e4) / 1e4, std::round(m.y * 1e4) / 1e4});
    }
    std::vector<int> order(t.idx.size());
    for (size_t k = 0; k < order.size(); ++k) order[k] = static_cast<int>(k);
    std::sort(order.begin(), order.end(), [&](int p, int q) { return t.idx[p] < t.idx[q]; });
    Target s;
    for (int k : order) {
        s.idx.push_back(t.idx[k]);
        s.delta.push_back(t.delta[k]);
    }
    return s;
}

// Target 24: the fuller face (applied with a negative weight it thins the face): the jaw and
// cheek outline outwards by up to 5 % of the face width, cheeks and chin a little.
Target thinFaceTarget() {
    Target t;
    auto add = [&](int i, double dx, double dy) {
        t.idx.push_back(i);
        t.delta.push_back({std::round(dx * 1e4) / 1e4, std::round(dy * 1e4) / 1e4});
    };
    for (int k = 0; k < 16; ++k) {
        // Strongest along the jaw (k ~ 6..11), fading to the temple and beside the chin.
        double s = std::sin(3.14159265358979 * (k + 1) / 17.0);
        double dx = 0.05 * s * s;
        double dy = -0.006 * s * (k / 15.0);
        add(60 + k, -dx, dy);
        add(76 + k, dx, dy);
    }
    add(103, -0.012, 0.0);
    add(104, 0.012, 0.0);
    add(105, -0.02, -0.002);
    add(106, 0.02, -0.002);
    add(109, -0.024, -0.003);
    add(110, 0.024, -0.003);
    add(141, 0.0, -0.006);
    std::vector<int> order(t.idx.size());
    for (size_t k = 0; k < order.size(); ++k) order[k] = static_cast<int>(k);
    std::sort(order.begin(), order.end(), [&](int p, int q) { return t.idx[p] < t.idx[q]; });
    Target s;
    for (int k : order) {
        s.idx.push_back(t.idx[k]);
        s.delta.push_back(t.delta[k]);
    }
    return s;
}

std::vector<Target> buildTargets() {
    // Focus points in the mean-face frame.
    auto F = [](double x, double y) { return face(x, y); };
    struct Def {
        int count;
        P focus;
        Field kind;
        double ax, ay;
    };
    const std::vector<Def> defs = {
        {17, F(63, -148), Shift, 0.015, 0.03},    // 1 mouth corners up
        {10, F(0, -178), Shift, 0.0, -0.03},      // 2 lower lip down (mouth opens)
        {27, F(0, -225), Shift, 0.0, -0.04},      // 3 jaw drops
        {12, F(0, -137), Shift, 0.0, 0.02},       // 4 upper lip up
        {14, F(0, -158), Spread, 0.02, 0.0},      // 5 mouth wider
        {8, F(63, -148), Shift, 0.0, -0.025},     // 6 mouth corners down
        {28, F(80, 48), Shift, 0.0, 0.035},       // 7 brows raised
        {29, F(70, 5), Spread, 0.0, 0.03},        // 8 eyes wide open
        {21, F(105, -75), Shift, 0.01, 0.025},    // 9 cheeks raised
        {28, F(40, 42), Pinch, 0.02, -0.025},     // 10 brows drawn together and down
        {26, F(70, 5), Spread, 0.0, -0.03},       // 11 eyes narrowed
        {29, F(55, -145), Shift, 0.025, 0.02},    // 12 broad smile
        {34, F(100, 45), Shift, 0.0, -0.02},      // 13 outer brows down
        {31, F(0, -160), Spread, 0.0, 0.03},      // 14 lips pushed out (taller mouth)
        {24, F(0, -90), Spread, 0.025, 0.0},      // 15 nostrils flared
        {32, F(0, -165), Spread, -0.02, 0.0},     // 16 lips pursed
        {32, F(35, 45), Shift, 0.0, 0.03},        // 17 inner brows raised
        {27, F(0, -150), Pinch, 0.015, 0.0},      // 18 mouth narrower
        {23, F(0, -60), Raise, 0.0, 0.02},        // 19 nose wrinkled up
        {24, F(60, -180), Shift, 0.0, -0.02},     // 20 chin and lower lip down at the sides
        {16, F(0, 140), Raise, 0.0, 0.02},        // 21 forehead raised
        {32, F(120, -120), Shift, 0.03, 0.0},     // 22 cheeks puffed
        {26, F(80, -10), Shift, 0.0, 0.015},      // 23 lower lids raised
        {0, {}, Shift, 0, 0},                     // 24 fuller face (see thinFaceTarget)
        {27, F(0, -245), Spread, 0.02, 0.0},      // 25 wider chin
        {28, F(100, -200), Pinch, 0.02, 0.01},    // 26 jaw clenched
        {22, F(0, -120), Shift, 0.0, -0.015},     // 27 upper lip lengthened
        {36, F(0, -190), Shift, 0.0, -0.025},     // 28 long face (lower face down)
    };
    std::vector<Target> out;
    for (size_t k = 0; k < defs.size(); ++k) {
        if (k == 23) out.push_back(thinFaceTarget());
        else out.push_back(makeTarget(defs[k].count, defs[k].focus, defs[k].kind, defs[k].ax, defs[k].ay));
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// Templates, exactly as the engine's table lists them.

struct Cmd {
    bool morph;
    int region, op, amount;
    std::vector<std::pair<int, int>> weights;  // target (1-based) : weight
};

struct Templ {
    std::string name;    // the template record
    std::string prefix;  // its commands are <prefix>_Command<k>
    std::vector<Cmd> cmds;
    std::vector<std::string> shared;  // names of commands taken from earlier templates
};

Cmd D(int region, int op, int amount) { return {false, region, op, amount, {}}; }
Cmd M(std::vector<std::pair<int, int>> w) { return {true, 0, 0, 0, std::move(w)}; }

enum { ALL = 0, EYES = 1, BROWS = 2, NOSE = 3, MOUTH = 4, EYE_R = 5, EYE_L = 8 };
enum { MOVE_X = 0, MOVE_Y = 1, TURN = 2, SCALE_X = 3, SCALE_Y = 4 };

std::vector<Templ> buildTemplates() {
    return {
        {"TemplateBiggest", "TemplateBiggest_eye", {D(EYES, SCALE_Y, 100)}, {}},
        {"TemplateThinFace", "TemplateThinFace", {M({{24, 128}})}, {}},
        {"TemplateBigEyeThinFace", "TemplateBigEyeThinFace", {}, {"TemplateThinFace_Command1", "TemplateBiggest_eye_Command1"}},
        {"TemplateNormal", "TemplateNormal", {M({})}, {}},
        {"TemplateSmile", "TemplateSmile",
         {D(EYES, SCALE_Y, 50), D(EYES, SCALE_X, 30), D(EYES, MOVE_X, -4), D(EYES, TURN, -20),
          M({{1, 128}, {2, 256}, {6, 128}, {9, 256}, {10, 256}, {12, 256}})},
         {}},
        {"TemplateEye", "TemplateEye", {D(EYES, SCALE_Y, 50), D(EYES, SCALE_X, 50), M({{8, 128}})}, {}},
        {"TemplateChild", "TemplateChild",
         {D(ALL, MOVE_Y, -151), D(NOSE, MOVE_Y, 42), D(NOSE, SCALE_X, -75), D(MOUTH, MOVE_Y, 87),
          D(MOUTH, SCALE_Y, -75), D(MOUTH, SCALE_X, -155), D(EYES, SCALE_Y, 30)},
         {}},
        {"TemplateSharp", "TemplateSharp",
         {D(EYES, SCALE_X, 4), D(EYES, SCALE_Y, 20),
          M({{2, 145}, {4, 128}, {6, 76}, {11, 61}, {12, 212}, {15, 97}})},
         {}},
        {"TemplateTemper", "TemplateTemper",
         {D(ALL, MOVE_Y, -102), D(EYES, SCALE_Y, 34), D(EYES, SCALE_X, 7), D(MOUTH, MOVE_Y, 34),
          D(MOUTH, SCALE_X, 46), D(MOUTH, SCALE_Y, 2),
          M({{1, 117}, {2, 204}, {4, 84}, {5, 53}, {6, 256}, {9, 46}, {10, 192}, {11, 46},
             {12, 92}, {13, 23}, {14, 23}, {16, 256}, {17, 53}, {18, 248}, {20, 53}})},
         {}},
        {"TemplateSad", "TemplateSad",
         {D(MOUTH, SCALE_Y, -100), D(MOUTH, SCALE_X, -100), D(EYE_R, TURN, 0), D(BROWS, TURN, -128),
          D(EYE_R, TURN, 66), D(EYE_L, TURN, -69), M({{1, 256}, {12, 256}, {13, 135}})},
         {}},
        {"TemplateSlim_nose", "TemplateSlim_nose", {D(NOSE, SCALE_X, -100), D(NOSE, SCALE_Y, -100)}, {}},
        {"TemplateSlim_mouth", "TemplateSlim_mouth", {D(MOUTH, SCALE_X, -50), D(MOUTH, SCALE_Y, -50), M({{18, 128}})}, {}},
        {"TemplateLovely", "TemplateLovely",
         {D(ALL, MOVE_Y, -72), D(EYES, SCALE_Y, 61), D(BROWS, MOVE_Y, 44),
          M({{10, 179}, {11, 30}, {12, 256}, {15, 56}, {16, 71}})},
         {}},
        {"TemplateTears", "TemplateTears",
         {D(ALL, MOVE_Y, -64), D(EYES, SCALE_X, 20),
          M({{1, 202}, {8, 256}, {10, 256}, {12, 204}, {13, 184}, {16, 64}})},
         {}},
        {"TemplateWarm", "TemplateWarm",
         {D(EYES, TURN, -8), D(EYES, SCALE_X, 0), D(EYES, SCALE_Y, -37),
          M({{1, 215}, {2, 158}, {5, 171}, {10, 128}, {11, 94}}), D(EYES, TURN, -5),
          M({{1, 215}, {2, 209}, {5, 171}, {10, 128}, {11, 94}})},
         {}},
        {"TemplateAngry", "TemplateAngry", {D(EYES, TURN, 75), M({{12, 125}, {13, 125}, {15, 94}})}, {}},
        {"TemplateSurprise", "TemplateSurprise",
         {D(BROWS, MOVE_Y, 72), D(BROWS, SCALE_Y, -7), D(MOUTH, SCALE_Y, -3), D(MOUTH, SCALE_X, -115),
          D(EYES, SCALE_X, -138), D(EYES, SCALE_Y, 136), D(MOUTH, MOVE_Y, -172), D(NOSE, SCALE_X, -18),
          D(EYES, MOVE_X, -83),
          M({{2, 140}, {6, 256}, {8, 256}, {9, 151}, {10, 46}, {11, 128}, {12, 23}, {13, 92},
             {14, 94}, {15, 20}, {18, 10}, {19, 35}})},
         {}},
        {"TemplateMonkey", "TemplateMonkey",
         {D(BROWS, MOVE_Y, -179), D(BROWS, MOVE_X, -96), D(NOSE, MOVE_Y, 213), D(MOUTH, MOVE_Y, -213),
          M({{3, 117}, {5, 161}, {6, 99}, {8, 46}, {9, 110}, {10, 256}, {11, 256}, {15, 117},
             {17, 74}, {18, 81}, {21, 212}})},
         {}},
    };
}

// ---------------------------------------------------------------------------------------------
// Output.

std::string num(double v, int digits = 6) {
    if (std::fabs(v) < 5e-10) v = 0;  // no "-0.0f"
    char b[64];
    std::snprintf(b, sizeof b, "%.*g", digits, v);
    std::string s = b;
    if (s.find_first_of(".e") == std::string::npos) s += ".0";
    return s + "f";
}

void writeInts(FILE* f, const char* type, const std::string& name, const std::vector<int>& v, int perLine) {
    std::fprintf(f, "constexpr %s %s[%zu] = {", type, name.c_str(), v.size());
    for (size_t i = 0; i < v.size(); ++i) {
        if (i % perLine == 0) std::fprintf(f, "\n   ");
        std::fprintf(f, " %d,", v[i]);
    }
    std::fprintf(f, "\n};\n");
}

struct Box {
    double cx, cy, hw, hh;
};

Box box(const std::vector<int>& idx) {
    double x0 = 1e9, x1 = -1e9, y0 = 1e9, y1 = -1e9;
    for (int i : idx) {
        float x = static_cast<float>(g_v[i].x), y = static_cast<float>(g_v[i].y);
        x0 = std::min<double>(x0, x);
        x1 = std::max<double>(x1, x);
        y0 = std::min<double>(y0, y);
        y1 = std::max<double>(y1, y);
    }
    float cx = (static_cast<float>(x1) + static_cast<float>(x0)) * 0.5f;
    float cy = (static_cast<float>(y1) + static_cast<float>(y0)) * 0.5f;
    return {cx, cy, static_cast<float>(x1) - cx, static_cast<float>(y1) - cy};
}

}  // namespace

int main(int argc, char** argv) {
    const char* outPath = argc > 1 ? argv[1] : OMBRIX_SOURCE_DIR "/src/imaging/morph/FaceMeshData.cpp";
    // Round the vertices to a tenth of a model unit so that the emitted table is exact.
    buildVertices();
    for (auto& p : g_v) {
        p.x = std::round(p.x * 10) / 10;
        p.y = std::round(p.y * 10) / 10;
    }

    std::vector<int> all(kVertexCount);
    for (int i = 0; i < kVertexCount; ++i) all[i] = i;
    std::set<int> hull(g_boundary.begin(), g_boundary.end());
    // Insert the boundary first so the outline is in place before the interior.
    std::vector<int> order(g_boundary.begin(), g_boundary.end());
    for (int i : g_face) order.push_back(i);
    std::vector<Tri> tris = delaunay(order, hull);
    checkMesh(tris, kTriangleCount, "face mesh");

    std::vector<int> maskIds(g_boundary.begin(), g_boundary.end());
    for (int i : g_contour) maskIds.push_back(i);
    for (int i : g_eyeR) maskIds.push_back(i);
    for (int i : g_eyeL) maskIds.push_back(i);
    for (int i : g_headArc) maskIds.push_back(i);
    maskIds.push_back(141);
    std::vector<Tri> mask = delaunay(maskIds, hull);
    checkMesh(mask, kMaskTriangleCount, "mask mesh");

    std::vector<Target> targets = buildTargets();
    const int counts[28] = {17, 10, 27, 12, 14, 8, 28, 29, 21, 28, 26, 29, 34, 31,
                            24, 32, 32, 27, 23, 24, 16, 32, 26, 39, 27, 28, 22, 36};
    for (int k = 0; k < 28; ++k) {
        if (static_cast<int>(targets[k].idx.size()) != counts[k]) {
            std::fprintf(stderr, "target %d has %zu vertices\n", k + 1, targets[k].idx.size());
            return 1;
        }
    }

    FILE* f = std::fopen(outPath, "w");
    if (!f) {
        std::perror(outPath);
        return 1;
    }
    std::fprintf(f,
                 "// Generated by tools/face_mesh from a parametric frontal face; do not edit.\n"
                 "// Model space: x right, y up, square -256..255; u = (x + 256) / 511, v = (255 - y) / 511.\n"
                 "#include \"imaging/morph/FaceMeshData.h\"\n\nnamespace {\n\n");
    std::fprintf(f, "constexpr float GenericVertex[%d * 3] = {\n", kVertexCount);
    for (int i = 0; i < kVertexCount; ++i)
        std::fprintf(f, "    %s, %s, 0.0f,  // %d\n", num(g_v[i].x).c_str(), num(g_v[i].y).c_str(), i);
    std::fprintf(f, "};\n\n");
    std::fprintf(f, "constexpr float GenericTexuv[%d * 2] = {\n", kVertexCount);
    for (int i = 0; i < kVertexCount; ++i) {
        float u = (static_cast<float>(g_v[i].x) + 256.0f) / 511.0f;
        float v = (255.0f - static_cast<float>(g_v[i].y)) / 511.0f;
        std::fprintf(f, "    %s, %s,  // %d\n", num(u, 9).c_str(), num(v, 9).c_str(), i);
    }
    std::fprintf(f, "};\n\n");
    std::vector<int> idx, midx;
    for (const Tri& t : tris) idx.insert(idx.end(), {t.a, t.b, t.c});
    for (const Tri& t : mask) midx.insert(midx.end(), {t.a, t.b, t.c});
    std::fprintf(f, "// Counter-clockwise in model space (clockwise in image pixels).\n");
    writeInts(f, "int", "GenericFaceIndex", idx, 12);
    std::fprintf(f, "\n");
    writeInts(f, "int", "SRVLAMaskIndex", midx, 12);
    std::fprintf(f, "\n");

    struct G {
        const char* name;
        std::vector<int> idx;
    };
    std::vector<G> groups = {{"brow_l", g_browL},   {"brow_r", g_browR},  {"eye_l", g_eyeL},
                             {"eye_r", g_eyeR},     {"mouth", g_mouth},   {"nose", g_nose},
                             {"face", g_face},      {"face_l", {59}},     {"face_r", {58}},
                             {"face_t", {43}},      {"face_b", {141}},    {"boundary", g_boundary},
                             {"contour", g_contour}};
    for (const G& g : groups) writeInts(f, "int", std::string("Generic_") + g.name + "_Index", g.idx, 16);
    std::fprintf(f, "\nconstexpr SRVLAGroup GenericGroup[%zu] = {\n", groups.size());
    for (const G& g : groups) {
        Box b = box(g.idx);
        std::fprintf(f, "    {%zu, Generic_%s_Index, %s, %s, %s, %s},\n", g.idx.size(), g.name,
                     num(b.cx).c_str(), num(b.cy).c_str(), num(b.hw).c_str(), num(b.hh).c_str());
    }
    std::fprintf(f, "};\n\n");
    std::fprintf(f,
                 "constexpr SRVLAGeomData ROMGeomData = {%d, GenericVertex, GenericTexuv, %d, GenericFaceIndex,\n"
                 "                                       %zu, GenericGroup};\n\n",
                 kVertexCount, kTriangleCount * 3, groups.size());

    // Morph targets.
    for (int k = 0; k < 28; ++k) {
        writeInts(f, "int", "morphTarget" + std::to_string(k + 1) + "Index", targets[k].idx, 16);
        std::fprintf(f, "constexpr float morphTarget%dVertex[%zu * 2] = {", k + 1, targets[k].idx.size());
        for (size_t i = 0; i < targets[k].delta.size(); ++i) {
            if (i % 4 == 0) std::fprintf(f, "\n   ");
            std::fprintf(f, " %s, %s,", num(targets[k].delta[i].x).c_str(), num(targets[k].delta[i].y).c_str());
        }
        std::fprintf(f, "\n};\n");
    }
    std::fprintf(f, "\nconstexpr SRVLAMorphTarget MorphTargets[28] = {\n");
    for (int k = 0; k < 28; ++k)
        std::fprintf(f, "    {%zu, morphTarget%dIndex, morphTarget%dVertex},\n", targets[k].idx.size(), k + 1, k + 1);
    std::fprintf(f, "};\n\nconstexpr SRVLAMorphTargetData ROMMorphTargetData = {28, MorphTargets};\n\n");

    // Templates.
    std::vector<Templ> templates = buildTemplates();
    for (const Templ& t : templates) {
        int n = 0;
        for (const Cmd& c : t.cmds) {
            ++n;
            if (c.morph) {
                int w[28] = {};
                for (auto [target, weight] : c.weights) w[target - 1] = weight;
                std::fprintf(f, "constexpr SRVLAMorphCommand %s_Command%d = {{SRVLA_COMMAND_MORPH}, 28, {",
                             t.prefix.c_str(), n);
                for (int k = 0; k < 28; ++k) std::fprintf(f, "%s%d", k ? ", " : "", w[k]);
                std::fprintf(f, "}, 1.0f};\n");
            } else {
                std::fprintf(f, "constexpr SRVLADeformCommand %s_Command%d = {{SRVLA_COMMAND_DEFORM}, %d, %d, %d, 1.0f};\n",
                             t.prefix.c_str(), n, c.region, c.op, c.amount);
            }
        }
        std::fprintf(f, "constexpr const SRVLACommand* %s_List[] = {", t.prefix.c_str());
        bool first = true;
        for (const std::string& s : t.shared) {
            std::fprintf(f, "%s&%s", first ? "" : ", ", s.c_str());
            first = false;
        }
        for (int k = 1; k <= n; ++k) {
            std::fprintf(f, "%s&%s_Command%d", first ? "" : ", ", t.prefix.c_str(), k);
            first = false;
        }
        std::fprintf(f, "};\nconstexpr SRVLATemplate %s = {%zu, %s_List};\n\n", t.name.c_str(),
                     t.cmds.size() + t.shared.size(), t.prefix.c_str());
    }
    std::fprintf(f, "constexpr SRVLATemplate GlobalTemplateTable[%zu] = {\n", templates.size());
    for (const Templ& t : templates) std::fprintf(f, "    %s,\n", t.name.c_str());
    std::fprintf(f, "};\n\n}  // namespace\n\n");
    std::fprintf(f,
                 "const SRVLAGeomData* const pROMGeomData = &ROMGeomData;\n"
                 "const SRVLAMorphTargetData* const pROMMorphTargetData = &ROMMorphTargetData;\n"
                 "const int* const pROMMaskIndex = SRVLAMaskIndex;\n"
                 "const SRVLATemplate* const GlobalTemplateData = GlobalTemplateTable;\n");
    std::fclose(f);
    std::printf("wrote %s: %d vertices, %zu triangles, %zu mask triangles\n", outPath, kVertexCount,
                tris.size(), mask.size());
    return 0;
}
