/*
 * Opens the beauty page on the fixture's main screen and works it with taps, slider moves and
 * drags, checking its slide animations, its slider grid and what reaches the settings store.
 * Stored values place the sliders on opening, moves snap to the grid, and OK converts the slider
 * values to their stored scales and writes them, while closing leaves the store alone. The page
 * ignores taps until it has slid in, so openPage waits for that unless told otherwise. After OK or
 * close the view stays attached until the slide out ends, so tests advance the clock before they
 * open another page.
 */
#include <array>

#include "app/pages/BeautyPageViewController.h"

#include "app/pages/PageTestSupport.h"

using namespace pagetest;

namespace {

// Since the calls are kept in one list, expecting only "apply" also shows that OK does not report
// a close as well.
struct BeautyCalls : BeautyPageViewControllerDelegate {
    std::vector<std::string> calls;
    void doneCloseBeautyPageView() override { calls.push_back("close"); }
    void doneApplyBeautyPageSetting() override { calls.push_back("apply"); }
};

class BeautyPageTest : public PageTest {
protected:
    // The parent supplies the store that the page reads and writes, so it is set before the page
    // opens. Passing false returns while the page is still sliding in.
    std::shared_ptr<CBeautyPageViewController> openPage(bool waitUntilArrived = true) {
        auto page = std::make_shared<CBeautyPageViewController>();
        page->m_pParent = main.get();
        page->delegate = &calls;
        open(page, waitUntilArrived);
        return page;
    }
    // The order is smoothing, big eye, thin face, skin tone, and tests index the result by it. The
    // values are in the stored scales, not those of the sliders.
    std::array<float, 4> stored() const {
        return {main->store->getFloatData(kSettingSkinSmooth), main->store->getFloatData(kSettingBigEye),
                main->store->getFloatData(kSettingThinFace), main->store->getFloatData(kSettingSkinTone)};
    }
    BeautyCalls calls;
};

TEST_F(BeautyPageTest, ShowsAndClosesWithTheSlideAnimations) {
    auto page = openPage(false);
    plat::View& v = *page->view();
    const float h = v.frame().size.height;
    ASSERT_GT(h, 0);
    // The frame already has its resting place, with the bottom edge at 480, while the slide is
    // still running: the movement is only an animation on the layer.
    EXPECT_FLOAT_EQ(v.frame().origin.y, 480 - h);
    const plat::Animation* in = v.layer().animationForKey("transitionViewAnimation");
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(in->type, "moveIn");
    EXPECT_EQ(in->subtype, "fromTop");
    EXPECT_DOUBLE_EQ(in->duration, 0.25);
    EXPECT_FALSE(in->hasTimingFunction);
    // The cast picks the page's AnimationDelegate base, so both sides of the comparison point to
    // the same subobject.
    EXPECT_EQ(in->delegate.lock().get(), static_cast<plat::AnimationDelegate*>(page.get()));

    // While it slides in, a click (the second of the double-click that opened it) reaches none
    // of its buttons; once it is there, they answer.
    advance(CMainSubPageParent::kSlideDuration - 0.02);
    tap(*page->m_pBtnClose);
    tap(*page->m_pBtnMale);
    EXPECT_TRUE(calls.calls.empty());
    EXPECT_FLOAT_EQ(page->m_pBigEyeSlider->value(), 0);
    advance(0.02);
    tap(*page->m_pBtnClose);
    // The list holds one entry, so neither of the earlier taps was queued and delivered late.
    EXPECT_EQ(calls.calls, std::vector<std::string>{"close"});
    EXPECT_FLOAT_EQ(v.frame().origin.y, 480);
    // The slide out is found by the start of its key; rfind with position 0 matches only there.
    // The flag is needed because the loop would pass without checking anything if no key matched.
    bool slid = false;
    for (auto& [key, a] : v.layer().animations())
        if (key.rfind("moveField", 0) == 0) {
            slid = true;
            EXPECT_DOUBLE_EQ(a.duration, 0.25);
            EXPECT_EQ(a.curve, plat::AnimationCurve::EaseInOut);
        }
    EXPECT_TRUE(slid);
    // The view leaves the main screen once the slide is over, not before.
    advance(0.2);
    // The slide takes 0.25 s: at 0.2 s the view is still attached, and at 0.3 s it has gone.
    EXPECT_EQ(v.superview(), mainView.get());
    advance(0.1);
    EXPECT_EQ(v.superview(), nullptr);
}

TEST_F(BeautyPageTest, ABaseWithoutRemovalSlidesOutAndStays) {
    // A 200-point page (the camera review page's case) rests at 280 and slides to 480.
    struct Plain : CMainSubPageParent {
        Plain() : CMainSubPageParent("") {}
        void loadView() override { setView(std::make_shared<plat::View>(plat::Rect(0, 0, 320, 200))); }
    };
    auto page = std::make_shared<Plain>();
    mainView->addSubview(page->view());
    page->displayView();
    EXPECT_FLOAT_EQ(page->view()->frame().origin.y, 280);
    // With false the view slides below the screen but remains in its superview, so whoever added
    // it still has to remove it.
    page->closeViewAndRemove(false);
    EXPECT_FLOAT_EQ(page->view()->frame().origin.y, 480);
    advance(1.0);
    EXPECT_EQ(page->view()->superview(), mainView.get());
}

TEST_F(BeautyPageTest, SlidersSnapDownToTheirGrid) {
    auto page = openPage();
    struct Case {
        float in, out;
    };
    // Big eye, small face and skin tone share one grid; each band snaps to its lower end.
    const Case shape[] = {{-0.15f, -0.2f}, {0.29f, 0.2f}, {0.3f, 0.3f}, {0.0f, 0.0f}, {-0.05f, -0.1f},
                          {0.1f, 0.1f},    {0.0999f, 0.0f}, {-0.3f, -0.3f}, {-0.2999f, -0.3f}};
    // Down means towards minus infinity, not towards zero: -0.05 becomes -0.1 and -0.2999 becomes
    // -0.3. A value already on the grid, such as 0.3, must stay and not drop a step.
    for (auto* s : {&page->m_pBigEyeSlider, &page->m_pThinFaceSlider, &page->m_pSkinToneSlider})
        for (const Case& c : shape) {
            moveSlider(**s, c.in);
            EXPECT_FLOAT_EQ((*s)->value(), c.out) << c.in;
        }
    // Skin smoothing has its own grid in tenths from 0 to 0.5, without a negative side.
    const Case smooth[] = {{0.05f, 0.0f}, {0.1f, 0.1f}, {0.19f, 0.1f}, {0.45f, 0.4f}, {0.5f, 0.5f}, {0.0f, 0.0f}};
    for (const Case& c : smooth) {
        moveSlider(*page->m_pFaceSmoothSlider, c.in);
        EXPECT_FLOAT_EQ(page->m_pFaceSmoothSlider->value(), c.out) << c.in;
    }
    // Below the lowest band (only reachable by code) the value stays.
    EXPECT_FLOAT_EQ(CBeautyPageViewController::snapShape(-0.31f), -0.31f);
    EXPECT_FLOAT_EQ(CBeautyPageViewController::snapSmooth(-0.01f), -0.01f);
}

TEST_F(BeautyPageTest, ADragOnASliderEndsOnTheGrid) {
    auto page = openPage();
    plat::Slider& s = *page->m_pBigEyeSlider;
    const plat::Point c = centreOf(s);
    window->drag(c, {c.x + s.bounds().size.width * 0.37f, c.y});
    const float v = s.value();
    EXPECT_GT(v, 0.0f);
    // A grid value snaps to itself, so this equality holds only if the value left by the drag was
    // already snapped. The exact landing place does not matter.
    EXPECT_FLOAT_EQ(v, CBeautyPageViewController::snapShape(v)) << "a drag leaves the slider off the grid";
    // The drag alone stores nothing.
    EXPECT_FLOAT_EQ(main->store->getFloatData(kSettingBigEye), 0.0f);
}

// A click on a grid value's place on the drawn track (where the thumb stands at that value)
// gives that value, on every slider and at both ends.
TEST_F(BeautyPageTest, AClickOnAGridPlaceOfTheTrackGivesThatValue) {
    auto page = openPage();
    for (plat::Slider* s : {page->m_pFaceSmoothSlider.get(), page->m_pBigEyeSlider.get(),
                            page->m_pThinFaceSlider.get(), page->m_pSkinToneSlider.get()}) {
        // Ticks are whole tenths, so -0.3 to 0.3 becomes -3 to 3 and no error builds up from
        // adding 0.1 repeatedly. Rounding is needed because a float product may fall just short of
        // the whole number and would be cut to the wrong tick.
        const int first = int(std::lround(s->minimumValue() * 10)), last = int(std::lround(s->maximumValue() * 10));
        for (int tick = first; tick <= last; ++tick) {
            const float v = float(tick) / 10;
            SCOPED_TRACE(testing::Message() << s->minimumValue() << " to " << s->maximumValue() << ": " << v);
            s->setValue(v);
            // The thumb's place is taken while the slider stands at v, and converted to window
            // coordinates because the tap is given in those.
            const plat::Rect thumb = s->convertRectToView(s->thumbRect(), nullptr);
            // The slider is moved to an end away from v first; otherwise a tap that did nothing
            // would pass.
            s->setValue(tick == last ? s->minimumValue() : s->maximumValue());
            window->tap({thumb.midX(), thumb.midY()});
            EXPECT_FLOAT_EQ(s->value(), v);
        }
    }
}

TEST_F(BeautyPageTest, OkStoresTheSlidersInTheirStoredScales) {
    // The first four fields are slider values, the other four what OK must store. Smoothing is
    // doubled, so 0.5 gives 1.0; eye and face are divided by 0.3, so -0.3 gives -1; tone is also
    // multiplied by 50, so -0.3 gives -50.
    struct Case {
        float smooth, eye, face, tone;
        float sSmooth, sEye, sFace, sTone;
    };
    const Case cases[] = {
        {0.5f, 0.3f, -0.3f, -0.3f, 1.0f, 0.3f / 0.3f, -0.3f / 0.3f, -0.3f / 0.3f * 50.0f},
        {0.3f, 0.0f, 0.1f, 0.1f, 0.6f, 0.0f, 0.1f / 0.3f, 0.1f / 0.3f * 50.0f},
    };
    for (const Case& c : cases) {
        calls.calls.clear();
        auto page = openPage();
        moveSlider(*page->m_pFaceSmoothSlider, c.smooth);
        moveSlider(*page->m_pBigEyeSlider, c.eye);
        moveSlider(*page->m_pThinFaceSlider, c.face);
        moveSlider(*page->m_pSkinToneSlider, c.tone);
        // Removing the file shows that OK itself writes it again; a file left from an earlier
        // write would prove nothing.
        std::filesystem::remove(main->store->dataFilePath("Setting.plist"));
        tap(*page->m_pBtnOK);
        EXPECT_EQ(calls.calls, std::vector<std::string>{"apply"});
        const auto s = stored();
        // These comparisons are exact, so the table spells out the same float steps, such as 0.1f
        // / 0.3f * 50.0f, instead of a rounded decimal.
        EXPECT_EQ(s[0], c.sSmooth);
        EXPECT_EQ(s[1], c.sEye);
        EXPECT_EQ(s[2], c.sFace);
        EXPECT_EQ(s[3], c.sTone);
        EXPECT_TRUE(std::filesystem::exists(main->store->dataFilePath("Setting.plist")));
        // Lets this page leave the screen before the next round opens another.
        advance(0.3);
    }
    EXPECT_FLOAT_EQ(stored()[3], 50.0f / 3.0f);
    EXPECT_FLOAT_EQ(main->store->getFloatData(kSettingSkinTone), 0.1f / 0.3f * 50.0f);
}

TEST_F(BeautyPageTest, PresetsStoreOnlyOnOk) {
    auto page = openPage();
    tap(*page->m_pBtnFemale);
    EXPECT_FLOAT_EQ(page->m_pFaceSmoothSlider->value(), 0.2f);
    EXPECT_FLOAT_EQ(page->m_pThinFaceSlider->value(), -0.2f);
    // The preset has moved the sliders, but the store still holds its four zeros.
    EXPECT_EQ(stored(), (std::array<float, 4>{0, 0, 0, 0}));
    tap(*page->m_pBtnOK);
    const auto s = stored();
    // Smoothing 0.2 is stored doubled, as 0.4. The face value is negative in this preset and keeps
    // its sign, so -0.2 becomes about -0.667.
    EXPECT_EQ(s[0], 0.2f + 0.2f);
    EXPECT_EQ(s[1], 0.2f / 0.3f);
    EXPECT_EQ(s[2], -0.2f / 0.3f);
    EXPECT_EQ(s[3], 0.2f / 0.3f * 50.0f);
    EXPECT_NEAR(s[1], 2.0f / 3.0f, 1e-6f);
    advance(0.3);

    // This page opens on the values just stored, so the Male preset has to replace them: thin face
    // goes from -0.2 back to 0.
    auto again = openPage();
    tap(*again->m_pBtnMale);
    EXPECT_FLOAT_EQ(again->m_pFaceSmoothSlider->value(), 0.1f);
    EXPECT_FLOAT_EQ(again->m_pBigEyeSlider->value(), 0.1f);
    EXPECT_FLOAT_EQ(again->m_pThinFaceSlider->value(), 0.0f);
    tap(*again->m_pBtnReset);
    for (auto* sl : {&again->m_pFaceSmoothSlider, &again->m_pBigEyeSlider, &again->m_pThinFaceSlider,
                     &again->m_pSkinToneSlider})
        EXPECT_FLOAT_EQ((*sl)->value(), 0.0f);
}

TEST_F(BeautyPageTest, CancelDropsTheMovesAndReopeningShowsTheStoredValues) {
    // These are stored scales, so opening has to undo the conversion made by OK: 1.0 halves to
    // 0.5, -1 times 0.3 is -0.3, a third times 0.3 is 0.1, and -50 / 50 * 0.3 is -0.3.
    EXPECT_TRUE(main->store->setFloatData(kSettingSkinSmooth, 1.0f));
    EXPECT_TRUE(main->store->setFloatData(kSettingBigEye, -1.0f));
    EXPECT_TRUE(main->store->setFloatData(kSettingThinFace, 1.0f / 3.0f));
    EXPECT_TRUE(main->store->setFloatData(kSettingSkinTone, -50.0f));
    auto page = openPage();
    EXPECT_FLOAT_EQ(page->m_pFaceSmoothSlider->value(), 0.5f);
    EXPECT_FLOAT_EQ(page->m_pBigEyeSlider->value(), -0.3f);
    EXPECT_FLOAT_EQ(page->m_pThinFaceSlider->value(), 0.1f);
    EXPECT_FLOAT_EQ(page->m_pSkinToneSlider->value(), -0.3f);
    EXPECT_FLOAT_EQ(page->m_pBigEyeSlider->minimumValue(), -0.3f);
    EXPECT_FLOAT_EQ(page->m_pFaceSmoothSlider->maximumValue(), 0.5f);

    tap(*page->m_pBtnFemale);
    moveSlider(*page->m_pSkinToneSlider, 0.3f);
    tap(*page->m_pBtnClose);
    EXPECT_EQ(calls.calls, std::vector<std::string>{"close"});
    // The comparison is exact, so closing may not even write back values that went through the
    // sliders and came out slightly rounded.
    EXPECT_EQ(stored(), (std::array<float, 4>{1.0f, -1.0f, 1.0f / 3.0f, -50.0f}));
}

TEST_F(BeautyPageTest, PresetTitlesComeFromTheLocalisationTable) {
    auto english = openPage();
    EXPECT_EQ(english->m_pBtnFemale->title(), "Female");
    EXPECT_EQ(english->m_pBtnMale->title(), "Male");
    EXPECT_EQ(english->m_pBtnReset->title(), "Reset");
    // Another table gives other titles.
    plat::setDefaultStringsTable(*plat::StringsTable::parse(
        "\"ID_SKIN_FILTER_FEMALE\" = \"Femme\";\n\"ID_SKIN_FILTER_MALE\" = \"Homme\";\n"
        "\"ID_SKIN_FILTER_RESET\" = \"Effacer\";\n"));
    auto page = std::make_shared<CBeautyPageViewController>();
    page->m_pParent = main.get();
    // Asking for the view is enough to build the buttons with their titles; the page is never
    // opened on the screen.
    page->view();
    // The titles are copied so that the bundle's table can be put back before they are compared. A
    // table left in place would change the texts that later tests expect.
    const std::string titles[] = {page->m_pBtnFemale->title(), page->m_pBtnMale->title(), page->m_pBtnReset->title()};
    ASSERT_TRUE(plat::loadDefaultStringsTable(OMBRIX_BUNDLE_DIR));
    EXPECT_EQ(titles[0], "Femme");
    EXPECT_EQ(titles[1], "Homme");
    EXPECT_EQ(titles[2], "Effacer");
}

TEST_F(BeautyPageTest, ShowsItsTextsAndWorksWithoutDelegateMethods) {
    // Declared before the page, which keeps its address, so it is destroyed after the page
    // variable.
    BeautyPageViewControllerDelegate silent;
    auto page = std::make_shared<CBeautyPageViewController>();
    page->m_pParent = main.get();
    page->delegate = &silent;
    open(page);
    EXPECT_EQ(page->m_pTitle->text(), plat::localizedString("ID_SKIN_FILTER_PAGE_TITLE"));
    EXPECT_EQ(page->m_plblSkinTone->text(), plat::localizedString("ID_SKIN_FILTER_SKIN_COLOR"));
    EXPECT_EQ(page->m_pBtnOK->title(), plat::localizedString("ID_VELLOMI_OK"));
    // If a missing entry came back as its own key, the equalities above would still hold; this
    // check would not.
    EXPECT_NE(page->m_pTitle->text(), "ID_SKIN_FILTER_PAGE_TITLE") << "the bundle's table holds the page's texts";
    EXPECT_EQ(page->m_pScrollView->contentSize().height, page->m_pView->frame().size.height);
    ASSERT_NE(page->m_pBigEyeImgView->image(), nullptr);

    photoView->setImage(photo());
    advance(0.3);
    plat::ImagePtr shot = snapshotWindow("page_beauty");
    ASSERT_TRUE(shot);
    // The photo shows above the page; the page's dark panel covers the bottom.
    const std::uint8_t* panel = pixel(*shot, 160, 480 - 5);
    // The three channels together must stay below 270, an average of 90 out of 255, at a point 5
    // above the bottom edge.
    EXPECT_LT(panel[0] + panel[1] + panel[2], 3 * 90);

    moveSlider(*page->m_pBigEyeSlider, 0.2f);
    tap(*page->m_pBtnOK);
    EXPECT_EQ(main->store->getFloatData(kSettingBigEye), 0.2f / 0.3f);
}

}  // namespace
