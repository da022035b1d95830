/*
 * Opens the preview page on a sample photo and a grey copy of it, then checks comparing, toggling,
 * zooming and closing. Input comes as touches on the fixture's window or as direct calls to the
 * page's handlers. A test gets its page from openPage, which hands over both pictures, the parent
 * and the delegate before the page is opened. Because time moves on only through advance, a test
 * can look at the state right after an action and again once the animation is over.
 */
#include "app/pages/PreviewViewController.h"

#include "app/pages/PageTestSupport.h"

using namespace pagetest;

namespace {

struct PreviewCalls : CPreviewViewControllerDelegate {
    int closes = 0;
    void doneCloseView() override { ++closes; }
};

// The photo in grey: a "processed" picture that is plainly different.
plat::ImagePtr greyCopy(const plat::Image& img) {
    // Four bytes per pixel with no row padding. The sizes are widened before multiplying so that
    // the product is not computed in int.
    std::vector<std::uint8_t> px(img.pixels(), img.pixels() + std::size_t(img.pixelWidth()) * std::size_t(img.pixelHeight()) * 4);
    for (std::size_t i = 0; i < px.size(); i += 4) {
        // The weights add up to 1000, so the result stays within 0 to 255: (200, 100, 50) gives
        // 124200 / 1000 = 124.
        const auto l = std::uint8_t((px[i] * 299 + px[i + 1] * 587 + px[i + 2] * 114) / 1000);
        // The fourth byte, alpha, keeps its value. Equal red, green and blue are what the held
        // snapshot is tested for.
        px[i] = px[i + 1] = px[i + 2] = l;
    }
    return plat::Image::fromRGBA(img.pixelWidth(), img.pixelHeight(), std::move(px));
}

// Searches depth first, the view itself before its subviews, and returns the first button met or
// null. A button placed earlier in the page's tree would be found instead of the compare control.
plat::Button* findButton(plat::View& v) {
    if (auto* b = dynamic_cast<plat::Button*>(&v)) return b;
    for (auto& s : v.subviews())
        if (auto* b = findButton(*s)) return b;
    return nullptr;
}

class PreviewPageTest : public PageTest {
protected:
    void SetUp() override {
        PageTest::SetUp();
        // The skip returns from SetUp at once, so greyCopy below never dereferences a null photo.
        if (!photo()) GTEST_SKIP() << "no sample portrait at " OMBRIX_SHARED_DATA_DIR "/sample/astronaut.png";
        processed = greyCopy(*photo());
    }
    std::shared_ptr<CPreviewViewController> openPage(CPreviewViewControllerDelegate* d = nullptr) {
        auto page = std::make_shared<CPreviewViewController>();
        page->m_pOriImg = photo();
        page->m_pProcessedImg = processed;
        page->m_pParent = main.get();
        // Without an argument the page reports to the fixture's own counter. A delegate passed in
        // has to live as long as the page may call it.
        page->delegate = d ? d : &calls;
        open(page);
        return page;
    }
    std::string title(const CPreviewViewController& p) const { return p.m_pNavigationItem->title; }
    plat::ImagePtr processed;
    PreviewCalls calls;
};

TEST_F(PreviewPageTest, HoldingTheCompareControlShowsTheProcessedPicture) {
    auto page = openPage();
    ASSERT_NE(page->m_pNavigationItem, nullptr);
    EXPECT_EQ(page->m_pPreviewImageView->image(), photo());
    EXPECT_TRUE(page->m_bShowOriImg);
    EXPECT_EQ(title(*page), plat::localizedString("ID_PREVIEW_BEFORE"));
    EXPECT_FLOAT_EQ(page->m_pLabelCompare->alpha(), 1);
    advance(0.3);
    ASSERT_TRUE(snapshotWindow("page_preview_before"));

    plat::Button* compare = findButton(*page->view());
    ASSERT_NE(compare, nullptr);
    window->touchDown(1, centreOf(*compare));
    EXPECT_EQ(page->m_pPreviewImageView->image(), processed);
    EXPECT_EQ(title(*page), plat::localizedString("ID_PREVIEW_AFTER"));
    EXPECT_FLOAT_EQ(page->m_pLabelCompare->alpha(), 0);
    plat::ImagePtr held = snapshotWindow("page_preview_after");
    ASSERT_TRUE(held);
    // Two equalities are enough: red equals green and green equals blue. The sample has to be
    // taken before touchUp, while the grey picture is on screen.
    const std::uint8_t* p = pixel(*held, 160, 300);  // the suit, grey while held
    EXPECT_EQ(p[0], p[1]);
    EXPECT_EQ(p[1], p[2]);

    window->touchUp(1);
    EXPECT_EQ(page->m_pPreviewImageView->image(), photo());
    EXPECT_EQ(title(*page), plat::localizedString("ID_PREVIEW_BEFORE"));
    EXPECT_TRUE(page->m_bShowOriImg) << "press and release leave the toggle alone";

    // A finger that slides off the control before lifting also brings the unprocessed one back.
    window->touchDown(1, centreOf(*compare));
    window->touchMove(1, {20, 200});
    window->touchUp(1);
    EXPECT_EQ(page->m_pPreviewImageView->image(), photo());
}

TEST_F(PreviewPageTest, TheToggleFlipsWithoutTouchingTheTitle) {
    auto page = openPage();
    page->doCompare();
    EXPECT_FALSE(page->m_bShowOriImg);
    EXPECT_EQ(page->m_pPreviewImageView->image(), processed);
    // The title still says "before" although the processed picture is showing; only holding the
    // control changes it.
    EXPECT_EQ(title(*page), plat::localizedString("ID_PREVIEW_BEFORE"));
    EXPECT_FLOAT_EQ(page->m_pLabelCompare->alpha(), 0);
    page->doCompare();
    EXPECT_EQ(page->m_pPreviewImageView->image(), photo());
}

TEST_F(PreviewPageTest, ZoomEndSetsTheInsetsByScale) {
    auto page = openPage();
    plat::ScrollView& sv = *page->m_pScrollView;
    struct Case {
        float scale;
        plat::EdgeInsets insets;
    };
    // The unzoomed case stands between two zoomed ones, so the insets must be cleared and then set
    // again. 1.01 shows that the smallest step above 1 already counts as zoomed.
    for (const Case& c : {Case{1.01f, {44, -15, 44, 0}}, Case{1.0f, {0, 0, 0, 0}}, Case{2.5f, {44, -15, 44, 0}}}) {
        page->scrollViewDidEndZooming(&sv, page->m_pPreviewImageView.get(), c.scale);
        const plat::EdgeInsets got = sv.contentInset();
        EXPECT_EQ(got.top, c.insets.top) << c.scale;
        EXPECT_EQ(got.left, c.insets.left) << c.scale;
        EXPECT_EQ(got.bottom, c.insets.bottom) << c.scale;
        EXPECT_EQ(got.right, c.insets.right) << c.scale;
        EXPECT_FLOAT_EQ(sv.zoomScale(), c.scale);
    }
    EXPECT_FALSE(sv.delaysContentTouches);
    EXPECT_FALSE(sv.canCancelContentTouches);
}

TEST_F(PreviewPageTest, APinchZoomsThePictureAndSettlesTheInsets) {
    auto page = openPage();
    plat::ScrollView& sv = *page->m_pScrollView;
    EXPECT_EQ(page->viewForZoomingInScrollView(&sv), page->m_pPreviewImageView);
    const plat::Point c = centreOf(sv);
    // The fingers go from 60 to 120 points apart, a ratio of 2, so the bound of 1.5 below leaves
    // room for how the gesture is tracked.
    window->touchDown(1, {c.x - 30, c.y});
    window->touchDown(2, {c.x + 30, c.y});
    window->touchMove(1, {c.x - 60, c.y});
    window->touchMove(2, {c.x + 60, c.y});
    window->touchUp(1);
    window->touchUp(2);
    EXPECT_GT(sv.zoomScale(), 1.5f);
    EXPECT_LE(sv.zoomScale(), sv.maximumZoomScale());
    EXPECT_EQ(sv.contentInset().top, 44);
    EXPECT_EQ(sv.contentInset().left, -15);
    advance(0.3);
    ASSERT_TRUE(snapshotWindow("page_preview_zoomed"));

    // Pinching back in to the smallest scale drops the insets.
    window->touchDown(1, {c.x - 80, c.y});
    // From 160 to 10 points apart is a sixteenth, far below the smallest scale, so the zoom has to
    // stop at exactly 1.
    window->touchDown(2, {c.x + 80, c.y});
    window->touchMove(1, {c.x - 5, c.y});
    window->touchMove(2, {c.x + 5, c.y});
    window->touchUp(1);
    window->touchUp(2);
    EXPECT_FLOAT_EQ(sv.zoomScale(), 1.0f);
    EXPECT_EQ(sv.contentInset().top, 0);
}

TEST_F(PreviewPageTest, DoneTellsTheDelegateAndSlidesOut) {
    auto page = openPage();
    ASSERT_NE(page->m_pBtnDone, nullptr);
    const plat::Rect r = page->m_pNavigationBar->rightButtonRect();
    window->tap(page->m_pNavigationBar->convertPointToView({r.midX(), r.midY()}, nullptr));
    EXPECT_EQ(calls.closes, 1);
    // The frame takes its final place at once, while the view leaves its parent only after the
    // animation time.
    EXPECT_FLOAT_EQ(page->view()->frame().origin.y, 480);
    advance(0.3);
    EXPECT_EQ(page->view()->superview(), nullptr);

    // The base class can be used as it is, so its callback is optional. The fixture's count must
    // stay at 1 because this page reports elsewhere.
    CPreviewViewControllerDelegate silent;
    auto quiet = openPage(&silent);
    quiet->doDone();
    advance(0.3);
    EXPECT_EQ(quiet->view()->superview(), nullptr);
    EXPECT_EQ(calls.closes, 1);
}

}  // namespace
