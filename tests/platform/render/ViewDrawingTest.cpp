// What the window shows: custom drawing, image content modes, layer transitions, web pages.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/base/RunLoop.h"
#include "platform/graphics/Image.h"
#include "platform/render/HtmlEngine.h"
#include "platform/render/Renderer.h"
#include "platform/ui/Views.h"
#include "platform/ui/WebView.h"
#include "platform/ui/Window.h"

using namespace plat;

namespace {

// Every test starts from a fresh window that is already key and visible, with the run loop on a
// manual clock, so the frames a test renders depend on its own steps and not on real time.
class ViewDrawingTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Time moves only when a test calls advance(), which lets a transition be looked at
        // exactly at its start and at chosen moments after it.
        clock = RunLoop::main().useManualClock();
        window = std::make_shared<Window>();
        window->makeKeyAndVisible();
        installHtmlEngine();
        std::filesystem::create_directories(OMBRIX_TEST_OUTPUT_DIR);
    }
    // Frame pixels are packed with red in bits 16 to 23 and green in bits 8 to 15: 0xffff0000
    // gives 255 here and 0 from green().
    static int red(std::uint32_t argb) { return int((argb >> 16) & 0xff); }
    static int green(std::uint32_t argb) { return int((argb >> 8) & 0xff); }
    // Both bounds are needed: white has enough red but fails on its green of 255, while black
    // fails on its red. The slack lets slightly blended pixels still pass.
    static bool isRed(std::uint32_t argb) { return red(argb) > 200 && green(argb) < 60; }
    // Counts pixels that differ in any channel. The loop runs over a's pixels and indexes b with
    // the same i, so both frames must have the same size.
    static int differing(const RenderedFrame& a, const RenderedFrame& b) {
        int n = 0;
        for (std::size_t i = 0; i < a.argb.size(); ++i) n += a.argb[i] != b.argb[i];
        return n;
    }
    std::shared_ptr<ManualClock> clock;
    std::shared_ptr<Window> window;
};

}  // namespace

TEST_F(ViewDrawingTest, LineDrawnInDrawRectAppearsInTheSnapshot) {
    struct Sketch : View {
        using View::View;
        void drawRect(GraphicsContext& ctx, Rect) override {
            ctx.setStrokeColor(Color::rgb(255, 0, 0));
            // A width of 4 around y = 50 covers y from 48 to 52, so the spots at 49 and 50 below
            // fall on the line and the one at 56 misses it.
            ctx.setLineWidth(4);
            ctx.strokeLine({10, 50}, {190, 50});
            // The translation must hold for the square only. Without the matching restore the
            // ellipse would move from y = 140 to 240, past the view's height of 200.
            ctx.saveState();
            ctx.concatTransform(AffineTransform::translation(0, 100));
            ctx.setFillColor(Color::rgb(0, 255, 0));
            // Drawn at y = 0 but shifted by 100, the square covers y from 100 to 120 in the view,
            // which is 200 to 220 in the window.
            ctx.fillRect(Rect(10, 0, 20, 20));
            ctx.restoreState();
            ctx.setFillColor(Color::rgb(0, 0, 255));
            ctx.fillEllipse(Rect(150, 140, 40, 40));
        }
    };
    auto page = std::make_shared<View>(Rect(0, 0, 320, 480));
    page->setBackgroundColor(Color::white());
    window->addSubview(page);
    auto sketch = std::make_shared<Sketch>(Rect(60, 100, 200, 200));
    page->addSubview(sketch);
    const std::string path = std::string(OMBRIX_TEST_OUTPUT_DIR) + "/ui_custom_drawing.png";
    std::string error;
    ASSERT_TRUE(snapshot(*window, path, 1, &error)) << error;
    ImagePtr img = Image::decodeFile(path, &error);
    ASSERT_TRUE(img) << error;
    // Finds the four RGBA bytes of a pixel. The row width of 320 is fixed, so this works only for
    // the picture taken at scale 1.
    auto px = [&](int x, int y) { return img->pixels() + (std::size_t(y) * 320 + std::size_t(x)) * 4; };
    // Positions are the sketch's origin (60, 100) plus a point inside it, which also checks that
    // the view's drawing is moved to where the view stands.
    struct Spot {
        int x, y;
        std::uint8_t r, g, b;
    } spots[] = {
        {60 + 100, 100 + 50, 255, 0, 0},     // along the line, in window coordinates
        {60 + 12, 100 + 49, 255, 0, 0},
        {60 + 100, 100 + 56, 255, 255, 255}, // just below it: the page
        {60 + 20, 100 + 110, 0, 255, 0},     // the translated square
        {60 + 20, 100 + 10, 255, 255, 255},  // not where it would be untranslated
        {60 + 170, 100 + 160, 0, 0, 255},    // the ellipse
    };
    // Colours are compared exactly, so each spot has to stay clear of edges, where smoothing could
    // blend two colours.
    for (const Spot& s : spots) {
        EXPECT_EQ(px(s.x, s.y)[0], s.r) << s.x << "," << s.y;
        EXPECT_EQ(px(s.x, s.y)[1], s.g) << s.x << "," << s.y;
        EXPECT_EQ(px(s.x, s.y)[2], s.b) << s.x << "," << s.y;
    }
    // At twice the scale the line lies at twice the place.
    ASSERT_TRUE(snapshot(*window, path, 2, &error)) << error;
    // From here img is 640 pixels wide and px would step by the wrong row length, so the offset is
    // worked out separately below.
    img = Image::decodeFile(path, &error);
    ASSERT_TRUE(img);
    ASSERT_EQ(img->pixelWidth(), 640);
    // The line's point (100, 50) is (160, 150) in the window and (320, 300) at twice the scale.
    const std::uint8_t* p = img->pixels() + (std::size_t(300) * 640 + 320) * 4;
    EXPECT_EQ(p[0], 255);
    EXPECT_EQ(p[1], 0);
}

