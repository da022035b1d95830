// CQZImage glue of the backlight enhancer: preview on a copy within 640 x 480, print row by row
// into a new buffer, copied over the photo only when the whole print succeeded.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "imaging/backlight/BandPrinter.h"
#include "imaging/backlight/QZASMEnhancer.h"
#include "imaging/image/QZImage.h"

namespace {

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
using Block = std::unique_ptr<void, FreeDeleter>;

Block allocate(int size) { return Block(size > 0 ? std::calloc(std::size_t(size), 1) : nullptr); }

std::atomic<BacklightBandPrinter> g_bandPrinter{nullptr};

}  // namespace

void setBacklightBandPrinter(BacklightBandPrinter printer) { g_bandPrinter.store(printer); }

int CQZImage::enhancerBackLight(int level) { return enhancerBase2(3, level); }

int CQZImage::enhancerBase2(int mode, int level) {
    GenerateRGBbuffer();
    // The tables work on the planar layout: when the switch failed, the effect is skipped.
    if (empty() || m_bRGBALayout) return 0;
    const int w = width(), h = height();
    // The enhancer's records hold sides below 65536.
    if (w > kQZASMEMaxSide || h > kQZASMEMaxSide || 3 * w > kQZASMEMaxSide) return 0;
    int previewMode, printMode;
    switch (mode) {
        case 3:
            previewMode = 1, printMode = 4;
            break;
        case 4:
            previewMode = 2, printMode = 5;
            break;
        case 5:
            previewMode = 3, printMode = 6;
            break;
        default:
            return 0;
    }
    QZASMImg whole{w, h, 1, 3 * w, buffer(), buffer() + w, buffer() + 2 * w};

    QZASMImg small{};
    CreateZoomASMImgByBrScalingLib(&whole, &small, 0);
    std::unique_ptr<unsigned char, FreeDeleter> smallBuffer(small.red);
    if (!smallBuffer) return 0;
    QZASMEImg smallImg{small.width, small.height, small.type, small.pitch,
                       small.red,   small.green,  small.blue};

    const int objSize = QZASME_GetMemSize(2, previewMode, nullptr);
    Block previewCtx = allocate(QZASME_GetMemSize(0, previewMode, nullptr));
    Block previewObj = allocate(objSize);
    if (!previewCtx || !previewObj) return 0;
    const QZASMEInitParam param{{0, 0}};
    int r = QZASME_Init(previewCtx.get(), previewObj.get(), &param, previewMode);
    if (r == 1)
        r = QZASME_Preview(previewCtx.get(), previewObj.get(), &smallImg, nullptr, level, previewMode);

    Block printCtx = allocate(QZASME_GetMemSize(1, previewMode, nullptr));
    Block printObj = allocate(objSize);
    if (!printCtx || !printObj) return 0;
    std::memcpy(printObj.get(), previewObj.get(), std::size_t(objSize));
    QZASME_End(previewCtx.get(), previewObj.get(), previewMode);
    smallBuffer.reset();
    previewCtx.reset();
    previewObj.reset();

    QZASME_Init(printCtx.get(), printObj.get(), &param, printMode);
    const std::size_t bytes = 3 * std::size_t(w) * std::size_t(h);
    std::unique_ptr<unsigned char, FreeDeleter> outBuffer(static_cast<unsigned char*>(std::malloc(bytes)));
    if (!outBuffer) {
        QZASME_End(printCtx.get(), printObj.get(), printMode);
        return 0;
    }
    QZASMEImg in{whole.width, whole.height, whole.type, whole.pitch, whole.red, whole.green, whole.blue};
    QZASMEImg out{w, h, 1, 3 * w, outBuffer.get(), outBuffer.get() + w, outBuffer.get() + 2 * w};
    const BacklightBandPrinter swapped = g_bandPrinter.load();
    const BacklightBandPrinter print = swapped ? swapped : &doScanlinePrinting;
    const bool printed = print(printCtx.get(), printObj.get(), nullptr, &in, &out, &in, printMode);
    QZASME_End(printCtx.get(), printObj.get(), printMode);

    // Only a preview that built its table and a print that reached the last row replace the photo.
    if (r != 1 || !printed) return 0;
    std::memcpy(buffer(), outBuffer.get(), bytes);
    return 1;
}
