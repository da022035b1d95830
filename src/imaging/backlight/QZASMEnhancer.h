#pragma once
// Backlight enhancer: brightens a photo without face data. A preview on a reduced copy builds a
// three-channel table; the print applies it band by band (one row a call) so that large images
// can be streamed. Modes 3 and 6 forward to the ink-saving engine.
#include <cstdint>

#include "imaging/backlight/QZASMETypes.h"

// kind 0 preview context, 1 print context, 2 object, 3 scan buffer (needs image); mode 1..6.
int QZASME_GetMemSize(int kind, int mode, const QZASMEImg* image);
int QZASME_Init(void* ctx, void* obj, const QZASMEInitParam* param, int mode);
// type 1 backlight, 2 landscape, 3 ink saving; strength -50..50.
int QZASME_Preview(void* ctx, void* obj, QZASMEImg* in, QZASMEImg* out, int strength, int type);
// status: 0 working, 1 after a band, 2 after the band that ends the image.
int QZASME_Print(void* ctx, void* obj, std::uint8_t* scan, const QZASMEImg* inBand, QZASMEImg* outBand,
                 const QZASMEImg* whole, const QZASMEArea* area, QZASMEArea* outArea, int* status, int mode);
int QZASME_End(void* ctx, void* obj, int mode);

// Prints in to out one row a call until the last row is reached. True when every print call
// succeeded and the final status was reached; out is complete only then.
bool doScanlinePrinting(void* ctx, void* obj, std::uint8_t* scan, const QZASMEImg* in, QZASMEImg* out,
                        const QZASMEImg* whole, long mode);

// Preview steps.
int ASMEColorBalance(QZASMEContext* ctx, QZASMEObject* obj, const QZASMEImg* img, int rangeIndex, int red,
                     int green, int blue);
int ASMELevel(QZASMEContext* ctx, const QZASMEImg* img, const std::uint8_t* table, int shift, int spread);
int ASMESmartColor(QZASMEContext* ctx, QZASMEObject* obj, const QZASMEImg* img, int shift, int spread,
                   int strength);
