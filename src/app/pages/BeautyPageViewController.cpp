/*
 * The page binds its controls by name, fills four sliders from the settings store on load, and
 * writes them back only when the user accepts. Slider positions use a small on-screen scale and
 * the store uses another, so viewDidLoad and doApply hold inverse conversions that must be changed
 * together. Dragging snaps the moved slider to a grid, while the presets move all the sliders at
 * once through setSliders. Nothing reaches the store before doApply, so doClose has nothing to
 * undo.
 */
#include "app/pages/BeautyPageViewController.h"

#include "app/settings/SettingData.h"
#include "platform/base/Localization.h"

// Each string is the name under which a control or handler is registered, so it must stay equal to
// the name the interface file uses. The compiler can't catch a mismatch, and the null checks
// elsewhere would let an unbound control pass silently.
CBeautyPageViewController::CBeautyPageViewController() : CMainSubPageParent("BeautyPageViewController") {
    outlet("m_pBtnClose", &m_pBtnClose);
    outlet("m_pBtnOK", &m_pBtnOK);
    outlet("m_pBtnMale", &m_pBtnMale);
    outlet("m_pBtnFemale", &m_pBtnFemale);
    outlet("m_pBtnReset", &m_pBtnReset);
    outlet("m_plblSmooth", &m_plblSmooth);
    outlet("m_plblBigEye", &m_plblBigEye);
    outlet("m_plblSmallFace", &m_plblSmallFace);
    outlet("m_plblSkinTone", &m_plblSkinTone);
    outlet("m_pTitle", &m_pTitle);
    outlet("m_pScrollView", &m_pScrollView);
    outlet("m_pView", &m_pView);
    outlet("m_pFaceSmoothSlider", &m_pFaceSmoothSlider);
    outlet("m_pBigEyeSlider", &m_pBigEyeSlider);
    outlet("m_pThinFaceSlider", &m_pThinFaceSlider);
    outlet("m_pSkinToneSlider", &m_pSkinToneSlider);
    outlet("m_pFaceSmoothImgView", &m_pFaceSmoothImgView);
    outlet("m_pBigEyeImgView", &m_pBigEyeImgView);
    outlet("m_pThinFaceImgView", &m_pThinFaceImgView);
    outlet("m_pSkinToneImgView", &m_pSkinToneImgView);
    actionNamed("sliderChanged", &CBeautyPageViewController::sliderChanged);
    actionNamed("doFemaleSetting", &CBeautyPageViewController::doFemaleSetting);
    actionNamed("doMaleSetting", &CBeautyPageViewController::doMaleSetting);
    actionNamed("doReset", &CBeautyPageViewController::doReset);
    actionNamed("doApply", &CBeautyPageViewController::doApply);
    actionNamed("doClose", &CBeautyPageViewController::doClose);
}

void CBeautyPageViewController::viewDidLoad() {
    CMainSubPageParent::viewDidLoad();
    if (m_plblSmooth) m_plblSmooth->setText(plat::localizedString("ID_SKIN_FILTER_SMOOTH"));
    if (m_plblBigEye) m_plblBigEye->setText(plat::localizedString("ID_SKIN_FILTER_BIG_EYE"));
    if (m_plblSmallFace) m_plblSmallFace->setText(plat::localizedString("ID_SKIN_FILTER_SMALL_FACE"));
    if (m_plblSkinTone) m_plblSkinTone->setText(plat::localizedString("ID_SKIN_FILTER_SKIN_COLOR"));
    if (m_pTitle) m_pTitle->setText(plat::localizedString("ID_SKIN_FILTER_PAGE_TITLE"));
    if (m_pBtnOK) m_pBtnOK->setTitle(plat::localizedString("ID_VELLOMI_OK"));
    if (m_pBtnClose) m_pBtnClose->setTitle(plat::localizedString("ID_VELLOMI_CANCEL"));
    if (m_pBtnFemale) m_pBtnFemale->setTitle(plat::localizedString("ID_SKIN_FILTER_FEMALE"));
    if (m_pBtnMale) m_pBtnMale->setTitle(plat::localizedString("ID_SKIN_FILTER_MALE"));
    if (m_pBtnReset) m_pBtnReset->setTitle(plat::localizedString("ID_SKIN_FILTER_RESET"));

    // The scrollable area takes the size of the whole content view, which lets the parts that
    // don't fit the scroll view be reached.
    if (m_pScrollView && m_pView) m_pScrollView->setContentSize(m_pView->frame().size);

    // Values first, then the ranges: the interface file gives the same ranges, so nothing is
    // clamped on the way.
    if (CSettingDataHelper* settings = settingsOf(m_pParent)) {
        // Converts stored values to slider positions, the inverse of doApply. A stored smoothness
        // of 0.4 becomes 0.2, a stored big eye value of 1.0 becomes 0.3, and a stored skin tone of
        // -50 becomes -50 / 50 * 0.3 = -0.3.
        setSliders(settings->getFloatData(kSettingSkinSmooth) * 0.5f,
                   settings->getFloatData(kSettingBigEye) * kShapeMax,
                   settings->getFloatData(kSettingThinFace) * kShapeMax,
                   settings->getFloatData(kSettingSkinTone) / kSkinToneScale * kShapeMax);
    }
    if (m_pFaceSmoothSlider) {
        m_pFaceSmoothSlider->setMaximumValue(kSmoothMax);
        m_pFaceSmoothSlider->setMinimumValue(0.0f);
    }
    // The list holds addresses of the members, so the loop reaches the sliders without copying the
    // shared pointers. These three range on both sides of zero, unlike smoothness.
    for (auto* s : {&m_pSkinToneSlider, &m_pBigEyeSlider, &m_pThinFaceSlider}) {
        if (!*s) continue;
        (*s)->setMaximumValue(kShapeMax);
        (*s)->setMinimumValue(-kShapeMax);
    }
}

