/*
 * Checks the flash page, whose three-segment control stands for the stored strength: the segment's
 * index is the number stored. The page opens on the stored strength, a tap on a segment changes
 * only the control, OK writes the index and reports "apply", and Cancel reports "close" without
 * writing. Pages are opened and slid in before they are tapped, and the clock must run on after
 * closing before the view leaves its superview.
 */
#include "app/pages/FlashPageViewController.h"

#include "app/pages/PageTestSupport.h"

using namespace pagetest;

namespace {

struct FlashCalls : FlashPageViewControllerDelegate {
    std::vector<std::string> calls;
    void doneApplyFlash() override { calls.push_back("apply"); }
    void doneCloseFlashPageView() override { calls.push_back("close"); }
};

class FlashPageTest : public PageTest {
protected:
    std::shared_ptr<CFlashPageViewController> openPage() {
        auto page = std::make_shared<CFlashPageViewController>();
        page->m_pParent = main.get();
        page->delegate = &calls;
        open(page);
        return page;
    }
    // A tap in the middle of one of the control's segments.
    void tapSegment(plat::SegmentedControl& s, int index) {
        // The segments are taken as equally wide, and the half step aims at the middle of one: in
        // a control 300 wide, index 2 gives 100 * 2.5 = 250. The point is then converted to window
        // coordinates, which the tap needs.
        const plat::Rect b = s.bounds();
        const float w = b.size.width / float(s.numberOfSegments());
        window->tap(s.convertPointToView({w * (float(index) + 0.5f), b.midY()}, nullptr));
    }
    FlashCalls calls;
};

TEST_F(FlashPageTest, OpensOnTheStoredStrengthWithItsTitles) {
    auto page = openPage();
    EXPECT_EQ(page->m_pFlashSegment->selectedSegmentIndex(), int(kFlashNormal));  // the store's default
    // Stops the test here if the count is wrong, since the titles are then read by index.
    ASSERT_EQ(page->m_pFlashSegment->numberOfSegments(), 3u);
    EXPECT_EQ(page->m_pFlashSegment->titleForSegment(0), plat::localizedString("ID_FLASH_OFF"));
    EXPECT_EQ(page->m_pFlashSegment->titleForSegment(2), plat::localizedString("ID_FLASH_STRONG"));
    EXPECT_EQ(page->m_pTitle->text(), plat::localizedString("ID_FLASH_PAGE_TITLE"));
    EXPECT_EQ(page->m_pBtnCancel->title(), plat::localizedString("ID_VELLOMI_CANCEL"));
    EXPECT_FALSE(page->m_bIsInit);
    EXPECT_FLOAT_EQ(page->view()->frame().maxY(), 480);

    photoView->setImage(photo());
    advance(0.3);
    plat::ImagePtr shot = snapshotWindow("page_flash");
    ASSERT_TRUE(shot);
}

TEST_F(FlashPageTest, OkStoresTheTappedSegment) {
    struct Case {
        int segment;
        std::uint32_t stored;
    };
    // The order matters: the store starts at segment 1, so tapping 0, 2 and then 1 changes the
    // value in every round, and no round can pass on a value that was already there.
    for (const Case c : {Case{0, kFlashOff}, Case{2, kFlashStrong}, Case{1, kFlashNormal}}) {
        calls.calls.clear();
        auto page = openPage();
        tapSegment(*page->m_pFlashSegment, c.segment);
        EXPECT_EQ(page->m_pFlashSegment->selectedSegmentIndex(), c.segment);
        // Removed after the tap and before OK, so the file found below can only come from OK.
        std::filesystem::remove(main->store->dataFilePath("Setting.plist"));
        tap(*page->m_pBtnOK);
        EXPECT_EQ(main->store->getIntData(kSettingFlashStrength), c.stored);
        EXPECT_EQ(calls.calls, std::vector<std::string>{"apply"});
        EXPECT_TRUE(std::filesystem::exists(main->store->dataFilePath("Setting.plist")));
        // Longer than the slide out, so the page has left the screen before the next one opens.
        advance(0.3);
        EXPECT_EQ(page->view()->superview(), nullptr);
    }
}

TEST_F(FlashPageTest, OkUntouchedRewritesTheSameValue) {
    EXPECT_TRUE(main->store->setIntData(kSettingFlashStrength, kFlashStrong));
    auto page = openPage();
    EXPECT_EQ(page->m_pFlashSegment->selectedSegmentIndex(), 2);
    std::filesystem::remove(main->store->dataFilePath("Setting.plist"));
    // OK does not compare with the stored value first; it writes the file even when nothing was
    // changed.
    tap(*page->m_pBtnOK);
    EXPECT_EQ(main->store->getIntData(kSettingFlashStrength), std::uint32_t(kFlashStrong));
    EXPECT_TRUE(std::filesystem::exists(main->store->dataFilePath("Setting.plist")));
}

TEST_F(FlashPageTest, CancelLeavesTheStoredStrength) {
    auto page = openPage();
    tapSegment(*page->m_pFlashSegment, 0);
    tap(*page->m_pBtnCancel);
    EXPECT_EQ(calls.calls, std::vector<std::string>{"close"});
    // The tap moved the control to segment 0, but the store still holds its default.
    EXPECT_EQ(main->store->getIntData(kSettingFlashStrength), std::uint32_t(kFlashNormal));
    EXPECT_FLOAT_EQ(page->view()->frame().origin.y, 480);
    advance(0.3);
    EXPECT_EQ(page->view()->superview(), nullptr);
}

TEST_F(FlashPageTest, AStrengthWithoutSegmentIsNotOverwrittenByOk) {
    // The control then shows no segment; OK has nothing to store and must not store "none"
    // as a huge strength.
    EXPECT_TRUE(main->store->setIntData(kSettingFlashStrength, 7));
    // Declared before the page that keeps its address, so it outlives the page variable.
    FlashPageViewControllerDelegate silent;
    auto page = std::make_shared<CFlashPageViewController>();
    page->m_pParent = main.get();
    page->delegate = &silent;
    open(page);
    // The strengths with a segment are 0 to 2, so 7 selects none and the index is -1. Converted to
    // the store's unsigned 32-bit type, that would be 4294967295.
    EXPECT_EQ(page->m_pFlashSegment->selectedSegmentIndex(), -1);
    tap(*page->m_pBtnOK);
    EXPECT_EQ(main->store->getIntData(kSettingFlashStrength), 7u);
    // The page still closes, although OK stored nothing and the delegate ignores the report.
    EXPECT_FLOAT_EQ(page->view()->frame().origin.y, 480);
}

}  // namespace
