#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "app/manualfit/FaceMaskView.h"
#include "platform/base/RunLoop.h"
#include "platform/ui/Views.h"
#include "platform/ui/Window.h"

using plat::Point;

namespace {

struct DragLog : CFaceMaskViewDelegate {
    int started = 0, ended = 0;
    void startMovingFP() override { ++started; }
    void endMovingFP() override { ++ended; }
};

// What drawRect asked for: circles with their outline colour, and lines.
struct RecordingContext : plat::GraphicsContext {
    struct Circle {
        plat::Rect box;
        plat::Color stroke;
    };
    struct Line {
        Point from, to;
        plat::Color stroke;
    };
    std::vector<Circle> circles;
    std::vector<Line> lines;
    plat::Color stroke, fill;
    float lineWidth = 0;
    Point moved;
    plat::Rect pendingEllipse;

    void saveState() override {}
    void restoreState() override {}
    void concatTransform(const plat::AffineTransform&) override {}
    void setStrokeColor(plat::Color c) override { stroke = c; }
    void setFillColor(plat::Color c) override { fill = c; }
    void setLineWidth(float w) override { lineWidth = w; }
    void moveTo(Point p) override { moved = p; }
    void lineTo(Point p) override { lines.push_back({moved, p, stroke}); }
    void addRect(plat::Rect) override {}
    void addEllipse(plat::Rect r) override { pendingEllipse = r; }
    void strokePath() override {
        if (pendingEllipse.size.width > 0) circles.push_back({pendingEllipse, stroke});
        pendingEllipse = {};
    }
    void fillPath() override {}
    void clipToRect(plat::Rect) override {}
    void drawImage(const plat::Image&, plat::Rect) override {}
    void drawText(const std::string&, plat::Rect, float, plat::Color, plat::TextAlignment, bool) override {}
};

const plat::Color kWhite{1, 1, 1, 0.8f};
const plat::Color kGreen{0.2f, 1, 0.2f, 0.6f};

// The view at (10, 20) in the window, 300 by 400, its four points far apart (perimeter order
// given: left eye, right eye, right mouth corner, left mouth corner).
class FaceMaskViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        clock = plat::RunLoop::main().useManualClock();
        window = std::make_shared<plat::Window>();
        window->makeKeyAndVisible();
        view = std::make_shared<CFaceMaskView>();
        view->setFrame(plat::Rect(10, 20, 300, 400));
        for (int i = 0; i < 4; ++i) {
            labels[i] = std::make_shared<plat::Label>(plat::Rect(0, 0, 80, 20));
            labels[i]->setUserInteractionEnabled(false);
            view->addSubview(labels[i]);
        }
        view->m_pEyeLeftLabel = labels[0];
        view->m_pEyeRightLabel = labels[1];
        view->m_pMouthLeftLabel = labels[2];
        view->m_pMouthRightLabel = labels[3];
        log = std::make_shared<DragLog>();
        view->delegate = log;
        window->addSubview(view);
        view->initializeParameter();
        const Point perimeter[4] = {{50, 50}, {250, 50}, {250, 350}, {50, 350}};
        view->set4ControlPoints(perimeter);
    }
    void TearDown() override {
        // No finger may stay down into the next test: the drag state is shared.
        EXPECT_EQ(CFaceMaskView::touchCount(), 0);
        EXPECT_FALSE(CFaceMaskView::drawsIndicator());
    }
    // View coordinates to window coordinates.
    static Point w(Point p) { return {p.x + 10, p.y + 20}; }
    RecordingContext draw() {
        RecordingContext ctx;
        view->drawRect(ctx, view->bounds());
        return ctx;
    }
    int dragged() const {
        int n = -1;
        for (int i = 0; i < 4; ++i)
            if (view->movingIndex(i) != -1) {
                EXPECT_EQ(n, -1) << "two points dragged at once";
                n = i;
            }
        return n;
    }

    std::shared_ptr<plat::ManualClock> clock;
    std::shared_ptr<plat::Window> window;
    std::shared_ptr<CFaceMaskView> view;
    std::shared_ptr<plat::Label> labels[4];
    std::shared_ptr<DragLog> log;
};

}  // namespace

