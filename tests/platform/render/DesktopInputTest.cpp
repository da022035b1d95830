// Keyboard, wheel and window events as the desktop delivers them: SDL events made by hand go
// through the desktop front end's translation into the window, which hands them to text
// fields, the front panel's buttons, scroll views and the application delegate.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/base/RunLoop.h"
#include "platform/render/DesktopInput.h"
#include "platform/render/Renderer.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Views.h"
#include "platform/ui/Window.h"

using namespace plat;

namespace {

constexpr float kScale = 2;  // window pixels per point, as on a large screen

SDL_Event key(SDL_Keycode sym, Uint16 mod = KMOD_NONE) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = sym;
    e.key.keysym.mod = mod;
    return e;
}

SDL_Event text(const char* utf8) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    std::strncpy(e.text.text, utf8, sizeof e.text.text - 1);
    return e;
}

// A wheel turned by notches (a touchpad gives fractions) over a point of the screen.
SDL_Event wheel(Point at, float right, float up) {
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.preciseX = right;
    e.wheel.preciseY = up;
    e.wheel.x = int(right);
    e.wheel.y = int(up);
    e.wheel.mouseX = int(at.x * kScale);
    e.wheel.mouseY = int(at.y * kScale);
    return e;
}

SDL_Event windowEvent(SDL_WindowEventID what) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = Uint8(what);
    return e;
}

SDL_Event mouse(Uint32 type, Point at, Uint32 ms) {
    SDL_Event e{};
    e.type = type;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.x = int(at.x * kScale);
    e.button.y = int(at.y * kScale);
    e.button.timestamp = ms;
    return e;
}

class DesktopInputTest : public ::testing::Test {
protected:
    void SetUp() override {
        RunLoop::main().useManualClock();
        window = std::make_shared<Window>();
        window->makeKeyAndVisible();
        // The screen fills a window of 640 x 960 units; beyond it lies the letterbox.
        input = std::make_unique<DesktopInput>(*window, [](float x, float y, Point* p) {
            *p = {std::clamp(x / kScale, 0.f, Window::kScreenWidth), std::clamp(y / kScale, 0.f, Window::kScreenHeight)};
            return x >= 0 && y >= 0 && x < Window::kScreenWidth * kScale && y < Window::kScreenHeight * kScale;
        });
        window->setClipboardReader([this] { return clipboard; });
        SDL_SetModState(KMOD_NONE);
    }
    void TearDown() override {
        SDL_SetModState(KMOD_NONE);
        for (auto& p : visiblePanels()) p->dismissWithClickedButtonIndex(0, false);
    }
    void send(const SDL_Event& e) { input->handle(e); }
    void send(const std::vector<SDL_Event>& events) {
        for (const SDL_Event& e : events) input->handle(e);
    }
    void click(Point at) {
        clock += 1000;  // far from the last click: a single click
        send(mouse(SDL_MOUSEBUTTONDOWN, at, clock));
        send(mouse(SDL_MOUSEBUTTONUP, at, clock + 50));
    }
    static Point middle(const View& v) { return v.convertPointToView({v.bounds().midX(), v.bounds().midY()}, nullptr); }
    static int grey(std::uint32_t argb) { return int(((argb >> 16) & 0xff) + ((argb >> 8) & 0xff) + (argb & 0xff)) / 3; }

    std::shared_ptr<Window> window;
    std::unique_ptr<DesktopInput> input;
    std::string clipboard;
    Uint32 clock = 0;
};

}  // namespace

