#include "sharing/common/MakerLinks.h"

#include "platform/net/Url.h"

namespace sharing {

MakerLinks& makerLinks() {
    static MakerLinks links;
    return links;
}

std::string linkPageAddress(const std::string& linkId) {
    return plat::percentEncode(makerLinks().linkPageServer + kLinkPagePath + "?lid=" + linkId,
                               plat::kAddressCharacters);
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
