/*
 * Builds the object's tone table from the skin brightness of a small image and, when given an
 * output image, applies it there. For faces, a preview scales the stored rectangles to the image,
 * then computes a correction table from the whole image and a skin histogram from each face. The
 * mean over the faces picks a curve that is added to that correction, followed by the strength
 * curve and, with matching statistics, a backlight curve. The steps share ctx->histogram and
 * ctx->rgbTable as scratch space, so a result there must be used before the next step overwrites
 * it.
 */
#include "imaging/enhancer/SmartPortrait.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "imaging/enhancer/FixedPoint.h"
#include "imaging/enhancer/QZEnhancer.h"

namespace {

// table[c] = other[c] applied after table[c], channel by channel.
void composeTable(std::uint8_t* table, const std::uint8_t* other) {
    for (int c = 0; c < 3; ++c) UtilLUTMultiply(table + c * 256, other + c * 256);
}

QZRect wholeImage(const KakouImg* img) { return QZRect{0, 0, img->width - 1, img->height - 1}; }

std::int64_t pixelCount(const KakouImg* img) { return std::int64_t(img->width) * img->height; }

// Gain in 16.16, rounded half away from zero.
int toFixed(float gain) {
    const float v = gain * 65536.0f;
    return int(v >= 0 ? v + 0.5f : v - 0.499f);
}

// Curve steps shared by both variants once the mean skin value c is known.
void buildSkinTable(QZWorkContext* ctx, QZWorkObject* obj, int c, int strength) {
    // The first argument is the source: the curves start from the correction that skinPreprocess
    // saved, not from the identity it left in colorTable.
    UtilRGBLUTCopy(obj->savedTable, obj->colorTable);
    // Beyond a distance of 40 the curve moves by less than the distance. For c = 98, d and e are
    // 40 and the pivot 117 is sent to 157; for c = 200, d = 62 gives e = 51 and a target of 66.
    // With c in 0..255 the target stays within 48 to 191.
    const int d = std::abs(c - kQZSkinTarget);
    int e;
    if (d <= 40)
        e = d;
    else if (d <= 80)
        e = 40 + (d - 40) / 2;
    else if (d <= 120)
        e = 60 + (d - 80) / 4;
    else
        e = 70 + (d - 120) / 4;
    std::uint8_t* curve = ctx->rgbTable;
    UtilCreateCurveLUT(curve, kQZSkinCurvePivot,
                       c < kQZSkinTarget ? kQZSkinCurvePivot + e : kQZSkinCurvePivot - e);
    UtilRGBLUTMultiply(obj->colorTable, curve);
    UtilCreateCurveLUT(curve, kQZStrengthPivot, kQZStrengthPivot + strength);
    UtilRGBLUTMultiply(obj->colorTable, curve);

    if (obj->flags & kQZFlagBacklightStats) {
        if (obj->backlightStats[0] == 0) obj->backlightStats[0] = 1;
        const float s0 = float(obj->backlightStats[0]), s1 = float(obj->backlightStats[2]);
        const float s2 = float(obj->backlightStats[3]), s3 = float(obj->backlightStats[4]);
        const float s4 = float(obj->backlightStats[5]);
        // Statistics that would divide by zero do not describe a backlit scene.
        if (s2 != 0 && s2 + s4 != 0 && s1 / s0 >= 1.5f && s3 / (s2 + s4) < 0.72f) {
            const float r = s4 / s2;
            if (r > 0.27f) {
                // The lift is 30 / r: 20 for r = 1.5 and 30 for r = 1. The floor of 0.6 stops it
                // near 50 for smaller ratios.
                UtilCreateCurveLUT(curve, kQZBacklightPivot,
                                   kQZBacklightPivot + int(30.0f / std::max(r, 0.6f)));
                UtilRGBLUTMultiply(obj->colorTable, curve);
            }
        }
    }
}

int smartPortrait(QZWorkContext* ctx, QZWorkObject* obj, const KakouImg* in, const QZFaceList* faces,
                  int faceIndex, int strength, int type, bool second) {
    int c = kQZSkinTarget;
    if (type == 1) {
        if (!faces) return 0;
        std::int64_t sum = 0;
        int counted = 0;
        for (int j = faceIndex == 0 ? 0 : faceIndex - 1; j < faces->count; ++j) {
            if (second)
                EIPSkinSPPreprocess2(ctx, obj, in, &faces->rects[j]);
            else
                EIPSkinSPPreprocess(ctx, obj, in, &faces->rects[j]);
            // Faces without skin pixels stay out of the average, and the others count equally
            // whatever their size: means of 100 and 140 with a third face empty give 120, not 80.
            if (obj->skinCount != 0) {
                sum += UtilMeanValueOfLuma(obj->skinHistogram, obj->skinCount, nullptr);
                ++counted;
            }
        }
        if (counted == 0) return 0;
        c = int(sum / counted);
    } else if (type == 2) {
        // Uses the histogram already in the object; this type measures nothing itself. No skin
        // means the target value, for which the skin curve keeps its pivot at 117.
        c = obj->skinPercentage > 0 ? UtilMeanValueOfLuma(obj->skinHistogram, obj->skinCount, nullptr)
                                    : kQZSkinTarget;
    }
    buildSkinTable(ctx, obj, c, strength);
    return 1;
}

// Skin test on the brightened image, skin histogram of the raw values.
int skinPreprocess(QZWorkContext* ctx, QZWorkObject* obj, const KakouImg* in, const QZFaceRect* face,
                   bool second) {
    if (second) {
        // Mode 0 gives gains of 1, so this variant measures the colours as they are; the other one
        // removes about half the cast and stretches the levels.
        EIPWhiteBalance(ctx, obj, in, nullptr, 0);
    } else {
        EIPWhiteBalance(ctx, obj, in, nullptr, 3);
        const int level = EIPLevel(ctx, in, obj->colorTable, 7, 3);
        if (level != 1) return level;
        composeTable(obj->colorTable, ctx->rgbTable);
    }
    std::uint8_t local[3 * 256];
    UtilRGBLUTCopy(obj->colorTable, obj->savedTable);
    UtilRGBLUTCopy(obj->colorTable, local);
    // Must follow the two copies, which keep the correction. The reset matters for the next face,
    // since EIPWhiteBalance may return without writing colorTable.
    UtilRGBLUTIdentity(obj->colorTable);

    if (second) {
        std::memset(ctx->histogram, 0, sizeof(ctx->histogram));
        UtilGetHistogram(in, obj->savedTable, wholeImage(in), ctx->histogram);
        const long mean = UtilMeanValueOfLuma(ctx->histogram, pixelCount(in), nullptr);
        std::printf(" Mean Value of Image's luminosity = %ld\n", mean);
    }

    UtilCreateCurveLUT(ctx->rgbTable, 128, 255);
    UtilRGBLUTMultiply(local, ctx->rgbTable);
    std::memset(obj->skinHistogram, 0, sizeof(obj->skinHistogram));
    UtilGetSkinHistogram(in, local, QZRect{face->left, face->top, face->right, face->bottom},
                         obj->skinHistogram, &obj->skinCount);
    const std::int64_t n = pixelCount(in);
    // Share of the whole image, not of the face, cut to whole percents: 5000 skin pixels in a
    // million give 0, which type 2 treats as no skin.
    obj->skinPercentage = n > 0 ? int(float(obj->skinCount) / float(n) * 100.0f) : 0;
    return 1;
}

int preview(QZWorkContext* ctx, QZWorkObject* obj, const KakouImg* in, KakouImg* out, int faceIndex,
            int strength, int type, bool second) {
    if (!ctx) return -901;
    auto done = [ctx](int code) {
        ctx->lastResult = code;
        return code;
    };
    if (!obj) return done(-902);
    if (!in) return done(-903);
    QZInitTimer(ctx);
    if (!QZContextValid(ctx)) return done(-904);
    if (!QZObjectValid(obj)) return done(-905);
    const int v = UtilVerifyInOutImg(in, out, 1, 0, 1, 1);
    if (v == -1) return done(-906);
    if (v == -2) return done(-907);
    if (strength < -50 || strength > 50) return done(-909);
    if (type == 1) {
        if (faceIndex < 0 || faceIndex > obj->faceCount) return done(-908);
        if (!(obj->flags & kQZFlagFaces)) return done(-911);
    } else if (type != 2) {
        return done(-910);
    }

    // Drops the table of the previous preview, so that repeated previews do not build on each
    // other when white balance leaves colorTable as it was.
    if (obj->flags & kQZFlagTablePending) UtilRGBLUTIdentity(obj->colorTable);
    if (type == 1) {
        const float scale = obj->referenceWidth > 0 ? float(in->width) / float(obj->referenceWidth) : 1.0f;
        QZFaceList src{};
        src.count = std::clamp(obj->faceCount, 0, kQZMaxWorkingFaces);
        std::memcpy(src.rects, obj->faces, sizeof(QZFaceRect) * std::size_t(src.count));
        QZFaceList working{};
        UtilFacePosTransform(&src, &working, scale);
        if (second)
            EIPSmartPortrait2(ctx, obj, in, &working, faceIndex, strength, 1);
        else
            EIPSmartPortrait(ctx, obj, in, &working, faceIndex, strength, 1);
    } else {
        EIPSmartPortrait(ctx, obj, in, nullptr, 0, strength, 2);
    }
    // Set whatever the step above returned, so the next preview starts from the identity.
    obj->flags |= kQZFlagTablePending;

    if (out) {
        if (obj->flags & (kQZFlagRedEye1 | kQZFlagRedEye2)) {
            const QZFaceRect whole{0, 0, in->width - 1, in->height - 1};
            QZRedEyeList eyes{};
            const float scale =
                obj->redEyeReferenceWidth > 0 ? float(in->width) / float(obj->redEyeReferenceWidth) : 1.0f;
            UtilRedEyePosTransform(&obj->redEye, &eyes, scale, 1);
            EIPRedEyeCorrect(ctx, obj, in, out, &whole, &whole, 1, &eyes);
            if (obj->flags & kQZFlagTablePending) UtilApplyLUTToImage(ctx, obj, out, out);
        } else {
            UtilApplyLUTToImage(ctx, obj, in, out);
        }
    }
    // The table is already in the object here: -912 and -913 report absent statistics and do not
    // withdraw it, so QZ_ImagePrint can still apply it.
    if (type == 2 && !(obj->flags & kQZFlagImageStats)) return done(-912);
    return done((obj->flags & kQZFlagBacklightStats) ? 1 : -913);
}

}  // namespace

