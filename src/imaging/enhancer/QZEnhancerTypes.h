#pragma once
// Records of the core enhancer. The caller allocates them with the sizes QZ_GetWorkingMemorySize
// reports, zero-fills them and calls QZ_Init, which tags them "QZES".
#include <cstddef>
#include <cstdint>

#include "imaging/image/ImageRecords.h"

// Sizes reported to callers (the values the engine has always reported; the records below fit in them).
constexpr int kQZWorkContextSize = 30516;
constexpr int kQZWorkObjectSize = 65124;

// Object flag bits.
constexpr std::uint16_t kQZFlagInitialised = 1u << 0;
constexpr std::uint16_t kQZFlagFaces = 1u << 1;
constexpr std::uint16_t kQZFlagImageStats = 1u << 2;
constexpr std::uint16_t kQZFlagTablePending = 1u << 3;
constexpr std::uint16_t kQZFlagBacklightStats = 1u << 4;
constexpr std::uint16_t kQZFlagRedEye1 = 1u << 8;
constexpr std::uint16_t kQZFlagRedEye2 = 1u << 9;

constexpr int kQZMaxFaceRects = 337;    // room in the object
constexpr int kQZMaxWorkingFaces = 32;  // faces a preview keeps
constexpr int kQZMaxRedEyes = 16;       // eye entries per red-eye list

// Three ints: the first 0..100, the second and third 0..1000. Kept, never read.
struct QZInitParam {
    int value[3];
};

// Inclusive rectangle in pixels of the reference width's image.
struct QZFaceRect {
    int left;
    int top;
    int right;
    int bottom;
};

// A face list as the preview steps take it: a count, then the rectangles.
struct QZFaceList {
    int count;
    QZFaceRect rects[kQZMaxWorkingFaces];
};

// Histogram entry v: the numbers of red, green and blue samples equal to v.
struct QZHistEntry {
    int r;
    int g;
    int b;
};
using QZHistogram = QZHistEntry[256];

// Colour-balance amounts (16.16) and the three output tables.
struct QZColorBalance {
    int amount[9];  // red shadows, midtones, highlights; green ...; blue ...
    std::uint8_t lut[3][256];
};

// Six 256-entry 16.16 colour-balance transfer curves.
using QZTransferTables = int[6][256];

struct QZWorkContext {
    char tag[4];  // "QZES"
    int lastResult;
    QZWorkContext* self;
    std::uint16_t flags;  // bit 0 initialised
    std::uint16_t reserved0;
    int timer[3];
    int param[3];
    int transfer[6][256];
    QZHistEntry histogram[256];
    std::uint8_t rgbTable[3 * 256];
    std::uint8_t* end;  // context + kQZWorkContextSize
};

// One red-eye entry: the eye rectangle and its mask (one weight byte per mask pixel).
struct QZRedEyeEntry {
    int left;
    int top;
    int right;
    int bottom;
    const std::uint8_t* mask;
    int maskWidth;
    int maskHeight;
};

struct QZRedEyeList {
    int count[2];
    QZRedEyeEntry eyes[2][kQZMaxRedEyes];
};

struct QZWorkObject {
    char tag[4];  // "QZES"
    QZWorkObject* self;
    std::uint16_t flags;
    std::uint8_t colorTable[3 * 256];  // red, green, blue
    std::uint8_t savedTable[3 * 256];
    int skinCount;
    QZHistEntry skinHistogram[256];
    int backlightStats[6];  // divisor (0 read as 1), reserved, s1..s4
    int referenceWidth;
    int reserved1;
    int skinPercentage;
    int faceCount;
    QZFaceRect faces[kQZMaxFaceRects];
    int redEyeStrength;  // percent, 100 after init
    int redEyeReferenceWidth;
    int reserved2;
    QZRedEyeList redEye;
    std::uint8_t* redEyeWork[2];  // both at the start of the red-eye work area (the rest of the record)
};

static_assert(sizeof(QZWorkContext) <= kQZWorkContextSize);
static_assert(sizeof(QZWorkObject) < kQZWorkObjectSize);
