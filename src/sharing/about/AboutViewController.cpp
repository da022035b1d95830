/*
 * Runs the about screen: a scrolling page of buttons, a help screen laid over it and a web panel
 * that slides up from below the bottom edge. A link button sends a request through
 * startLinkRequest; connectionDidReceiveData takes the answer and either opens it outside the
 * panel or loads it into the panel and slides that in. WebViewBack slides the panel out, and a
 * delayed call then removes it. The web view, its bar and the busy indicator are shared by these
 * steps; viewDidLoad makes the last two, so startLinkRequest loads the view first.
 */
#include "sharing/about/AboutViewController.h"

#include <vector>

#include "platform/base/Localization.h"
#include "platform/base/RunLoop.h"
#include "platform/base/UrlOpener.h"
#include "platform/graphics/NamedImages.h"
#include "sharing/common/MakerLinks.h"
#include "sharing/common/ScreenTexts.h"
#include "sharing/help/HelpViewController.h"

using plat::localizedString;

namespace {

constexpr float kButtonX = 70, kButtonWidth = 180, kButtonHeight = 30;
constexpr int kButtonLeftCap = 12;
constexpr double kSlideSeconds = 0.25;
constexpr double kHelpSlideSeconds = 0.2, kHelpRemoveSeconds = 0.1;
constexpr const char* kTransitionKey = "transitionViewAnimation";
constexpr const char* kMoveAnimation = "moveField";

// Changes no frame, so the view must already stand in its final place. The delegate may be empty,
// as it is for the help view.
void addMoveInFromTop(plat::View& view, double seconds, std::weak_ptr<plat::AnimationDelegate> delegate) {
    plat::Animation a;
    a.type = "moveIn";
    a.subtype = "fromTop";
    a.duration = seconds;
    a.delegate = std::move(delegate);
    view.layer().addAnimation(a, kTransitionKey);
}

// Keeps x and the size. Between beginAnimations and commitAnimations the change is a slide;
// OpenHelp calls it outside such a block to place a view at once.
void moveToY(plat::View& view, float y) {
    plat::Rect f = view.frame();
    f.origin.y = y;
    view.setFrame(f);
}

// The HTML text of an attribute value: the answer is outside input and must not end the
// attribute or open markup of its own.
std::string escapeAttribute(std::string_view text) {
    // The input is read once and the result is built apart, so the ampersand of an entity added
    // here is never escaped again. In a query such as x=1&y=2 only the ampersand changes, growing
    // from one character to five.
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out += c;
        }
    }
    return out;
}

}  // namespace

// The names bind the members to the interface file. viewDidLoad copes with any of the three
// outlets being null. It adds no target to the two buttons, whose presses rely on the action name
// registered here.
CAboutViewController::CAboutViewController() : plat::ViewController("AboutViewController") {
    outlet("m_pScrollView", &m_pScrollView);
    outlet("m_pBuyBtn", &m_pBuyBtn);
    outlet("m_pVideoTutorialBtn", &m_pVideoTutorialBtn);
    actionNamed("BtnAction", &CAboutViewController::BtnAction);
}

CAboutViewController::~CAboutViewController() = default;

// The two backgrounds are made in viewDidLoad. While one of them is null, the button keeps
// whatever background it has for that state.
void CAboutViewController::applyButtonLook(plat::Button& button) const {
    button.setTitleColor(plat::Color::black());
    if (m_normalBackground) button.setBackgroundImage(m_normalBackground);
    if (m_highlightedBackground) button.setBackgroundImage(m_highlightedBackground, plat::ControlState::Highlighted);
}

// Needs the scroll view and the backgrounds to exist, and leaves the target to the caller. y
// counts from the top of the page, not of the screen: the button at 550 lies beyond the window's
// 480 points until the page is scrolled.
std::shared_ptr<plat::Button> CAboutViewController::makeLinkButton(float y, const char* titleKey) {
    auto button = std::make_shared<plat::Button>(plat::Rect(kButtonX, y, kButtonWidth, kButtonHeight));
    button->setTitle(localizedString(titleKey));
    applyButtonLook(*button);
    m_pScrollView->addSubview(button);
    return button;
}

