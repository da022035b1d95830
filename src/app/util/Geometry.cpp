/*
 * Works out distances, angles, rotations, line crossings and quadrilateral hits on float points.
 * No state is kept; the eye angle extends the plain line angle, and the hit test reads its signs
 * from the cross product.
 */
#include "app/util/Geometry.h"

#include <cmath>
#include <numbers>

float distanceBetweenPoints(plat::Point a, plat::Point b) {
    float dx = b.x - a.x, dy = b.y - a.y;
    return std::sqrt(dx * dx + dy * dy);
}

float angleBetweenPoints(plat::Point a, plat::Point b) {
    // The x difference is reversed against the y difference to undo the downward y axis: (0,10) to
    // (10,0) gives -10/-10 = 1, so 45 degrees. Equal points give 0/0, a NaN.
    float r = std::atan((b.y - a.y) / (a.x - b.x));
    return float(double(r) * 180.0 / std::numbers::pi);
}

float angleBetweenEyes(plat::Point l, plat::Point r) {
    float a = angleBetweenPoints(l, r);
    // The arctangent cannot tell a direction from its opposite, so a left point lying to the right
    // is turned by 180: l (10,10), r (0,0) gives -45, then 135.
    if (a < 0 && l.x > r.x && l.y > r.y) a = a + 180;
    if (a > 0 && l.x > r.x && l.y < r.y) a = a - 180;
    return a;
}

plat::Point rotatePointByDegrees(plat::Point p, plat::Point c, float deg) {
    float t = float(double(deg) * std::numbers::pi / 180.0);
    float dx = p.x - c.x, dy = p.y - c.y;
    float co = std::cos(t), si = std::sin(t);
    // Positive degrees turn counter-clockwise on screen: (1,0) from the centre at 90 goes to
    // (0,-1), which is up.
    return {c.x + dx * co + dy * si, c.y + dy * co - dx * si};
}

plat::Point intersectPoint(plat::Point p1, plat::Point p2, plat::Point p3, plat::Point p4) {
    float x1 = p1.x, y1 = p1.y, x2 = p2.x, y2 = p2.y, x3 = p3.x, y3 = p3.y, x4 = p4.x, y4 = p4.y;
    float d = (y2 - y1) * (x4 - x3) - (y4 - y3) * (x2 - x1);
    float x = ((y2 - y1) * (x4 - x3) * x1 + (x4 - x3) * (x2 - x1) * (y3 - y1) - (y4 - y3) * (x2 - x1) * x3) / d;
    float y = ((y4 - y3) * (x2 - x1) * y1 + (y2 - y1) * (y4 - y3) * (x3 - x1) - (y2 - y1) * (x4 - x3) * y3) / (-d);
    return {x, y};
}

QZVector3 VectorCross(QZVector3 a, QZVector3 b) {
    return {{a.v[1] * b.v[2] - a.v[2] * b.v[1], a.v[2] * b.v[0] - a.v[0] * b.v[2], a.v[0] * b.v[1] - a.v[1] * b.v[0]}};
}

long isPointInRect(plat::Point pt, plat::Point p0, plat::Point p1, plat::Point p2, plat::Point p3) {
    const plat::Point p[4] = {p0, p1, p2, p3};
    QZVector3 v[4];
    for (int k = 0; k < 4; ++k) v[k] = {{p[k].x - pt.x, p[k].y - pt.y, 0}};
    bool allNonNeg = true, allNonPos = true;
    for (int k = 0; k < 4; ++k) {
        // The sign tells on which side of the edge k to k+1 the point lies. For (1,1) in the
        // square (0,0), (2,0), (2,2), (0,2) each z is 2, so the result is 1.
        float z = VectorCross(v[k], v[(k + 1) % 4]).v[2];
        allNonNeg = allNonNeg && z >= 0;
        allNonPos = allNonPos && z <= 0;
    }
    return allNonNeg ? 1 : allNonPos ? -1 : 0;
}
