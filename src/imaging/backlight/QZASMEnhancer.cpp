/*
 * Turns an image's tone statistics into one 3 x 256 lookup table and then maps pixels through it.
 * A preview measures its whole input, chains level, brightness and colour curves into the object's
 * table, and can also write a corrected picture. The print works on an object copied from the
 * previewed one and maps bands through that inherited table without measuring again. Ink-saving
 * modes are passed to a separate engine, with records, arguments and error codes translated on the
 * way. The row loop at the end drives the print until status 2 reports that the last row is out.
 */
#include "imaging/backlight/QZASMEnhancer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "imaging/backlight/BacklightCurves.h"
#include "imaging/enhancer/EnhancerUtil.h"
#include "imaging/enhancer/FixedPoint.h"
#include "imaging/inksaving/QZEco.h"

namespace {

bool isInkSaving(int mode) { return mode == kQZASMEInkSavingPreview || mode == kQZASMEInkSavingPrint; }

bool sideOk(int v) { return v > 0 && v <= kQZASMEMaxSide; }

// Usable planar image: sizes 1..65535, type 1, all planes.
bool imageOk(const QZASMEImg* img) {
    return img && sideOk(img->width) && sideOk(img->height) && sideOk(img->pitch) && img->type == 1 &&
           img->red && img->green && img->blue;
}

// Both view helpers borrow the caller's planes without copying pixels, so a view must not outlive
// its image.
KakouImg kakouView(const QZASMEImg* img) {
    return KakouImg{img->width, img->height, 3, 0, 1, img->red, img->green, img->blue};
}

QZEcoImg ecoView(const QZASMEImg* img) {
    return QZEcoImg{img->width, img->height, kQZEcoFormatRGB, img->red, img->green, img->blue};
}

// Table application over rows of the given pitches.
void applyTable(const std::uint8_t* table, const QZASMEImg* in, QZASMEImg* out, int rows) {
    const std::uint8_t *tr = table, *tg = table + 256, *tb = table + 512;
    const int w = in->width;
    for (int y = 0; y < rows; ++y) {
        // The casts come before the multiplication because 65535 rows of 65535 bytes exceed the
        // int range. Each output byte depends on one input byte, so in and out may be the same
        // image.
        const std::size_t io = std::size_t(y) * std::size_t(in->pitch),
                          oo = std::size_t(y) * std::size_t(out->pitch);
        const std::uint8_t *sr = in->red + io, *sg = in->green + io, *sb = in->blue + io;
        std::uint8_t *dr = out->red + oo, *dg = out->green + oo, *db = out->blue + oo;
        for (int x = 0; x < w; ++x) dr[x] = tr[sr[x]];
        for (int x = 0; x < w; ++x) dg[x] = tg[sg[x]];
        for (int x = 0; x < w; ++x) db[x] = tb[sb[x]];
    }
}

}  // namespace

// The image is examined for kind 3 alone and may be null for the other kinds.
int QZASME_GetMemSize(int kind, int mode, const QZASMEImg* image) {
    if (kind < 0 || kind > 3) return -101;
    if (mode < 1 || mode > 6) return -102;
    switch (kind) {
        case 0:
            return (mode == 1 || mode == 2) ? kQZASMEContextSize : kQZEcoWholeContextSize;
        case 1:
            return (mode == 4 || mode == 5) ? kQZASMEContextSize : kQZEcoPrintContextSize;
        case 2:
            return isInkSaving(mode) ? kQZEcoObjectSize : kQZASMEObjectSize;
        default: {
            if (!image || image->width <= 0 || image->height <= 0) return -103;
            if (mode == 6 &&
                (image->width > kQZASMEMaxSide || image->height > kQZASMEMaxSide || image->type != 1))
                return -103;
            const int size[2] = {image->width, image->height};
            const int bytes = QZEco_GetMemSize(3, size);
            // -103 stands both for a bad image and for a size the ink-saving engine refuses, so a
            // caller has to treat a negative result as an error, not a size.
            return bytes < 0 ? -103 : bytes;
        }
    }
}

