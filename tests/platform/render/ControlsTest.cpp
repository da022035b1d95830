// Controls, indicators and bars as a screen uses them: driven by taps on the window and checked
// both in their state and in what the window shows.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "platform/base/RunLoop.h"
#include "platform/graphics/Image.h"
#include "platform/render/Renderer.h"
#include "platform/ui/Views.h"
#include "platform/ui/Window.h"

using namespace plat;

namespace {

class ControlsTest : public ::testing::Test {
protected:
    void SetUp() override {
        clock = RunLoop::main().useManualClock();
        window = std::make_shared<Window>();
        window->makeKeyAndVisible();
    }
    // Window coordinates of the middle of a rect given in a view's own coordinates.
    static Point middleOf(const View& v, Rect r) { return v.convertPointToView({r.midX(), r.midY()}, nullptr); }
    static int red(std::uint32_t argb) { return int((argb >> 16) & 0xff); }
    static int green(std::uint32_t argb) { return int((argb >> 8) & 0xff); }
    static int blue(std::uint32_t argb) { return int(argb & 0xff); }
    static ImagePtr solid(int w, int h, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
        std::vector<std::uint8_t> px(std::size_t(w) * std::size_t(h) * 4);
        for (std::size_t i = 0; i < px.size(); i += 4) px[i] = r, px[i + 1] = g, px[i + 2] = b, px[i + 3] = 255;
        return Image::fromRGBA(w, h, std::move(px));
    }
    std::shared_ptr<ManualClock> clock;
    std::shared_ptr<Window> window;
};

}  // namespace

TEST_F(ControlsTest, SegmentedControlSelectsTheTappedSegmentAndReportsItsSender) {
    auto seg = std::make_shared<SegmentedControl>(Rect(10, 100, 300, 30));
    seg->setSegments({"One", "Two", "Three"});
    window->addSubview(seg);
    std::vector<std::pair<View*, int>> changes;
    seg->addTarget(ControlEvent::ValueChanged, [&](View* s) {
        changes.push_back({s, static_cast<SegmentedControl*>(s)->selectedSegmentIndex()});
    });
    EXPECT_EQ(seg->selectedSegmentIndex(), -1);

    struct Case {
        float x;
        int selected;
        std::size_t events;  // total ValueChanged so far
    } cases[] = {
        {260, 2, 1},  // third segment
        {250, 2, 1},  // the same segment again: nothing changes
        {20, 0, 2},
        {160, 1, 3},
    };
    for (const Case& c : cases) {
        window->tap({c.x, 115});
        EXPECT_EQ(seg->selectedSegmentIndex(), c.selected) << c.x;
        ASSERT_EQ(changes.size(), c.events) << c.x;
        EXPECT_EQ(changes.back().first, seg.get());
        EXPECT_EQ(changes.back().second, c.selected);
    }
    // A finger that slides off before lifting selects nothing.
    window->drag({20, 115}, {20, 300});
    EXPECT_EQ(seg->selectedSegmentIndex(), 1);
    // Set by code: no event; out of range means no selection.
    seg->setSelectedSegmentIndex(0);
    seg->setSelectedSegmentIndex(7);
    EXPECT_EQ(seg->selectedSegmentIndex(), -1);
    seg->setSelectedSegmentIndex(-3);
    EXPECT_EQ(seg->selectedSegmentIndex(), -1);
    EXPECT_EQ(changes.size(), 3u);
    // The selected segment is drawn in the highlight blue.
    seg->setSelectedSegmentIndex(2);
    RenderedFrame f = renderWindow(*window);
    EXPECT_GT(blue(f.pixelAt(290, 105)), 200);
    EXPECT_LT(red(f.pixelAt(290, 105)), 100);
    EXPECT_GT(red(f.pixelAt(30, 105)), 200);  // unselected: light grey
}

