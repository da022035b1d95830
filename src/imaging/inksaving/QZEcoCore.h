#pragma once
// Filters of the ink-saving engine on QZEcoImg records.
#include <cstdint>

#include "imaging/inksaving/QZEcoTypes.h"

int QZEcoCore_GetKernelSize(int radius);

void QZEcoCore_InitCBLUT(std::uint8_t* table);
// Grey-world balance towards the luma of the channel means; gains are held within 0.9..1.1.
void QZEcoCore_CalcCBLUT(const QZEcoImg* image, std::uint8_t* table);
void QZEcoCore_ColorBalance(QZEcoImg* image, const std::uint8_t* table);
void QZEcoCore_GrayScale(QZEcoImg* image, int width);
void QZEcoCore_PreFixDark(QZEcoImg* image);
void QZEcoCore_InitMeanFilterMask(float* mask, int n);
void QZEcoCore_Invert(const QZEcoImg* in, QZEcoImg* out);
// Box means along the rows (H) or the columns (V); samples outside the image count as 255.
void QZEcoCore_HMeanFilter(const QZEcoImg* in, QZEcoImg* out, int radius, int multiplier);
void QZEcoCore_VMeanFilter(const QZEcoImg* in, QZEcoImg* out, int radius, int multiplier);
// out holds the blurred inverted image on entry and the ink-saving image on return.
void QZEcoCore_ColorDodge(const QZEcoImg* in, QZEcoImg* out);

// Scan-line forms (one row each).
// Inverts a mapped green row and takes its 19-sample mean.
void QZEcoCore_IvtHMeanFilter(const std::uint8_t* mapped, std::uint8_t* filtered, int width);
// Replaces the oldest row of the 19-row window by newRow (updating the running column sums) and
// writes the vertical mean of the window.
void QZEcoCore_ScanLineVMeanFilter(std::uint8_t* oldestRow, const std::uint8_t* newRow,
                                   std::uint16_t* columnSums, std::uint8_t* blurred, int width);
// Dodges one mapped row (planes r, g, b; g alone when grey) with its blurred row into the output planes.
void QZEcoCore_ScanLineColorDodge(const std::uint8_t* r, const std::uint8_t* g, const std::uint8_t* b,
                                  const std::uint8_t* blurred, std::uint8_t* outR, std::uint8_t* outG,
                                  std::uint8_t* outB, int width, bool grey);
