#pragma once
// A web panel: loads an HTML text with a base address, or a request; tells its delegate when
// loading starts, finishes or fails, and asks it before following a link. The page is laid out
// and drawn by the HTML engine the renderer installs (setHtmlEngine) and scrolls in the panel's
// scroll view; a tap on a link follows it where it stands. Only web addresses (http, https) and
// files inside the application bundle are followed from a tapped link. Without an engine the
// panel stays blank and lists no text or links.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/HtmlPage.h"
#include "platform/ui/View.h"
#include "platform/ui/Views.h"

namespace plat {

struct URLRequest {
    std::string url;
    double timeoutSeconds = 60;
};

enum class NavigationType { LinkClicked, FormSubmitted, BackForward, Reload, FormResubmitted, Other };

struct WebError {
    std::string domain;  // "WebErrorDomain" (the load itself) or "HTTP" (an error status as the code)
    int code = 0;
    std::string description;
};

class WebView;
class WebViewDelegate {
public:
    virtual ~WebViewDelegate() = default;
    virtual bool webViewShouldStartLoadWithRequest(WebView*, const URLRequest&, NavigationType) { return true; }
    virtual void webViewDidStartLoad(WebView*) {}
    virtual void webViewDidFinishLoad(WebView*) {}
    virtual void webViewDidFailLoadWithError(WebView*, const WebError&) {}
};

class WebView : public View {
public:
    using View::View;
    const char* className() const override { return "WebView"; }
    std::weak_ptr<WebViewDelegate> delegate;

    // Fetches a network address and answers on the main run loop with (ok, body, error).
    using Fetcher = std::function<void(const URLRequest&, std::function<void(bool, std::string, WebError)>)>;
    static void setFetcher(Fetcher f);
    // Lays out and draws pages; installed by the renderer at start-up.
    static void setHtmlEngine(HtmlEngine e);

    void loadHTMLString(const std::string& html, const std::string& baseURL);
    void loadRequest(const URLRequest& request);
    void stopLoading();
    bool isLoading() const { return loading_; }

    const std::string& html() const { return html_; }
    const std::string& baseURL() const { return base_; }
    const std::string& currentURL() const { return current_; }
    // The page's text without markup, blocks on lines of their own.
    const std::string& text() const { return text_; }
    // The page's links (href values resolved against the base address), in document order, each
    // anchor once; linkTitles() holds the text each one shows.
    const std::vector<std::string>& links() const { return links_; }
    const std::vector<std::string>& linkTitles() const { return linkTitles_; }
    // As if the user tapped the link: the delegate decides, then the panel loads it.
    void tapLink(const std::string& url);
    // The page scrolls in this view (made with the panel's first page).
    ScrollView* scrollView() const { return scroll_.get(); }
    // The page's height as laid out to the panel's width (0 with no page).
    float pageHeight() const { return pageHeight_; }
    // Why the last page was refused (too large, an engine failure), or empty.
    const std::string& pageError() const { return pageError_; }

    static std::string resolveURL(const std::string& base, const std::string& href);
    // A tapped link may lead only to a web page or to a file inside the bundle folder.
    static bool isFollowableLink(const std::string& url);

protected:
    void layoutSubviews() override;

private:
    friend class WebPageView;
    // False when the engine refused the page (pageError_ says why).
    bool show(const std::string& html, const std::string& base);
    void layoutPage();
    void start(const URLRequest& r, NavigationType type);
    std::string html_, base_, current_, text_, pageError_;
    std::vector<std::string> links_;
    std::vector<std::string> linkTitles_;
    std::unique_ptr<HtmlPage> page_;
    std::shared_ptr<ScrollView> scroll_;
    std::shared_ptr<View> pageView_;  // draws page_ inside scroll_ and takes the taps on it
    float laidOutWidth_ = -1, pageHeight_ = 0;
    bool loading_ = false;
    unsigned loadSerial_ = 0;
};

}  // namespace plat
