/*
 * Takes library photos through the main screen into the fitting screen and back. A test picks a
 * photo, lets processing finish, opens the fitting screen, reads or moves its four control points,
 * and may then tap Apply or Cancel on the toolbar. What counts is the state the main screen is
 * left in: feature points, processor, result image and manual-fit flag. Two coordinate spaces meet
 * here, points of the mask view and pixels of the fitting copy, and maskScale links them. The
 * control points also come in two orders: label order when read, perimeter order when set.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "MainScreenFixture.h"
#include "platform/graphics/PointText.h"

using plat::Point;

namespace {

// The tolerance holds for each axis by itself, so (0, 0) and (0.01, 0.01) still count as near with
// the default although they lie about 0.014 apart. A NaN coordinate makes the comparison false.
bool near(Point a, Point b, float tol = 0.01f) { return std::fabs(a.x - b.x) <= tol && std::fabs(a.y - b.y) <= tol; }

class ManualFittingTest : public mainscreentest::MainScreenFixture {
protected:
    // A library photo with a fitted face, processed.
    void importFacePhoto() {
        pickFromLibrary(mainscreentest::kFacePhoto);
        advance(0.1);
        finishProcessing();
        ASSERT_FALSE(screen->m_bPreviewImgIsDefault);
        ASSERT_TRUE(screen->m_bFaceDetected);
        ASSERT_EQ(screen->m_pZEV2FacePoints->size(), 60u);
        ASSERT_FALSE(screen->m_pBtnFitting->isHidden());
    }
    std::shared_ptr<FittingViewController> openedScreen() {
        auto fit = screen->m_pFittingViewController;
        EXPECT_TRUE(fit);
        // EXPECT with an explicit return is used because ASSERT works only in functions returning
        // void. Callers test the pointer themselves before using it.
        if (!fit) return nullptr;
        EXPECT_TRUE(fit->loadError().empty()) << fit->loadError();
        EXPECT_EQ(fit->view()->superview(), screen->view().get());
        advance(0.3);  // the slide-in ends
        return fit;
    }
    // Fitting-copy pixels to control-point view points, as the photo is shown there.
    float maskScale(const FittingViewController& fit) const {
        const plat::Size p = screen->m_pPreviewOriImg->size(), m = fit.m_pFaceMaskView->frame().size;
        const bool wide = p.width >= p.height;
        // The longer side decides the scale, the width when both are equal. With a 1200 x 1600
        // preview in a 300 x 400 mask and a ratio of 0.5, 400 / 1600 gives 0.25 view points per
        // preview pixel, and 0.25 / 0.5 gives 0.5 per fitting-copy pixel: copy pixel 100 lies at
        // view point 50.
        return (wide ? m.width / p.width : m.height / p.height) / screen->m_fZEVImgScaleRatio;
    }
    // The control points in label order (left eye, right eye, left mouth, right mouth).
    static std::vector<Point> controlPoints(FittingViewController& fit) {
        const Point* p = fit.m_pFaceMaskView->getCtrlPoints();
        return {p, p + 4};
    }
    void tapToolbarItem(const FittingViewController& s, const plat::BarButtonItemPtr& item) {
        auto rects = s.m_pToolbar->itemRects();
        // Items are matched by pointer and itemRects is read with the same index, so the two lists
        // must run in parallel. The tap goes through the window at the item's centre, as a touch
        // would.
        for (std::size_t k = 0; k < s.m_pToolbar->items().size(); ++k)
            if (s.m_pToolbar->items()[k] == item) {
                window->tap(s.m_pToolbar->convertPointToView({rects[k].midX(), rects[k].midY()}, nullptr));
                return;
            }
        ADD_FAILURE() << "item not on the toolbar";
    }
    // What the main screen should make of four label-order view points: the sixteen points in
    // fitting-copy pixels, clamped to it.
    void expectedSkinPoints(const Point label[4], float k, _tmpQZSFPoint out[16]) const {
        Point four[4];
        // Dividing by k undoes maskScale: with k = 0.5 a view point at x = 50 becomes copy pixel
        // 100. The helper below takes the points in label order, not in the perimeter order the
        // view is set with.
        for (int i = 0; i < 4; ++i) four[i] = {label[i].x / k, label[i].y / k};
        CImageProcessHelper().getNewFeaturePointFromCustomizedPoint(four, screen->m_pResizedZEVImage, out);
        const plat::Size z = screen->m_pResizedZEVImage->size();
        for (int i = 0; i < 16; ++i) out[i] = {std::clamp(out[i].x, 0.f, z.width), std::clamp(out[i].y, 0.f, z.height)};
    }
    static std::size_t differingBytes(const plat::Image& a, const plat::Image& b) {
        // A change of size counts as entirely different, so it also satisfies a check for more
        // than 1000 differing bytes.
        if (a.pixelWidth() != b.pixelWidth() || a.pixelHeight() != b.pixelHeight()) return SIZE_MAX;
        std::size_t n = 0;
        const std::size_t total = a.bytesPerRow() * std::size_t(a.pixelHeight());
        // Counts bytes, not pixels, so one changed pixel can add several. Row padding is covered
        // too, because the total comes from bytesPerRow.
        for (std::size_t i = 0; i < total; ++i) n += a.pixels()[i] != b.pixels()[i];
        return n;
    }
};

TEST_F(ManualFittingTest, FittingButtonOpensTheScreenOnThePreviewWithTheFittedPoints) {
    if (!std::filesystem::exists(mainscreentest::kFacePhoto)) GTEST_SKIP() << "no shared photos";
    importFacePhoto();
    tapCentreOf(screen->m_pBtnFitting);
    auto fit = openedScreen();
    ASSERT_TRUE(fit);
    EXPECT_EQ(fit->m_pMainImage, screen->m_pPreviewOriImg);
    EXPECT_EQ(fit->m_nCurOrientation, 1);  // an upright photo
    const float k = maskScale(*fit);
    ASSERT_GT(k, 0);
    // Outer eye corners and mouth corners of the fitted shape, in label order.
    const auto& fitted = *screen->m_pZEV2FacePoints;
    const int indices[4] = {12, 24, 35, 39};
    const std::vector<Point> shown = controlPoints(*fit);
    for (int i = 0; i < 4; ++i) {
        Point p;
        // The fitted shape is a list of strings, so each point is parsed first. It is in
        // fitting-copy pixels, and multiplying by k brings it to the view, the reverse of
        // expectedSkinPoints.
        ASSERT_TRUE(plat::pointFromString(fitted[std::size_t(indices[i])], &p));
        EXPECT_TRUE(near(shown[std::size_t(i)], {p.x * k, p.y * k}, 0.01f)) << i;
    }
    snapshot("main_screen_fitting_open.png");
}

TEST_F(ManualFittingTest, ApplyRestartsProcessingWithTheMovedPointsAndKeepsTheSettings) {
    if (!std::filesystem::exists(mainscreentest::kFacePhoto)) GTEST_SKIP() << "no shared photos";
    importFacePhoto();
    EXPECT_TRUE(screen->m_pSettingDataHelper->setFloatData(kSettingBigEye, 1.0f));
    // Processed again with the eye setting already on, so that the later image comparison shows
    // the effect of the moved points and not of switching the setting on.
    screen->startProcessingThread();
    finishProcessing();
    const plat::ImagePtr before = screen->m_pResultImage;
    ASSERT_TRUE(before);
    const auto oldProcessor = screen->m_pImgProcesser;

    screen->pressFPAdjustBtn();
    auto fit = openedScreen();
    ASSERT_TRUE(fit);
    const float k = maskScale(*fit);
    const std::vector<Point> start = controlPoints(*fit);
    // The eyes drawn apart and up a little; perimeter order for the view.
    const Point label[4] = {{start[0].x - 10, start[0].y - 4}, {start[1].x + 10, start[1].y - 4}, start[2], start[3]};
    // set4ControlPoints goes round the quadrilateral: left eye, right eye, right mouth, left
    // mouth. The last two therefore swap places against label order; passed unswapped, the mouth
    // corners would be exchanged.
    const Point perimeter[4] = {label[0], label[1], label[3], label[2]};
    fit->m_pFaceMaskView->set4ControlPoints(perimeter);
    tapToolbarItem(*fit, fit->m_pBtnApply);

    EXPECT_TRUE(screen->m_bManualFit);
    EXPECT_TRUE(screen->m_bFaceDetected);
    EXPECT_EQ(screen->m_nFaceCount, 1);
    _tmpQZSFPoint expected[16];
    expectedSkinPoints(label, k, expected);
    for (int i = 0; i < 16; ++i) {
        EXPECT_NEAR(screen->m_featurePoint[i].x, expected[i].x, 1e-3) << i;
        EXPECT_NEAR(screen->m_featurePoint[i].y, expected[i].y, 1e-3) << i;
    }
    // Checked before finishProcessing: the new processor, already told of the face, has to be in
    // place as soon as the Apply tap returns, not only when the result arrives.
    ASSERT_TRUE(screen->m_pImgProcesser);
    EXPECT_NE(screen->m_pImgProcesser, oldProcessor);
    EXPECT_TRUE(screen->m_pImgProcesser->m_bFoundFace);
    finishProcessing();
    const plat::ImagePtr after = screen->m_pResultImage;
    ASSERT_TRUE(after);
    EXPECT_NE(after, before);
    EXPECT_GT(differingBytes(*after, *before), 1000u);  // the eyes are enlarged elsewhere
    EXPECT_EQ(screen->m_pSettingDataHelper->getFloatData(kSettingBigEye), 1.0f);
    EXPECT_EQ(screen->m_pImageView->image(), after);
    advance(0.3);
    EXPECT_EQ(fit->view()->superview(), nullptr);

    // A second fit starts from the manual points, not the fitted ones.
    screen->pressFPAdjustBtn();
    auto again = openedScreen();
    ASSERT_TRUE(again);
    EXPECT_NE(again, fit);
    const std::vector<Point> resumed = controlPoints(*again);
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(near(resumed[std::size_t(i)], label[i], 0.05f)) << i;
}

TEST_F(ManualFittingTest, PointsAtThePhotosEdgeStayOnTheFittingCopy) {
    if (!std::filesystem::exists(mainscreentest::kFacePhoto)) GTEST_SKIP() << "no shared photos";
    importFacePhoto();
    screen->pressFPAdjustBtn();
    auto fit = openedScreen();
    ASSERT_TRUE(fit);
    const plat::Size m = fit->m_pFaceMaskView->frame().size;
    // Eyes on the top edge and the mouth on the bottom corners: eyebrows and the face box
    // would reach beyond the photo.
    const Point perimeter[4] = {{2, 0}, {m.width - 2, 0}, {m.width, m.height}, {0, m.height}};
    fit->m_pFaceMaskView->set4ControlPoints(perimeter);
    tapToolbarItem(*fit, fit->m_pBtnApply);
    ASSERT_TRUE(screen->m_bManualFit);
    const plat::Size z = screen->m_pResizedZEVImage->size();
    bool onTopBorder = false;
    // The range checks alone would also pass if no point came near the border, so onTopBorder
    // shows that the edge was reached. The exact comparison with 0 works because clamping yields
    // the bound itself.
    for (const _tmpQZSFPoint& p : screen->m_featurePoint) {
        EXPECT_GE(p.x, 0.f);
        EXPECT_LE(p.x, z.width);
        EXPECT_GE(p.y, 0.f);
        EXPECT_LE(p.y, z.height);
        onTopBorder = onTopBorder || p.y == 0.f;
    }
    EXPECT_TRUE(onTopBorder);
    finishProcessing();
    EXPECT_TRUE(screen->m_pResultImage);
}

TEST_F(ManualFittingTest, CancelLeavesProcessorPointsAndResultAsTheyWere) {
    if (!std::filesystem::exists(mainscreentest::kFacePhoto)) GTEST_SKIP() << "no shared photos";
    importFacePhoto();
    // Cancel is checked from both starting states on one screen: first with the fitted points,
    // then after an Apply has made the fit manual.
    for (bool manualFirst : {false, true}) {
        if (manualFirst) {
            screen->pressFPAdjustBtn();
            auto fit = openedScreen();
            ASSERT_TRUE(fit);
            tapToolbarItem(*fit, fit->m_pBtnApply);
            finishProcessing();
            advance(0.3);
            ASSERT_TRUE(screen->m_bManualFit);
        }
        const auto processor = screen->m_pImgProcesser;
        const auto worker = screen->m_pProcessingThread;
        const plat::ImagePtr result = screen->m_pResultImage;
        _tmpQZSFPoint points[16];
        std::memcpy(points, screen->m_featurePoint, sizeof points);

        screen->pressFPAdjustBtn();
        auto fit = openedScreen();
        ASSERT_TRUE(fit);
        const Point moved[4] = {{10, 10}, {60, 10}, {60, 60}, {10, 60}};
        fit->m_pFaceMaskView->set4ControlPoints(moved);
        tapToolbarItem(*fit, fit->m_pBtnCancel);
        advance(0.3);
        // Runs whatever is still queued on the main loop, so that late effects of Cancel would
        // show up before the comparisons.
        plat::RunLoop::main().runPending();

        EXPECT_EQ(fit->view()->superview(), nullptr) << manualFirst;
        EXPECT_EQ(screen->m_pImgProcesser, processor) << manualFirst;
        EXPECT_EQ(screen->m_pProcessingThread, worker) << manualFirst;
        EXPECT_EQ(screen->m_pResultImage, result) << manualFirst;
        EXPECT_EQ(screen->m_bManualFit, manualFirst);
        EXPECT_EQ(std::memcmp(points, screen->m_featurePoint, sizeof points), 0) << manualFirst;
    }
}

TEST_F(ManualFittingTest, NoFaceAlertOpensTheSquareAndApplyGivesThePhotoAFace) {
    if (!std::filesystem::exists(mainscreentest::kNoFacePhoto)) GTEST_SKIP() << "no shared photos";
    pickFromLibrary(mainscreentest::kNoFacePhoto);
    advance(0.1);
    auto alert = plat::topAlert();
    ASSERT_TRUE(alert);
    ASSERT_EQ(alert->tag(), kTagCautionAlert);
    finishProcessing();
    ASSERT_FALSE(screen->m_bFaceDetected);
    const plat::ImagePtr noFaceResult = screen->m_pResultImage;
    ASSERT_TRUE(noFaceResult);

    alert->clickButtonAtIndex(1);
    auto fit = openedScreen();
    ASSERT_TRUE(fit);
    EXPECT_EQ(fit->m_nCurOrientation, 3);  // a landscape library photo is shown turned
    const plat::Rect m = fit->m_pFaceMaskView->frame();
    const float cx = m.size.width / 2, cy = m.size.height / 2;
    const std::vector<Point> square = controlPoints(*fit);
    // The square has sides of 60 view points around the centre of the mask. In a 300 x 400 frame
    // the corners are (120, 170), (180, 170), (120, 230) and (180, 230), listed in label order.
    const Point expected[4] = {{cx - 30, cy - 30}, {cx + 30, cy - 30}, {cx - 30, cy + 30}, {cx + 30, cy + 30}};
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(near(square[std::size_t(i)], expected[i])) << i;
    snapshot("main_screen_fitting_square.png");

    tapToolbarItem(*fit, fit->m_pBtnApply);
    EXPECT_TRUE(screen->m_bFaceDetected);
    EXPECT_EQ(screen->m_nFaceCount, 1);
    EXPECT_TRUE(screen->m_bManualFit);
    ASSERT_TRUE(screen->m_pImgProcesser);
    EXPECT_TRUE(screen->m_pImgProcesser->m_bFoundFace);
    EXPECT_TRUE(screen->m_pImgProcesser->skinFilter());
    EXPECT_TRUE(screen->m_pBtnSkin->isEnabled());
    finishProcessing();
    ASSERT_TRUE(screen->m_pResultImage);
    EXPECT_NE(screen->m_pResultImage, noFaceResult);
}

TEST_F(ManualFittingTest, FittingButtonWithoutFittedPointsOffersTheSquare) {
    if (!std::filesystem::exists(mainscreentest::kNoFacePhoto)) GTEST_SKIP() << "no shared photos";
    pickFromLibrary(mainscreentest::kNoFacePhoto);
    advance(0.1);
    finishProcessing();
    // The panels are closed by index 0 because index 1 of the alert opens the fitting screen, and
    // here the fitting button has to do that.
    for (auto& p : plat::visiblePanels()) p->dismissWithClickedButtonIndex(0, false);
    ASSERT_TRUE(screen->m_pZEV2FacePoints->empty());
    screen->pressFPAdjustBtn();
    auto fit = openedScreen();
    ASSERT_TRUE(fit);
    const plat::Rect m = fit->m_pFaceMaskView->frame();
    EXPECT_TRUE(near(controlPoints(*fit)[0], {m.size.width / 2 - 30, m.size.height / 2 - 30}));
}

}  // namespace