TEST_F(ControlsTest, ProgressViewClampsAndFillsItsShare) {
    auto bar = std::make_shared<ProgressView>(Rect(0, 0, 200, 10));
    struct Case {
        float set, expected;
    } cases[] = {{0.25f, 0.25f}, {-0.5f, 0}, {1.5f, 1}, {NAN, 0}, {1, 1}, {0, 0}};
    for (const Case& c : cases) {
        bar->setProgress(c.set);
        EXPECT_FLOAT_EQ(bar->progress(), c.expected) << c.set;
    }
    window->addSubview(bar);
    bar->setProgress(0.5f);
    RenderedFrame f = renderWindow(*window);
    EXPECT_GT(blue(f.pixelAt(50, 5)), 200);  // filled part
    EXPECT_LT(red(f.pixelAt(50, 5)), 100);
    EXPECT_GT(red(f.pixelAt(150, 5)), 180);  // the rest: grey
    bar->setProgress(7);
    f = renderWindow(*window);
    EXPECT_LT(red(f.pixelAt(195, 5)), 100);  // full, not past its end
    EXPECT_EQ(f.pixelAt(205, 5), renderWindow(*window).pixelAt(300, 300));
}

TEST_F(ControlsTest, ActivityIndicatorShowsOnlyWhileAnimatingUnlessToldToStay) {
    for (bool hides : {true, false}) {
        auto spinner = std::make_shared<ActivityIndicator>(Rect(140, 220, 40, 40));
        spinner->hidesWhenStopped = hides;
        spinner->large = true;  // white spokes on the black window
        window->addSubview(spinner);
        auto brightPixels = [&] {
            RenderedFrame f = renderWindow(*window);
            int n = 0;
            for (int y = 220; y < 260; ++y)
                for (int x = 140; x < 180; ++x) n += red(f.pixelAt(x, y)) > 128;
            return n;
        };
        spinner->startAnimating();
        EXPECT_TRUE(spinner->isAnimating());
        EXPECT_FALSE(spinner->isHidden());
        EXPECT_GT(brightPixels(), 20) << hides;
        spinner->stopAnimating();
        EXPECT_FALSE(spinner->isAnimating());
        EXPECT_EQ(spinner->isHidden(), hides);
        if (hides) { EXPECT_EQ(brightPixels(), 0); }
        else { EXPECT_GT(brightPixels(), 20); }
        spinner->startAnimating();  // shown again after a stop
        EXPECT_FALSE(spinner->isHidden());
        spinner->removeFromSuperview();
    }
}

TEST_F(ControlsTest, NavigationBarRoutesTapsToTheTopItemsButtons) {
    auto bar = std::make_shared<NavigationBar>(Rect(0, 0, 320, 44));
    window->addSubview(bar);
    std::vector<std::string> pressed;
    auto record = [&](BarButtonItem* b) { pressed.push_back(b->title); };
    auto first = std::make_shared<NavigationItem>();
    first->title = "Album";
    first->rightBarButtonItem = std::make_shared<BarButtonItem>("Upload", BarButtonItem::Style::Done, record);
    auto second = std::make_shared<NavigationItem>();
    second->title = "Photo";
    second->leftBarButtonItem = std::make_shared<BarButtonItem>("Back", BarButtonItem::Style::Bordered, record);
    second->rightBarButtonItem = std::make_shared<BarButtonItem>("Save", BarButtonItem::Style::Bordered, record);
    bar->pushNavigationItem(first);
    bar->pushNavigationItem(second);
    EXPECT_EQ(bar->topItem(), second);

    const Point left = middleOf(*bar, bar->leftButtonRect()), right = middleOf(*bar, bar->rightButtonRect());
    window->tap(left);
    window->tap(right);
    window->tap({160, 22});  // the title
    EXPECT_EQ(pressed, (std::vector<std::string>{"Back", "Save"}));
    second->rightBarButtonItem->enabled = false;
    window->tap(right);
    EXPECT_EQ(pressed.size(), 2u);

    bar->popNavigationItem();
    EXPECT_EQ(bar->topItem(), first);
    window->tap(left);  // the first item has no left button
    window->tap(right);
    EXPECT_EQ(pressed, (std::vector<std::string>{"Back", "Save", "Upload"}));
    bar->popNavigationItem();
    bar->popNavigationItem();  // popping an empty bar is harmless
    EXPECT_EQ(bar->topItem(), nullptr);
    window->tap(right);
    EXPECT_EQ(pressed.size(), 3u);
}

