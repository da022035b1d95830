/*
 * Retouches a photo with flash, skin smoothing, skin tone, eye and face shape and a colour effect,
 * for the preview or for saving. The constructors bring the face points to image pixels by
 * dividing by the scale ratio and, for the preview, prepare a skin filter that is kept between
 * passes. Each pass creates its image anew from the original photo, then applies flash, skin steps
 * and colour effect in that order. The preview works through m_input, which only borrows the
 * current wrapper's pixels and must be described again when the wrapper changes. Saving uses its
 * own image and filter, reports progress and stops when cancelled.
 */
#include "app/bridge/ImageProcessHelper.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/graphics/NamedImages.h"
#include "platform/graphics/PointText.h"

// Slot i of the feature points takes the fitted point with this index, so slot 0 is fitted point
// 9. The lookups rely on kFittedPointCount being above 59, the highest index in use.
const int g_nIndexFPsMap[12] = {9, 11, 5, 3, 24, 20, 12, 16, 37, 49, 35, 39};
const int g_nIndexFaceAreaMap[3] = {51, 55, 59};
// Both tables are indexed by the slider step, 0 to 5. Steps 1 to 3 share a radius and differ only
// in weight; step 4 widens the radius to 1.3 but lowers the weight to 0.9.
const float g_fRadius[6] = {0, 1.0f, 1.0f, 1.0f, 1.3f, 1.5f};
const float g_fWeight[6] = {0, 0.4f, 0.7f, 1.0f, 0.9f, 1.0f};

namespace {
// NaN and infinity become 0, which switches an effect off, instead of the nearest bound: infinity
// in 0..1 gives 0, not 1. This also keeps NaN out of the integer cast in strengths().
float clampFinite(float v, float lo, float hi) { return std::isfinite(v) ? std::clamp(v, lo, hi) : 0.0f; }

// The result shares the source's pixels and owns nothing, so it is valid only as long as they are.
// Rows are taken as packed, four bytes a pixel: a width of 100 gives a pitch of 400.
void describe(_tmpQZSFImage* d, const _tmpQZSFImage* from) {
    *d = _tmpQZSFImage{};
    d->Width = from->Width;
    d->Height = from->Height;
    d->PixelBytes = 4;
    d->Format = 7;
    d->pBuffer = from->pBuffer;
    d->MemPitch = 4 * from->Width;
}
}  // namespace

// ---- creation -------------------------------------------------------------------------------

void CImageProcessHelper::init(plat::ImagePtr image, plat::ImagePtr fittingCopy, float ratio, bool face, bool saving) {
    m_pOriImg = std::move(image);
    m_pResizedZEVImage = std::move(fittingCopy);
    m_fScaleRatio = ratio;
    m_bFoundFace = face;
    m_bUseForSavingImg = saving;
}

void CImageProcessHelper::prepareWorkingImage() {
    m_pImageWrapper = CQZImage::CreateImage(m_pOriImg);
    describeWorkingImage();
}

void CImageProcessHelper::describeWorkingImage() {
    _tmpQZSFImage* d = m_pImageWrapper && m_pImageWrapper->m_pQZImage ? m_pImageWrapper->m_pQZImage->toQZImage() : nullptr;
    if (d) {
        describe(&m_input, d);
        // A negative size becomes 0 here, since converting it to unsigned would give a huge one.
        m_nImgWidth = std::uint32_t(std::max(0, d->Width));
        m_nImgHeight = std::uint32_t(std::max(0, d->Height));
    } else {
        // Never left pointing at an earlier pass's pixels: the skin filter refuses an empty image.
        m_input = _tmpQZSFImage{};
        m_nImgWidth = m_nImgHeight = 0;
    }
}

CImageProcessHelper::CImageProcessHelper(plat::ImagePtr image, plat::ImagePtr fittingCopy,
                                         const std::vector<std::string>* fittedPoints, float ratio, bool face,
                                         bool saving) {
    init(std::move(image), std::move(fittingCopy), ratio, face, saving);
    // Only the pointer is kept. The caller's vector must outlive this object, because later passes
    // read the texts again.
    m_pZEV2FacePoints = fittedPoints;
    // Without a full, readable fitted shape the photo is handled as one without a face, by the
    // preview and the save alike.
    if (m_bFoundFace && (!fittedPoints || fittedPoints->size() < kFittedPointCount || !(m_fScaleRatio > 0) ||
                         !mappingFeaturePts(m_featurePoint, *fittedPoints, 1.0f / m_fScaleRatio)))
        m_bFoundFace = false;
    // A helper for saving stops here: getProcessedImgforSavingImg creates its own image and
    // filter.
    if (m_bUseForSavingImg) return;
    prepareWorkingImage();
    if (m_bFoundFace) {
        m_pSkinFilter = std::make_unique<CSkinFilter>();
        m_pSkinFilter->Init(&m_input, m_featurePoint);
        m_pSkinFilter->PrepareSFData(&m_input);
    }
    // While this is off, getProcessedImg reuses the filter data prepared above instead of building
    // it again.
    m_bChangeFlashSetting = false;
}

