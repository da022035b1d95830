#pragma once
// A zoom panel with one slider that sets the camera screen's preview zoom and takes itself off
// the screen on the twelfth 0.1 s tick without slider movement. Nothing shows it yet.
#include <memory>

#include "platform/base/RunLoop.h"
#include "platform/ui/Control.h"
#include "platform/ui/ViewController.h"

class CCameraViewController;

class CZoomViewController : public plat::ViewController {
public:
    static constexpr double kTick = 0.1;
    static constexpr unsigned kTicksToClose = 12;

    CZoomViewController();
    ~CZoomViewController() override;

    void setM_pParent(CCameraViewController* parent) { m_pParent = parent; }
    void viewDidLoad() override;
    void viewDidUnload() override;
    void detectAction();
    void sliderChanged();

    std::shared_ptr<plat::Slider> m_pZoomSlider;
    unsigned m_nCount = 0;
    CCameraViewController* m_pParent = nullptr;

private:
    plat::CallId m_timer = 0;
};
