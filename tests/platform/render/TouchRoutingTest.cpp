// Which view a finger reaches: scroll views holding back content touches, hidden and
// transparent views, subview order, several fingers, cancelled touches, fields inside alerts.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/base/RunLoop.h"
#include "platform/render/Renderer.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Views.h"
#include "platform/ui/Window.h"

using namespace plat;

namespace {

// Records every touch call it gets, with the number of touches and of fingers on the screen.
struct TouchLog : View {
    using View::View;
    struct Call {
        TouchPhase phase;
        std::size_t touches, allTouches;
    };
    std::vector<Call> calls;
    void touchesBegan(const TouchSet& t, const TouchEvent& e) override { calls.push_back({TouchPhase::Began, t.size(), e.allTouches.size()}); }
    void touchesMoved(const TouchSet& t, const TouchEvent& e) override { calls.push_back({TouchPhase::Moved, t.size(), e.allTouches.size()}); }
    void touchesEnded(const TouchSet& t, const TouchEvent& e) override { calls.push_back({TouchPhase::Ended, t.size(), e.allTouches.size()}); }
    void touchesCancelled(const TouchSet& t, const TouchEvent& e) override {
        calls.push_back({TouchPhase::Cancelled, t.size(), e.allTouches.size()});
    }
    std::vector<TouchPhase> phases() const {
        std::vector<TouchPhase> p;
        for (auto& c : calls) p.push_back(c.phase);
        return p;
    }
};

class TouchRoutingTest : public ::testing::Test {
protected:
    void SetUp() override {
        clock = RunLoop::main().useManualClock();
        window = std::make_shared<Window>();
        window->makeKeyAndVisible();
    }
    void TearDown() override {
        for (auto& p : visiblePanels()) p->dismissWithClickedButtonIndex(0, false);
    }
    static int red(std::uint32_t argb) { return int((argb >> 16) & 0xff); }
    static int blue(std::uint32_t argb) { return int(argb & 0xff); }
    std::shared_ptr<ManualClock> clock;
    std::shared_ptr<Window> window;
};

using P = TouchPhase;

}  // namespace

