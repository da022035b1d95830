#pragma once
// Pipelines of the ink-saving engine, called by QZEco.cpp after the argument checks.
#include <cstdint>

#include "imaging/inksaving/QZEcoTypes.h"

// Whole-image pipeline: grey (colourMode 1), dark fix, invert, box blur, dodge.
void QZEcoUtil_EcoPrintEx(QZEcoWorkArea* work, QZEcoImg* in, QZEcoImg* out, int colourMode, int radius,
                          int kernel, int multiplier);

// Resets the print state for a new image.
void qzEcoUtil_ResetPrintState(QZEcoPrintState* state);
// Lays the scan buffer out for an image of the given width.
void qzEcoUtil_InitPrintWorkBuff(QZEcoPrintState* state, std::uint8_t* scan, int width);
// Produces output row state->rowsProduced into row `outRow` of the out band.
void qzEcoUtil_ProduceOuptuImage(QZEcoPrintState* state, std::uint8_t* scan, QZEcoImg* outBand, int outRow,
                                 bool grey);
// One print call after the checks. Returns the status (0 buffering, 1 rows produced, 2 finished).
int QZEcoUtil_EcoScanLinePrint(QZEcoPrintState* state, const std::uint8_t* table, std::uint8_t* scan,
                               const QZEcoImg* inBand, QZEcoImg* outBand, int wholeHeight, int colourMode,
                               int rowStep, const QZEcoArea* area, QZEcoArea* outArea);
