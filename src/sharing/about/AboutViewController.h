#pragma once
// The about screen: a scrolling picture page with the version text, the maker's social-network
// page, help, and link buttons whose addresses come from the maker's link page. An answer is
// opened outside the program (the application store), embedded (a video), loaded, or shown
// as a page in a web panel that slides in over the screen. It also moves the help screen in
// and out and owns the busy indicator that the help screen drives. Main thread only; made with
// std::make_shared, since its views and requests hold it as their delegate.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/net/HttpClient.h"
#include "platform/ui/Alert.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/WebView.h"

class CHelpViewController;

class CAboutViewController : public plat::ViewController,
                             public plat::ScrollViewDelegate,
                             public plat::AlertDelegate,
                             public plat::WebViewDelegate,
                             public plat::AnimationDelegate {
public:
    // What the caution alert is asked for.
    static constexpr std::uint32_t kUrlTypeBuy = 1000;
    static constexpr std::uint32_t kUrlTypeWriteReview = 2000;
    static constexpr int kJoinSocialNetworkAlertTag = 3000;

    static constexpr float kScreenWidth = 320, kScreenHeight = 480;
    static constexpr float kPageHeight = 700;
    static constexpr float kWebPanelHeight = 436;
    static constexpr double kLinkRequestTimeout = 20;

    CAboutViewController();
    ~CAboutViewController() override;

    void setM_pHelpViewController(const std::shared_ptr<CHelpViewController>& help) { m_pHelpViewController = help; }
    std::shared_ptr<CHelpViewController> getM_pHelpViewController() const { return m_pHelpViewController.lock(); }

    void viewDidLoad() override;
    void viewDidUnload() override;

    void displayAboutView();
    void backBtnAction();
    void openFBGroup();
    void OpenHelp();
    void CloseHelp();
    void RemoveHelp();
    void BtnAction(plat::View* sender);

    // Alerts.
    void alertViewClickedButtonAtIndex(plat::Alert* alert, int index) override;

    // The link request.
    void connectionDidReceiveData(std::string_view data);
    void connectionDidFailWithError(const plat::HttpError& error);

    // The web panel.
    bool webViewShouldStartLoadWithRequest(plat::WebView* webView, const plat::URLRequest& request,
                                           plat::NavigationType type) override;
    void webViewDidStartLoad(plat::WebView* webView) override;
    void webViewDidFinishLoad(plat::WebView* webView) override;
    void webViewDidFailLoadWithError(plat::WebView* webView, const plat::WebError& error) override;
    void WebViewAnimation();
    void WebViewBack();
    void WebViewBackAnimation();

    void startBusyCursor();
    void stopBusyCursor();

    // Fields as the screen keeps them.
    std::weak_ptr<CHelpViewController> m_pHelpViewController;
    std::shared_ptr<plat::ScrollView> m_pScrollView;
    std::shared_ptr<plat::Button> m_pHelpBtn;
    std::shared_ptr<plat::Button> m_pBuyBtn;  // from the interface file only
    std::shared_ptr<plat::Button> m_pProductFamilyBtn;
    std::shared_ptr<plat::Button> m_pSendFeedbackBtn;
    std::shared_ptr<plat::Button> m_pVideoTutorialBtn;  // from the interface file only
    std::shared_ptr<plat::Button> m_pWriteReviewBtn;
    std::shared_ptr<plat::Button> m_pFBGroupBtn;
    std::shared_ptr<plat::Alert> m_pAlertView;
    std::shared_ptr<plat::NavigationBar> m_pWebViewNavBar;
    std::shared_ptr<plat::ActivityIndicator> m_pActivetyIndicator;
    std::shared_ptr<plat::Label> m_pLabel;
    std::shared_ptr<plat::WebView> m_pWebView;
    std::shared_ptr<plat::HttpTask> m_pURLConnect;
    std::uint32_t m_nUrlType = 0;

private:
    template <class T>
    std::shared_ptr<T> selfAs() {
        auto self = std::static_pointer_cast<CAboutViewController>(shared_from_this());
        return std::shared_ptr<T>(self, static_cast<T*>(this));
    }
    std::shared_ptr<plat::Button> makeLinkButton(float y, const char* titleKey);
    void applyButtonLook(plat::Button& button) const;
    void startLinkRequest(const std::string& linkId, const char* titleKey);
    void showOpenUrlFailure();
    // Moves the panel and its bar to the given heights in a "moveField" animation.
    void movePanel(float webViewY, float barY);

    plat::ImagePtr m_normalBackground, m_highlightedBackground;
};