int QZASME_Init(void* ctxp, void* objp, const QZASMEInitParam* param, int mode) {
    if (!ctxp) return -201;
    if (!objp) return -202;
    if (!param) return -203;
    if (mode < 1 || mode > 6) return -206;
    if (param->value[0] < 0) return -204;
    if (param->value[1] < 0) return -205;
    // The ink-saving records have another layout, so this branch must leave before the casts
    // below. The values in param are tested for sign and not used further.
    if (isInkSaving(mode)) {
        QZEco_Init(static_cast<QZEcoContext*>(ctxp), static_cast<QZEcoObject*>(objp), mode == 3 ? 0 : 1);
        return 1;
    }
    auto* ctx = static_cast<QZASMEContext*>(ctxp);
    auto* obj = static_cast<QZASMEObject*>(objp);
    std::memcpy(ctx->tag, "QZES", 4);
    // self holds the record's own address. A context that is byte-copied elsewhere is refused by
    // the later calls until it is initialised at its new place.
    ctx->self = ctx;
    UtilInitColorBalanceTransfer(ctx->transfer);
    // Print modes must not reset the table here, or the preview's result would be lost. The tag is
    // left alone too, so an object that was not copied from a preview fails the signature check in
    // the print.
    if (mode == 1 || mode == 2) {
        std::memcpy(obj->tag, "QZES", 4);
        UtilRGBLUTIdentity(obj->colorTable);
    }
    // A print object keeps the tag and the table copied from its preview object.
    obj->self = obj;
    return 1;
}

// Leaves the stretch in ctx->rgbTable and the counts in ctx->histogram, where ASMESmartColor picks
// both up. A shift of 0 skips the measurement and leaves them as they were.
int ASMELevel(QZASMEContext* ctx, const QZASMEImg* img, const std::uint8_t* table, int shift, int spread) {
    if (shift == 0) return 1;
    const KakouImg view = kakouView(img);
    return UtilLevelTable(&view, table, shift, spread, ctx->histogram, ctx->rgbTable);
}

// Appends up to three steps to the object's table: the level stretch, a correction of the mean
// towards 128, and the brightness set by c. Their order matters because each curve takes the
// previous one's output as its input.
int ASMESmartColor(QZASMEContext* ctx, QZASMEObject* obj, const QZASMEImg* img, int shift, int spread,
                   int c) {
    const int level = ASMELevel(ctx, img, nullptr, shift, spread);
    if (level != 1) return level;
    for (int ch = 0; ch < 3; ++ch) UtilLUTMultiply(obj->colorTable + ch * 256, ctx->rgbTable + ch * 256);
    // The histogram was counted before the stretch, so d describes the input image and not the
    // stretched one.
    const int d = UtilMeanValueOfLuma(ctx->histogram, std::int64_t(img->width) * img->height, nullptr);
    const int e = std::abs(d - 128);
    std::uint8_t curve[256];
    if (e <= 30) {
        // Both branches give 256 - d. For d = 110 the curve passes through (128, 146) and lifts
        // 110 to about 127; for d = 140 it passes through (128, 116). A mean more than 30 away
        // from 128 gets no such correction.
        UtilCreateCurveLUT(curve, 128, d <= 128 ? 128 + e : 128 - e);
        UtilRGBLUTMultiply(obj->colorTable, curve);
    }
    // An image with a mean above 180 gets its midpoint lowered by 50. Backlight strength 0 arrives
    // as c = 10, so 128 maps to 138 normally and to 88 for such a bright image.
    UtilCreateCurveLUT(curve, 128, d <= 180 ? 128 + c : 78 + c);
    UtilRGBLUTMultiply(obj->colorTable, curve);
    return level;
}

