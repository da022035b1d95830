#pragma once
// The number grammar of the settings file, in the C locale and nothing else: no "nan", "inf",
// hexadecimal or locale forms.
#include <string_view>

// An optional sign and the decimal digits at the start of the text, up to the first other
// character; no digits give 0. Values beyond the int range saturate.
int ParseSettingInteger(std::string_view text);

// The longest decimal number at the start of the text: optional sign, digits, optional fraction
// ("." and digits) and optional exponent ("e" or "E", optional sign, digits), with at least one
// digit before or after the point. None gives 0. The value is correctly rounded.
double ParseSettingDecimal(std::string_view text);