// The order of steps matters: the scroll view must exist before anything is put on it, the
// backgrounds before makeLinkButton uses them, and the content size before the version label is
// placed from it.
void CAboutViewController::viewDidLoad() {
    plat::View& root = *view();
    sharing::localizeInterfaceTexts(root);
    if (!m_pScrollView) {
        // An interface file without the page still gets one, so the screen stays usable.
        m_pScrollView = std::make_shared<plat::ScrollView>(plat::Rect(0, 44, kScreenWidth, kScreenHeight - 44));
        root.insertSubviewAtIndex(m_pScrollView, 0);
    }
    m_pScrollView->setBackgroundColor(plat::Color::black());
    m_pScrollView->delegate = selfAs<plat::ScrollViewDelegate>();

    // The picture lies below whatever the interface file put on the page.
    auto picture = std::make_shared<plat::ImageView>(plat::Rect(0, 0, kScreenWidth, kPageHeight));
    picture->setImage(plat::imageNamed("About.png"));
    m_pScrollView->insertSubviewAtIndex(picture, 0);
    // The picture's frame sets how far the page scrolls, and the version label takes its place
    // from the same height.
    m_pScrollView->setContentSize(picture->frame().size);

    // A plain pointer, not a shared one: the controller owns its buttons, so a button handler that
    // owned the controller would keep both alive.
    auto self = this;
    auto bar = std::make_shared<plat::NavigationBar>(plat::Rect(0, 0, kScreenWidth, 44));
    auto item = std::make_shared<plat::NavigationItem>();
    item->title = localizedString("ID_ABOUT_TITLE");
    item->leftBarButtonItem = std::make_shared<plat::BarButtonItem>(
        localizedString("ID_BACK_BTN"), plat::BarButtonItem::Style::Bordered,
        plat::whileControllerAlive(self, [](CAboutViewController& c, plat::BarButtonItem*) { c.backBtnAction(); }));
    item->leftBarButtonItem->keyEquivalent = plat::KeyEquivalent::Cancel;
    bar->pushNavigationItem(item);
    root.addSubview(bar);

    // One bar serves every web panel. It waits just below the bottom edge until movePanel brings
    // it up.
    m_pWebViewNavBar = std::make_shared<plat::NavigationBar>(plat::Rect(0, kScreenHeight, kScreenWidth, 44));
    auto panelItem = std::make_shared<plat::NavigationItem>();
    panelItem->leftBarButtonItem = std::make_shared<plat::BarButtonItem>(
        localizedString("ID_BACK_BTN"), plat::BarButtonItem::Style::Bordered,
        plat::whileControllerAlive(self, [](CAboutViewController& c, plat::BarButtonItem*) { c.WebViewBack(); }));
    // Both Back items answer Escape. The window offers the key from front to back and passes over
    // views off the screen, so the page's own Back gets it while this bar waits below the edge.
    // Once the bar is up it lies in front of the page's bar, being added later, and Escape closes
    // the panel instead.
    panelItem->leftBarButtonItem->keyEquivalent = plat::KeyEquivalent::Cancel;
    m_pWebViewNavBar->pushNavigationItem(panelItem);
    root.addSubview(m_pWebViewNavBar);

    const plat::Size buttonSize{kButtonWidth, kButtonHeight};
    // The images are stretched once to the common button size and then shared by all link buttons.
    m_normalBackground = sharing::stretchedImage(plat::imageNamed("whiteButton.png"), kButtonLeftCap, buttonSize);
    m_highlightedBackground = sharing::stretchedImage(plat::imageNamed("blueButton.png"), kButtonLeftCap, buttonSize);

    // Two kinds of handler: onPress calls a method without arguments and drops the sender, while
    // onLink passes the sender on, because BtnAction tells the links apart by the button pressed.
    auto onPress = [self](void (CAboutViewController::*method)()) {
        return plat::whileControllerAlive(self, [method](CAboutViewController& c, plat::View*) { (c.*method)(); });
    };
    auto onLink = plat::whileControllerAlive(self, [](CAboutViewController& c, plat::View* s) { c.BtnAction(s); });
    m_pFBGroupBtn = makeLinkButton(350, "ID_ABOUT_JOIN_FB");
    m_pFBGroupBtn->addTarget(plat::ControlEvent::TouchUpInside, onPress(&CAboutViewController::openFBGroup));
    m_pHelpBtn = makeLinkButton(400, "ID_ABOUT_HELP");
    m_pHelpBtn->addTarget(plat::ControlEvent::TouchUpInside, onPress(&CAboutViewController::OpenHelp));
    m_pProductFamilyBtn = makeLinkButton(450, "ID_ABOUT_PRODUCTFAMILY");
    m_pProductFamilyBtn->addTarget(plat::ControlEvent::TouchUpInside, onLink);
    m_pSendFeedbackBtn = makeLinkButton(500, "ID_ABOUT_SENDFEEDBACK");
    m_pSendFeedbackBtn->addTarget(plat::ControlEvent::TouchUpInside, onLink);
    m_pWriteReviewBtn = makeLinkButton(550, "ID_ABOUT_WRITEREVIEW");
    m_pWriteReviewBtn->addTarget(plat::ControlEvent::TouchUpInside, onLink);
    // Link buttons of the interface file look like the others.
    for (const auto& b : {m_pBuyBtn, m_pVideoTutorialBtn})
        if (b) applyButtonLook(*b);

    // Not added to any view yet: startLinkRequest puts it into each new web panel, so the frame is
    // in panel coordinates. Its centre is at x 135 + 50 / 2 = 160, the middle of a 320-point
    // width.
    m_pActivetyIndicator = std::make_shared<plat::ActivityIndicator>(plat::Rect(135, 215, 50, 50));
    m_pActivetyIndicator->large = false;

    const float contentHeight = m_pScrollView->contentSize().height;
    // The label takes the last 100 points of the page, whatever the page's height.
    m_pLabel = std::make_shared<plat::Label>(plat::Rect(50, contentHeight - 100, 280, 100));
    m_pLabel->fontSize = 16;
    m_pLabel->setBackgroundColor(plat::Color::clear());
    m_pLabel->alignment = plat::TextAlignment::Left;
    m_pLabel->textColor = plat::Color::white();
    m_pLabel->setUserInteractionEnabled(false);
    m_pLabel->numberOfLines = 0;
    m_pLabel->setText(localizedString("ID_ABOUT_VERSIONINFO"));
    m_pScrollView->addSubview(m_pLabel);
}