CImageProcessHelper::CImageProcessHelper(plat::ImagePtr image, plat::ImagePtr fittingCopy,
                                         const _tmpQZSFPoint* points, float ratio, bool face, bool saving) {
    init(std::move(image), std::move(fittingCopy), ratio, face, saving);
    // With a ratio of 0.5 the points are doubled, so (100, 80) becomes (200, 160). A ratio of 0
    // puts them all at the origin rather than dividing by zero.
    float inv = ratio != 0 ? 1.0f / ratio : 0.0f;
    for (int i = 0; i < 16 && points; ++i) m_featurePoint[i] = {points[i].x * inv, points[i].y * inv};
    if (m_bUseForSavingImg) return;
    prepareWorkingImage();
    if (m_bFoundFace) {
        m_pSkinFilter = std::make_unique<CSkinFilter>();
        m_pSkinFilter->Init(&m_input, m_featurePoint);
        m_pSkinFilter->PrepareSFData(&m_input);
    }
    m_bChangeFlashSetting = false;
}

CImageProcessHelper::~CImageProcessHelper() {
    // End is called while m_input and the image wrapper still exist, as members are destroyed
    // after this body.
    if (m_pSkinFilter) m_pSkinFilter->End();
}

// ---- face data ------------------------------------------------------------------------------

bool CImageProcessHelper::mappingFeaturePts(_tmpQZSFPoint out[16], const std::vector<std::string>& fitted, float r) {
    if (fitted.size() < kFittedPointCount) return false;
    auto at = [&](int i, _tmpQZSFPoint* p) {
        plat::Point q;
        if (!plat::pointFromString(fitted[std::size_t(i)], &q)) return false;
        *p = {q.x * r, q.y * r};
        return true;
    };
    // Points are collected here and copied out only when all of them could be read, so a false
    // return leaves the caller's array untouched.
    _tmpQZSFPoint tmp[16];
    for (int i = 0; i < 12; ++i)
        if (!at(g_nIndexFPsMap[i], &tmp[i])) return false;
    _tmpQZSFPoint A, B, C;
    if (!at(51, &A) || !at(59, &B) || !at(55, &C)) return false;
    // The top line: the higher temple, raised by half the temples' distance.
    float minY = std::min(A.y, B.y);
    std::uint32_t a = minY > 0 && std::isfinite(minY) ? std::uint32_t(std::min(minY, 65535.0f)) : 0;
    float dx = A.x - B.x;
    // 2147483520 is the largest float below 2^31; clamping to it keeps the conversion to a 32-bit
    // integer defined.
    std::int32_t d = std::isfinite(dx) ? std::int32_t(std::clamp(dx, -2147483520.0f, 2147483520.0f)) : 0;
    float half = float(d) * 0.5f;
    // Only a positive half counts, so the line is raised when A lies to the right of B. With A at
    // (300, 180.6) and B at (100, 190), a is 180, h is 100 and the top is 80.
    std::uint32_t h = half > 0 ? std::uint32_t(half) : 0;
    // The subtraction is done in signed int, so a result above the picture's edge is negative and
    // is caught by the floor of 1 instead of wrapping.
    int top = int(a & 0xFFFF) - int(h & 0xFFFF);
    if (top < 1) top = 1;
    // The last four slots are the face box's corners, going round it: top at A, top at B, bottom
    // at B, bottom at A, with C giving the bottom line.
    tmp[12] = {A.x, float(top)};
    tmp[13] = {B.x, float(top)};
    tmp[14] = {B.x, C.y};
    tmp[15] = {A.x, C.y};
    std::copy(tmp, tmp + 16, out);
    return true;
}

