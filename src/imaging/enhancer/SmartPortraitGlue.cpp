// CQZImage glue of the face-aware exposure: measures on the small copy, prints on this image.
#include <cstdlib>
#include <vector>

#include "imaging/enhancer/EnhancerUtil.h"
#include "imaging/enhancer/QZEnhancer.h"
#include "imaging/enhancer/SmartPortrait.h"
#include "imaging/image/QZImage.h"

namespace {

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};

// Bounding rectangle of a contour. It starts at (image width, image height, 0, 0) so that an
// empty contour gives an empty rectangle.
QZFaceRect contourRect(const std::vector<plat::Point>& contour, int width, int height) {
    QZFaceRect r{width, height, 0, 0};
    for (const plat::Point& p : contour) {
        if (float(r.left) > p.x) r.left = UtilSaturatingInt(p.x);
        if (float(r.top) > p.y) r.top = UtilSaturatingInt(p.y);
        if (p.x >= float(r.right)) r.right = UtilSaturatingInt(p.x);
        if (p.y >= float(r.bottom)) r.bottom = UtilSaturatingInt(p.y);
    }
    return r;
}

}  // namespace

int CQZImage::enhancerSmartPortrait(int level, const plat::ImagePtr& small,
                                    const std::vector<std::vector<plat::Point>>& faces, signed char variant) {
    return enhancerBase3(variant != 0 ? 6 : 1, level, small, faces);
}

int CQZImage::enhancerBase3(int mode, int level, const plat::ImagePtr& small,
                            const std::vector<std::vector<plat::Point>>& faces) {
    GenerateRGBbuffer();
    // The tables work on the planar layout: when the switch failed, the effect is skipped.
    if (empty() || m_bRGBALayout) return 0;
    const int w = width(), h = height();
    KakouImg full{w, h, 3, 0, 1, buffer(), buffer() + w, buffer() + 2 * w};

    KakouImg smallImg = UIImgToKakouImg(small);
    std::unique_ptr<unsigned char, FreeDeleter> smallBuffer(smallImg.red);

    const int ctxSize = QZ_GetWorkingMemorySize(0), objSize = QZ_GetWorkingMemorySize(2);
    std::unique_ptr<void, FreeDeleter> ctxMem(std::calloc(std::size_t(ctxSize), 1));
    std::unique_ptr<void, FreeDeleter> objMem(std::calloc(std::size_t(objSize), 1));
    if (!ctxMem || !objMem) return 0;
    auto* ctx = static_cast<QZWorkContext*>(ctxMem.get());
    auto* obj = static_cast<QZWorkObject*>(objMem.get());
    const QZInitParam param{{0, 0, 0}};
    QZ_Init(ctx, unsigned(ctxSize), obj, unsigned(objSize), &param);

    if (!faces.empty()) {
        std::vector<QZFaceRect> rects;
        rects.reserve(faces.size());
        for (const auto& contour : faces) rects.push_back(contourRect(contour, w, h));
        QZ_SetDetectedFaceRes(obj, smallImg.width, int(std::min<std::size_t>(faces.size(), kQZMaxFaceRects)),
                              rects.data());
    }
    // A failed preview leaves the identity table, so the print below leaves the photo unchanged.
    if (mode == 1)
        QZ_PreviewSmartPortrait(ctx, obj, &smallImg, nullptr, 0, level, 1);
    else if (mode == 6)
        QZ_PreviewSmartPortrait2(ctx, obj, &smallImg, nullptr, 0, level, 1);
    smallBuffer.reset();

    const QZFaceRect faceArea{0, 0, 0, 0};
    const int origin[2] = {0, 0};
    const int printed = QZ_ImagePrint(ctx, obj, &full, &full, &faceArea, origin, 1, 3);
    return printed == 1 ? 1 : 0;
}
