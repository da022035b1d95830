/*
 * Drives the real main screen through opening and closing the about screen, using taps and
 * advanced time. Each test installs the sharing screens after the fixture's set-up and removes
 * them before its tear-down. The two rounds show that the screens can be opened again and that the
 * first pair does not linger.
 */
#include <gtest/gtest.h>

#include "MainScreenFixture.h"
#include "app/mainscreen/SharingScreens.h"
#include "platform/ui/Views.h"
#include "sharing/about/AboutViewController.h"
#include "sharing/common/MainScreenSharing.h"
#include "sharing/help/HelpViewController.h"

namespace {

class AboutScreenFromMainTest : public mainscreentest::MainScreenFixture {
protected:
    void SetUp() override {
        MainScreenFixture::SetUp();
        installSharingScreens();
    }
    void TearDown() override {
        setSharingScreens(nullptr);
        MainScreenFixture::TearDown();
    }
    // The about page's own bar (the web panel has another).
    plat::NavigationBar* pageBar(CAboutViewController& about) {
        // Looks at direct subviews only and returns the first bar that is not the web panel's, or
        // null, which the caller asserts against.
        for (auto& v : about.view()->subviews())
            if (auto bar = std::dynamic_pointer_cast<plat::NavigationBar>(v); bar && bar != about.m_pWebViewNavBar)
                return bar.get();
        return nullptr;
    }
};

TEST_F(AboutScreenFromMainTest, InfoButtonOpensTheAboutScreenLinkedToItsHelpAndBackClosesIt) {
    // Weak, so that the test itself does not keep the first about screen alive.
    std::weak_ptr<CAboutViewController> first;
    for (int round = 0; round < 2; ++round) {
        tapCentreOf(screen->m_pBtnAbout);
        auto about = screen->m_pAboutView;
        auto help = screen->m_pHelpView;
        ASSERT_TRUE(about);
        ASSERT_TRUE(help);
        EXPECT_TRUE(about->loadError().empty()) << about->loadError();
        // The about view must sit directly in the main screen's view, and the two controllers must
        // point at each other.
        EXPECT_EQ(about->view()->superview(), screen->view().get());
        EXPECT_EQ(about->getM_pHelpViewController(), help);
        EXPECT_EQ(help->getM_pAboutViewController(), about);
        EXPECT_EQ(about->title, "About");
        // Checked before time advances, while the opening transition should still be attached to
        // the layer.
        ASSERT_TRUE(about->view()->layer().animationForKey("transitionViewAnimation"));
        advance(0.3);
        if (round == 0) {
            snapshot("main_screen_about.png");
            first = about;
        } else {
            // The first round's local pointers ended with its loop body, so a surviving screen
            // would mean another owner still holds it.
            EXPECT_TRUE(first.expired());  // the earlier screens were let go
        }

        plat::NavigationBar* bar = pageBar(*about);
        ASSERT_TRUE(bar);
        const plat::Rect r = bar->leftButtonRect();
        // The button's rectangle is in the bar's coordinates; its centre is converted for the tap,
        // which goes through the window like a user's touch.
        window->tap(bar->convertPointToView({r.midX(), r.midY()}, nullptr));
        advance(0.35);
        // The local pointer still holds the screen here, so this checks that the view was
        // detached, not that it was destroyed.
        EXPECT_EQ(about->view()->superview(), nullptr);
        // The main screen is back and takes touches again.
        EXPECT_TRUE(screen->m_pBtnAbout->isEnabled());
    }
}

}  // namespace
