#include "fitting/settings/NumberText.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <string>

namespace {
bool isDigit(char c) { return c >= '0' && c <= '9'; }
}  // namespace

int ParseSettingInteger(std::string_view text) {
    std::size_t pos = 0;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) negative = text[pos++] == '-';
    long long value = 0;
    bool any = false;
    while (pos < text.size() && isDigit(text[pos])) {
        any = true;
        if (value <= static_cast<long long>(INT_MAX) + 1) value = value * 10 + (text[pos] - '0');
        ++pos;
    }
    if (!any) return 0;
    if (negative) value = -value;
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

double ParseSettingDecimal(std::string_view text) {
    std::size_t pos = 0;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) ++pos;
    const std::size_t mantissaStart = pos;
    std::size_t digits = 0;
    while (pos < text.size() && isDigit(text[pos])) ++pos, ++digits;
    if (pos < text.size() && text[pos] == '.') {
        std::size_t p = pos + 1, frac = 0;
        while (p < text.size() && isDigit(text[p])) ++p, ++frac;
        if (digits + frac > 0) {
            pos = p;
            digits += frac;
        }
    }
    if (digits == 0) return 0.0;
    // An exponent counts only when it has digits ("2e" is the number 2 followed by text).
    if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
        std::size_t p = pos + 1;
        if (p < text.size() && (text[p] == '+' || text[p] == '-')) ++p;
        if (p < text.size() && isDigit(text[p])) {
            while (p < text.size() && isDigit(text[p])) ++p;
            pos = p;
        }
    }
    // from_chars takes no leading "+", and in fixed|scientific form no hex, nan or inf; the
    // range has already been cut to the grammar above.
    std::string number(text.substr(mantissaStart, pos - mantissaStart));
    double value = 0.0;
    const auto result = std::from_chars(number.data(), number.data() + number.size(), value,
                                        std::chars_format::general);
    if (result.ec == std::errc::result_out_of_range) {
        // Too large gives infinity's neighbour in sign; too small gives 0. Decide by the exponent.
        bool big = true;
        const auto e = number.find_first_of("eE");
        if (e != std::string::npos && e + 1 < number.size() && number[e + 1] == '-') big = false;
        value = big ? HUGE_VAL : 0.0;
    }
    return text[0] == '-' ? -value : value;
}
