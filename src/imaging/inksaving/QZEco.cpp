/*
 * Checks arguments, lays out the caller's memory blocks and hands the pixel work to the core and
 * utility functions. A caller asks for the block sizes, allocates, initialises context and object
 * together, then runs the whole-image filter or feeds bands to the print, and ends. The object's
 * state carries the colour balance table and the current stage between calls. Results are 1 or a
 * negative code, also kept in the context once one is given.
 */
#include "imaging/inksaving/QZEco.h"

#include <cstring>

#include "imaging/inksaving/QZEcoCore.h"
#include "imaging/inksaving/QZEcoUtil.h"

namespace {

int store(QZEcoContext* ctx, int result) {
    ctx->lastResult = std::int16_t(result);
    return result;
}

// Grey pixels live in the green plane, so red and blue may be null there. An unknown format counts
// as having no planes and is refused.
bool hasPlanes(const QZEcoImg* img) {
    if (img->format == kQZEcoFormatRGB) return img->red && img->green && img->blue;
    if (img->format == kQZEcoFormatGrey) return img->green != nullptr;
    return false;
}

}  // namespace

int QZEco_GetMemSize(int kind, const int* widthHeight) {
    switch (kind) {
        case 0:
            return kQZEcoWholeContextSize;
        case 1:
            return kQZEcoPrintContextSize;
        case 2:
            return kQZEcoObjectSize;
        // The scan buffer grows with the width alone; the height is just checked to be positive.
        // The 64-bit product lets an oversized width be refused before it wraps.
        case 3: {
            if (!widthHeight) return -101;
            if (widthHeight[0] <= 0 || widthHeight[1] <= 0) return -103;
            const long long bytes = (long long)kQZEcoScanBytesPerColumn * widthHeight[0];
            return bytes > 0x7fffffffLL ? -103 : int(bytes);  // no width that big can be printed
        }
        default:
            return -102;
    }
}

// Both blocks must have the sizes from QZEco_GetMemSize, because the work area and the state start
// directly behind their headers. The stored pointers refer into the blocks, so a block must not be
// moved afterwards. The balance table returns to identity here.
int QZEco_Init(QZEcoContext* ctx, QZEcoObject* obj, int mode) {
    if (!ctx) return -201;
    if (!obj) return store(ctx, -202);
    std::memcpy(ctx->tag, "QZ", 2);
    std::memcpy(obj->tag, "QZ", 2);
    ctx->self = ctx;
    obj->self = obj;
    ctx->work = reinterpret_cast<QZEcoWorkArea*>(ctx + 1);
    obj->state = reinterpret_cast<QZEcoState*>(obj + 1);
    obj->state->stage = kQZEcoStageInit;
    QZEcoCore_InitCBLUT(obj->state->colorBalance);
    if (mode == 0) {
        if (!ctx->work) return store(ctx, -203);
        obj->state->stage = kQZEcoStageWholeReady;
    } else if (mode == 1) {
        qzEcoUtil_ResetPrintState(QZEcoPrintStateOf(ctx->work));
        obj->state->stage = kQZEcoStagePrintReady;
    } else {
        return store(ctx, -205);
    }
    return store(ctx, 1);
}

int QZEco_EcoMode(QZEcoContext* ctx, QZEcoObject* obj, QZEcoImg* in, QZEcoImg* out, int colourMode,
                  int produce) {
    if (!ctx) return -501;
    if (!obj) return store(ctx, -502);
    if (!ctx->work) return store(ctx, -505);
    if (!obj->state) return store(ctx, -506);
    if (!in) return store(ctx, -503);
    // The 64-bit product cannot wrap, so huge dimensions do not slip under the pixel limit.
    const long long pixels = (long long)in->width * in->height;
    if (in->width <= 0 || in->height <= 0 || pixels > kQZEcoMaxWholePixels || !hasPlanes(in))
        return store(ctx, -507);
    if (produce == 1) {
        if (!out) return store(ctx, -504);
        if (out->width != in->width || out->height != in->height || !hasPlanes(out)) return store(ctx, -508);
    }
    if (colourMode < 0 || colourMode > 1) return store(ctx, -509);

    obj->state->stage = kQZEcoStageModeDone;
    // Changes the caller's input pixels, even when no output is wanted. The table stays in the
    // object, and QZEco_EcoPrint passes that same table on.
    if (colourMode == 0 && in->format == kQZEcoFormatRGB) {
        QZEcoCore_CalcCBLUT(in, obj->state->colorBalance);
        QZEcoCore_ColorBalance(in, obj->state->colorBalance);
    }
    if (produce != 1) return store(ctx, 1);
    QZEcoUtil_EcoPrintEx(ctx->work, in, out, colourMode, kQZEcoWholeRadius, kQZEcoWholeKernel,
                         kQZEcoWholeMultiplier);
    return store(ctx, 1);
}

