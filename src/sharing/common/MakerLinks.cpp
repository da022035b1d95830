/*
 * Builds link-page addresses from one shared settings object and starts link requests through a
 * replaceable function. Changing the settings affects addresses built afterwards, not strings
 * already returned.
 */
#include "sharing/common/MakerLinks.h"

#include <cstdio>
#include <cstring>

namespace sharing {

MakerLinks& makerLinks() {
    static MakerLinks links;
    return links;
}

std::string percentEscapeAddress(const std::string& text) {
    static const char* const kUnsafe = " \"<>\\^`{|}";
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        // The range test also catches a zero byte, which strchr would match at its terminator. A
        // percent sign passes unchanged, so existing escapes are not doubled: "a b%20c" becomes
        // "a%20b%20c".
        if (c <= 0x20 || c >= 0x7F || std::strchr(kUnsafe, c)) {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", unsigned(c));
            out += hex;
        } else {
            out += char(c);
        }
    }
    return out;
}

std::string linkPageAddress(const std::string& linkId) {
    return percentEscapeAddress(makerLinks().linkPageServer + kLinkPagePath + "?lid=" + linkId);
}

namespace {
LinkRequestStarter& starter() {
    static LinkRequestStarter s;
    return s;
}
}  // namespace

void setLinkRequestStarter(LinkRequestStarter s) { starter() = std::move(s); }

std::shared_ptr<plat::HttpTask> startLinkRequest(plat::HttpRequest request, plat::HttpCallbacks callbacks) {
    // An empty std::function tests false, which selects the shared client.
    if (starter()) return starter()(std::move(request), std::move(callbacks));
    return plat::HttpClient::shared().start(std::move(request), std::move(callbacks));
}

}  // namespace sharing
