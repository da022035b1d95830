#pragma once
// Numbers and records of the lookup-table colour effects.

// Effect number handed to CQZImage::enhancerLomoEffect.
enum ELomoEffectType : int {
    kLomoEffectLomo1 = 0,
    kLomoEffectLomo2 = 1,
    kLomoEffectLomo3 = 2,
    kLomoEffectLomo4 = 3,
    kLomoEffectCold = 4,
    kLomoEffectWarm = 5,
    kLomoEffectSepiaRed = 6,
    kLomoEffectSepiaGreen = 7,
    kLomoEffectSepiaBlue = 8,
    kLomoEffectBW = 9,
    kLomoEffectVivid = 10,
    kLomoEffectAdjLight = 11,
};

// A grey weighting mask: one byte a pixel, rows top to bottom. A null pointer or a zero side
// is an empty mask (no weighting).
struct _tmpMaskImgData {
    unsigned char* pData;
    int width;
    int height;
};

// Channel selector of CQZImage::adjustChannelWithMask.
enum : int {
    kChannelRGB = 1,
    kChannelRed = 2,
    kChannelGreen = 3,
    kChannelBlue = 4,
};