int ASMEColorBalance(QZASMEContext* ctx, QZASMEObject* obj, const QZASMEImg* img, int rangeIndex, int red,
                     int green, int blue) {
    (void)img;
    QZColorBalance cb{};
    const int index = std::clamp(rangeIndex, 0, 2);
    // amount has three slots per channel, in the order red, green, blue; slots left at 0 change
    // nothing. The landscape call with range 2 and blue 1 sets amount[8] to 5.0 in fixed point,
    // which moves a blue of 16 to 18 and a blue of 240 to 245.
    cb.amount[index] = 5 * red * kF16One;
    cb.amount[3 + index] = 5 * green * kF16One;
    cb.amount[6 + index] = 5 * blue * kF16One;
    UtilCreateColorBalanceLUT(ctx->transfer, &cb);
    for (int ch = 0; ch < 3; ++ch) UtilLUTMultiply(obj->colorTable + ch * 256, cb.lut[ch]);
    return 1;
}

// out may be null, in which case the table is built and no pixels are written.
int QZASME_Preview(void* ctxp, void* objp, QZASMEImg* in, QZASMEImg* out, int strength, int type) {
    if (!ctxp) return -401;
    if (!objp) return -402;
    if (!imageOk(in)) return -406;
    if (out && !imageOk(out)) return -406;
    if (type < 1 || type > 3) return -409;
    if (out && (out->width != in->width || out->height != in->height)) return -406;
    if (strength < -50 || strength > 50) return -403;

    if (type == 3) {
        QZEcoImg ecoIn = ecoView(in);
        QZEcoImg ecoOut = out ? ecoView(out) : QZEcoImg{};
        const int r = QZEco_EcoMode(static_cast<QZEcoContext*>(ctxp), static_cast<QZEcoObject*>(objp), &ecoIn,
                                    out ? &ecoOut : nullptr, 0, out ? 1 : 0);
        // The engine's two codes are mapped to the ones used below for a bad context and a bad
        // object.
        if (r == -505) return -404;
        if (r == -506) return -405;
        return 1;
    }
    auto* ctx = static_cast<QZASMEContext*>(ctxp);
    auto* obj = static_cast<QZASMEObject*>(objp);
    if (ctx->self != ctx) return -404;
    if (obj->self != obj) return -405;

    // The flag is left by an earlier preview. Starting again from identity keeps a second call,
    // for example with another strength, from stacking its curves on the first result.
    if (obj->flags & kQZFlagTablePending) UtilRGBLUTIdentity(obj->colorTable);
    if (type == 1) {
        UtilRGBLUTMultiply(obj->colorTable, g_CurveASMEBacklight);
        ASMESmartColor(ctx, obj, in, 7, 2, strength + 10);
    } else {
        // The offset of 50 makes c run from 0 to 100, so landscape puts the midpoint at 128 to 228
        // for means up to 180. Backlight, with its offset of 10, covers 88 to 188.
        ASMESmartColor(ctx, obj, in, 7, 2, strength + 50);
        ASMEColorBalance(ctx, obj, in, 2, 0, 0, 1);
        UtilRGBLUTMultiply(obj->colorTable, g_CurveASMELandscape);
    }
    obj->flags |= kQZFlagTablePending;
    if (out) applyTable(obj->colorTable, in, out, in->height);
    return 1;
}

