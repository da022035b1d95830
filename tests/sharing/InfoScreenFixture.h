#pragma once
// Drives the information screens headlessly: a window, the manual clock, the bundle's texts,
// the URL opener and the link-page request observed instead of run, and PNG snapshots.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/Bundle.h"
#include "platform/base/Localization.h"
#include "platform/base/RunLoop.h"
#include "platform/base/UrlOpener.h"
#include "platform/net/HttpClient.h"
#include "platform/render/HtmlEngine.h"
#include "platform/render/Renderer.h"
#include "platform/ui/Alert.h"
#include "platform/ui/WebView.h"
#include "platform/ui/Window.h"
#include "sharing/common/MakerLinks.h"

namespace infotest {

// A link-page request as the screen started it; the test answers it.
struct FakeLinkRequest {
    plat::HttpRequest request;
    plat::HttpCallbacks callbacks;
    std::shared_ptr<plat::HttpTask> task;
    // A chunk of the answer (a cancelled request hears nothing, as with the real client).
    void answer(std::string_view chunk) const {
        if (!task->isCancelled() && callbacks.data) callbacks.data(chunk);
    }
    void fail(int code = plat::kHttpErrorTimedOut) const {
        if (!task->isCancelled() && callbacks.failed) callbacks.failed(plat::HttpError{code, "failed"});
    }
};

class InfoScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        clock = plat::RunLoop::main().useManualClock();
        window = std::make_shared<plat::Window>();
        window->makeKeyAndVisible();
        plat::installHtmlEngine();
        std::string error;
        ASSERT_TRUE(plat::loadDefaultStringsTable(plat::Bundle::resourceDirectory(), &error)) << error;
        plat::setUrlOpenObserver([this](const std::string& url) { opened.push_back(url); });
        sharing::setLinkRequestStarter([this](plat::HttpRequest r, plat::HttpCallbacks cb) {
            auto task = std::make_shared<plat::HttpTask>();
            requests.push_back({std::move(r), std::move(cb), task});
            return task;
        });
        // Network pages: recorded, answered with a small page naming the address.
        plat::WebView::setFetcher([this](const plat::URLRequest& r, std::function<void(bool, std::string, plat::WebError)> done) {
            fetched.push_back(r);
            plat::RunLoop::main().performAfterDelay(0, [done, url = r.url] { done(true, "<p>Page " + url + "</p>", {}); });
        });
        savedLinks = sharing::makerLinks();
        sharing::MakerLinks& links = sharing::makerLinks();
        links.linkPageServer = "https://maker.test";
        links.productFamilyLinkId = "pf";
        links.videoTutorialLinkId = "vt";
        links.sendFeedbackLinkId = "fb";
        links.buyLinkId = "buy";
        links.writeReviewLinkId = "wr";
        links.socialNetworkPage = "https://social.test/ombrix";
        links.storeHost = "apps.store.test";
        links.storeHostAlternate = "shop.store.test";
        links.videoHost = "video.test";
    }
    void TearDown() override {
        for (auto& p : plat::visiblePanels()) p->dismissWithClickedButtonIndex(0, false);
        plat::setUrlOpenObserver({});
        sharing::setLinkRequestStarter({});
        plat::WebView::setFetcher({});
        sharing::makerLinks() = savedLinks;
        plat::RunLoop::main().advance(5);  // lets pending animations and removals end
    }

    static plat::Point centreInWindow(const plat::View& v) {
        return v.convertPointToView({v.bounds().midX(), v.bounds().midY()}, nullptr);
    }
    void tap(const plat::View& v) { window->tap(centreInWindow(v)); }
    // Taps a bar's left button where the bar draws it.
    void tapLeftBarButton(const plat::NavigationBar& bar) {
        const plat::Rect r = bar.leftButtonRect();
        window->tap(bar.convertPointToView({r.midX(), r.midY()}, nullptr));
    }
    // The top alert's button with the given index, tapped as the user would.
    void tapAlertButton(int index) {
        auto alert = plat::topAlert();
        ASSERT_TRUE(alert);
        ASSERT_LT(index, int(alert->buttons().size()));
        tap(*alert->buttons()[std::size_t(index)]);
    }

    void saveSnapshot(const std::string& name) {
        std::filesystem::create_directories(OMBRIX_TEST_OUTPUT_DIR);
        std::string error;
        EXPECT_TRUE(plat::snapshot(*window, std::string(OMBRIX_TEST_OUTPUT_DIR) + "/" + name + ".png", 1, &error))
            << error;
    }
    // The colour the user sees at a window point (0xRRGGBB).
    std::uint32_t colourAt(int x, int y) { return plat::renderWindow(*window).pixelAt(x, y) & 0xFFFFFF; }

    std::shared_ptr<plat::ManualClock> clock;
    std::shared_ptr<plat::Window> window;
    std::vector<std::string> opened;
    std::vector<FakeLinkRequest> requests;
    std::vector<plat::URLRequest> fetched;
    sharing::MakerLinks savedLinks;
};

}  // namespace infotest
