// The slide-up pages of the main screen: each press makes a new page from its interface file,
// gives it this screen as parent and delegate, lays its view over the screen and slides it in.
// The page reports back through the done... callbacks (VellomiViewController.cpp).
#include "app/mainscreen/VellomiViewController.h"

namespace {

// Loads the page (its viewDidLoad reads the settings through the parent, so parent and delegate
// are set first), adds its view on top of the screen's and slides it in. A page whose interface
// file did not load is not shown.
template <class Page, class Screen>
bool showNewPage(std::shared_ptr<Page>& slot, Screen& screen) {
    auto page = std::make_shared<Page>();
    page->m_pParent = &screen;
    page->delegate = &screen;
    const plat::ViewPtr pageView = page->view();
    if (!page->loadError().empty() || !pageView) {
        slot = nullptr;
        return false;
    }
    slot = page;
    screen.view()->addSubview(pageView);
    page->displayView();
    return true;
}

// The filter and beauty pages of an earlier opening leave the screen before they are let go;
// their view may still be sliding out.
template <class Page>
void takeOutEarlierPage(std::shared_ptr<Page>& slot) {
    if (slot && slot->isViewLoaded()) slot->view()->removeFromSuperview();
    slot = nullptr;
}

}  // namespace

CSettingDataHelper* VellomiViewController::settingDataHelper() const { return m_pSettingDataHelper.get(); }

bool VellomiViewController::presentFilterPage() {
    takeOutEarlierPage(m_pFilterPage);
    return showNewPage(m_pFilterPage, *this);
}

bool VellomiViewController::presentBeautyPage() {
    takeOutEarlierPage(m_pBeautyPage);
    return showNewPage(m_pBeautyPage, *this);
}

bool VellomiViewController::presentFlashPage() {
    // An earlier flash page is only let go: its view, if still sliding out, removes itself.
    m_pFlashPage = nullptr;
    return showNewPage(m_pFlashPage, *this);
}
