/*
 * Checks the ink saving code through its tables, its status codes and its two ways of working, on
 * a whole image or on rows fed in one by one. QZEco_GetMemSize gives the sizes of the context and
 * object records, and QZEco_Init ties both to a mode. Mode 0 then serves QZEco_EcoMode, while mode
 * 1 serves repeated QZEco_EcoPrint calls and a closing QZEco_End. Printing also needs a scan
 * buffer owned by the caller, the same one on each call until the last row is out. A call returns
 * 1 on success and a negative code that tells which check refused it.
 */
#include <gtest/gtest.h>

#include <vector>

#include "imaging/enhancer/PlanarTestImage.h"
#include "imaging/inksaving/InkSavingTables.h"
#include "imaging/inksaving/QZEco.h"
#include "imaging/inksaving/QZEcoCore.h"

namespace {

// The result points into img's own pixels, so img has to outlive it and writes through it change
// img.
QZEcoImg ecoOf(PlanarTestImage& img) {
    KakouImg k = img.kakou();
    return QZEcoImg{k.width, k.height, kQZEcoFormatRGB, k.red, k.green, k.blue};
}

// Memory for a context and an object, initialised together for one mode. The two records have to
// be in place before the constructor body runs QZEco_Init on them.
struct EcoRecords {
    RecordMemory ctx;
    RecordMemory obj{QZEco_GetMemSize(2, nullptr)};
    // Mode 0 takes size kind 0, the larger context of 982092 bytes; mode 1 takes kind 1 with
    // 60732. The object has one size, kind 2, for both.
    explicit EcoRecords(int mode) : ctx(QZEco_GetMemSize(mode == 0 ? 0 : 1, nullptr)) {
        EXPECT_EQ(QZEco_Init(c(), o(), mode), 1);
    }
    QZEcoContext* c() { return ctx.as<QZEcoContext>(); }
    QZEcoObject* o() { return obj.as<QZEcoObject>(); }
};

TEST(InkSavingTables, Values) {
    EXPECT_EQ(UCDodgeLUT[255], 65025);
    // The entries fit 65536 / (255 - i), rounded down: 65536 / 255 = 257 at 0 and 65536 / 3 =
    // 21845 at 252. At 255 the divisor would be 0, and the table holds 0 instead.
    EXPECT_EQ(IvtRevLUT[0], 257);
    EXPECT_EQ(IvtRevLUT[254], 65536);
    EXPECT_EQ(IvtRevLUT[252], 21845);
    EXPECT_EQ(IvtRevLUT[255], 0);
    // The inverse stops at 254, so 0 and 1 share a value.
    EXPECT_EQ(IvtLUT[0], 254);
    EXPECT_EQ(IvtLUT[1], 254);
    EXPECT_EQ(IvtLUT[255], 0);
    // Division by 19 through a table, 19 being the kernel size for radius 9 below. The last index,
    // 19 * 256 - 1 = 4863, still gives 255, so the quotient fits a byte.
    EXPECT_EQ(FastDivMaskLUT[18], 0);
    EXPECT_EQ(FastDivMaskLUT[19], 1);
    EXPECT_EQ(FastDivMaskLUT[4863], 255);
    // Pairs of input and output. Dark values are lifted the most, 0 to 16, and the lift fades to
    // nothing at the bright end.
    const int lighter[][2] = {{0, 16}, {32, 45}, {64, 74}, {128, 132}, {192, 194}, {255, 255}, {252, 252}};
    for (auto [i, v] : lighter) EXPECT_EQ(LighterLUT[i], v) << i;
    // Here the dark values are pushed down instead: 91 still gives 0, 128 gives 29, and 255 stays
    // 255.
    const int edge[][2] = {{0, 0},    {91, 0},    {96, 3},    {128, 29},
                           {160, 67}, {192, 118}, {224, 181}, {255, 255}};
    for (auto [i, v] : edge) EXPECT_EQ(EdgeEnhanceLUT[i], v) << i;
    // Neither table may ever fall, or a brighter input would come out darker than its neighbour.
    for (int i = 1; i < 256; ++i) {
        ASSERT_GE(LighterLUT[i], LighterLUT[i - 1]);
        ASSERT_GE(EdgeEnhanceLUT[i], EdgeEnhanceLUT[i - 1]);
    }
    // A dodge is 255 * first / (255 - second), so 100 with 155 gives 25500 / 100 = 255.
    EXPECT_EQ(QZEcoDodge(100, 155), 255);
    EXPECT_NEAR(QZEcoDodge(100, 0), 100, 1);  // the reciprocal table rounds
    EXPECT_NEAR(QZEcoDodge(100, 128), 255 * 100 / 127, 1);
    // The size is 2 * radius + 1. A radius of zero or less gives 0, not a kernel of 1.
    EXPECT_EQ(QZEcoCore_GetKernelSize(9), 19);
    EXPECT_EQ(QZEcoCore_GetKernelSize(2), 5);
    EXPECT_EQ(QZEcoCore_GetKernelSize(0), 0);
    EXPECT_EQ(QZEcoCore_GetKernelSize(-3), 0);
}

TEST(InkSaving, SizesAndInitCodes) {
    const int ok[2] = {100, 10}, zero[2] = {0, 10};
    EXPECT_EQ(QZEco_GetMemSize(0, nullptr), 982092);
    EXPECT_EQ(QZEco_GetMemSize(1, nullptr), 60732);
    EXPECT_EQ(QZEco_GetMemSize(2, nullptr), 21262);
    // The scan buffer takes 615 bytes for each pixel of width: 100 * 615 = 61500.
    EXPECT_EQ(QZEco_GetMemSize(3, ok), 61500);
    // Kind 3 cannot be answered without an image size, so a null size, a zero side and an unknown
    // kind each have their own code.
    EXPECT_EQ(QZEco_GetMemSize(3, nullptr), -101);
    EXPECT_EQ(QZEco_GetMemSize(3, zero), -103);
    EXPECT_EQ(QZEco_GetMemSize(4, ok), -102);
    RecordMemory c(60732), o(21262);
    EXPECT_EQ(QZEco_Init(nullptr, o.as<QZEcoObject>(), 1), -201);
    EXPECT_EQ(QZEco_Init(c.as<QZEcoContext>(), nullptr, 1), -202);
    EXPECT_EQ(QZEco_Init(c.as<QZEcoContext>(), o.as<QZEcoObject>(), 2), -205);
    // A refusal is also stored in the context whenever there is one to store it in.
    EXPECT_EQ(c.as<QZEcoContext>()->lastResult, -205);
    EXPECT_EQ(QZEco_Init(c.as<QZEcoContext>(), o.as<QZEcoObject>(), 1), 1);
    EXPECT_EQ(o.as<QZEcoObject>()->state->stage, kQZEcoStagePrintReady);
    // Ending with a mode other than the one given to QZEco_Init is refused and changes nothing, so
    // the correct call after it still succeeds.
    EXPECT_EQ(QZEco_End(c.as<QZEcoContext>(), o.as<QZEcoObject>(), 2), -305);
    EXPECT_EQ(QZEco_End(c.as<QZEcoContext>(), o.as<QZEcoObject>(), 1), 1);
    EXPECT_EQ(o.as<QZEcoObject>()->state->stage, kQZEcoStageEndedPrint);
    // A record that has not been through QZEco_Init has no valid state to end.
    RecordMemory blank(21262);
    EXPECT_EQ(QZEco_End(c.as<QZEcoContext>(), blank.as<QZEcoObject>(), 1), -304);
}

TEST(InkSaving, WholeImageWhiteAndBlack) {
    struct {
        int value, colourMode;
        int expected;
    } cases[] = {{255, 0, 255}, {255, 1, 255}, {0, 1, 255}, {0, 0, 252}};
    for (auto c : cases) {
        // New records for each case, because a finished run leaves the object in the stage
        // kQZEcoStageModeDone.
        EcoRecords r(0);
        PlanarTestImage in(12, 9), out(12, 9);
        in.fill(c.value, c.value, c.value);
        QZEcoImg i = ecoOf(in), o = ecoOf(out);
        ASSERT_EQ(QZEco_EcoMode(r.c(), r.o(), &i, &o, c.colourMode, 1), 1);
        EXPECT_EQ(r.o()->state->stage, kQZEcoStageModeDone);
        // The call sets the format itself: ecoOf() filled in RGB, and a grey run replaces it.
        EXPECT_EQ(o.format, c.colourMode == 1 ? kQZEcoFormatGrey : kQZEcoFormatRGB);
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < 12; ++x) {
                if (c.colourMode == 1) {  // grey: one packed plane at the green pointer
                    ASSERT_EQ(o.green[y * 12 + x], c.expected) << c.value << " " << x << "," << y;
                    continue;
                }
                for (int p = 0; p < 3; ++p)
                    ASSERT_EQ(out.at(p, x, y), c.expected) << c.value << " " << x << "," << y;
            }
    }
}

