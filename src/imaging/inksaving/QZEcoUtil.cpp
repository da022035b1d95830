/*
 * Dodges an image with a blurred, inverted copy of itself to save ink, either on a whole image at
 * once or row by row over several print calls. The whole-image path chains the QZEcoCore filters
 * through planes in the work area. The print path keeps its counters in a QZEcoPrintState and its
 * pixels in the scan buffer: an input row is mapped into a 10-row ring, filtered into a 19-row
 * window, and dodged once the window is centred on it, 9 rows later. The state must be reset
 * before a new image, and the scan buffer must keep its contents between the calls for one image.
 */
#include "imaging/inksaving/QZEcoUtil.h"

#include <cstring>

#include "imaging/inksaving/InkSavingTables.h"
#include "imaging/inksaving/QZEcoCore.h"

namespace {

std::size_t alignUp(std::size_t v, std::size_t a) { return (v + a - 1) / a * a; }

// Ten slots suffice: while row r is dodged the ring holds rows r to r + 9, and row r + 10 then
// takes over the slot of r.
std::uint8_t* mappedRow(QZEcoPrintState* s, std::uint8_t* scan, int row) {
    return scan + s->mappedRing + std::size_t(row % kQZEcoMappedRingRows) * 3 * std::size_t(s->width);
}
// Adding 19 keeps the remainder non-negative for rows above the image: row -9 falls in slot 10 and
// row -1 in slot 18.
std::uint8_t* filteredSlot(QZEcoPrintState* s, std::uint8_t* scan, int index) {
    return scan + s->filteredRing +
           std::size_t((index + kQZEcoPrintKernel) % kQZEcoPrintKernel) * std::size_t(s->width);
}
// A full window sums to at most 19 * 255 = 4845 per column, so 16 bits are enough.
std::uint16_t* columnSums(QZEcoPrintState* s, std::uint8_t* scan) {
    return reinterpret_cast<std::uint16_t*>(scan + s->columnSums);
}
std::uint8_t* blurredRow(QZEcoPrintState* s, std::uint8_t* scan) {
    return scan + s->columnSums + 2 * std::size_t(s->width);
}

// Moves the 19-row window one row down with newRow entering it.
void pushFiltered(QZEcoPrintState* s, std::uint8_t* scan, const std::uint8_t* newRow) {
    QZEcoCore_ScanLineVMeanFilter(filteredSlot(s, scan, s->nextFiltered), newRow, columnSums(s, scan),
                                  blurredRow(s, scan), s->width);
    // Advanced after the push, because the slot of the entering row is also the slot of the row
    // that leaves, 19 rows older.
    ++s->nextFiltered;
}

// Maps one input row into the ring (colour balance or grey, dark samples lifted to 1).
void mapRow(const std::uint8_t* table, const std::uint8_t* r, const std::uint8_t* g, const std::uint8_t* b,
            bool greyInput, int colourMode, int width, std::uint8_t* dst) {
    std::uint8_t* dr = dst;
    std::uint8_t* dg = dst + width;
    std::uint8_t* db = dst + 2 * std::size_t(width);
    auto lift = [](int v) { return std::uint8_t(v == 0 ? 1 : v); };
    // Grey input bypasses the table whatever the colour mode. All three planes are filled in each
    // branch, so later steps can rely on the green plane at dst + width.
    if (greyInput) {
        for (int x = 0; x < width; ++x) dr[x] = dg[x] = db[x] = lift(g[x]);
    } else if (colourMode == 1) {
        for (int x = 0; x < width; ++x) {
            // Luma is truncated and then mapped through the first 256 table entries: (200, 100,
            // 50) gives 59.8 + 58.7 + 5.7 = 124.2, so entry 124.
            const float v = 0.299f * r[x] + 0.587f * g[x] + 0.114f * b[x];
            const int grey = v >= 255.0f ? 255 : int(v);
            dr[x] = dg[x] = db[x] = lift(table[grey]);
        }
    } else {
        for (int x = 0; x < width; ++x) {
            dr[x] = lift(table[r[x]]);
            dg[x] = lift(table[256 + g[x]]);
            db[x] = lift(table[512 + b[x]]);
        }
    }
}

}  // namespace

