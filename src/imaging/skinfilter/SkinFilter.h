#pragma once
// The portrait-beauty engine: one photo and sixteen facial points give the face box, a face mask
// drawn from the built-in face texture through the fitted face mesh, the measured skin colour and
// the skin-likeness masks; on them run de-gloss, tone and smoothing, and bigger eyes and a thinner
// face through the warped mesh. Everything runs on the caller's thread; all scratch tables belong
// to one call, so two filters may run at the same time.
#include <cstddef>

#include "imaging/image/ImageRecords.h"
#include "imaging/image/PixelFormat.h"
#include "imaging/morph/SorvelTypes.h"
#include "imaging/skinfilter/SFObject.h"

// Texture filter of QZVantorIndexTextureMap.
enum EVantorQuality : int {
    kVantorQualityGeneric = 0,  // bilinear texture span
    kVantorQualityGrid = 1,     // grid span (one, two or four texels)
    kVantorQualityNearest = 2,  // nearest texel
    kVantorQualityWireFrame = 3,
};

// Target of SkinTone: darker or lighter than the measured skin; any other value takes the
// caller's colour as the target.
enum ESkinToneMode : int {
    kSkinToneDarker = 0,
    kSkinToneLighter = 1,
    kSkinToneCustom = 2,
};

// Weight ramps indexed by a mask byte: i x 240 / 255^2 cut to six decimals, and the same in 16.16.
extern const float QZSFWEIGHT_BYTE[256];
extern const int QZSFWEIGHT_BYTE_LONG[256];

// Fills a descriptor over buffer (pitch width x pixel bytes). 1, or 0 for an unknown format.
int QZImageWrapQZImage(_tmpQZSFImage* out, int width, int height, int format, void* buffer);

// Target colour of SkinTone (all blue, green, red): darker or lighter than the skin colour, or
// the caller's colour for any other mode.
void GetSkinToneTarget(const unsigned char* skinBGR, ESkinToneMode mode, const unsigned char* colour,
                       unsigned char* target);

class CSkinFilter {
public:
    static constexpr int kPointCount = 16;
    static constexpr int kSampleCapacity = 25000;

    CSkinFilter();
    virtual ~CSkinFilter();
    CSkinFilter(const CSkinFilter&) = delete;
    CSkinFilter& operator=(const CSkinFilter&) = delete;

    // Ends any earlier photo, keeps the sixteen points and derives the face box. 0 when the image
    // has no pixels (or no size), else 1.
    int Init(_tmpQZSFImage* image, _tmpQZSFPoint* points);
    // Fits the mesh, draws the face mask (once per photo), measures the skin colour and builds
    // the skin-likeness masks. 1; 0 for an image other than the one Init saw, a format other
    // than 1 and 7, or a failed allocation.
    int PrepareSFData(_tmpQZSFImage* image);

    // Pulls shiny pixels of the highlight zones toward the skin colour. 0 when strength is below
    // 1e-6 (or the mask is gone / the image is not Init's), else 1.
    int SkinDeGloss(_tmpQZSFImage* image, float& threshold, float& strength, int& mode);
    // Moves skin toward a lighter or darker target through per-channel curves. colour: three
    // bytes blue, green, red (written for modes 0 and 1, read otherwise). 1; 0 when the mask is
    // gone or the image is not Init's.
    int SkinTone(_tmpQZSFImage* image, unsigned char* colour, float& strength, ESkinToneMode mode);
    // Blends skin pixels with their box mean. 0 when radius is 0 or strength negative (or the
    // mask is gone / the image is not Init's), else 1.
    int SkinSmooth(_tmpQZSFImage* image, float radius, float strength);

    int ReleaseObjMask();
    // Bigger eyes and a thinner face: draws source through the warped mesh into target (same
    // size and format, not the source). Both strengths 0: nothing is written.
    void MorphEyesAndFace(_tmpQZSFImage* source, _tmpQZSFImage* target, float bigEye, float thinFace);
    // Sixteen points from four (image-left eye, image-right eye, image-left mouth corner,
    // image-right mouth corner). The four inputs are turned in place to a level eye line.
    void getFeaturePointFromCustomizedPoint(int width, int height, _tmpQZSFPoint* in, _tmpQZSFPoint* out);
    int End();

    // Inner steps.
    int SetFaceMask(int texture, bool rotate);
    int GetFaceMask(int width, int height, _tmpQZSFImage* texture);
    int AutoFaceColor(_tmpQZSFImage* image);
    void GetObjMask(_tmpQZSFImage* image, float scale);
    void GetHighLightMask(const _tmpQZSFImage* image, float& threshold, const int& mode, _tmpQZSFImage* out);
    int QZVantorIndexTextureMap(_tmpQZSFImage* texture, _tmpQZSFImage* target, int vertexCount,
                                float* vertices, float* uv, unsigned triangleCount,
                                const unsigned* indices, EVantorQuality quality, int cullSign);

    // Read access for callers and tests.
    const _tmpSFObject& state() const { return m_kSFObject; }
    const _tmpQZSFPoint* points() const { return m_kFeaturePoint; }
    bool hasMask() const { return m_kSFObject.m_FaceMask.MaskImg.pBuffer != nullptr; }
    bool hasGeometry() const { return m_pGeometry != nullptr; }

private:
    // The image is the one Init saw (size and format) and has pixels and a sane pitch.
    bool matchesInitImage(const _tmpQZSFImage* image) const;
    bool GetObjMaskChecked(_tmpQZSFImage* image, float scale);

    int m_nWidth = 0;
    int m_nHeight = 0;
    SRVLAGeometry* m_pGeometry = nullptr;  // owned (malloc)
    int m_nGeometrySize = 0;
    _tmpQZSFPoint m_kFeaturePoint[kPointCount] = {};
    _tmpSFObject m_kSFObject = {};
    int m_nFormat = -1;  // format of the image Init saw
};