// A scroll view with a button on its content: a quick drag scrolls and never reaches the button,
// a tap reaches it whole, a finger held still first belongs to the button.
TEST_F(TouchRoutingTest, ScrollViewHoldsBackContentTouchesUntilItKnowsTapFromDrag) {
    struct Case {
        const char* name;
        bool delays;
        double holdFirst;     // seconds the finger rests before moving
        float moveBy;         // upwards, in points
        int downs, ups;       // what the button hears
        float offset;         // where the scroll view ends
    } cases[] = {
        {"tap", true, 0, 0, 1, 1, 0},
        {"jitter is still a tap", true, 0, 6, 1, 1, 0},
        {"quick drag scrolls", true, 0, 30, 0, 0, 30},
        {"held then dragged: the button keeps it", true, 0.3, 20, 1, 1, 0},
        {"no delay: the button hears the finger at once", false, 0, 0, 1, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto scroll = std::make_shared<ScrollView>(Rect(0, 0, 320, 300));
        scroll->setContentSize({320, 900});
        scroll->delaysContentTouches = c.delays;
        auto button = std::make_shared<Button>(Rect(20, 100, 280, 100));
        scroll->addSubview(button);
        window->addSubview(scroll);
        int downs = 0, ups = 0;
        button->addTarget(ControlEvent::TouchDown, [&](View*) { ++downs; });
        button->addTarget(ControlEvent::TouchUpInside, [&](View*) { ++ups; });

        window->touchDown(0, {160, 170});
        EXPECT_EQ(downs, c.delays ? 0 : 1) << "heard before the delay";
        if (c.holdFirst > 0) RunLoop::main().advance(c.holdFirst);
        for (int i = 1; i <= 4; ++i) window->touchMove(0, {160, 170 - c.moveBy * float(i) / 4});
        window->touchUp(0);
        RunLoop::main().advance(1);  // a late delivery would show here
        EXPECT_EQ(downs, c.downs);
        EXPECT_EQ(ups, c.ups);
        EXPECT_FLOAT_EQ(scroll->contentOffset().y, c.offset);
        EXPECT_FALSE(button->isHighlighted());
        scroll->removeFromSuperview();
    }
}

TEST_F(TouchRoutingTest, ScrollViewCancelsAPlainContentViewsTouchOnceItDrags) {
    auto scroll = std::make_shared<ScrollView>(Rect(0, 0, 320, 300));
    scroll->setContentSize({320, 900});
    auto content = std::make_shared<TouchLog>(Rect(0, 0, 320, 900));
    scroll->addSubview(content);
    window->addSubview(scroll);
    // Resting past the delay gives the content the finger; the drag then takes it away.
    window->touchDown(0, {160, 200});
    EXPECT_TRUE(content->calls.empty());
    RunLoop::main().advance(0.3);
    EXPECT_EQ(content->phases(), std::vector<P>{P::Began});
    window->touchMove(0, {160, 195});  // within the slop: still the content's
    window->touchMove(0, {160, 185});
    window->touchMove(0, {160, 160});
    window->touchUp(0);
    EXPECT_EQ(content->phases(), (std::vector<P>{P::Began, P::Moved, P::Cancelled}));
    EXPECT_FLOAT_EQ(scroll->contentOffset().y, 40);

    // A scroll view told not to cancel leaves the touch with the content.
    scroll->canCancelContentTouches = false;
    scroll->setContentOffset({0, 0});
    content->calls.clear();
    window->touchDown(0, {160, 200});
    RunLoop::main().advance(0.3);
    window->touchMove(0, {160, 150});
    window->touchUp(0);
    EXPECT_EQ(content->phases(), (std::vector<P>{P::Began, P::Moved, P::Ended}));
    EXPECT_FLOAT_EQ(scroll->contentOffset().y, 0);
    // A finger cancelled before the content saw it leaves the content with nothing.
    content->calls.clear();
    window->touchDown(0, {160, 200});
    window->touchCancel(0);
    RunLoop::main().advance(1);
    EXPECT_TRUE(content->calls.empty());
}

// A finger held back by a scroll view whose content or whole scroll view then leaves the
// window: the late delivery, the drag and the lift reach neither of them.
TEST_F(TouchRoutingTest, AHeldTouchIsLetGoWhenItsViewsLeaveTheWindow) {
    for (bool removeScrollView : {true, false}) {
        SCOPED_TRACE(removeScrollView ? "scroll view removed" : "content removed");
        auto scroll = std::make_shared<ScrollView>(Rect(0, 0, 320, 300));
        scroll->setContentSize({320, 900});
        auto content = std::make_shared<TouchLog>(Rect(0, 0, 320, 900));
        scroll->addSubview(content);
        window->addSubview(scroll);
        window->touchDown(0, {160, 200});
        (removeScrollView ? static_cast<View&>(*scroll) : *content).removeFromSuperview();
        RunLoop::main().advance(0.3);
        window->touchMove(0, {160, 150});
        window->touchMove(0, {160, 100});
        window->touchUp(0);
        EXPECT_TRUE(content->calls.empty());
        EXPECT_FLOAT_EQ(scroll->contentOffset().y, 0);
        scroll->removeFromSuperview();
    }
}

TEST_F(TouchRoutingTest, HiddenAndTransparentViewsAreNeitherTouchedNorDrawn) {
    auto under = std::make_shared<TouchLog>(Rect(0, 0, 320, 480));
    under->setBackgroundColor(Color::rgb(0, 0, 255));
    auto over = std::make_shared<TouchLog>(Rect(0, 0, 160, 240));
    over->setBackgroundColor(Color::rgb(255, 0, 0));
    window->addSubview(under);
    window->addSubview(over);
    struct Case {
        bool hidden;
        float alpha;
        bool reachesOver;
        int redAbove;  // red channel shown where they overlap, at least
    } cases[] = {
        {false, 1, true, 250},
        {true, 1, false, -1},
        {false, 0, false, -1},
        {false, 0.5f, true, 120},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.hidden << " " << c.alpha);
        over->setHidden(c.hidden);
        over->setAlpha(c.alpha);
        over->calls.clear();
        under->calls.clear();
        window->tap({80, 120});
        EXPECT_EQ(over->calls.size(), c.reachesOver ? 2u : 0u);
        EXPECT_EQ(under->calls.size(), c.reachesOver ? 0u : 2u);
        std::uint32_t px = renderWindow(*window).pixelAt(80, 120);
        if (c.redAbove < 0) {
            EXPECT_EQ(red(px), 0);
            EXPECT_EQ(blue(px), 255);
        } else {
            EXPECT_GE(red(px), c.redAbove);
            if (c.alpha < 1) { EXPECT_GT(blue(px), 100); }  // half of the blue shows through
        }
    }
    // Alpha set out of range is kept within 0..1.
    over->setAlpha(3);
    EXPECT_FLOAT_EQ(over->alpha(), 1);
    over->setAlpha(-2);
    EXPECT_FLOAT_EQ(over->alpha(), 0);
    // Hiding a parent hides what it holds.
    over->setAlpha(1);
    over->setHidden(false);
    auto child = std::make_shared<TouchLog>(Rect(0, 0, 50, 50));
    child->setBackgroundColor(Color::rgb(255, 255, 0));
    over->addSubview(child);
    over->setHidden(true);
    window->tap({20, 20});
    EXPECT_TRUE(child->calls.empty());
    EXPECT_EQ(red(renderWindow(*window).pixelAt(20, 20)), 0);
}

