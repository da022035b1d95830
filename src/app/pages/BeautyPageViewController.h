#pragma once
// The skin-filter page: smooth skin, big eyes, small face and skin tone sliders with female,
// male and reset presets. OK stores the four values and tells the main screen.
#include <memory>

#include "app/pages/MainSubPageParent.h"
#include "platform/ui/Views.h"

class BeautyPageViewControllerDelegate {
public:
    virtual ~BeautyPageViewControllerDelegate() = default;
    virtual void doneCloseBeautyPageView() {}
    virtual void doneApplyBeautyPageSetting() {}
};

class CBeautyPageViewController : public CMainSubPageParent {
public:
    // Slider ends and the snapping grid, as single-precision constants.
    static constexpr float kSmoothMax = 0.5f;
    static constexpr float kShapeMax = 0.3f;  // big eye, small face and skin tone: -0.3 .. 0.3
    static constexpr float kSkinToneScale = 50.0f;

    CBeautyPageViewController();

    BeautyPageViewControllerDelegate* delegate = nullptr;  // not owned
    PageParent* m_pParent = nullptr;                        // not owned

    std::shared_ptr<plat::Button> m_pBtnClose, m_pBtnOK;
    std::shared_ptr<plat::Button> m_pBtnMale, m_pBtnFemale, m_pBtnReset;
    std::shared_ptr<plat::Label> m_plblSmooth, m_plblBigEye, m_plblSmallFace, m_plblSkinTone;
    std::shared_ptr<plat::Label> m_pTitle;
    std::shared_ptr<plat::ScrollView> m_pScrollView;
    std::shared_ptr<plat::View> m_pView;
    std::shared_ptr<plat::Slider> m_pFaceSmoothSlider, m_pBigEyeSlider, m_pThinFaceSlider, m_pSkinToneSlider;
    std::shared_ptr<plat::ImageView> m_pFaceSmoothImgView, m_pBigEyeImgView, m_pThinFaceImgView, m_pSkinToneImgView;

    void viewDidLoad() override;
    void viewDidUnload() override;

    void sliderChanged(plat::View* sender);
    void doFemaleSetting();
    void doMaleSetting();
    void doReset();
    void doApply();
    void doClose();

    // The grid a slider snaps to: each band goes down to its lower end; a value below the
    // lowest band stays as it is.
    static float snapSmooth(float v);
    static float snapShape(float v);

private:
    void setSliders(float smooth, float bigEye, float smallFace, float skinTone);
};
