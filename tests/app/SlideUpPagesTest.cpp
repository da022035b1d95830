// The main screen with its slide-up pages: the toolbar buttons open the real pages over the
// photo, OK stores what the page shows and runs the preview again, Cancel leaves everything
// as it was, and the toolbar is off while a page is up.
#include <gtest/gtest.h>

#include <cairo.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "app/mainscreen/VellomiViewController.h"
#include "app/startup/VellomiAppDelegate.h"
#include "platform/base/RunLoop.h"
#include "platform/base/TestEnv.h"
#include "platform/graphics/Image.h"
#include "platform/render/Renderer.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Window.h"

namespace fs = std::filesystem;

namespace {

class NoVault : public PasswordVault {
public:
    plat::CredentialResult read() override { return {plat::CredentialStatus::NotFound, "", ""}; }
    plat::CredentialResult store(const std::string&) override { return {plat::CredentialStatus::Ok, "", ""}; }
    plat::CredentialResult remove() override { return {plat::CredentialStatus::NotFound, "", ""}; }
};

class SlideUpPagesTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("OMBRIX_BUNDLE_DIR", OMBRIX_BUNDLE_DIR, 1);
        plat::RunLoop::main().useManualClock();
        plat::Device::current().reset();
        plat::Accelerometer::shared().reset();
        fs::create_directories(home.root() / "Documents");
        screen = std::make_shared<VellomiViewController>(std::make_shared<NoVault>(), home.root() / "Documents");
        app = std::make_unique<VellomiAppDelegate>(std::make_shared<plat::Window>(), screen);
        ASSERT_TRUE(app->applicationDidFinishLaunchingWithOptions());
        ASSERT_TRUE(screen->loadError().empty()) << screen->loadError();
        window = app->window;

        screen->pressImportBtn();
        auto sheet = plat::topActionSheet();
        ASSERT_TRUE(sheet);
        sheet->clickButtonAtIndex(1);  // the sample portrait
        finishProcessing();
        ASSERT_TRUE(screen->m_pResultImage);
    }
    void TearDown() override {
        if (screen) screen->waitProcessingThread();
        plat::RunLoop::main().advance(1.0);
        for (auto& p : plat::visiblePanels()) p->dismissWithClickedButtonIndex(0, false);
        app.reset();
        screen.reset();
    }

    void finishProcessing() {
        ASSERT_TRUE(plat::RunLoop::main().runUntil(
            [&] { return !screen->m_pProcessingThread || screen->m_pProcessingThread->isFinished(); }, 120));
        plat::RunLoop::main().runPending();
    }
    static void advance(double seconds) { plat::RunLoop::main().advance(seconds); }

    void tap(const std::shared_ptr<plat::View>& v) {
        ASSERT_TRUE(v);
        const plat::Rect r = v->convertRectToView(v->bounds(), nullptr);
        window->tap({r.midX(), r.midY()});
    }
    void snapshot(const std::string& name) {
        fs::create_directories(OMBRIX_TEST_OUTPUT_DIR);
        std::string error;
        EXPECT_TRUE(plat::snapshot(*window, std::string(OMBRIX_TEST_OUTPUT_DIR) + "/" + name, 1, &error)) << error;
    }

    std::vector<std::shared_ptr<plat::Button>*> toolbar() {
        return {&screen->m_pBtnImport, &screen->m_pBtnExport, &screen->m_pBtnAbout, &screen->m_pBtnFilter,
                &screen->m_pBtnFlash, &screen->m_pBtnSkin};
    }
    bool anyToolbarButtonEnabled() {
        for (auto* b : toolbar())
            if (*b && (*b)->isEnabled()) return true;
        return false;
    }
    bool allToolbarButtonsEnabled() {
        for (auto* b : toolbar())
            if (!*b || !(*b)->isEnabled()) return false;
        return true;
    }
    // Whether a view is on the main screen at the moment.
    bool onScreen(const plat::ViewPtr& v) const { return v && v->isDescendantOf(screen->view().get()); }

    static bool samePixels(const plat::ImagePtr& a, const plat::ImagePtr& b) {
        if (a == b) return true;
        if (!a || !b || a->pixelWidth() != b->pixelWidth() || a->pixelHeight() != b->pixelHeight()) return false;
        const std::size_t bytes = std::size_t(a->pixelWidth()) * std::size_t(a->pixelHeight()) * 4;
        return std::memcmp(a->pixels(), b->pixels(), bytes) == 0;
    }

    testenv::ScopedHome home;
    std::shared_ptr<VellomiViewController> screen;
    std::unique_ptr<VellomiAppDelegate> app;
    std::shared_ptr<plat::Window> window;
};

