#pragma once
// The light adjustment a photo gets before its face is fitted: the light-adjustment lookup-table
// pass (kLomoEffectAdjLight, no mask given, level 0) over the whole image.
#include "platform/graphics/Image.h"

// The brightened copy of `image`; the image itself when it cannot be converted.
plat::ImagePtr LightAdjustedImage(const plat::ImagePtr& image);
