#pragma once
// Ink-saving print filters: a light, sketch-like picture that needs little ink. Whole-image mode
// for up to 640 x 480 pixels, and a scan-line print that streams an image of any height row by row
// (rows come out 9 input rows late).
#include "imaging/inksaving/QZEcoTypes.h"

// kind 0 whole-image context, 1 print context, 2 object, 3 scan buffer for size {width, height}.
int QZEco_GetMemSize(int kind, const int* widthHeight);
// mode 0 whole image, 1 print.
int QZEco_Init(QZEcoContext* ctx, QZEcoObject* obj, int mode);
// colourMode 0 colour, 1 grey; produce 1 makes the ink-saving image in out, otherwise only in's
// colours are balanced in place.
int QZEco_EcoMode(QZEcoContext* ctx, QZEcoObject* obj, QZEcoImg* in, QZEcoImg* out, int colourMode,
                  int produce);
// whole = {width, height}. rowStep is the byte distance between rows of the in band (0: packed rows).
int QZEco_EcoPrint(QZEcoContext* ctx, QZEcoObject* obj, std::uint8_t* scan, const QZEcoImg* inBand,
                   QZEcoImg* outBand, const int* whole, int colourMode, int rowStep, const QZEcoArea* area,
                   QZEcoArea* outArea, int* status);
int QZEco_End(QZEcoContext* ctx, QZEcoObject* obj, int mode);
