/*
 * Drives the About screen through taps, faked link answers and stepped time, then checks where its
 * views rest, which addresses are requested and what opens outside. A link press leads to a
 * request, and the text that answers it decides whether a panel slides up, an outside page opens
 * or nothing happens. The tests share the recorders `requests`, `opened` and `fetched`, which grow
 * as a test runs, so counts and order matter. Frames jump to their end position at once while
 * views leave their parent later, which is why many checks come in pairs around a short advance.
 */
#include <gtest/gtest.h>

#include "InfoScreenFixture.h"
#include "platform/ui/Views.h"
#include "sharing/about/AboutViewController.h"
#include "sharing/help/HelpViewController.h"

using namespace plat;

namespace {

// Common start of each expected request address. The link identifier is appended, so "pf" gives an
// address ending in "?lid=pf".
const std::string kLinkPage = "https://maker.test/templates/linkcount/getlinkcountdata.asp?lid=";

// Adds the two linked controllers and page helpers to the base fixture. Each test must call open()
// first, since about and help are null until then.
class AboutScreenTest : public infotest::InfoScreenTest {
protected:
    // Made and shown the way the main screen does it.
    // settle: lets the move-in end, so that snapshots show the page where it rests.
    void open(bool settle = true) {
        // Builds a fresh pair on each call, so a test may open the screen repeatedly. The two
        // controllers are linked both ways before the page is shown, because the Help button puts
        // the help view inside this page.
        about = std::make_shared<CAboutViewController>();
        about->title = localizedString("ID_ABOUT_TITLE");
        help = std::make_shared<CHelpViewController>();
        about->setM_pHelpViewController(help);
        help->setM_pAboutViewController(about);
        window->addSubview(about->view());
        // A fatal assertion in a helper returns from the helper alone; the test body would carry
        // on after a load error.
        ASSERT_TRUE(about->loadError().empty()) << about->loadError();
        about->displayAboutView();
        // The move-in lasts 0.25 seconds, so 0.3 is enough to finish it.
        if (settle) advance(0.3);
    }
    void advance(double s) { RunLoop::main().advance(s); }
    // Scrolls the page so that the button is on screen, then taps it.
    void tapOnPage(const Button& b) {
        const float y = b.frame().origin.y;
        // Aims to put the button 200 below the top of the scroll view, limited to the scrollable
        // range 0 to 264 (700 of content less 436 visible). A button at 300 gives offset 100; one
        // at 550 would give 350 and is held at 264, which leaves it 286 below the top.
        about->m_pScrollView->setContentOffset({0, std::max(0.f, std::min(y - 200.f, 700.f - 436.f))});
        tap(b);
    }
    NavigationBar& pageBar() {
        // The page's view holds two navigation bars, so the one belonging to the link panel is
        // ruled out by pointer. The exception makes the test fail if no other bar is found.
        for (auto& v : about->view()->subviews())
            if (auto bar = std::dynamic_pointer_cast<NavigationBar>(v); bar && bar != about->m_pWebViewNavBar) return *bar;
        throw std::runtime_error("no page bar");
    }
    bool panelShown() const {
        // Tests attachment, not position: a panel that is sliding out still counts as shown until
        // it is removed from the page.
        return about->m_pWebView && about->m_pWebView->superview() == about->view().get();
    }
    // Starts the product-family request and answers it.
    const infotest::FakeLinkRequest& answerProductFamily(std::string_view answer) {
        // The advance after the answer gives the panel time to slide in and a page time to load,
        // so callers can check the resting state directly.
        tapOnPage(*about->m_pProductFamilyBtn);
        EXPECT_FALSE(requests.empty());
        requests.back().answer(answer);
        advance(0.3);
        return requests.back();
    }