TEST(InkSaving, EdgesKeepInk) {
    EcoRecords r(0);
    PlanarTestImage in(20, 10), out(20, 10);
    in.fill([](int x, int, int rgb[3]) { rgb[0] = rgb[1] = rgb[2] = x < 10 ? 40 : 220; });
    QZEcoImg i = ecoOf(in), o = ecoOf(out);
    ASSERT_EQ(QZEco_EcoMode(r.c(), r.o(), &i, &o, 1, 1), 1);
    // Flat areas turn light; the edge between them stays darker than both.
    auto grey = [&](int x, int y) { return o.green[y * 20 + x]; };
    EXPECT_GT(grey(3, 5), 200);
    EXPECT_GT(grey(16, 5), 200);
    EXPECT_LT(grey(9, 5), grey(3, 5));
}

TEST(InkSaving, WholeImageLimitsAndCodes) {
    EcoRecords r(0);
    PlanarTestImage big(640, 480), bigOut(640, 480);
    QZEcoImg b = ecoOf(big), bo = ecoOf(bigOut);
    EXPECT_EQ(QZEco_EcoMode(r.c(), r.o(), &b, &bo, 0, 1), 1);
    PlanarTestImage wider(641, 480);
    QZEcoImg w = ecoOf(wider);
    EXPECT_EQ(QZEco_EcoMode(r.c(), r.o(), &w, nullptr, 0, 0), -507);
    // A size whose int product wraps to a small number is still refused, before any pixel is read.
    QZEcoImg huge = b;
    // 65536 * 65537 is 2^32 + 65536, which wraps to 65536 in 32 bits and would look smaller than
    // the accepted 640 * 480 = 307200. The planes still belong to the 640 x 480 image, so reading
    // by this size would leave them.
    huge.width = 65536;
    huge.height = 65537;
    EXPECT_EQ(QZEco_EcoMode(r.c(), r.o(), &huge, nullptr, 0, 0), -507);
    QZEcoImg noBlue = b;
    noBlue.blue = nullptr;
    EXPECT_EQ(QZEco_EcoMode(r.c(), r.o(), &noBlue, nullptr, 0, 0), -507);
    QZEcoImg otherFormat = b;
    otherFormat.format = 1;
    EXPECT_EQ(QZEco_EcoMode(r.c(), r.o(), &otherFormat, nullptr, 0, 0), -507);
    PlanarTestImage small(4, 4), smallOut(4, 3);
    QZEcoImg s = ecoOf(small), so = ecoOf(smallOut);
    EXPECT_EQ(QZEco_EcoMode(nullptr, r.o(), &s, &so, 0, 1), -501);
    EXPECT_EQ(QZEco_EcoMode(r.c(), nullptr, &s, &so, 0, 1), -502);
    EXPECT_EQ(QZEco_EcoMode(r.c(), r.o(), nullptr, &so, 0, 1), -503);
    // Without an output image the call is refused when the last argument asks for one to be
    // produced; with 0 there, a null output is accepted.
    EXPECT_EQ(QZEco_EcoMode(r.c(), r.o(), &s, nullptr, 0, 1), -504);
    EXPECT_EQ(QZEco_EcoMode(r.c(), r.o(), &s, &so, 0, 1), -508);
    EXPECT_EQ(QZEco_EcoMode(r.c(), r.o(), &s, nullptr, 2, 0), -509);
    EXPECT_EQ(r.c()->lastResult, -509);
    // These blocks are far smaller than real records, so they have to be refused from what stands
    // near their start.
    RecordMemory blankCtx(100), blankObj(100);
    EXPECT_EQ(QZEco_EcoMode(blankCtx.as<QZEcoContext>(), r.o(), &s, nullptr, 0, 0), -505);
    EXPECT_EQ(QZEco_EcoMode(r.c(), blankObj.as<QZEcoObject>(), &s, nullptr, 0, 0), -506);
}