// In modes 4 and 5 nothing is written until all checks have passed, so a negative result leaves
// the band, outArea and status as they were.
int QZASME_Print(void* ctxp, void* objp, std::uint8_t* scan, const QZASMEImg* inBand, QZASMEImg* outBand,
                 const QZASMEImg* whole, const QZASMEArea* area, QZASMEArea* outArea, int* status, int mode) {
    if (!ctxp) return -501;
    if (!objp) return -502;
    if (mode == 6 && !scan) return -503;
    if (!inBand) return -504;
    if (!outBand) return -505;
    if (!whole) return -506;
    if (!area) return -507;
    if (!outArea) return -508;
    if (!status) return -509;
    if (!imageOk(inBand)) return -512;
    if (!imageOk(outBand)) return -513;
    // The planes of whole are not checked because its size and type are all that is used.
    if (!sideOk(whole->width) || !sideOk(whole->height) || whole->type != 1) return -514;
    const int fields[6] = {area->firstRow,    area->firstColumn, area->lastRow,
                           area->columnCount, area->bandWidth,   area->bandRows};
    for (int f : fields)
        if (f < 0 || f > kQZASMEMaxSide) return -516;
    if (mode < 4 || mode > 6) return -516;

    if (mode == 6) {
        const QZEcoImg ecoIn = ecoView(inBand);
        QZEcoImg ecoOut = ecoView(outBand);
        const int size[2] = {whole->width, whole->height};
        const QZEcoArea ecoArea{area->firstRow,    area->firstColumn, area->lastRow,
                                area->columnCount, area->bandWidth,   area->bandRows};
        QZEcoArea report{};
        const int r = QZEco_EcoPrint(static_cast<QZEcoContext*>(ctxp), static_cast<QZEcoObject*>(objp), scan,
                                     &ecoIn, &ecoOut, size, 0, inBand->pitch, &ecoArea, &report, status);
        if (r == -410) return -510;
        if (r == -411) return -511;
        if (r == 1)
            *outArea = QZASMEArea{report.firstRow,   report.firstColumn, report.lastRow,
                                  report.lastColumn, report.bandWidth,   report.rowCount};
        return 1;
    }

    auto* ctx = static_cast<QZASMEContext*>(ctxp);
    auto* obj = static_cast<QZASMEObject*>(objp);
    if (ctx->self != ctx) return -510;
    if (!UtilSignatureVerify(obj)) return -511;
    if (outBand->width != inBand->width) return -513;  // the table is applied column for column
    *status = 0;
    // The shorter band sets the row count, so rows beyond either band are not touched.
    applyTable(obj->colorTable, inBand, outBand, std::min(inBand->height, outBand->height));
    *status = 1;
    *outArea = QZASMEArea{area->firstRow, area->firstColumn, area->lastRow, area->columnCount, 0, 0};
    // lastRow is inclusive here: in an image of 600 rows, the band with lastRow 599 yields status
    // 2. Bands are not counted, so the caller must supply them all.
    if (area->lastRow == whole->height - 1) *status = 2;
    return 1;
}

int QZASME_End(void* ctxp, void* objp, int mode) {
    if (!ctxp) return -301;
    if (!objp) return -302;
    if (mode < 1 || mode > 6) return -305;
    if (isInkSaving(mode)) {
        const int r =
            QZEco_End(static_cast<QZEcoContext*>(ctxp), static_cast<QZEcoObject*>(objp), mode == 3 ? 0 : 1);
        // Both engine codes, -303 and -304, are reported as -303.
        return (r == -303 || r == -304) ? -303 : 1;
    }
    auto* ctx = static_cast<QZASMEContext*>(ctxp);
    auto* obj = static_cast<QZASMEObject*>(objp);
    if (ctx->self != ctx) return -303;
    if (mode == 1 || mode == 2) {
        if (obj->self != obj) return -304;
        // The object is kept after a preview because its tag and table are what the print needs.
        // Clearing self makes a second end call on this context fail with -303.
        std::memset(ctx, 0, sizeof(QZASMEContext));
        return 1;
    }
    if (!UtilSignatureVerify(obj)) return -304;
    std::memset(ctx, 0, sizeof(QZASMEContext));
    std::memset(obj, 0, sizeof(QZASMEObject));
    return 1;
}

