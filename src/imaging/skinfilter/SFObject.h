#pragma once
// State of the skin filter: the four-channel mask, the measured skin colour and the face box.
#include <cstdint>
#include "imaging/image/ImageRecords.h"

struct _tmpSFMaskInfo {
    int nPosX;
    int nPosY;
    _tmpQZSFImage MaskImg;
};

struct _tmpSFObject {
    _tmpSFMaskInfo m_FaceMask;
    unsigned char m_SkinColorBGR[3];
    short m_nSkinColorYCbCr[3];
    float m_fSkinColorAngle;
    float m_fSkinColorYDev;
    std::uint32_t m_uSkinColorDev;
    int m_nFacePosTop;
    int m_nFacePosLeft;
    int m_nFacePosRight;
    int m_nFacePosBottom;
};
