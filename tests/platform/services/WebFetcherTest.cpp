/*
 * Drives a WebView through real HTTP exchanges with a server on the loopback interface and checks
 * how each load ends. The fixture registers the pages, starts the server and installs a fetcher
 * over its HttpClient; load() then sends the view to an address and runs the main loop until
 * loading stops. The Loads delegate counts successes and failures and keeps the last error, which
 * the tests check together with the text the view shows.
 */
#include "platform/services/WebFetcher.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/base/RunLoop.h"
#include "platform/net/LoopbackServer.h"
#include "platform/render/HtmlEngine.h"
#include "platform/ui/WebView.h"

namespace {

using plat::WebError;
using plat::WebView;

// A loopback port that is bound but never listening: connections to it are refused.
int closedPort() {
    // The zeroed port field makes bind choose a free port, and getsockname reads back which one.
    // If either call fails, the result stays 0.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(fd);
    return port;
}

struct Loads : plat::WebViewDelegate {
    int finished = 0, failed = 0;
    WebError error;
    void webViewDidFinishLoad(WebView*) override { ++finished; }
    void webViewDidFailLoadWithError(WebView*, const WebError& e) override {
        ++failed;
        error = e;
    }
};

class WebFetcherTest : public ::testing::Test {
protected:
    void SetUp() override {
        plat::RunLoop::main().useManualClock();
        auto& s = *server.server;
        s.Get("/page.htm", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("<p>Online help</p><a href=\"more.htm\">more</a>", "text/html");
        });
        s.Get("/missing.htm", [](const httplib::Request&, httplib::Response& res) {
            res.status = 404;
            res.set_content("<p>Not here</p>", "text/html");
        });
        s.Get("/huge.htm", [](const httplib::Request&, httplib::Response& res) {
            // One byte more than the limit is the shortest body that must be refused.
            res.set_content(std::string(plat::kMaxWebPageBytes + 1, 'x'), "text/html");
        });
        // A byte every 50 ms until the test ends: never idle, never done.
        s.Get("/trickle.htm", [this](const httplib::Request&, httplib::Response& res) {
            server.trickle(res, "text/html", 't');
        });
        server.start();
        client = std::make_unique<plat::HttpClient>(plat::RunLoop::main());
        plat::installWebFetcher(*client);
        plat::installHtmlEngine();
        web = std::make_shared<WebView>(plat::Rect(0, 0, 320, 436));
        web->delegate = loads;
    }
    void TearDown() override {
        // The fetcher was installed over *client, so it is removed before the client is destroyed.
        WebView::setFetcher({});
        client.reset();
    }
    // Loads the address and runs the main loop until the web view has its answer.
    void load(const std::string& url) {
        // The counts start again for each load, so a test can load several pages and expect 1 each
        // time. The stored error is not cleared and may be left from an earlier load.
        loads->finished = loads->failed = 0;
        web->loadRequest({url, 10});
        EXPECT_TRUE(plat::RunLoop::main().runUntil([&] { return !web->isLoading(); }, 20)) << url;
    }

    testnet::LoopbackServer server;
    std::unique_ptr<plat::HttpClient> client;
    std::shared_ptr<Loads> loads = std::make_shared<Loads>();
    std::shared_ptr<WebView> web;
};

TEST_F(WebFetcherTest, NetworkPageIsShownWithItsLinksResolved) {
    load(server.base() + "/page.htm");
    EXPECT_EQ(loads->finished, 1);
    EXPECT_EQ(loads->failed, 0);
    EXPECT_NE(web->text().find("Online help"), std::string::npos);
    // The relative more.htm is resolved against the page's own address, so it takes the place of
    // page.htm.
    EXPECT_EQ(web->links(), std::vector<std::string>{server.base() + "/more.htm"});
}

TEST_F(WebFetcherTest, ErrorAnswersAndBrokenTransfersAreFailures) {
    load(server.base() + "/missing.htm");
    EXPECT_EQ(loads->failed, 1);
    EXPECT_EQ(loads->error.domain, "HTTP");
    EXPECT_EQ(loads->error.code, 404);
    // The body sent along with the 404 must not reach the view.
    EXPECT_EQ(web->text().find("Not here"), std::string::npos);

    load(server.base() + "/huge.htm");
    EXPECT_EQ(loads->failed, 1);
    EXPECT_EQ(loads->finished, 0);

    load("http://127.0.0.1:" + std::to_string(closedPort()) + "/page.htm");
    EXPECT_EQ(loads->failed, 1);
    EXPECT_EQ(loads->error.code, plat::kHttpErrorCannotConnect);
}

TEST_F(WebFetcherTest, APageThatTricklesInFailsAtTheDeadline) {
    // Replaces the fetcher from SetUp with one that has a deadline of 0.5 s. At a byte every 50 ms
    // about ten bytes have come by then, so a partly shown page would contain "ttt".
    plat::installWebFetcher(*client, 0.5);
    load(server.base() + "/trickle.htm");  // its idle time-out (10 s) never comes
    EXPECT_EQ(loads->failed, 1);
    EXPECT_EQ(loads->finished, 0);
    EXPECT_EQ(loads->error.code, plat::kHttpErrorTimedOut);
    EXPECT_EQ(web->text().find("ttt"), std::string::npos);
}

}  // namespace