void CAboutViewController::viewDidUnload() {
    // An answer that arrives after this finds no web view and is dropped in
    // connectionDidReceiveData, unless a new request has made one since. With the alert gone too,
    // BtnAction makes a new one when it next needs it.
    m_pScrollView.reset();
    m_pHelpBtn.reset();
    m_pBuyBtn.reset();
    m_pProductFamilyBtn.reset();
    m_pSendFeedbackBtn.reset();
    m_pVideoTutorialBtn.reset();
    m_pWriteReviewBtn.reset();
    m_pFBGroupBtn.reset();
    m_pWebViewNavBar.reset();
    m_pActivetyIndicator.reset();
    m_pLabel.reset();
    m_pURLConnect.reset();
    m_pWebView.reset();
    m_pAlertView.reset();
}

// --- moving in and out ---------------------------------------------------------------------

void CAboutViewController::displayAboutView() {
    // Call this once the view is in its host, as the opener does; only the transition runs here,
    // and the view stays where it is.
    addMoveInFromTop(*view(), kSlideSeconds, selfAs<plat::AnimationDelegate>());
}

void CAboutViewController::backBtnAction() {
    if (m_pActivetyIndicator) m_pActivetyIndicator->stopAnimating();
    plat::ViewPtr v = view();
    plat::View::beginAnimations(kMoveAnimation);
    plat::View::setAnimationDuration(kSlideSeconds);
    plat::View::setAnimationCurve(plat::AnimationCurve::EaseInOut);
    plat::View::setAnimationDelegate(selfAs<plat::AnimationDelegate>());
    moveToY(*v, kScreenHeight);
    plat::View::commitAnimations();
    // The removal waits as long as the slide lasts; done at once, it would take the view away
    // before the slide could be seen.
    v->removeFromSuperviewAfterDelay(kSlideSeconds);
}

void CAboutViewController::OpenHelp() {
    auto help = m_pHelpViewController.lock();
    if (!help) return;
    plat::ViewPtr helpView = help->view();
    // CloseHelp leaves the help view at the bottom edge, so a second opening has to bring it back
    // to the top first.
    moveToY(*helpView, 0);
    view()->addSubview(helpView);
    addMoveInFromTop(*helpView, kHelpSlideSeconds, {});
}