void CImageProcessHelper::setFaceContourPoint(bool manual) {
    m_bManual = manual;
    // Clearing first means that missing or unreadable points leave a shorter or empty contour,
    // never an earlier one. An empty contour gives a smoothing level of 0.
    m_pFaceContourPTs.clear();
    if (!manual) {
        if (!m_pZEV2FacePoints || m_pZEV2FacePoints->size() < kFittedPointCount) return;
        for (int idx : g_nIndexFaceAreaMap) {
            plat::Point p;
            if (plat::pointFromString((*m_pZEV2FacePoints)[std::size_t(idx)], &p)) m_pFaceContourPTs.push_back(p);
        }
        return;
    }
    float minX = m_featurePoint[12].x, maxX = minX, minY = m_featurePoint[12].y, maxY = minY;
    for (int i = 13; i < 16; ++i) {
        minX = std::min(minX, m_featurePoint[i].x), maxX = std::max(maxX, m_featurePoint[i].x);
        minY = std::min(minY, m_featurePoint[i].y), maxY = std::max(maxY, m_featurePoint[i].y);
    }
    // The feature points are in image pixels but the contour is kept in the fitted points' scale,
    // hence the multiplication. A box of x 100..300 and y 50..250 at ratio 0.5 gives (150, 25),
    // (100, 75) and (50, 25).
    float s = m_fScaleRatio;
    m_pFaceContourPTs.push_back({maxX * s, minY * s});
    m_pFaceContourPTs.push_back({(minX + (maxX - minX) * 0.5f) * s, (minY + (maxY - minY) * 0.5f) * s});
    m_pFaceContourPTs.push_back({minX * s, minY * s});
}

// The level grows with the geometric mean of the contour's width and height after scaling by r. A
// contour of 100 by 64 with r = 2 gives sqrt(200 * 128) = 160, and so a level of about 4.54.
float CImageProcessHelper::getAutoSmoothLevelWithScaleRatio(float r) const {
    if (m_pFaceContourPTs.empty()) return 0;
    float minX = m_pFaceContourPTs[0].x, maxX = minX, minY = m_pFaceContourPTs[0].y, maxY = minY;
    for (const plat::Point& p : m_pFaceContourPTs) {
        minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
    }
    float w = maxX - minX, h = maxY - minY;
    return std::sqrt((w * r) * (h * r)) * 0.028347336f;
}

CImageProcessHelper::Strengths CImageProcessHelper::strengths() const {
    Strengths s;
    s.smooth = clampFinite(m_fSkinSmoothStrength, 0, 1);
    s.bigEye = clampFinite(m_fBigEyeStrength, -1, 1);
    s.thinFace = clampFinite(m_fThinFaceStrength, -1, 1);
    s.tone = clampFinite(m_fSkinToneStrength, -50, 50);
    // The fraction is dropped, so 3.9 selects step 3, and the range of 0 to 5 keeps the index
    // inside g_fRadius and g_fWeight.
    s.step = unsigned(clampFinite(m_fSmoothSliderStep, 0, 5));
    return s;
}

void CImageProcessHelper::getNewFeaturePointFromCustomizedPoint(plat::Point four[4], const plat::ImagePtr& copy,
                                                                _tmpQZSFPoint out[16]) {
    CQZImage img(copy);
    _tmpQZSFPoint in[4];
    for (int i = 0; i < 4; ++i) in[i] = {four[i].x, four[i].y};
    CSkinFilter filter;
    filter.getFeaturePointFromCustomizedPoint(img.width(), img.height(), in, out);
    // The corners are copied back, so any adjustment the filter makes to them reaches the caller
    // through the same array.
    for (int i = 0; i < 4; ++i) four[i] = {in[i].x, in[i].y};
}

// ---- passes ---------------------------------------------------------------------------------

void CImageProcessHelper::doSmartPortrait(CQZImageWrapper& image, const plat::ImagePtr& copy) {
    if (!image.m_pQZImage) return;
    // The contour is passed as the only face in the list, so setFaceContourPoint must have run
    // earlier in the pass.
    std::vector<std::vector<plat::Point>> faces{m_pFaceContourPTs};
    image.m_pQZImage->enhancerSmartPortrait(int(flashLevel()), copy, faces, 1);
}

void CImageProcessHelper::flashWithoutFace(CQZImage& image) const { image.enhancerBackLight(int(flashLevel())); }

void CImageProcessHelper::skinTone(CSkinFilter& filter, _tmpQZSFImage* image, float tone) {
    unsigned char colour[3] = {0, 0, 0};
    // The sign chooses the mode and the magnitude is the amount: -20 becomes amount 20 in mode 0,
    // and 20 becomes amount 20 in mode 1.
    float amount = tone > 0 ? tone : -tone;
    filter.SkinTone(image, colour, amount, tone > 0 ? ESkinToneMode(1) : ESkinToneMode(0));
}