TEST_F(ControlsTest, ToolbarItemsShareTheWidthAndAnswerTheirOwnTaps) {
    auto bar = std::make_shared<Toolbar>(Rect(0, 436, 320, 44));
    window->addSubview(bar);
    std::vector<int> pressed;
    auto item = [&](const char* title, int tag) {
        auto b = std::make_shared<BarButtonItem>(title, BarButtonItem::Style::Bordered,
                                                 [&](BarButtonItem* i) { pressed.push_back(i->tag); });
        b->tag = tag;
        return b;
    };
    auto space = [] {
        auto s = std::make_shared<BarButtonItem>();
        s->flexibleSpace = true;
        return s;
    };
    auto camera = item("Camera", 1), album = item("Album", 2), info = item("Info", 3);
    bar->setItems({camera, space(), album, space(), info});
    auto rects = bar->itemRects();
    ASSERT_EQ(rects.size(), 5u);
    // Buttons at the ends and in the middle, spaces filling the rest, nothing overlapping.
    EXPECT_LT(rects[0].minX(), 10);
    EXPECT_GT(rects[4].maxX(), 310);
    EXPECT_NEAR(rects[1].size.width, rects[3].size.width, 0.01f);  // the spaces share alike
    EXPECT_GT(rects[1].size.width, 50);
    for (std::size_t k = 1; k < rects.size(); ++k) EXPECT_LE(rects[k - 1].maxX(), rects[k].minX() + 0.01f) << k;

    for (std::size_t k : {4u, 0u, 2u, 1u, 3u}) window->tap(middleOf(*bar, rects[k]));
    EXPECT_EQ(pressed, (std::vector<int>{3, 1, 2}));  // the spaces answer nothing

    // An action that replaces the items (as a screen changing mode does) is safe.
    album->action = [&](BarButtonItem* i) {
        pressed.push_back(i->tag);
        bar->setItems({});
    };
    album->enabled = true;
    std::weak_ptr<BarButtonItem> weakAlbum = album;
    album.reset();
    window->tap(middleOf(*bar, rects[2]));
    EXPECT_EQ(pressed.back(), 2);
    EXPECT_TRUE(bar->items().empty());
    EXPECT_TRUE(weakAlbum.expired());

    // A disabled item is drawn but does nothing; centred when nothing is flexible.
    info->enabled = false;
    bar->setItems({camera, info});
    rects = bar->itemRects();
    EXPECT_NEAR((rects[0].minX() + rects[1].maxX()) / 2, 160, 1);
    window->tap(middleOf(*bar, rects[1]));
    window->tap(middleOf(*bar, rects[0]));
    EXPECT_EQ(pressed, (std::vector<int>{3, 1, 2, 2, 1}));
}

TEST_F(ControlsTest, TextViewShowsItsTextAndIsReadOnlyByDefault) {
    auto view = std::make_shared<TextView>(Rect(10, 10, 300, 200));
    view->setBackgroundColor(Color::white());
    window->addSubview(view);
    EXPECT_FALSE(view->editable);
    auto darkPixels = [&] {
        RenderedFrame f = renderWindow(*window);
        int n = 0;
        for (int y = 10; y < 210; ++y)
            for (int x = 10; x < 310; ++x) n += red(f.pixelAt(x, y)) < 128;
        return n;
    };
    EXPECT_EQ(darkPixels(), 0);
    view->setText("Terms of use\nYour photos stay on this device.");
    EXPECT_EQ(view->text(), "Terms of use\nYour photos stay on this device.");
    EXPECT_GT(darkPixels(), 50);
    // A text view reads from its top, not centred like a label.
    RenderedFrame f = renderWindow(*window);
    int top = 0, bottom = 0;
    for (int y = 10; y < 210; ++y)
        for (int x = 10; x < 310; ++x) (y < 60 ? top : bottom) += red(f.pixelAt(x, y)) < 128;
    EXPECT_GT(top, 50);
    EXPECT_EQ(bottom, 0);
    view->editable = true;
    view->setText("");
    EXPECT_EQ(darkPixels(), 0);
}

