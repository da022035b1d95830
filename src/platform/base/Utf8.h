#pragma once
// The program's one UTF-8 decoder: every check of text from outside (settings, pages, typed and
// pasted text, answers of servers) and every replacement of broken characters goes through it.
#include <cstddef>
#include <string_view>

namespace plat {

// Whether the bytes are well-formed UTF-8: no overlong forms, no surrogates (U+D800 to U+DFFF),
// nothing above U+10FFFF, no cut-off sequence. NUL is a valid character here.
bool isValidUtf8(std::string_view text);

// Length of the well-formed UTF-8 character at the start of `s`, 0 when it is not one (or `s` is
// empty). Then `bad`, when given, is the length of the broken sequence (its lead and the
// continuation bytes that fit it), which stands for one replacement character.
std::size_t utf8SequenceLength(std::string_view s, std::size_t* bad = nullptr);

}  // namespace plat
