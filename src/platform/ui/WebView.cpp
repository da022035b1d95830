#include "platform/ui/WebView.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <mutex>
#include <optional>

#include "platform/base/Bundle.h"
#include "platform/base/Files.h"
#include "platform/net/Url.h"
#include "platform/ui/MainLoop.h"

namespace plat {

namespace {
std::mutex fetcherMutex;
WebView::Fetcher& fetcher() {
    static WebView::Fetcher f;
    return f;
}

// Pages are made on the main thread only; the engine is installed once at start-up.
HtmlEngine& engine() {
    static HtmlEngine e;
    return e;
}

const HtmlLimits kPageLimits;

// Movement up to this distance (points) between touch-down and lift is still a tap.
constexpr float kTapSlop = 8;

// A page over the limits, as the phone platform names a load too large to take.
WebError refusedPage(const std::string& why) { return WebError{"WebErrorDomain", -1103, why}; }
}  // namespace

// Draws the page inside the scroll view and follows a tapped link where it stands.
class WebPageView : public View {
public:
    explicit WebPageView(std::weak_ptr<View> owner) : owner_(std::move(owner)) {}
    const char* className() const override { return "WebPageView"; }

    void drawRect(GraphicsContext& ctx, Rect dirty) override {
        if (auto web = owner())
            if (web->page_) web->page_->draw(ctx, dirty);
    }
    void touchesBegan(const TouchSet& t, const TouchEvent&) override {
        if (!t.empty()) down_ = t.front()->locationInView(this);
    }
    void touchesEnded(const TouchSet& t, const TouchEvent&) override {
        auto web = owner();
        if (t.empty() || !web || !web->page_) return;
        const Point p = t.front()->locationInView(this);
        if (std::fabs(p.x - down_.x) > kTapSlop || std::fabs(p.y - down_.y) > kTapSlop) return;
        const std::string href = web->page_->linkAt(p);
        if (!href.empty()) web->tapLink(WebView::resolveURL(web->base_, href));
    }

private:
    std::shared_ptr<WebView> owner() const { return std::static_pointer_cast<WebView>(owner_.lock()); }
    std::weak_ptr<View> owner_;  // the web view that holds this view
    Point down_;
};

void WebView::setFetcher(Fetcher f) {
    std::lock_guard<std::mutex> lock(fetcherMutex);
    fetcher() = std::move(f);
}

void WebView::setHtmlEngine(HtmlEngine e) { engine() = std::move(e); }

bool WebView::isFollowableLink(const std::string& url) {
    if (parseWebAddress(url)) return true;
    const std::optional<std::string> path = fileAddressPath(url);
    if (!path) return false;
    const std::filesystem::path bundle = Bundle::resourceDirectory().lexically_normal();
    if (bundle.empty()) return false;
    const std::filesystem::path file = std::filesystem::path(*path).lexically_normal();
    // Lexically inside the bundle folder (or the folder itself): after normalising, only a
    // leading ".." is left, which cannot follow the bundle's own path.
    auto [b, f] = std::mismatch(bundle.begin(), bundle.end(), file.begin(), file.end());
    (void)f;
    return b == bundle.end() || (b->empty() && std::next(b) == bundle.end());
}

std::string WebView::resolveURL(const std::string& base, const std::string& href) {
    return resolveAddress(base, href);
}

bool WebView::show(const std::string& html, const std::string& base) {
    html_ = html;
    base_ = base;
    text_.clear();
    links_.clear();
    linkTitles_.clear();
    pageError_.clear();
    page_.reset();
    laidOutWidth_ = -1;
    const Color c = backgroundColor();
    // A dark panel writes its pages in white, a light one in black.
    const bool dark = !c.isClear() && (c.r + c.g + c.b) < 1.5f;
    if (engine())
        page_ = engine()(HtmlPageRequest{html, base, dark ? Color::white() : Color::black(), kPageLimits},
                         &pageError_);
    if (page_) {
        text_ = page_->text();
        for (const HtmlLink& link : page_->links()) {
            links_.push_back(resolveURL(base, link.href));
            linkTitles_.push_back(link.title);
        }
    }
    if (!scroll_) {
        scroll_ = std::make_shared<ScrollView>(bounds());
        scroll_->setBackgroundColor(Color::clear());
        scroll_->setOpaque(false);
        scroll_->setClipsToBounds(true);
        pageView_ = std::make_shared<WebPageView>(weak_from_this());
        pageView_->setBackgroundColor(Color::clear());
        pageView_->setOpaque(false);
        scroll_->addSubview(pageView_);
        // Below anything the owner put on the panel (a busy indicator).
        insertSubviewAtIndex(scroll_, 0);
    }
    scroll_->setContentOffset({0, 0});
    layoutPage();
    pageView_->setNeedsDisplay();
    setNeedsDisplay();
    return page_ || !engine();
}

void WebView::layoutSubviews() {
    if (scroll_) layoutPage();
}

// The page is laid out again only when the panel's width changes.
void WebView::layoutPage() {
    const Rect b = bounds();
    scroll_->setFrame(Rect(0, 0, b.size.width, b.size.height));
    if (page_ && b.size.width != laidOutWidth_) {
        laidOutWidth_ = b.size.width;
        pageHeight_ = page_->layout(b.size.width);
    } else if (!page_) {
        pageHeight_ = 0;
    }
    pageView_->setFrame(Rect(0, 0, b.size.width, std::max(pageHeight_, b.size.height)));
    scroll_->setContentSize({b.size.width, pageHeight_});
    // The offset stays inside the page when the panel grows or the page shrinks.
    Point offset = scroll_->contentOffset();
    offset.y = std::clamp(offset.y, 0.f, std::max(0.f, pageHeight_ - b.size.height));
    offset.x = 0;
    if (offset.x != scroll_->contentOffset().x || offset.y != scroll_->contentOffset().y)
        scroll_->setContentOffset(offset);
}

void WebView::loadHTMLString(const std::string& html, const std::string& baseURL) {
    ++loadSerial_;
    current_ = baseURL;
    loading_ = true;
    if (auto d = delegate.lock()) d->webViewDidStartLoad(this);
    const bool shown = show(html, baseURL);
    // The page finishes (or fails) on the next pass of the run loop, as a real load would.
    std::weak_ptr<View> self = weak_from_this();
    unsigned serial = loadSerial_;
    uiScheduleAfter(0, [self, serial, shown] {
        auto v = std::static_pointer_cast<WebView>(self.lock());
        if (!v || v->loadSerial_ != serial || !v->loading_) return;
        v->loading_ = false;
        if (auto d = v->delegate.lock()) {
            if (shown) d->webViewDidFinishLoad(v.get());
            else d->webViewDidFailLoadWithError(v.get(), refusedPage(v->pageError_));
        }
    });
}

void WebView::loadRequest(const URLRequest& r) { start(r, NavigationType::Other); }

void WebView::tapLink(const std::string& url) { start({url, 60}, NavigationType::LinkClicked); }

void WebView::start(const URLRequest& r, NavigationType type) {
    if (auto d = delegate.lock())
        if (!d->webViewShouldStartLoadWithRequest(this, r, type)) return;
    if (type == NavigationType::LinkClicked && !isFollowableLink(r.url)) return;
    ++loadSerial_;
    unsigned serial = loadSerial_;
    loading_ = true;
    current_ = r.url;
    if (auto d = delegate.lock()) d->webViewDidStartLoad(this);
    std::weak_ptr<View> self = weak_from_this();
    auto finish = [self, serial, url = r.url](bool ok, std::string body, WebError err) {
        auto v = std::static_pointer_cast<WebView>(self.lock());
        if (!v || v->loadSerial_ != serial || !v->loading_) return;
        v->loading_ = false;
        if (ok && !v->show(body, url)) {
            if (auto d = v->delegate.lock()) d->webViewDidFailLoadWithError(v.get(), refusedPage(v->pageError_));
        } else if (ok) {
            if (auto d = v->delegate.lock()) d->webViewDidFinishLoad(v.get());
        } else if (auto d = v->delegate.lock()) {
            d->webViewDidFailLoadWithError(v.get(), err);
        }
    };
    if (const std::optional<std::string> path = fileAddressPath(r.url)) {
        // Regular files only: a named pipe or a device must not hang the main thread.
        std::optional<std::string> body = readTextFile(*path, kPageLimits.maxBytes);
        const bool ok = body.has_value();
        uiScheduleAfter(0, [finish, ok, body = body.value_or(std::string())] {
            finish(ok, body, ok ? WebError{} : WebError{"WebErrorDomain", -1100, "file not found"});
        });
        return;
    }
    Fetcher f;
    {
        std::lock_guard<std::mutex> lock(fetcherMutex);
        f = fetcher();
    }
    if (!f) {
        uiScheduleAfter(0, [finish] { finish(false, {}, WebError{"WebErrorDomain", -1009, "no network"}); });
        return;
    }
    f(r, finish);
}

void WebView::stopLoading() {
    ++loadSerial_;
    loading_ = false;
}

}  // namespace plat