TEST_F(ViewDrawingTest, ImageViewPlacesItsImageByContentMode) {
    std::vector<std::uint8_t> px(40 * 20 * 4);
    // The buffer starts as zeros, so setting the first and fourth byte of each pixel gives opaque
    // red.
    for (std::size_t i = 0; i < px.size(); i += 4) px[i] = 255, px[i + 3] = 255;
    auto image = Image::fromRGBA(40, 20, std::move(px));  // a red 2:1 picture
    auto view = std::make_shared<ImageView>(Rect(100, 100, 100, 100));
    view->setImage(image);
    window->addSubview(view);
    // Expected rectangles for a 40 by 20 image in a 100 by 100 view. Fit takes the smaller ratio,
    // 100/40 = 2.5, giving 100 by 50 with 25 left above. Fill takes the larger, 100/20 = 5, giving
    // 200 by 100 with 50 cut off at each side. The placing modes keep the size, so Center starts
    // at ((100 - 40)/2, (100 - 20)/2) = (30, 40).
    struct Case {
        ContentMode mode;
        Rect expected;  // in the view's own coordinates
    } cases[] = {
        {ContentMode::ScaleToFill, Rect(0, 0, 100, 100)},
        {ContentMode::ScaleAspectFit, Rect(0, 25, 100, 50)},
        {ContentMode::ScaleAspectFill, Rect(-50, 0, 200, 100)},
        {ContentMode::Center, Rect(30, 40, 40, 20)},
        {ContentMode::Top, Rect(30, 0, 40, 20)},
        {ContentMode::Bottom, Rect(30, 80, 40, 20)},
        {ContentMode::Left, Rect(0, 40, 40, 20)},
        {ContentMode::Right, Rect(60, 40, 40, 20)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.mode));
        view->setContentMode(c.mode);
        Rect r = view->imageRect();
        EXPECT_FLOAT_EQ(r.origin.x, c.expected.origin.x);
        EXPECT_FLOAT_EQ(r.origin.y, c.expected.origin.y);
        EXPECT_FLOAT_EQ(r.size.width, c.expected.size.width);
        EXPECT_FLOAT_EQ(r.size.height, c.expected.size.height);
        // Drawn where laid out, and never outside the view.
        RenderedFrame f = renderWindow(*window);
        // The part of the image rectangle inside the view, moved to window coordinates. The origin
        // is set first because the size is measured from it. For ScaleAspectFill, x from -50 to
        // 150 is cut to 0 to 100 and becomes 100 to 200.
        Rect shown(std::max(r.minX(), 0.f) + 100, std::max(r.minY(), 0.f) + 100, 0, 0);
        shown.size = {std::min(r.maxX(), 100.f) + 100 - shown.minX(), std::min(r.maxY(), 100.f) + 100 - shown.minY()};
        EXPECT_TRUE(isRed(f.pixelAt(int(shown.midX()), int(shown.midY()))));
        EXPECT_TRUE(isRed(f.pixelAt(int(shown.minX()) + 1, int(shown.minY()) + 1)));
        EXPECT_FALSE(isRed(f.pixelAt(int(shown.maxX()) + 1, int(shown.midY()))));
        EXPECT_FALSE(isRed(f.pixelAt(int(shown.midX()), int(shown.maxY()) + 1)));
        // The left and top sides are probed only when the image starts inside the view. In Center
        // mode it starts at x = 130, so the pixel at 128 must not be red.
        if (shown.minX() > 101) { EXPECT_FALSE(isRed(f.pixelAt(int(shown.minX()) - 2, int(shown.midY())))); }
        if (shown.minY() > 101) { EXPECT_FALSE(isRed(f.pixelAt(int(shown.midX()), int(shown.minY()) - 2))); }
    }
    // No image: nothing drawn, and the view takes no touches unless told to.
    EXPECT_EQ(window->hitTest({150, 150}), window);
    view->setImage(nullptr);
    EXPECT_FALSE(isRed(renderWindow(*window).pixelAt(150, 150)));
}

