#pragma once
// Face-aware exposure: previews that measure the skin of the faces on a small copy and build the
// object's tone table (mean skin value towards 138, then a brightening curve of the given strength).
#include <cstdint>

#include "imaging/enhancer/EnhancerUtil.h"
#include "imaging/enhancer/QZEnhancerTypes.h"

constexpr int kQZSkinTarget = 138;
constexpr int kQZSkinCurvePivot = 117;
constexpr int kQZStrengthPivot = 128;
constexpr int kQZBacklightPivot = 50;

// type 1: faces (faceIndex 0 = all faces, k = faces k..last); type 2: whole image. strength -50..50.
// Returns 1 or -901..-913 (a completed preview reports -913 or -912 unless the caller supplied statistics).
int QZ_PreviewSmartPortrait(QZWorkContext* ctx, QZWorkObject* obj, const KakouImg* in, KakouImg* out,
                            int faceIndex, int strength, int type);
int QZ_PreviewSmartPortrait2(QZWorkContext* ctx, QZWorkObject* obj, const KakouImg* in, KakouImg* out,
                             int faceIndex, int strength, int type);

int EIPWhiteBalance(QZWorkContext* ctx, QZWorkObject* obj, const KakouImg* in, const std::uint8_t* table,
                    int mode);
// Level stretch into the context's table; tails of (pixels >> shift) samples.
int EIPLevel(QZWorkContext* ctx, const KakouImg* in, const std::uint8_t* table, int shift, int spread);
int EIPSkinSPPreprocess(QZWorkContext* ctx, QZWorkObject* obj, const KakouImg* in, const QZFaceRect* face);
int EIPSkinSPPreprocess2(QZWorkContext* ctx, QZWorkObject* obj, const KakouImg* in, const QZFaceRect* face);
int EIPSmartPortrait(QZWorkContext* ctx, QZWorkObject* obj, const KakouImg* in, const QZFaceList* faces,
                     int faceIndex, int strength, int type);
int EIPSmartPortrait2(QZWorkContext* ctx, QZWorkObject* obj, const KakouImg* in, const QZFaceList* faces,
                      int faceIndex, int strength, int type);

// Red-eye correction of the eyes in `eyes` (positions in the print's pixels) over printArea.
int EIPRedEyeCorrect(QZWorkContext* ctx, QZWorkObject* obj, const KakouImg* in, KakouImg* out,
                     const QZFaceRect* faceArea, const QZFaceRect* printArea, int orientation,
                     const QZRedEyeList* eyes);
// The print area inside the image for a face area placed at origin (x, y), clipped to the image.
void UtilPrintAreaTransform(const QZFaceRect* faceArea, const int* origin, int orientation,
                            const KakouImg* img, QZFaceRect* printArea);
// Scales the eye rectangles; orientations 2 and 3 exchange their axes.
void UtilRedEyePosTransform(const QZRedEyeList* src, QZRedEyeList* dst, float scale, int orientation);
// Sum of the 3 x 3 mask neighbourhood of (x, y) with edge clamping.
int UtilGetMaskRegion(const std::uint8_t* mask, int maskWidth, int maskHeight, int x, int y);
