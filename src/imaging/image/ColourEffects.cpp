// The lookup-table colour effects, the saturation change and the grey conversion.
#include <cstddef>
#include <memory>
#include <new>

#include "imaging/image/ColourTables.h"
#include "imaging/image/EffectMasks.h"
#include "imaging/image/QZImage.h"
#include "imaging/image/ToneKernels.h"

namespace {

// One lookup-table step of an effect.
struct ToneStep {
    int channel;
    const unsigned char* table;
};

// An effect: table steps, an optional saturation change after the first `stepsBeforeSaturation`
// steps, and the mask weighting after the last step when `masked`.
struct LomoRecipe {
    ToneStep steps[4];
    int stepCount;
    int stepsBeforeSaturation;  // -1: no saturation step
    bool masked;
};

constexpr int kNoSaturation = -1;

constexpr LomoRecipe kRecipes[] = {
    // kLomoEffectLomo1
    {{{kChannelRed, g_pLomo1R}, {kChannelGreen, g_pLomo1G}, {kChannelRGB, g_pLomo1Light}}, 3, 2, true},
    // kLomoEffectLomo2
    {{{kChannelRed, g_pLomo2R}, {kChannelGreen, g_pLomo2G}, {kChannelBlue, g_pLomo2B}},
     3,
     kNoSaturation,
     true},
    // kLomoEffectLomo3
    {{{kChannelRed, g_pLomo3R}, {kChannelGreen, g_pLomo3G}, {kChannelBlue, g_pLomo3B}},
     3,
     kNoSaturation,
     true},
    // kLomoEffectLomo4
    {{{kChannelRed, g_pLomo4R}, {kChannelGreen, g_pLomo4G}, {kChannelBlue, g_pLomo4B}},
     3,
     kNoSaturation,
     true},
    // kLomoEffectCold
    {{{kChannelRed, g_pRedCold}, {kChannelBlue, g_pBlueCold}, {kChannelRGB, g_pLightCold}},
     3,
     kNoSaturation,
     false},
    // kLomoEffectWarm
    {{{kChannelRed, g_pRedWarm},
      {kChannelGreen, g_pGreenWarm},
      {kChannelBlue, g_pBlueWarm},
      {kChannelRGB, g_pLightWarm}},
     4,
     kNoSaturation,
     false},
    // kLomoEffectSepiaRed
    {{{kChannelRed, g_pSepiaRedR}, {kChannelBlue, g_pSepiaRedB}}, 2, kNoSaturation, false},
    // kLomoEffectSepiaGreen
    {{{kChannelGreen, g_pSepiaGreenG}, {kChannelBlue, g_pSepiaGreenB}}, 2, kNoSaturation, false},
    // kLomoEffectSepiaBlue
    {{{kChannelGreen, g_pSepiaBlueG}, {kChannelBlue, g_pSepiaBlueB}}, 2, kNoSaturation, false},
    // kLomoEffectBW
    {{{kChannelRGB, g_pLightBW}}, 1, kNoSaturation, false},
    // kLomoEffectVivid
    {{{kChannelRGB, g_pLightVivid}}, 1, kNoSaturation, false},
    // kLomoEffectAdjLight
    {{{kChannelRGB, g_pAdjLight}}, 1, kNoSaturation, false},
};
constexpr int kRecipeCount = int(sizeof kRecipes / sizeof kRecipes[0]);

}  // namespace

int CQZImage::enhancerLomoEffect(const plat::ImagePtr& mask, int level, int type) {
    if (!m_pBuffer) return 1;  // nothing to do for an empty image

    // The mask is read for every type, as callers have always paid for it.
    plat::ImagePtr maskImage =
        mask ? mask : qzimage::loadEffectMask(m_nHeight < m_nWidth ? "Mask_L.jpg" : "Mask_P.jpg");
    _tmpMaskImgData maskData{nullptr, 0, 0};
    std::unique_ptr<unsigned char[]> maskBytes;
    int maskWidth = 0, maskHeight = 0;
    if (qzimage::maskPixelSize(maskImage, &maskWidth, &maskHeight)) {
        maskBytes.reset(new (std::nothrow) unsigned char[std::size_t(maskWidth) * std::size_t(maskHeight)]);
        // A mask that could not be filled weights nothing.
        if (maskBytes && getMaskGrayBuffer(maskImage, maskBytes.get()))
            maskData = {maskBytes.get(), maskWidth, maskHeight};
    }

    if (type < 0 || type >= kRecipeCount) return 1;
    ensureRGBA();
    if (!m_bRGBALayout) return 1;

    // Consecutive table steps compose into one table per channel, so each effect is one pass.
    const LomoRecipe& recipe = kRecipes[type];
    const _tmpMaskImgData noMask{nullptr, 0, 0};
    const _tmpMaskImgData& weighting = recipe.masked ? maskData : noMask;
    qzimage::ToneTables pre, post;
    for (int i = 0; i < recipe.stepCount; ++i) {
        qzimage::ToneTables& target =
            (recipe.stepsBeforeSaturation != kNoSaturation && i >= recipe.stepsBeforeSaturation) ? post : pre;
        target.compose(recipe.steps[i].table, recipe.steps[i].channel);
    }
    if (recipe.stepsBeforeSaturation != kNoSaturation) {
        const auto matrix = qzimage::SaturationMatrix::forSaturation(1.0f + 0.007f * float(level));
        qzimage::applyTonesSaturationRGBA(m_pBuffer, m_nWidth, m_nHeight, pre, matrix, post, weighting);
    } else {
        qzimage::applyTonesRGBA(m_pBuffer, m_nWidth, m_nHeight, pre, weighting);
    }
    return 1;
}

unsigned char* CQZImage::adjustChannelWithMask(_tmpMaskImgData mask, const unsigned char* table,
                                               int channel) {
    ensureRGBA();
    if (!m_pBuffer || !m_bRGBALayout) return m_pBuffer;
    qzimage::ToneTables tables;
    if (!tables.compose(table, channel)) return m_pBuffer;  // unknown channel: no table, no mask
    qzimage::applyTonesRGBA(m_pBuffer, m_nWidth, m_nHeight, tables, mask);
    return m_pBuffer;
}

unsigned char* CQZImage::setSaturation(float s) {
    ensureRGBA();
    if (!m_pBuffer || !m_bRGBALayout) return m_pBuffer;
    const qzimage::ToneTables identity;
    qzimage::applyTonesSaturationRGBA(m_pBuffer, m_nWidth, m_nHeight, identity,
                                      qzimage::SaturationMatrix::forSaturation(s), identity, {nullptr, 0, 0});
    return m_pBuffer;
}

int CQZImage::enhancerGray() {
    GenerateRGBbuffer();
    if (!m_pBuffer || m_bRGBALayout) return 0;
    qzimage::greyPlanar(m_pBuffer, m_nWidth, m_nHeight);
    return 1;
}