void CAboutViewController::CloseHelp() {
    auto help = m_pHelpViewController.lock();
    if (!help) return;
    plat::View::beginAnimations(kMoveAnimation);
    plat::View::setAnimationDuration(kHelpSlideSeconds);
    plat::View::setAnimationCurve(plat::AnimationCurve::EaseInOut);
    plat::View::setAnimationDelegate(selfAs<plat::AnimationDelegate>());
    moveToY(*help->view(), kScreenHeight);
    plat::View::commitAnimations();
    plat::RunLoop::main().performAfterDelay(kHelpRemoveSeconds, selfAs<CAboutViewController>(), "RemoveHelp",
                                            &CAboutViewController::RemoveHelp);
}

void CAboutViewController::RemoveHelp() {
    // The help controller is held weakly and may be gone. Asking isViewLoaded first keeps view()
    // from building a view merely to remove it.
    if (auto help = m_pHelpViewController.lock())
        if (help->isViewLoaded()) help->view()->removeFromSuperview();
}

// --- buttons and alerts ----------------------------------------------------------------------

void CAboutViewController::openFBGroup() {
    auto alert = std::make_shared<plat::Alert>(
        localizedString("ID_FB_PROMOTE_JOIN_TITLE"), localizedString("ID_FB_PROMOTE_JOIN_CONTENT"),
        selfAs<plat::AlertDelegate>(), localizedString("ID_FB_PROMOTE_JOIN_CANCEL"),
        std::vector<std::string>{localizedString("ID_FB_PROMOTE_JOIN_OK")});
    // This alert and the one made in BtnAction report to the same delegate method; the tag tells
    // them apart.
    alert->setTag(kJoinSocialNetworkAlertTag);
    alert->show();
}

void CAboutViewController::BtnAction(plat::View* sender) {
    if (!sender) return;
    const sharing::MakerLinks& links = sharing::makerLinks();
    auto is = [sender](const std::shared_ptr<plat::Button>& b) { return b && b.get() == sender; };
    if (is(m_pBuyBtn) || is(m_pWriteReviewBtn)) {
        // One alert serves both buttons, so its answer alone does not say which was pressed; the
        // type is kept here until then. Write review, for example, stores kUrlTypeWriteReview, and
        // OK then requests writeReviewLinkId.
        m_nUrlType = is(m_pBuyBtn) ? kUrlTypeBuy : kUrlTypeWriteReview;
        if (!m_pAlertView) {
            m_pAlertView = std::make_shared<plat::Alert>(
                localizedString("ID_HELP_CAUTION_TITLE"), localizedString("ID_HELP_CAUTION_MSG"),
                selfAs<plat::AlertDelegate>(), localizedString("ID_HELP_CAUTION_CANCEL"),
                std::vector<std::string>{localizedString("ID_HELP_CAUTION_OK")});
        }
        m_pAlertView->show();
    } else if (is(m_pProductFamilyBtn)) {
        // This link and the two below start their request without asking first.
        startLinkRequest(links.productFamilyLinkId, "ID_ABOUT_PRODUCTFAMILY");
    } else if (is(m_pVideoTutorialBtn)) {
        startLinkRequest(links.videoTutorialLinkId, "ID_ABOUT_VIDEOTUTORIAL");
    } else if (is(m_pSendFeedbackBtn)) {
        startLinkRequest(links.sendFeedbackLinkId, "ID_ABOUT_SENDFEEDBACK");
    }
}

void CAboutViewController::alertViewClickedButtonAtIndex(plat::Alert* alert, int index) {
    // Each alert has a cancel button and one other, so index 1 is OK; any other index changes
    // nothing.
    if (index != 1 || !alert) return;
    const sharing::MakerLinks& links = sharing::makerLinks();
    // The tag has to be tested first: m_nUrlType keeps its value from an earlier press of Buy or
    // Write review and would otherwise start that request.
    if (alert->tag() == kJoinSocialNetworkAlertTag) {
        plat::openUrl(links.socialNetworkPage);
    } else if (m_nUrlType == kUrlTypeBuy) {
        startLinkRequest(links.buyLinkId, "ID_ABOUT_BUY");
    } else if (m_nUrlType == kUrlTypeWriteReview) {
        startLinkRequest(links.writeReviewLinkId, "ID_ABOUT_WRITEREVIEW");
    }
}

// --- the link request ------------------------------------------------------------------------

