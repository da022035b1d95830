// The screen drawn at the desktop window's scales: text and shapes are laid out in points and
// drawn at the target's pixels, so they grow with the scale and stay sharp, where a stretched
// bitmap of the 320 x 480 picture would blur.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "platform/base/RunLoop.h"
#include "platform/render/Renderer.h"
#include "platform/ui/Control.h"
#include "platform/ui/Views.h"
#include "platform/ui/Window.h"

using namespace plat;

namespace {

int grey(std::uint32_t argb) { return int((argb >> 8) & 0xff); }

// A frame of grey levels, and the same picture stretched from a smaller frame (bilinear).
struct Grey {
    int width = 0, height = 0;
    std::vector<int> v;
    int at(int x, int y) const { return v[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }
};
Grey greyOf(const RenderedFrame& f) {
    Grey g{f.width, f.height, {}};
    for (std::uint32_t p : f.argb) g.v.push_back(grey(p));
    return g;
}
Grey stretched(const Grey& small, float s) {
    Grey g{int(float(small.width) * s + 0.5f), int(float(small.height) * s + 0.5f), {}};
    for (int y = 0; y < g.height; ++y)
        for (int x = 0; x < g.width; ++x) {
            float sx = std::clamp((float(x) + 0.5f) / s - 0.5f, 0.f, float(small.width - 1));
            float sy = std::clamp((float(y) + 0.5f) / s - 0.5f, 0.f, float(small.height - 1));
            int x0 = int(sx), y0 = int(sy), x1 = std::min(x0 + 1, small.width - 1), y1 = std::min(y0 + 1, small.height - 1);
            float fx = sx - float(x0), fy = sy - float(y0);
            float top = float(small.at(x0, y0)) * (1 - fx) + float(small.at(x1, y0)) * fx;
            float bottom = float(small.at(x0, y1)) * (1 - fx) + float(small.at(x1, y1)) * fx;
            g.v.push_back(int(top * (1 - fy) + bottom * fy + 0.5f));
        }
    return g;
}

// Within the box (pixels): the height of the rows holding ink, and how many neighbouring pixel
// pairs step from paper to ink in one go (a sharp edge) per row of ink.
struct Ink {
    int rows = 0;
    double sharpStepsPerRow = 0;
};
Ink inkIn(const Grey& g, int x0, int y0, int x1, int y1) {
    int first = -1, last = -1, sharp = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            if (g.at(x, y) < 128) {
                if (first < 0) first = y;
                last = y;
            }
            if (x + 1 < x1 && std::abs(g.at(x, y) - g.at(x + 1, y)) > 150) ++sharp;
        }
    Ink ink;
    ink.rows = first < 0 ? 0 : last - first + 1;
    ink.sharpStepsPerRow = ink.rows ? double(sharp) / ink.rows : 0;
    return ink;
}

class ScaleSnapshotTest : public ::testing::Test {
protected:
    void SetUp() override {
        RunLoop::main().useManualClock();
        window = std::make_shared<Window>();
        window->makeKeyAndVisible();
        auto page = std::make_shared<View>(Rect(0, 0, 320, 480));
        page->setBackgroundColor(Color::white());
        window->addSubview(page);
        auto title = std::make_shared<Label>(Rect(10, 10, 300, 40));
        title->textColor = Color::black();
        title->fontSize = 15;
        title->setText("No Effect  Smooth skin  Big eyes");
        page->addSubview(title);
        auto button = std::make_shared<Button>(Rect(10, 60, 140, 40));
        button->setTitle("Sample Portrait");
        page->addSubview(button);
        auto slider = std::make_shared<Slider>(Rect(10, 110, 300, 30));
        slider->setValue(0.5f);
        page->addSubview(slider);
        std::filesystem::create_directories(OMBRIX_TEST_OUTPUT_DIR);
    }
    std::shared_ptr<Window> window;
};

}  // namespace

TEST_F(ScaleSnapshotTest, TextIsDrawnAtTheWindowsScaleAndStaysSharp) {
    RenderedFrame one = renderWindow(*window, 1);
    const Grey base = greyOf(one);
    const Ink atOne = inkIn(base, 10, 10, 310, 50);
    ASSERT_GT(atOne.rows, 8);
    for (float s : {1.5f, 2.f}) {
        SCOPED_TRACE(s);
        const std::string path = std::string(OMBRIX_TEST_OUTPUT_DIR) + "/ui_scale_" + (s == 2 ? "2" : "1.5") + ".png";
        std::string error;
        ASSERT_TRUE(snapshot(*window, path, s, &error)) << error;
        RenderedFrame f = renderWindow(*window, s);
        EXPECT_EQ(f.width, int(320 * s));
        EXPECT_EQ(f.height, int(480 * s));
        const Grey crisp = greyOf(f), blurred = stretched(base, s);
        const int x0 = int(10 * s), y0 = int(10 * s), x1 = int(310 * s), y1 = int(50 * s);
        const Ink drawn = inkIn(crisp, x0, y0, x1, y1), stretch = inkIn(blurred, x0, y0, x1, y1);
        // The glyphs grow with the scale, laid out in points.
        EXPECT_NEAR(drawn.rows, atOne.rows * s, 2.5);
        // And their edges stay sharp: a stretched picture steps from paper to ink over more pixels.
        EXPECT_GT(drawn.sharpStepsPerRow, 1.5 * stretch.sharpStepsPerRow)
            << drawn.sharpStepsPerRow << " vs " << stretch.sharpStepsPerRow;
        EXPECT_GT(drawn.sharpStepsPerRow, atOne.sharpStepsPerRow * 0.8);
    }
}

// A label just wide enough for its text at scale 1 keeps it on one line at every scale: the
// layout does not follow the pixels' hinted widths.
TEST_F(ScaleSnapshotTest, TextWrapsTheSameAtEveryScale) {
    auto tight = std::make_shared<Label>(Rect(10, 200, 50, 40));
    tight->textColor = Color::black();
    tight->fontSize = 11;
    tight->setText("No Effect");
    tight->numberOfLines = 0;
    window->addSubview(tight);
    const Ink atOne = inkIn(greyOf(renderWindow(*window, 1)), 10, 200, 60, 240);
    ASSERT_GT(atOne.rows, 5);
    ASSERT_LT(atOne.rows, 12);  // one line
    for (float s : {1.25f, 1.36f, 1.5f, 1.9125f, 2.f, 2.5f}) {
        SCOPED_TRACE(s);
        const Ink ink = inkIn(greyOf(renderWindow(*window, s)), int(10 * s), int(200 * s), int(60 * s), int(240 * s));
        EXPECT_NEAR(ink.rows, atOne.rows * s, 2.5);
    }
}
