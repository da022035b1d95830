/*
 * Tests the backlight enhancer from its two fixed tone curves up to the loop that prints an image
 * in bands. Callers own two raw memory records, a context and an object, whose sizes come from
 * QZASME_GetMemSize and which QZASME_Init must prepare before use. A preview measures the image
 * and leaves a colour table in the object; a print then takes that object with its own context and
 * maps the image band by band until the status says the last row is out. Failures come back as
 * negative codes, and the expected tables are rebuilt here by chaining curves.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "imaging/backlight/BacklightCurves.h"
#include "imaging/backlight/QZASMEnhancer.h"
#include "imaging/enhancer/EnhancerUtil.h"
#include "imaging/enhancer/PlanarTestImage.h"

namespace {

// The curve is fixed by one point: input x0 should come out as y0, give or take rounding.
// PreviewPullsTheMeanAndBrightens checks this for (128, 138) and (128, 88).
std::vector<std::uint8_t> curve(int x0, int y0) {
    std::vector<std::uint8_t> t(256);
    UtilCreateCurveLUT(t.data(), x0, y0);
    return t;
}

// Composes lookup tables. Each entry starts as the backlight output and is then used as the index
// into the next curve, so the order of the list matters. Input 128 becomes 134 first, and a
// following curve is read at 134, not at 128.
std::vector<std::uint8_t> backlightThen(std::initializer_list<std::vector<std::uint8_t>> curves) {
    std::vector<std::uint8_t> t(g_CurveASMEBacklight, g_CurveASMEBacklight + 256);
    for (const auto& c : curves)
        for (auto& v : t) v = c[v];
    return t;
}

// Memory for one preview run, sized for mode 1; these kinds need no image for their size. The
// records also fit init(4), because a kind 1 context in mode 4 takes the same 30512 bytes and the
// object is 1548 bytes in both modes.
struct PreviewRecords {
    RecordMemory ctx{QZASME_GetMemSize(0, 1, nullptr)};
    RecordMemory obj{QZASME_GetMemSize(2, 1, nullptr)};
    QZASMEObject* object() { return obj.as<QZASMEObject>(); }
    // Returns a copy, so a table saved before a call can be compared with the one after it. Red is
    // the first 256 entries of the colour table; blue starts at 512.
    std::vector<std::uint8_t> red() { return {object()->colorTable, object()->colorTable + 256}; }
    int init(int mode = 1) {
        const QZASMEInitParam p{{0, 0}};
        return QZASME_Init(ctx.bytes.data(), obj.bytes.data(), &p, mode);
    }
};

TEST(BacklightCurves, PinnedValues) {
    const int inputs[] = {32, 64, 128, 192, 224};
    const int backlight[] = {44, 79, 134, 192, 224}, landscape[] = {42, 69, 126, 188, 221};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(g_CurveASMEBacklight[inputs[i]], backlight[i]);
        EXPECT_EQ(g_CurveASMELandscape[inputs[i]], landscape[i]);
    }
    // Counts the inputs the curve leaves unchanged, which pins its overall shape beyond the five
    // samples. Both ends are among the 96, as are 192 and 224.
    int identity = 0;
    for (int i = 0; i < 256; ++i) identity += g_CurveASMEBacklight[i] == i;
    EXPECT_EQ(identity, 96);
    for (const std::uint8_t* c : {g_CurveASMEBacklight, g_CurveASMELandscape}) {
        EXPECT_EQ(c[0], 0);
        EXPECT_EQ(c[255], 255);
        // Equal neighbours are allowed but a drop is not: a falling step would make a brighter
        // input come out darker than its neighbour.
        for (int i = 1; i < 256; ++i) ASSERT_GE(c[i], c[i - 1]);
    }
}

// Kinds 0 to 2 give fixed sizes per mode, while kind 3 grows with the image width at 615 bytes a
// column, so 100 columns need 61500. An unknown kind, an unknown mode and an unusable image each
// have their own code.
TEST(BacklightEnhancer, SizeQueries) {
    PlanarTestImage img(100, 10);
    QZASMEImg image = img.asme();
    const struct {
        int kind, mode, expected;
    } cases[] = {
        {0, 1, 30512}, {0, 2, 30512}, {0, 4, 982092}, {0, 5, 982092}, {0, 3, 982092}, {0, 6, 982092},
        {1, 1, 60732}, {1, 2, 60732}, {1, 4, 30512},  {1, 5, 30512},  {1, 3, 60732},  {1, 6, 60732},
        {2, 1, 1548},  {2, 4, 1548},  {2, 3, 21262},  {2, 6, 21262},  {3, 1, 61500},  {3, 6, 61500},
        {4, 1, -101},  {-1, 1, -101}, {0, 0, -102},   {0, 7, -102},
    };
    for (auto c : cases)
        EXPECT_EQ(QZASME_GetMemSize(c.kind, c.mode, &image), c.expected) << c.kind << "/" << c.mode;
    EXPECT_EQ(QZASME_GetMemSize(3, 1, nullptr), -103);
    image.width = 0;
    EXPECT_EQ(QZASME_GetMemSize(3, 1, &image), -103);
    // A width of 65536 is too large for mode 6, yet mode 1 still answers with the plain product,
    // 40304640, which fits an int.
    image.width = 65536;
    EXPECT_EQ(QZASME_GetMemSize(3, 6, &image), -103);
    EXPECT_EQ(QZASME_GetMemSize(3, 1, &image), 615 * 65536);
    // The width goes back to a valid value so that the type alone causes the next refusal.
    image.width = 100;
    image.type = 2;
    EXPECT_EQ(QZASME_GetMemSize(3, 6, &image), -103);
}

// Both calls are checked on the same records: the refused Init calls must leave the context
// unsigned, which is why End still answers -303 before the first good Init.
TEST(BacklightEnhancer, InitAndEndCodes) {
    PreviewRecords r;
    const QZASMEInitParam ok{{0, 0}}, firstNegative{{-1, 0}}, secondNegative{{0, -1}};
    void* c = r.ctx.bytes.data();
    void* o = r.obj.bytes.data();
    EXPECT_EQ(QZASME_Init(nullptr, o, &ok, 1), -201);
    EXPECT_EQ(QZASME_Init(c, nullptr, &ok, 1), -202);
    EXPECT_EQ(QZASME_Init(c, o, nullptr, 1), -203);
    EXPECT_EQ(QZASME_Init(c, o, &ok, 7), -206);
    EXPECT_EQ(QZASME_Init(c, o, &firstNegative, 1), -204);
    EXPECT_EQ(QZASME_Init(c, o, &secondNegative, 1), -205);
    EXPECT_EQ(QZASME_End(nullptr, o, 1), -301);
    EXPECT_EQ(QZASME_End(c, nullptr, 1), -302);
    EXPECT_EQ(QZASME_End(c, o, 1), -303);  // never initialised
    ASSERT_EQ(r.init(), 1);
    EXPECT_TRUE(UtilSignatureVerify(c));
    // A bad mode is refused before anything is cleared, so the next End with the right mode can
    // still succeed.
    EXPECT_EQ(QZASME_End(c, o, 0), -305);
    EXPECT_EQ(QZASME_End(c, o, 1), 1);
    EXPECT_FALSE(UtilSignatureVerify(c));  // the context is cleared

    // Print records: the object must carry its tag; a wrong one is reported and nothing is cleared.
    PreviewRecords p;
    ASSERT_EQ(p.init(4), 1);
    EXPECT_EQ(QZASME_End(p.ctx.bytes.data(), p.obj.bytes.data(), 4), -304);
    EXPECT_TRUE(UtilSignatureVerify(p.ctx.bytes.data()));
    // Init in mode 4 does not write this tag, so the test puts it into the first four bytes by
    // hand. PrintBandByBand gets it by copying an object that went through a preview.
    std::memcpy(p.obj.bytes.data(), "QZES", 4);
    EXPECT_EQ(QZASME_End(p.ctx.bytes.data(), p.obj.bytes.data(), 4), 1);
    EXPECT_FALSE(UtilSignatureVerify(p.obj.bytes.data()));
}

// The mean correction is a curve through (128, 128 + e) with e = 128 - mean, and it comes before
// the strength curve. That one goes through (128, 138 + strength), or (128, 88 + strength) for a
// mean above 180. A mean of 98 gives e = 30 and the point (128, 158); 97 gives 31 and no
// correction.
TEST(BacklightEnhancer, PreviewPullsTheMeanAndBrightens) {
    // Uniform photos: the level stretch keeps the identity (a single value), so the table is the
    // backlight curve, the mean correction (when within 30 of 128) and the strength curve.
    const struct {
        int value, strength;
        std::vector<std::uint8_t> expected;
    } cases[] = {
        {128, 0, backlightThen({curve(128, 128), curve(128, 138)})},
        {128, 25, backlightThen({curve(128, 163)})},
        {100, 0, backlightThen({curve(128, 156), curve(128, 138)})},  // e = 28
        {90, 0, backlightThen({curve(128, 138)})},                    // e = 38: no mean correction
        {200, 0, backlightThen({curve(128, 88)})},                    // above 180: darkens
        {200, -50, backlightThen({curve(128, 38)})},
        // Both limits just below, at and just above: the mean is pulled only while it is at most
        // 30 away from 128, and only a mean above 180 takes the darker strength curve.
        {97, 0, backlightThen({curve(128, 138)})},
        {98, 0, backlightThen({curve(128, 158), curve(128, 138)})},
        {99, 0, backlightThen({curve(128, 157), curve(128, 138)})},
        {157, 0, backlightThen({curve(128, 99), curve(128, 138)})},
        {158, 0, backlightThen({curve(128, 98), curve(128, 138)})},
        {159, 0, backlightThen({curve(128, 138)})},
        {179, 0, backlightThen({curve(128, 138)})},
        {180, 0, backlightThen({curve(128, 138)})},
        {181, 0, backlightThen({curve(128, 88)})},
    };
    for (const auto& c : cases) {
        // New records for each case, so that no table or flag from the previous preview can
        // satisfy the checks.
        PreviewRecords r;
        ASSERT_EQ(r.init(), 1);
        PlanarTestImage img(9, 7);
        img.fill(c.value, c.value, c.value);
        QZASMEImg in = img.asme();
        EXPECT_EQ(QZASME_Preview(r.ctx.bytes.data(), r.obj.bytes.data(), &in, nullptr, c.strength, 1), 1);
        EXPECT_EQ(r.red(), c.expected) << c.value << " " << c.strength;
        // The preview had no output image, so the finished table is still marked as pending in the
        // object.
        EXPECT_TRUE(r.object()->flags & kQZFlagTablePending);
    }
    // Guards the expected tables themselves: they are built with the same curve helper, so its
    // point has to be right for the comparisons above to mean anything.
    EXPECT_NEAR(curve(128, 138)[128], 138, 1);
    EXPECT_NEAR(curve(128, 88)[128], 88, 1);
    // The tables told apart at the limits really differ.
    EXPECT_NE(backlightThen({curve(128, 138)}), backlightThen({curve(128, 88)}));
    EXPECT_NE(backlightThen({curve(128, 138)}), backlightThen({curve(128, 158), curve(128, 138)}));
}

// The refused calls come first and must leave the table alone. The later previews reuse the same
// records without another Init, and a single pixel is enough for them.
TEST(BacklightEnhancer, PreviewCodesAndTinyImages) {
    PreviewRecords r;
    ASSERT_EQ(r.init(), 1);
    PlanarTestImage img(1, 1), other(2, 1);
    img.fill(60, 70, 80);
    QZASMEImg in = img.asme(), o = other.asme();
    void* c = r.ctx.bytes.data();
    void* ob = r.obj.bytes.data();
    const auto before = r.red();
    EXPECT_EQ(QZASME_Preview(nullptr, ob, &in, nullptr, 0, 1), -401);
    EXPECT_EQ(QZASME_Preview(c, nullptr, &in, nullptr, 0, 1), -402);
    EXPECT_EQ(QZASME_Preview(c, ob, nullptr, nullptr, 0, 1), -406);
    // The output is 2 by 1 and the input 1 by 1; sizes that differ give the same code as a missing
    // input.
    EXPECT_EQ(QZASME_Preview(c, ob, &in, &o, 0, 1), -406);
    EXPECT_EQ(QZASME_Preview(c, ob, &in, nullptr, 0, 4), -409);
    EXPECT_EQ(QZASME_Preview(c, ob, &in, nullptr, 51, 1), -403);
    EXPECT_EQ(r.red(), before);  // untouched
    QZASMEImg wide = in;
    wide.width = 65536;
    EXPECT_EQ(QZASME_Preview(c, ob, &wide, nullptr, 0, 1), -406);
    // Valid memory that was not initialised has codes of its own, -404 for the context and -405
    // for the object, apart from those for null pointers.
    PreviewRecords blank;
    EXPECT_EQ(QZASME_Preview(blank.ctx.bytes.data(), ob, &in, nullptr, 0, 1), -404);
    EXPECT_EQ(QZASME_Preview(c, blank.obj.bytes.data(), &in, nullptr, 0, 1), -405);

    PlanarTestImage out(1, 1);
    QZASMEImg outImg = out.asme();
    EXPECT_EQ(QZASME_Preview(c, ob, &in, &outImg, 0, 1), 1);
    // The red input is 60, so the output must be entry 60 of the table this same call has just
    // built.
    EXPECT_EQ(out.at(0, 0, 0), r.object()->colorTable[60]);
    // The landscape preview adds the blue highlight balance.
    EXPECT_EQ(QZASME_Preview(c, ob, &in, nullptr, 0, 2), 1);
    EXPECT_GE(r.object()->colorTable[512 + 230], r.object()->colorTable[230]);
}

TEST(BacklightEnhancer, PrintBandByBand) {
    PreviewRecords pre;
    ASSERT_EQ(pre.init(), 1);
    PlanarTestImage img(5, 3);
    img.fill([](int x, int y, int rgb[3]) { rgb[0] = 40 * x, rgb[1] = 60 * y, rgb[2] = 100; });
    QZASMEImg in = img.asme();
    ASSERT_EQ(QZASME_Preview(pre.ctx.bytes.data(), pre.obj.bytes.data(), &in, nullptr, 25, 1), 1);

    RecordMemory ctx(QZASME_GetMemSize(1, 1, nullptr)), obj(QZASME_GetMemSize(2, 1, nullptr));
    // The copy hands the preview's table and tag to the print. It has to come before Init, and
    // Init in mode 4 must keep the tag, or Print would answer -511.
    obj.bytes = pre.obj.bytes;
    const QZASMEInitParam p{{0, 0}};
    ASSERT_EQ(QZASME_Init(ctx.bytes.data(), obj.bytes.data(), &p, 4), 1);
    PlanarTestImage out(5, 3);
    QZASMEImg o = out.asme();
    int calls = 0;
    int status = -1;
    QZASMEArea report{};
    for (int row = 0; row < 3; ++row) {
        // A planar row holds the three colours one after another, 3 * 5 = 15 bytes, and 15 is also
        // the pitch. Row 2 therefore starts 30 bytes into each plane pointer.
        const std::size_t off = std::size_t(row) * 15;
        QZASMEImg inBand{5, 1, 1, 15, in.red + off, in.green + off, in.blue + off};
        QZASMEImg outBand{5, 1, 1, 15, o.red + off, o.green + off, o.blue + off};
        const QZASMEArea area{row, 0, row, 5, 0, 0};
        ASSERT_EQ(QZASME_Print(ctx.bytes.data(), obj.bytes.data(), nullptr, &inBand, &outBand, &in, &area,
                               &report, &status, 4),
                  1);
        ++calls;
        EXPECT_EQ(report.firstRow, row);
        // Status 1 asks for more rows and 2 marks the end. The end is judged by the height of the
        // whole image passed along, 3 here, not by the band, which is one row high.
        EXPECT_EQ(status, row == 2 ? 2 : 1);
    }
    const std::uint8_t* table = obj.as<QZASMEObject>()->colorTable;
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) ASSERT_EQ(out.at(0, x, y), table[img.at(0, x, y)]);

    // The same through the band loop, and a one-row image ends with its first call.
    PlanarTestImage loopOut(5, 3);
    QZASMEImg lo = loopOut.asme();
    // Runs on the context that has just finished a print, without a new Init: after its last row
    // it accepts a print that starts again at row 0.
    EXPECT_TRUE(doScanlinePrinting(ctx.bytes.data(), obj.bytes.data(), nullptr, &in, &lo, &in, 4));
    EXPECT_EQ(loopOut.bytes, out.bytes);
    PlanarTestImage row(5, 1), rowOut(5, 1);
    QZASMEImg r1 = row.asme(), r1o = rowOut.asme();
    const QZASMEArea only{0, 0, 0, 5, 0, 0};
    ASSERT_EQ(
        QZASME_Print(ctx.bytes.data(), obj.bytes.data(), nullptr, &r1, &r1o, &r1, &only, &report, &status, 4),
        1);
    EXPECT_EQ(status, 2);
    // A whole image that the bands never reach the end of: the loop reports the failure.
    QZASMEImg taller = in;
    // Only three rows are fed for a height of 4, so status 2 does not come and the loop must
    // return false.
    taller.height = 4;
    EXPECT_FALSE(doScanlinePrinting(ctx.bytes.data(), obj.bytes.data(), nullptr, &in, &lo, &taller, 4));
    QZASMEImg badWhole = in;
    badWhole.type = 0;
    EXPECT_FALSE(doScanlinePrinting(ctx.bytes.data(), obj.bytes.data(), nullptr, &in, &lo, &badWhole, 4));
}

TEST(BacklightEnhancer, InkSavingBandLoopStopsWhenThePrintRefuses) {
    PlanarTestImage img(8, 12), out(8, 12);
    QZASMEImg in = img.asme(), o = out.asme();
    RecordMemory ctx(QZASME_GetMemSize(1, 6, nullptr)), obj(QZASME_GetMemSize(2, 6, nullptr));
    // Never initialised: the work area is missing.
    EXPECT_FALSE(doScanlinePrinting(ctx.bytes.data(), obj.bytes.data(), nullptr, &in, &o, &in, 6));
    const QZASMEInitParam p{{0, 0}};
    ASSERT_EQ(QZASME_Init(ctx.bytes.data(), obj.bytes.data(), &p, 6), 1);
    // The ink-saving print refuses bands wider than the image the scan buffer is sized for; the
    // enhancer reports that call as done, but nothing was produced, so the loop gives up.
    QZASMEImg narrowWhole = in;
    narrowWhole.width = 4;
    EXPECT_FALSE(doScanlinePrinting(ctx.bytes.data(), obj.bytes.data(), nullptr, &in, &o, &narrowWhole, 6));
    // The context that refused the narrow image is used again without a new Init. A white photo
    // must come out white in every sample, meaning no ink at all.
    img.fill(255, 255, 255);
    EXPECT_TRUE(doScanlinePrinting(ctx.bytes.data(), obj.bytes.data(), nullptr, &in, &o, &in, 6));
    for (auto v : out.bytes) ASSERT_EQ(v, 255);
}

// The ink-saving band loop is bounded: a print that never reports its last row (it waits for
// rows of a taller whole image that never come) ends after the spare calls with a failure, and
// only the rows it had really produced were written.
TEST(BacklightEnhancer, InkSavingBandLoopEndsWhenThePrintNeverFinishes) {
    const int w = 8, h = 12;
    PlanarTestImage img(w, h), out(w, h);
    img.fill([](int x, int y, int rgb[3]) { rgb[0] = 20 * x, rgb[1] = 15 * y, rgb[2] = 200; });
    // The value 7 marks samples that were not written. With 12 input rows and a delay of 9, rows 0
    // to 2 can come out, while rows 3 to 11 must keep the mark.
    std::fill(out.bytes.begin(), out.bytes.end(), std::uint8_t(7));
    QZASMEImg in = img.asme(), o = out.asme();
    for (int extra : {1, 40, 60000}) {
        // Each height gets fresh records, so rows still held back by the unfinished print before
        // it cannot leak into this run.
        RecordMemory ctx(QZASME_GetMemSize(1, 6, nullptr)), obj(QZASME_GetMemSize(2, 6, nullptr));
        const QZASMEInitParam p{{0, 0}};
        ASSERT_EQ(QZASME_Init(ctx.bytes.data(), obj.bytes.data(), &p, 6), 1);
        QZASMEImg taller = in;
        taller.height = h + extra;
        EXPECT_FALSE(doScanlinePrinting(ctx.bytes.data(), obj.bytes.data(), nullptr, &in, &o, &taller, 6))
            << extra;
        // Rows come out 9 input rows late: without the end of the image the last 9 never do.
        for (int y = h - 9; y < h; ++y)
            for (int c = 0; c < 3; ++c)
                for (int x = 0; x < w; ++x) ASSERT_EQ(out.at(c, x, y), 7) << extra << " row " << y;
    }
    // The same image with its own height reaches the last row within the bound.
    RecordMemory ctx(QZASME_GetMemSize(1, 6, nullptr)), obj(QZASME_GetMemSize(2, 6, nullptr));
    const QZASMEInitParam p{{0, 0}};
    ASSERT_EQ(QZASME_Init(ctx.bytes.data(), obj.bytes.data(), &p, 6), 1);
    EXPECT_TRUE(doScanlinePrinting(ctx.bytes.data(), obj.bytes.data(), nullptr, &in, &o, &in, 6));
    for (int y = h - 9; y < h; ++y) {
        // One changed sample is enough to count the row as written, since a printed sample may
        // happen to be 7 as well.
        bool written = false;
        for (int c = 0; c < 3; ++c)
            for (int x = 0; x < w; ++x) written |= out.at(c, x, y) != 7;
        EXPECT_TRUE(written) << y;
    }
}

// Each refused row spoils one argument, so its code names the argument at fault. The area and an
// unsuitable mode share -516.
TEST(BacklightEnhancer, PrintCodes) {
    PreviewRecords r;
    ASSERT_EQ(r.init(4), 1);
    std::memcpy(r.obj.bytes.data(), "QZES", 4);
    PlanarTestImage img(4, 1);
    QZASMEImg band = img.asme(), bad = img.asme();
    bad.pitch = 0;
    QZASMEImg badType = img.asme();
    badType.type = 0;
    const QZASMEArea area{0, 0, 0, 4, 0, 0}, big{0, 0, 65536, 4, 0, 0}, negative{-1, 0, 0, 4, 0, 0};
    QZASMEArea outArea{};
    int status = 0;
    // Mode 4 works without a scan buffer, while mode 6 with a null one gives -503. This buffer is
    // passed only in the row whose null input is refused, so its contents do not matter.
    std::uint8_t scan[16];
    void* c = r.ctx.bytes.data();
    void* o = r.obj.bytes.data();
    struct Case {
        void *c, *o;
        std::uint8_t* scan;
        const QZASMEImg *in, *whole;
        QZASMEImg* out;
        const QZASMEArea* area;
        QZASMEArea* outArea;
        int* status;
        int mode, expected;
    } cases[] = {
        {nullptr, o, nullptr, &band, &band, &band, &area, &outArea, &status, 4, -501},
        {c, nullptr, nullptr, &band, &band, &band, &area, &outArea, &status, 4, -502},
        {c, o, nullptr, &band, &band, &band, &area, &outArea, &status, 6, -503},
        {c, o, scan, nullptr, &band, &band, &area, &outArea, &status, 4, -504},
        {c, o, nullptr, &band, &band, nullptr, &area, &outArea, &status, 4, -505},
        {c, o, nullptr, &band, nullptr, &band, &area, &outArea, &status, 4, -506},
        {c, o, nullptr, &band, &band, &band, nullptr, &outArea, &status, 4, -507},
        {c, o, nullptr, &band, &band, &band, &area, nullptr, &status, 4, -508},
        {c, o, nullptr, &band, &band, &band, &area, &outArea, nullptr, 4, -509},
        {c, o, nullptr, &bad, &band, &band, &area, &outArea, &status, 4, -512},
        {c, o, nullptr, &band, &band, &bad, &area, &outArea, &status, 4, -513},
        {c, o, nullptr, &band, &badType, &band, &area, &outArea, &status, 4, -514},
        {c, o, nullptr, &band, &band, &band, &big, &outArea, &status, 4, -516},
        {c, o, nullptr, &band, &band, &band, &negative, &outArea, &status, 4, -516},
        {c, o, nullptr, &band, &band, &band, &area, &outArea, &status, 3, -516},
        {c, o, nullptr, &band, &band, &band, &area, &outArea, &status, 4, 1},
    };
    // The last row succeeds with the same band as input, output and whole image, so a mode 4 print
    // may write over its own input.
    for (const auto& k : cases)
        EXPECT_EQ(QZASME_Print(k.c, k.o, k.scan, k.in, k.out, k.whole, k.area, k.outArea, k.status, k.mode),
                  k.expected);
    // These records are large enough but blank: an unsigned context gives -510 and an object
    // without its tag -511, each paired with a good partner.
    PreviewRecords blank;
    EXPECT_EQ(
        QZASME_Print(blank.ctx.bytes.data(), o, nullptr, &band, &band, &band, &area, &outArea, &status, 4),
        -510);
    EXPECT_EQ(
        QZASME_Print(c, blank.obj.bytes.data(), nullptr, &band, &band, &band, &area, &outArea, &status, 4),
        -511);
}

}  // namespace