    std::shared_ptr<CAboutViewController> about;
    std::shared_ptr<CHelpViewController> help;
};

TEST_F(AboutScreenTest, PageShowsItsButtonsAndVersionAndSlidesAwayOnBack) {
    // Left unsettled, because the animation has to be inspected while it is still attached to the
    // layer.
    open(false);
    const Animation* moveIn = about->view()->layer().animationForKey("transitionViewAnimation");
    ASSERT_NE(moveIn, nullptr);
    EXPECT_EQ(moveIn->type, "moveIn");
    EXPECT_EQ(moveIn->subtype, "fromTop");
    EXPECT_DOUBLE_EQ(moveIn->duration, 0.25);
    advance(0.3);

    struct Expect {
        std::shared_ptr<Button> button;
        float y;
        const char* title;
    };
    for (const Expect& e : {Expect{about->m_pVideoTutorialBtn, 300, "Video Tutorial"},
                            Expect{about->m_pFBGroupBtn, 350, "Join Our Community"},
                            Expect{about->m_pHelpBtn, 400, "Help"},
                            Expect{about->m_pProductFamilyBtn, 450, "More Apps"},
                            Expect{about->m_pSendFeedbackBtn, 500, "Send Feedback"},
                            Expect{about->m_pWriteReviewBtn, 550, "Write a Review"}}) {
        ASSERT_TRUE(e.button) << e.title;
        EXPECT_EQ(e.button->title(), e.title);
        // Buttons are 180 wide on a 320 page, hence x = 70 to centre them, and their tops are 50
        // apart.
        EXPECT_EQ(e.button->frame(), Rect(70, e.y, 180, 30)) << e.title;
        EXPECT_EQ(e.button->superview(), about->m_pScrollView.get());
        ASSERT_TRUE(e.button->backgroundImage());
        EXPECT_EQ(e.button->backgroundImage()->pixelWidth(), 180);
        // The highlighted state must have an image of its own, so that a press is visible.
        EXPECT_NE(e.button->backgroundImage(ControlState::Highlighted), e.button->backgroundImage());
    }
    EXPECT_EQ(about->m_pBuyBtn, nullptr);  // this build's interface file offers no Buy button
    EXPECT_EQ(about->m_pScrollView->contentSize(), Size(320, 700));
    // The label ends at 600 + 100 = 700, exactly the content height, so scrolling to the end shows
    // all of its height.
    EXPECT_EQ(about->m_pLabel->frame(), Rect(50, 600, 280, 100));
    EXPECT_EQ(about->m_pLabel->text(), localizedString("ID_ABOUT_VERSIONINFO"));
    EXPECT_NE(about->m_pLabel->text().find("Ombrix"), std::string::npos);
    EXPECT_EQ(pageBar().topItem()->title, "About");
    // 480 is the bottom edge of the screen: the panel's bar waits just below it until a panel is
    // shown.
    EXPECT_EQ(about->m_pWebViewNavBar->frame().origin.y, 480);
    saveSnapshot("about_screen_top");
    // The light button background shows on the dark page.
    const std::uint32_t button = colourAt(74, 44 + 350 + 15), page = colourAt(20, 44 + 350 + 15);
    // Both samples are at y = 409: 44 for the bar, 350 for the button's top and 15 for half its
    // height. x = 74 is just inside the button's left edge at 70 and x = 20 is outside it. The
    // mask compares one colour channel, above 192 for the button and below 96 for the page.
    EXPECT_GT(button & 0xFF, 0xC0u);
    EXPECT_LT(page & 0xFF, 0x60u);
    // 264 is the largest offset, 700 - 436.
    about->m_pScrollView->setContentOffset({0, 264});
    saveSnapshot("about_screen_bottom");

    tapLeftBarButton(pageBar());
    // The frame takes its final value at once, but the view must stay in the window until the
    // slide ends, somewhere between 0.2 and 0.3 seconds. Removing it earlier would cut the
    // animation off.
    EXPECT_EQ(about->view()->frame().origin.y, 480);
    advance(0.2);
    EXPECT_EQ(about->view()->superview(), window.get());
    advance(0.1);
    EXPECT_EQ(about->view()->superview(), nullptr);
    // Showing and leaving the page must not contact anything by itself.
    EXPECT_TRUE(opened.empty());
    EXPECT_TRUE(requests.empty());
}

TEST_F(AboutScreenTest, LinkButtonsAskTheLinkPageForTheirOwnLink) {
    open();
    struct Case {
        // A pointer to member lets the table name a button without holding it; it is resolved
        // against the current screen at the tap.
        std::shared_ptr<Button> CAboutViewController::*button;
        const char* lid;
        const char* barTitle;
    };
    for (const Case& c : {Case{&CAboutViewController::m_pProductFamilyBtn, "pf", "More Apps"},
                          Case{&CAboutViewController::m_pSendFeedbackBtn, "fb", "Send Feedback"},
                          Case{&CAboutViewController::m_pVideoTutorialBtn, "vt", "Video Tutorial"}}) {
        // Requests pile up over the loop, so each press is checked as one more than before.
        const std::size_t before = requests.size();
        tapOnPage(*((*about).*c.button));
        ASSERT_EQ(requests.size(), before + 1) << c.lid;
        EXPECT_EQ(requests.back().request.url, kLinkPage + c.lid);
        EXPECT_DOUBLE_EQ(requests.back().request.timeoutSeconds, 20);
        EXPECT_EQ(about->m_pWebViewNavBar->topItem()->title, c.barTitle);
        EXPECT_TRUE(about->m_pActivetyIndicator->isAnimating());
        // The panel is made for the link but stays off the screen until the answer comes.
        ASSERT_TRUE(about->m_pWebView);
        // 436 is the screen height less the 44 of the bar, and y = 480 keeps the panel below the
        // screen.
        EXPECT_EQ(about->m_pWebView->frame(), Rect(0, 480, 320, 436));
        // The indicator sits inside the panel, so it spins unseen while the answer is awaited.
        EXPECT_EQ(about->m_pActivetyIndicator->superview(), about->m_pWebView.get());
        EXPECT_FALSE(panelShown());
    }
    // A new request lets the previous one go without cancelling it.
    EXPECT_FALSE(requests[0].task->isCancelled());
    EXPECT_FALSE(requests[1].task->isCancelled());

    // Identifiers and server are escaped as UTF-8 into the address.
    sharing::makerLinks().productFamilyLinkId = "a b\xC3\xBC\"<";
    tapOnPage(*about->m_pProductFamilyBtn);
    // The identifier was changed after the screen opened, so it must be read at the press. The
    // space becomes %20, the two UTF-8 bytes of the accented letter become %C3%BC, and the quote
    // and angle bracket become %22 and %3C.
    EXPECT_EQ(requests.back().request.url, kLinkPage + "a%20b%C3%BC%22%3C");
}

// Both buttons share one alert, so the screen remembers the pressed kind in m_nUrlType and uses it
// when the alert is confirmed. These steps mix cancelled and confirmed presses to show that a
// stale kind is not used.
TEST_F(AboutScreenTest, BuyAndReviewAskFirstWithOneReusedCautionAlert) {
    open();
    tapOnPage(*about->m_pWriteReviewBtn);
    auto caution = topAlert();
    ASSERT_TRUE(caution);
    EXPECT_EQ(caution->title(), "Leaving Ombrix");
    EXPECT_EQ(caution->buttonTitleAtIndex(0), "Cancel");
    EXPECT_EQ(caution->buttonTitleAtIndex(1), "OK");
    EXPECT_EQ(about->m_nUrlType, CAboutViewController::kUrlTypeWriteReview);
    EXPECT_TRUE(requests.empty());
    tapAlertButton(0);
    EXPECT_TRUE(requests.empty());
    EXPECT_FALSE(caution->isVisible());

    // An interface file may offer Buy; the same alert asks for it, the last press decides.
    about->m_pBuyBtn = std::make_shared<Button>(Rect(70, 250, 180, 30));
    // This button was not added to any view, so the press is delivered by calling the action with
    // it as sender.
    about->BtnAction(about->m_pBuyBtn.get());
    EXPECT_EQ(about->m_nUrlType, CAboutViewController::kUrlTypeBuy);
    EXPECT_EQ(topAlert(), caution);
    caution->dismissWithClickedButtonIndex(0, false);
    // The kind is still Buy from the cancelled press; this press has to overwrite it.
    tapOnPage(*about->m_pWriteReviewBtn);
    EXPECT_EQ(topAlert(), caution);
    tapAlertButton(1);
    // A count of one shows that the two cancelled alerts sent nothing.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].request.url, kLinkPage + "wr");
    EXPECT_EQ(about->m_pWebViewNavBar->topItem()->title, "Write a Review");

    about->BtnAction(about->m_pBuyBtn.get());
    tapAlertButton(1);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].request.url, kLinkPage + "buy");
    EXPECT_EQ(about->m_pWebViewNavBar->topItem()->title, "Buy");
}