void QZEcoUtil_EcoPrintEx(QZEcoWorkArea* work, QZEcoImg* in, QZEcoImg* out, int colourMode, int radius,
                          int kernel, int multiplier) {
    (void)kernel;
    if (colourMode == 1) {
        QZEcoCore_GrayScale(in, in->width);
        out->format = kQZEcoFormatGrey;
    }
    QZEcoCore_PreFixDark(in);
    QZEcoCore_Invert(in, out);
    std::uint8_t* planes = QZEcoPlanesOf(work);
    const std::size_t w = std::size_t(out->width);
    // For grey the three plane pointers share one plane; for RGB they start one row width apart,
    // matching the row-planar layout.
    QZEcoImg mid{out->width, out->height, out->format, planes, planes, planes};
    if (out->format == kQZEcoFormatRGB) {
        mid.green = planes + w;
        mid.blue = planes + 2 * w;
    }
    QZEcoCore_HMeanFilter(out, &mid, radius, multiplier);
    QZEcoCore_VMeanFilter(&mid, out, radius, multiplier);
    QZEcoCore_ColorDodge(in, out);
}

void qzEcoUtil_ResetPrintState(QZEcoPrintState* state) {
    // Clearing the whole record also drops the initialised flag, so the next print call lays the
    // scan buffer out again.
    std::memset(state, 0, sizeof(*state));
    state->maskSide = kQZEcoMaskSide;
    state->radius = kQZEcoPrintRadius;
    state->maskValue = 1.0f;
    state->kernel = QZEcoCore_GetKernelSize(kQZEcoPrintRadius);
    // Integer division gives 1024 / 19 = 53, hence 54.
    state->multiplier = 1024 / state->kernel + 1;
}

void qzEcoUtil_InitPrintWorkBuff(QZEcoPrintState* state, std::uint8_t* scan, int width) {
    const std::size_t w = std::size_t(width);
    state->width = width;
    state->mappedRing = 0;
    state->filteredRing = kQZEcoMappedRingRows * 3 * w;
    // The two rings take 30 + 19 = 49 bytes per column, which is odd for an odd width: 101 columns
    // end at 4949, and the 16-bit sums start at 4950.
    state->columnSums = alignUp(state->filteredRing + kQZEcoPrintKernel * w, alignof(std::uint16_t));
    // Rows above the image count as 255; the slots of rows 0..9 start empty.
    std::uint8_t* ring = scan + state->filteredRing;
    std::memset(ring, 0, (kQZEcoPrintRadius + 1) * w);
    std::memset(ring + (kQZEcoPrintRadius + 1) * w, 255, kQZEcoPrintRadius * w);
    std::uint16_t* sums = columnSums(state, scan);
    // The sums must match the slots from the start: nine rows of 255 give 2295, and the zeroed
    // slots add nothing.
    for (std::size_t x = 0; x < w; ++x) sums[x] = kQZEcoPrintRadius * 255;
    state->nextFiltered = 0;
    state->rowsRead = 0;
    state->rowsProduced = 0;
    state->initialised = 1;
}

