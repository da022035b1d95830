#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "InfoScreenFixture.h"
#include "platform/base/Files.h"
#include "platform/base/TestEnv.h"
#include "platform/render/Renderer.h"
#include "platform/ui/Views.h"
#include "sharing/about/AboutViewController.h"
#include "sharing/help/HelpViewController.h"

using namespace plat;

namespace {

class HelpScreenTest : public infotest::InfoScreenTest {
protected:
    std::shared_ptr<CHelpViewController> showHelp() {
        auto help = std::make_shared<CHelpViewController>();
        window->addSubview(help->view());
        EXPECT_TRUE(help->loadError().empty()) << help->loadError();
        return help;
    }
};

TEST_F(HelpScreenTest, HelpPageComesFromTheBundleAndItsLinksStayInside) {
    auto help = showHelp();
    ASSERT_TRUE(help->m_pHelpWebView);
    EXPECT_EQ(help->m_pHelpNavigationItem->title, "Help");
    EXPECT_EQ(help->m_pHelpBackBtn->title, "Back");
    const std::filesystem::path bundle = Bundle::resourceDirectory();
    const auto page = readTextFile(bundle / "index.htm");
    ASSERT_TRUE(page);
    WebView& web = *help->m_pHelpWebView;
    EXPECT_EQ(web.html(), *page);
    EXPECT_EQ(web.baseURL(), "file://" + bundle.string() + "/");
    EXPECT_EQ(web.backgroundColor(), Color::white());
    RunLoop::main().runPending();
    EXPECT_FALSE(web.isLoading());
    saveSnapshot("help_page");

    // Every page the help links to is in the bundle and loads inside the help view.
    const std::vector<std::string> links = web.links();
    ASSERT_FALSE(links.empty());
    for (const std::string& link : links) {
        SCOPED_TRACE(link);
        ASSERT_EQ(link.rfind("file://" + bundle.string() + "/", 0), 0u);
        web.tapLink(link);
        RunLoop::main().runPending();
        EXPECT_EQ(web.currentURL(), link);
        EXPECT_FALSE(web.text().empty());
        EXPECT_EQ(topAlert(), nullptr);
        EXPECT_EQ(web.links().back(), "file://" + bundle.string() + "/index.htm");
        web.tapLink(web.links().back());
        RunLoop::main().runPending();
        EXPECT_EQ(web.html(), *page);
    }
    const auto effects = std::find_if(links.begin(), links.end(),
                                      [](const std::string& l) { return l.find("help_effects.htm") != std::string::npos; });
    ASSERT_NE(effects, links.end());
    web.tapLink(*effects);
    RunLoop::main().runPending();
    saveSnapshot("help_effects_page");
    EXPECT_TRUE(fetched.empty());  // nothing left the bundle
}

TEST_F(HelpScreenTest, LoadingDrivesTheAboutIndicatorAndFailuresAlwaysAlert) {
    auto about = std::make_shared<CAboutViewController>();
    about->view();
    auto help = std::make_shared<CHelpViewController>();
    help->setM_pAboutViewController(about);
    about->setM_pHelpViewController(help);
    help->view();
    ActivityIndicator& busy = *about->m_pActivetyIndicator;
    EXPECT_TRUE(busy.isAnimating());  // the page started loading
    RunLoop::main().runPending();
    EXPECT_FALSE(busy.isAnimating());

    // A cancelled load still shows the alert: the help screen does not sort errors out.
    for (const WebError& e : {WebError{"WebErrorDomain", kHttpErrorCancelled, "The load was cancelled."},
                              WebError{"WebErrorDomain", -1100, "The file does not exist."}}) {
        busy.startAnimating();
        help->webViewDidFailLoadWithError(help->m_pHelpWebView.get(), e);
        EXPECT_FALSE(busy.isAnimating());
        auto alert = topAlert();
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->title(), "Error");
        EXPECT_EQ(alert->message(), e.description);
        EXPECT_EQ(alert->buttonTitleAtIndex(0), "OK");
        alert->clickButtonAtIndex(0);
    }
}

TEST_F(HelpScreenTest, WithoutAnAboutScreenBackDoesNothingButFailuresStillAlert) {
    auto help = showHelp();
    tapLeftBarButton(*help->m_pHelpNavigationBar);
    RunLoop::main().advance(1);
    EXPECT_EQ(help->view()->superview(), window.get());
    help->webViewDidStartLoad(help->m_pHelpWebView.get());
    help->webViewDidFinishLoad(help->m_pHelpWebView.get());
    help->webViewDidFailLoadWithError(help->m_pHelpWebView.get(), {"WebErrorDomain", -1, "broken"});
    ASSERT_TRUE(topAlert());
    EXPECT_EQ(topAlert()->message(), "broken");
}