TEST_F(FaceMaskViewTest, PerimeterOrderInLabelOrderOut) {
    // Label order: left eye, right eye, left mouth corner, right mouth corner.
    const Point expected[4] = {{50, 50}, {250, 50}, {50, 350}, {250, 350}};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(view->getCtrlPointPosition(i), expected[i]) << i;
    view->set4ControlPoints(nullptr);
    const Point* p = view->getCtrlPoints();
    for (int i = 0; i < 4; ++i) EXPECT_EQ(p[i], expected[i]) << i;
    EXPECT_EQ(view->whichLabel(2), labels[2]);
    EXPECT_EQ(view->whichLabel(4), nullptr);
    EXPECT_EQ(view->whichLabel(-1), nullptr);

    view->initializeParameter();
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(view->getCtrlPointPosition(i), (Point{160, 230}));
        EXPECT_EQ(view->movingIndex(i), -1);
        EXPECT_EQ(labels[i]->alpha(), 0);
    }
}

TEST_F(FaceMaskViewTest, AFingerCatchesTheNearestPointOnlyWithinOneHundredPoints) {
    struct Case {
        Point finger;  // view coordinates
        int caught;
    } cases[] = {
        {{150, 50}, -1},    // exactly 100 from the left eye
        {{149.9f, 50}, 0},  // just inside
        {{50, 149.9f}, 0},
        {{150, 150}, -1},   // 141 from every point
        {{240, 60}, 1},
        {{60, 340}, 2},     // left mouth corner is label 2
        {{245, 345}, 3},
        {{150, 50.5f}, -1}, // a little further than 100
    };
    for (const Case& c : cases) {
        window->touchDown(0, w(c.finger));
        EXPECT_EQ(dragged(), c.caught) << c.finger.x << ", " << c.finger.y;
        if (c.caught != -1) {
            EXPECT_EQ(view->movingIndex(c.caught), 0);
            EXPECT_EQ(view->lastPosition(c.caught), c.finger);
        }
        window->touchUp(0);
        EXPECT_EQ(dragged(), -1);
    }
    // Every touch-down tells the delegate, caught or not, and so does every lifting.
    EXPECT_EQ(log->started, 8);
    EXPECT_EQ(log->ended, 8);
}

TEST_F(FaceMaskViewTest, DraggingMovesThePointWithItsCaptionAndLine) {
    window->touchDown(0, w({60, 340}));
    ASSERT_EQ(dragged(), 2);
    EXPECT_EQ(log->started, 1);
    EXPECT_EQ(labels[2]->alpha(), 1);
    for (int i : {0, 1, 3}) EXPECT_EQ(labels[i]->alpha(), 0);

    window->touchMove(0, w({80, 300}));
    window->touchMove(0, w({100, 280}));
    // The point follows the finger's movement, not its place: it keeps its distance to it.
    EXPECT_EQ(view->getCtrlPointPosition(2), (Point{90, 290}));
    EXPECT_EQ(view->offset(2), (Point{40, -60}));
    EXPECT_EQ(view->lastPosition(2), (Point{100, 280}));
    // The caption stands centred 15 points above the point.
    EXPECT_EQ(labels[2]->transform(), plat::AffineTransform::translation(90 - 40, 290 - 20 - 15));

    RecordingContext ctx = draw();
    ASSERT_EQ(ctx.circles.size(), 4u);
    EXPECT_EQ(ctx.lineWidth, 2.0f);
    for (int i = 0; i < 4; ++i) {
        Point p = view->getCtrlPointPosition(i);
        EXPECT_EQ(ctx.circles[std::size_t(i)].box, plat::Rect(p.x - 7, p.y - 7, 15, 15));
        EXPECT_EQ(ctx.circles[std::size_t(i)].stroke, i == 2 ? kGreen : kWhite) << i;
    }
    ASSERT_EQ(ctx.lines.size(), 1u);
    EXPECT_EQ(ctx.lines[0].from, (Point{90, 290}));
    EXPECT_EQ(ctx.lines[0].to, (Point{100, 280}));
    EXPECT_EQ(ctx.lines[0].stroke, kGreen);

    window->touchUp(0);
    EXPECT_EQ(log->ended, 1);
    EXPECT_EQ(labels[2]->alpha(), 0);
    // The point keeps its dragged place; the line and the green outline go.
    EXPECT_EQ(view->getCtrlPointPosition(2), (Point{90, 290}));
    ctx = draw();
    EXPECT_TRUE(ctx.lines.empty());
    EXPECT_EQ(ctx.circles[2].stroke, kWhite);
}