bool doScanlinePrinting(void* ctx, void* obj, std::uint8_t* scan, const QZASMEImg* in, QZASMEImg* out,
                        const QZASMEImg* whole, long mode) {
    if (!in || !out || !whole || in->height <= 0 || in->width <= 0) return false;
    const std::size_t inPitch = std::size_t(in->pitch);
    QZASMEArea outArea{};
    int status = 0;

    if (mode == 4 || mode == 5) {
        for (int i = 0; i < in->height; ++i) {
            const std::size_t off = std::size_t(i) * inPitch;
            QZASMEImg inBand{in->width,     1, in->type, in->pitch, in->red + off, in->green + off,
                             in->blue + off};
            QZASMEImg outBand{out->width,     1, out->type, out->pitch, out->red + off, out->green + off,
                              out->blue + off};
            // The bounds are inclusive, so a one-row band has the same first and last row. Status
            // 2 comes at row whole->height - 1, which an input shorter than whole never reaches.
            const QZASMEArea area{i, 0, i, in->width, 0, 0};
            status = -1;
            if (QZASME_Print(ctx, obj, scan, &inBand, &outBand, whole, &area, &outArea, &status, int(mode)) !=
                1)
                return false;
            if (status == 2) return true;
        }
        return false;  // the image ended before the print saw its last row
    }
    if (mode != 6) return false;

    // Ink saving: rows come out 9 input rows late through a one-row band buffer.
    const int size = QZASME_GetMemSize(3, 6, whole);
    if (size <= 0) return false;
    // Sized for the whole image and kept across the calls, because the engine holds rows back
    // between them. The scan argument is not used in this mode. Both buffers are released on each
    // return path.
    std::unique_ptr<std::uint8_t, decltype(&std::free)> scanBuffer(
        static_cast<std::uint8_t*>(std::calloc(std::size_t(size), 1)), &std::free);
    // The three planes sit side by side in one row, and its length is also the band's pitch.
    // QZASME_Print refuses pitches above 65535, which limits this mode to widths up to 21845.
    const std::size_t rowBytes = 3 * std::size_t(in->width);
    std::unique_ptr<std::uint8_t, decltype(&std::free)> band(
        static_cast<std::uint8_t*>(std::malloc(rowBytes)), &std::free);
    if (!scanBuffer || !band) return false;
    const int h = in->height;
    QZASMEImg outBand{
        in->width, 1, 1, int(rowBytes), band.get(), band.get() + in->width, band.get() + 2 * in->width};
    // Every input row, then one call per row still held back, plus one spare.
    const int maxCalls = h + 10 + 1;
    for (int i = 0; i < maxCalls; ++i) {
        std::memset(band.get(), 255, rowBytes);
        // With h = 100, calls 0 to 99 each pass one row, and calls 100 to 110 pass the empty range
        // 100 to 100 to draw out the held rows. The clamp in off keeps the plane pointers inside
        // the image meanwhile.
        const int first = std::min(i, h), last = std::min(i + 1, h);
        const std::size_t off = std::size_t(std::min(i, h - 1)) * inPitch;  // an empty area reads nothing
        QZASMEImg inBand{in->width, 1, in->type, in->pitch, in->red + off, in->green + off, in->blue + off};
        const QZASMEArea area{first, 0, last, in->width, in->width, last - first};
        // QZASME_Print returns 1 for engine results other than the two it translates, so a status
        // still at -1 is how a refused call is noticed. The zeroed outArea makes the copy loop do
        // nothing when no row is reported.
        status = -1;
        outArea = QZASMEArea{};
        if (QZASME_Print(ctx, obj, scanBuffer.get(), &inBand, &outBand, whole, &area, &outArea, &status, 6) !=
            1)
            return false;
        if (status < 0) return false;  // the ink-saving print refused the call
        // The band buffer holds a single row, so at most one is copied even if the reported range
        // is longer.
        for (int row = outArea.firstRow; row < outArea.lastRow && row < outArea.firstRow + 1; ++row) {
            if (row < 0 || row >= out->height) return false;
            const std::size_t o = std::size_t(row) * std::size_t(out->pitch);
            std::memcpy(out->red + o, outBand.red, std::size_t(in->width));
            std::memcpy(out->green + o, outBand.green, std::size_t(in->width));
            std::memcpy(out->blue + o, outBand.blue, std::size_t(in->width));
        }
        if (status == 2) return true;
    }
    return false;
}