TEST_F(ViewDrawingTest, LayerTransitionsAreRecordedAndEndInTheModelState) {
    // Adding the flag counts only stops that ran to the end; an interrupted animation reports
    // false and leaves finished unchanged.
    struct Stops : AnimationDelegate {
        int started = 0, finished = 0;
        void animationDidStart(const Animation&) override { ++started; }
        void animationDidStop(const Animation&, bool done) override { finished += done; }
    };
    // The page ends at (0, 0, 160, 100). A push from the right starts it one width away, so its
    // centre (80, 50) appears at (240, 50); a move in from the bottom starts it one height lower,
    // at (80, 150). A negative point means there is no place to check for red.
    struct Case {
        const char* type;
        const char* subtype;
        Point emptyAtStart;   // where the page will be but is not yet shown
        Point shownAtStart;   // where the page is shown when the transition begins (or none)
    } cases[] = {
        {"push", "fromRight", {80, 50}, {240, 50}},
        {"moveIn", "fromBottom", {80, 50}, {80, 150}},
        {"reveal", "fromLeft", {150, 50}, {-1, -1}},
        {"fade", "", {80, 50}, {-1, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        auto d = std::make_shared<Stops>();
        auto page = std::make_shared<View>(Rect(0, 0, 160, 100));
        page->setBackgroundColor(Color::rgb(255, 0, 0));
        window->addSubview(page);
        Animation a;
        a.kind = Animation::Kind::Transition;
        a.type = c.type;
        a.subtype = c.subtype;
        a.duration = 1.0;
        a.delegate = d;
        page->layer().addAnimation(a, "transition");
        const Animation* kept = page->layer().animationForKey("transition");
        // The pointer is read on the next lines, so the test has to stop here if it is null.
        ASSERT_NE(kept, nullptr);
        EXPECT_EQ(kept->type, c.type);
        EXPECT_EQ(kept->subtype, c.subtype);
        // The layer stamps the start time when the animation is added, and the delegate has heard
        // of the start before the run loop turns.
        EXPECT_DOUBLE_EQ(kept->beginTime, RunLoop::main().now());
        EXPECT_EQ(d->started, 1);

        // Rendered before the clock moves, so this frame shows the transition at progress zero.
        RenderedFrame start = renderWindow(*window);
        EXPECT_FALSE(isRed(start.pixelAt(int(c.emptyAtStart.x), int(c.emptyAtStart.y))));
        if (c.shownAtStart.x >= 0) { EXPECT_TRUE(isRed(start.pixelAt(int(c.shownAtStart.x), int(c.shownAtStart.y)))); }
        RunLoop::main().advance(0.5);
        EXPECT_EQ(d->finished, 0);
        EXPECT_NE(page->layer().animationForKey("transition"), nullptr);
        // Together with the first step this makes 1.1 seconds, clearly past the duration of 1.0,
        // so the result does not hang on the exact end.
        RunLoop::main().advance(0.6);
        EXPECT_EQ(d->finished, 1);
        EXPECT_EQ(page->layer().animationForKey("transition"), nullptr);
        RenderedFrame end = renderWindow(*window);
        EXPECT_TRUE(isRed(end.pixelAt(80, 50)));
        EXPECT_TRUE(isRed(end.pixelAt(150, 90)));
        EXPECT_FALSE(isRed(end.pixelAt(240, 50)));
        EXPECT_FALSE(isRed(end.pixelAt(80, 150)));
        // A page left behind would still be red at (80, 50) and spoil the next case's check that
        // this place starts empty.
        page->removeFromSuperview();
    }
    // A transition replaced before its end reports an unfinished stop; only the new one finishes.
    auto d = std::make_shared<Stops>();
    auto page = std::make_shared<View>(Rect(0, 0, 160, 100));
    window->addSubview(page);
    Animation a;
    a.type = "push";
    a.duration = 1;
    a.delegate = d;
    page->layer().addAnimation(a, "transition");
    RunLoop::main().advance(0.5);
    // The same key replaces the running push at 0.5 seconds, so the new one ends at 1.5. At 1.1
    // the old one would have been over, yet nothing has finished; at 1.6 the new one has.
    page->layer().addAnimation(a, "transition");
    RunLoop::main().advance(0.6);
    EXPECT_EQ(d->finished, 0);
    EXPECT_NE(page->layer().animationForKey("transition"), nullptr);
    RunLoop::main().advance(0.5);
    EXPECT_EQ(d->finished, 1);
    EXPECT_TRUE(page->layer().animations().empty());
}

TEST_F(ViewDrawingTest, WebViewDrawsItsPageTextInTheWindow) {
    auto web = std::make_shared<WebView>(Rect(0, 0, 320, 436));
    web->setBackgroundColor(Color::white());
    window->addSubview(web);
    // Taken before any page is loaded, this is the reference for the filled page and for the
    // emptied one.
    RenderedFrame blank = renderWindow(*window);
    web->loadHTMLString("<html><body><h1>Help</h1><p>Tap a photo to start.</p></body></html>", "");
    RunLoop::main().runPending();
    RenderedFrame page = renderWindow(*window);
    EXPECT_GT(differing(blank, page), 100);
    // The text lies inside the web view's area, dark on its white.
    int dark = 0;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 320; ++x) dark += red(page.pixelAt(x, y)) < 100;
    EXPECT_GT(dark, 30);
    // This row lies below the web view, which ends at 436, so loading a page must leave it
    // unchanged. Every seventh column is sampled.
    for (int x = 0; x < 320; x += 7) EXPECT_EQ(page.pixelAt(x, 470), blank.pixelAt(x, 470));
    EXPECT_TRUE(snapshot(*window, std::string(OMBRIX_TEST_OUTPUT_DIR) + "/ui_web_view.png"));
    // An empty page draws as the blank view again.
    web->loadHTMLString("", "");
    RunLoop::main().runPending();
    EXPECT_EQ(differing(blank, renderWindow(*window)), 0);
}

// Each link is named by the text it shows.
TEST_F(ViewDrawingTest, WebViewNamesLinksByTheirText) {
    auto web = std::make_shared<WebView>(Rect(0, 0, 320, 436));
    window->addSubview(web);
    // The first link has outer spaces and nested bold text, which must give one trimmed title. The
    // second has no text but still gets an empty title, so titles and links keep matching by
    // index.
    web->loadHTMLString("<p><a href=\"start.htm\"> Getting <b>started</b> </a></p><a href='x/y.htm'></a>",
                        "file:///bundle/index.htm");
    RunLoop::main().runPending();
    ASSERT_EQ(web->links().size(), 2u);
    // The relative address replaces the last part of the base, index.htm, and keeps its folder.
    EXPECT_EQ(web->links()[0], "file:///bundle/start.htm");
    EXPECT_EQ(web->linkTitles()[0], "Getting started");
    EXPECT_EQ(web->linkTitles()[1], "");
}
