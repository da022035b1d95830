// Drawing on demand: what asks the window for display, painting only the part that was asked
// for, skipping views outside it, and images kept as drawing surfaces between frames.
#include <gtest/gtest.h>

#include <cairo.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/RunLoop.h"
#include "platform/graphics/Image.h"
#include "platform/render/Renderer.h"
#include "platform/ui/Control.h"
#include "platform/ui/Views.h"
#include "platform/ui/Window.h"

using namespace plat;

namespace {

ImagePtr solidImage(int w, int h, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    std::vector<std::uint8_t> px(std::size_t(w) * std::size_t(h) * 4);
    for (std::size_t i = 0; i < px.size(); i += 4) px[i] = r, px[i + 1] = g, px[i + 2] = b, px[i + 3] = 255;
    return Image::fromRGBA(w, h, std::move(px));
}

// A gradient, so that scaling and filtering show in the pixels.
ImagePtr gradientImage(int w, int h) {
    std::vector<std::uint8_t> px(std::size_t(w) * std::size_t(h) * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = &px[(std::size_t(y) * std::size_t(w) + std::size_t(x)) * 4];
            p[0] = std::uint8_t(x * 255 / std::max(1, w - 1)), p[1] = std::uint8_t(y * 255 / std::max(1, h - 1));
            p[2] = std::uint8_t((x ^ y) & 0xff), p[3] = 255;
        }
    return Image::fromRGBA(w, h, std::move(px));
}

// Records where it was asked to draw.
struct RecordingView : View {
    using View::View;
    void drawRect(GraphicsContext& ctx, Rect dirty) override {
        drawn.push_back(dirty);
        ctx.setFillColor(Color::rgb(200, 40, 40));
        ctx.fillRect(Rect(4, 4, bounds().size.width - 8, bounds().size.height - 8));
    }
    std::vector<Rect> drawn;
};

// Draws an image through a cache it owns, as image views do.
struct CachingView : View {
    using View::View;
    void drawRect(GraphicsContext& ctx, Rect) override { ctx.drawImage(image, bounds(), cache); }
    ImagePtr image;
    DrawnImageCache cache;
};

// A window painted into a surface of its own, the way the desktop window keeps its pixels.
class DisplayRequestTest : public ::testing::Test {
protected:
    static constexpr float kScale = 1.5f;
    void SetUp() override {
        clock = RunLoop::main().useManualClock();
        window = std::make_shared<Window>();
        window->makeKeyAndVisible();
        page = std::make_shared<View>(Rect(0, 0, 320, 480));
        page->setBackgroundColor(Color::white());
        window->addSubview(page);
        label = std::make_shared<Label>(Rect(20, 30, 200, 30));
        label->textColor = Color::black();
        label->setText("Smooth skin");
        page->addSubview(label);
        button = std::make_shared<Button>(Rect(20, 80, 120, 40));
        button->setTitle("Female");
        page->addSubview(button);
        photo = std::make_shared<ImageView>(Rect(40, 150, 240, 160));
        photo->setContentMode(ContentMode::ScaleAspectFit);
        photo->setImage(gradientImage(600, 400));
        page->addSubview(photo);
        box = std::make_shared<View>(Rect(200, 350, 80, 80));
        box->setBackgroundColor(Color::rgb(30, 90, 200));
        page->addSubview(box);
        inner = std::make_shared<View>(Rect(10, 10, 30, 30));
        inner->setBackgroundColor(Color::rgb(250, 200, 0));
        box->addSubview(inner);

        surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 480, 720);
        paint(window->bounds());
        (void)window->takeDirtyRect();
    }
    void TearDown() override { cairo_surface_destroy(surface); }

    bool paint(Rect area) {
        cairo_t* cr = cairo_create(surface);
        cairo_scale(cr, kScale, kScale);
        bool animating = paintWindow(cr, *window, area);
        cairo_destroy(cr);
        cairo_surface_flush(surface);
        return animating;
    }
    // Largest difference of a channel between the kept pixels and a fresh render of everything.
    int differenceFromFreshRender() {
        RenderedFrame fresh = renderWindow(*window, kScale);
        EXPECT_EQ(fresh.width, 480);
        EXPECT_EQ(fresh.height, 720);
        const unsigned char* data = cairo_image_surface_get_data(surface);
        int stride = cairo_image_surface_get_stride(surface), worst = 0;
        for (int y = 0; y < fresh.height; ++y)
            for (int x = 0; x < fresh.width; ++x) {
                std::uint32_t a = reinterpret_cast<const std::uint32_t*>(data + std::size_t(y) * std::size_t(stride))[x];
                std::uint32_t b = fresh.pixelAt(x, y);
                for (int s = 0; s < 32; s += 8) worst = std::max(worst, std::abs(int((a >> s) & 0xff) - int((b >> s) & 0xff)));
            }
        return worst;
    }

