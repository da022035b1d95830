#pragma once
// Records of the ink-saving engine. The caller allocates the context and the object with the sizes
// that QZEco_GetMemSize reports and zero-fills them; QZEco_Init lays them out.
#include <cstddef>
#include <cstdint>

// Image record of the ink-saving engine.
struct QZEcoImg {
    int width;
    int height;
    short format;  // 0 row-planar RGB, 2 grey (green plane only)
    std::uint8_t* red;
    std::uint8_t* green;
    std::uint8_t* blue;
};

constexpr short kQZEcoFormatRGB = 0;
constexpr short kQZEcoFormatGrey = 2;
// Names no layout; an output marked so is left unwritten by the inversion.
constexpr short kQZEcoFormatNoOutput = 1;

// Print and output areas, six ints in this order.
struct QZEcoArea {
    int firstRow;
    int firstColumn;
    int lastRow;     // one past the last row
    int lastColumn;  // one past the last column
    int bandWidth;
    int rowCount;
};

// Sizes reported to callers (the values the engine has always reported).
constexpr int kQZEcoWholeContextSize = 982092;
constexpr int kQZEcoPrintContextSize = 60732;
constexpr int kQZEcoObjectSize = 21262;
constexpr int kQZEcoScanBytesPerColumn = 615;

// Whole-image mode limit (640 x 480).
constexpr int kQZEcoMaxWholePixels = 307200;

constexpr int kQZEcoMaskSide = 100;
constexpr int kQZEcoPrintRadius = 9;
constexpr int kQZEcoPrintKernel = 2 * kQZEcoPrintRadius + 1;  // 19
constexpr int kQZEcoWholeRadius = 2;
constexpr int kQZEcoWholeKernel = 2 * kQZEcoWholeRadius + 1;         // 5
constexpr int kQZEcoWholeMultiplier = 1024 / kQZEcoWholeKernel + 1;  // 205

// Object stages.
enum QZEcoStage : short {
    kQZEcoStageInit = 0,
    kQZEcoStageWholeReady = 1,
    kQZEcoStagePrintReady = 2,
    kQZEcoStageModeDone = 3,
    kQZEcoStageBuffering = 4,
    kQZEcoStageProducing = 5,
    kQZEcoStagePrintDone = 6,
    kQZEcoStageEndedMode = 7,
    kQZEcoStageEndedPrint = 8,
};

// Print state, kept in the print context's work area after the filter mask.
struct QZEcoPrintState {
    int maskSide;     // 100
    int radius;       // 9
    float maskValue;  // 1.0
    int kernel;       // 19
    int multiplier;   // 1024 / 19 + 1
    int initialised;  // the scan buffer has been laid out for this image
    int width;        // columns of the image being printed
    int rowsRead;
    int rowsProduced;
    int nextFiltered;  // index of the next filtered row to enter the column sums (rows above start at -9)
    // Offsets into the scan buffer.
    std::size_t mappedRing;    // 10 rows x 3 planes of mapped input
    std::size_t filteredRing;  // 19 rows of horizontally filtered, inverted green
    std::size_t columnSums;    // running sums of the filtered rows, 16-bit per column
    // Report of the last call.
    int producedFirst;
    int producedCount;
};

constexpr int kQZEcoMappedRingRows = kQZEcoPrintRadius + 1;  // the row being dodged is 9 rows back

struct QZEcoWorkArea {
    float mask[kQZEcoMaskSide * kQZEcoMaskSide];
    // Followed by the intermediate planes (whole-image mode) or a QZEcoPrintState (print).
};

struct QZEcoContext {
    char tag[2];  // "QZ"
    std::int16_t lastResult;
    QZEcoContext* self;
    QZEcoWorkArea* work;
};

struct QZEcoState {
    std::int16_t stage;
    std::uint8_t colorBalance[3 * 256];  // red, green, blue
};

struct QZEcoObject {
    char tag[2];  // "QZ"
    std::int16_t unused;
    QZEcoObject* self;
    QZEcoState* state;
};

// Where the print state and the intermediate planes live.
inline QZEcoPrintState* QZEcoPrintStateOf(QZEcoWorkArea* work) {
    return reinterpret_cast<QZEcoPrintState*>(reinterpret_cast<std::uint8_t*>(work) + sizeof(QZEcoWorkArea));
}
inline std::uint8_t* QZEcoPlanesOf(QZEcoWorkArea* work) {
    return reinterpret_cast<std::uint8_t*>(work) + sizeof(QZEcoWorkArea);
}

static_assert(sizeof(QZEcoContext) + sizeof(QZEcoWorkArea) + sizeof(QZEcoPrintState) <=
              kQZEcoPrintContextSize);
static_assert(sizeof(QZEcoContext) + sizeof(QZEcoWorkArea) + 3 * kQZEcoMaxWholePixels <=
              kQZEcoWholeContextSize);
static_assert(sizeof(QZEcoObject) + sizeof(QZEcoState) <= kQZEcoObjectSize);
static_assert(alignof(QZEcoWorkArea) <= alignof(QZEcoContext) &&
              sizeof(QZEcoContext) % alignof(QZEcoPrintState) == 0);