TEST_F(FaceMaskViewTest, AFingerThatMissedPicksUpThePointItComesNear) {
    window->touchDown(0, w({150, 200}));
    EXPECT_EQ(dragged(), -1);
    EXPECT_TRUE(CFaceMaskView::drawsIndicator());
    window->touchMove(0, w({150, 180}));  // still far from everything
    EXPECT_EQ(dragged(), -1);
    window->touchMove(0, w({110, 120}));  // 92 from the left eye
    EXPECT_EQ(dragged(), 0);
    EXPECT_EQ(view->getCtrlPointPosition(0), (Point{50, 50}));  // caught here, not yet moved
    window->touchMove(0, w({120, 130}));
    EXPECT_EQ(view->getCtrlPointPosition(0), (Point{60, 60}));
    window->touchUp(0);
    // Each look for a point is a touch-down for the delegate.
    EXPECT_EQ(log->started, 3);
    EXPECT_EQ(log->ended, 1);
}

TEST_F(FaceMaskViewTest, TwoFingersCatchNothingAndLiftingEitherEndsTheDrag) {
    // Two fingers down: the second catches nothing, though the delegate hears of it.
    window->touchDown(0, w({150, 200}));
    window->touchDown(1, w({245, 55}));
    EXPECT_EQ(log->started, 2);
    EXPECT_EQ(dragged(), -1);
    window->touchMove(1, w({200, 90}));
    EXPECT_EQ(view->getCtrlPointPosition(1), (Point{250, 50}));
    window->touchUp(1);
    window->touchUp(0);
    EXPECT_EQ(log->ended, 2);

    // A second finger during a drag is ignored, and so are moves while two are down.
    window->touchDown(0, w({50, 50}));
    ASSERT_EQ(dragged(), 0);
    window->touchDown(1, w({250, 50}));
    EXPECT_EQ(dragged(), 0);
    window->touchMove(0, w({70, 50}));
    window->touchMove(1, w({230, 50}));
    EXPECT_EQ(view->getCtrlPointPosition(0), (Point{50, 50}));
    EXPECT_EQ(view->getCtrlPointPosition(1), (Point{250, 50}));
    window->touchUp(1);  // ends the drag
    EXPECT_EQ(dragged(), -1);
    EXPECT_EQ(labels[0]->alpha(), 0);
    // The finger still down looks again from where it is now.
    window->touchMove(0, w({75, 52}));
    EXPECT_EQ(dragged(), 0);
    window->touchMove(0, w({85, 62}));
    EXPECT_EQ(view->getCtrlPointPosition(0), (Point{60, 60}));
    window->touchUp(0);
}

TEST_F(FaceMaskViewTest, ReadingThePointsFoldsTheDragAndClampsToTheView) {
    window->touchDown(0, w({250, 350}));
    window->touchMove(0, w({400, 500}));  // past the right and the bottom edge
    window->touchUp(0);
    window->touchDown(0, w({50, 50}));
    window->touchMove(0, w({-10, 10}));
    window->touchUp(0);
    // Drawn where the finger put them.
    EXPECT_EQ(view->getCtrlPointPosition(3), (Point{400, 500}));
    EXPECT_EQ(view->getCtrlPointPosition(0), (Point{-10, 10}));

    const Point* p = view->getCtrlPoints();
    EXPECT_EQ(p[0], (Point{0, 10}));
    EXPECT_EQ(p[1], (Point{250, 50}));
    EXPECT_EQ(p[2], (Point{50, 350}));
    EXPECT_EQ(p[3], (Point{300, 400}));
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(view->offset(i), (Point{0, 0}));
        EXPECT_EQ(view->getCtrlPointPosition(i), p[i]);
    }
    // The pointer reads the view's current points.
    window->touchDown(0, w({250, 50}));
    window->touchMove(0, w({240, 60}));
    window->touchUp(0);
    EXPECT_EQ(view->getCtrlPoints(), p);
    EXPECT_EQ(p[1], (Point{240, 60}));
}

