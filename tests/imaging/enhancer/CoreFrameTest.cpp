/*
 * Covers the core enhancer's records, its print step and the helpers for histograms, levels, faces
 * and skin. Working memory belongs to the caller: sizes come from QZ_GetWorkingMemorySize, QZ_Init
 * checks and tags both records, and only then do face data and QZ_ImagePrint have valid records to
 * work on. The print reads the object's colour table and red-eye data, so several tests write to
 * those fields directly between calls. The helper tests need no records and concentrate on the
 * edges: clipping, empty input, large sums and values outside the int range.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "imaging/enhancer/EnhancerUtil.h"
#include "imaging/enhancer/PlanarTestImage.h"
#include "imaging/enhancer/QZEnhancer.h"

namespace {

// Owns a context and an object of the sizes the library asks for. The sizes passed to init are
// only what the caller claims, so a test can claim one byte too few while the real buffers stay
// large enough.
struct CoreRecords {
    RecordMemory ctxMem{QZ_GetWorkingMemorySize(0)};
    RecordMemory objMem{QZ_GetWorkingMemorySize(2)};
    QZWorkContext* ctx() { return ctxMem.as<QZWorkContext>(); }
    QZWorkObject* obj() { return objMem.as<QZWorkObject>(); }
    int init(unsigned ctxSize = 30516, unsigned objSize = 65124, QZInitParam param = {{0, 0, 0}}) {
        return QZ_Init(ctx(), ctxSize, obj(), objSize, &param);
    }
};

// These are also the minimum sizes that QZ_Init accepts, as the next test shows with one byte
// less. Kinds outside 0 to 2 give -101.
TEST(CoreFrame, SizeQueries) {
    EXPECT_EQ(QZ_GetWorkingMemorySize(0), 30516);
    EXPECT_EQ(QZ_GetWorkingMemorySize(1), 30516);
    EXPECT_EQ(QZ_GetWorkingMemorySize(2), 65124);
    EXPECT_EQ(QZ_GetWorkingMemorySize(3), -101);
    EXPECT_EQ(QZ_GetWorkingMemorySize(-1), -101);
}

// Walks through the refusals and then a success with the largest settings, 100, 1000 and 1000. The
// refused calls must leave both records untagged, or a later Init would take them for initialised
// ones and return -204.
TEST(CoreFrame, InitChecksInOrder) {
    CoreRecords r;
    const QZInitParam ok{{0, 0, 0}};
    EXPECT_EQ(QZ_Init(nullptr, 30516, r.obj(), 65124, &ok), -201);
    EXPECT_EQ(QZ_Init(r.ctx(), 30516, nullptr, 65124, &ok), -202);
    EXPECT_EQ(QZ_Init(r.ctx(), 30516, r.obj(), 65124, nullptr), -203);
    // The result is stored in the context even though this Init failed, so a caller can read the
    // last code there as soon as a context was supplied.
    EXPECT_EQ(r.ctx()->lastResult, -203);
    EXPECT_EQ(r.init(30515), -207);
    EXPECT_EQ(r.init(30516, 65123), -208);
    const QZInitParam outOfRange[] = {{{101, 0, 0}}, {{-1, 0, 0}}, {{0, 1001, 0}}, {{0, 0, -1}}};
    for (const auto& p : outOfRange) EXPECT_EQ(r.init(30516, 65124, p), -206);
    // Nothing was tagged by the refused calls.
    EXPECT_FALSE(UtilSignatureVerify(r.ctx()));
    EXPECT_FALSE(UtilSignatureVerify(r.obj()));

    EXPECT_EQ(r.init(30516, 65124, {{100, 1000, 1000}}), 1);
    EXPECT_TRUE(QZContextValid(r.ctx()));
    EXPECT_TRUE(QZObjectValid(r.obj()));
    EXPECT_EQ(r.obj()->redEyeStrength, 100);
    // The end pointer lies one past the last byte of the context, so it bounds the memory and must
    // not be read.
    EXPECT_EQ(r.ctx()->end, r.ctxMem.bytes.data() + 30516);
    // Both red-eye work pointers start out equal, and they must not lie beyond the end of the
    // object.
    EXPECT_EQ(r.obj()->redEyeWork[0], r.obj()->redEyeWork[1]);
    EXPECT_LE(r.obj()->redEyeWork[0], r.objMem.bytes.data() + 65124);
    // Checks the blue table at offset 512: after Init it is the identity, which lets a print with
    // no further setup keep the image.
    for (int i = 0; i < 256; ++i) ASSERT_EQ(r.obj()->colorTable[512 + i], i);
    EXPECT_EQ(r.init(), -204);  // already initialised
    // The tag is still in place but the flags are gone, which is a different state from an
    // initialised context and has its own code.
    r.ctx()->flags = 0;
    EXPECT_EQ(r.init(), -205);
}

// A failed call must not set kQZFlagFaces, because that flag is what marks the stored rectangles
// as usable. The reference width is kept with them since their coordinates are measured against
// it.
TEST(CoreFrame, SetDetectedFaceRes) {
    CoreRecords r;
    ASSERT_EQ(r.init(), 1);
    QZFaceRect rects[40];
    for (int i = 0; i < 40; ++i) rects[i] = {i, i, i + 10, i + 10};
    EXPECT_EQ(QZ_SetDetectedFaceRes(nullptr, 100, 1, rects), -206);
    EXPECT_EQ(QZ_SetDetectedFaceRes(r.obj(), 100, 1, nullptr), -206);
    EXPECT_EQ(QZ_SetDetectedFaceRes(r.obj(), 100, 0, rects), -203);
    // A reference width of 0 cannot scale the rectangles: refused, and nothing stored.
    EXPECT_EQ(QZ_SetDetectedFaceRes(r.obj(), 0, 1, rects), -206);
    EXPECT_EQ(QZ_SetDetectedFaceRes(r.obj(), -5, 1, rects), -206);
    EXPECT_FALSE(r.obj()->flags & kQZFlagFaces);
    // More faces than the preview keeps: the first 32 are stored.
    EXPECT_EQ(QZ_SetDetectedFaceRes(r.obj(), 320, 40, rects), 1);
    EXPECT_EQ(r.obj()->faceCount, 32);
    EXPECT_EQ(r.obj()->faces[31].left, 31);
    // The slot after the last stored face stays zero, so the 33rd rectangle was dropped and not
    // written past the limit.
    EXPECT_EQ(r.obj()->faces[32].left, 0);
    EXPECT_EQ(r.obj()->referenceWidth, 320);
    EXPECT_TRUE(r.obj()->flags & kQZFlagFaces);
}

// Input and output are the same image in the first print, so working in place has to be allowed.
// Flag 1 applies the colour table, flag 2 the red-eye correction, and 3 asks for both.
TEST(CoreFrame, PrintAfterInitKeepsTheImage) {
    CoreRecords r;
    ASSERT_EQ(r.init(), 1);
    PlanarTestImage img(7, 5);
    img.fill([](int x, int y, int rgb[3]) { rgb[0] = x * 30, rgb[1] = y * 50, rgb[2] = (x + y) * 17; });
    const auto before = img.bytes;
    KakouImg k = img.kakou();
    const QZFaceRect area{};
    const int origin[2] = {0, 0};
    EXPECT_EQ(QZ_ImagePrint(r.ctx(), r.obj(), &k, &k, &area, origin, 1, 3), 1);
    EXPECT_EQ(img.bytes, before);

    // A table in the object is applied to every sample, from in to a separate out.
    for (int i = 0; i < 256; ++i) r.obj()->colorTable[i] = std::uint8_t(255 - i);
    PlanarTestImage out(7, 5);
    KakouImg o = out.kakou();
    EXPECT_EQ(QZ_ImagePrint(r.ctx(), r.obj(), &k, &o, &area, origin, 2, 1), 1);
    EXPECT_EQ(out.at(0, 3, 2), 255 - 90);
    EXPECT_EQ(out.at(1, 3, 2), 100);
    // Red-eye only, without red-eye data: a plain copy.
    PlanarTestImage copy(7, 5);
    KakouImg c = copy.kakou();
    // The inverted red table is still in the object, so equal bytes also show that flag 2 alone
    // leaves the table out.
    EXPECT_EQ(QZ_ImagePrint(r.ctx(), r.obj(), &k, &c, &area, origin, 1, 2), 1);
    EXPECT_EQ(copy.bytes, before);
}

TEST(CoreFrame, RedEyeDataAPrintCanCorrect) {
    // The library never fills red-eye data; a caller that does gets the eye pulled to (G + B) / 2.
    CoreRecords r;
    ASSERT_EQ(r.init(), 1);
    PlanarTestImage img(10, 8);
    img.fill(220, 40, 60);
    // The eye entry holds a bare pointer to this mask, so the mask has to outlive both prints.
    const std::vector<std::uint8_t> mask(4 * 4, 255);
    QZWorkObject* obj = r.obj();
    obj->flags |= kQZFlagRedEye1;
    // The reference width equals the image width, so the eye's coordinates apply without scaling.
    obj->redEyeReferenceWidth = 10;
    obj->redEye.count[0] = 1;
    // The rectangle includes both ends: 2 to 5 is 4 columns and 4 rows, matching the 4 x 4 mask.
    // That is why (6, 3) below keeps its red of 220.
    obj->redEye.eyes[0][0] = QZRedEyeEntry{2, 2, 5, 5, mask.data(), 4, 4};
    KakouImg k = img.kakou();
    PlanarTestImage out(10, 8);
    KakouImg o = out.kakou();
    const QZFaceRect area{0, 0, 9, 7};
    const int origin[2] = {0, 0};
    EXPECT_EQ(QZ_ImagePrint(r.ctx(), obj, &k, &o, &area, origin, 1, 2), 1);
    EXPECT_EQ(out.at(0, 3, 3), 50);  // (40 + 60) / 2 at full weight and strength
    EXPECT_EQ(out.at(1, 3, 3), 50);
    EXPECT_EQ(out.at(0, 0, 0), 220);  // outside the eye
    EXPECT_EQ(out.at(0, 6, 3), 220);
    // Half strength moves red half of the way from 220 to 50: 220 - 170 / 2 = 135. The input is
    // still unchanged because the first print wrote to a separate image.
    obj->redEyeStrength = 50;
    EXPECT_EQ(QZ_ImagePrint(r.ctx(), obj, &k, &o, &area, origin, 1, 3), 1);
    EXPECT_EQ(out.at(0, 3, 3), 135);  // halfway, then the identity table
}

// Each case changes one argument of an otherwise valid call. An output of another size and one
// with the wrong format share -1510, whereas the wrong format on the input gives -1509.
// Orientations 0 and 4 and the flag value 4 lie just outside what is accepted.
TEST(CoreFrame, PrintResultCodes) {
    CoreRecords r;
    CoreRecords untagged;
    ASSERT_EQ(r.init(), 1);
    PlanarTestImage img(4, 4), other(4, 3);
    KakouImg k = img.kakou(), small = other.kakou();
    KakouImg badFormat = img.kakou();
    badFormat.colorFormat = 1;
    const QZFaceRect area{};
    const int origin[2] = {0, 0};
    struct Case {
        QZWorkContext* ctx;
        QZWorkObject* obj;
        const KakouImg* in;
        KakouImg* out;
        const QZFaceRect* area;
        const int* origin;
        int orientation;
        unsigned flags;
        int expected;
    } cases[] = {
        {nullptr, r.obj(), &k, &k, &area, origin, 1, 1, -1501},
        {r.ctx(), nullptr, &k, &k, &area, origin, 1, 1, -1502},
        {r.ctx(), r.obj(), nullptr, &k, &area, origin, 1, 1, -1503},
        {r.ctx(), r.obj(), &k, nullptr, &area, origin, 1, 1, -1504},
        {r.ctx(), r.obj(), &k, &k, nullptr, origin, 1, 1, -1505},
        {r.ctx(), r.obj(), &k, &k, &area, nullptr, 1, 1, -1506},
        {untagged.ctx(), r.obj(), &k, &k, &area, origin, 1, 1, -1507},
        {r.ctx(), untagged.obj(), &k, &k, &area, origin, 1, 1, -1508},
        {r.ctx(), r.obj(), &badFormat, &k, &area, origin, 1, 1, -1509},
        {r.ctx(), r.obj(), &k, &small, &area, origin, 1, 1, -1510},
        {r.ctx(), r.obj(), &k, &badFormat, &area, origin, 1, 1, -1510},
        {r.ctx(), r.obj(), &k, &k, &area, origin, 0, 1, -1513},
        {r.ctx(), r.obj(), &k, &k, &area, origin, 4, 1, -1513},
        {r.ctx(), r.obj(), &k, &k, &area, origin, 1, 4, -1514},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(QZ_ImagePrint(c.ctx, c.obj, c.in, c.out, c.area, c.origin, c.orientation, c.flags),
                  c.expected);
        // The stored result is compared only for the initialised context; the other cases pass a
        // null or an untagged one.
        if (c.ctx == r.ctx()) {
            EXPECT_EQ(r.ctx()->lastResult, c.expected);
        }
    }
}

// The result -1 blames the input and -2 an output that does not match it; a null output is
// allowed. With a last argument of 1 the input may be as large as 4096 x 8192, and one more column
// is refused.
TEST(CoreFrame, VerifyInOutImg) {
    std::uint8_t dummy[3] = {};
    // The planes point into three bytes whatever size is claimed, so the check may look at the
    // fields and pointers but must not read pixels.
    auto image = [&](int w, int h, int format = 0) {
        return KakouImg{w, h, 3, format, 1, dummy, dummy + 1, dummy + 2};
    };
    const KakouImg big = image(4096, 8192), wide = image(4097, 10), other = image(4096, 8191),
                   rgb1 = image(4096, 8192, 1), small = image(100, 100);
    KakouImg noPlane = small;
    noPlane.blue = nullptr;
    EXPECT_EQ(UtilVerifyInOutImg(&big, nullptr, 0, 0, 1, 1), 1);
    EXPECT_EQ(UtilVerifyInOutImg(&big, &big, 0, 0, 1, 1), 1);
    EXPECT_EQ(UtilVerifyInOutImg(&wide, nullptr, 0, 0, 1, 1), -1);
    EXPECT_EQ(UtilVerifyInOutImg(&big, &other, 0, 0, 1, 1), -2);
    EXPECT_EQ(UtilVerifyInOutImg(&big, &rgb1, 0, 0, 1, 1), -2);
    EXPECT_EQ(UtilVerifyInOutImg(&noPlane, nullptr, 0, 0, 1, 1), -1);
    EXPECT_EQ(UtilVerifyInOutImg(&big, nullptr, 0, 0, 1, 0), -1);  // small limits: 1280
    EXPECT_EQ(UtilVerifyInOutImg(nullptr, nullptr, 0, 0, 1, 1), -1);
}

// The first case sits on the lower limits: red 96, green 41 and blue 21 pass, and one less in a
// channel fails. The others break the relation between channels: red only 10 above green, or blue
// above red.
TEST(CoreFrame, SkinTest) {
    struct {
        int r, g, b;
        bool skin;
    } cases[] = {{96, 41, 21, true},     {95, 41, 21, false},  {120, 110, 30, false}, {200, 150, 120, true},
                 {200, 100, 210, false}, {100, 41, 20, false}, {100, 40, 21, false}};
    for (auto c : cases) EXPECT_EQ(UtilIsSkin(c.r, c.g, c.b), c.skin) << c.r << " " << c.g << " " << c.b;

    // Through a table the test sees the mapped values, the histogram the raw ones.
    PlanarTestImage img(2, 1);
    img.set(0, 0, 90, 41, 21);
    img.set(1, 0, 10, 10, 10);
    std::uint8_t table[768];
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 256; ++i) table[c * 256 + i] = std::uint8_t(c == 0 ? std::min(255, i + 10) : i);
    // Red 90 alone would fail, but the table lifts it to 100 and the first pixel counts. The
    // second becomes (20, 10, 10) and does not, so the count is 1, filed under the raw value 90.
    QZHistEntry hist[256] = {};
    int count = -1;
    KakouImg k = img.kakou();
    UtilGetSkinHistogram(&k, table, QZRect{0, 0, 1, 0}, hist, &count);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(hist[90].r, 1);
    EXPECT_EQ(hist[100].r, 0);
}

// Rectangles include their right and bottom edges and are cut to the image, so the oversized one
// counts 4 * 3 = 12 pixels. One that lies wholly outside must set the count to 0 and not leave the
// earlier 4.
TEST(CoreFrame, HistogramsClipTheirRectangle) {
    PlanarTestImage img(4, 3);
    img.fill(200, 120, 80);
    KakouImg k = img.kakou();
    QZHistEntry hist[256] = {};
    UtilGetHistogram(&k, nullptr, QZRect{-50, -20, 900, 700}, hist);
    EXPECT_EQ(hist[200].r, 12);
    int count = 0;
    QZHistEntry skin[256] = {};
    UtilGetSkinHistogram(&k, nullptr, QZRect{2, -5, 40, 1}, skin, &count);
    EXPECT_EQ(count, 4);  // columns 2..3, rows 0..1
    UtilGetSkinHistogram(&k, nullptr, QZRect{10, 10, 20, 20}, skin, &count);
    EXPECT_EQ(count, 0);
}

// The result is the average of the three channel means, cut to an integer: red (3 * 10 + 3 * 20) /
// 6 = 15, green 20 and blue 30 give 65 / 3 = 21.
TEST(CoreFrame, MeansAndLevelBounds) {
    QZHistEntry hist[256] = {};
    int means[3] = {-1, -1, -1};
    EXPECT_EQ(UtilMeanValueOfLuma(hist, 0, means), 0);  // no pixels: 0, not a division by zero
    EXPECT_EQ(means[0], 0);
    // Sums beyond 32 bits: 100 million samples of 255.
    hist[255] = {100000000, 100000000, 100000000};
    EXPECT_EQ(UtilMeanValueOfLuma(hist, 100000000, means), 255);
    hist[255] = {};
    hist[10] = {3, 0, 0};
    hist[20] = {3, 6, 0};
    hist[30] = {0, 0, 6};
    EXPECT_EQ(UtilMeanValueOfLuma(hist, 6, means), (15 + 20 + 30) / 3);
    EXPECT_EQ(means[0], 15);

    int lows[3] = {0, 0, 0}, highs[3] = {255, 255, 255};
    const int lowCounts[3] = {4, 1, 6}, highCounts[3] = {4, 1, 1};
    // Each bound is the first value at which the running count reaches the wanted number, from the
    // bottom for lows and from the top for highs. Red wants 4: upwards, 3 at 10 and 6 at 20 give
    // 20; downwards, 3 at 20 and 6 at 10 give 10. A low bound can therefore end above the high
    // one, and callers must expect that.
    UtilGetLevelBound(hist, lowCounts, highCounts, lows, highs);
    EXPECT_EQ(lows[0], 20);
    EXPECT_EQ(highs[0], 10);
    EXPECT_EQ(lows[1], 20);
    EXPECT_EQ(highs[1], 20);
    EXPECT_EQ(lows[2], 30);
    EXPECT_EQ(highs[2], 30);
}

// Scaled coordinates lose their fraction: 41 * 0.5 = 20.5 becomes 20, and 1 * 0.5 becomes 0. A
// count of 1000 is cut to kQZMaxWorkingFaces, which keeps the copy within the list.
TEST(CoreFrame, FacePosTransformScalesAndKeepsThirtyTwo) {
    QZFaceList src{}, dst{};
    src.count = 2;
    src.rects[0] = {10, 20, 30, 41};
    src.rects[1] = {1, 1, 3, 3};
    UtilFacePosTransform(&src, &dst, 0.5f);
    EXPECT_EQ(dst.count, 2);
    EXPECT_EQ(dst.rects[0].left, 5);
    EXPECT_EQ(dst.rects[0].bottom, 20);
    EXPECT_EQ(dst.rects[1].left, 0);
    src.count = 1000;
    UtilFacePosTransform(&src, &dst, 1.0f);
    EXPECT_EQ(dst.count, kQZMaxWorkingFaces);
    // Rectangles at the ends of the int range stay there instead of wrapping.
    src.count = 1;
    src.rects[0] = {INT_MIN, INT_MIN, INT_MAX, INT_MAX};
    UtilFacePosTransform(&src, &dst, 2.0f);
    EXPECT_EQ(dst.rects[0].left, INT_MIN);
    EXPECT_EQ(dst.rects[0].right, INT_MAX);
}

// Converting a float outside the int range, or NaN, is undefined in C++, so these inputs need a
// defined answer. The value 2147483648 is the delicate one: it is only one above INT_MAX, and
// INT_MAX itself rounds to it as a float, so a plain greater-than comparison would let it through.
TEST(CoreFrame, SaturatingIntTruncatesAndKeepsTheEnds) {
    const std::pair<float, int> cases[] = {{2.9f, 2},         {-2.9f, -2},         {3e9f, INT_MAX},
                                           {-3e9f, INT_MIN},  {INFINITY, INT_MAX}, {-INFINITY, INT_MIN},
                                           {NAN, 0},          {2147483648.0f, INT_MAX}};
    for (auto [v, expected] : cases) EXPECT_EQ(UtilSaturatingInt(v), expected) << v;
}

}  // namespace
