/*
 * Checks that points written as text read back unchanged and that the reader takes only a narrow
 * grammar. The tests pin the writer's exact output first, then send many floats through
 * stringFromPoint and pointFromString, then try the reader alone on hand-written text. They share
 * no state and can run in any order.
 */
#include "platform/graphics/PointText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

using plat::Point;
using plat::pointFromString;
using plat::stringFromPoint;

TEST(PointText, WritesShortestForm) {
    EXPECT_EQ(stringFromPoint({12.5f, 3.0f}), "{12.5, 3}");
    EXPECT_EQ(stringFromPoint({123.5f, 64.0f}), "{123.5, 64}");
    EXPECT_EQ(stringFromPoint({-0.1f, 0.0f}), "{-0.1, 0}");
    // Both values need care: 1/3 as a float takes eight digits to read back exactly, while 1e-7
    // switches to an exponent of at least two digits.
    EXPECT_EQ(stringFromPoint({1.0f / 3.0f, 1e-7f}), "{0.33333334, 1e-07}");
}

TEST(PointText, RoundTripsRandomFloats) {
    // random finite floats, plus the extremes: the text must read back to the same bits
    std::mt19937 rng(7);
    // Drawing raw bit patterns reaches tiny and huge exponents alike, which a uniform range of
    // values would hardly do.
    std::uniform_int_distribution<std::uint32_t> bits;
    std::vector<float> values = {0.0f, -0.0f, std::numeric_limits<float>::min(), std::numeric_limits<float>::max(),
                                 -std::numeric_limits<float>::max(), std::numeric_limits<float>::denorm_min(),
                                 16777217.0f, 0.1f};
    while (values.size() < 20000) {
        std::uint32_t b = bits(rng);
        float f;
        std::memcpy(&f, &b, sizeof f);
        // Patterns with all exponent bits set are NaN or infinity, which the reader refuses.
        if (std::isfinite(f)) values.push_back(f);
    }
    for (std::size_t i = 0; i + 1 < values.size(); i += 2) {
        Point in{values[i], values[i + 1]};
        std::string s = stringFromPoint(in);
        Point out{42, 42};
        ASSERT_TRUE(pointFromString(s, &out)) << s;
        // Bits are compared because == treats -0.0 and 0.0 as equal and would miss a lost sign.
        EXPECT_EQ(std::memcmp(&in.x, &out.x, sizeof(float)), 0) << s;
        EXPECT_EQ(std::memcmp(&in.y, &out.y, sizeof(float)), 0) << s;
    }
}

TEST(PointText, ParserAcceptsTheWriterFormsOnly) {
    struct Case {
        const char* text;
        bool ok;
        float x, y;
    };
    // In refused rows x and y are fillers that the loop never reads.
    const Case cases[] = {
        {"{12.5, 3}", true, 12.5f, 3},
        {"{12.5,3}", true, 12.5f, 3},       // the platform's compact form
        {"{12.5,    3}", true, 12.5f, 3},
        {"{-1.5, -2}", true, -1.5f, -2},
        {"{1e+10, 2.5e-05}", true, 1e10f, 2.5e-5f},
        {"{1E3, 0}", true, 1000, 0},
        {"{ 12.5, 3}", false, 0, 0},
        {"{12.5 , 3}", false, 0, 0},
        {"{12.5, 3 }", false, 0, 0},
        {"{12.5, 3}x", false, 0, 0},
        {" {12.5, 3}", false, 0, 0},
        {"{12.5; 3}", false, 0, 0},
        {"{12.5, 3", false, 0, 0},
        {"12.5, 3", false, 0, 0},
        {"{+1, 3}", false, 0, 0},
        {"{.5, 3}", false, 0, 0},
        {"{5., 3}", false, 0, 0},
        {"{nan, 3}", false, 0, 0},
        {"{1, inf}", false, 0, 0},
        {"{-inf, 1}", false, 0, 0},
        {"{0x1p3, 1}", false, 0, 0},
        {"{1e, 1}", false, 0, 0},
        {"{1e50, 1}", false, 0, 0},  // beyond float range
        {"{1,\t2}", false, 0, 0},
        {"{}", false, 0, 0},
        {"", false, 0, 0},
        {"{1, 2}}", false, 0, 0},
    };
    for (const Case& c : cases) {
        // No accepted row contains 99, so a leftover 99 shows that nothing was written.
        Point p{99, 99};
        EXPECT_EQ(pointFromString(c.text, &p), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(p.x, c.x) << c.text;
            EXPECT_EQ(p.y, c.y) << c.text;
        } else {
            // "{12.5, 3" goes wrong only after a good x, so the reader must not hand over x before
            // the whole text is accepted.
            EXPECT_EQ(p.x, 99) << "untouched on failure: " << c.text;
        }
    }
}

TEST(PointText, NonFiniteIsWrittenButNotReadBack) {
    std::string s = stringFromPoint({std::numeric_limits<float>::quiet_NaN(), 1});
    EXPECT_FALSE(pointFromString(s, nullptr)) << s;
}
