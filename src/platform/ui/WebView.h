#pragma once
// A web panel: loads an HTML text with a base address, or a request; tells its delegate when
// loading starts, finishes or fails, and asks it before following a link. It shows the page's
// text; links are kept so a tap (or a test) can follow them.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/View.h"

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

    void loadHTMLString(const std::string& html, const std::string& baseURL);
    void loadRequest(const URLRequest& request);
    void stopLoading();
    bool isLoading() const { return loading_; }

    const std::string& html() const { return html_; }
    const std::string& baseURL() const { return base_; }
    const std::string& currentURL() const { return current_; }
    // The page's text without markup, as drawn.
    const std::string& text() const { return text_; }
    // The page's links (href values resolved against the base address), in document order.
    const std::vector<std::string>& links() const { return links_; }
    const std::vector<std::string>& linkTitles() const { return linkTitles_; }
    // As if the user tapped the link: the delegate decides, then the panel loads it.
    void tapLink(const std::string& url);

    void drawRect(GraphicsContext& ctx, Rect dirty) override;
    void touchesEnded(const TouchSet& t, const TouchEvent& e) override;

    static std::string resolveURL(const std::string& base, const std::string& href);

private:
    void show(const std::string& html, const std::string& base);
    void start(const URLRequest& r, NavigationType type);
    std::string html_, base_, current_, text_;
    std::vector<std::string> links_;
    std::vector<std::string> linkTitles_;  // the text each link shows, drawn in the list below the page
    bool loading_ = false;
    unsigned loadSerial_ = 0;
};

}  // namespace plat
