#pragma once
// Points, sizes, rectangles and affine transforms in 32-bit floats, as the screens and the
// engines hand them to one another.
#include <cmath>

namespace plat {

struct Point {
    float x = 0, y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
    float width = 0, height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

struct Rect {
    Point origin;
    Size size;
    Rect() = default;
    Rect(float x, float y, float w, float h) : origin{x, y}, size{w, h} {}
    float minX() const { return std::fmin(origin.x, origin.x + size.width); }
    float minY() const { return std::fmin(origin.y, origin.y + size.height); }
    float maxX() const { return std::fmax(origin.x, origin.x + size.width); }
    float maxY() const { return std::fmax(origin.y, origin.y + size.height); }
    float midX() const { return origin.x + size.width * 0.5f; }
    float midY() const { return origin.y + size.height * 0.5f; }
    bool contains(Point p) const { return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY(); }
    bool isEmpty() const { return size.width == 0 || size.height == 0; }
    friend bool operator==(const Rect&, const Rect&) = default;
};

// Row-vector convention of the phone platform: x' = a*x + c*y + tx, y' = b*x + d*y + ty.
struct AffineTransform {
    float a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

    static AffineTransform identity() { return {}; }
    static AffineTransform translation(float x, float y) { return {1, 0, 0, 1, x, y}; }
    static AffineTransform scale(float sx, float sy) { return {sx, 0, 0, sy, 0, 0}; }
    static AffineTransform rotation(float radians) {
        float s = std::sin(radians), co = std::cos(radians);
        return {co, s, -s, co, 0, 0};
    }
    // t1.concat(t2): apply t1 first, then t2.
    AffineTransform concat(const AffineTransform& t2) const {
        return {a * t2.a + b * t2.c,           a * t2.b + b * t2.d,           c * t2.a + d * t2.c,
                c * t2.b + d * t2.d,           tx * t2.a + ty * t2.c + t2.tx, tx * t2.b + ty * t2.d + t2.ty};
    }
    // The platform's "translate/rotate/scale the transform": the new step applies before this one.
    AffineTransform translated(float x, float y) const { return translation(x, y).concat(*this); }
    AffineTransform rotated(float radians) const { return rotation(radians).concat(*this); }
    AffineTransform scaled(float sx, float sy) const { return scale(sx, sy).concat(*this); }
    AffineTransform inverted() const {
        float det = a * d - b * c;
        if (det == 0) return *this;
        float ia = d / det, ib = -b / det, ic = -c / det, id = a / det;
        return {ia, ib, ic, id, -(tx * ia + ty * ic), -(tx * ib + ty * id)};
    }
    Point apply(Point p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
    bool isIdentity() const { return a == 1 && b == 0 && c == 0 && d == 1 && tx == 0 && ty == 0; }
    friend bool operator==(const AffineTransform&, const AffineTransform&) = default;
};

// The smallest rectangle holding both; an empty rectangle adds nothing.
inline Rect unionRect(const Rect& r1, const Rect& r2) {
    if (r1.isEmpty()) return r2;
    if (r2.isEmpty()) return r1;
    float x0 = std::fmin(r1.minX(), r2.minX()), y0 = std::fmin(r1.minY(), r2.minY());
    return Rect(x0, y0, std::fmax(r1.maxX(), r2.maxX()) - x0, std::fmax(r1.maxY(), r2.maxY()) - y0);
}

// What both cover; an empty rectangle (size 0) when they do not meet.
inline Rect intersectionRect(const Rect& r1, const Rect& r2) {
    float x0 = std::fmax(r1.minX(), r2.minX()), y0 = std::fmax(r1.minY(), r2.minY());
    float x1 = std::fmin(r1.maxX(), r2.maxX()), y1 = std::fmin(r1.maxY(), r2.maxY());
    if (!(x1 > x0 && y1 > y0)) return Rect();
    return Rect(x0, y0, x1 - x0, y1 - y0);
}

// The bounding box of a rectangle's four corners under a transform.
inline Rect transformedBoundingBox(const Rect& r, const AffineTransform& t) {
    Point corners[4] = {t.apply({r.minX(), r.minY()}), t.apply({r.maxX(), r.minY()}), t.apply({r.maxX(), r.maxY()}),
                        t.apply({r.minX(), r.maxY()})};
    float x0 = corners[0].x, y0 = corners[0].y, x1 = x0, y1 = y0;
    for (const Point& c : corners) {
        x0 = std::fmin(x0, c.x), y0 = std::fmin(y0, c.y);
        x1 = std::fmax(x1, c.x), y1 = std::fmax(y1, c.y);
    }
    return Rect(x0, y0, x1 - x0, y1 - y0);
}

}  // namespace plat
