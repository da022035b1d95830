/*
 * Wraps the photo in a CQZImage, applies one table effect and converts it back.
 */
#include "imaging/image/LightAdjustment.h"

#include "imaging/image/QZImage.h"

plat::ImagePtr LightAdjustedImage(const plat::ImagePtr& image) {
    if (!image) return image;
    CQZImageWrapperPtr wrapper = CQZImage::CreateImage(image);
    if (!wrapper || !wrapper->m_pQZImage || wrapper->m_pQZImage->empty()) return image;
    // The recipe has no saturation step, so the level is unused; the call returns 1 even when no
    // pixel changed.
    wrapper->m_pQZImage->enhancerLomoEffect(nullptr, 0, kLomoEffectAdjLight);
    plat::ImagePtr out = wrapper->m_pQZImage->toUIImage();
    return out ? out : image;
}
