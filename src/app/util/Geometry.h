#pragma once
// Plane geometry on 32-bit float points, as the control-point view uses it.
#include "platform/graphics/Geometry.h"

struct QZVector3 {
    float v[3] = {0, 0, 0};
};

float distanceBetweenPoints(plat::Point a, plat::Point b);
// Angle of the line through a and b in degrees, -90..90, positive when it rises to the right on a
// screen whose y axis points down.
float angleBetweenPoints(plat::Point a, plat::Point b);
float angleBetweenEyes(plat::Point l, plat::Point r);
plat::Point rotatePointByDegrees(plat::Point p, plat::Point c, float deg);
// Where line P1P2 crosses line P3P4 (parallel lines give infinities or NaNs).
plat::Point intersectPoint(plat::Point p1, plat::Point p2, plat::Point p3, plat::Point p4);
QZVector3 VectorCross(QZVector3 a, QZVector3 b);
// 1 inside a quadrilateral turning clockwise on screen, -1 inside one turning the other way,
// 0 outside; points on an edge count as inside.
long isPointInRect(plat::Point pt, plat::Point p0, plat::Point p1, plat::Point p2, plat::Point p3);
