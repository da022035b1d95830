/*
 * Brings shapes of differing size, angle and place into one common frame. alignShapes starts from
 * the first shape as the mean, fits every shape onto it with alignOnto, averages the results and
 * repeats until the mean stops moving. normaliseFrame pins each new mean to the same eye line,
 * width and origin, so that successive means can be compared.
 */
#include "ShapeAlignment.h"

#include <cmath>

namespace asm_trainer {
namespace {

// Needs at least one point, as the sums are divided by their number.
face_data::Point2 centroid(const Shape& s) {
    face_data::Point2 c;
    for (const auto& p : s) {
        c.x += p.x;
        c.y += p.y;
    }
    c.x /= double(s.size());
    c.y /= double(s.size());
    return c;
}

// x' = a*x - b*y + tx, y' = b*x + a*y + ty.
Shape applyPose(const Shape& s, double a, double b, double tx, double ty) {
    Shape out(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        out[i] = {a * s[i].x - b * s[i].y + tx, b * s[i].x + a * s[i].y + ty};
    }
    return out;
}

// Centroid at the origin, refA -> refB along +x, x(refB) - x(refA) = width.
Shape normaliseFrame(const Shape& s, int refA, int refB, double width) {
    const face_data::Point2 c = centroid(s);
    const double dx = s[refB].x - s[refA].x, dy = s[refB].y - s[refA].y;
    const double len = std::sqrt(dx * dx + dy * dy);
    // Rotate by minus the eye line's angle and scale its length to width.
    const double k = width / (len * len);
    // An eye line of (30, 40) and width 70 give k = 0.028, a = 0.84 and b = -1.12, which carry it
    // to (70, 0). The two reference points must not coincide.
    const double a = dx * k, b = -dy * k;
    return applyPose(s, a, b, -(a * c.x - b * c.y), -(b * c.x + a * c.y));
}

double squaredDistance(const Shape& p, const Shape& q) {
    double d = 0;
    for (std::size_t i = 0; i < p.size(); ++i) {
        d += (p[i].x - q[i].x) * (p[i].x - q[i].x) + (p[i].y - q[i].y) * (p[i].y - q[i].y);
    }
    return d;
}

}  // namespace

// Closed-form least squares on centred points; both shapes need the same points in the same order.
// Points (1, 0), (-1, 0) onto (0, 2), (0, -2) give z = 2, c1 = 0, c2 = 4, so a = 0 and b = 2: a
// quarter turn at double size. The form cannot mirror a shape, and z is zero if all points of
// `from` coincide.
Shape alignOnto(const Shape& from, const Shape& to) {
    const face_data::Point2 cf = centroid(from), ct = centroid(to);
    double z = 0, c1 = 0, c2 = 0;
    for (std::size_t i = 0; i < from.size(); ++i) {
        const double x = from[i].x - cf.x, y = from[i].y - cf.y;
        const double u = to[i].x - ct.x, v = to[i].y - ct.y;
        z += x * x + y * y;
        c1 += x * u + y * v;
        c2 += x * v - y * u;
    }
    const double a = c1 / z, b = c2 / z;
    return applyPose(from, a, b, ct.x - (a * cf.x - b * cf.y), ct.y - (b * cf.x + a * cf.y));
}

AlignedShapes alignShapes(const std::vector<Shape>& shapes, int refA, int refB, double refWidth) {
    AlignedShapes out;
    // Needs at least one shape; the first sets only the starting mean.
    Shape mean = normaliseFrame(shapes.front(), refA, refB, refWidth);
    out.shapes.resize(shapes.size());
    for (int iteration = 0; iteration < 100; ++iteration) {
        // Starts from the original shapes in each round, so rounding does not build up.
        for (std::size_t k = 0; k < shapes.size(); ++k) out.shapes[k] = alignOnto(shapes[k], mean);
        Shape next(mean.size());
        for (const auto& s : out.shapes) {
            for (std::size_t i = 0; i < s.size(); ++i) {
                next[i].x += s[i].x;
                next[i].y += s[i].y;
            }
        }
        for (auto& p : next) {
            p.x /= double(shapes.size());
            p.y /= double(shapes.size());
        }
        // Without this the mean could turn or shrink a little each round.
        next = normaliseFrame(next, refA, refB, refWidth);
        const double change = squaredDistance(next, mean);
        mean = next;
        // Relative to the frame's size: at width 70 the squared changes of all points together
        // must fall below 4.9e-9.
        if (change < 1e-12 * refWidth * refWidth) break;
    }
    // The loop aligned the shapes to the mean before its last update, so they are fitted once more
    // to the one returned.
    for (std::size_t k = 0; k < shapes.size(); ++k) out.shapes[k] = alignOnto(shapes[k], mean);
    out.mean = mean;
    return out;
}

}  // namespace asm_trainer
