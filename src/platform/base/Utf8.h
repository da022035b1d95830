#pragma once
// UTF-8 checks for text that comes from outside the program.
#include <string_view>

namespace plat {

// Whether the bytes are well-formed UTF-8: no overlong forms, no surrogates (U+D800 to U+DFFF),
// nothing above U+10FFFF, no cut-off sequence. NUL is a valid character here.
bool isValidUtf8(std::string_view text);

}  // namespace plat
