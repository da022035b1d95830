#pragma once
// The flash strength page: off, normal or strong on a three-segment control. OK stores the
// chosen segment as the flash strength and tells the main screen.
#include <memory>

#include "app/pages/MainSubPageParent.h"
#include "platform/ui/Views.h"

class FlashPageViewControllerDelegate {
public:
    virtual ~FlashPageViewControllerDelegate() = default;
    virtual void doneApplyFlash() {}
    virtual void doneCloseFlashPageView() {}
};

class CFlashPageViewController : public CMainSubPageParent {
public:
    CFlashPageViewController();

    FlashPageViewControllerDelegate* delegate = nullptr;  // not owned
    PageParent* m_pParent = nullptr;                       // not owned

    std::shared_ptr<plat::SegmentedControl> m_pFlashSegment;
    bool m_bIsInit = false;
    std::shared_ptr<plat::Label> m_pTitle;
    std::shared_ptr<plat::Button> m_pBtnCancel, m_pBtnOK;

    void viewDidLoad() override;
    void viewDidUnload() override;

    void doApply(plat::View* sender);
    void doBack();
};
