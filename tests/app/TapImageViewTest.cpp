/*
 * Drives a TapImageView with simulated fingers in a window and compares what its delegate hears,
 * in order, with lists of event names. The fixture puts the main run loop on a manual clock, so a
 * delayed report arrives only when a test advances time. Touches are given in window coordinates,
 * while the reported points are in the view's own. A single tap is reported 0.35 s late, so a test
 * must let that time pass before it reads the final list or starts another gesture.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/photoview/TapImageView.h"
#include "platform/base/RunLoop.h"
#include "platform/ui/Window.h"

using plat::Point;

namespace {

// Only the two tap reports add a point, so the indexes of points and events drift apart once a
// swipe or zoom has been recorded.
struct Recorder : TapImageViewDelegate {
    std::vector<std::string> events;
    std::vector<Point> points;
    void tapImageViewSingleTapAtPoint(TapImageView*, Point p) override {
        events.push_back("single");
        points.push_back(p);
    }
    void tapImageViewDoubleTapAtPoint(TapImageView*, Point p) override {
        events.push_back("double");
        points.push_back(p);
    }
    // The flag goes into the recorded name, so a test that expects "zoom" also checks that the
    // argument was true.
    void tapImageViewEnableZomming(TapImageView*, bool on) override { events.push_back(on ? "zoom" : "zoom-off"); }
    void SwipeLeft() override { events.push_back("left"); }
    void SwipeRight() override { events.push_back("right"); }
};

class TapImageViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        clock = plat::RunLoop::main().useManualClock();
        window = std::make_shared<plat::Window>();
        window->makeKeyAndVisible();
        // The 44-point offset makes window and view coordinates differ, so a tap reported in the
        // wrong system fails the point checks.
        view = std::make_shared<TapImageView>(plat::Rect(0, 44, 320, 380));
        window->addSubview(view);
        recorder = std::make_shared<Recorder>();
        view->delegate = recorder;
    }
    // One finger down at from, moved to to, lifted; in window coordinates.
    void stroke(Point from, Point to) {
        window->touchDown(0, from);
        window->touchMove(0, to);
        window->touchUp(0);
    }
    std::shared_ptr<plat::ManualClock> clock;
    std::shared_ptr<plat::Window> window;
    std::shared_ptr<TapImageView> view;
    std::shared_ptr<Recorder> recorder;
};

TEST_F(TapImageViewTest, SwipesFollowTheOrientationAxisAndNeedTwentyFivePoints) {
    // Orientations 1 and 2 read the horizontal movement with opposite signs, 3 and 4 the vertical
    // one; the rows for 0 and 5 expect no swipe. The limit is inclusive: 25 points count, 24.9 do
    // not.
    struct Case {
        int orientation;
        Point delta;
        const char* expected;  // null: no swipe
    } cases[] = {
        {0, {100, 0}, nullptr},   {0, {0, 100}, nullptr},   {1, {25, 0}, "right"},    {1, {24.9f, 0}, nullptr},
        {1, {-30, 0}, "left"},    {1, {0, 80}, nullptr},    {2, {30, 0}, "left"},     {2, {-30, 0}, "right"},
        {3, {0, 30}, "right"},    {3, {0, -30}, "left"},    {3, {80, 0}, nullptr},    {4, {0, 30}, "left"},
        {4, {0, -25}, "right"},   {5, {100, 100}, nullptr},
    };
    for (const Case& c : cases) {
        recorder->events.clear();
        view->m_nCurOrientation = c.orientation;
        stroke({100, 200}, {100 + c.delta.x, 200 + c.delta.y});
        // Half a second outlasts the tap delay. With less, the late "single" would land in the
        // next case's list.
        plat::RunLoop::main().advance(0.5);
        // Swipe or not, the tap handling follows: a single tap 0.35 s later.
        std::vector<std::string> expected;
        if (c.expected) expected.push_back(c.expected);
        expected.push_back("single");
        EXPECT_EQ(recorder->events, expected) << "orientation " << c.orientation << " delta " << c.delta.x << ","
                                              << c.delta.y;
    }
}

TEST_F(TapImageViewTest, SingleTapIsLateAndCarriesTheLatestLocation) {
    window->tap({50, 100});
    plat::RunLoop::main().advance(0.34);
    EXPECT_TRUE(recorder->events.empty());
    // This tap falls between the first tap and its report. The report due at 0.35 s comes at the
    // next advance, to 0.36 s, and carries this tap's place: window y 300 less 44 is 256.
    window->tap({200, 300});
    plat::RunLoop::main().advance(0.02);
    ASSERT_EQ(recorder->events, std::vector<std::string>{"single"});
    // The view lies 44 points down the window.
    EXPECT_EQ(recorder->points[0], (Point{200, 256}));
    // The second tap was made at 0.34 s, so its own report is due at 0.69 s; the clock now reaches
    // 0.86 s.
    plat::RunLoop::main().advance(0.5);
    EXPECT_EQ(recorder->events.size(), 2u);
}

TEST_F(TapImageViewTest, DoubleTapReportsAtOnceAndTheFirstTapStillFollows) {
    window->doubleTap({160, 144});
    // No time has passed yet, so the double tap does not wait. The single report already under way
    // is not withdrawn and arrives once.
    ASSERT_EQ(recorder->events, std::vector<std::string>{"double"});
    EXPECT_EQ(recorder->points[0], (Point{160, 100}));
    plat::RunLoop::main().advance(0.35);
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"double", "single"}));
}

TEST_F(TapImageViewTest, TwoFingersAskForZoomOnceAndReportNoTap) {
    // The fingers lifted in either order.
    for (bool firstFingerFirst : {false, true}) {
        recorder->events.clear();
        // With this orientation the first finger's 60 points to the left would be a "left" swipe
        // if it were alone, so the list below also shows that two fingers suppress swipes.
        view->m_nCurOrientation = 1;
        window->touchDown(0, {100, 200});
        window->touchDown(1, {200, 260});
        window->touchMove(0, {40, 200});
        if (firstFingerFirst) {
            window->touchUp(0);
            window->touchUp(1);
        } else {
            window->touchUp(1);
            // The pause leaves one finger down for a while; it still belongs to the two-finger
            // gesture and must not become a tap.
            plat::RunLoop::main().advance(0.1);
            window->touchUp(0);
        }
        plat::RunLoop::main().advance(1.0);
        EXPECT_EQ(recorder->events, std::vector<std::string>{"zoom"}) << firstFingerFirst;
        EXPECT_FALSE(view->multipleTouches);
    }
    // The next one-finger tap is a tap again.
    window->tap({120, 150});
    plat::RunLoop::main().advance(0.4);
    // The list was not cleared after the loop, so the last round's "zoom" still stands first.
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"zoom", "single"}));
}

TEST_F(TapImageViewTest, CancelledTouchEndsTheMultiTouchSequence) {
    window->touchDown(0, {100, 200});
    window->touchDown(1, {200, 260});
    window->touchCancel(0);
    window->touchCancel(1);
    // Cancelling both fingers must clear the flag just as lifting them does, or the tap that
    // follows would be taken for part of the old gesture.
    EXPECT_FALSE(view->multipleTouches);
    window->tap({120, 150});
    plat::RunLoop::main().advance(0.4);
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"zoom", "single"}));
}

TEST_F(TapImageViewTest, DelegateWithoutMethodsOrNoDelegateHearsNothingAndNothingFails) {
    auto silent = std::make_shared<TapImageViewDelegate>();
    view->delegate = silent;
    view->m_nCurOrientation = 1;
    // A movement of 100 points in orientation 1 is a swipe to the right, so the silent delegate is
    // offered a swipe, taps and a zoom in turn.
    stroke({100, 200}, {200, 200});
    window->doubleTap({100, 200});
    window->touchDown(0, {100, 200});
    window->touchDown(1, {150, 200});
    window->touchUp(0);
    window->touchUp(1);
    // The clock has not moved since the gestures began, so their late single taps come due while
    // no delegate is set.
    view->delegate.reset();
    window->doubleTap({100, 200});
    window->touchDown(0, {100, 200});
    window->touchDown(1, {150, 200});
    window->touchUp(1);
    window->touchUp(0);
    plat::RunLoop::main().advance(1.0);
    // Nothing of that reaches a delegate set afterwards, and the view still tells a plain tap.
    view->delegate = recorder;
    // A second wait with the recorder in place would bring out any report still pending.
    plat::RunLoop::main().advance(1.0);
    EXPECT_TRUE(recorder->events.empty());
    window->tap({120, 150});
    plat::RunLoop::main().advance(0.4);
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"single"}));
    ASSERT_EQ(recorder->points.size(), 1u);
    EXPECT_EQ(recorder->points[0], (Point{120, 106}));
}

}  // namespace