// One page kind as the main screen sees it.
struct PageKind {
    const char* name;
    std::shared_ptr<plat::Button> VellomiViewController::*button;
    std::function<plat::ViewPtr(VellomiViewController&)> pageView;
    std::function<std::shared_ptr<plat::View>(VellomiViewController&)> okButton, cancelButton;
    // Changes what the page shows, as a user would.
    std::function<void(VellomiViewController&, plat::Window&)> change;
    // Whether the store holds the changed value.
    std::function<bool(CSettingDataHelper&)> stored;
    // Whether the preview processor runs with the changed value.
    std::function<bool(const CImageProcessHelper&)> processed;
};

// A slider moved by the user: the value it reached, then its value-changed actions.
void moveSlider(plat::Slider& s, float v) {
    s.setValue(v);
    s.sendActionsForControlEvent(plat::ControlEvent::ValueChanged);
}

void tapAt(plat::Window& w, const plat::View& v) {
    const plat::Rect r = v.convertRectToView(v.bounds(), nullptr);
    w.tap({r.midX(), r.midY()});
}

void tapSegment(plat::Window& w, plat::SegmentedControl& s, int index) {
    const plat::Rect b = s.bounds();
    const float width = b.size.width / float(s.numberOfSegments());
    w.tap(s.convertPointToView({width * (float(index) + 0.5f), b.midY()}, nullptr));
}

const PageKind kPages[] = {
    {"beauty", &VellomiViewController::m_pBtnSkin,
     [](VellomiViewController& s) { return s.m_pBeautyPage ? s.m_pBeautyPage->view() : nullptr; },
     [](VellomiViewController& s) { return s.m_pBeautyPage->m_pBtnOK; },
     [](VellomiViewController& s) { return s.m_pBeautyPage->m_pBtnClose; },
     [](VellomiViewController& s, plat::Window&) {
         moveSlider(*s.m_pBeautyPage->m_pFaceSmoothSlider, 0.37f);  // snaps down to 0.3
         moveSlider(*s.m_pBeautyPage->m_pBigEyeSlider, 0.2f);
     },
     [](CSettingDataHelper& st) {
         return st.getFloatData(kSettingSkinSmooth) == 0.6f && std::abs(st.getFloatData(kSettingBigEye) - 0.2f / 0.3f) < 1e-6f;
     },
     [](const CImageProcessHelper& p) { return std::abs(p.m_fSmoothSliderStep - 3.0f) < 1e-5f; }},
    {"flash", &VellomiViewController::m_pBtnFlash,
     [](VellomiViewController& s) { return s.m_pFlashPage ? s.m_pFlashPage->view() : nullptr; },
     [](VellomiViewController& s) { return s.m_pFlashPage->m_pBtnOK; },
     [](VellomiViewController& s) { return s.m_pFlashPage->m_pBtnCancel; },
     [](VellomiViewController& s, plat::Window& w) { tapSegment(w, *s.m_pFlashPage->m_pFlashSegment, int(kFlashStrong)); },
     [](CSettingDataHelper& st) { return st.getIntData(kSettingFlashStrength) == kFlashStrong; },
     [](const CImageProcessHelper& p) { return p.m_bFlash && p.m_nFlashStrength == 2; }},
    {"filter", &VellomiViewController::m_pBtnFilter,
     [](VellomiViewController& s) { return s.m_pFilterPage ? s.m_pFilterPage->view() : nullptr; },
     [](VellomiViewController& s) { return s.m_pFilterPage->m_pBtnOK; },
     [](VellomiViewController& s) { return s.m_pFilterPage->m_pBtnClose; },
     [](VellomiViewController& s, plat::Window& w) { tapAt(w, *s.m_pFilterPage->m_pBtnBW); },
     [](CSettingDataHelper& st) { return st.getIntData(kSettingFilterType) == kFilterBW; },
     [](const CImageProcessHelper& p) { return p.m_nFilterType == kFilterBW; }},
};