TEST_F(AboutScreenTest, AnswerIsOpenedOutsideEmbeddedLoadedShownOrIgnored) {
    enum class Then { OpenedOutside, Embedded, Loaded, ShownAsPage, Ignored };
    struct Case {
        const char* answer;
        Then then;
        const char* address;  // opened or loaded
    };
    const Case cases[] = {
        {"http://apps.store.test/app/ombrix", Then::OpenedOutside, "http://apps.store.test/app/ombrix"},
        {"HTTP://SHOP.STORE.TEST/ombrix\r\n", Then::OpenedOutside, "HTTP://SHOP.STORE.TEST/ombrix"},
        // A store address in another scheme is still refused by the opener.
        {"javascript:alert(1)//http://apps.store.test/", Then::Ignored, nullptr},
        {"http://video.test/v?id=7", Then::Embedded, nullptr},
        {"http://maker.test/news.htm\n", Then::Loaded, "http://maker.test/news.htm"},
        {"<p>Visit http://maker.test for news</p>", Then::ShownAsPage, nullptr},
        {"https://maker.test/secure.htm", Then::Ignored, nullptr},
        {"no address at all", Then::Ignored, nullptr},
        {"", Then::Ignored, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        // Each case gets a new screen, so a panel left by the previous answer cannot satisfy
        // panelShown(). The recorders belong to the fixture and are cleared by hand.
        open();
        opened.clear();
        fetched.clear();
        answerProductFamily(c.answer);
        switch (c.then) {
        case Then::OpenedOutside:
            EXPECT_EQ(opened, std::vector<std::string>{c.address});
            EXPECT_FALSE(panelShown());
            break;
        case Then::Embedded: {
            const std::string& html = about->m_pWebView->html();
            EXPECT_NE(html.find("id=\"yt\""), std::string::npos) << html;
            // The address already has a query, so autoplay is joined to it with an ampersand.
            EXPECT_NE(html.find("src=\"http://video.test/v?id=7&autoplay=1\""), std::string::npos) << html;
            EXPECT_NE(html.find("width=\"320\" height=\"436\""), std::string::npos) << html;
            EXPECT_NE(html.find("application/x-shockwave-flash"), std::string::npos);
            EXPECT_NE(html.find("style=\"margin:0\""), std::string::npos);
            EXPECT_TRUE(panelShown());
            // The embedding page is built locally and handed to the web view, so no page request
            // is expected.
            EXPECT_TRUE(fetched.empty());
            break;
        }
        case Then::Loaded:
            ASSERT_EQ(fetched.size(), 1u);
            EXPECT_EQ(fetched[0].url, c.address);
            EXPECT_DOUBLE_EQ(fetched[0].timeoutSeconds, 20);
            EXPECT_TRUE(panelShown());
            EXPECT_NE(about->m_pWebView->text().find("Page http://maker.test/news.htm"), std::string::npos);
            EXPECT_FALSE(about->m_pActivetyIndicator->isAnimating());
            break;
        case Then::ShownAsPage:
            EXPECT_EQ(about->m_pWebView->html(), c.answer);
            EXPECT_EQ(about->m_pWebView->baseURL(), "");
            EXPECT_TRUE(fetched.empty());
            EXPECT_TRUE(panelShown());
            break;
        case Then::Ignored:
            EXPECT_TRUE(opened.empty());
            EXPECT_FALSE(panelShown());
            // An ignored answer is silent, unlike a failed request, which raises an alert.
            EXPECT_TRUE(topAlert() == nullptr);
            EXPECT_TRUE(about->m_pActivetyIndicator->isAnimating());  // spinning out of sight
            break;
        }
        if (panelShown()) {
            // Whatever the content, a shown panel rests directly under its own bar, which covers 0
            // to 44.
            EXPECT_EQ(about->m_pWebView->frame().origin.y, 44);
            EXPECT_EQ(about->m_pWebViewNavBar->frame().origin.y, 0);
            EXPECT_TRUE(opened.empty());
        }
        // Detaches this case's page so that the next one is opened in a window without it.
        about->view()->removeFromSuperview();
    }
}

// The answer is text from the network that ends up inside an attribute. Its quotes and angle
// brackets must become entities, so that the quote cannot close the attribute and no script
// element appears.
TEST_F(AboutScreenTest, VideoAddressCannotBreakOutOfTheEmbed) {
    open();
    answerProductFamily("http://video.test/v\"><script>steal()</script><x y=\"");
    const std::string& html = about->m_pWebView->html();
    EXPECT_EQ(html.find("<script>"), std::string::npos) << html;
    EXPECT_NE(html.find("&quot;&gt;&lt;script&gt;"), std::string::npos) << html;
}

TEST_F(AboutScreenTest, AnswerSplitIntoChunksIsHandledPieceByPiece) {
    open();
    tapOnPage(*about->m_pProductFamilyBtn);
    requests.back().answer("http://maker.test/pa");
    requests.back().answer("ge.htm");
    advance(0.3);
    ASSERT_EQ(fetched.size(), 1u);
    EXPECT_EQ(fetched[0].url, "http://maker.test/pa");
    EXPECT_TRUE(panelShown());
    saveSnapshot("about_link_panel");
}

TEST_F(AboutScreenTest, LinksInThePanelOpenTheStoreOutsideAndStayOnTheWeb) {
    open();
    answerProductFamily("<p>Our apps: http://maker.test/apps</p>");
    ASSERT_TRUE(panelShown());
    // The page shown in the panel links anywhere it likes.
    WebView& panel = *about->m_pWebView;
    // Replaces the content directly, so the links can be chosen freely while taps still go through
    // the screen's own link handling.
    panel.loadHTMLString(
        "<a href=\"http://apps.store.test/app/1\">Store</a><a href=\"http://maker.test/next.htm\">Next</a>"
        "<a href=\"file:///etc/passwd\">File</a><a href=\"javascript:steal()\">Script</a>",
        "");
    advance(0.1);
    ASSERT_EQ(panel.links().size(), 4u);
    // Kept for comparison: a refused or outside link must leave the panel's content as it was.
    const std::string page = panel.html();

    panel.tapLink("http://apps.store.test/app/1");
    EXPECT_EQ(opened, std::vector<std::string>{"http://apps.store.test/app/1"});
    EXPECT_TRUE(fetched.empty());
    EXPECT_EQ(panel.html(), page);

    for (const char* refused : {"file:///etc/passwd", "javascript:steal()"}) {
        panel.tapLink(refused);
        advance(0.1);
        EXPECT_TRUE(fetched.empty()) << refused;
        EXPECT_EQ(panel.html(), page) << refused;
        // The one entry is the store link tapped earlier; refused links must not reach the outside
        // opener either.
        EXPECT_EQ(opened.size(), 1u);
    }

    // Another web link loads into the panel by a new request of 20 seconds.
    panel.tapLink("http://maker.test/next.htm");
    advance(0.1);
    // The pages so far came from strings, so this is the first fetch.
    ASSERT_EQ(fetched.size(), 1u);
    EXPECT_EQ(fetched[0].url, "http://maker.test/next.htm");
    EXPECT_DOUBLE_EQ(fetched[0].timeoutSeconds, 20);
    EXPECT_NE(panel.text().find("Page http://maker.test/next.htm"), std::string::npos);
    EXPECT_TRUE(panelShown());
}

TEST_F(AboutScreenTest, PanelBackCancelsTheRequestAndRemovesThePanel) {
    open();
    const auto& request = answerProductFamily("<b>news from http://maker.test</b>");
    ASSERT_TRUE(panelShown());
    // The indicator is started by hand, so that finding it stopped later shows the back button's
    // effect.
    about->startBusyCursor();
    tapLeftBarButton(*about->m_pWebViewNavBar);
    // A request stays open after a chunk because more may follow, so going back has to cancel it.
    EXPECT_TRUE(request.task->isCancelled());
    EXPECT_FALSE(about->m_pActivetyIndicator->isAnimating());
    EXPECT_EQ(about->m_pWebView->frame().origin.y, 480);
    EXPECT_EQ(about->m_pWebViewNavBar->frame().origin.y, 480);
    advance(0.2);
    EXPECT_TRUE(panelShown());
    advance(0.1);
    EXPECT_FALSE(panelShown());
    // The panel is detached, but its bar stays in the page below the screen, ready for the next
    // link.
    EXPECT_EQ(about->m_pWebViewNavBar->superview(), about->view().get());
    // A later chunk of the cancelled request changes nothing.
    request.answer("http://maker.test/late.htm");
    advance(0.3);
    EXPECT_FALSE(panelShown());
    EXPECT_TRUE(fetched.empty());
}

TEST_F(AboutScreenTest, AnswerAfterLeavingTheAboutPageActsOnItsHiddenPanel) {
    open();
    tapOnPage(*about->m_pProductFamilyBtn);
    // Leaves by the page's own bar, not the panel's, while the request is still unanswered.
    tapLeftBarButton(pageBar());
    advance(0.3);
    ASSERT_EQ(about->view()->superview(), nullptr);
    std::weak_ptr<CAboutViewController> weak = about;
    const infotest::FakeLinkRequest request = requests.back();
    // Drops the test's strong reference; the weak pointer then tells whether something else keeps
    // the controller alive.
    about.reset();
    ASSERT_FALSE(weak.expired());  // the running request keeps the screen
    request.answer("<i>http:// page</i>");
    advance(0.3);
    auto kept = weak.lock();
    ASSERT_TRUE(kept);
    // The panel is attached to the page's view although that view is itself in no window, so the
    // late answer shows nothing to the user.
    EXPECT_EQ(kept->m_pWebView->superview(), kept->view().get());
    EXPECT_EQ(kept->view()->superview(), nullptr);
}

TEST_F(AboutScreenTest, FailuresShowTheOpenUrlAlertButCancelledPagesAreIgnored) {
    open();
    tapOnPage(*about->m_pSendFeedbackBtn);
    requests.back().fail();
    EXPECT_FALSE(about->m_pActivetyIndicator->isAnimating());
    auto alert = topAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "Cannot Open Page");
    EXPECT_EQ(alert->message(), localizedString("ID_HELP_OPEN_URL_ALERT_MSG"));
    EXPECT_EQ(alert->buttonTitleAtIndex(0), "OK");
    // Dismissed here so that the later check for no alert is not met by this one.
    alert->clickButtonAtIndex(0);
    EXPECT_FALSE(panelShown());

    answerProductFamily("<p>http:// page</p>");
    ASSERT_TRUE(panelShown());
    // The delegate method is called directly to choose the error code. A cancelled load is no
    // failure for the user, so the panel stays at 44 with no alert, while the 404 below closes it.
    about->webViewDidFailLoadWithError(about->m_pWebView.get(), {"WebErrorDomain", kHttpErrorCancelled, "cancelled"});
    EXPECT_EQ(topAlert(), nullptr);
    EXPECT_EQ(about->m_pWebView->frame().origin.y, 44);

    about->webViewDidFailLoadWithError(about->m_pWebView.get(), {"HTTP", 404, "not found"});
    ASSERT_TRUE(topAlert());
    EXPECT_EQ(topAlert()->title(), "Cannot Open Page");
    EXPECT_EQ(about->m_pWebView->frame().origin.y, 480);
    EXPECT_FALSE(about->m_pActivetyIndicator->isAnimating());
    advance(0.3);
    EXPECT_FALSE(panelShown());
}

