#pragma once
// The 60 fitted points stored with the sample portrait "Default_Tamsio.jpg": the same "{x, y}"
// texts, in the same model order, as the fitter's output, in pixels of the sample's 320-pixel
// fitting copy. The sample is never fitted at run time; these points stand in for the fit.
constexpr int kDefaultImgPointCount = 60;
extern const char* const g_pstrDefaultImgPoints[kDefaultImgPointCount];
