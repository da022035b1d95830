/*
 * Lets a slider drive the camera screen's zoom while a repeating tick counts the time since the
 * last movement and removes the panel when it runs out.
 */
#include "camera/CZoomViewController.h"

#include "camera/CCameraViewController.h"

CZoomViewController::CZoomViewController() : plat::ViewController("ZoomViewController") {
    outlet("m_pZoomSlider", &m_pZoomSlider);
    actionNamed("sliderChanged", &CZoomViewController::sliderChanged);
}

CZoomViewController::~CZoomViewController() {
    if (m_timer) plat::RunLoop::main().invalidate(m_timer);
}

void CZoomViewController::viewDidLoad() {
    plat::ViewController::viewDidLoad();
    m_nCount = 0;
    // The parent must be set before the view loads for the slider to start at the current zoom.
    if (m_pZoomSlider && m_pParent) m_pZoomSlider->setValue(m_pParent->m_fZoomFactor);
    if (m_timer) plat::RunLoop::main().invalidate(m_timer);
    // Not holding the panel: the timer runs until the panel's destruction ends it.
    m_timer = plat::RunLoop::main().scheduleTimer(kTick, [this] { detectAction(); });
}

void CZoomViewController::viewDidUnload() {
    m_pZoomSlider = nullptr;
    plat::ViewController::viewDidUnload();
}

void CZoomViewController::detectAction() {
    ++m_nCount;
    // Tested for equality, so the removal happens once, after 12 x 0.1 = 1.2 s; later ticks only
    // count on until a slider movement sets the count back to zero.
    if (m_nCount == kTicksToClose && isViewLoaded()) view()->removeFromSuperview();
}

void CZoomViewController::sliderChanged() {
    if (m_pZoomSlider && m_pParent) m_pParent->setCameraPreviewZoom(m_pZoomSlider->value());
    m_nCount = 0;
}