    std::shared_ptr<ManualClock> clock;
    std::shared_ptr<Window> window;
    ViewPtr page, box, inner;
    std::shared_ptr<Label> label;
    std::shared_ptr<Button> button;
    std::shared_ptr<ImageView> photo;
    cairo_surface_t* surface = nullptr;
};

}  // namespace

// Every change that shows asks for display, and painting only what was asked for leaves the
// same pixels as painting everything; a setter that changes nothing asks for nothing.
TEST_F(DisplayRequestTest, ChangesAskForDisplayAndPaintingTheAskedPartMatchesAFullPaint) {
    struct Case {
        const char* what;
        std::function<void()> change;
        bool shows;
    } cases[] = {
        {"label text", [&] { label->setText("Big eyes"); }, true},
        {"same label text", [&] { label->setText("Smooth skin"); }, false},
        {"background colour", [&] { box->setBackgroundColor(Color::rgb(0, 160, 60)); }, true},
        {"same background colour", [&] { box->setBackgroundColor(Color::rgb(30, 90, 200)); }, false},
        {"centre", [&] { box->setCenter({100, 400}); }, true},
        {"same centre", [&] { box->setCenter(box->center()); }, false},
        {"frame", [&] { inner->setFrame(Rect(40, 40, 30, 20)); }, true},
        {"same frame", [&] { inner->setFrame(inner->frame()); }, false},
        {"transform", [&] { box->setTransform(AffineTransform::rotation(0.3f)); }, true},
        {"same transform", [&] { box->setTransform(box->transform()); }, false},
        {"alpha", [&] { box->setAlpha(0.5f); }, true},
        {"same alpha", [&] { box->setAlpha(box->alpha()); }, false},
        {"hidden", [&] { label->setHidden(true); }, true},
        {"same hidden", [&] { label->setHidden(false); }, false},
        {"scrolled bounds", [&] { box->setBounds(Rect(5, 5, 80, 80)); }, true},
        {"removed subview", [&] { inner->removeFromSuperview(); }, true},
        {"added subview",
         [&] {
             auto v = std::make_shared<View>(Rect(250, 20, 40, 40));
             v->setBackgroundColor(Color::rgb(120, 0, 120));
             page->addSubview(v);
         },
         true},
        {"sent to the back", [&] { page->sendSubviewToBack(box.get()); }, true},
        {"highlighted button", [&] { button->setHighlighted(true); }, true},
        {"button already not highlighted", [&] { button->setHighlighted(false); }, false},
        {"button title colour", [&] { button->setTitleColor(Color::rgb(255, 0, 0)); }, true},
        {"new photo", [&] { photo->setImage(solidImage(30, 20, 10, 200, 10)); }, true},
        {"same photo", [&] { photo->setImage(photo->image()); }, false},
        {"content mode", [&] { photo->setContentMode(ContentMode::ScaleToFill); }, true},
        {"layer animation", [&] { box->layer().addAnimation(Animation{}, "fade"); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();  // a fresh scene for each case
        SetUp();
        c.change();
        Rect asked = window->takeDirtyRect();
        if (!c.shows) {
            EXPECT_TRUE(asked.isEmpty()) << asked.origin.x << "," << asked.origin.y << " " << asked.size.width;
            continue;
        }
        ASSERT_FALSE(asked.isEmpty());
        RunLoop::main().advance(1);  // any animation is over: the picture is the model's
        paint(asked);
        EXPECT_LE(differenceFromFreshRender(), 1);
    }
}

// A view's own content asks only for its own place, so a small change paints little.
TEST_F(DisplayRequestTest, ContentChangeAsksForTheViewsOwnPlaceOnly) {
    label->setText("Skin tone");
    Rect asked = window->takeDirtyRect();
    Rect place = label->convertRectToView(label->bounds(), nullptr);
    EXPECT_LE(asked.minX(), place.minX());
    EXPECT_LE(asked.minY(), place.minY());
    EXPECT_GE(asked.maxX(), place.maxX());
    EXPECT_GE(asked.maxY(), place.maxY());
    EXPECT_LT(asked.size.width * asked.size.height, 2 * place.size.width * place.size.height);

    // A view off the window asks for nothing; one outside any window neither.
    auto away = std::make_shared<Label>(Rect(0, 600, 100, 20));
    page->addSubview(away);
    (void)window->takeDirtyRect();
    away->setText("below the screen");
    EXPECT_TRUE(window->takeDirtyRect().isEmpty());
    Label loose(Rect(0, 0, 50, 20));
    loose.setText("nowhere");
    EXPECT_TRUE(window->takeDirtyRect().isEmpty());
}

// Views whose bounds miss the painted area are not drawn, and drawRect hears which part of its
// bounds is painted.
TEST_F(DisplayRequestTest, ViewsOutsideThePaintedAreaAreSkipped) {
    auto near = std::make_shared<RecordingView>(Rect(20, 400, 100, 50));
    auto far = std::make_shared<RecordingView>(Rect(200, 20, 100, 50));
    auto offScreen = std::make_shared<RecordingView>(Rect(0, 480, 320, 200));  // a panel waiting below
    page->addSubview(near);
    page->addSubview(far);
    page->addSubview(offScreen);
    (void)window->takeDirtyRect();

    paint(Rect(60, 420, 10, 10));
    ASSERT_EQ(near->drawn.size(), 1u);
    const Rect d = near->drawn[0];  // the painted pixels in the view's coordinates, a little wider
    EXPECT_LE(d.minX(), 40.f);
    EXPECT_LE(d.minY(), 20.f);
    EXPECT_GE(d.maxX(), 50.f);
    EXPECT_GE(d.maxY(), 30.f);
    EXPECT_LT(d.size.width, 20.f);
    EXPECT_LT(d.size.height, 20.f);
    EXPECT_TRUE(far->drawn.empty());
    EXPECT_TRUE(offScreen->drawn.empty());

    paint(window->bounds());
    EXPECT_EQ(far->drawn.size(), 1u);
    EXPECT_EQ(far->drawn.back(), Rect(0, 0, 100, 50));
    EXPECT_TRUE(offScreen->drawn.empty());
}

// An animation is a source of frames: painting says so while one runs, and stops saying so
// once it is over, without anything else asking for display.
TEST_F(DisplayRequestTest, PaintingReportsARunningAnimationUntilItEnds) {
    EXPECT_FALSE(paint(window->bounds()));
    Animation slide;
    slide.type = "moveIn";
    slide.subtype = "fromBottom";
    slide.duration = 0.25;
    box->layer().addAnimation(slide, "slide");
    EXPECT_FALSE(window->takeDirtyRect().isEmpty());
    EXPECT_TRUE(paint(window->bounds()));
    RunLoop::main().advance(0.1);
    EXPECT_TRUE(paint(window->bounds()));
    RunLoop::main().advance(0.2);
    EXPECT_FALSE(paint(window->bounds()));
    EXPECT_LE(differenceFromFreshRender(), 1);
}

// The image is converted and scaled once for a scale and kept; a new image or another scale
// makes a new surface, scaled down to the pixels it covers (never up).
TEST_F(DisplayRequestTest, ImagesAreKeptAsSurfacesUntilTheImageOrTheScaleChanges) {
    auto view = std::make_shared<CachingView>(Rect(10, 10, 100, 50));
    view->image = gradientImage(400, 200);
    page->addSubview(view);

    (void)renderWindow(*window, 2);
    const void* first = view->cache.surface.get();
    ASSERT_TRUE(first);
    EXPECT_EQ(view->cache.pixelWidth, 200);
    EXPECT_EQ(view->cache.pixelHeight, 100);
    (void)renderWindow(*window, 2);
    EXPECT_EQ(view->cache.surface.get(), first);

    (void)renderWindow(*window, 1);
    EXPECT_EQ(view->cache.pixelWidth, 100);
    EXPECT_EQ(view->cache.pixelHeight, 50);

    (void)renderWindow(*window, 8);  // 800 x 400 pixels: the image's own 400 x 200 is kept
    EXPECT_EQ(view->cache.pixelWidth, 400);
    EXPECT_EQ(view->cache.pixelHeight, 200);

    (void)renderWindow(*window, 2);
    const void* atTwo = view->cache.surface.get();
    view->image = gradientImage(400, 200);  // same size, another image
    (void)renderWindow(*window, 2);
    EXPECT_NE(view->cache.surface.get(), atTwo);
}

// Kept or not, an image comes out the same, and shrinking it averages its pixels: a fine
// checkerboard drawn at a quarter of its size is an even grey, not a pattern of its samples.
TEST_F(DisplayRequestTest, KeptImagesDrawLikeFreshOnesAndShrinkSmoothly) {
    std::vector<std::uint8_t> px(64 * 64 * 4);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            std::uint8_t v = ((x + y) & 1) ? 255 : 0;
            std::uint8_t* p = &px[(std::size_t(y) * 64 + std::size_t(x)) * 4];
            p[0] = p[1] = p[2] = v, p[3] = 255;
        }
    ImagePtr checker = Image::fromRGBA(64, 64, std::move(px));
    auto kept = std::make_shared<CachingView>(Rect(0, 0, 16, 16));
    kept->image = checker;
    auto plain = std::make_shared<ImageView>(checker);
    plain->setFrame(Rect(100, 0, 16, 16));
    window->addSubview(kept);
    window->addSubview(plain);
    RenderedFrame f = renderWindow(*window, 1);
    for (int y = 2; y < 14; ++y)
        for (int x = 2; x < 14; ++x) {
            int grey = int((f.pixelAt(x, y) >> 8) & 0xff);
            EXPECT_NEAR(grey, 128, 8) << x << "," << y;
            EXPECT_EQ(f.pixelAt(x, y), f.pixelAt(100 + x, y)) << x << "," << y;
        }
}