TEST_F(ControlsTest, ButtonImagesFollowTheStateWithNormalAsFallback) {
    auto normal = solid(4, 4, 255, 0, 0), pressed = solid(4, 4, 0, 0, 255), off = solid(4, 4, 0, 255, 0);
    auto button = std::make_shared<Button>(Rect(60, 200, 200, 60));
    for (bool background : {false, true}) {
        SCOPED_TRACE(background ? "background image" : "image");
        auto set = [&](ImagePtr i, ControlState s) {
            background ? button->setBackgroundImage(std::move(i), s) : button->setImage(std::move(i), s);
        };
        auto current = [&] { return background ? button->currentBackgroundImage() : button->currentImage(); };
        button->setEnabled(true);
        EXPECT_EQ(current(), nullptr);
        set(normal, ControlState::Normal);
        set(pressed, ControlState::Highlighted);
        struct Case {
            bool enabled, highlighted, selected;
            ImagePtr expected;
        } cases[] = {
            {true, false, false, normal},
            {true, true, false, pressed},
            {true, false, true, normal},   // no selected image: the normal one
            {false, false, false, normal}, // no disabled image yet
        };
        for (const Case& c : cases) {
            button->setEnabled(c.enabled);
            button->setHighlighted(c.highlighted);
            button->setSelected(c.selected);
            EXPECT_EQ(current(), c.expected) << c.enabled << c.highlighted << c.selected;
        }
        set(off, ControlState::Disabled);
        EXPECT_EQ(current(), off);
        button->setSelected(false);
    }
    // What the window shows: the background image follows the finger.
    button->setEnabled(true);
    button->setImage(nullptr, ControlState::Normal);
    button->setImage(nullptr, ControlState::Highlighted);
    window->addSubview(button);
    // Near the corner too: a stretched image fills the button to its edges.
    auto shown = [&] { return renderWindow(*window).pixelAt(62, 202); };
    EXPECT_GT(red(shown()), 200);
    window->touchDown(0, {160, 230});
    EXPECT_GT(blue(shown()), 200);
    EXPECT_LT(red(shown()), 50);
    window->touchUp(0);
    EXPECT_GT(red(shown()), 200);
    button->setEnabled(false);
    EXPECT_GT(green(shown()), 200);
    EXPECT_LT(red(shown()), 50);
}

// The slider as the beauty page has it (-0.3 to 0.3, a 0.1 grid). For each grid value the
// thumb's centre is found in the drawn pixels; a tap there gives that value back, within one
// pixel of the track. The ends of the drawn track give the minimum and the maximum.
TEST_F(ControlsTest, ATapOnTheSliderGivesTheValueDrawnUnderIt) {
    auto slider = std::make_shared<Slider>(Rect(146, 200, 166, 30));
    slider->setMinimumValue(-0.3f);
    slider->setMaximumValue(0.3f);
    window->addSubview(slider);
    constexpr float kScale = 2;
    const float onePixel = 0.6f / (slider->trackRect().size.width * kScale);
    auto drawnThumbCentre = [&]() -> float {
        RenderedFrame f = renderWindow(*window, kScale);
        const int row = int(215 * kScale);
        int first = -1, last = -1;
        for (int x = 0; x < f.width; ++x)
            if (red(f.pixelAt(x, row)) == 255 && blue(f.pixelAt(x, row)) == 255) {
                if (first < 0) first = x;
                last = x;
            }
        EXPECT_GE(first, 0) << "no thumb drawn";
        return (float(first) + float(last) + 1) / 2 / kScale;
    };
    for (int tick = -3; tick <= 3; ++tick) {
        const float v = float(tick) / 10;
        SCOPED_TRACE(v);
        slider->setValue(v);
        const float x = drawnThumbCentre();
        slider->setValue(tick < 0 ? 0.3f : -0.3f);
        window->tap({x, 215});
        EXPECT_NEAR(slider->value(), v, onePixel);
    }
    const Rect track = slider->convertRectToView(slider->trackRect(), nullptr);
    window->tap({track.minX(), 215});
    EXPECT_FLOAT_EQ(slider->value(), -0.3f);
    window->tap({track.maxX(), 215});
    EXPECT_FLOAT_EQ(slider->value(), 0.3f);
}