TEST(InkSaving, ColourBalanceGainsStayWithinTenPercent) {
    PlanarTestImage red(6, 6);
    red.fill(200, 0, 0);  // green and blue means 0: their gains stay 1
    QZEcoImg i = ecoOf(red);
    // Three tables of 256 in a row: red from 0, green from 256, blue from 512.
    std::uint8_t table[768];
    QZEcoCore_CalcCBLUT(&i, table);
    // The target is the luma of the channel means, 0.299 * 200 = 59.8, so red would need a gain of
    // about 0.3. The limit holds it at 0.9, and 200 becomes 180.
    EXPECT_EQ(table[200], 180);  // 10 % lower at most
    EXPECT_EQ(table[256 + 100], 100);
    EXPECT_EQ(table[512 + 100], 100);
    PlanarTestImage grey(6, 6);
    grey.fill(90, 100, 110);
    QZEcoImg g = ecoOf(grey);
    QZEcoCore_CalcCBLUT(&g, table);
    // The target is 26.91 + 58.7 + 12.54 = 98.15, a gain of about 1.09 for red. That lies within
    // the limit, so 90 becomes about 98.
    EXPECT_NEAR(table[90], 90 * (0.299 * 90 + 0.587 * 100 + 0.114 * 110) / 90, 1);
    // Colour mode without produce only balances in place.
    EcoRecords r(0);
    // With a null output the input's own pixels are changed, which is why red is read back on the
    // next line.
    EXPECT_EQ(QZEco_EcoMode(r.c(), r.o(), &i, nullptr, 0, 0), 1);
    EXPECT_EQ(red.at(0, 2, 2), 180);
}

