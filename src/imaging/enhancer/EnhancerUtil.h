#pragma once
// Shared steps of the enhancer engines: histograms, level bounds, means, tone tables and curves,
// colour balance, face-position scaling and image checks.
#include <cstdint>

#include "imaging/enhancer/QZEnhancerTypes.h"

// Rectangle {x0, y0, x1, y1}, inclusive.
struct QZRect {
    int x0;
    int y0;
    int x1;
    int y1;
};

bool UtilSignatureVerify(const void* record);
void UtilMemoryCopy(void* dst, const void* src, std::size_t count);
void UtilMemorySet(void* dst, int value, std::size_t count);
void UtilKakouImgCopy(KakouImg* dst, const KakouImg* src);

// Adds the pixels of rect (clipped to the image) to hist; with a table, red counts as table[r],
// green as table[256 + g], blue as table[512 + b].
void UtilGetHistogram(const KakouImg* img, const std::uint8_t* table, QZRect rect, QZHistEntry* hist);
// Skin test on the (table-mapped) values; the histogram collects the raw values of skin pixels.
void UtilGetSkinHistogram(const KakouImg* img, const std::uint8_t* table, QZRect rect, QZHistEntry* hist,
                          int* count);
bool UtilIsSkin(int r, int g, int b);
int UtilGetLevelBound(const QZHistEntry* hist, const int lowCounts[3], const int highCounts[3], int lows[3],
                      int highs[3]);
// Channel means and their average over n pixels (0 for n = 0).
int UtilMeanValueOfLuma(const QZHistEntry* hist, std::int64_t n, int means[3]);
// Level stretch of the image (through table when given): tails of (pixels >> shift) samples per
// bound, spread moving each bound by quarters towards the common extremes, linear stretch into
// levelTable (identity for ranges below 4). hist is the scratch histogram. Returns 1.
int UtilLevelTable(const KakouImg* img, const std::uint8_t* table, int shift, int spread, QZHistEntry* hist,
                   std::uint8_t* levelTable);
void UtilRGBLUTCopy(const std::uint8_t* src, std::uint8_t* dst);
// Three-channel table (red, green, blue, 256 entries each) that maps every value to itself.
void UtilRGBLUTIdentity(std::uint8_t* table);
// table = curve applied after table, for one channel ...
void UtilLUTMultiply(std::uint8_t* table, const std::uint8_t* curve);
// ... and for all three channels of a three-channel table.
void UtilRGBLUTMultiply(std::uint8_t* table, const std::uint8_t* curve);
void UtilApplyLUTToImage(QZWorkContext* ctx, QZWorkObject* obj, const KakouImg* in, KakouImg* out);
// Applies a three-channel table to planar rows (in and out may be the same image).
void UtilApplyRGBTable(const std::uint8_t* table, const KakouImg* in, KakouImg* out);
// The parabola through (0, 0), (x0, y0), (255, 255), clamped to bytes (x0 in 1..254).
void UtilCreateCurveLUT(std::uint8_t* table, int x0, int y0);
void UtilInitColorBalanceTransfer(int transfer[6][256]);
void UtilCreateColorBalanceLUT(const int transfer[6][256], QZColorBalance* cb);
// Face rectangles times scale (truncated, saturating at the int range).
void UtilFacePosTransform(const QZFaceList* src, QZFaceList* dst, float scale);
// v truncated toward zero, saturating at the int range, 0 for NaN: a position far outside the
// picture stays far outside instead of wrapping.
int UtilSaturatingInt(float v);
// Returns 1, -1 (input bad) or -2 (output bad).
int UtilVerifyInOutImg(const KakouImg* in, const KakouImg* out, int ignored, int aspect, int sameSize,
                       int large);

void QZInitTimer(QZWorkContext* ctx);
int QZLogTimer(QZWorkContext* ctx);