TEST_F(ControlsTest, SliderClampsValuesSetByCodeWithoutSendingEvents) {
    auto slider = std::make_shared<Slider>(Rect(20, 100, 280, 30));
    int events = 0;
    slider->addTarget(ControlEvent::ValueChanged, [&](View*) { ++events; });
    slider->setMinimumValue(-1);
    slider->setMaximumValue(3);
    struct Case {
        float set, expected;
    } cases[] = {{2, 2}, {5, 3}, {-4, -1}, {NAN, -1}, {INFINITY, 3}, {-INFINITY, -1}, {3, 3}};
    for (const Case& c : cases) {
        slider->setValue(c.set);
        EXPECT_FLOAT_EQ(slider->value(), c.expected) << c.set;
    }
    // Narrowing the range pulls the value in.
    slider->setValue(2.5f);
    slider->setMaximumValue(1);
    EXPECT_FLOAT_EQ(slider->value(), 1);
    slider->setMinimumValue(2);  // above the maximum: the range collapses to 2
    EXPECT_FLOAT_EQ(slider->maximumValue(), 2);
    EXPECT_FLOAT_EQ(slider->value(), 2);
    EXPECT_EQ(events, 0);
    // A finger far past the end gives the maximum, not more.
    slider->setMinimumValue(0);
    slider->setMaximumValue(10);
    window->addSubview(slider);
    window->drag({150, 115}, {600, 115});
    EXPECT_FLOAT_EQ(slider->value(), 10);
    EXPECT_GT(events, 0);
}

// A continuous slider reports each change while the finger drags it; one that is not reports
// once, when the finger lifts, and never while it drags.
TEST_F(ControlsTest, ASliderReportsWhileDraggingOnlyWhenContinuous) {
    for (const bool continuous : {true, false}) {
        SCOPED_TRACE(continuous ? "continuous" : "not continuous");
        auto slider = std::make_shared<Slider>(Rect(20, 100, 280, 30));
        slider->setMaximumValue(10);
        slider->setContinuous(continuous);
        window->addSubview(slider);
        std::vector<float> reported;
        slider->addTarget(ControlEvent::ValueChanged, [&](View* s) { reported.push_back(static_cast<Slider*>(s)->value()); });
        const Rect track = slider->convertRectToView(slider->trackRect(), nullptr);
        auto at = [&](float fraction) { return Point{track.minX() + track.size.width * fraction, track.midY()}; };

        window->touchDown(0, at(0.1f));
        EXPECT_NEAR(slider->value(), 1, 1e-4);
        for (const float f : {0.3f, 0.5f, 0.7f}) window->touchMove(0, at(f));
        EXPECT_NEAR(slider->value(), 7, 1e-4);
        const std::vector<float> whileDragging = reported;
        window->touchUp(0);
        if (continuous) {
            ASSERT_EQ(whileDragging.size(), 4u);
            EXPECT_NEAR(whileDragging[0], 1, 1e-4);
            EXPECT_NEAR(whileDragging[3], 7, 1e-4);
            EXPECT_EQ(reported.size(), 4u) << "the lift where the finger already was changes nothing";
        } else {
            EXPECT_TRUE(whileDragging.empty());
            ASSERT_EQ(reported.size(), 1u);
            EXPECT_NEAR(reported[0], 7, 1e-4);
        }
        slider->removeFromSuperview();
    }
}