// Editing in a field clicked into: the caret moves by characters (not bytes), a selection from
// select-all is replaced or deleted whole, paste takes the clipboard as one bounded line.
TEST_F(DesktopInputTest, TextFieldEditsAtItsCaret) {
    const std::string longPaste(2000 * 2, 'x');
    std::string accents;
    for (int i = 0; i < 2000; ++i) accents += "\xc3\xa9";  // é
    struct Case {
        const char* name;
        std::string clipboard;
        std::vector<SDL_Event> events;
        std::string text;
        std::size_t caret;
    } cases[] = {
        {"typing goes in at the caret", "", {text("hello"), key(SDLK_LEFT), key(SDLK_LEFT), text("X")}, "helXlo", 4},
        {"home and end", "", {text("ell"), key(SDLK_HOME), text("h"), key(SDLK_END), text("o")}, "hello", 5},
        {"backspace and delete take whole characters", "",
         {text("p\xc3\xa4x"), key(SDLK_LEFT), key(SDLK_BACKSPACE), key(SDLK_HOME), key(SDLK_DELETE)}, "x", 0},
        {"select-all, then typing replaces it", "", {text("old"), key(SDLK_a, KMOD_LCTRL), text("new")}, "new", 3},
        {"select-all, then backspace empties", "", {text("old"), key(SDLK_a, KMOD_RCTRL), key(SDLK_BACKSPACE)}, "", 0},
        {"left closes a selection at its start", "", {text("abc"), key(SDLK_a, KMOD_LCTRL), key(SDLK_LEFT), text(">")},
         ">abc", 1},
        {"paste puts the clipboard on one line", "a\r\nb\tc\x01" "d\xff",
         {text("[]"), key(SDLK_LEFT), key(SDLK_v, KMOD_LCTRL)}, "[a b cd]", 7},
        {"shift+insert pastes", "xy", {key(SDLK_INSERT, KMOD_LSHIFT)}, "xy", 2},
        {"a and v alone are no commands", "xy", {key(SDLK_a), key(SDLK_v)}, "", 0},
        {"invalid UTF-8 is not taken", "", {text("a\xff\xc3" "b\xed\xa0\x80")}, "ab", 2},
        {"a paste is cut at the field's limit", longPaste, {text("ab"), key(SDLK_v, KMOD_LCTRL)},
         std::string("ab").append(TextField::kMaxTextBytes - 2, 'x'), TextField::kMaxTextBytes},
        {"and at a whole character", accents, {text("a"), key(SDLK_v, KMOD_LCTRL)},
         std::string("a").append(accents, 0, TextField::kMaxTextBytes - 2), TextField::kMaxTextBytes - 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto field = std::make_shared<TextField>(Rect(20, 100, 280, 30));
        window->addSubview(field);
        click(middle(*field));
        ASSERT_TRUE(field->isFirstResponder());
        clipboard = c.clipboard;
        send(c.events);
        EXPECT_EQ(field->text(), c.text);
        EXPECT_EQ(field->caret(), c.caret);
        field->removeFromSuperview();
    }
}

// A secure field draws exactly what a plain field showing as many bullets draws, so no glyph of
// the secret reaches the screen; the caret is drawn where it stands, and only while editing.
TEST_F(DesktopInputTest, SecureFieldShowsBulletsAndTheCaretWhereItStands) {
    auto field = std::make_shared<TextField>(Rect(20, 100, 280, 30));
    window->addSubview(field);
    auto fieldPixels = [&] {
        RenderedFrame f = renderWindow(*window, kScale);
        std::vector<std::uint32_t> px;
        for (int y = int(100 * kScale); y < int(130 * kScale); ++y)
            for (int x = int(20 * kScale); x < int(300 * kScale); ++x) px.push_back(f.pixelAt(x, y));
        return px;
    };
    // The dark pixels of the row below the letters' baseline: only the caret reaches down there.
    auto caretColumns = [&] {
        RenderedFrame f = renderWindow(*window, kScale);
        std::vector<float> xs;
        const int row = int(123.5f * kScale);
        for (int x = int(22 * kScale); x < int(298 * kScale); ++x)
            if (grey(f.pixelAt(x, row)) < 100) xs.push_back(float(x) / kScale);
        return xs;
    };
    field->setText("\u2022\u2022\u2022\u2022\u2022\u2022");
    const auto bullets = fieldPixels();
    field->setText("secret");
    const auto plain = fieldPixels();
    field->setSecureTextEntry(true);
    EXPECT_EQ(fieldPixels(), bullets);
    EXPECT_NE(fieldPixels(), plain);

    EXPECT_TRUE(caretColumns().empty()) << "a caret without the keyboard";
    click(middle(*field));
    send(key(SDLK_HOME));
    auto atHome = caretColumns();
    ASSERT_FALSE(atHome.empty());
    EXPECT_NEAR(atHome.front(), 26, 1.5f);  // the text's left inset
    send(key(SDLK_END));
    auto atEnd = caretColumns();
    ASSERT_FALSE(atEnd.empty());
    EXPECT_GT(atEnd.front(), 26 + 6 * 5);  // after six bullets
    field->setSecureTextEntry(false);
    field->setText("\u2022\u2022\u2022\u2022\u2022\u2022");
    EXPECT_NEAR(caretColumns().front(), atEnd.front(), 0.01f) << "the caret stands after the bullets shown";

    // For the eye: a field with a selection over a secure one with its caret.
    field->setText("Selected text");
    send(key(SDLK_a, KMOD_LCTRL));
    auto secure = std::make_shared<TextField>(Rect(20, 140, 280, 30));
    secure->setSecureTextEntry(true);
    secure->setText("hunter2");
    window->addSubview(secure);
    std::filesystem::create_directories(OMBRIX_TEST_OUTPUT_DIR);
    std::string error;
    EXPECT_TRUE(snapshot(*window, std::string(OMBRIX_TEST_OUTPUT_DIR) + "/text_fields.png", kScale, &error)) << error;
    click(middle(*secure));
    EXPECT_TRUE(snapshot(*window, std::string(OMBRIX_TEST_OUTPUT_DIR) + "/text_fields_secure_focused.png", kScale, &error))
        << error;
}

// Tab goes to the next field that can take the keyboard, in the tree's order, and wraps; Shift
// goes back. Hidden and disabled fields are passed over; an alert's fields are its own.
TEST_F(DesktopInputTest, TabMovesTheKeyboardToTheNextField) {
    std::vector<std::shared_ptr<TextField>> f;
    for (int i = 0; i < 4; ++i) {
        f.push_back(std::make_shared<TextField>(Rect(20, 40 + 50 * float(i), 280, 30)));
        window->addSubview(f.back());
    }
    f[2]->setHidden(true);
    f[3]->setEnabled(false);
    auto extra = std::make_shared<TextField>(Rect(20, 300, 280, 30));
    window->addSubview(extra);
    struct Step {
        SDL_Event key;
        TextField* focus;
    } steps[] = {
        {key(SDLK_TAB), f[0].get()},   {key(SDLK_TAB), f[1].get()}, {key(SDLK_TAB), extra.get()},
        {key(SDLK_TAB), f[0].get()},   {key(SDLK_TAB, KMOD_LSHIFT), extra.get()},
        {key(SDLK_TAB, KMOD_LSHIFT), f[1].get()},
    };
    for (const Step& s : steps) {
        send(s.key);
        EXPECT_EQ(window->firstResponder(), s.focus);
    }
    send(text("typed"));
    EXPECT_EQ(f[1]->text(), "typed");

    auto alert = std::make_shared<Alert>("Login", "", std::weak_ptr<AlertDelegate>(), "Cancel",
                                         std::vector<std::string>{"OK"});
    alert->show();
    auto user = std::make_shared<TextField>(Rect(12, 40, 260, 28));
    auto pass = std::make_shared<TextField>(Rect(12, 74, 260, 28));
    alert->addSubview(user);
    alert->addSubview(pass);
    send(key(SDLK_TAB));
    EXPECT_EQ(window->firstResponder(), user.get());
    send(key(SDLK_TAB));
    EXPECT_EQ(window->firstResponder(), pass.get());
    send(key(SDLK_TAB));
    EXPECT_EQ(window->firstResponder(), user.get());
}

// Esc and Enter press the front panel's Cancel and Default buttons: an alert's or a sheet's (only
// once it has slid in), else the frontmost button on screen that stands for the key. A field
// with the keyboard takes Enter first; Esc passes it by.
TEST_F(DesktopInputTest, EscAndEnterPressTheFrontPanelsButtons) {
    struct Answers : AlertDelegate, ActionSheetDelegate {
        std::vector<int> clicked;
        void alertViewClickedButtonAtIndex(Alert*, int i) override { clicked.push_back(i); }
        void actionSheetClickedButtonAtIndex(ActionSheet*, int i) override { clicked.push_back(i); }
    };
    auto answers = std::make_shared<Answers>();
    auto screenCancel = std::make_shared<Button>(Rect(10, 10, 80, 30));
    screenCancel->setKeyEquivalent(KeyEquivalent::Cancel);
    int screenCancels = 0;
    screenCancel->addTarget(ControlEvent::TouchUpInside, [&](View*) { ++screenCancels; });
    window->addSubview(screenCancel);

    struct Case {
        const char* name;
        std::vector<std::string> others;  // besides Cancel ("" : no Cancel button)
        std::string cancel;
        SDL_Keycode key;
        std::vector<int> clicked;
    } alerts[] = {
        {"Esc: Cancel", {"OK"}, "Cancel", SDLK_ESCAPE, {0}},
        {"Enter: the other button", {"OK"}, "Cancel", SDLK_RETURN, {1}},
        {"keypad Enter too", {"OK"}, "Cancel", SDLK_KP_ENTER, {1}},
        {"Enter: a lone Cancel", {}, "OK", SDLK_RETURN, {0}},
        {"Enter: no choice made for the user", {"Save", "Mail"}, "Cancel", SDLK_RETURN, {}},
        {"Esc without a Cancel button", {"A", "B"}, "", SDLK_ESCAPE, {}},
    };
    for (const Case& c : alerts) {
        SCOPED_TRACE(c.name);
        answers->clicked.clear();
        auto alert = std::make_shared<Alert>("Title", "Message", answers, c.cancel, c.others);
        alert->show();
        send(key(c.key));
        EXPECT_EQ(answers->clicked, c.clicked);
        EXPECT_EQ(alert->isVisible(), c.clicked.empty());
        if (alert->isVisible()) alert->dismissWithClickedButtonIndex(0, false);
    }
    EXPECT_EQ(screenCancels, 0) << "the screen under an alert heard the key";

    answers->clicked.clear();
    auto sheet = std::make_shared<ActionSheet>("Photo", answers, "Cancel", "", std::vector<std::string>{"Library"});
    sheet->showInView(window.get());
    send(key(SDLK_ESCAPE));
    EXPECT_TRUE(answers->clicked.empty()) << "pressed while sliding in";
    RunLoop::main().advance(ActionSheet::kSheetSlideDuration);
    send(key(SDLK_ESCAPE));
    EXPECT_EQ(answers->clicked, std::vector<int>{1});
    EXPECT_FALSE(sheet->isVisible());

    // A Cancel button its owner has hidden or disabled (another button of its own stands in its
    // place) is pressed by no key: the sheet stays.
    for (const char* how : {"hidden", "disabled"}) {
        SCOPED_TRACE(how);
        answers->clicked.clear();
        auto lone = std::make_shared<ActionSheet>("Sending", answers, "Cancel", "", std::vector<std::string>{});
        lone->showInView(window.get());
        RunLoop::main().advance(ActionSheet::kSheetSlideDuration);
        if (how[0] == 'h') lone->buttons()[0]->setHidden(true);
        else lone->buttons()[0]->setEnabled(false);
        send(key(SDLK_ESCAPE));
        send(key(SDLK_RETURN));
        EXPECT_TRUE(answers->clicked.empty());
        EXPECT_TRUE(lone->isVisible());
        lone->dismissWithClickedButtonIndex(0, false);
    }

    // No panel: the frontmost button on screen; one slid off the screen or hidden is no longer there.
    auto page = std::make_shared<View>(Rect(0, 200, 320, 280));
    auto pageCancel = std::make_shared<Button>(Rect(10, 10, 80, 30));
    pageCancel->setKeyEquivalent(KeyEquivalent::Cancel);
    auto pageOK = std::make_shared<Button>(Rect(230, 10, 80, 30));
    pageOK->setKeyEquivalent(KeyEquivalent::Default);
    int pageCancels = 0, pageOKs = 0;
    pageCancel->addTarget(ControlEvent::TouchUpInside, [&](View*) { ++pageCancels; });
    pageOK->addTarget(ControlEvent::TouchUpInside, [&](View*) { ++pageOKs; });
    page->addSubview(pageCancel);
    page->addSubview(pageOK);
    window->addSubview(page);
    send(key(SDLK_ESCAPE));
    send(key(SDLK_RETURN));
    EXPECT_EQ(pageCancels, 1);
    EXPECT_EQ(pageOKs, 1);
    pageOK->setEnabled(false);
    EXPECT_FALSE(window->handleKey({Key::Return}));
    page->setFrame(Rect(0, 480, 320, 280));  // slid out below the edge
    send(key(SDLK_ESCAPE));
    EXPECT_EQ(pageCancels, 1);
    EXPECT_EQ(screenCancels, 1);

    // A field with the keyboard: Enter is its return, Esc still cancels.
    struct Returns : TextFieldDelegate {
        int returns = 0;
        bool textFieldShouldReturn(TextField*) override { return ++returns, true; }
    };
    auto returns = std::make_shared<Returns>();
    auto field = std::make_shared<TextField>(Rect(20, 100, 280, 30));
    field->delegate = returns;
    window->addSubview(field);
    click(middle(*field));
    pageOK->setEnabled(true);
    page->setFrame(Rect(0, 200, 320, 280));
    send(key(SDLK_RETURN));
    send(key(SDLK_ESCAPE));
    EXPECT_EQ(returns->returns, 1);
    EXPECT_EQ(pageOKs, 1);
    EXPECT_EQ(pageCancels, 2);
}

// A bar's Done item is its Default one; an item marked Cancel is Esc's.
TEST_F(DesktopInputTest, BarItemsAnswerEscAndEnter) {
    auto bar = std::make_shared<NavigationBar>(Rect(0, 0, 320, 44));
    auto item = std::make_shared<NavigationItem>();
    std::vector<std::string> pressed;
    item->leftBarButtonItem = std::make_shared<BarButtonItem>(
        "Back", BarButtonItem::Style::Bordered, [&](BarButtonItem*) { pressed.push_back("back"); });
    item->leftBarButtonItem->keyEquivalent = KeyEquivalent::Cancel;
    item->rightBarButtonItem =
        std::make_shared<BarButtonItem>("OK", BarButtonItem::Style::Done, [&](BarButtonItem*) { pressed.push_back("ok"); });
    bar->pushNavigationItem(item);
    window->addSubview(bar);
    auto toolbar = std::make_shared<Toolbar>(Rect(0, 436, 320, 44));
    auto plain = std::make_shared<BarButtonItem>("Plain", BarButtonItem::Style::Bordered,
                                                 [&](BarButtonItem*) { pressed.push_back("plain"); });
    toolbar->setItems({plain});
    window->addSubview(toolbar);  // in front of the bar, but nothing on it stands for a key
    send(key(SDLK_RETURN));
    send(key(SDLK_ESCAPE));
    item->rightBarButtonItem->enabled = false;
    send(key(SDLK_RETURN));
    EXPECT_EQ(pressed, (std::vector<std::string>{"ok", "back"}));
}

// The wheel scrolls the scroll view under the pointer by notches or a touchpad's fractions, up
// to the content's ends; elsewhere, or on content that fits, it does nothing. Ctrl zooms a
// zoomable one about the pointer: the content point there stays there.
TEST_F(DesktopInputTest, WheelScrollsOrZoomsTheScrollViewUnderThePointer) {
    struct Zooming : ScrollViewDelegate {
        ViewPtr content;
        int ends = 0;
        ViewPtr viewForZoomingInScrollView(ScrollView*) override { return content; }
        void scrollViewDidEndZooming(ScrollView*, View*, float) override { ++ends; }
    };
    auto scroll = std::make_shared<ScrollView>(Rect(0, 50, 320, 300));
    auto content = std::make_shared<View>(Rect(0, 0, 320, 900));
    scroll->addSubview(content);
    scroll->setContentSize({320, 900});
    window->addSubview(scroll);
    auto fits = std::make_shared<ScrollView>(Rect(0, 360, 320, 100));
    fits->setContentSize({320, 100});
    window->addSubview(fits);
    struct Case {
        const char* name;
        Point at;
        float right, up;
        float offsetY;
    } cases[] = {
        {"a notch down", {160, 200}, 0, -1, 40},
        {"a touchpad's quarter notch", {160, 200}, 0, -0.25f, 50},
        {"up again", {160, 200}, 0, 2, 0},
        {"not past the top", {160, 200}, 0, 3, 0},
        {"not past the end", {160, 200}, 0, -100, 600},
        {"not where the pointer is off it", {160, 20}, 0, 5, 600},
        {"not a sideways turn on content as wide as the view", {160, 200}, 3, 0, 600},
        {"content that fits does not scroll", {160, 400}, 0, 5, 600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        send(wheel(c.at, c.right, c.up));
        EXPECT_FLOAT_EQ(scroll->contentOffset().y, c.offsetY);
        EXPECT_FLOAT_EQ(scroll->contentOffset().x, 0);
        EXPECT_FLOAT_EQ(fits->contentOffset().y, 0);
    }

    auto zooming = std::make_shared<Zooming>();
    zooming->content = content;
    scroll->delegate = zooming;
    scroll->setMaximumZoomScale(4);
    scroll->setContentOffset({0, 200});
    const Point at{100, 150};
    const Point before = content->convertPointFromView(at, nullptr);
    SDL_SetModState(KMOD_LCTRL);
    send(wheel(at, 0, 2));  // away from the user: in
    EXPECT_NEAR(scroll->zoomScale(), ScrollView::kWheelZoomStep * ScrollView::kWheelZoomStep, 1e-4f);
    const Point after = content->convertPointFromView(at, nullptr);
    EXPECT_NEAR(after.x, before.x, 0.01f);
    EXPECT_NEAR(after.y, before.y, 0.01f);
    EXPECT_EQ(zooming->ends, 1);
    send(wheel(at, 0, -40));  // far out: the minimum
    EXPECT_FLOAT_EQ(scroll->zoomScale(), 1);
    SDL_SetModState(KMOD_NONE);
    // With the content zoomed in, an ordinary wheel pans it.
    scroll->setZoomScale(2);
    const float y = scroll->contentOffset().y;
    send(wheel(at, 0, -1));
    EXPECT_FLOAT_EQ(scroll->contentOffset().y, y + ScrollView::kWheelStep);
    // Modal: under an alert the wheel reaches nothing.
    auto alert = std::make_shared<Alert>("Busy", "", std::weak_ptr<AlertDelegate>(), "OK");
    alert->show();
    send(wheel(at, 0, -1));
    EXPECT_FLOAT_EQ(scroll->contentOffset().y, y + ScrollView::kWheelStep);
}

// Clicks count as one double (or triple) click only when they come within 350 ms of each other
// and less than 10 points apart across and down; the view under them sees the count as the
// touch's tap count.
TEST_F(DesktopInputTest, ADoubleClickNeedsTheSecondClickNearAndSoon) {
    struct Taps : View {
        using View::View;
        std::vector<int> counts;
        void touchesBegan(const TouchSet& t, const TouchEvent&) override { counts.push_back(t.front()->tapCount); }
    };
    auto taps = std::make_shared<Taps>(Rect(0, 0, Window::kScreenWidth, Window::kScreenHeight));
    window->addSubview(taps);
    const Point first{100, 200};
    struct Case {
        const char* what;
        float dx, dy;  // points from the first click
        Uint32 after;  // milliseconds after the first click went down
        int count;     // the second click's
    } cases[] = {
        {"same place, soon", 0, 0, 100, 2},
        {"just under the distance across", 9.5f, 0, 100, 2},
        {"at the distance across", 10, 0, 100, 1},
        {"past the distance across", 10.5f, 0, 100, 1},
        {"just under the distance up", 0, -9.5f, 100, 2},
        {"at the distance down", 0, 10, 100, 1},
        {"at the distance to the left", -10, 0, 100, 1},
        {"just under the distance both ways", 9.5f, -9.5f, 100, 2},
        {"far away", 150, 100, 100, 1},
        {"just before the time is up", 0, 0, 349, 2},
        {"when the time is up", 0, 0, 350, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        taps->counts.clear();
        click(first);
        const Uint32 firstDown = clock;
        const Point second{first.x + c.dx, first.y + c.dy};
        send(mouse(SDL_MOUSEBUTTONDOWN, second, firstDown + c.after));
        send(mouse(SDL_MOUSEBUTTONUP, second, firstDown + c.after + 20));
        EXPECT_EQ(taps->counts, (std::vector<int>{1, c.count}));
    }
    // A third click near the second makes a triple click.
    taps->counts.clear();
    click(first);
    for (Uint32 at : {clock + 200, clock + 400}) {
        send(mouse(SDL_MOUSEBUTTONDOWN, {first.x + 5, first.y}, at));
        send(mouse(SDL_MOUSEBUTTONUP, {first.x + 5, first.y}, at + 20));
    }
    EXPECT_EQ(taps->counts, (std::vector<int>{1, 2, 3}));
}

// The window manager's focus and minimise events make the application inactive once and active
// again; a finger held at that moment is cancelled, so the button under it is not pressed.
TEST_F(DesktopInputTest, FocusAndMinimiseEventsReachTheApplicationDelegate) {
    struct Delegate : ApplicationDelegate {
        std::vector<std::string> heard;
        void applicationWillResignActive() override { heard.push_back("resign"); }
        void applicationDidBecomeActive() override { heard.push_back("active"); }
    } app;
    window->setApplicationDelegate(&app);
    auto button = std::make_shared<Button>(Rect(20, 100, 280, 60));
    int downs = 0, ups = 0;
    button->addTarget(ControlEvent::TouchDown, [&](View*) { ++downs; });
    button->addTarget(ControlEvent::TouchUpInside, [&](View*) { ++ups; });
    window->addSubview(button);

    send(mouse(SDL_MOUSEBUTTONDOWN, middle(*button), 10));
    EXPECT_TRUE(button->isHighlighted());
    send(windowEvent(SDL_WINDOWEVENT_FOCUS_LOST));
    EXPECT_FALSE(button->isHighlighted());
    send(mouse(SDL_MOUSEBUTTONUP, middle(*button), 60));
    EXPECT_EQ(downs, 1);
    EXPECT_EQ(ups, 0);
    send(windowEvent(SDL_WINDOWEVENT_MINIMIZED));  // already inactive: heard once
    send(windowEvent(SDL_WINDOWEVENT_RESTORED));
    EXPECT_FALSE(window->isActive());
    send(windowEvent(SDL_WINDOWEVENT_FOCUS_GAINED));
    EXPECT_TRUE(window->isActive());
    send(windowEvent(SDL_WINDOWEVENT_MINIMIZED));
    send(windowEvent(SDL_WINDOWEVENT_FOCUS_GAINED));
    EXPECT_EQ(app.heard, (std::vector<std::string>{"resign", "active", "resign", "active"}));
    click(middle(*button));
    EXPECT_EQ(ups, 1);
    window->setApplicationDelegate(nullptr);
}
