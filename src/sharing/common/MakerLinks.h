#pragma once
// The maker's addresses used by the about screen and the promotion dialog. They are settings:
// the values below are the shipped defaults, and the program (or a test) may replace them
// before a screen uses them. Main thread only.
#include <functional>
#include <memory>
#include <string>

#include "platform/net/HttpClient.h"

namespace sharing {

struct MakerLinks {
    // The link page: <linkPageServer>/templates/linkcount/getlinkcountdata.asp?lid=<identifier>
    std::string linkPageServer = "https://links.ombrix.example.com";
    std::string productFamilyLinkId = "101";
    std::string videoTutorialLinkId = "102";
    std::string sendFeedbackLinkId = "103";
    std::string buyLinkId = "104";
    std::string writeReviewLinkId = "105";
    // The maker's page on the social network.
    std::string socialNetworkPage = "https://social.example.com/ombrix";
    // Answers naming these hosts are opened outside the program (the application store) or
    // embedded (the video site).
    std::string storeHost = "apps.store.example.com";
    std::string storeHostAlternate = "store.example.com";
    std::string videoHost = "video.example.com";
};

MakerLinks& makerLinks();

inline constexpr const char* kLinkPagePath = "/templates/linkcount/getlinkcountdata.asp";

// The link-page address for one identifier, percent-escaped as UTF-8: what may not stand in an
// address is escaped, the characters that give it its structure stay.
std::string linkPageAddress(const std::string& linkId);

// How the about screen starts its link-page request: the program's HTTP client, or what a test
// installs in its place (an empty function puts the client back).
using LinkRequestStarter =
    std::function<std::shared_ptr<plat::HttpTask>(plat::HttpRequest, plat::HttpCallbacks)>;
void setLinkRequestStarter(LinkRequestStarter starter);
std::shared_ptr<plat::HttpTask> startLinkRequest(plat::HttpRequest request, plat::HttpCallbacks callbacks);

}  // namespace sharing
