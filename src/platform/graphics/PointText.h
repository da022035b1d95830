#pragma once
// The text form of a point handed between the fitting engine and the application: "{x, y}",
// each coordinate in the shortest decimal form that reads back to the same 32-bit float.
#include <string>
#include <string_view>

#include "platform/graphics/Geometry.h"

namespace plat {

// "{12.5, 3}". Non-finite coordinates are written as "nan" / "inf" and are not read back.
std::string stringFromPoint(Point p);

// Reads exactly what stringFromPoint writes, also accepting no or several spaces after the
// comma ("{12.5,3}", "{12.5,   3}"). Rejects anything else: other spaces, signs other than a
// leading minus, nan, inf, hex, values out of float range, trailing text. On failure returns
// false and leaves *out untouched.
bool pointFromString(std::string_view text, Point* out);

}  // namespace plat