int QZ_PreviewSmartPortrait(QZWorkContext* ctx, QZWorkObject* obj, const KakouImg* in, KakouImg* out,
                            int faceIndex, int strength, int type) {
    return preview(ctx, obj, in, out, faceIndex, strength, type, false);
}

int QZ_PreviewSmartPortrait2(QZWorkContext* ctx, QZWorkObject* obj, const KakouImg* in, KakouImg* out,
                             int faceIndex, int strength, int type) {
    return preview(ctx, obj, in, out, faceIndex, strength, type, true);
}

int EIPWhiteBalance(QZWorkContext* ctx, QZWorkObject* obj, const KakouImg* in, const std::uint8_t* table,
                    int mode) {
    std::memset(ctx->histogram, 0, sizeof(ctx->histogram));
    UtilGetHistogram(in, table, wholeImage(in), ctx->histogram);
    int m[3];
    UtilMeanValueOfLuma(ctx->histogram, pixelCount(in), m);
    // When green or blue differs from red by more than 90, nothing is balanced: 1 is returned and
    // colorTable keeps its content.
    if (std::abs(m[0] - m[1]) > 90 || std::abs(m[0] - m[2]) > 90) return 1;

    // k is the share of the colour cast that stays: 1 changes nothing, 0 aims at the brightest
    // mean for the other channels.
    float k;
    switch (mode) {
        case 0:
            k = 1.0f;
            break;
        case 1:
            k = 0.875f;
            break;
        case 2:
            k = 0.75f;
            break;
        case 3:
            k = 0.5f;
            break;
        case 4:
            k = 0.25f;
            break;
        default:
            k = 0.0f;
            break;
    }
    const int ref = (m[0] >= m[1] && m[0] >= m[2]) ? 0 : (m[1] >= m[2] ? 1 : 2);
    float gain[3] = {1.0f, 1.0f, 1.0f};
    for (int c = 0; c < 3; ++c) {
        if (c == ref || m[c] == 0) continue;  // an empty channel keeps gain 1
        // With means 120, 100 and 80 and k = 0.5, green gets 1.1 and blue 1.25, which lifts them
        // to about 110 and 100.
        gain[c] = (float(m[ref]) - k * float(m[ref] - m[c])) / float(m[c]);
    }
    const float larger = std::max({gain[(ref + 1) % 3], gain[(ref + 2) % 3]});
    // Both gains shrink by the same factor to keep their ratio: 2.0 and 1.6 become 1.5 and 1.2.
    if (larger > 1.5f)
        for (int c = 0; c < 3; ++c)
            if (c != ref) gain[c] *= 1.5f / larger;
    for (int c = 0; c < 3; ++c) {
        const int g = toFixed(gain[c]);
        for (int i = 0; i < 256; ++i) {
            // The gain limit keeps the product below 383.0, well inside the int range; 200 at gain
            // 1.5 gives 300 and is stored as 255.
            const int v = F16p16_Mult(i * kF16One, g);
            ctx->rgbTable[c * 256 + i] = std::uint8_t(v < 0 ? 0 : ((v >> 16) > 255 ? 255 : v >> 16));
        }
    }
    UtilRGBLUTCopy(ctx->rgbTable, obj->colorTable);
    return 1;
}

