#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <vector>

#include "app/mainscreen/DefaultImagePoints.h"
#include "app/manualfit/FittingViewController.h"
#include "platform/base/RunLoop.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/PointText.h"
#include "platform/render/Renderer.h"
#include "platform/ui/Window.h"

namespace fs = std::filesystem;
using plat::Point;
using plat::Rect;

namespace {

plat::ImagePtr plainImage(int w, int h) {
    std::vector<std::uint8_t> px(std::size_t(w) * std::size_t(h) * 4, 128);
    return plat::Image::fromRGBA(w, h, std::move(px));
}

Point midpoint(Point a, Point b) { return {(a.x + b.x) / 2, (a.y + b.y) / 2}; }

class FittingPinchZoomTest : public ::testing::Test {
protected:
    void SetUp() override {
        clock = plat::RunLoop::main().useManualClock();
        window = std::make_shared<plat::Window>();
        window->makeKeyAndVisible();
    }
    void TearDown() override {
        // No finger may stay down into the next test: the drag state is shared.
        EXPECT_EQ(CFaceMaskView::touchCount(), 0);
    }
    std::shared_ptr<FittingViewController> open(plat::ImagePtr photo, int orientation, const Point* perimeter) {
        auto screen = std::make_shared<FittingViewController>();
        screen->setM_nCurOrientation(orientation);
        screen->setupBgImage(photo);
        EXPECT_TRUE(screen->loadError().empty()) << screen->loadError();
        screen->setFourControlPoints(perimeter);
        window->addSubview(screen->view());
        screen->displayView();
        plat::RunLoop::main().advance(0.3);
        return screen;
    }
    static Point onScreen(const FittingViewController& s, Point p) {
        return s.m_pFaceMaskView->convertPointToView(p, nullptr);
    }

    std::shared_ptr<plat::ManualClock> clock;
    std::shared_ptr<plat::Window> window;
};

const Point kPerimeter[4] = {{100, 120}, {200, 120}, {190, 260}, {110, 260}};

}  // namespace

TEST_F(FittingPinchZoomTest, APinchOnThePhotoZoomsItAndLetsGoOfTheCaughtPoint) {
    struct Case {
        int w, h, orientation;
    } cases[] = {
        {640, 960, 1},  // upright portrait
        {760, 570, 3},  // landscape, the scroll view turned a quarter
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h << " orientation " << c.orientation);
        auto s = open(plainImage(c.w, c.h), c.orientation, kPerimeter);
        const Point eye = s->m_pFaceMaskView->getCtrlPointPosition(1);

        // The first finger catches the right eye, and the bars fade away.
        const Point a = onScreen(*s, eye);
        window->touchDown(0, a);
        ASSERT_EQ(CFaceMaskView::touchCount(), 1);
        EXPECT_EQ(s->m_pToolbar->alpha(), 0);
        // A second finger on the photo and the fingers moving make it a pinch: the point is let
        // go, the bars return.
        const Point b = onScreen(*s, {eye.x - 60, eye.y + 80});
        window->touchDown(1, b);

        // Spreading the fingers to twice their distance zooms twice, about their midpoint.
        const Point mid = midpoint(a, b);
        const Point under = s->m_pMaskView->convertPointFromView(mid, nullptr);
        const Point aTo{mid.x + (a.x - mid.x) * 2, mid.y + (a.y - mid.y) * 2};
        const Point bTo{mid.x + (b.x - mid.x) * 2, mid.y + (b.y - mid.y) * 2};
        window->touchMove(0, aTo);
        EXPECT_EQ(CFaceMaskView::touchCount(), 0);
        EXPECT_FALSE(CFaceMaskView::drawsIndicator());
        EXPECT_EQ(s->m_pToolbar->alpha(), 1);
        EXPECT_EQ(s->m_pNavigationBar->alpha(), 1);
        EXPECT_TRUE(s->m_pScrollView->isZooming());
        window->touchMove(1, bTo);
        EXPECT_NEAR(s->m_pScrollView->zoomScale(), 2, 1e-4);
        const Point still = s->m_pMaskView->convertPointFromView(mid, nullptr);
        EXPECT_NEAR(still.x, under.x, 0.05);
        EXPECT_NEAR(still.y, under.y, 0.05);
        // Photo and points zoomed together; the pinch moved no point.
        EXPECT_EQ(s->m_pFaceMaskView->getCtrlPointPosition(1), eye);
        const Point eyeNow = onScreen(*s, eye);
        EXPECT_NEAR(std::hypot(eyeNow.x - mid.x, eyeNow.y - mid.y), 2 * std::hypot(a.x - mid.x, a.y - mid.y), 0.1);

        window->touchUp(1);
        window->touchUp(0);
        EXPECT_FALSE(s->m_pScrollView->isZooming());
        EXPECT_EQ(s->m_pFaceMaskView->getCtrlPointPosition(1), eye);

        // After the pinch one finger drags a point again, at the new scale.
        const Point down = onScreen(*s, eye);
        window->touchDown(0, down);
        EXPECT_EQ(CFaceMaskView::touchCount(), 1);
        const Point step = s->m_pFaceMaskView->convertPointToView({eye.x + 10, eye.y}, nullptr);
        window->touchMove(0, step);
        window->touchUp(0);
        const Point moved = s->m_pFaceMaskView->getCtrlPointPosition(1);
        EXPECT_NEAR(moved.x, eye.x + 10, 0.05);
        EXPECT_NEAR(moved.y, eye.y, 0.05);
        s->view()->removeFromSuperview();
    }
}

// The sample portrait zoomed by a pinch on the nose, written to the build's test-output folder
// for a look.
TEST_F(FittingPinchZoomTest, SnapshotOfAPinchedPortrait) {
    fs::create_directories(OMBRIX_TEST_OUTPUT_DIR);
    plat::ImagePtr sample = plat::Image::decodeFile(OMBRIX_SOURCE_DIR "/resources/Default_Tamsio.jpg");
    ASSERT_NE(sample, nullptr);
    Point p[4];
    const int indices[4] = {12, 24, 39, 35};
    for (int k = 0; k < 4; ++k) ASSERT_TRUE(plat::pointFromString(g_pstrDefaultImgPoints[indices[k]], &p[k]));
    auto s = open(sample, 1, p);
    const Point nose = midpoint(midpoint(p[0], p[1]), midpoint(p[2], p[3]));
    const Point c = onScreen(*s, nose);
    window->touchDown(0, {c.x - 30, c.y});
    window->touchDown(1, {c.x + 30, c.y});
    window->touchMove(0, {c.x - 75, c.y});
    window->touchMove(1, {c.x + 75, c.y});
    window->touchUp(1);
    window->touchUp(0);
    EXPECT_NEAR(s->m_pScrollView->zoomScale(), 2.5f, 1e-4);
    plat::RunLoop::main().advance(0.3);
    std::string error;
    ASSERT_TRUE(plat::snapshot(*window, OMBRIX_TEST_OUTPUT_DIR "/FittingViewController_pinch.png", 2, &error))
        << error;
}