TEST_F(FaceMaskViewTest, CaptionsStayInsideTheViewAndGoBelowWhenThereIsNoRoomAbove) {
    const plat::Size s{80, 20};
    struct Case {
        Point point, caption;
    } cases[] = {
        {{150, 200}, {110, 165}},  // centred, 15 above
        {{150, 20}, {110, 35}},    // too near the top: 15 below
        {{150, 30}, {110, 0}},     // pushed down to the top edge, still above the point
        {{20, 200}, {0, 165}},     // left edge
        {{290, 200}, {220, 165}},  // right edge
        {{150, 395}, {110, 360}},
    };
    for (const Case& c : cases) {
        Point got = view->calcLabelPostion(s, c.point);
        EXPECT_EQ(got, c.caption) << c.point.x << ", " << c.point.y;
    }

    // A dragged point near the top shows its caption below it.
    window->touchDown(0, w({50, 50}));
    window->touchMove(0, w({50, 20}));
    EXPECT_EQ(labels[0]->transform(), plat::AffineTransform::translation(10, 35));
    EXPECT_EQ(labels[0]->alpha(), 1);
    window->touchUp(0);
}

TEST_F(FaceMaskViewTest, ImageModeDrawsNothingWhileTouchesStillMovePoints) {
    view->setImageMode(true);
    EXPECT_TRUE(view->isImageMode());
    window->touchDown(0, w({250, 50}));
    window->touchMove(0, w({260, 70}));
    RecordingContext ctx = draw();
    EXPECT_TRUE(ctx.circles.empty());
    EXPECT_TRUE(ctx.lines.empty());
    window->touchUp(0);
    EXPECT_EQ(view->getCtrlPointPosition(1), (Point{260, 70}));
    view->setImageMode(false);
    EXPECT_EQ(draw().circles.size(), 4u);
}

TEST_F(FaceMaskViewTest, ACancelledTouchEndsTheDrag) {
    window->touchDown(0, w({50, 50}));
    window->touchMove(0, w({60, 60}));
    window->touchCancel(0);
    EXPECT_EQ(dragged(), -1);
    EXPECT_EQ(labels[0]->alpha(), 0);
    EXPECT_EQ(log->ended, 1);
    EXPECT_EQ(view->getCtrlPointPosition(0), (Point{60, 60}));
}

TEST(FaceMaskViewSort, SortsAscendingAndMovesBothIndexArraysAlong) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> value(0, 9);  // many ties
    for (int n : {0, 1, 2, 3, 4, 7, 16, 33}) {
        std::vector<float> v(static_cast<std::size_t>(n));
        std::vector<int> a(static_cast<std::size_t>(n)), b(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) {
            v[std::size_t(i)] = float(value(rng)) * 1.5f;
            a[std::size_t(i)] = i;
            b[std::size_t(i)] = 100 + i;
        }
        const std::vector<float> original = v;
        CFaceMaskView::quickSort(v.data(), a.data(), b.data(), 0, n);
        EXPECT_TRUE(std::is_sorted(v.begin(), v.end())) << n;
        std::vector<int> seen(a);
        std::sort(seen.begin(), seen.end());
        for (int i = 0; i < n; ++i) {
            EXPECT_EQ(seen[std::size_t(i)], i);
            EXPECT_EQ(v[std::size_t(i)], original[std::size_t(a[std::size_t(i)])]);
            EXPECT_EQ(b[std::size_t(i)], a[std::size_t(i)] + 100);
        }
    }
    // Only the range given is touched.
    float v[5] = {9, 3, 1, 2, 0};
    int a[5] = {0, 1, 2, 3, 4}, b[5] = {0, 1, 2, 3, 4};
    CFaceMaskView::quickSort(v, a, b, 1, 4);
    EXPECT_EQ(std::vector<float>(v, v + 5), (std::vector<float>{9, 1, 2, 3, 0}));
    EXPECT_EQ(std::vector<int>(a, a + 5), (std::vector<int>{0, 2, 3, 1, 4}));
}

TEST(FaceMaskViewRules, AnUprightFaceQuadrilateralPassesAndAMirroredOneFails) {
    CFaceMaskView view;
    view.setFrame(plat::Rect(0, 0, 320, 480));
    const Point upright[4] = {{100, 100}, {200, 100}, {190, 250}, {110, 250}};
    view.set4ControlPoints(upright);
    EXPECT_TRUE(view.check4CtrlPointRules());
    // Eyes exchanged: the quadrilateral turns the other way.
    const Point swapped[4] = {{200, 100}, {100, 100}, {110, 250}, {190, 250}};
    view.set4ControlPoints(swapped);
    EXPECT_FALSE(view.check4CtrlPointRules());
    // Crossed over: the diagonals meet outside.
    const Point crossed[4] = {{100, 100}, {200, 100}, {110, 250}, {190, 250}};
    view.set4ControlPoints(crossed);
    EXPECT_FALSE(view.check4CtrlPointRules());
}