int QZEco_EcoPrint(QZEcoContext* ctx, QZEcoObject* obj, std::uint8_t* scan, const QZEcoImg* inBand,
                   QZEcoImg* outBand, const int* whole, int colourMode, int rowStep, const QZEcoArea* area,
                   QZEcoArea* outArea, int* status) {
    if (!ctx) return -401;
    if (!obj) return store(ctx, -402);
    if (!inBand) return store(ctx, -404);
    if (inBand->width <= 0 || inBand->height <= 0 || !hasPlanes(inBand)) return store(ctx, -412);
    if (!outBand) return store(ctx, -405);
    if (outBand->width != inBand->width || outBand->height != inBand->height || !hasPlanes(outBand))
        return store(ctx, -413);
    if (!whole) return store(ctx, -406);
    if (whole[0] < 0 || whole[1] < 0) return store(ctx, -414);
    if (!area) return store(ctx, -407);
    const QZEcoArea& a = *area;
    // Last row and column are exclusive: rows 16 to 32 need a rowCount of 16. An empty area with
    // equal ends passes.
    if (!(a.lastColumn >= a.firstColumn && a.firstColumn >= 0 && a.lastRow >= a.firstRow && a.firstRow >= 0 &&
          a.bandWidth == a.lastColumn - a.firstColumn && a.rowCount == a.lastRow - a.firstRow) ||
        a.rowCount > inBand->height)  // never read past the band
        return store(ctx, -416);
    if (!outArea) return store(ctx, -408);
    if (!scan) return store(ctx, -403);
    if (!status) return store(ctx, -409);
    if (!ctx->work) return store(ctx, -410);
    if (!obj->state) return store(ctx, -411);
    if (colourMode < 0 || colourMode >= 2) return store(ctx, -415);

    QZEcoPrintState* state = QZEcoPrintStateOf(ctx->work);
    // The scan buffer was sized for the whole image's width, and the rings for the first band's.
    if (inBand->width > whole[0] || (state->initialised && inBand->width != state->width))
        return store(ctx, -412);
    // Colour rows hold three planes side by side, so a band 100 wide needs a rowStep of at least
    // 300, a grey one 100. With a single row the step is not checked.
    const std::size_t minStride =
        inBand->format == kQZEcoFormatGrey ? std::size_t(inBand->width) : 3 * std::size_t(inBand->width);
    if (rowStep > 0 && std::size_t(rowStep) < minStride && inBand->height > 1) return store(ctx, -412);

    *status = QZEcoUtil_EcoScanLinePrint(state, obj->state->colorBalance, scan, inBand, outBand, whole[1],
                                         colourMode, rowStep, area, outArea);
    // A return of 1 means the band was accepted; status tells how far the output has come, 0 while
    // rows are still being buffered.
    obj->state->stage =
        *status == 0 ? kQZEcoStageBuffering : (*status == 1 ? kQZEcoStageProducing : kQZEcoStagePrintDone);
    return store(ctx, 1);
}

// Frees neither block; they remain the caller's. Mode 1 also resets the print state.
int QZEco_End(QZEcoContext* ctx, QZEcoObject* obj, int mode) {
    if (!ctx) return -301;
    if (!obj) return store(ctx, -302);
    if (!obj->state) return store(ctx, -304);
    if (!ctx->work) return store(ctx, -303);
    if (mode == 0) {
        obj->state->stage = kQZEcoStageEndedMode;
    } else if (mode == 1) {
        qzEcoUtil_ResetPrintState(QZEcoPrintStateOf(ctx->work));
        obj->state->stage = kQZEcoStageEndedPrint;
    } else {
        return store(ctx, -305);
    }
    return store(ctx, 1);
}