TEST_F(SlideUpPagesTest, EachButtonSlidesItsPageInOverTheScreenWithTheToolbarOff) {
    for (const PageKind& kind : kPages) {
        SCOPED_TRACE(kind.name);
        tap(screen.get()->*kind.button);
        const plat::ViewPtr page = kind.pageView(*screen);
        ASSERT_TRUE(page);
        EXPECT_EQ(page->superview(), screen->view().get());
        EXPECT_EQ(screen->view()->subviews().back(), page);  // over the photo and the toolbar
        EXPECT_FLOAT_EQ(page->frame().maxY(), plat::Window::kScreenHeight);
        EXPECT_FALSE(anyToolbarButtonEnabled());
        EXPECT_EQ(screen->m_pBtnCompare->alpha(), 0.0f);


        advance(CMainSubPageParent::kSlideDuration + 0.05);
        snapshot(std::string("main_screen_") + kind.name + "_page.png");

        tap(kind.cancelButton(*screen));
        advance(CMainSubPageParent::kSlideDuration + 0.05);
        EXPECT_FALSE(onScreen(page));
        EXPECT_TRUE(allToolbarButtonsEnabled());
        EXPECT_EQ(screen->m_pBtnCompare->alpha(), 1.0f);
        // Kept after it slid out, until its kind opens again.
        EXPECT_EQ(kind.pageView(*screen), page);
    }
}

TEST_F(SlideUpPagesTest, OkStoresThePageAndRunsThePreviewAgain) {
    for (const PageKind& kind : kPages) {
        SCOPED_TRACE(kind.name);
        const plat::ImagePtr before = screen->m_pImageView->image();
        const auto lastWorker = screen->m_pProcessingThread;
        tap(screen.get()->*kind.button);
        const plat::ViewPtr page = kind.pageView(*screen);
        ASSERT_TRUE(page);
        advance(CMainSubPageParent::kSlideDuration + 0.05);
        kind.change(*screen, *window);
        EXPECT_FALSE(kind.stored(*screen->m_pSettingDataHelper));  // only OK stores

        tap(kind.okButton(*screen));
        EXPECT_TRUE(kind.stored(*screen->m_pSettingDataHelper));
        EXPECT_NE(screen->m_pProcessingThread, lastWorker);
        EXPECT_TRUE(screen->m_pBtnCompare->isHidden());
        finishProcessing();
        advance(CMainSubPageParent::kSlideDuration + 0.05);
        EXPECT_FALSE(onScreen(page));
        EXPECT_TRUE(kind.processed(*screen->m_pImgProcesser));
        EXPECT_FALSE(samePixels(screen->m_pImageView->image(), before));
        EXPECT_EQ(screen->m_pImageView->image(), screen->m_pResultImage);
        EXPECT_FALSE(screen->m_pBtnCompare->isHidden());
        EXPECT_EQ(screen->m_pBtnCompare->alpha(), 1.0f);
        EXPECT_TRUE(allToolbarButtonsEnabled());
        snapshot(std::string("main_screen_") + kind.name + "_applied.png");
    }
    EXPECT_EQ(screen->m_pBtnFlash->title(), "Strong");
    EXPECT_EQ(screen->m_pBtnFilter->title(), "B&W");
    EXPECT_FALSE(screen->m_bCheckFlashChange);  // the filter apply came last

    // A page opened again shows what was stored.
    tap(screen->m_pBtnSkin);
    EXPECT_FLOAT_EQ(screen->m_pBeautyPage->m_pFaceSmoothSlider->value(), 0.3f);
    EXPECT_FLOAT_EQ(screen->m_pBeautyPage->m_pBigEyeSlider->value(), 0.2f);
    advance(CMainSubPageParent::kSlideDuration);  // it takes touches once it has slid in
    tap(screen->m_pBeautyPage->m_pBtnClose);
    advance(0.3);
    tap(screen->m_pBtnFlash);
    EXPECT_EQ(screen->m_nLastFlashSetting, int(kFlashStrong));
    EXPECT_EQ(screen->m_pFlashPage->m_pFlashSegment->selectedSegmentIndex(), int(kFlashStrong));
    advance(CMainSubPageParent::kSlideDuration);  // it takes touches once it has slid in
    tap(screen->m_pFlashPage->m_pBtnOK);
    EXPECT_FALSE(screen->m_bCheckFlashChange);  // the same strength again
    finishProcessing();
}

