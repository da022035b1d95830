#pragma once
// The help screen: the bundle's help page "index.htm" in a web view under a bar with a Back
// button. The about screen slides it in and out, and its page loading drives the about
// screen's busy indicator. Main thread only; made with std::make_shared, since its web view
// holds it as its delegate.
#include <memory>
#include <string>

#include "platform/ui/ViewController.h"
#include "platform/ui/WebView.h"

class CAboutViewController;

class CHelpViewController : public plat::ViewController, public plat::WebViewDelegate {
public:
    CHelpViewController();

    void setM_pAboutViewController(const std::shared_ptr<CAboutViewController>& about) { m_pAboutViewController = about; }
    std::shared_ptr<CAboutViewController> getM_pAboutViewController() const { return m_pAboutViewController.lock(); }

    void viewDidLoad() override;
    void viewDidUnload() override;

    void CloseHelp();

    void webViewDidStartLoad(plat::WebView* webView) override;
    void webViewDidFinishLoad(plat::WebView* webView) override;
    void webViewDidFailLoadWithError(plat::WebView* webView, const plat::WebError& error) override;

    // The bundle folder as the page's base address, so its relative links stay in the bundle.
    static std::string bundleBaseAddress();

    std::weak_ptr<CAboutViewController> m_pAboutViewController;
    // The bar's item comes from the interface file's bar; interface files hold views only, so
    // the Back button is made when the view loads.
    std::shared_ptr<plat::NavigationBar> m_pHelpNavigationBar;
    plat::NavigationItemPtr m_pHelpNavigationItem;
    plat::BarButtonItemPtr m_pHelpBackBtn;
    std::shared_ptr<plat::WebView> m_pHelpWebView;
};