// Drops the page's references to its controls before the base class unloads. The handlers test for
// null, so a late call finds no control and changes none.
void CBeautyPageViewController::viewDidUnload() {
    m_pBtnClose = m_pBtnOK = nullptr;
    m_pBtnMale = m_pBtnFemale = m_pBtnReset = nullptr;
    m_plblSmooth = m_plblBigEye = m_plblSmallFace = m_plblSkinTone = m_pTitle = nullptr;
    m_pScrollView = nullptr;
    m_pView = nullptr;
    m_pFaceSmoothSlider = m_pBigEyeSlider = m_pThinFaceSlider = m_pSkinToneSlider = nullptr;
    m_pFaceSmoothImgView = m_pBigEyeImgView = m_pThinFaceImgView = m_pSkinToneImgView = nullptr;
    CMainSubPageParent::viewDidUnload();
}

// The steps run from high to low and the first one not above v wins, so 0.37 gives 0.3 and 0.5 is
// reached only at the very end of the slider. The order matters: ascending steps would return 0
// for every non-negative value.
float CBeautyPageViewController::snapSmooth(float v) {
    static constexpr float kSteps[] = {0.5f, 0.4f, 0.3f, 0.2f, 0.1f, 0.0f};
    for (float step : kSteps)
        if (v >= step) return step;
    return v;
}

// Rounds down rather than towards zero, so 0.25 gives 0.2 but -0.05 gives -0.1. A value already on
// a step comes back unchanged.
float CBeautyPageViewController::snapShape(float v) {
    static constexpr float kSteps[] = {0.3f, 0.2f, 0.1f, 0.0f, -0.1f, -0.2f, -0.3f};
    for (float step : kSteps)
        if (v >= step) return step;
    return v;
}

// Finds the moved slider by comparing addresses, since one action serves all four, and writes the
// snapped value back into that slider alone. The store is left as it is.
void CBeautyPageViewController::sliderChanged(plat::View* sender) {
    if (!sender) return;
    if (m_pFaceSmoothSlider && sender == m_pFaceSmoothSlider.get()) {
        m_pFaceSmoothSlider->setValue(snapSmooth(m_pFaceSmoothSlider->value()));
        return;
    }
    for (auto* s : {&m_pBigEyeSlider, &m_pThinFaceSlider, &m_pSkinToneSlider}) {
        if (*s && sender == s->get()) {
            (*s)->setValue(snapShape((*s)->value()));
            return;
        }
    }
}

// Shared by loading and the presets. Values are set as given, without snapping, so callers that
// want a grid position must pass one. A missing slider is skipped.
void CBeautyPageViewController::setSliders(float smooth, float bigEye, float smallFace, float skinTone) {
    if (m_pFaceSmoothSlider) m_pFaceSmoothSlider->setValue(smooth);
    if (m_pBigEyeSlider) m_pBigEyeSlider->setValue(bigEye);
    if (m_pThinFaceSlider) m_pThinFaceSlider->setValue(smallFace);
    if (m_pSkinToneSlider) m_pSkinToneSlider->setValue(skinTone);
}

// The presets move the sliders only; the user still has to accept them before they are stored. The
// arguments are slider positions, not stored values.
void CBeautyPageViewController::doFemaleSetting() { setSliders(0.2f, 0.2f, -0.2f, 0.2f); }
void CBeautyPageViewController::doMaleSetting() { setSliders(0.1f, 0.1f, 0.0f, 0.0f); }
void CBeautyPageViewController::doReset() { setSliders(0.0f, 0.0f, 0.0f, 0.0f); }

void CBeautyPageViewController::doApply() {
    // A slider that isn't bound counts as 0, and that 0 is then stored like a chosen value.
    auto valueOf = [](const std::shared_ptr<plat::Slider>& s) { return s ? s->value() : 0.0f; };
    const float smooth = valueOf(m_pFaceSmoothSlider);
    const float bigEye = valueOf(m_pBigEyeSlider);
    const float smallFace = valueOf(m_pThinFaceSlider);
    const float skinTone = valueOf(m_pSkinToneSlider);
    // Scales the positions back for the store: smoothness 0.2 becomes 0.4, a shape value of 0.3
    // becomes 1, and skin tone 0.3 becomes 50.
    if (CSettingDataHelper* settings = settingsOf(m_pParent)) {
        // A settings file that cannot be written keeps the values in memory for this run.
        (void)settings->setFloatData(kSettingSkinSmooth, smooth + smooth);
        (void)settings->setFloatData(kSettingBigEye, bigEye / kShapeMax);
        (void)settings->setFloatData(kSettingThinFace, smallFace / kShapeMax);
        (void)settings->setFloatData(kSettingSkinTone, skinTone / kShapeMax * kSkinToneScale);
    }
    // The delegate hears of it after the values are set, so it can read the new ones from the
    // store. It is told, and the page closes, even when there is no store.
    if (delegate) delegate->doneApplyBeautyPageSetting();
    closeViewAndRemove(true);
}

void CBeautyPageViewController::doClose() {
    if (delegate) delegate->doneCloseBeautyPageView();
    closeViewAndRemove(true);
}