// What one print run gave: the status of each call, the rows in the order they came out, and the
// image put together from them.
struct PrintRun {
    std::vector<int> statuses;
    std::vector<int> producedRows;
    PlanarTestImage out;
};

// Feeds an image one row per call (then empty areas) until status 2, like the backlight enhancer does.
PrintRun printRowByRow(PlanarTestImage& in, int colourMode) {
    EcoRecords r(1);
    const int w = in.width, h = in.height;
    const int whole[2] = {w, h};
    // Lives outside the loop because it carries the rows held back from one call to the next.
    std::vector<std::uint8_t> scan(std::size_t(QZEco_GetMemSize(3, whole)), 0);
    PrintRun run{{}, {}, PlanarTestImage(w, h)};
    PlanarTestImage band(w, 1);
    // The extra 20 calls are an upper bound: nine are enough to empty the buffer, and a run that
    // never reports status 2 ends here instead of looping for ever.
    for (int i = 0; i < h + 20; ++i) {
        // Past the last row both ends are h, which makes an empty area: with 5 rows, call 5 passes
        // rows 5 to 5.
        const int first = std::min(i, h), last = std::min(i + 1, h);
        // Held at the last row, so the band pointers stay inside the image even when the area is
        // empty.
        const std::size_t off = std::size_t(std::min(i, h - 1)) * 3 * w;
        KakouImg k = in.kakou();
        const QZEcoImg inBand{w, 1, kQZEcoFormatRGB, k.red + off, k.green + off, k.blue + off};
        QZEcoImg outBand = ecoOf(band);
        const QZEcoArea area{first, 0, last, w, w, last - first};
        QZEcoArea report{};
        // Starts at a value no call reports, so a call that leaves the status unset shows up in
        // the list.
        int status = -1;
        EXPECT_EQ(QZEco_EcoPrint(r.c(), r.o(), scan.data(), &inBand, &outBand, whole, colourMode, 3 * w,
                                 &area, &report, &status),
                  1);
        run.statuses.push_back(status);
        // The report names rows of the whole image, while the pixels lie in row 0 of the band, so
        // the row number is used for the destination alone.
        for (int row = report.firstRow; row < report.lastRow; ++row) {
            run.producedRows.push_back(row);
            for (int p = 0; p < 3; ++p) std::memcpy(run.out.plane(p, row), band.plane(p, 0), std::size_t(w));
        }
        if (status == 2) break;
    }
    EXPECT_EQ(QZEco_End(r.c(), r.o(), 1), 1);
    return run;
}