void qzEcoUtil_ProduceOuptuImage(QZEcoPrintState* state, std::uint8_t* scan, QZEcoImg* outBand, int outRow,
                                 bool grey) {
    const int r = state->rowsProduced;
    std::uint8_t* pad = nullptr;
    // Row r needs the window to reach row r + 9. During reading that already holds and nothing is
    // pushed; after the last input row one pad row is due per output row, while a 3-row image
    // needs seven pads before row 0.
    while (state->nextFiltered < r + kQZEcoPrintRadius + 1) {
        // Below the image: a row of 255 enters the window. The blurred row is a free scratch row here.
        if (!pad) {
            pad = blurredRow(state, scan) + state->width;  // the byte run after the blurred row
            std::memset(pad, 255, std::size_t(state->width));
        }
        pushFiltered(state, scan, pad);
    }
    const std::size_t w = std::size_t(state->width);
    const std::uint8_t* m = mappedRow(state, scan, r);
    const std::size_t stride = outBand->format == kQZEcoFormatRGB ? 3 * w : w;
    const std::size_t o = std::size_t(outRow) * stride;
    std::uint8_t* outR = outBand->format == kQZEcoFormatRGB ? outBand->red + o : nullptr;
    std::uint8_t* outB = outBand->format == kQZEcoFormatRGB ? outBand->blue + o : nullptr;
    QZEcoCore_ScanLineColorDodge(m, m + w, m + 2 * w, blurredRow(state, scan), outR, outBand->green + o, outB,
                                 state->width, grey);
    ++state->rowsProduced;
}

int QZEcoUtil_EcoScanLinePrint(QZEcoPrintState* state, const std::uint8_t* table, std::uint8_t* scan,
                               const QZEcoImg* inBand, QZEcoImg* outBand, int wholeHeight, int colourMode,
                               int rowStep, const QZEcoArea* area, QZEcoArea* outArea) {
    if (!state->initialised) qzEcoUtil_InitPrintWorkBuff(state, scan, inBand->width);
    const bool greyInput = inBand->format == kQZEcoFormatGrey;
    const bool greyOutput = greyInput || colourMode == 1;
    // Without a positive rowStep the rows are taken as tightly packed; a row-planar RGB row then
    // spans three widths.
    const std::size_t inStride =
        rowStep > 0 ? std::size_t(rowStep)
                    : (greyInput ? std::size_t(inBand->width) : 3 * std::size_t(inBand->width));
    const int before = state->rowsProduced;
    int written = 0;
    std::uint8_t* filtered = blurredRow(state, scan) + state->width;  // scratch for the new filtered row

    // With 20-row bands, the first call reads 20 rows and writes 11, rows 0 to 10.
    for (int j = 0; j < area->rowCount && state->rowsRead < wholeHeight && written < outBand->height; ++j) {
        const std::size_t off = std::size_t(j) * inStride;
        const std::uint8_t* g = inBand->green + off;
        const std::uint8_t* r = greyInput ? g : inBand->red + off;
        const std::uint8_t* b = greyInput ? g : inBand->blue + off;
        std::uint8_t* m = mappedRow(state, scan, state->rowsRead);
        mapRow(table, r, g, b, greyInput, colourMode, state->width, m);
        QZEcoCore_IvtHMeanFilter(m + state->width, filtered, state->width);
        pushFiltered(state, scan, filtered);
        ++state->rowsRead;
        if (state->rowsRead > kQZEcoPrintRadius) {
            qzEcoUtil_ProduceOuptuImage(state, scan, outBand, written++, greyOutput);
        }
    }
    // The last 9 rows have no input left to trigger them. If the out band fills up first, later
    // calls carry on from rowsProduced.
    if (state->rowsRead >= wholeHeight) {
        while (state->rowsProduced < wholeHeight && written < outBand->height)
            qzEcoUtil_ProduceOuptuImage(state, scan, outBand, written++, greyOutput);
    }

    int status;
    if (state->rowsProduced == 0 && written == 0 && wholeHeight > 0) {
        *outArea = QZEcoArea{0, 0, 0, 0, 0, 0};
        return 0;
    }
    *outArea = QZEcoArea{before, 0, state->rowsProduced, state->width, state->width, written};
    state->producedFirst = before;
    state->producedCount = written;
    status = state->rowsProduced >= wholeHeight ? 2 : 1;
    // The reset zeroes the counters, so outArea has to be filled before it.
    if (status == 2) qzEcoUtil_ResetPrintState(state);
    return status;
}
