/*
 * Writes a point as text and parses it back by consuming a view from the front: each step checks
 * the next characters and trims them, so the steps must follow the order of the text. A number's
 * extent is settled by numberLength before from_chars runs, which keeps out the "nan" and "inf"
 * spellings from_chars would accept.
 */
#include "platform/graphics/PointText.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace plat {

namespace {

void appendFloat(std::string& s, float v) {
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    s.append(buf, r.ptr);
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Length of a number in the writer's grammar at the start of t: -?digits(.digits)?(e[+-]?digits)?
// 0 when t does not start with one.
std::size_t numberLength(std::string_view t) {
    std::size_t i = 0;
    if (i < t.size() && t[i] == '-') ++i;
    std::size_t start = i;
    while (i < t.size() && isDigit(t[i])) ++i;
    if (i == start) return 0;
    if (i < t.size() && t[i] == '.') {
        std::size_t frac = ++i;
        while (i < t.size() && isDigit(t[i])) ++i;
        // A dot needs digits after it: "1." gives 0 rather than the length of "1".
        if (i == frac) return 0;
    }
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
        std::size_t exp = i;
        while (i < t.size() && isDigit(t[i])) ++i;
        if (i == exp) return 0;
    }
    return i;
}

bool readNumber(std::string_view& t, float* v) {
    std::size_t n = numberLength(t);
    if (n == 0) return false;
    float value = 0;
    auto r = std::from_chars(t.data(), t.data() + n, value, std::chars_format::general);
    // "1e99" fits the grammar but not a float, so from_chars reports it out of range.
    if (r.ec != std::errc() || r.ptr != t.data() + n || !std::isfinite(value)) return false;
    *v = value;
    t.remove_prefix(n);
    return true;
}

}  // namespace

std::string stringFromPoint(Point p) {
    std::string s;
    s.reserve(32);
    s.push_back('{');
    appendFloat(s, p.x);
    s.append(", ");
    appendFloat(s, p.y);
    s.push_back('}');
    return s;
}

bool pointFromString(std::string_view t, Point* out) {
    Point p;
    if (t.empty() || t.front() != '{') return false;
    t.remove_prefix(1);
    if (!readNumber(t, &p.x)) return false;
    if (t.empty() || t.front() != ',') return false;
    t.remove_prefix(1);
    while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
    if (!readNumber(t, &p.y)) return false;
    // Exactly the closing brace may remain, so "{1, 2}x" fails here.
    if (t != "}") return false;
    // A null out makes the call a pure syntax check.
    if (out) *out = p;
    return true;
}

}  // namespace plat
