#include "platform/base/Utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// One decoder serves the whole-text check and the replacement of broken characters, so the
// edges of UTF-8 are pinned here once: the length taken, or the bytes one replacement stands for.
TEST(Utf8, SequenceLengthsAndBrokenSequences) {
    struct Case {
        const char* what;
        std::string bytes;
        std::size_t length;
        std::size_t bad;  // when length is 0
    };
    const Case cases[] = {
        {"ASCII", "a", 1, 0},
        {"NUL", std::string(1, '\0'), 1, 0},
        {"two bytes", "\xC3\xAB", 2, 0},
        {"three bytes", "\xE2\x82\xAC", 3, 0},
        {"four bytes, the last code point", "\xF4\x8F\xBF\xBF", 4, 0},
        {"only the first character counts", "\xC3\xAB" "b", 2, 0},
        {"overlong two bytes", "\xC0\x80", 0, 1},
        {"overlong three bytes", "\xE0\x9F\xBF", 0, 1},
        {"overlong four bytes", "\xF0\x8F\xBF\xBF", 0, 1},
        {"surrogate", "\xED\xA0\x80", 0, 1},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", 0, 1},
        {"lead that is no lead", "\xF5\x80", 0, 1},
        {"stray continuation byte", "\x80", 0, 1},
        {"cut off after two of three", "\xE2\x82", 0, 2},
        {"broken by ASCII", "\xF0\x9F\x98" "a", 0, 3},
        {"nothing", "", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::size_t bad = 99;
        EXPECT_EQ(plat::utf8SequenceLength(c.bytes, &bad), c.length);
        if (c.length == 0) {
            EXPECT_EQ(bad, c.bad);
        }
        // The whole-text check agrees (every case after its first character is valid).
        EXPECT_EQ(plat::isValidUtf8(c.bytes), c.length > 0 || c.bytes.empty());
    }
}

}  // namespace
