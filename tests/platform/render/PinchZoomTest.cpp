#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "platform/base/RunLoop.h"
#include "platform/ui/Views.h"
#include "platform/ui/Window.h"

using namespace plat;

namespace {

// Content that takes every touch itself, as the control-point overlay does.
struct TouchLog : View {
    using View::View;
    int began = 0, moved = 0, ended = 0, cancelled = 0;
    void touchesBegan(const TouchSet& t, const TouchEvent&) override { began += int(t.size()); }
    void touchesMoved(const TouchSet& t, const TouchEvent&) override { moved += int(t.size()); }
    void touchesEnded(const TouchSet& t, const TouchEvent&) override { ended += int(t.size()); }
    void touchesCancelled(const TouchSet& t, const TouchEvent&) override { cancelled += int(t.size()); }
};

struct ZoomLog : ScrollViewDelegate {
    ViewPtr zoomed;
    int zooms = 0, ends = 0;
    float lowest = 1e9f, highest = 0;
    ViewPtr viewForZoomingInScrollView(ScrollView*) override { return zoomed; }
    void scrollViewDidZoom(ScrollView* s) override {
        ++zooms;
        lowest = std::min(lowest, s->zoomScale());
        highest = std::max(highest, s->zoomScale());
    }
    void scrollViewDidEndZooming(ScrollView*, View*, float) override { ++ends; }
};

// A 320 x 400 scroll view at the top of the window, zooming 1 to 4 times, filled by a
// multi-touch content view; the window's bottom 80 points lie outside it.
class PinchZoomTest : public ::testing::Test {
protected:
    void SetUp() override {
        clock = RunLoop::main().useManualClock();
        window = std::make_shared<Window>();
        window->makeKeyAndVisible();
        scroll = std::make_shared<ScrollView>(Rect(0, 0, 320, 400));
        content = std::make_shared<TouchLog>(Rect(0, 0, 320, 400));
        content->setMultipleTouchEnabled(true);
        zoomLog = std::make_shared<ZoomLog>();
        zoomLog->zoomed = content;
        scroll->delegate = zoomLog;
        scroll->setMinimumZoomScale(1);
        scroll->setMaximumZoomScale(4);
        scroll->setContentSize({320, 400});
        scroll->addSubview(content);
        window->addSubview(scroll);
    }
    // Two fingers down at a and b, then each moved to its end, one after the other.
    void pinch(Point a, Point b, Point aTo, Point bTo) {
        window->touchDown(0, a);
        window->touchDown(1, b);
        window->touchMove(0, aTo);
        window->touchMove(1, bTo);
    }
    void lift() {
        window->touchUp(1);
        window->touchUp(0);
    }

    std::shared_ptr<ManualClock> clock;
    std::shared_ptr<Window> window;
    std::shared_ptr<ScrollView> scroll;
    std::shared_ptr<TouchLog> content;
    std::shared_ptr<ZoomLog> zoomLog;
};

}  // namespace

TEST_F(PinchZoomTest, APinchOnTheContentZoomsAboutTheFingersAndCancelsTheContentsTouches) {
    window->touchDown(0, {60, 100});
    EXPECT_EQ(content->began, 1);
    window->touchDown(1, {100, 100});
    // The content sees the second finger come down, as on the phone; the pinch is recognised
    // when the fingers move, and then the scroll view takes both: the content hears them cancelled.
    EXPECT_EQ(content->began, 2);
    EXPECT_EQ(content->cancelled, 0);
    EXPECT_FALSE(scroll->isZooming());

    window->touchMove(0, {40, 100});
    EXPECT_EQ(content->cancelled, 2);
    EXPECT_TRUE(scroll->isZooming());
    window->touchMove(1, {120, 100});
    EXPECT_FLOAT_EQ(scroll->zoomScale(), 2);
    // The content point that lay between the fingers is still between them.
    Point between = content->convertPointFromView({80, 100}, nullptr);
    EXPECT_NEAR(between.x, 80, 0.01);
    EXPECT_NEAR(between.y, 100, 0.01);
    EXPECT_NEAR(scroll->contentOffset().x, 80, 0.01);
    EXPECT_NEAR(scroll->contentOffset().y, 100, 0.01);
    EXPECT_EQ(scroll->contentSize(), (Size{640, 800}));
    EXPECT_GE(zoomLog->zooms, 2);
    EXPECT_EQ(zoomLog->ends, 0);

    // Fingers moving together pan the zoomed content with them.
    window->touchMove(0, {20, 100});
    window->touchMove(1, {100, 100});
    EXPECT_FLOAT_EQ(scroll->zoomScale(), 2);
    between = content->convertPointFromView({60, 100}, nullptr);
    EXPECT_NEAR(between.x, 80, 0.01);

    // Lifting one finger ends the zoom; the other one drags the view.
    window->touchUp(1);
    EXPECT_FALSE(scroll->isZooming());
    EXPECT_EQ(zoomLog->ends, 1);
    const Point offset = scroll->contentOffset();
    window->touchMove(0, {10, 90});
    EXPECT_NEAR(scroll->contentOffset().x, offset.x + 10, 0.01);
    EXPECT_NEAR(scroll->contentOffset().y, offset.y + 10, 0.01);
    EXPECT_FLOAT_EQ(scroll->zoomScale(), 2);
    window->touchUp(0);
    EXPECT_EQ(zoomLog->ends, 1);
    // Nothing of the pinch reached the content after the cancel.
    EXPECT_EQ(content->moved, 0);
    EXPECT_EQ(content->ended, 0);
    EXPECT_EQ(content->cancelled, 2);

    // A cancelled pinch ends the zoom too.
    pinch({100, 200}, {200, 200}, {90, 200}, {210, 200});
    window->touchCancel(0);
    EXPECT_FALSE(scroll->isZooming());
    EXPECT_EQ(zoomLog->ends, 2);
    window->touchUp(1);
}

