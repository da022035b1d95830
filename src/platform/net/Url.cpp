#include "platform/net/Url.h"

#include <curl/curl.h>
#include <glib.h>

#include <algorithm>
#include <cctype>
#include <memory>

namespace plat {
namespace {

struct UrlHandleFree {
    void operator()(CURLU* h) const { curl_url_cleanup(h); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlHandleFree>;

// Relative references may hold blanks (a bundle folder's path); libcurl keeps them as given.
constexpr unsigned kSetFlags = CURLU_ALLOW_SPACE;

std::optional<std::string> part(CURLU* h, CURLUPart which, unsigned flags = 0) {
    char* value = nullptr;
    if (curl_url_get(h, which, &value, flags) != CURLUE_OK || !value) return std::nullopt;
    std::string out(value);
    curl_free(value);
    return out;
}

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

bool holdsNul(std::string_view s) { return s.find('\0') != std::string_view::npos; }

// An absolute reference begins with its scheme: a letter, then letters, digits, "+", "-", "."
// up to the colon (RFC 3986, section 3.1).
bool hasScheme(std::string_view s) {
    const std::size_t colon = s.find(':');
    if (colon == 0 || colon == std::string_view::npos || !std::isalpha(static_cast<unsigned char>(s[0])))
        return false;
    return std::all_of(s.begin(), s.begin() + colon,
                       [](unsigned char c) { return std::isalnum(c) || c == '+' || c == '-' || c == '.'; });
}

}  // namespace

std::optional<WebAddress> parseWebAddress(std::string_view url) {
    if (url.empty() || holdsNul(url)) return std::nullopt;
    UrlHandle h(curl_url());
    if (!h ||
        curl_url_set(h.get(), CURLUPART_URL, std::string(url).c_str(), CURLU_DISALLOW_USER) != CURLUE_OK)
        return std::nullopt;
    WebAddress a;
    a.scheme = lower(part(h.get(), CURLUPART_SCHEME).value_or(""));
    if (a.scheme != "http" && a.scheme != "https") return std::nullopt;
    a.host = lower(part(h.get(), CURLUPART_HOST).value_or(""));
    const std::optional<std::string> port = part(h.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
    a.path = part(h.get(), CURLUPART_PATH).value_or("/");
    if (a.host.empty() || !port) return std::nullopt;
    a.port = std::atoi(port->c_str());
    return a;
}

std::optional<std::string> fileAddressPath(std::string_view url) {
    if (url.empty() || holdsNul(url)) return std::nullopt;
    UrlHandle h(curl_url());
    // The path as written: dot segments are left for the caller to judge.
    if (!h || curl_url_set(h.get(), CURLUPART_URL, std::string(url).c_str(), kSetFlags | CURLU_PATH_AS_IS) !=
                  CURLUE_OK)
        return std::nullopt;
    if (lower(part(h.get(), CURLUPART_SCHEME).value_or("")) != "file") return std::nullopt;
    return part(h.get(), CURLUPART_PATH);
}

bool isLoopbackHost(std::string_view host) {
    if (host == "localhost" || host == "[::1]") return true;
    if (host.rfind("127.", 0) != 0) return false;
    // Dotted decimal, as libcurl writes an IPv4 host; a name that starts so is no address.
    int dots = 0;
    for (char c : host) {
        if (c == '.')
            ++dots;
        else if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
    }
    return dots == 3;
}

bool isSameOrigin(const WebAddress& a, const WebAddress& b) {
    return a.scheme == b.scheme && a.host == b.host && a.port == b.port;
}

std::string resolveAddress(std::string_view base, std::string_view href) {
    if (base.empty() || hasScheme(href) || holdsNul(base) || holdsNul(href)) return std::string(href);
    UrlHandle h(curl_url());
    // Set on a handle that holds the page's address, a reference moves it to what it names.
    if (!h ||
        curl_url_set(h.get(), CURLUPART_URL, std::string(base).c_str(),
                     kSetFlags | CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK ||
        curl_url_set(h.get(), CURLUPART_URL, std::string(href).c_str(),
                     kSetFlags | CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return std::string(href);
    return part(h.get(), CURLUPART_URL).value_or(std::string(href));
}

std::string percentEncode(std::string_view text, const char* keep) {
    // GLib's escaper reads C strings: a NUL is written between the pieces around it.
    std::string out;
    out.reserve(text.size());
    for (std::size_t start = 0;;) {
        const std::size_t nul = std::min(text.find('\0', start), text.size());
        const std::string piece(text.substr(start, nul - start));
        gchar* escaped = g_uri_escape_string(piece.c_str(), keep, FALSE);
        out += escaped;
        g_free(escaped);
        if (nul == text.size()) break;
        out += "%00";
        start = nul + 1;
    }
    return out;
}

}  // namespace plat
