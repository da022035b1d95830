#pragma once
// A page that shows one picture in a zoomable scroll view and switches between the unprocessed
// and the processed picture: held compare control shows the processed one, release the
// unprocessed one, the toggle flips between them.
#include <memory>

#include "app/pages/MainSubPageParent.h"
#include "platform/graphics/Image.h"
#include "platform/ui/Views.h"

class CPreviewViewControllerDelegate {
public:
    virtual ~CPreviewViewControllerDelegate() = default;
    virtual void doneCloseView() {}
};

class CPreviewViewController : public CMainSubPageParent, public plat::ScrollViewDelegate {
public:
    static constexpr const char* kInterfaceName = "PreviewViewController";
    static constexpr float kZoomedInsetTop = 44, kZoomedInsetLeft = -15, kZoomedInsetBottom = 44,
                           kZoomedInsetRight = 0;

    CPreviewViewController();

    CPreviewViewControllerDelegate* delegate = nullptr;  // not owned
    PageParent* m_pParent = nullptr;                      // not owned; the page does not use it

    plat::BarButtonItemPtr m_pBtnDone;
    std::shared_ptr<plat::ImageView> m_pPreviewImageView;
    std::shared_ptr<plat::ScrollView> m_pScrollView;
    std::shared_ptr<plat::Label> m_pLabelCompare;
    plat::ImagePtr m_pOriImg;
    plat::ImagePtr m_pProcessedImg;
    bool m_bShowOriImg = false;
    plat::NavigationItemPtr m_pNavigationItem;
    // The bar that shows m_pNavigationItem and the done button.
    std::shared_ptr<plat::NavigationBar> m_pNavigationBar;

    void viewDidLoad() override;
    void viewDidUnload() override;

    void doComparePressDown();
    void doComparePressUP();
    void doCompare();
    void doDone();

    plat::ViewPtr viewForZoomingInScrollView(plat::ScrollView*) override;
    void scrollViewDidEndZooming(plat::ScrollView* scrollView, plat::View* view, float scale) override;

private:
    void setTitleKey(const char* key);
    void hideCompareHint();
    bool settlingZoom_ = false;
};
