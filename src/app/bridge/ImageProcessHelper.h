#pragma once
// The image-process bridge: one photo, its face data and the effect settings in, one processed
// image out. Flash pass, skin chain (de-gloss, tone, smoothing, bigger eyes, thinner face) and
// colour filter, in that order. A preview bridge keeps a prepared skin filter and runs a pass per
// settings change; a saving bridge runs one full-size pass with progress and cancel.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "imaging/image/QZImage.h"
#include "imaging/skinfilter/SkinFilter.h"
#include "platform/graphics/Image.h"

// Skin-filter points 0..11 from these fitted points.
extern const int g_nIndexFPsMap[12];
// The fitted points of the face contour, in list order.
extern const int g_nIndexFaceAreaMap[3];
// Smoothing radius factor and weight by smoothing step 0..5.
extern const float g_fRadius[6];
extern const float g_fWeight[6];

class CImageProcessHelperDelegate {
public:
    virtual ~CImageProcessHelperDelegate() = default;
    // Progress of a full-size pass, 0..1; sent on the worker thread.
    virtual void getProcessProgress(float) {}
};

class CImageProcessHelper {
public:
    // A fitted shape has this many points; fewer is treated as no face.
    static constexpr std::size_t kFittedPointCount = 60;

    // For getNewFeaturePointFromCustomizedPoint only.
    CImageProcessHelper() = default;
    // From fitted points ("{x, y}" texts in fitting-copy pixels).
    CImageProcessHelper(plat::ImagePtr image, plat::ImagePtr fittingCopy, const std::vector<std::string>* fittedPoints,
                        float scaleRatio, bool detectedFace, bool useForSavingImg);
    // After a manual fit: sixteen skin-filter points in fitting-copy pixels.
    CImageProcessHelper(plat::ImagePtr image, plat::ImagePtr fittingCopy, const _tmpQZSFPoint* skinFilterPoints,
                        float scaleRatio, bool detectedFace, bool useForSavingImg);
    ~CImageProcessHelper();
    CImageProcessHelper(const CImageProcessHelper&) = delete;
    CImageProcessHelper& operator=(const CImageProcessHelper&) = delete;

    // The preview pass; null only when the photo cannot be held as an image object. A skin step
    // that cannot run (no mask, no memory) leaves the photo as it was and the pass goes on.
    plat::ImagePtr getProcessedImg(bool manual);
    // The full-size pass; null when cancelled, when the photo cannot be held as an image object
    // or when the fitted points cannot be read.
    plat::ImagePtr getProcessedImgforSavingImg(bool manual);
    // Four control points (fitting-copy pixels, label order) to sixteen skin-filter points.
    void getNewFeaturePointFromCustomizedPoint(plat::Point fourPoints[4], const plat::ImagePtr& fittingCopy,
                                               _tmpQZSFPoint newFPoint[16]);
    // Fitted point texts times factor to the sixteen skin-filter points; false (points untouched)
    // when there are fewer than 60 readable points.
    static bool mappingFeaturePts(_tmpQZSFPoint out[16], const std::vector<std::string>& fitted, float factor);
    void setFaceContourPoint(bool manual);
    float getAutoSmoothLevelWithScaleRatio(float factor) const;
    void doSmartPortrait(CQZImageWrapper& image, const plat::ImagePtr& fittingCopy);
    bool doSkinFilter(CQZImageWrapper& image, _tmpQZSFPoint* points);
    bool doSkinFilterforSaveImg(CQZImageWrapper& image, _tmpQZSFPoint* points);
    void doFilterEffect(CQZImageWrapper& image);

    // Set by the caller before each pass.
    CImageProcessHelperDelegate* delegate = nullptr;  // not owned
    bool m_bFlash = true;
    std::atomic<bool> m_bCancelProcess{false};
    bool m_bFoundFace = false;
    bool m_bChangeFlashSetting = false;
    std::int32_t m_nFlashStrength = 1;
    std::uint32_t m_nFilterType = 0;
    float m_fSkinSmoothStrength = 0, m_fBigEyeStrength = 0, m_fThinFaceStrength = 0, m_fSkinToneStrength = 0;
    float m_fSmoothSliderStep = 0;

    plat::ImagePtr m_pOriImg;
    plat::ImagePtr m_pPreviewImg;
    plat::ImagePtr m_pResizedZEVImage;
    const std::vector<std::string>* m_pZEV2FacePoints = nullptr;  // the main screen's; not owned
    std::vector<plat::Point> m_pFaceContourPTs;
    CQZImageWrapperPtr m_pImageWrapper;
    _tmpQZSFPoint m_featurePoint[16] = {};
    bool m_bManual = false;
    float m_fScaleRatio = 1;
    bool m_bUseForSavingImg = false;

    const CSkinFilter* skinFilter() const { return m_pSkinFilter.get(); }

private:
    void init(plat::ImagePtr image, plat::ImagePtr fittingCopy, float ratio, bool face, bool saving);
    void prepareWorkingImage();
    // m_input and the size fields from the working image object (RGBA, format 7).
    void describeWorkingImage();
    void progress(float v) {
        if (delegate) delegate->getProcessProgress(v);
    }
    bool cancelled() const { return m_bCancelProcess.load(); }
    // The stored settings clamped to the ranges the pages write; a changed file cannot index
    // past the tables or push the engines beyond their ranges.
    struct Strengths {
        float smooth, bigEye, thinFace, tone;
        unsigned step;
        bool any() const { return smooth != 0 || bigEye != 0 || thinFace != 0 || tone != 0; }
    };
    Strengths strengths() const;
    void flashWithoutFace(CQZImage& image) const;
    void skinTone(CSkinFilter& filter, _tmpQZSFImage* image, float tone);
    bool morph(CSkinFilter& filter, _tmpQZSFImage* image, float bigEye, float thinFace);
    float flashLevel() const { return m_nFlashStrength == 1 ? 0 : 25; }

    std::unique_ptr<CSkinFilter> m_pSkinFilter;
    _tmpQZSFImage m_input = {};
    std::uint32_t m_nImgWidth = 0, m_nImgHeight = 0;
};