TEST_F(SlideUpPagesTest, CancelKeepsTheStoreAndThePhoto) {
    for (const PageKind& kind : kPages) {
        SCOPED_TRACE(kind.name);
        const plat::ImagePtr before = screen->m_pImageView->image();
        const auto worker = screen->m_pProcessingThread;
        const std::string flashTitle = screen->m_pBtnFlash->title(), filterTitle = screen->m_pBtnFilter->title();
        tap(screen.get()->*kind.button);
        const plat::ViewPtr page = kind.pageView(*screen);
        ASSERT_TRUE(page);
        advance(CMainSubPageParent::kSlideDuration);  // it takes touches once it has slid in
        kind.change(*screen, *window);
        tap(kind.cancelButton(*screen));
        // The buttons come back at once; the page leaves after its slide.
        EXPECT_TRUE(allToolbarButtonsEnabled());
        EXPECT_TRUE(onScreen(page));
        advance(CMainSubPageParent::kSlideDuration + 0.05);
        EXPECT_FALSE(onScreen(page));

        EXPECT_FALSE(kind.stored(*screen->m_pSettingDataHelper));
        EXPECT_EQ(screen->m_pProcessingThread, worker);
        EXPECT_EQ(screen->m_pImageView->image(), before);
        EXPECT_FALSE(screen->m_pBtnCompare->isHidden());
        EXPECT_EQ(screen->m_pBtnFlash->title(), flashTitle);
        EXPECT_EQ(screen->m_pBtnFilter->title(), filterTitle);
    }
    CSettingDataHelper& st = *screen->m_pSettingDataHelper;
    EXPECT_EQ(st.getFloatData(kSettingSkinSmooth), 0.0f);
    EXPECT_EQ(st.getIntData(kSettingFlashStrength), kFlashNormal);
    EXPECT_EQ(st.getIntData(kSettingFilterType), kFilterNoEffect);
}

TEST_F(SlideUpPagesTest, PressingAgainWhileThePageSlidesOutReplacesIt) {
    // The callback gives the buttons back before the slide ends, so the next press can come
    // while the old page is still on screen.
    tap(screen->m_pBtnSkin);
    const auto firstBeauty = screen->m_pBeautyPage;
    advance(CMainSubPageParent::kSlideDuration);  // it takes touches once it has slid in
    tap(firstBeauty->m_pBtnClose);
    tap(screen->m_pBtnSkin);
    ASSERT_NE(screen->m_pBeautyPage, firstBeauty);
    EXPECT_FALSE(onScreen(firstBeauty->view()));
    EXPECT_TRUE(onScreen(screen->m_pBeautyPage->view()));
    advance(CMainSubPageParent::kSlideDuration);  // it takes touches once it has slid in
    tap(screen->m_pBeautyPage->m_pBtnClose);

    tap(screen->m_pBtnFlash);
    std::weak_ptr<CFlashPageViewController> firstFlash = screen->m_pFlashPage;
    const plat::ViewPtr firstFlashView = screen->m_pFlashPage->view();
    const auto firstCancel = screen->m_pFlashPage->m_pBtnCancel;
    advance(CMainSubPageParent::kSlideDuration);  // it takes touches once it has slid in
    tap(firstCancel);
    tap(screen->m_pBtnFlash);
    EXPECT_TRUE(firstFlash.expired());
    // The earlier flash page's view leaves by itself; its buttons no longer reach anything.
    firstCancel->sendActionsForControlEvent(plat::ControlEvent::TouchUpInside);
    EXPECT_FALSE(allToolbarButtonsEnabled());
    advance(CMainSubPageParent::kSlideDuration + 0.05);
    EXPECT_FALSE(onScreen(firstFlashView));
    EXPECT_TRUE(onScreen(screen->m_pFlashPage->view()));
    tap(screen->m_pFlashPage->m_pBtnCancel);
    advance(0.3);
    EXPECT_TRUE(allToolbarButtonsEnabled());
}

// On the desktop each page answers Esc as its Cancel button and Enter as its OK button.
TEST_F(SlideUpPagesTest, EscCancelsAndEnterAppliesEachPage) {
    for (const PageKind& kind : kPages) {
        SCOPED_TRACE(kind.name);
        tap(screen.get()->*kind.button);
        advance(CMainSubPageParent::kSlideDuration);
        const plat::ViewPtr cancelled = kind.pageView(*screen);
        kind.change(*screen, *window);
        EXPECT_TRUE(window->handleKey({plat::Key::Escape}));
        advance(CMainSubPageParent::kSlideDuration + 0.05);
        EXPECT_FALSE(onScreen(cancelled));
        EXPECT_FALSE(kind.stored(*screen->m_pSettingDataHelper));
        EXPECT_TRUE(allToolbarButtonsEnabled());

        tap(screen.get()->*kind.button);
        advance(CMainSubPageParent::kSlideDuration);
        kind.change(*screen, *window);
        EXPECT_TRUE(window->handleKey({plat::Key::Return}));
        EXPECT_TRUE(kind.stored(*screen->m_pSettingDataHelper));
        finishProcessing();
        advance(CMainSubPageParent::kSlideDuration + 0.05);
        EXPECT_FALSE(onScreen(kind.pageView(*screen)));
        // With no page up, the keys press nothing on the main screen.
        EXPECT_FALSE(window->handleKey({plat::Key::Escape}));
        EXPECT_FALSE(window->handleKey({plat::Key::Return}));
    }
}