int EIPLevel(QZWorkContext* ctx, const KakouImg* in, const std::uint8_t* table, int shift, int spread) {
    // A shift of 0 reports success without writing rgbTable, so a caller must not compose that
    // table afterwards.
    if (shift == 0) return 1;
    return UtilLevelTable(in, table, shift, spread, ctx->histogram, ctx->rgbTable);
}

int EIPSkinSPPreprocess(QZWorkContext* ctx, QZWorkObject* obj, const KakouImg* in, const QZFaceRect* face) {
    return skinPreprocess(ctx, obj, in, face, false);
}

int EIPSkinSPPreprocess2(QZWorkContext* ctx, QZWorkObject* obj, const KakouImg* in, const QZFaceRect* face) {
    return skinPreprocess(ctx, obj, in, face, true);
}

int EIPSmartPortrait(QZWorkContext* ctx, QZWorkObject* obj, const KakouImg* in, const QZFaceList* faces,
                     int faceIndex, int strength, int type) {
    return smartPortrait(ctx, obj, in, faces, faceIndex, strength, type, false);
}

int EIPSmartPortrait2(QZWorkContext* ctx, QZWorkObject* obj, const KakouImg* in, const QZFaceList* faces,
                      int faceIndex, int strength, int type) {
    return smartPortrait(ctx, obj, in, faces, faceIndex, strength, type, true);
}
