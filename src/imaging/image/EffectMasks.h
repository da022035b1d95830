#pragma once
// The grey masks of the colour effects.
#include "platform/graphics/Image.h"

namespace qzimage {

// A mask image of the bundle by file name ("Mask_L.jpg", ...), decoded once and shared; null
// when it cannot be loaded. Safe to call from several threads at once.
plat::ImagePtr loadEffectMask(const char* name);

// The mask's size in points as whole pixels; false when it has no usable size.
bool maskPixelSize(const plat::ImagePtr& mask, int* width, int* height);

}  // namespace qzimage
