/*
 * Measures one UTF-8 character at a time by its lead byte and the continuation bytes after it.
 * isValidUtf8 walks the text by these lengths and stops at the first 0.
 */
#include "platform/base/Utf8.h"

namespace plat {

std::size_t utf8SequenceLength(std::string_view s, std::size_t* bad) {
    if (s.empty()) {
        if (bad) *bad = 0;
        return 0;
    }
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char lead = b(0);
    if (lead < 0x80) return 1;
    // The second byte's range shuts out overlong forms, surrogates and code points past U+10FFFF.
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) length = 3, low = lead == 0xE0 ? 0xA0 : 0x80, high = lead == 0xED ? 0x9F : 0xBF;
    else if (lead >= 0xF0 && lead <= 0xF4) length = 4, low = lead == 0xF0 ? 0x90 : 0x80, high = lead == 0xF4 ? 0x8F : 0xBF;
    // `k` counts the bytes accepted so far. A lead byte that fits no range leaves `length` at 0,
    // so the loop is skipped and the broken sequence is 1 byte long.
    std::size_t k = 1;
    while (length && k < length && k < s.size()) {
        const unsigned char c = b(k);
        if (k == 1 ? (c < low || c > high) : (c & 0xC0) != 0x80) break;
        ++k;
    }
    if (length && k == length) return length;
    // For E2 82 41 the loop stops at 41 with `k` at 2, so a caller that skips 2 bytes still reads
    // the 41 as a character.
    if (bad) *bad = k;
    return 0;
}

bool isValidUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        const std::size_t length = utf8SequenceLength(text.substr(i));
        if (!length) return false;
        i += length;
    }
    return true;
}

}  // namespace plat
