/*
 * The opener supplies two pictures before the view loads, and the handlers swap which of them the
 * single image view shows. Holding the compare control also switches the title, and any comparison
 * hides the hint. The page is its own scroll view delegate: it names the image view as the thing
 * to zoom and settles insets and scale when a zoom ends.
 */
#include "app/pages/PreviewViewController.h"

#include "platform/base/Localization.h"

CPreviewViewController::CPreviewViewController() : CMainSubPageParent(kInterfaceName) {
    outlet("m_pPreviewImageView", &m_pPreviewImageView);
    outlet("m_pScrollView", &m_pScrollView);
    outlet("m_pLabelCompare", &m_pLabelCompare);
    outlet("m_pNavigationBar", &m_pNavigationBar);
    actionNamed("doComparePressDown", &CPreviewViewController::doComparePressDown);
    actionNamed("doComparePressUP", &CPreviewViewController::doComparePressUP);
    actionNamed("doCompare", &CPreviewViewController::doCompare);
    actionNamed("doDone", &CPreviewViewController::doDone);
}

void CPreviewViewController::viewDidLoad() {
    CMainSubPageParent::viewDidLoad();
    if (m_pNavigationBar) {
        m_pNavigationItem = m_pNavigationBar->topItem();
        // Reuses the item the bar came with and pushes a new one only when there is none, so later
        // title and button changes have an item to act on.
        if (!m_pNavigationItem) {
            m_pNavigationItem = std::make_shared<plat::NavigationItem>();
            m_pNavigationBar->pushNavigationItem(m_pNavigationItem);
        }
        // The button's callback goes through whileControllerAlive instead of holding the page
        // directly, since the page owns the button and a strong reference back would keep both
        // alive.
        m_pBtnDone = std::make_shared<plat::BarButtonItem>(
            plat::localizedString("ID_VELLOMI_OK"), plat::BarButtonItem::Style::Done,
            plat::whileControllerAlive(this, [](CPreviewViewController& self, plat::BarButtonItem*) { self.doDone(); }));
        m_pNavigationItem->rightBarButtonItem = m_pBtnDone;
    }
    if (m_pLabelCompare) m_pLabelCompare->setText(plat::localizedString("ID_PREVIEW_COMPARE_HINT"));

    if (m_pPreviewImageView) m_pPreviewImageView->setImage(m_pOriImg);
    if (m_pScrollView) {
        std::shared_ptr<plat::ViewController> self = weak_from_this().lock();
        // The delegate is made from the shared pointer that owns this page. If there is no such
        // owner, the cast gives null and zooming has no delegate.
        m_pScrollView->delegate = std::dynamic_pointer_cast<CPreviewViewController>(self);
        if (m_pPreviewImageView) m_pScrollView->setContentSize(m_pPreviewImageView->frame().size);
    }
    // Must agree with the picture set above, because doCompare flips this flag to decide which one
    // comes next.
    m_bShowOriImg = true;
    setTitleKey("ID_PREVIEW_BEFORE");
}

void CPreviewViewController::viewDidUnload() {
    m_pBtnDone = nullptr;
    m_pPreviewImageView = nullptr;
    m_pScrollView = nullptr;
    m_pLabelCompare = nullptr;
    m_pNavigationItem = nullptr;
    m_pNavigationBar = nullptr;
    // The pictures go along with the controls, so the opener has to set them again before the view
    // is loaded another time.
    m_pOriImg = nullptr;
    m_pProcessedImg = nullptr;
    CMainSubPageParent::viewDidUnload();
}

void CPreviewViewController::setTitleKey(const char* key) {
    if (!m_pNavigationItem) return;
    m_pNavigationItem->title = plat::localizedString(key);
    // The title is a plain field of the item, so the bar is asked to redraw after it changes.
    if (m_pNavigationBar) m_pNavigationBar->setNeedsDisplay();
}

void CPreviewViewController::hideCompareHint() {
    // The hint is made transparent rather than removed, and nothing here brings it back, so the
    // first comparison hides it for good.
    if (m_pLabelCompare) m_pLabelCompare->setAlpha(0);
}

void CPreviewViewController::doComparePressDown() {
    if (m_pPreviewImageView) m_pPreviewImageView->setImage(m_pProcessedImg);
    hideCompareHint();
    setTitleKey("ID_PREVIEW_AFTER");
}

void CPreviewViewController::doComparePressUP() {
    if (m_pPreviewImageView) m_pPreviewImageView->setImage(m_pOriImg);
    hideCompareHint();
    setTitleKey("ID_PREVIEW_BEFORE");
}

// Flips first and then picks by the new value: the first call after loading turns true into false
// and shows the processed picture.
void CPreviewViewController::doCompare() {
    m_bShowOriImg = !m_bShowOriImg;
    if (m_pPreviewImageView) m_pPreviewImageView->setImage(m_bShowOriImg ? m_pOriImg : m_pProcessedImg);
    hideCompareHint();
}

void CPreviewViewController::doDone() {
    if (delegate) delegate->doneCloseView();
    closeViewAndRemove(true);
}

plat::ViewPtr CPreviewViewController::viewForZoomingInScrollView(plat::ScrollView*) { return m_pPreviewImageView; }

void CPreviewViewController::scrollViewDidEndZooming(plat::ScrollView* scrollView, plat::View*, float scale) {
    // Setting the zoom scale below reports the end of a zoom again; that report is ours.
    if (settlingZoom_ || !scrollView) return;
    // Set before setZoomScale and cleared after it, so the nested report returns early instead of
    // recursing.
    settlingZoom_ = true;
    if (m_pScrollView) {
        m_pScrollView->delaysContentTouches = false;
        m_pScrollView->canCancelContentTouches = false;
    }
    plat::EdgeInsets insets;
    // Insets apply only above normal size: a scale of 2 gives 44 at top and bottom and -15 at the
    // left, while 1 or less keeps the default insets.
    if (scale > 1.0f) insets = {kZoomedInsetTop, kZoomedInsetLeft, kZoomedInsetBottom, kZoomedInsetRight};
    scrollView->setContentInset(insets);
    scrollView->setZoomScale(scale, false);
    settlingZoom_ = false;
}
