#pragma once
// Running-sum box blur: the cost per pixel does not depend on the radius. A window mean is
// (sum x F) >> 24 with F = ceil(2^24 / K^2), so a uniform window keeps its value. The row
// kernels (one set per instruction set, picked at run time) are in BoxBlurKernels.h.
#include "imaging/image/ImageRecords.h"
#include "imaging/skinfilter/SFObject.h"

class CStackBlur {
public:
    // Box mean over (2r + 1)^2 windows (r clamped to 1..100) inside the face box of state,
    // blended into the image where byte 0 of the mask is above threshold: format 7 by
    // weights[mask byte] (16.16), format 1 replaced. The mask must have the image's size.
    void BoxBlur(_tmpQZSFImage* image, int radius, _tmpQZSFImage* mask, _tmpSFObject* state,
                 const int* weights, int threshold);
    // Replaces byte `channel` of each pixel by its box mean (r clamped to 1..100).
    void BoxBlurRGBAWithChannel(_tmpQZSFImage* image, int radius, unsigned char channel);
};
