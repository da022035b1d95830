#pragma once
// The colour filter page: one button with a caption per filter, OK and close. The button index
// is the filter type; OK stores the marked one and tells the main screen.
#include <array>
#include <memory>

#include "app/pages/MainSubPageParent.h"
#include "platform/ui/Views.h"

class FilterPageViewControllerDelegate {
public:
    virtual ~FilterPageViewControllerDelegate() = default;
    virtual void doneApplyFilterPageSetting() {}
    virtual void doneCloseFilterPageView() {}
};

class CFilterPageViewController : public CMainSubPageParent {
public:
    static constexpr int kFilterCount = 12;

    CFilterPageViewController();

    FilterPageViewControllerDelegate* delegate = nullptr;  // not owned

    std::shared_ptr<plat::Button> m_pBtnNonEffect, m_pBtnLomo1, m_pBtnLomo2, m_pBtnLomo3, m_pBtnLomo4, m_pBtnWarm,
        m_pBtnCold, m_pBtnSepia1, m_pBtnSepia2, m_pBtnSepia3, m_pBtnBW, m_pBtnSharp;
    std::shared_ptr<plat::Button> m_pBtnClose, m_pBtnOK;
    std::shared_ptr<plat::Label> m_plblNonEffect, m_plblLomo1, m_plblLomo2, m_plblLomo3, m_plblLomo4, m_plblWarm,
        m_plblCold, m_plblSepia1, m_plblSepia2, m_plblSepia3, m_plblBW, m_plblSharp;
    std::shared_ptr<plat::Label> m_pTitle;
    PageParent* m_pParent = nullptr;  // not owned

    // At most one is set: the filter that OK stores.
    bool m_bNoEffect = false, m_bLomo1 = false, m_bLomo2 = false, m_bLomo3 = false, m_bLomo4 = false,
         m_bWarm = false, m_bCold = false, m_bSepia1 = false, m_bSepia2 = false, m_bSepia3 = false, m_bBW = false,
         m_bSharp = false;

    void viewDidLoad() override;
    void viewDidUnload() override;

    void setHighlightBtn(int index);
    void selectButton(int index);
    void pressDownBtn(plat::View* sender);
    void pressUpBtn(plat::View* sender);
    void doApply();
    void doClose();

    // Index order: the filter type of each.
    std::array<plat::Button*, kFilterCount> filterButtons() const;
    std::array<bool, kFilterCount> filterFlags() const;

private:
    void markOnly(int index);
    int indexOfSender(const plat::View* sender) const;
    std::array<bool*, kFilterCount> flags();
};