// A page from the network that the web view refuses (one element with 5,000 attributes, which
// would keep the engine busy) closes the panel with the same alert as a page that fails to load.
TEST_F(AboutScreenTest, APageTheWebViewRefusesShowsTheOpenUrlAlert) {
    std::string page = "<p>News at http://maker.test</p><p";
    for (int i = 0; i < 5000; ++i) page += " a" + std::to_string(i);
    page += ">x</p>";
    open();
    answerProductFamily(page);
    ASSERT_TRUE(about->m_pWebView);
    // The refused text is still stored as the panel's html, so the refusal has to be read from
    // pageError().
    EXPECT_EQ(about->m_pWebView->html(), page);
    EXPECT_FALSE(about->m_pWebView->pageError().empty());
    ASSERT_TRUE(topAlert());
    EXPECT_EQ(topAlert()->title(), "Cannot Open Page");
    EXPECT_FALSE(about->m_pActivetyIndicator->isAnimating());
    saveSnapshot("about_refused_page");
    // The alert appeared during the helper's advance; this further time lets the closing panel
    // finish its slide and be removed.
    advance(0.3);
    EXPECT_FALSE(panelShown());
}

TEST_F(AboutScreenTest, JoinButtonOpensTheSocialNetworkPageOnlyWhenConfirmed) {
    open();
    tapOnPage(*about->m_pFBGroupBtn);
    auto alert = topAlert();
    ASSERT_TRUE(alert);
    // The tag tells this alert apart from the caution alert, whose confirmation starts a link
    // request instead.
    EXPECT_EQ(alert->tag(), CAboutViewController::kJoinSocialNetworkAlertTag);
    EXPECT_EQ(alert->title(), "Join Our Community");
    tapAlertButton(0);
    EXPECT_TRUE(opened.empty());
    tapOnPage(*about->m_pFBGroupBtn);
    saveSnapshot("about_join_alert");
    tapAlertButton(1);
    // One entry after two presses shows that the cancelled one opened nothing. The address is
    // opened directly, without asking the link page first.
    EXPECT_EQ(opened, std::vector<std::string>{"https://social.test/ombrix"});
    EXPECT_TRUE(requests.empty());
}