TEST_F(PinchZoomTest, APinchBeyondTheLimitsStopsAtThem) {
    struct Case {
        float startScale;
        float fromSpread, toSpread;
        float scale;
    } cases[] = {
        {1, 50, 125, 2.5f},  // within the limits
        {1, 40, 400, 4},     // ten times: the maximum
        {2, 200, 20, 1},     // a tenth: the minimum
        {4, 100, 300, 4},    // already at the maximum
        {1, 200, 100, 1},    // already at the minimum
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.startScale << ": " << c.fromSpread << " to " << c.toSpread);
        scroll->setZoomScale(c.startScale);
        *zoomLog = ZoomLog{};
        zoomLog->zoomed = content;
        pinch({160 - c.fromSpread / 2, 200}, {160 + c.fromSpread / 2, 200}, {160 - c.toSpread / 2, 200},
              {160 + c.toSpread / 2, 200});
        EXPECT_FLOAT_EQ(scroll->zoomScale(), c.scale);
        EXPECT_GE(zoomLog->lowest, scroll->minimumZoomScale());
        EXPECT_LE(zoomLog->highest, scroll->maximumZoomScale());
        // The content fills the scroll view at least, and its offset stays inside it.
        Point o = scroll->contentOffset();
        EXPECT_GE(o.x, 0);
        EXPECT_GE(o.y, 0);
        EXPECT_LE(o.x, scroll->contentSize().width - 320 + 0.01f);
        EXPECT_LE(o.y, scroll->contentSize().height - 400 + 0.01f);
        lift();
        EXPECT_EQ(zoomLog->ends, 1);
    }
}

TEST_F(PinchZoomTest, OneFingerOnTheContentStaysWithTheContent) {
    window->drag({100, 100}, {180, 160});
    EXPECT_EQ(content->began, 1);
    EXPECT_EQ(content->moved, 4);
    EXPECT_EQ(content->ended, 1);
    window->tap({50, 50});
    EXPECT_EQ(content->began, 2);
    EXPECT_EQ(content->ended, 2);
    EXPECT_EQ(content->cancelled, 0);
    EXPECT_FLOAT_EQ(scroll->zoomScale(), 1);
    EXPECT_EQ(scroll->contentOffset(), (Point{0, 0}));
    EXPECT_EQ(zoomLog->zooms, 0);
}

TEST_F(PinchZoomTest, TwoFingersStayWithTheContentWhereNoZoomableScrollViewHoldsBoth) {
    enum class Setup { SameLimits, NothingToZoom, SecondFingerOutside, NoScrollView };
    for (Setup setup : {Setup::SameLimits, Setup::NothingToZoom, Setup::SecondFingerOutside, Setup::NoScrollView}) {
        SetUp();
        SCOPED_TRACE(int(setup));
        Point second{200, 200};
        switch (setup) {
            case Setup::SameLimits: scroll->setMaximumZoomScale(1); break;
            case Setup::NothingToZoom: zoomLog->zoomed = nullptr; break;
            case Setup::SecondFingerOutside: second = {200, 440}; break;
            case Setup::NoScrollView:
                scroll->removeFromSuperview();
                window->addSubview(content);
                break;
        }
        pinch({100, 200}, second, {50, 200}, {second.x + 50, second.y});
        const int fingersOnContent = setup == Setup::SecondFingerOutside ? 1 : 2;
        EXPECT_EQ(content->began, fingersOnContent);
        EXPECT_EQ(content->moved, fingersOnContent);
        EXPECT_EQ(content->cancelled, 0);
        EXPECT_FLOAT_EQ(scroll->zoomScale(), 1);
        EXPECT_FALSE(scroll->isZooming());
        lift();
        EXPECT_EQ(content->ended, fingersOnContent);
    }
}

// A scroll view that lets its content keep dragged fingers (control points that must follow one
// finger) still pinches with two.
TEST_F(PinchZoomTest, ContentThatKeepsDragsStillLosesAPinch) {
    scroll->canCancelContentTouches = false;
    scroll->delaysContentTouches = false;
    pinch({100, 200}, {200, 200}, {50, 200}, {250, 200});
    EXPECT_EQ(content->began, 2);
    EXPECT_EQ(content->cancelled, 2);
    EXPECT_FLOAT_EQ(scroll->zoomScale(), 2);
    lift();
    EXPECT_EQ(content->ended, 0);
}

TEST_F(PinchZoomTest, AFingerOnTheScrollViewAndOneOnTheContentPinchToo) {
    // The content leaves the right half of the scroll view bare.
    content->setFrame(Rect(0, 0, 160, 400));
    window->touchDown(0, {240, 200});  // on the scroll view itself
    window->touchDown(1, {80, 200});   // on the content
    EXPECT_EQ(content->began, 1);
    window->touchMove(0, {280, 200});
    window->touchMove(1, {40, 200});
    EXPECT_FLOAT_EQ(scroll->zoomScale(), 1.5f);
    lift();
    EXPECT_EQ(content->cancelled, 1);
    EXPECT_EQ(content->moved + content->ended, 0);
}