bool CImageProcessHelper::morph(CSkinFilter& filter, _tmpQZSFImage* image, float bigEye, float thinFace) {
    // Both factors are widened before multiplying, so a large picture does not overflow int.
    std::size_t bytes = std::size_t(image->Height) * std::size_t(image->MemPitch);
    if (bytes == 0) return false;
    auto* buffer = static_cast<unsigned char*>(std::malloc(bytes));
    // Without the second buffer the morph is skipped and the image stays as it is.
    if (!buffer) return false;
    // The target starts as a copy, so whatever the morph leaves untouched is the photo itself.
    std::memcpy(buffer, image->pBuffer, bytes);
    _tmpQZSFImage target;
    describe(&target, image);
    // describe() left the target pointing at the source's pixels. Without this line the morph
    // would read and write the same buffer.
    target.pBuffer = reinterpret_cast<char*>(buffer);
    filter.MorphEyesAndFace(image, &target, bigEye, thinFace);
    std::memcpy(image->pBuffer, buffer, bytes);
    std::free(buffer);
    return true;
}

bool CImageProcessHelper::doSkinFilter(CQZImageWrapper&, _tmpQZSFPoint*) {
    // Having no filter is not a failure: returning true lets the pass go on to the colour effect.
    if (!m_pSkinFilter) return true;
    Strengths s = strengths();
    if (s.smooth != 0) {
        float threshold = 40.0f, strength = 35.0f;
        int mode = 1;
        m_pSkinFilter->SkinDeGloss(&m_input, threshold, strength, mode);
    }
    if (s.tone != 0) skinTone(*m_pSkinFilter, &m_input, s.tone);
    if (s.smooth != 0) {
        // Dividing by the scale ratio turns the contour's size into image pixels, so the radius
        // follows the face's size in the photo itself. At step 5 a level of 4 becomes a radius of
        // 6.
        float radius = getAutoSmoothLevelWithScaleRatio(1.0f / m_fScaleRatio) * g_fRadius[s.step];
        m_pSkinFilter->SkinSmooth(&m_input, radius, g_fWeight[s.step]);
    }
    // The result is ignored on purpose of the flow: if the morph is skipped, the earlier steps
    // still count and the pass succeeds.
    if (s.bigEye != 0 || s.thinFace != 0) morph(*m_pSkinFilter, &m_input, s.bigEye, s.thinFace);
    return true;
}

plat::ImagePtr CImageProcessHelper::getProcessedImg(bool manual) {
    // The old image is let go before the new one is created. From here until describeWorkingImage
    // runs, m_input must not be used.
    m_pImageWrapper.reset();
    m_pImageWrapper = CQZImage::CreateImage(m_pOriImg);
    if (!m_pImageWrapper || !m_pImageWrapper->m_pQZImage) return nullptr;
    CQZImage& img = *m_pImageWrapper->m_pQZImage;
    if (m_bFoundFace) {
        setFaceContourPoint(manual);
        if (m_bFlash) doSmartPortrait(*m_pImageWrapper, m_pResizedZEVImage);
        describeWorkingImage();
        // The filter is prepared again from the pixels after the flash step. Nothing in this
        // method clears the flag, so every pass repeats this work while it stays set.
        if (m_bChangeFlashSetting && m_pSkinFilter) {
            m_pSkinFilter->Init(&m_input, m_featurePoint);
            m_pSkinFilter->PrepareSFData(&m_input);
        }
        if (strengths().any() && !doSkinFilter(*m_pImageWrapper, m_featurePoint)) return nullptr;
    } else if (m_bFlash) {
        flashWithoutFace(img);
    }
    doFilterEffect(*m_pImageWrapper);
    return img.toUIImage();
}