TEST_F(AboutScreenTest, HelpSlidesInAndIsRemovedPartWayThroughItsSlideOut) {
    open();
    tapOnPage(*about->m_pHelpBtn);
    ViewPtr helpView = help->view();
    // Help is placed inside the About view rather than the window, so it covers that page and
    // moves with it.
    ASSERT_EQ(helpView->superview(), about->view().get());
    EXPECT_EQ(helpView->frame().origin.y, 0);
    const Animation* in = helpView->layer().animationForKey("transitionViewAnimation");
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(in->subtype, "fromTop");
    EXPECT_DOUBLE_EQ(in->duration, 0.2);
    advance(0.3);
    saveSnapshot("help_screen");

    tapLeftBarButton(*help->m_pHelpNavigationBar);
    EXPECT_EQ(helpView->frame().origin.y, 480);
    advance(0.09);
    // The view is still attached at 0.09 seconds and gone at 0.11, so removal happens at about 0.1
    // seconds. The small steps pin that moment; a single longer advance would hide a change in it.
    EXPECT_EQ(helpView->superview(), about->view().get());
    advance(0.02);
    EXPECT_EQ(helpView->superview(), nullptr);

    // And in again.
    tapOnPage(*about->m_pHelpBtn);
    EXPECT_EQ(helpView->superview(), about->view().get());
    // The same view is reused, so its frame must be brought back from 480 or it would open below
    // the screen.
    EXPECT_EQ(helpView->frame().origin.y, 0);
}

}  // namespace
