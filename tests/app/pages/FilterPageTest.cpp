/*
 * Checks that the filter page keeps its marks, its selected button and the stored filter number in
 * step, and that the swatch pictures agree with the filters. One number serves as the index of the
 * flag and of the button and as the stored value. Pressing a button moves the flag, releasing
 * inside it also moves the selected look, and OK stores the flagged filter, while closing stores
 * nothing. The last test needs no page: it runs the image filters directly on the plain swatch.
 */
#include "app/pages/FilterPageViewController.h"

#include "app/pages/PageTestSupport.h"

#include <algorithm>
#include <cstdlib>

#include "app/bridge/ImageProcessHelper.h"
#include "support/QuietConsole.h"

using namespace pagetest;

namespace {

struct FilterCalls : FilterPageViewControllerDelegate {
    std::vector<std::string> calls;
    void doneApplyFilterPageSetting() override { calls.push_back("apply"); }
    void doneCloseFilterPageView() override { calls.push_back("close"); }
};

class FilterPageTest : public PageTest {
protected:
    // Without an argument the page reports to the fixture's recorder; a test passes its own
    // delegate to try one that ignores the calls.
    std::shared_ptr<CFilterPageViewController> openPage(FilterPageViewControllerDelegate* d = nullptr) {
        auto page = std::make_shared<CFilterPageViewController>();
        page->m_pParent = main.get();
        page->delegate = d ? d : &calls;
        open(page);
        return page;
    }
    // Gives the index of the one flag that is set, -1 if none is and -2 if several are, so a mark
    // left behind cannot pass for a valid filter.
    static int only(const std::array<bool, CFilterPageViewController::kFilterCount>& flags) {
        int found = -1;
        for (std::size_t i = 0; i < flags.size(); ++i)
            if (flags[i]) {
                if (found >= 0) return -2;  // more than one
                found = int(i);
            }
        return found;
    }
    // Reads the look of the buttons instead of the flags, because the two differ after a press
    // that is released elsewhere.
    static int selectedButton(const CFilterPageViewController& page) {
        int found = -1;
        const auto buttons = page.filterButtons();
        for (std::size_t i = 0; i < buttons.size(); ++i)
            if (buttons[i]->isSelected()) found = found < 0 ? int(i) : -2;
        return found;
    }
    FilterCalls calls;
};

TEST_F(FilterPageTest, LoadingMarksTheStoredFilterAndSetsEveryCaption) {
    EXPECT_TRUE(main->store->setIntData(kSettingFilterType, kFilterSepia2));
    auto page = openPage();
    EXPECT_EQ(only(page->filterFlags()), 8);
    // The same mark is read once through the array, at index 8, and once through its named member,
    // which ties the array's order to the members.
    EXPECT_TRUE(page->m_bSepia2);
    EXPECT_EQ(selectedButton(*page), 8);
    EXPECT_EQ(page->m_plblNonEffect->text(), plat::localizedString("ID_FILTER_NO_EFFECT"));
    EXPECT_EQ(page->m_plblSharp->text(), plat::localizedString("ID_FILTER_VIVID"));
    EXPECT_EQ(page->m_plblBW->text(), plat::localizedString("ID_FILTER_BW"));
    EXPECT_EQ(page->m_pTitle->text(), plat::localizedString("ID_FILTER_PAGE_TITLE"));
    EXPECT_EQ(page->m_pBtnClose->title(), plat::localizedString("ID_VELLOMI_CANCEL"));
    for (plat::Button* b : page->filterButtons()) {
        ASSERT_NE(b, nullptr);
        EXPECT_NE(b->image(), nullptr);
        // Compares the picture objects, so a button that used its normal picture for the selected
        // state as well would fail.
        EXPECT_NE(b->image(plat::ControlState::Selected), b->image());
    }
    photoView->setImage(photo());
    advance(0.3);
    ASSERT_TRUE(snapshotWindow("page_filter"));
}

TEST_F(FilterPageTest, EachButtonStoresItsFilterType) {
    for (int type = 0; type < CFilterPageViewController::kFilterCount; ++type) {
        calls.calls.clear();
        // From the second round on, the page opens with the previous round's filter marked, so the
        // checks after the tap also show that the old mark was cleared.
        auto page = openPage();
        tap(*page->filterButtons()[std::size_t(type)]);
        EXPECT_EQ(only(page->filterFlags()), type);
        EXPECT_EQ(selectedButton(*page), type);
        tap(*page->m_pBtnOK);
        EXPECT_EQ(main->store->getIntData(kSettingFilterType), std::uint32_t(type));
        EXPECT_EQ(calls.calls, std::vector<std::string>{"apply"});
        advance(0.3);
        EXPECT_EQ(page->view()->superview(), nullptr);
    }
}

TEST_F(FilterPageTest, APressReleasedOutsideMarksThatFilterWithoutSelectingIt) {
    EXPECT_TRUE(main->store->setIntData(kSettingFilterType, kFilterWarm));
    auto page = openPage();
    plat::Button& cold = *page->m_pBtnCold;
    window->touchDown(1, centreOf(cold));
    EXPECT_TRUE(cold.isHighlighted());
    // The mark moves as soon as the finger goes down, before any release.
    EXPECT_EQ(only(page->filterFlags()), int(kFilterCold));
    window->touchMove(1, {300, 10});
    window->touchUp(1);
    EXPECT_EQ(only(page->filterFlags()), int(kFilterCold));
    EXPECT_EQ(selectedButton(*page), int(kFilterWarm)) << "the selected look still shows the earlier filter";
    tap(*page->m_pBtnOK);
    // OK goes by the flag, not by the selected look: Cold is stored although the Warm button still
    // looks selected.
    EXPECT_EQ(main->store->getIntData(kSettingFilterType), std::uint32_t(kFilterCold));
}

TEST_F(FilterPageTest, OkWithTheStoredFilterStillMarkedRewritesIt) {
    EXPECT_TRUE(main->store->setIntData(kSettingFilterType, kFilterLomo3));
    auto page = openPage();
    // The value will not change, so only the file's return can show that OK wrote it.
    std::filesystem::remove(main->store->dataFilePath("Setting.plist"));
    tap(*page->m_pBtnOK);
    EXPECT_EQ(main->store->getIntData(kSettingFilterType), std::uint32_t(kFilterLomo3));
    EXPECT_TRUE(std::filesystem::exists(main->store->dataFilePath("Setting.plist")));
}

TEST_F(FilterPageTest, AStoredNumberOutsideTheFiltersMarksNothingAndOkKeepsIt) {
    EXPECT_TRUE(main->store->setIntData(kSettingFilterType, 12));
    auto page = openPage();
    // The filters run from 0 to 11, so 12 is the first number past the end. It must leave all
    // flags clear and not be used as an index.
    EXPECT_EQ(only(page->filterFlags()), -1);
    EXPECT_EQ(selectedButton(*page), -1);
    tap(*page->m_pBtnOK);
    // With no flag set OK has no filter to store, so the number stays at 12, yet the page still
    // reports "apply".
    EXPECT_EQ(main->store->getIntData(kSettingFilterType), 12u);
    EXPECT_EQ(calls.calls, std::vector<std::string>{"apply"});
}

TEST_F(FilterPageTest, CloseNeverChangesTheStoredFilter) {
    FilterPageViewControllerDelegate silent;  // implements neither method
    auto page = openPage(&silent);
    tap(*page->m_pBtnBW);
    tap(*page->m_pBtnClose);
    // The tap had marked another filter, but that mark lives only in the page and is lost with it.
    EXPECT_EQ(main->store->getIntData(kSettingFilterType), std::uint32_t(kFilterNoEffect));
    EXPECT_FLOAT_EQ(page->view()->frame().origin.y, 480);
    advance(0.3);
    EXPECT_EQ(page->view()->superview(), nullptr);

    // Marking by code: an index outside the filters clears every mark.
    auto again = openPage();
    again->setHighlightBtn(3);
    EXPECT_TRUE(again->m_pBtnLomo3->isHighlighted());
    // An index out of range still clears the flags and the selected look; it is not simply
    // ignored.
    again->selectButton(99);
    EXPECT_EQ(only(again->filterFlags()), -1);
    EXPECT_EQ(selectedButton(*again), -1);
    again->pressUpBtn(again->m_pBtnOK.get());  // not a filter button: nothing
    EXPECT_EQ(only(again->filterFlags()), -1);
}

}  // namespace