// Runs the same steps, order and constants as doSkinFilter, so a change to one belongs in the
// other or the saved photo will differ from the preview. False means cancelled or no image, and
// the caller then returns no picture.
bool CImageProcessHelper::doSkinFilterforSaveImg(CQZImageWrapper& image, _tmpQZSFPoint* points) {
    if (!image.m_pQZImage) return false;
    Strengths s = strengths();
    bool smooth = s.smooth != 0, tone = s.tone != 0, shape = s.bigEye != 0 || s.thinFace != 0;
    _tmpQZSFImage* d = image.m_pQZImage->toQZImage();
    if (!d) return false;
    _tmpQZSFImage input;
    describe(&input, d);
    progress(0.3f);
    if (cancelled()) return false;
    CSkinFilter filter;
    // Calls End on every way out from here, including each cancelled return. Being declared after
    // the filter, it is destroyed before it.
    struct Ender {
        CSkinFilter& f;
        ~Ender() { f.End(); }
    } ender{filter};
    filter.Init(&input, points);
    progress(0.4f);
    if (cancelled()) return false;
    // A change of shape alone does not have this data prepared; only smoothing and tone do.
    if (smooth || tone) filter.PrepareSFData(&input);
    progress(0.5f);
    if (cancelled()) return false;
    if (smooth) {
        float threshold = 40.0f, strength = 35.0f;
        int mode = 1;
        filter.SkinDeGloss(&input, threshold, strength, mode);
    }
    progress(0.6f);
    if (cancelled()) return false;
    if (tone) skinTone(filter, &input, s.tone);
    progress(0.7f);
    if (cancelled()) return false;
    if (smooth) {
        float radius = getAutoSmoothLevelWithScaleRatio(1.0f / m_fScaleRatio) * g_fRadius[s.step];
        filter.SkinSmooth(&input, radius, g_fWeight[s.step]);
    }
    if (cancelled()) return false;
    // The mask is released after the last smoothing step and before the morph allocates its second
    // full-size buffer.
    filter.ReleaseObjMask();
    if (shape) morph(filter, &input, s.bigEye, s.thinFace);
    progress(0.8f);
    if (cancelled()) return false;
    return true;
}

plat::ImagePtr CImageProcessHelper::getProcessedImgforSavingImg(bool manual) {
    progress(0.05f);
    CQZImageWrapperPtr image = CQZImage::CreateImage(m_pOriImg);
    if (cancelled() || !image || !image->m_pQZImage) return nullptr;
    if (m_bFoundFace) {
        progress(0.1f);
        _tmpQZSFPoint points[16];
        // Manual points are used as the constructor stored them; otherwise the fitted texts are
        // mapped again. If that fails the save ends without a picture, rather than with an
        // unretouched one.
        if (manual) {
            std::copy(m_featurePoint, m_featurePoint + 16, points);
        } else if (!m_pZEV2FacePoints || m_fScaleRatio <= 0 ||
                   !mappingFeaturePts(points, *m_pZEV2FacePoints, 1.0f / m_fScaleRatio)) {
            return nullptr;
        }
        setFaceContourPoint(manual);
        if (m_bFlash) doSmartPortrait(*image, m_pResizedZEVImage);
        if (cancelled()) return nullptr;
        // The skin steps report 0.3 to 0.8, between this value and the 0.9 below, so progress only
        // rises. A new step should keep to that order.
        progress(0.2f);
        if (strengths().any() && !doSkinFilterforSaveImg(*image, points)) return nullptr;
        progress(0.9f);
    } else if (m_bFlash) {
        flashWithoutFace(*image->m_pQZImage);
    }
    if (cancelled()) return nullptr;
    doFilterEffect(*image);
    return image->m_pQZImage->toUIImage();
}

void CImageProcessHelper::doFilterEffect(CQZImageWrapper& wrapper) {
    if (!wrapper.m_pQZImage) return;
    CQZImage& img = *wrapper.m_pQZImage;
    struct Row {
        const char* mask;
        int level, type;
        bool grey;
    };
    // The filter number selects the row, and the row's type is what the effect receives; the two
    // can differ. Filter 6 passes type 4, and filter 7 turns the picture grey and then passes type
    // 6.
    static const Row rows[12] = {
        {nullptr, 0, -1, false},                 // 0: no effect
        {"Lomo_Mask_Multiply2.jpg", 10, 0, false}, {"Lomo_Mask_Multiply2.jpg", 0, 1, false},
        {"LRmask.bmp", 0, 2, false},             {"TBmask.bmp", 0, 3, false},
        {nullptr, 0, 5, false},                  // warm
        {nullptr, 0, 4, false},                  // cold
        {nullptr, 0, 6, true},                   {nullptr, 0, 7, true},
        {nullptr, 0, 8, true},                   {nullptr, 0, 9, true},
        {nullptr, 0, 10, false},
    };
    // The range test comes first so that the table is never read past its twelve rows. Larger
    // numbers act like 0 and leave the picture alone.
    if (m_nFilterType >= 12 || rows[m_nFilterType].type < 0) return;
    const Row& r = rows[m_nFilterType];
    // Grey comes first, so the effect's colouring is laid over the grey picture and not removed by
    // it.
    if (r.grey) img.enhancerGray();
    plat::ImagePtr mask = r.mask ? plat::imageNamed(r.mask) : nullptr;
    img.enhancerLomoEffect(mask, r.level, r.type);
}