TEST(InkSaving, ScanLinePrintLagsNineRows) {
    PlanarTestImage five(7, 5);
    five.fill(255, 255, 255);
    PrintRun run = printRowByRow(five, 0);
    // An image of fewer than ten rows does not wait for nine more: its last input row, call 4,
    // already lets row 0 out. Rows 0 to 4 leave in calls 4 to 8, and the last of them brings
    // status 2.
    EXPECT_EQ(run.statuses, (std::vector<int>{0, 0, 0, 0, 1, 1, 1, 1, 2}));
    EXPECT_EQ(run.producedRows, (std::vector<int>{0, 1, 2, 3, 4}));
    for (auto v : run.out.bytes) ASSERT_EQ(v, 255);

    PlanarTestImage tall(9, 30);
    tall.fill([](int x, int y, int rgb[3]) {
        rgb[0] = (x * 31 + y * 7) % 256, rgb[1] = (y * 13) % 256, rgb[2] = 0;
    });
    PrintRun t = printRowByRow(tall, 0);
    ASSERT_EQ(t.statuses.size(), 39u);  // 30 input rows, then nine calls for the rows held back
    EXPECT_EQ(t.statuses[8], 0);
    EXPECT_EQ(t.statuses[9], 1);
    EXPECT_EQ(t.statuses.back(), 2);
    EXPECT_EQ(t.producedRows.size(), 30u);

    PlanarTestImage black(6, 12);
    PrintRun g = printRowByRow(black, 1);
    // Plane 1 is the green one, where grey output is written.
    for (int y = 0; y < 12; ++y) ASSERT_EQ(g.out.at(1, 3, y), 255);  // grey mode: black loses its ink
}