// A control hears the end only of a touch it tracked. Inside a scroll view the finger's
// touch-down is held back for a moment; a control disabled meanwhile ignores it when it comes,
// and the lift then fires nothing and moves nothing, also when the control is enabled again.
TEST_F(ControlsTest, AControlEndsOnlyATouchItTracked) {
    struct Case {
        const char* what;
        bool slider;
        bool disable;      // right after the finger comes down
        double rest;       // seconds before the lift; past 0.15 the touch-down reaches the control
        bool enableAgain;  // before the lift
        int downs, ups;
    } cases[] = {
        {"button enabled throughout", false, false, 0, false, 1, 1},
        {"button disabled, lifted before its touch-down came", false, true, 0, false, 0, 0},
        {"button disabled when its touch-down came, enabled before the lift", false, true, 0.3, true, 0, 0},
        {"slider enabled throughout", true, false, 0, false, 1, 1},
        {"slider disabled, lifted before its touch-down came", true, true, 0, false, 0, 0},
        {"slider disabled when its touch-down came, enabled before the lift", true, true, 0.3, true, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto scroll = std::make_shared<ScrollView>(Rect(0, 0, 320, 300));
        scroll->setContentSize({320, 900});
        std::shared_ptr<Control> control;
        if (c.slider) control = std::make_shared<Slider>(Rect(20, 100, 280, 30));
        else control = std::make_shared<Button>(Rect(20, 100, 280, 30));
        scroll->addSubview(control);
        window->addSubview(scroll);
        int downs = 0, ups = 0, changes = 0;
        control->addTarget(ControlEvent::TouchDown, [&](View*) { ++downs; });
        control->addTarget(ControlEvent::TouchUpInside, [&](View*) { ++ups; });
        control->addTarget(ControlEvent::TouchUpOutside, [&](View*) { ++ups; });
        control->addTarget(ControlEvent::ValueChanged, [&](View*) { ++changes; });

        window->touchDown(0, {230, 115});  // three quarters along the slider's track
        if (c.disable) control->setEnabled(false);
        RunLoop::main().advance(c.rest);
        if (c.enableAgain) control->setEnabled(true);
        window->touchUp(0);
        RunLoop::main().advance(1);
        EXPECT_EQ(downs, c.downs);
        EXPECT_EQ(ups, c.ups);
        EXPECT_FALSE(control->isHighlighted());
        EXPECT_FALSE(control->isTracking());
        if (c.slider) {
            const float value = static_cast<Slider&>(*control).value();
            if (c.ups) EXPECT_GT(value, 0.5f);
            else EXPECT_EQ(value, 0.f) << "the slider moved under a touch it never tracked";
            EXPECT_EQ(changes, c.ups ? 1 : 0);
        }
        scroll->removeFromSuperview();
    }
}

// A title of one line that would wrap in its button is drawn a little smaller instead ("No Effect"
// in a toolbar button); one that cannot fit even then still wraps rather than shrinking further.
TEST_F(ControlsTest, ButtonTitlesShrinkALittleRatherThanWrap) {
    struct Case {
        const char* title;
        int lines;
    };
    const Case cases[] = {{"Photos", 1}, {"No Effect", 1}, {"Choose another photo", 2}};
    std::vector<std::shared_ptr<Button>> buttons;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        auto b = std::make_shared<Button>(Rect(10, 10 + 60 * float(i), 62, 44));
        b->setBackgroundColor(Color::black());
        b->setTitleColor(Color::white());
        b->setFontSize(15);
        b->setTitle(cases[i].title);
        window->addSubview(b);
        buttons.push_back(b);
    }
    const RenderedFrame f = renderWindow(*window);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].title);
        const Rect r = buttons[i]->frame();
        int first = -1, last = -1;
        for (int y = int(r.minY()); y < int(r.maxY()); ++y)
            for (int x = int(r.minX()); x < int(r.maxX()); ++x)
                if (red(f.pixelAt(x, y)) > 128) {
                    if (first < 0) first = y;
                    last = y;
                }
        ASSERT_GE(first, 0) << "the title is drawn";
        const int inkRows = last - first + 1;
        if (cases[i].lines == 1)
            EXPECT_LT(inkRows, 18) << "one line";
        else
            EXPECT_GT(inkRows, 22) << "two lines";
    }
    EXPECT_EQ(buttons[0]->fontSize(), 15) << "the button's own size is kept";
}
