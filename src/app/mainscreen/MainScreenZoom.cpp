// Zooming the photo view: the scroll view zooms the photo view up to 2.0; a two-finger touch lets
// it zoom, a double tap zooms in threefold or back to 1.0.
#include "app/mainscreen/VellomiViewController.h"

plat::ViewPtr VellomiViewController::viewForZoomingInScrollView(plat::ScrollView*) { return m_pImageView; }

void VellomiViewController::setZoomStatus(bool zoom) {
    if (zoom || !m_pScrollView) return;
    m_pScrollView->setZoomScale(1.0f);
    m_bTapScale = false;
}

void VellomiViewController::tapImageViewEnableZomming(TapImageView*, bool) {
    if (!m_pScrollView) return;
    m_pScrollView->delaysContentTouches = true;
    m_pScrollView->canCancelContentTouches = true;
    m_bTapScale = true;
}

void VellomiViewController::tapImageViewDoubleTapAtPoint(TapImageView*, plat::Point point) {
    if (!m_pScrollView) return;
    float scale;
    if (!m_bTapScale) {
        scale = m_pScrollView->zoomScale() * 3.0f;
        m_pScrollView->delaysContentTouches = true;
    } else {
        scale = 1.0f;
        m_pScrollView->delaysContentTouches = false;
    }
    // Inverted before the zoom reports its end, which may reset it for a scale of 1.0.
    const bool wasZoomed = m_bTapScale;
    m_bTapScale = !wasZoomed;
    m_pScrollView->zoomToRect(zoomRectForScale(scale, point), true);
}

void VellomiViewController::scrollViewDidEndZooming(plat::ScrollView* scrollView, plat::View*, float scale) {
    if (scale > 1.0f || !scrollView) return;
    scrollView->delaysContentTouches = false;
    scrollView->canCancelContentTouches = false;
    m_bTapScale = false;
    // Setting the scale reports the end of zooming again; at 1.0 there is nothing more to do.
    if (scrollView->zoomScale() != 1.0f) scrollView->setZoomScale(1.0f);
}

plat::Rect VellomiViewController::zoomRectForScale(float scale, plat::Point center) const {
    const plat::Rect frame = m_pScrollView ? m_pScrollView->frame() : plat::Rect(0, 0, kPhotoAreaWidth, kPhotoAreaHeight);
    const float w = frame.size.width / scale, h = frame.size.height / scale;
    return plat::Rect(center.x - w / 2, center.y - h / 2, w, h);
}
