// The manual fitting road: the fitting screen opens with four control points (from the last
// manual fit, from the fitted points, or a square in the middle), and the points it hands back
// become the sixteen skin-filter points that the preview processing restarts with.
#include <algorithm>
#include <cmath>

#include "app/mainscreen/VellomiViewController.h"
#include "platform/graphics/PointText.h"

namespace {

// Fitted points that stand for the left-eye outer corner, the right-eye outer corner, the right
// and the left mouth corner, and the skin-filter points on the same landmarks; perimeter order.
constexpr int kFittedControlIndices[4] = {12, 24, 39, 35};
constexpr int kManualControlIndices[4] = {6, 4, 11, 10};
constexpr float kSquareHalfSide = 30;

// The side both sizes are compared along: the width for a photo at least as wide as high.
float comparedSide(plat::Size photo, plat::Size other) {
    return photo.width >= photo.height ? other.width : other.height;
}

// Fitting-copy pixels times this give points of the control-point view; 0 when it cannot be
// told (no photo, a view of no size).
float maskScale(const plat::ImagePtr& preview, plat::Rect mask, float zevRatio) {
    if (!preview || !(zevRatio > 0)) return 0;
    const plat::Size p = preview->size();
    const float previewSide = comparedSide(p, p), maskSide = comparedSide(p, mask.size);
    if (!(previewSide > 0) || !(maskSide > 0)) return 0;
    const float k = maskSide / previewSide / zevRatio;
    return std::isfinite(k) ? k : 0;
}

}  // namespace

void VellomiViewController::pressFPAdjustBtn() { showFittingScreen(); }
void VellomiViewController::showFittingScreen() { openFittingScreen(false); }
void VellomiViewController::showFittingScreenWithSquare() { openFittingScreen(true); }

void VellomiViewController::openFittingScreen(bool square) {
    if (!m_pPreviewOriImg) return;
    auto screen = std::make_shared<FittingViewController>();
    screen->setDelegate(std::static_pointer_cast<FittingViewControllerDelegate>(self()));
    const bool wide = m_pOriImage && m_pOriImage->size().width > m_pOriImage->size().height;
    screen->setM_nCurOrientation(wide ? m_nTakePhotoOrientation : 1);
    screen->setupBgImage(m_pPreviewOriImg);

    const plat::Rect mask = screen->m_pFaceMaskView ? screen->m_pFaceMaskView->frame() : plat::Rect{};
    const float k = maskScale(m_pPreviewOriImg, mask, m_fZEVImgScaleRatio);
    plat::Point four[4];
    bool placed = false;
    if (!square && k > 0) {
        if (m_bManualFit) {
            for (int i = 0; i < 4; ++i) {
                const _tmpQZSFPoint& p = m_featurePoint[kManualControlIndices[i]];
                four[i] = {p.x * k, p.y * k};
            }
            placed = true;
        } else if (m_pZEV2FacePoints && m_pZEV2FacePoints->size() >= CImageProcessHelper::kFittedPointCount) {
            placed = true;
            for (int i = 0; i < 4 && placed; ++i) {
                plat::Point p;
                placed = plat::pointFromString((*m_pZEV2FacePoints)[std::size_t(kFittedControlIndices[i])], &p);
                four[i] = {p.x * k, p.y * k};
            }
        }
    }
    if (!placed) {
        // Unreadable fitted points are no better than none: the user starts from the square.
        const float cx = mask.size.width / 2, cy = mask.size.height / 2, h = kSquareHalfSide;
        four[0] = {cx - h, cy - h};
        four[1] = {cx + h, cy - h};
        four[2] = {cx + h, cy + h};
        four[3] = {cx - h, cy + h};
    }
    screen->setFourControlPoints(four);

    m_pFittingViewController = screen;
    view()->addSubview(screen->view());
    screen->displayView();
}

void VellomiViewController::doPressApply(plat::Point* fourPoints) {
    setZoomStatus(false);
    if (!fourPoints || !m_pFittingViewController || !m_pFittingViewController->m_pFaceMaskView || !m_pResizedZEVImage)
        return;
    const float k = maskScale(m_pPreviewOriImg, m_pFittingViewController->m_pFaceMaskView->frame(), m_fZEVImgScaleRatio);
    // Without a scale the points cannot be placed on the photo; the last fit stays.
    if (!(k > 0)) return;
    for (int i = 0; i < 4; ++i) fourPoints[i] = {fourPoints[i].x / k, fourPoints[i].y / k};

    CImageProcessHelper converter;
    converter.getNewFeaturePointFromCustomizedPoint(fourPoints, m_pResizedZEVImage, m_featurePoint);
    m_bManualFit = true;

    const plat::Size copy = m_pResizedZEVImage->size();
    for (_tmpQZSFPoint& p : m_featurePoint) {
        p.x = std::clamp(p.x, 0.0f, copy.width);
        p.y = std::clamp(p.y, 0.0f, copy.height);
    }
    applyNewFeaturePoint();
}

void VellomiViewController::doPressExit() {}

void VellomiViewController::applyNewFeaturePoint() {
    m_bFaceDetected = true;
    m_nFaceCount = 1;
    // The processor copies the sixteen points, so a worker still running on the old one and a
    // later manual fit do not touch what it reads.
    m_pImgProcesser = std::make_shared<CImageProcessHelper>(m_pPreviewOriImg, m_pResizedZEVImage, m_featurePoint,
                                                            m_fZEVImgScaleRatio, true, false);
    m_pImgProcesser->delegate = this;
    m_pResultImage = nullptr;
    enableButtons(true);
    startProcessingThread();
    updateUIText();
}
