/*
 * Prepares the context and object records, stores detected faces in the object and prints the
 * finished tone table on an image. QZ_Init must come first, because it sets the tag, self pointer
 * and flag that QZ_ImagePrint checks before it touches pixels. The object carries faces, red-eye
 * data and colorTable from one call to the next, while the context keeps the last result code.
 * Printing corrects red eyes before it applies the tone table, so the table works on corrected
 * pixels.
 */
#include "imaging/enhancer/QZEnhancer.h"

#include <cstring>

#include "imaging/enhancer/EnhancerUtil.h"
#include "imaging/enhancer/SmartPortrait.h"

// The self pointer ties a record to its address: a byte copy elsewhere still holds the old pointer
// and is refused.
bool QZContextValid(const QZWorkContext* ctx) {
    return UtilSignatureVerify(ctx) && ctx->self == ctx && (ctx->flags & kQZFlagInitialised);
}

bool QZObjectValid(const QZWorkObject* obj) {
    return UtilSignatureVerify(obj) && obj->self == obj && (obj->flags & kQZFlagInitialised);
}

int QZ_GetWorkingMemorySize(int kind) {
    if (kind == 0 || kind == 1) return kQZWorkContextSize;
    if (kind == 2) return kQZWorkObjectSize;
    return -101;
}

int QZ_Init(QZWorkContext* ctx, unsigned ctxSize, QZWorkObject* obj, unsigned objSize,
            const QZInitParam* param) {
    if (!ctx) return -201;
    auto fail = [ctx](int code) {
        ctx->lastResult = code;
        return code;
    };
    if (!obj) return fail(-202);
    if (!param) return fail(-203);
    // The flags are read before anything is written, so both records must arrive zero-filled; a
    // stray bit 0 would look like a second initialisation.
    if (ctx->flags & kQZFlagInitialised) return fail(-204);
    if (obj->flags & kQZFlagInitialised) return fail(-205);
    if (ctxSize < unsigned(kQZWorkContextSize)) return fail(-207);
    if (objSize < unsigned(kQZWorkObjectSize)) return fail(-208);
    // The unsigned cast also catches negatives: -1 becomes 4294967295 and exceeds 100.
    if (unsigned(param->value[0]) > 100u || param->value[1] < 0 || param->value[1] > 1000 ||
        param->value[2] < 0 || param->value[2] > 1000)
        return fail(-206);

    std::memcpy(ctx->tag, "QZES", 4);
    std::memcpy(obj->tag, "QZES", 4);
    ctx->self = ctx;
    obj->self = obj;
    ctx->flags = kQZFlagInitialised;
    obj->flags = kQZFlagInitialised;
    UtilInitColorBalanceTransfer(ctx->transfer);
    ctx->end = reinterpret_cast<std::uint8_t*>(ctx) + kQZWorkContextSize;
    for (int i = 0; i < 3; ++i) ctx->param[i] = param->value[i];
    UtilRGBLUTIdentity(obj->colorTable);
    std::uint8_t* redEyeWork = reinterpret_cast<std::uint8_t*>(obj) + sizeof(QZWorkObject);
    obj->redEyeWork[0] = obj->redEyeWork[1] = redEyeWork;
    obj->redEyeStrength = 100;
    ctx->lastResult = 1;
    return 1;
}

int QZ_SetDetectedFaceRes(QZWorkObject* obj, int refWidth, int count, const QZFaceRect* rects) {
    if (!obj || !rects) return -206;
    if (count == 0) return -203;
    // The preview scales the faces by a width ratio: a reference width that cannot scale
    // anything is refused. It keeps 32 faces, so only the first 32 are stored.
    if (refWidth <= 0) return -206;
    if (count > kQZMaxWorkingFaces) count = kQZMaxWorkingFaces;
    // Refusals return before this first write, so an earlier face list stays in force.
    obj->faceCount = count;
    obj->referenceWidth = refWidth;
    obj->flags |= kQZFlagFaces;
    if (count > 0) std::memcpy(obj->faces, rects, sizeof(QZFaceRect) * std::size_t(count));
    return 1;
}

int QZ_ImagePrint(QZWorkContext* ctx, QZWorkObject* obj, const KakouImg* in, KakouImg* out,
                  const QZFaceRect* faceArea, const int* origin, int orientation, unsigned flags) {
    if (!ctx) return -1501;
    auto done = [ctx](int code) {
        ctx->lastResult = code;
        return code;
    };
    if (!obj) return done(-1502);
    if (!in) return done(-1503);
    if (!out) return done(-1504);
    if (!faceArea) return done(-1505);
    if (!origin) return done(-1506);
    if (!QZContextValid(ctx)) return done(-1507);
    if (!QZObjectValid(obj)) return done(-1508);
    const int v = UtilVerifyInOutImg(in, out, 0, 0, 1, 1);
    if (v == -1) return done(-1509);
    if (v == -2) return done(-1510);
    if (orientation < 1 || orientation > 3) return done(-1513);
    if (!(flags & 3u)) return done(-1514);

    // The image the tone table reads: in, or out once red-eye correction has written there, since
    // reading in again would overwrite the corrected eyes.
    const KakouImg* source = in;
    if (flags & 2u) {
        if (obj->flags & (kQZFlagRedEye1 | kQZFlagRedEye2)) {
            QZFaceRect printArea{};
            UtilPrintAreaTransform(faceArea, origin, orientation, in, &printArea);
            QZRedEyeList eyes{};
            const int faceWidth = faceArea->right - faceArea->left + 1;
            // A face area from 0 to 599 is 600 wide; with a reference width of 300 the eyes scale
            // by 2.0.
            const float scale =
                obj->redEyeReferenceWidth > 0 ? float(faceWidth) / float(obj->redEyeReferenceWidth) : 1.0f;
            UtilRedEyePosTransform(&obj->redEye, &eyes, scale, orientation);
            EIPRedEyeCorrect(ctx, obj, in, out, faceArea, &printArea, orientation, &eyes);
            source = out;
        } else if (!(flags & 1u)) {
            // With only bit 1 set and no red-eye data, out still has to receive the picture; with
            // bit 0 set the table step below writes it.
            UtilKakouImgCopy(out, in);
        }
    }
    if (flags & 1u) UtilApplyLUTToImage(ctx, obj, source, out);
    return done(1);
}
