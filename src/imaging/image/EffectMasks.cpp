/*
 * Turns a mask image into one weighting byte per pixel. A caller sizes its buffer with
 * maskPixelSize and then hands it to getMaskGrayBuffer, which draws the mask through a temporary
 * CQZImage, splits it into row planes and keeps the red plane as the grey value.
 */
#include "imaging/image/EffectMasks.h"

#include <cstring>

#include "imaging/image/PixelLayouts.h"
#include "imaging/image/QZImage.h"
#include "platform/graphics/NamedImages.h"

namespace qzimage {

plat::ImagePtr loadEffectMask(const char* name) { return plat::imageNamed(name); }

bool maskPixelSize(const plat::ImagePtr& mask, int* width, int* height) {
    *width = *height = 0;
    if (!mask) return false;
    const plat::Size size = mask->size();
    if (!(size.width >= 1.0f && size.height >= 1.0f) || size.width > float(plat::Image::kMaxSide) ||
        size.height > float(plat::Image::kMaxSide))
        return false;
    *width = int(size.width);
    *height = int(size.height);
    return true;
}

}  // namespace qzimage

int CQZImage::getMaskGrayBuffer(const plat::ImagePtr& mask, unsigned char* out) {
    int width = 0, height = 0;
    if (!out || !qzimage::maskPixelSize(mask, &width, &height)) return 0;
    CQZImageWrapperPtr wrapper = CreateImage(mask);
    CQZImage* image = wrapper ? wrapper->m_pQZImage : nullptr;
    // The caller sized its buffer from maskPixelSize, so an image decoded to other dimensions is
    // refused before the copy.
    if (!image || !image->m_pBuffer || image->m_nWidth != width || image->m_nHeight != height) return 0;
    // The mask's own object is thrown away afterwards, so its layout flag is left alone.
    if (!qzimage::rgbaToSpecRGB(image->m_pBuffer, width, height)) return 0;
    const std::size_t w = std::size_t(width);
    for (std::size_t r = 0; r < std::size_t(height); ++r)
        std::memcpy(out + r * w, image->m_pBuffer + r * 3 * w, w);
    return 1;
}
