/*
 * The strength is used directly as a segment index, so loading and storing need no lookup between
 * the two. Loading selects the segment for the stored number and captions the segments; accepting
 * writes the selected index back, then tells the delegate and slides the page away. Going back
 * does the same without writing.
 */
#include "app/pages/FlashPageViewController.h"

#include "app/settings/SettingData.h"
#include "platform/base/Localization.h"

CFlashPageViewController::CFlashPageViewController() : CMainSubPageParent("FlashPageViewController") {
    outlet("m_pFlashSegment", &m_pFlashSegment);
    outlet("m_pTitle", &m_pTitle);
    outlet("m_pBtnCancel", &m_pBtnCancel);
    outlet("m_pBtnOK", &m_pBtnOK);
    actionNamed("doApply", &CFlashPageViewController::doApply);
    actionNamed("doBack", &CFlashPageViewController::doBack);
}

void CFlashPageViewController::viewDidLoad() {
    CMainSubPageParent::viewDidLoad();
    m_bIsInit = false;
    if (m_pFlashSegment) {
        if (CSettingDataHelper* settings = settingsOf(m_pParent)) {
            // A stored number the control has no segment for selects none.
            const std::uint32_t strength = settings->getIntData(kSettingFlashStrength);
            // The test runs on the unsigned value, so a huge stored number can't turn into a
            // negative or stray index when cast to int.
            m_pFlashSegment->setSelectedSegmentIndex(strength <= kFlashStrong ? int(strength) : -1);
        }
        // The strengths double as segment positions. One that the control has no segment for is
        // skipped, so a control with two segments would get titles for 0 and 1 at most.
        const unsigned strengths[] = {kFlashOff, kFlashNormal, kFlashStrong};
        for (unsigned s : strengths)
            if (s < m_pFlashSegment->numberOfSegments())
                m_pFlashSegment->setTitleForSegment(s, plat::localizedString(flashLabelKey(s)));
    }
    if (m_pTitle) m_pTitle->setText(plat::localizedString("ID_FLASH_PAGE_TITLE"));
    if (m_pBtnOK) m_pBtnOK->setTitle(plat::localizedString("ID_VELLOMI_OK"));
    if (m_pBtnCancel) m_pBtnCancel->setTitle(plat::localizedString("ID_VELLOMI_CANCEL"));
}

void CFlashPageViewController::viewDidUnload() {
    m_pFlashSegment = nullptr;
    m_pTitle = nullptr;
    m_pBtnCancel = m_pBtnOK = nullptr;
    CMainSubPageParent::viewDidUnload();
}

void CFlashPageViewController::doApply(plat::View*) {
    // With no segment selected there is no strength to store; the stored one stays. A settings
    // file that cannot be written keeps the value in memory for this run.
    const int segment = m_pFlashSegment ? m_pFlashSegment->selectedSegmentIndex() : -1;
    // Segment 0 is a real choice, so only negative values count as none. The index is stored
    // unchanged, which means reordering the segments would change the meaning of stored settings.
    if (segment >= 0)
        if (CSettingDataHelper* settings = settingsOf(m_pParent))
            (void)settings->setIntData(kSettingFlashStrength, std::uint32_t(segment));
    if (delegate) delegate->doneApplyFlash();
    closeViewAndRemove(true);
}

void CFlashPageViewController::doBack() {
    if (delegate) delegate->doneCloseFlashPageView();
    closeViewAndRemove(true);
}
