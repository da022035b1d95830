#pragma once
// The band printer the image object's backlight glue runs its print through. Tests swap it to
// see the glue's answer to a print that fails part-way.
#include <cstdint>

#include "imaging/backlight/QZASMETypes.h"

// Same contract as doScanlinePrinting.
using BacklightBandPrinter = bool (*)(void* ctx, void* obj, std::uint8_t* scan, const QZASMEImg* in,
                                      QZASMEImg* out, const QZASMEImg* whole, long mode);

// Null restores doScanlinePrinting. Read once per print, so set it before the work starts.
void setBacklightBandPrinter(BacklightBandPrinter printer);
