#include "platform/ui/WebView.h"

#include <cctype>
#include <mutex>
#include <optional>

#include "platform/base/Files.h"
#include "platform/ui/MainLoop.h"

namespace plat {

namespace {
std::mutex fetcherMutex;
WebView::Fetcher& fetcher() {
    static WebView::Fetcher f;
    return f;
}

std::string lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string decodeEntities(const std::string& s) {
    static const std::pair<const char*, const char*> ents[] = {
        {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&nbsp;", " "}};
    std::string out;
    for (std::size_t i = 0; i < s.size();) {
        bool hit = false;
        if (s[i] == '&')
            for (auto& [e, r] : ents)
                if (s.compare(i, std::char_traits<char>::length(e), e) == 0) {
                    out += r;
                    i += std::char_traits<char>::length(e);
                    hit = true;
                    break;
                }
        if (!hit) out += s[i++];
    }
    return out;
}
}  // namespace

void WebView::setFetcher(Fetcher f) {
    std::lock_guard<std::mutex> lock(fetcherMutex);
    fetcher() = std::move(f);
}

std::string WebView::resolveURL(const std::string& base, const std::string& href) {
    if (href.find("://") != std::string::npos || href.rfind("mailto:", 0) == 0) return href;
    if (base.empty()) return href;
    if (!href.empty() && href[0] == '/') {
        std::size_t scheme = base.find("://");
        std::size_t host = scheme == std::string::npos ? 0 : base.find('/', scheme + 3);
        return (host == std::string::npos ? base : base.substr(0, host)) + href;
    }
    std::string dir = base;
    if (dir.back() != '/') {
        std::size_t slash = dir.rfind('/');
        dir = slash == std::string::npos ? std::string() : dir.substr(0, slash + 1);
    }
    return dir + href;
}

void WebView::show(const std::string& html, const std::string& base) {
    html_ = html;
    base_ = base;
    text_.clear();
    links_.clear();
    linkTitles_.clear();
    std::size_t linkTextStart = std::string::npos;  // where the open link's text began in text_
    // Text without markup (scripts and styles dropped), block elements as line breaks; links kept.
    std::string lowerHtml = lower(html);
    for (std::size_t i = 0; i < html.size();) {
        if (html[i] != '<') {
            std::size_t next = html.find('<', i);
            std::string run = html.substr(i, next == std::string::npos ? std::string::npos : next - i);
            for (char& c : run)
                if (c == '\n' || c == '\r' || c == '\t') c = ' ';
            text_ += decodeEntities(run);
            i = next == std::string::npos ? html.size() : next;
            continue;
        }
        std::size_t end = html.find('>', i);
        if (end == std::string::npos) break;
        std::string tag = lowerHtml.substr(i + 1, end - i - 1);
        if (tag.rfind("script", 0) == 0 || tag.rfind("style", 0) == 0) {
            std::string close = "</" + tag.substr(0, tag.rfind("script", 0) == 0 ? 6 : 5);
            std::size_t c = lowerHtml.find(close, end);
            std::size_t closeEnd = c == std::string::npos ? c : lowerHtml.find('>', c);
            // An unclosed script or style hides the rest of the page.
            i = closeEnd == std::string::npos ? html.size() : closeEnd + 1;
            continue;
        }
        if (tag.rfind("br", 0) == 0 || tag.rfind("p", 0) == 0 || tag.rfind("/p", 0) == 0 || tag.rfind("div", 0) == 0 ||
            tag.rfind("li", 0) == 0 || tag.rfind("h", 0) == 0 || tag.rfind("/h", 0) == 0)
            if (!text_.empty() && text_.back() != '\n') text_ += '\n';
        if (tag.rfind("a ", 0) == 0) {
            std::size_t h = tag.find("href");
            if (h != std::string::npos) {
                std::size_t q = html.find_first_of("\"'", i + 1 + h);
                if (q != std::string::npos && q < end) {
                    std::size_t q2 = html.find(html[q], q + 1);
                    if (q2 != std::string::npos && q2 < end) {
                        links_.push_back(resolveURL(base, decodeEntities(html.substr(q + 1, q2 - q - 1))));
                        linkTitles_.emplace_back();
                        linkTextStart = text_.size();
                    }
                }
            }
        }
        if (tag.rfind("/a", 0) == 0 && linkTextStart != std::string::npos) {
            std::string title = text_.substr(std::min(linkTextStart, text_.size()));
            std::size_t first = title.find_first_not_of(" \n");
            std::size_t last = title.find_last_not_of(" \n");
            linkTitles_.back() = first == std::string::npos ? std::string() : title.substr(first, last - first + 1);
            linkTextStart = std::string::npos;
        }
        i = end + 1;
    }
    setNeedsDisplay();
}

void WebView::loadHTMLString(const std::string& html, const std::string& baseURL) {
    ++loadSerial_;
    current_ = baseURL;
    loading_ = true;
    if (auto d = delegate.lock()) d->webViewDidStartLoad(this);
    show(html, baseURL);
    // The page finishes on the next pass of the run loop, as a real load would.
    std::weak_ptr<View> self = weak_from_this();
    unsigned serial = loadSerial_;
    uiScheduleAfter(0, [self, serial] {
        auto v = std::static_pointer_cast<WebView>(self.lock());
        if (!v || v->loadSerial_ != serial || !v->loading_) return;
        v->loading_ = false;
        if (auto d = v->delegate.lock()) d->webViewDidFinishLoad(v.get());
    });
}

void WebView::loadRequest(const URLRequest& r) { start(r, NavigationType::Other); }

void WebView::tapLink(const std::string& url) { start({url, 60}, NavigationType::LinkClicked); }

void WebView::start(const URLRequest& r, NavigationType type) {
    if (auto d = delegate.lock())
        if (!d->webViewShouldStartLoadWithRequest(this, r, type)) return;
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
        if (ok) {
            v->show(body, url);
            if (auto d = v->delegate.lock()) d->webViewDidFinishLoad(v.get());
        } else if (auto d = v->delegate.lock()) {
            d->webViewDidFailLoadWithError(v.get(), err);
        }
    };
    if (r.url.rfind("file://", 0) == 0) {
        // Regular files only: a named pipe or a device must not hang the main thread.
        std::optional<std::string> body = readTextFile(r.url.substr(7));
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

void WebView::drawRect(GraphicsContext& ctx, Rect) {
    Rect b = bounds();
    Color c = backgroundColor();
    bool dark = !c.isClear() && (c.r + c.g + c.b) < 1.5f;
    ctx.drawTextFromTop(text_, Rect(b.minX() + 8, b.minY() + 8, b.size.width - 16, b.size.height - 16), 14,
                        dark ? Color::white() : Color::black(), TextAlignment::Left);
    // Links are listed at the bottom so they can be tapped.
    float y = b.maxY() - 24.f * float(links_.size()) - 8;
    for (std::size_t i = 0; i < links_.size(); ++i) {
        const std::string& shown = linkTitles_[i].empty() ? links_[i] : linkTitles_[i];
        ctx.drawText(shown, Rect(b.minX() + 8, y, b.size.width - 16, 22), 12, Color::rgb(60, 120, 220), TextAlignment::Left);
        y += 24;
    }
}

void WebView::touchesEnded(const TouchSet& t, const TouchEvent&) {
    if (t.empty() || links_.empty()) return;
    Point p = t.front()->locationInView(this);
    Rect b = bounds();
    float top = b.maxY() - 24.f * float(links_.size()) - 8;
    if (p.y < top) return;
    std::size_t i = std::size_t((p.y - top) / 24);
    if (i < links_.size()) tapLink(links_[i]);
}

}  // namespace plat