// The clicks after the first of a double- or triple-click come while what the first opened is
// still sliding in under the pointer: they reach none of its buttons, so the page or sheet
// stays open as it arrived, untouched.
TEST_F(SlideUpPagesTest, FurtherClicksOfAMultipleClickDoNotLandOnWhatTheFirstOpened) {
    struct Case {
        const char* name;
        std::shared_ptr<plat::Button> VellomiViewController::*button;
        int clicks;
        std::function<bool(VellomiViewController&)> openAndUntouched;
    } cases[] = {
        {"double-click on Flash", &VellomiViewController::m_pBtnFlash, 2,
         [](VellomiViewController& s) {
             return s.m_pFlashPage && s.m_pFlashPage->view()->isDescendantOf(s.view().get()) &&
                    s.m_pFlashPage->view()->frame().maxY() == plat::Window::kScreenHeight;
         }},
        {"triple-click on Beauty", &VellomiViewController::m_pBtnSkin, 3,
         [](VellomiViewController& s) {
             return s.m_pBeautyPage && s.m_pBeautyPage->view()->isDescendantOf(s.view().get()) &&
                    s.m_pBeautyPage->m_pBigEyeSlider->value() == 0.0f &&
                    s.m_pBeautyPage->m_pFaceSmoothSlider->value() == 0.0f;
         }},
        {"double-click on Photos", &VellomiViewController::m_pBtnImport, 2,
         [](VellomiViewController&) { return plat::topActionSheet() != nullptr; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const plat::Rect r = (screen.get()->*c.button)->convertRectToView((screen.get()->*c.button)->bounds(), nullptr);
        for (int click = 1; click <= c.clicks; ++click) {
            window->tap({r.midX(), r.midY()}, click);
            advance(0.1);  // a quick hand
        }
        advance(0.3);
        EXPECT_TRUE(c.openAndUntouched(*screen));
        // Once there, it answers: Cancel closes it.
        if (auto sheet = plat::topActionSheet()) {
            tap(sheet->buttons().at(std::size_t(sheet->cancelButtonIndex())));
            EXPECT_FALSE(plat::topActionSheet());
        } else {
            tap(c.button == &VellomiViewController::m_pBtnFlash
                    ? std::static_pointer_cast<plat::View>(screen->m_pFlashPage->m_pBtnCancel)
                    : std::static_pointer_cast<plat::View>(screen->m_pBeautyPage->m_pBtnClose));
            advance(CMainSubPageParent::kSlideDuration + 0.05);
            EXPECT_TRUE(allToolbarButtonsEnabled());
        }
    }
}

}  // namespace

// Drawing on demand on the real screen: with a photo shown and nothing happening, nothing asks
// for display, however long the loop runs; the Beauty page's slide is a source of frames until
// it has arrived, and then the frames stop again.
TEST_F(SlideUpPagesTest, IdleScreenAsksForNoFramesAndASlidingPageOnlyWhileItSlides) {
    auto paint = [&] {
        cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 480, 720);
        cairo_t* cr = cairo_create(s);
        cairo_scale(cr, 1.5, 1.5);
        (void)window->takeDirtyRect();
        const bool animating = plat::paintWindow(cr, *window, window->bounds());
        cairo_destroy(cr);
        cairo_surface_destroy(s);
        return animating;
    };
    advance(2);
    (void)window->takeDirtyRect();
    for (int second = 0; second < 10; ++second) {
        advance(1);
        EXPECT_TRUE(window->dirtyRect().isEmpty()) << "after " << second + 1 << " idle seconds";
    }

    tap(screen->m_pBtnSkin);
    ASSERT_TRUE(screen->m_pBeautyPage);
    EXPECT_FALSE(window->dirtyRect().isEmpty());
    int frames = 0;
    for (; frames < 100 && paint(); ++frames) advance(1.0 / 60);
    EXPECT_GE(frames, 12);  // a quarter of a second at 60 frames a second
    EXPECT_LE(frames, 17);
    advance(1);
    (void)window->takeDirtyRect();
    advance(5);
    EXPECT_TRUE(window->dirtyRect().isEmpty());
}