void CAboutViewController::startLinkRequest(const std::string& linkId, const char* titleKey) {
    view();  // the panel's bar and the indicator are made with the view
    if (m_pWebViewNavBar)
        if (auto item = m_pWebViewNavBar->topItem()) {
            item->title = localizedString(titleKey);
            // The title was set on the item, not through the bar, so the bar is asked to draw
            // itself again.
            m_pWebViewNavBar->setNeedsDisplay();
        }
    startBusyCursor();

    // The previous panel is let go; one still on screen keeps working until it is removed.
    // The indicator leaves it first: a view that goes away does not tell its subviews.
    if (m_pActivetyIndicator) m_pActivetyIndicator->removeFromSuperview();
    // Each request gets a panel of its own, placed below the bottom edge. It joins the view tree
    // in connectionDidReceiveData, once there is something to load.
    m_pWebView = std::make_shared<plat::WebView>(plat::Rect(0, kScreenHeight, kScreenWidth, kWebPanelHeight));
    m_pWebView->delegate = selfAs<plat::WebViewDelegate>();
    m_pWebView->setBackgroundColor(plat::Color::black());
    if (m_pActivetyIndicator) m_pWebView->addSubview(m_pActivetyIndicator);

    // The previous request is let go, not cancelled: its answer still arrives.
    plat::HttpRequest request;
    request.url = sharing::linkPageAddress(linkId);
    request.timeoutSeconds = kLinkRequestTimeout;
    plat::HttpCallbacks callbacks;
    // The request keeps the screen, as the platform's connection keeps its delegate.
    auto self = selfAs<CAboutViewController>();
    callbacks.data = [self](std::string_view chunk) { self->connectionDidReceiveData(chunk); };
    callbacks.failed = [self](const plat::HttpError& e) { self->connectionDidFailWithError(e); };
    // The qualified name picks the free function; without it the call would name this method.
    m_pURLConnect = sharing::startLinkRequest(std::move(request), std::move(callbacks));
}

void CAboutViewController::connectionDidReceiveData(std::string_view data) {
    // Each chunk is an answer of its own.
    const std::string text(data);
    if (text.empty() || !sharing::containsNoCase(text, "http://")) return;
    if (!m_pWebView) return;
    // A line break after the address is no part of it.
    std::string address = text;
    // Only the end is trimmed, and only in the copy: a trailing carriage return and line feed both
    // go, while the full text stays for the tests below and for the HTML case.
    while (!address.empty() && (address.back() == '\n' || address.back() == '\r' || address.back() == ' ' ||
                                address.back() == '\t'))
        address.pop_back();

    const sharing::MakerLinks& links = sharing::makerLinks();
    if (sharing::containsNoCase(text, links.storeHost) || sharing::containsNoCase(text, links.storeHostAlternate)) {
        plat::openUrl(address);  // refuses anything but http, https and mail addresses
        return;
    }
    if (sharing::containsNoCase(text, links.videoHost)) {
        const plat::Rect f = m_pWebView->frame();
        // The address lands inside a quoted attribute, hence the escaping. The autoplay parameter
        // is joined with an ampersand, which relies on the address already having a query. The
        // player gets the panel's size, rounded to whole points.
        const std::string html = plat::format(
            "<html><head><style type=\"text/css\">body { background-color: transparent; color: white; }</style>"
            "</head><body style=\"margin:0\"><embed id=\"yt\" src=\"%@&autoplay=1\" "
            "type=\"application/x-shockwave-flash\" width=\"%0.0f\" height=\"%0.0f\"></embed></body></html>",
            escapeAttribute(address), double(f.size.width), double(f.size.height));
        m_pWebView->loadHTMLString(html, "");
    } else if (text.rfind("http://", 0) == 0) {
        m_pWebView->loadRequest({address, kLinkRequestTimeout});
    } else {
        m_pWebView->loadHTMLString(text, "");
    }
    // The panel must be in the view before the animation starts, because movePanel looks for web
    // views among the view's children.
    view()->addSubview(m_pWebView);
    WebViewAnimation();
}

void CAboutViewController::connectionDidFailWithError(const plat::HttpError&) {
    // Unlike a failed page load, a failed request slides no panel out; it stops the indicator and
    // shows the alert.
    stopBusyCursor();
    showOpenUrlFailure();
}

void CAboutViewController::showOpenUrlFailure() {
    auto alert = std::make_shared<plat::Alert>(localizedString("ID_HELP_OPEN_URL_ALERT_TITLE"),
                                               localizedString("ID_HELP_OPEN_URL_ALERT_MSG"),
                                               std::weak_ptr<plat::AlertDelegate>(), localizedString("ID_OK_BTN"));
    alert->show();
}