TEST_F(HelpScreenTest, MissingOrBrokenPageLeavesTheViewEmptyWithoutAlert) {
    const std::filesystem::path real = Bundle::resourceDirectory();
    struct Case {
        const char* name;
        const char* page;  // null: no index.htm at all
    };
    for (const Case& c : {Case{"missing", nullptr}, Case{"not UTF-8", "<p>caf\xE9 \xFF\xFE</p>"},
                          Case{"truncated UTF-8", "<p>\xE2\x82"}, Case{"encoded surrogate", "<p>\xED\xA0\x80</p>"},
                          Case{"overlong UTF-8", "<p>\xE0\x9F\xBF</p>"}, Case{"past U+10FFFF", "<p>\xF4\x90\x80\x80</p>"}}) {
        SCOPED_TRACE(c.name);
        testenv::TempFolder bundle("ombrix-help-bundle");
        std::filesystem::create_directories(bundle.root() / "ui");
        std::filesystem::copy_file(real / "ui" / "HelpViewController.json", bundle.root() / "ui" / "HelpViewController.json");
        if (c.page) std::ofstream(bundle.root() / "index.htm", std::ios::binary) << c.page;
        testenv::ScopedEnv env("OMBRIX_BUNDLE_DIR", bundle.root().c_str());
        auto help = showHelp();
        ASSERT_TRUE(help->m_pHelpWebView);
        EXPECT_EQ(help->m_pHelpWebView->html(), "");
        RunLoop::main().runPending();
        EXPECT_EQ(topAlert(), nullptr);
        help->view()->removeFromSuperview();
    }
}

// The help pages as the user reads them: headings in the style sheet's colour, each link once,
// inside its list item, tapped where it stands.
TEST_F(HelpScreenTest, HelpPagesShowStyledHeadingsAndInlineLinks) {
    constexpr std::uint32_t kHeading = 0x1e3c78, kLink = 0x2a6fd6;  // help.css
    auto near = [](std::uint32_t p, std::uint32_t c) {
        for (int shift : {0, 8, 16})
            if (std::abs(int((p >> shift) & 0xff) - int((c >> shift) & 0xff)) > 24) return false;
        return true;
    };
    // Rows of the window (below the bar) that show a colour, gathered into bands of lines.
    auto bands = [&](std::uint32_t colour) {
        const RenderedFrame f = renderWindow(*window);
        std::vector<std::pair<int, int>> out;  // first and last row
        for (int y = 44; y < f.height; ++y) {
            bool hit = false;
            for (int x = 0; x < f.width && !hit; ++x) hit = near(f.pixelAt(x, y) & 0xFFFFFF, colour);
            if (!hit) continue;
            if (!out.empty() && out.back().second >= y - 2) out.back().second = y;
            else out.push_back({y, y});
        }
        return out;
    };
    auto help = showHelp();
    WebView& web = *help->m_pHelpWebView;
    RunLoop::main().runPending();
    EXPECT_EQ(web.links().size(), 4u);
    EXPECT_EQ(web.text().find("Getting started"), web.text().rfind("Getting started"));  // written once

    const auto heading = bands(kHeading);
    ASSERT_EQ(heading.size(), 1u);
    const auto links = bands(kLink);
    ASSERT_EQ(links.size(), web.links().size());
    // The links stand in the list under the heading and the first paragraph, not at the bottom.
    EXPECT_GT(links.front().first, heading.front().second + 40);
    EXPECT_LT(links.back().second, 300);

    // At the desktop window's scale of 2 the page is drawn anew, not magnified.
    EXPECT_TRUE(plat::snapshot(*window, std::string(OMBRIX_TEST_OUTPUT_DIR) + "/help_page_2x.png", 2));

    // A tap on the third line opens the effects page in the help view.
    window->tap({80, float(links[2].first + links[2].second) / 2});
    RunLoop::main().runPending();
    EXPECT_NE(web.currentURL().find("help_effects.htm"), std::string::npos) << web.currentURL();
    EXPECT_EQ(bands(kHeading).size(), 1u);
    EXPECT_EQ(bands(kLink).size(), 1u);  // "Back to the help"
}

}  // namespace