TEST(FilterSwatches, EachShowsItsFilterOnTheSwatchPicture) {
    // The swatches are the plain swatch run through the bridge's colour filter (no face, no
    // flash): a filter changed without making its swatch again shows here.
    const char* names[] = {"none", "lomo1", "lomo2", "lomo3", "lomo4", "warm",
                           "cold", "sepia1", "sepia2", "sepia3", "bw", "vivid"};
    const plat::ImagePtr plain = plat::Image::decodeFile(std::string(OMBRIX_BUNDLE_DIR) + "/pages/filter_none.png");
    ASSERT_TRUE(plain);
    const std::vector<std::string> noPoints;
    // Starts at 1 because 0 is the plain swatch itself, the input of every other filter.
    for (int type = 1; type < 12; ++type) {
        CImageProcessHelper bridge(plain, nullptr, &noPoints, 1.0f, false, false);
        bridge.m_bFlash = false;
        bridge.m_nFilterType = std::uint32_t(type);
        const plat::ImagePtr expected = testsupport::quietly([&] { return bridge.getProcessedImg(false); });
        const plat::ImagePtr swatch =
            plat::Image::decodeFile(std::string(OMBRIX_BUNDLE_DIR) + "/pages/filter_" + names[type] + ".png");
        ASSERT_TRUE(expected && swatch) << names[type];
        ASSERT_EQ(swatch->pixelWidth(), expected->pixelWidth()) << names[type];
        // Holds the largest difference found in one byte, not a sum: a difference of 1 in every
        // byte passes, while a single byte that is 2 off fails.
        int off = 0;
        const std::size_t n = std::size_t(swatch->pixelWidth()) * std::size_t(swatch->pixelHeight()) * 4;
        for (std::size_t i = 0; i < n; ++i) off = std::max(off, std::abs(swatch->pixels()[i] - expected->pixels()[i]));
        EXPECT_LE(off, 1) << names[type] << " swatch is not its filter's result";
    }
}
