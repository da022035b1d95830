/*
 * Exercises the UI toolkit through a Window: tests build views in code or load them from the
 * bundle directory, feed in touches, and then check state, delegate records or rendered pixels.
 * The fixture installs a manual clock on the main run loop, so delayed calls and animations move
 * on when a test calls advance, and deferred web callbacks arrive through runPending. Touch
 * positions are window points, so they depend on the layout in the bundle's interface file or on
 * frames set in the test. Controllers must register outlet and action names before the first
 * view() call, since that call loads and binds the interface. Delegates here mostly count or store
 * their calls, which lets a test prove that a callback did not happen as well as that it did.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/base/RunLoop.h"
#include "platform/graphics/Image.h"
#include "platform/render/HtmlEngine.h"
#include "platform/render/Renderer.h"
#include "platform/ui/Alert.h"
#include "platform/ui/InterfaceLoader.h"
#include "platform/ui/PhotoPicker.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/WebView.h"
#include "platform/ui/Window.h"

using namespace plat;

namespace {

// Controller with one outlet for each view the tests touch. It is also the scroll view's delegate,
// but a test has to assign it to the scroll view itself.
class SampleScreen : public ViewController, public ScrollViewDelegate {
public:
    // Names are registered here because loading waits for view(). The outlet calls hand over the
    // addresses of members and the action lambdas capture this, so both are meaningful only while
    // the controller is alive.
    SampleScreen() : ViewController("SampleScreen") {
        outlet("m_pTitle", &m_pTitle);
        outlet("m_pBtnOK", &m_pBtnOK);
        outlet("m_pSlider", &m_pSlider);
        outlet("m_pScrollView", &m_pScrollView);
        outlet("m_pContent", &m_pContent);
        // Keeps the sender's address for comparison only; the raw pointer does not keep the view
        // alive.
        actionNamed("doApply", [this](View* s) { applied.push_back(s); });
        actionNamed("doPress", [this](View*) { ++pressed; });
        actionNamed("sliderChanged", [this](View*) { ++sliderEvents; });
    }
    // Records whether the outlets were already set at this moment. Checking them later from the
    // test could not tell binding before this call from binding after it.
    void viewDidLoad() override {
        loadedWithOutlets = m_pTitle && m_pBtnOK && m_pSlider && m_pScrollView;
        if (m_pTitle) m_pTitle->setText("Loaded");
    }
    // Gives the scroll view the view it should scale, which is null if the m_pContent outlet was
    // never bound.
    ViewPtr viewForZoomingInScrollView(ScrollView*) override { return m_pContent; }

    std::shared_ptr<Label> m_pTitle;
    std::shared_ptr<Button> m_pBtnOK;
    std::shared_ptr<Slider> m_pSlider;
    std::shared_ptr<ScrollView> m_pScrollView;
    std::shared_ptr<View> m_pContent;
    std::vector<View*> applied;
    int pressed = 0, sliderEvents = 0;
    bool loadedWithOutlets = false;
};

// Keeps clicks in order rather than just counting them, so a test can see both which index was
// answered and that no further answer came.
struct AlertAnswers : AlertDelegate {
    std::vector<int> clicked;
    int presented = 0;
    void alertViewClickedButtonAtIndex(Alert*, int i) override { clicked.push_back(i); }
    void willPresentAlertView(Alert*) override { ++presented; }
};

class UiTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The last argument, 1, replaces a value inherited from the environment. The path is
        // joined from two string literals at compile time, so OMBRIX_SOURCE_DIR must be a literal
        // macro.
        setenv("OMBRIX_BUNDLE_DIR", OMBRIX_SOURCE_DIR "/tests/platform/ui/bundle", 1);
        // From here on time stands still unless a test moves it, which makes the checks just
        // before and just after a deadline repeatable.
        clock = RunLoop::main().useManualClock();
        window = std::make_shared<Window>();
        window->makeKeyAndVisible();
        installHtmlEngine();
    }
    void TearDown() override {
        // Visible panels are reached through a free function, not the fixture, so an alert left
        // open by one test could show up in the next. The window member still exists here, because
        // the fixture is destroyed after TearDown.
        for (auto& p : visiblePanels()) p->dismissWithClickedButtonIndex(0, false);
        unsetenv("OMBRIX_BUNDLE_DIR");
    }
    std::shared_ptr<ManualClock> clock;
    std::shared_ptr<Window> window;
};

}  // namespace

TEST_F(UiTest, InterfaceFileBindsOutletsAndActionsBeforeViewDidLoad) {
    auto screen = std::make_shared<SampleScreen>();
    // Constructing the controller must not load anything; the view() call on the next line does.
    EXPECT_FALSE(screen->isViewLoaded());
    window->addSubview(screen->view());
    // Stops the test on a load error, since the lines below dereference outlets that would then be
    // null.
    ASSERT_TRUE(screen->loadError().empty()) << screen->loadError();
    EXPECT_TRUE(screen->loadedWithOutlets);
    EXPECT_EQ(screen->m_pTitle->text(), "Loaded");

    window->tap({80, 420});
    ASSERT_EQ(screen->applied.size(), 1u);
    // The action receives the control that was touched, not the controller or the view that holds
    // it.
    EXPECT_EQ(screen->applied[0], screen->m_pBtnOK.get());
    // One tap ran both actions, doApply and doPress, once.
    EXPECT_EQ(screen->pressed, 1);

    // A finger that leaves the button before lifting fires no up-inside.
    window->drag({80, 420}, {300, 100});
    EXPECT_EQ(screen->applied.size(), 1u);
    // The drag starts on the button, so doPress runs again (1 + 1 = 2), while doApply stays at 1
    // because it waits for a lift inside.
    EXPECT_EQ(screen->pressed, 2);

    // Starts on the slider's knob near the left end and stops at x = 160, which the slider maps to
    // about half of its range.
    window->drag({20, 315}, {160, 315});
    EXPECT_GT(screen->sliderEvents, 0);
    EXPECT_NEAR(screen->m_pSlider->value(), 0.5f, 0.01f);
}

TEST_F(UiTest, ActionsOfAViewThatOutlivesItsControllerDoNothing) {
    struct Counting : SampleScreen {
        // The count lives in its own shared allocation so that it can still be read after the
        // controller is destroyed.
        std::shared_ptr<int> presses = std::make_shared<int>(0);
        Counting() {
            // Registers the name a second time, after the base constructor has done so, and this
            // handler is the one that runs. It captures a copy of the shared pointer instead of
            // this, so a late call would show up as a wrong count and not as a read of freed
            // memory.
            actionNamed("doPress", [n = presses](View*) { ++*n; });
        }
    };
    auto screen = std::make_shared<Counting>();
    // Takes a second owner before the reset below, because screen->presses is out of reach
    // afterwards.
    const std::shared_ptr<int> presses = screen->presses;
    window->addSubview(screen->view());
    window->tap({80, 420});
    ASSERT_EQ(*presses, 1);
    screen.reset();  // the window still shows its view
    window->tap({80, 420});
    // The slider's handler comes from the base class and captures this, so running it now would
    // write to a destroyed object.
    window->drag({20, 315}, {160, 315});
    EXPECT_EQ(*presses, 1);
}

TEST_F(UiTest, InterfaceErrorsAreReportedNotIgnored) {
    // Registers no outlets and no actions, so the well-formed cases that name one must fail on the
    // lookup.
    struct Empty : ViewController {};
    Empty owner;
    const char* cases[] = {
        "not json",
        R"({"class": "NoSuchView"})",
        R"({"class": "Label", "outlet": "m_pMissing"})",
        R"({"class": "Button", "actions": [{"event": "touchUpInside", "action": "nothing"}]})",
        R"({"class": "View", "frame": [0, 0, "wide", 10]})",
    };
    for (const char* text : cases) {
        InterfaceLoadResult r = loadInterfaceText(text, &owner);
        EXPECT_FALSE(r.error.empty()) << text;
        // A failed load returns no root at all, so a caller cannot end up using a half-built tree.
        EXPECT_EQ(r.root, nullptr) << text;
    }
    // Deep nesting is refused rather than recursing without bound.
    std::string deep;
    // Adds 200 openers here, then a {} and 200 closers below. The brackets balance, so the refusal
    // cannot be put down to a syntax error.
    for (int i = 0; i < 200; ++i) deep += R"({"subviews": [)";
    deep += "{}";
    for (int i = 0; i < 200; ++i) deep += "]}";
    EXPECT_FALSE(loadInterfaceText(deep, nullptr).error.empty());
}

TEST_F(UiTest, AlertButtonsFollowIndexOrderAndDismissalByCodeSendsNoAnswer) {
    auto answers = std::make_shared<AlertAnswers>();
    // The cancel title takes index 0 and the others follow in list order: Cancel 0, One 1, Two 2.
    auto alert = std::make_shared<Alert>("Title", "Message", answers, "Cancel", std::vector<std::string>{"One", "Two"});
    alert->setTag(600);
    EXPECT_EQ(alert->cancelButtonIndex(), 0);
    EXPECT_EQ(alert->buttonTitleAtIndex(2), "Two");
    alert->show();
    EXPECT_EQ(answers->presented, 1);
    ASSERT_EQ(topAlert(), alert);
    EXPECT_TRUE(alert->isVisible());

    // The user taps "One": answer 1, then the alert is gone.
    auto one = alert->buttons()[1];
    // Converting to a null view yields window coordinates, which is what tap expects. The centre
    // is computed from the button, so the test does not depend on the alert's layout.
    Point centre = one->convertPointToView({one->bounds().midX(), one->bounds().midY()}, nullptr);
    window->tap(centre);
    EXPECT_EQ(answers->clicked, std::vector<int>{1});
    EXPECT_FALSE(alert->isVisible());
    EXPECT_TRUE(visiblePanels().empty());

    auto second = std::make_shared<Alert>("T", "", answers, "", std::vector<std::string>{"OK"});
    // -1 means there is no cancel button, so numbering starts with OK at 0.
    EXPECT_EQ(second->cancelButtonIndex(), -1);
    EXPECT_EQ(second->buttonTitleAtIndex(0), "OK");
    second->show();
    // The lambda holds a shared pointer, which keeps the alert alive until the call runs.
    RunLoop::main().performAfterDelay(1.0, [second] { second->dismissWithClickedButtonIndex(0, true); });
    RunLoop::main().advance(0.5);
    EXPECT_TRUE(second->isVisible());
    // 0.5 + 0.6 = 1.1 seconds, just past the 1.0 second delay; the check before it was at 0.5.
    RunLoop::main().advance(0.6);
    EXPECT_FALSE(second->isVisible());
    // The list still holds only the tap on the first alert, so dismissing by code did not reach
    // the click callback.
    EXPECT_EQ(answers->clicked, std::vector<int>{1});
}

TEST_F(UiTest, ActionSheetPutsDestructiveFirstAndCancelLast) {
    struct Sheet : ActionSheetDelegate {
        // Starts at -1 because 0 is a real answer, the destructive button.
        int answer = -1;
        void actionSheetClickedButtonAtIndex(ActionSheet*, int i) override { answer = i; }
    };
    auto d = std::make_shared<Sheet>();
    auto sheet = std::make_shared<ActionSheet>("Pick", d, "Cancel", "Delete", std::vector<std::string>{"A", "B"});
    EXPECT_EQ(sheet->destructiveButtonIndex(), 0);
    EXPECT_EQ(sheet->buttonTitleAtIndex(1), "A");
    // The full order is Delete 0, A 1, B 2, Cancel 3.
    EXPECT_EQ(sheet->cancelButtonIndex(), 3);
    sheet->showInView(window.get());
    // Goes through the same answer a user would give: the delegate gets index 2 and the sheet
    // closes.
    sheet->clickButtonAtIndex(2);
    EXPECT_EQ(d->answer, 2);
    EXPECT_FALSE(sheet->isVisible());
}

TEST_F(UiTest, ScrollViewZoomsToRectWithinLimits) {
    auto screen = std::make_shared<SampleScreen>();
    window->addSubview(screen->view());
    auto& sv = screen->m_pScrollView;
    sv->delegate = screen;
    sv->setContentSize({320, 200});
    // A rect 160 wide shown across 320 points gives scale 2. The offset is the rect's origin in
    // scaled points: 80 * 2 = 160 and 50 * 2 = 100.
    sv->zoomToRect(Rect(80, 50, 160, 100), true);
    EXPECT_FLOAT_EQ(sv->zoomScale(), 2.0f);
    EXPECT_FLOAT_EQ(sv->contentOffset().x, 160.0f);
    EXPECT_FLOAT_EQ(sv->contentOffset().y, 100.0f);
    // The scale and offset above already hold their final values; the animation exists only on the
    // layer.
    EXPECT_NE(sv->layer().animationForKey("zoom"), nullptr);
    sv->zoomToRect(Rect(0, 0, 10, 10), false);  // would be 32x: clamped to the maximum
    EXPECT_FLOAT_EQ(sv->zoomScale(), 4.0f);
    // Clamping works downwards too: 0.1 is raised to the minimum of 1.
    sv->setZoomScale(0.1f);
    EXPECT_FLOAT_EQ(sv->zoomScale(), 1.0f);
    RunLoop::main().advance(1);
    EXPECT_EQ(sv->layer().animationForKey("zoom"), nullptr);
}

TEST_F(UiTest, ViewAnimationAppliesEndStateAndReportsStopAfterDuration) {
    struct Stops : AnimationDelegate {
        int stopped = 0;
        // Adds the bool as 0 or 1, so an animation that was cut short would not be counted.
        void animationDidStop(const Animation&, bool finished) override { stopped += finished; }
    };
    auto d = std::make_shared<Stops>();
    auto page = std::make_shared<View>(Rect(0, 280, 320, 200));
    window->addSubview(page);
    // Changes made between begin and commit are animated. The name becomes the first part of the
    // layer key, so the frame change is found as moveField.frame.
    View::beginAnimations("moveField");
    View::setAnimationDuration(0.25);
    View::setAnimationCurve(AnimationCurve::EaseInOut);
    View::setAnimationDelegate(d);
    Rect f = page->frame();
    f.origin.y += f.size.height;
    page->setFrame(f);
    // Uses the same 0.25 seconds as the animation, so the page leaves the window when the slide
    // ends. The local shared pointer keeps it alive for the checks after that.
    page->removeFromSuperviewAfterDelay(0.25);
    View::commitAnimations();
    // The frame reads as the end state at once (280 + 200 = 480), though no time has passed.
    EXPECT_FLOAT_EQ(page->frame().origin.y, 480.0f);
    EXPECT_NE(page->layer().animationForKey("moveField.frame"), nullptr);
    RunLoop::main().advance(0.2);
    EXPECT_EQ(d->stopped, 0);
    EXPECT_EQ(page->superview(), window.get());
    // Total time is now 0.3 seconds, past the 0.25 at which both the stop callback and the removal
    // are due.
    RunLoop::main().advance(0.1);
    EXPECT_EQ(d->stopped, 1);
    EXPECT_EQ(page->superview(), nullptr);
}

TEST_F(UiTest, FrameOfRotatedViewIsItsBoundingBox) {
    auto v = std::make_shared<View>(Rect(0, 0, 380, 320));
    v->setTransform(AffineTransform::rotation(3.14159265f / 2));
    Rect f = v->frame();
    EXPECT_NEAR(f.size.width, 320, 1e-3);
    EXPECT_NEAR(f.size.height, 380, 1e-3);
    // Setting the frame of a turned view works backwards through the transform: a 320 x 380 box
    // needs bounds of 380 x 320, and its centre is (160, 190).
    v->setFrame(Rect(0, 0, 320, 380));
    EXPECT_NEAR(v->bounds().size.width, 380, 1e-3);
    EXPECT_NEAR(v->bounds().size.height, 320, 1e-3);
    EXPECT_NEAR(v->center().x, 160, 1e-3);
    EXPECT_NEAR(v->center().y, 190, 1e-3);
}

TEST_F(UiTest, WebViewFollowsLinksOnlyWhenTheDelegateAgrees) {
    struct Nav : WebViewDelegate {
        std::vector<std::string> asked;
        int finished = 0, failed = 0;
        bool allow = false;
        bool webViewShouldStartLoadWithRequest(WebView*, const URLRequest& r, NavigationType t) override {
            if (t == NavigationType::LinkClicked) asked.push_back(r.url);
            // Loads that are not link clicks are always let through, otherwise loadHTMLString
            // itself could be refused. Only clicks depend on allow.
            return allow || t != NavigationType::LinkClicked;
        }
        void webViewDidFinishLoad(WebView*) override { ++finished; }
        void webViewDidFailLoadWithError(WebView*, const WebError&) override { ++failed; }
    };
    auto nav = std::make_shared<Nav>();
    auto web = std::make_shared<WebView>(Rect(0, 0, 320, 436));
    web->delegate = nav;
    // The trailing slash makes the base a directory, so the relative link page2.htm resolves to a
    // file inside it.
    const std::string bundle = "file://" OMBRIX_SOURCE_DIR "/tests/platform/ui/bundle/";
    web->loadHTMLString("<html><style>b{}</style><body><p>Hello &amp; welcome</p><a href=\"page2.htm\">next</a></body>",
                        bundle);
    // Finishing is reported from the run loop and not from inside the load call, so a caller can
    // finish its own setup first.
    EXPECT_EQ(nav->finished, 0);
    RunLoop::main().runPending();
    EXPECT_EQ(nav->finished, 1);
    EXPECT_NE(web->text().find("Hello & welcome"), std::string::npos);
    EXPECT_EQ(web->text().find("b{}"), std::string::npos);
    ASSERT_EQ(web->links(), std::vector<std::string>{bundle + "page2.htm"});
    web->tapLink(web->links()[0]);
    EXPECT_EQ(nav->asked.size(), 1u);
    // The delegate was asked and refused, so no load may have started.
    EXPECT_FALSE(web->isLoading());
    nav->allow = true;
    web->tapLink(web->links()[0]);  // the file does not exist: a failure, not a crash
    RunLoop::main().runPending();
    EXPECT_EQ(nav->failed, 1);
}

TEST_F(UiTest, WebViewSurvivesBrokenPagesAndOddFiles) {
    struct Nav : WebViewDelegate {
        int finished = 0, failed = 0;
        void webViewDidFinishLoad(WebView*) override { ++finished; }
        void webViewDidFailLoadWithError(WebView*, const WebError&) override { ++failed; }
    };
    auto nav = std::make_shared<Nav>();
    auto web = std::make_shared<WebView>(Rect(0, 0, 320, 436));
    web->delegate = nav;
    // A script whose closing tag never ends: the rest of the page is hidden, parsing ends.
    web->loadHTMLString("<p>Before</p><script>x()</script", "");
    EXPECT_NE(web->text().find("Before"), std::string::npos);
    EXPECT_EQ(web->text().find("x()"), std::string::npos);

    const std::filesystem::path dir = std::filesystem::path(OMBRIX_TEST_OUTPUT_DIR) / "webview";
    std::filesystem::create_directories(dir);
    // The temporary stream is closed at the end of this statement, so the content is on disk
    // before the page is loaded.
    std::ofstream(dir / "page.htm") << "<p>From a file</p>";
    const std::filesystem::path pipe = dir / "pipe.htm";
    // mkfifo fails if the name already exists, for example after an earlier run that stopped
    // half-way. Removing a missing file does no harm.
    std::filesystem::remove(pipe);
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    // A named pipe fails at once instead of blocking the main thread; a real file loads.
    for (const auto& [file, ok] : {std::pair{pipe, false}, std::pair{dir / "page.htm", true}}) {
        // No runPending follows the loadHTMLString above, so its finish may still be waiting.
        // Expecting 0 finishes for the pipe means a new request must also keep that old callback
        // from arriving.
        nav->finished = nav->failed = 0;
        web->loadRequest({"file://" + file.string(), 60});
        RunLoop::main().runPending();
        EXPECT_EQ(nav->finished, ok ? 1 : 0) << file;
        EXPECT_EQ(nav->failed, ok ? 0 : 1) << file;
    }
    EXPECT_NE(web->text().find("From a file"), std::string::npos);
    std::filesystem::remove(pipe);
}

TEST_F(UiTest, SnapshotShowsButtonColourWhereItWasLaidOut) {
    auto screen = std::make_shared<SampleScreen>();
    window->addSubview(screen->view());
    std::filesystem::create_directories(OMBRIX_TEST_OUTPUT_DIR);
    std::string path = std::string(OMBRIX_TEST_OUTPUT_DIR) + "/ui_sample_screen.png";
    std::string error;
    // Scale 1 gives one pixel per point, so layout coordinates can be used directly as pixel
    // positions below.
    ASSERT_TRUE(snapshot(*window, path, 1, &error)) << error;
    ImagePtr img = Image::decodeFile(path, &error);
    ASSERT_TRUE(img) << error;
    EXPECT_EQ(img->pixelWidth(), 320);
    EXPECT_EQ(img->pixelHeight(), 480);
    // Four bytes per pixel in the order red, green, blue, alpha, with 320 pixels to a row. For
    // (25, 405) the byte offset is (405 * 320 + 25) * 4 = 518500.
    auto px = [&](int x, int y) { return img->pixels() + (std::size_t(y) * 320 + std::size_t(x)) * 4; };
    // Button: green at (25, 405); content of the scroll view: blue; the page: white.
    EXPECT_EQ(px(25, 405)[1], 204);
    EXPECT_LT(px(25, 405)[0], 10);
    EXPECT_EQ(px(300, 200)[2], 255);
    EXPECT_LT(px(300, 200)[0], 10);
    EXPECT_EQ(px(5, 290)[0], 255);
}

TEST_F(UiTest, DoubleTapOnContentZoomsTheScrollView) {
    // A content view that answers a double tap the way the main screen does: zoom in around it.
    struct Zoomer : View {
        // A plain pointer, because the scroll view owns this view as a subview and a shared
        // pointer back would make a cycle.
        ScrollView* scroll = nullptr;
        void touchesEnded(const TouchSet& t, const TouchEvent&) override {
            if (t.size() == 1 && t[0]->tapCount == 2) {
                Point p = t[0]->locationInView(this);
                // Builds an 80 x 50 rect centred on the tap. A tap at (160, 100) gives origin
                // (120, 75), and 320 / 80 = 200 / 50 = 4, exactly the maximum set below.
                scroll->zoomToRect(Rect(p.x - 40, p.y - 25, 80, 50), true);
            }
        }
    };
    auto scroll = std::make_shared<ScrollView>(Rect(0, 0, 320, 200));
    auto content = std::make_shared<Zoomer>();
    content->setFrame(Rect(0, 0, 320, 200));
    content->scroll = scroll.get();
    struct D : ScrollViewDelegate {
        ViewPtr v;
        ViewPtr viewForZoomingInScrollView(ScrollView*) override { return v; }
    };
    auto d = std::make_shared<D>();
    d->v = content;
    scroll->delegate = d;
    scroll->setMaximumZoomScale(4);
    scroll->setContentSize({320, 200});
    scroll->addSubview(content);
    window->addSubview(scroll);
    window->doubleTap({160, 100});
    EXPECT_FLOAT_EQ(scroll->zoomScale(), 4.0f);
    // The tapped point stays under the finger's place in the middle.
    Point back = content->convertPointFromView({160, 100}, nullptr);
    // The offset is (120 * 4, 75 * 4) = (480, 300), so the window point maps back to ((160 + 480)
    // / 4, (100 + 300) / 4) = (160, 100).
    EXPECT_NEAR(back.x, 160, 0.5);
    EXPECT_NEAR(back.y, 100, 0.5);
}

TEST_F(UiTest, PhotoPickerReportsTheHeaderSizeBeforeDecoding) {
    namespace fs = std::filesystem;
    // The process id keeps test runs that happen at the same time out of each other's directory.
    fs::path dir = fs::temp_directory_path() / ("ombrix-picker-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    auto img = Image::fromRGBA(40, 30, std::vector<std::uint8_t>(40 * 30 * 4, 200));
    ASSERT_TRUE(img->writeJPEG((dir / "b.jpg").string(), 0.9f));
    ASSERT_TRUE(img->writePNG((dir / "a.png").string()));
    { std::ofstream((dir / "notes.txt").string()) << "not a photo"; }
    { std::ofstream((dir / "broken.jpg").string()) << "garbage"; }
    struct D : PhotoPickerDelegate {
        std::vector<PickedMedia> picked;
        int cancelled = 0;
        void imagePickerControllerDidFinishPickingMediaWithInfo(PhotoPicker*, const PickedMedia& m) override {
            picked.push_back(m);
        }
        void imagePickerControllerDidCancel(PhotoPicker*) override { ++cancelled; }
    };
    // Newest first: a.png, b.jpg, broken.jpg.
    const auto now = fs::file_time_type::clock::now();
    // Times are set by hand because files written this close together could carry equal stamps,
    // leaving the order undefined.
    fs::last_write_time(dir / "a.png", now);
    fs::last_write_time(dir / "b.jpg", now - std::chrono::hours(1));
    fs::last_write_time(dir / "broken.jpg", now - std::chrono::hours(2));
    auto d = std::make_shared<D>();
    auto picker = std::make_shared<PhotoPicker>(dir);
    picker->delegate = d;
    // notes.txt is left out, while broken.jpg is listed despite its content, so listing a file
    // does not promise that it decodes.
    ASSERT_EQ(picker->photos(), (std::vector<fs::path>{dir / "a.png", dir / "b.jpg", dir / "broken.jpg"}));
    EXPECT_TRUE(picker->pick(dir / "b.jpg"));
    ASSERT_EQ(d->picked.size(), 1u);
    EXPECT_EQ(d->picked[0].mediaType, "public.image");
    EXPECT_EQ(d->picked[0].pixelWidth, 40);
    EXPECT_EQ(d->picked[0].pixelHeight, 30);
    EXPECT_TRUE(d->picked[0].loadOriginalImage());
    // An unreadable header still reaches the delegate (size 0 x 0), which then fails to decode
    // it and can say so.
    EXPECT_TRUE(picker->pick(dir / "broken.jpg"));
    ASSERT_EQ(d->picked.size(), 2u);
    EXPECT_EQ(d->picked[1].pixelWidth, 0);
    std::string error;
    EXPECT_FALSE(d->picked[1].loadOriginalImage(&error));
    EXPECT_FALSE(error.empty());
    // Drops the broken entry so that the count is 1 again, and the refused picks below must leave
    // it there.
    d->picked.pop_back();
    EXPECT_FALSE(picker->pick(dir / "notes.txt"));  // not offered
    EXPECT_FALSE(picker->pick("/etc/passwd"));
    EXPECT_EQ(d->picked.size(), 1u);
    // The grid shows the photos and a tap on the first cell picks it.
    window->addSubview(picker->view());
    // Falls in the first grid cell, which holds the newest photo, a.png.
    window->tap({40, 84});
    ASSERT_EQ(d->picked.size(), 2u);
    EXPECT_EQ(d->picked[1].path.filename(), "a.png");
    picker->cancel();
    EXPECT_EQ(d->cancelled, 1);
    // The grid may stay on screen after the picker has gone: a tap then picks nothing.
    picker.reset();
    // The window still owns the grid view, so the touch is delivered even though the picker is
    // gone.
    window->tap({40, 84});
    EXPECT_EQ(d->picked.size(), 2u);
    fs::remove_all(dir);
}

TEST_F(UiTest, AlertIsDrawnAboveEverythingElse) {
    auto page = std::make_shared<View>(Rect(0, 0, 320, 480));
    page->setBackgroundColor(Color::white());
    window->addSubview(page);
    // The empty weak pointer means nobody listens to this alert.
    auto alert = std::make_shared<Alert>("No face", "Place the points by hand.", std::weak_ptr<AlertDelegate>(), "OK");
    alert->show();
    window->addSubview(std::make_shared<View>(Rect(0, 0, 10, 10)));  // added later, still below the alert
    RenderedFrame f = renderWindow(*window);
    Rect r = alert->frame();
    // Samples 4 points below the alert's top edge, on its vertical centre line.
    std::uint32_t centre = f.pixelAt(int(r.midX()), int(r.minY()) + 4);
    std::uint32_t dimmed = f.pixelAt(5, 470);
    EXPECT_LT((centre >> 16) & 0xff, 60u);        // the alert's dark blue
    EXPECT_LT((dimmed >> 16) & 0xff, 200u);       // white page under the dimming
    // The red value must lie between 100 and 200: lower than plain white, so the dimming is there,
    // but not so low that the page is hidden.
    EXPECT_GT((dimmed >> 16) & 0xff, 100u);
    std::filesystem::create_directories(OMBRIX_TEST_OUTPUT_DIR);
    EXPECT_TRUE(snapshot(*window, std::string(OMBRIX_TEST_OUTPUT_DIR) + "/ui_alert.png"));
}

TEST_F(UiTest, WindowShowsASlideBetweenItsEnds) {
    auto page = std::make_shared<View>(Rect(0, 280, 320, 200));
    page->setBackgroundColor(Color::rgb(255, 0, 0));
    window->addSubview(page);
    View::beginAnimations("moveField");
    View::setAnimationDuration(1.0);
    View::setAnimationCurve(AnimationCurve::Linear);
    page->setFrame(Rect(0, 480, 320, 200));
    View::commitAnimations();
    // Renders a new frame on each call, so it sees the page where the clock puts it now. It also
    // relies on the window's bare background having little red.
    auto redAt = [&](int y) { return ((renderWindow(*window).pixelAt(160, y) >> 16) & 0xff) > 200; };
    EXPECT_TRUE(redAt(300));   // at the start it is still where it was
    RunLoop::main().advance(0.5);
    // At half time the top edge is at 280 + 0.5 * 200 = 380, so y = 300 is uncovered and y = 400
    // is still on the page.
    EXPECT_FALSE(redAt(300));  // half-way: 100 points lower
    EXPECT_TRUE(redAt(400));
    RunLoop::main().advance(0.6);
    EXPECT_FALSE(redAt(470));  // over: off the screen
}

TEST_F(UiTest, SecureTextFieldTakesKeysButNeverShowsThem) {
    struct Returns : TextFieldDelegate {
        int returns = 0;
        // The field gives up the keyboard because this delegate tells it to, which is what the
        // check after pressReturn relies on.
        bool textFieldShouldReturn(TextField* f) override {
            ++returns;
            f->resignFirstResponder();
            return true;
        }
    };
    auto d = std::make_shared<Returns>();
    auto field = std::make_shared<TextField>(Rect(20, 100, 280, 30));
    field->setSecureTextEntry(true);
    field->setPlaceholder("Password");
    field->delegate = d;
    window->addSubview(field);
    window->tap({100, 115});
    ASSERT_TRUE(field->isFirstResponder());
    field->insertText("pä");
    // Bytes that are no character are dropped: overlong, surrogate, past U+10FFFF, cut off.
    field->insertText("\xE0\x9F\xBF\xED\xA0\x80\xF4\x90\x80\x80\xF0\x9F\x98");
    field->insertText("ss");
    // Removes one s from päss.
    field->deleteBackward();
    EXPECT_EQ(field->text(), "päs");
    // Three bullets for three characters, although the text is four bytes long in UTF-8, where ä
    // takes two.
    EXPECT_EQ(field->displayText(), "\u2022\u2022\u2022");
    field->pressReturn();
    EXPECT_EQ(d->returns, 1);
    EXPECT_FALSE(field->isFirstResponder());

    // Moving the keyboard to another field ends the first one's editing.
    struct Editing : TextFieldDelegate {
        int ended = 0;
        void textFieldDidEndEditing(TextField*) override { ++ended; }
    };
    auto e = std::make_shared<Editing>();
    // Swaps the delegate while the field is not being edited, so the one end counted below belongs
    // to the move to the other field.
    field->delegate = e;
    auto other = std::make_shared<TextField>(Rect(20, 200, 280, 30));
    window->addSubview(other);
    ASSERT_TRUE(field->becomeFirstResponder());
    ASSERT_TRUE(other->becomeFirstResponder());
    EXPECT_EQ(e->ended, 1);
    EXPECT_FALSE(field->isFirstResponder());
    EXPECT_TRUE(other->isFirstResponder());
}

TEST_F(UiTest, ModalControllerCoversTheScreenUntilDismissed) {
    struct Plain : ViewController {
        int loads = 0, unloads = 0;
        void viewDidLoad() override { ++loads; }
        void viewDidUnload() override { ++unloads; }
    };
    auto host = std::make_shared<Plain>();
    window->addSubview(host->view());
    auto modal = std::make_shared<Plain>();
    host->presentModalViewController(modal, true);
    // The modal view is placed in the window itself, beside the host's view and not inside it.
    EXPECT_EQ(modal->view()->superview(), window.get());
    EXPECT_EQ(modal->parentViewController(), host.get());
    // Dismissal may be asked of the presented controller; the host's link to it is cleared as
    // well, and the view is gone at once even when animated.
    modal->dismissModalViewControllerAnimated(true);
    EXPECT_EQ(host->modalViewController(), nullptr);
    EXPECT_EQ(modal->view()->superview(), nullptr);
    host->unloadView();
    EXPECT_EQ(host->unloads, 1);
    // Asking for the view after an unload builds it again, so viewDidLoad can run more than once
    // for one controller.
    host->view();
    EXPECT_EQ(host->loads, 2);

    // A presented controller that outlives its presenter no longer points back at it.
    host->presentModalViewController(modal, false);
    // Destroys the presenter while its modal is still up. parentViewController returns a plain
    // pointer, so it has to be cleared or it would dangle.
    host.reset();
    EXPECT_EQ(modal->parentViewController(), nullptr);
    // With no presenter left, dismissing must still return normally.
    modal->dismissModalViewControllerAnimated(false);
}
