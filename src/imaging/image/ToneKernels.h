#pragma once
// Pixel passes of the colour effects over raw buffers. Consecutive lookup-table steps are
// composed into one table per channel and run as a single pass; the result equals running the
// steps one after another.
#include "imaging/image/ColourEffectTypes.h"

namespace qzimage {

// One output table per channel; starts as the identity.
struct ToneTables {
    unsigned char r[256], g[256], b[256];
    ToneTables();
    // Applies table after the current tables on the channel(s) selected by kChannelRGB/Red/
    // Green/Blue. false (nothing changed) for any other channel value.
    bool compose(const unsigned char* table, int channel);
};

// The saturation matrix in 16.16 fixed point: diagonal d*, off-diagonal o* (weights of the
// source channel).
struct SaturationMatrix {
    int dR, dG, dB, oR, oG, oB;
    static SaturationMatrix forSaturation(float s);
};

bool isEmptyMask(const _tmpMaskImgData& mask);

// tables on R, G, B of RGBA pixels (alpha kept), then the mask weighting unless the mask is
// empty: c = c * m >> 8 with m sampled at 16.16 steps.
void applyTonesRGBA(unsigned char* rgba, int width, int height, const ToneTables& tables,
                    const _tmpMaskImgData& mask);
// pre tables, saturation matrix, post tables, then the mask weighting.
void applyTonesSaturationRGBA(unsigned char* rgba, int width, int height, const ToneTables& pre,
                              const SaturationMatrix& matrix, const ToneTables& post,
                              const _tmpMaskImgData& mask);
// Grey = int(0.1 R + 0.6 G + 0.3 B) (single-precision tables) written to all three planes of a
// row-planar buffer.
void greyPlanar(unsigned char* planar, int width, int height);

}  // namespace qzimage