TEST(InkSaving, PrintCodes) {
    EcoRecords r(1);
    PlanarTestImage img(4, 1), other(5, 1);
    QZEcoImg band = ecoOf(img), wrong = ecoOf(other);
    QZEcoImg noGreen = band;
    noGreen.green = nullptr;
    const int whole[2] = {4, 3}, negative[2] = {-1, 3}, narrow[2] = {3, 3};
    // An area's width and height must agree with its ends: bad spans columns 0 to 4 but claims 3.
    // The third area agrees with itself but asks for two rows from a band of one.
    const QZEcoArea area{0, 0, 1, 4, 4, 1}, bad{0, 0, 1, 4, 3, 1}, tooMany{0, 0, 2, 4, 4, 2};
    QZEcoArea out{};
    int status = 0;
    // 615 bytes for each of the 4 columns, as QZEco_GetMemSize would give for this width.
    std::vector<std::uint8_t> scan(615 * 4);
    std::uint8_t* s = scan.data();
    EXPECT_EQ(QZEco_EcoPrint(nullptr, r.o(), s, &band, &band, whole, 0, 0, &area, &out, &status), -401);
    EXPECT_EQ(QZEco_EcoPrint(r.c(), nullptr, s, &band, &band, whole, 0, 0, &area, &out, &status), -402);
    EXPECT_EQ(QZEco_EcoPrint(r.c(), r.o(), s, nullptr, &band, whole, 0, 0, &area, &out, &status), -404);
    EXPECT_EQ(QZEco_EcoPrint(r.c(), r.o(), s, &noGreen, &band, whole, 0, 0, &area, &out, &status), -412);
    EXPECT_EQ(QZEco_EcoPrint(r.c(), r.o(), s, &band, nullptr, whole, 0, 0, &area, &out, &status), -405);
    EXPECT_EQ(QZEco_EcoPrint(r.c(), r.o(), s, &band, &wrong, whole, 0, 0, &area, &out, &status), -413);
    EXPECT_EQ(QZEco_EcoPrint(r.c(), r.o(), s, &band, &band, nullptr, 0, 0, &area, &out, &status), -406);
    EXPECT_EQ(QZEco_EcoPrint(r.c(), r.o(), s, &band, &band, negative, 0, 0, &area, &out, &status), -414);
    EXPECT_EQ(QZEco_EcoPrint(r.c(), r.o(), s, &band, &band, whole, 0, 0, nullptr, &out, &status), -407);
    EXPECT_EQ(QZEco_EcoPrint(r.c(), r.o(), s, &band, &band, whole, 0, 0, &bad, &out, &status), -416);
    EXPECT_EQ(QZEco_EcoPrint(r.c(), r.o(), s, &band, &band, whole, 0, 0, &tooMany, &out, &status), -416);
    EXPECT_EQ(QZEco_EcoPrint(r.c(), r.o(), s, &band, &band, whole, 0, 0, &area, nullptr, &status), -408);
    EXPECT_EQ(QZEco_EcoPrint(r.c(), r.o(), nullptr, &band, &band, whole, 0, 0, &area, &out, &status), -403);
    EXPECT_EQ(QZEco_EcoPrint(r.c(), r.o(), s, &band, &band, whole, 0, 0, &area, &out, nullptr), -409);
    EXPECT_EQ(QZEco_EcoPrint(r.c(), r.o(), s, &band, &band, whole, 2, 0, &area, &out, &status), -415);
    // A band wider than the image the scan buffer was sized for is refused.
    EXPECT_EQ(QZEco_EcoPrint(r.c(), r.o(), s, &band, &band, narrow, 0, 0, &area, &out, &status), -412);
    EXPECT_EQ(r.c()->lastResult, -412);
    // The refusals above left the records usable, so a correct call still works. Its status is 0
    // because the first of three rows only fills the buffer.
    EXPECT_EQ(QZEco_EcoPrint(r.c(), r.o(), s, &band, &band, whole, 0, 0, &area, &out, &status), 1);
    EXPECT_EQ(status, 0);
    RecordMemory blankCtx(100), blankObj(100);
    EXPECT_EQ(QZEco_EcoPrint(blankCtx.as<QZEcoContext>(), r.o(), s, &band, &band, whole, 0, 0, &area, &out,
                             &status),
              -410);
    EXPECT_EQ(
        QZEco_EcoPrint(r.c(), blankObj.as<QZEcoObject>(), s, &band, &band, whole, 0, 0, &area, &out, &status),
        -411);
}

}  // namespace