// --- the web panel ---------------------------------------------------------------------------

void CAboutViewController::movePanel(float webViewY, float barY) {
    // Without this test view() would load the screen again just to move a panel.
    if (!isViewLoaded()) return;
    const std::vector<plat::ViewPtr> children = view()->subviews();
    for (const plat::ViewPtr& child : children) {
        // Every web view among the children is moved, since an earlier panel may still be there
        // beside the new one. The bar moves inside the loop, so it stays put when there is no
        // panel.
        if (!std::dynamic_pointer_cast<plat::WebView>(child)) continue;
        plat::View::beginAnimations(kMoveAnimation);
        plat::View::setAnimationDuration(kSlideSeconds);
        plat::View::setAnimationCurve(plat::AnimationCurve::EaseInOut);
        plat::View::setAnimationDelegate(selfAs<plat::AnimationDelegate>());
        moveToY(*child, webViewY);
        if (m_pWebViewNavBar) moveToY(*m_pWebViewNavBar, barY);
        plat::View::commitAnimations();
    }
}

// The bar is 44 points high and goes to the top edge, so the panel starts at 44, right below it.
void CAboutViewController::WebViewAnimation() { movePanel(44, 0); }

void CAboutViewController::WebViewBack() {
    // An answer arriving after the panel has closed would slide it in again, so the latest request
    // is cancelled first.
    if (m_pURLConnect) m_pURLConnect->cancel();
    movePanel(kScreenHeight, kScreenHeight);
    // The panels are removed after the same 0.25 seconds that their slide takes.
    plat::RunLoop::main().performAfterDelay(kSlideSeconds, selfAs<CAboutViewController>(), "WebViewBackAnimation",
                                            &CAboutViewController::WebViewBackAnimation);
    stopBusyCursor();
}

void CAboutViewController::WebViewBackAnimation() {
    if (!isViewLoaded()) return;
    // The loop runs over a copy of the list, because removing a child changes the view's own list.
    const std::vector<plat::ViewPtr> children = view()->subviews();
    for (const plat::ViewPtr& child : children)
        if (std::dynamic_pointer_cast<plat::WebView>(child)) child->removeFromSuperview();
}

bool CAboutViewController::webViewShouldStartLoadWithRequest(plat::WebView* webView, const plat::URLRequest& request,
                                                             plat::NavigationType type) {
    // Loads that are not a tapped link, such as those this screen starts itself, go ahead
    // unchanged.
    if (type != plat::NavigationType::LinkClicked) return true;
    const sharing::MakerLinks& links = sharing::makerLinks();
    if (sharing::containsNoCase(request.url, links.storeHost) ||
        sharing::containsNoCase(request.url, links.storeHostAlternate)) {
        plat::openUrl(request.url);
    } else if (webView && sharing::isWebAddress(request.url)) {
        // A page from the network may link anywhere: only web addresses are fetched into the
        // panel, never local files or other schemes.
        webView->loadRequest({request.url, kLinkRequestTimeout});
    }
    // A tapped link has been dealt with above, so the panel must not load it as well. One that is
    // neither a store link nor a web address is simply ignored.
    return false;
}

void CAboutViewController::webViewDidStartLoad(plat::WebView*) { startBusyCursor(); }

void CAboutViewController::webViewDidFinishLoad(plat::WebView*) { stopBusyCursor(); }

void CAboutViewController::webViewDidFailLoadWithError(plat::WebView*, const plat::WebError& error) {
    // A cancelled load is no failure to report. For the HTTP domain the code is a status, so a
    // status that happened to equal the cancel code must still count as an error.
    if (error.code == plat::kHttpErrorCancelled && error.domain != "HTTP") return;
    WebViewBack();
    stopBusyCursor();
    showOpenUrlFailure();
}

// No count is kept: one link can ask for the indicator twice, at the request and again when the
// page starts loading, and a single stop ends it.
void CAboutViewController::startBusyCursor() {
    if (m_pActivetyIndicator && !m_pActivetyIndicator->isAnimating()) m_pActivetyIndicator->startAnimating();
}

void CAboutViewController::stopBusyCursor() {
    if (m_pActivetyIndicator && m_pActivetyIndicator->isAnimating()) m_pActivetyIndicator->stopAnimating();
}
