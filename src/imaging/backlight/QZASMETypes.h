#pragma once
// Records of the backlight enhancer. Modes: 1 backlight preview, 2 landscape preview, 3 ink-saving
// preview; 4 backlight print, 5 landscape print, 6 ink-saving print. For modes 3 and 6 the
// context and object are the ink-saving engine's records.
#include <cstdint>

#include "imaging/enhancer/QZEnhancerTypes.h"
#include "imaging/image/ImageRecords.h"

// Sizes reported to callers.
constexpr int kQZASMEContextSize = 30512;
constexpr int kQZASMEObjectSize = 1548;
constexpr int kQZASMEMaxSide = 65535;  // widths, heights and pitches must stay below 65536

enum QZASMEMode : int {
    kQZASMEBacklightPreview = 1,
    kQZASMELandscapePreview = 2,
    kQZASMEInkSavingPreview = 3,
    kQZASMEBacklightPrint = 4,
    kQZASMELandscapePrint = 5,
    kQZASMEInkSavingPrint = 6,
};

struct QZASMEContext {
    char tag[4];  // "QZES"
    int reserved0;
    QZASMEContext* self;
    int reserved1[2];
    int transfer[6][256];
    QZHistEntry histogram[256];
    std::uint8_t rgbTable[3 * 256];
};

struct QZASMEObject {
    char tag[4];          // "QZES"
    std::uint16_t flags;  // bit 3: table pending
    std::uint16_t reserved0;
    QZASMEObject* self;
    std::uint8_t colorTable[3 * 256];  // red, green, blue
    std::uint8_t unused[760];          // the record must fit in the reported 1548 bytes
};

// Print area, six ints: modes 4 and 5 read the first four (rows inclusive); the ink-saving print
// reads all six (rows and columns one past the end).
struct QZASMEArea {
    int firstRow;
    int firstColumn;
    int lastRow;
    int columnCount;
    int bandWidth;
    int bandRows;
};

struct QZASMEInitParam {
    int value[2];
};

static_assert(sizeof(QZASMEContext) <= kQZASMEContextSize);
static_assert(sizeof(QZASMEObject) <= kQZASMEObjectSize);