TEST_F(TouchRoutingTest, InsertAtIndexSetsDrawingAndTouchOrder) {
    auto page = std::make_shared<View>(Rect(0, 0, 320, 480));
    window->addSubview(page);
    auto make = [](int r, int g, int b) {
        auto v = std::make_shared<TouchLog>(Rect(50, 50, 100, 100));
        v->setBackgroundColor(Color::rgb(r, g, b));
        return v;
    };
    auto redV = make(255, 0, 0), greenV = make(0, 255, 0), blueV = make(0, 0, 255);
    page->addSubview(redV);
    page->addSubview(blueV);
    page->insertSubviewAtIndex(greenV, 1);  // between: red, green, blue
    ASSERT_EQ(page->subviews(), (std::vector<ViewPtr>{redV, greenV, blueV}));
    struct Step {
        std::shared_ptr<TouchLog> move;
        std::size_t index;
        std::shared_ptr<TouchLog> onTop;
        std::vector<ViewPtr> order;
    } steps[] = {
        {nullptr, 0, blueV, {redV, greenV, blueV}},
        {blueV, 0, greenV, {blueV, redV, greenV}},   // moved within the same superview
        {greenV, 99, greenV, {blueV, redV, greenV}}, // past the end: last
        {greenV, 1, redV, {blueV, greenV, redV}},
        {redV, 0, greenV, {redV, blueV, greenV}},
    };
    for (const Step& s : steps) {
        if (s.move) page->insertSubviewAtIndex(s.move, s.index);
        SCOPED_TRACE(s.index);
        EXPECT_EQ(page->subviews(), s.order);
        for (auto& v : {redV, greenV, blueV}) v->calls.clear();
        window->tap({100, 100});
        EXPECT_EQ(s.onTop->calls.size(), 2u);
        std::uint32_t px = renderWindow(*window).pixelAt(100, 100);
        Color c = s.onTop->backgroundColor();
        EXPECT_EQ(red(px), int(c.r * 255));
        EXPECT_EQ(blue(px), int(c.b * 255));
    }
    // From another superview: taken out of the old one.
    auto other = std::make_shared<View>(Rect(0, 0, 10, 10));
    other->addSubview(blueV);
    page->insertSubviewAtIndex(blueV, 0);
    EXPECT_TRUE(other->subviews().empty());
    EXPECT_EQ(page->subviews().front(), blueV);
    EXPECT_EQ(page->subviews().size(), 3u);
    page->insertSubviewAtIndex(page, 0);  // itself: refused
    window->insertSubviewAtIndex(window, 0);
    EXPECT_EQ(page->subviews().size(), 3u);
}

TEST_F(TouchRoutingTest, TwoFingersAndCancelledTouchesReachTheViewsHandlers) {
    auto pad = std::make_shared<TouchLog>(Rect(0, 0, 320, 480));
    pad->setMultipleTouchEnabled(true);
    window->addSubview(pad);
    window->touchDown(0, {100, 100});
    window->touchDown(1, {200, 300});
    window->touchMove(1, {210, 320});
    window->touchMove(0, {90, 80});
    window->touchCancel(0);
    window->touchUp(1);
    window->touchMove(1, {0, 0});  // a finger already up is ignored
    window->touchUp(7);            // and one never down
    ASSERT_EQ(pad->calls.size(), 6u);
    struct Expect {
        P phase;
        std::size_t allTouches;
    } expected[] = {{P::Began, 1}, {P::Began, 2}, {P::Moved, 2}, {P::Moved, 2}, {P::Cancelled, 2}, {P::Ended, 1}};
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(pad->calls[i].phase, expected[i].phase) << i;
        EXPECT_EQ(pad->calls[i].touches, 1u) << i;
        EXPECT_EQ(pad->calls[i].allTouches, expected[i].allTouches) << i;
    }

    // The other finger is seen as resting while one moves, with each finger's own place.
    struct Pinch : View {
        using View::View;
        std::vector<TouchPhase> others;
        Point first, second;
        void touchesMoved(const TouchSet& t, const TouchEvent& e) override {
            ASSERT_EQ(e.allTouches.size(), 2u);
            for (auto& o : e.allTouches)
                if (o != t[0]) others.push_back(o->phase);
            first = e.allTouches[0]->locationInView(this);
            second = e.allTouches[1]->locationInView(this);
        }
    };
    auto pinch = std::make_shared<Pinch>(Rect(20, 40, 280, 400));
    window->addSubview(pinch);
    window->touchDown(0, {100, 100});
    window->touchDown(1, {200, 300});
    window->touchMove(1, {220, 330});
    EXPECT_EQ(pinch->others, std::vector<P>{P::Stationary});
    EXPECT_FLOAT_EQ(pinch->first.x, 80);
    EXPECT_FLOAT_EQ(pinch->second.y, 290);
    window->touchUp(0);
    window->touchUp(1);

    // A control whose touch is cancelled fires no up-inside and drops its highlight.
    auto button = std::make_shared<Button>(Rect(0, 0, 100, 50));
    window->addSubview(button);
    int ups = 0;
    button->addTarget(ControlEvent::TouchUpInside, [&](View*) { ++ups; });
    window->touchDown(0, {50, 25});
    EXPECT_TRUE(button->isHighlighted());
    window->touchCancel(0);
    EXPECT_FALSE(button->isHighlighted());
    EXPECT_FALSE(button->isTracking());
    window->touchUp(0);
    EXPECT_EQ(ups, 0);
}

TEST_F(TouchRoutingTest, TextFieldInsideAnAlertTakesKeyboardText) {
    auto alert = std::make_shared<Alert>("Album", "Enter the password", std::weak_ptr<AlertDelegate>(), "Cancel",
                                         std::vector<std::string>{"OK"});
    alert->show();
    Rect r = alert->bounds();
    auto field = std::make_shared<TextField>(Rect(r.minX() + 12, r.minY() + 50, r.size.width - 24, 28));
    field->setSecureTextEntry(true);
    alert->addSubview(field);
    int edits = 0;
    field->addTarget(ControlEvent::EditingChanged, [&](View*) { ++edits; });
    Point at = field->convertPointToView({field->bounds().midX(), field->bounds().midY()}, nullptr);
    window->tap(at);
    ASSERT_EQ(window->firstResponder(), field.get());
    // Keys go to whichever field holds the keyboard, as the desktop window sends them.
    auto* keys = dynamic_cast<TextField*>(window->firstResponder());
    ASSERT_NE(keys, nullptr);
    keys->insertText("se");
    keys->insertText("cret");
    keys->deleteBackward();
    EXPECT_EQ(field->text(), "secre");
    EXPECT_EQ(field->displayText(), "\u2022\u2022\u2022\u2022\u2022");
    EXPECT_EQ(edits, 3);
    // The alert's buttons still answer, and the field's text is there to read in the answer.
    struct Answer : AlertDelegate {
        std::string text;
        TextField* f = nullptr;
        void alertViewClickedButtonAtIndex(Alert*, int) override { text = f->text(); }
    };
    auto answer = std::make_shared<Answer>();
    answer->f = field.get();
    alert->delegate = answer;
    auto ok = alert->buttons()[1];
    window->tap(ok->convertPointToView({ok->bounds().midX(), ok->bounds().midY()}, nullptr));
    EXPECT_EQ(answer->text, "secre");
    EXPECT_FALSE(alert->isVisible());
}
