#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <vector>

#include "app/manualfit/FittingViewController.h"
#include "app/mainscreen/DefaultImagePoints.h"
#include "platform/base/Localization.h"
#include "platform/base/RunLoop.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/PointText.h"
#include "platform/render/Renderer.h"
#include "platform/ui/Window.h"

namespace fs = std::filesystem;
using plat::Point;
using plat::Rect;

namespace {

struct Answers : FittingViewControllerDelegate {
    std::vector<std::vector<Point>> applied;
    const Point* appliedPointer = nullptr;
    int exits = 0;
    void doPressApply(Point* p) override {
        applied.emplace_back(p, p + 4);
        appliedPointer = p;
    }
    void doPressExit() override { ++exits; }
};

plat::ImagePtr plainImage(int w, int h) {
    std::vector<std::uint8_t> px(std::size_t(w) * std::size_t(h) * 4, 128);
    return plat::Image::fromRGBA(w, h, std::move(px));
}

bool near(Point a, Point b, float tol = 0.01f) { return std::fabs(a.x - b.x) <= tol && std::fabs(a.y - b.y) <= tol; }

class FittingViewControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        clock = plat::RunLoop::main().useManualClock();
        window = std::make_shared<plat::Window>();
        window->makeKeyAndVisible();
        host = std::make_shared<plat::View>(Rect(0, 0, 320, 480));
        window->addSubview(host);
        answers = std::make_shared<Answers>();
    }

    // As the main screen opens it: delegate, orientation, photo, points, then on screen; unless
    // told otherwise, waits until it has slid in (it takes no touches before).
    std::shared_ptr<FittingViewController> open(plat::ImagePtr photo, int orientation, const Point* perimeter,
                                                bool waitUntilArrived = true) {
        auto screen = std::make_shared<FittingViewController>();
        screen->setDelegate(answers);
        screen->setM_nCurOrientation(orientation);
        screen->setupBgImage(photo);
        EXPECT_TRUE(screen->loadError().empty()) << screen->loadError();
        screen->setFourControlPoints(perimeter);
        host->addSubview(screen->view());
        screen->displayView();
        if (waitUntilArrived) plat::RunLoop::main().advance(FittingViewController::kSlideDuration);
        return screen;
    }
    // Control-point view coordinates to the window's.
    static Point onScreen(const FittingViewController& s, Point p) {
        return s.m_pFaceMaskView->convertPointToView(p, nullptr);
    }
    void tapToolbarItem(const FittingViewController& s, const plat::BarButtonItemPtr& item) {
        auto rects = s.m_pToolbar->itemRects();
        for (std::size_t k = 0; k < s.m_pToolbar->items().size(); ++k)
            if (s.m_pToolbar->items()[k] == item) {
                window->tap(s.m_pToolbar->convertPointToView({rects[k].midX(), rects[k].midY()}, nullptr));
                return;
            }
        ADD_FAILURE() << "item not on the toolbar";
    }

    std::shared_ptr<plat::ManualClock> clock;
    std::shared_ptr<plat::Window> window;
    std::shared_ptr<plat::View> host;
    std::shared_ptr<Answers> answers;
};

const Point kPerimeter[4] = {{100, 120}, {200, 120}, {190, 260}, {110, 260}};

}  // namespace

TEST_F(FittingViewControllerTest, ThePhotoIsShownAtItsOwnSizeOrFittedIntoTheArea) {
    struct Case {
        int w, h, orientation;
        Rect frame;  // of the photo view, in the zoomed content
        float ratio;
        float turn;  // of the scroll view, radians
    } cases[] = {
        {200, 300, 1, Rect(60, 90, 200, 300), 1, 0},                      // smaller both ways: centred
        {320, 400, 1, Rect(0, 40, 320, 400), 1, 0},                       // exactly as wide: fitted, scale 1
        {640, 960, 1, Rect(0, 0, 320, 480), 0.5f, 0},                     // same shape, larger
        {570, 760, 1, Rect(0, 26.6667f, 320, 426.6667f), 320.f / 570, 0}, // wider in shape than the screen
        {512, 512, 1, Rect(0, 80, 320, 320), 0.625f, 0},                  // square: left upright
        {760, 570, 3, Rect(26.6667f, 0, 426.6667f, 320), 320.f / 570, 1.5707964f},
        {760, 570, 4, Rect(26.6667f, 0, 426.6667f, 320), 320.f / 570, -1.5707964f},
        {960, 320, 3, Rect(0, 80, 480, 160), 0.5f, 1.5707964f},          // long panorama: fills the width
        {400, 300, 3, Rect(40, 10, 400, 300), 1, 1.5707964f},            // small landscape, turned
        {760, 570, 1, Rect(0, 120, 320, 240), 320.f / 760, 0},           // landscape without a turn: upright
    };
    for (const Case& c : cases) {
        auto s = open(plainImage(c.w, c.h), c.orientation, kPerimeter);
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h << " orientation " << c.orientation);
        Rect f = s->m_pFaceImageView->frame();
        EXPECT_NEAR(f.origin.x, c.frame.origin.x, 0.01f);
        EXPECT_NEAR(f.origin.y, c.frame.origin.y, 0.01f);
        EXPECT_NEAR(f.size.width, c.frame.size.width, 0.01f);
        EXPECT_NEAR(f.size.height, c.frame.size.height, 0.01f);
        EXPECT_NEAR(s->m_fRatio, c.ratio, 1e-5f);
        // The control-point view lies exactly over the photo.
        EXPECT_EQ(s->m_pFaceMaskView->frame(), f);
        const plat::AffineTransform t = s->m_pScrollView->transform();
        EXPECT_NEAR(std::atan2(t.b, t.a), c.turn, 1e-5f);
        // Turned or not, the scroll view covers the screen.
        Rect sf = s->m_pScrollView->frame();
        EXPECT_NEAR(sf.size.width, 320, 0.01f);
        EXPECT_NEAR(sf.size.height, 480, 0.01f);
        s->view()->removeFromSuperview();
    }
}

TEST_F(FittingViewControllerTest, ALandscapePhotoIsTurnedOppositeWaysForTheTwoOrientations) {
    auto photo = plainImage(760, 570);
    auto three = open(photo, 3, kPerimeter);
    auto four = open(photo, 4, kPerimeter);
    // The photo's top-left corner lies at the screen's top right for 3, bottom left for 4.
    Point c3 = three->m_pFaceImageView->convertPointToView({0, 0}, nullptr);
    Point c4 = four->m_pFaceImageView->convertPointToView({0, 0}, nullptr);
    EXPECT_TRUE(near(c3, {320, 26.6667f}, 0.05f)) << c3.x << ", " << c3.y;
    EXPECT_TRUE(near(c4, {0, 453.3333f}, 0.05f)) << c4.x << ", " << c4.y;
    // A turned photo still takes touches everywhere on it, and a drag moves the point along it.
    four->view()->removeFromSuperview();
    const Point start = three->m_pFaceMaskView->getCtrlPointPosition(0);
    window->touchDown(0, onScreen(*three, start));
    window->touchMove(0, onScreen(*three, {start.x + 30, start.y + 10}));
    window->touchUp(0);
    EXPECT_TRUE(near(three->m_pFaceMaskView->getCtrlPointPosition(0), {start.x + 30, start.y + 10}, 0.05f));
}

TEST_F(FittingViewControllerTest, TheStartingSquareIsMappedOntoThePhotoUntilPointsAreGiven) {
    auto screen = std::make_shared<FittingViewController>();
    screen->setupBgImage(plainImage(640, 960));
    // (100, 100) .. (150, 150) in photo pixels, at half size.
    const Point expected[4] = {{50, 50}, {75, 50}, {50, 75}, {75, 75}};  // label order
    for (int i = 0; i < 4; ++i) EXPECT_EQ(screen->m_pFaceMaskView->getCtrlPointPosition(i), expected[i]) << i;

    screen->setFourControlPoints(nullptr);
    EXPECT_EQ(screen->m_pFaceMaskView->getCtrlPointPosition(3), expected[3]);
    screen->setFourControlPoints(kPerimeter);
    const Point labelOrder[4] = {kPerimeter[0], kPerimeter[1], kPerimeter[3], kPerimeter[2]};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(screen->m_kFourPoints[i], labelOrder[i]) << i;
        EXPECT_EQ(screen->m_pFaceMaskView->getCtrlPointPosition(i), labelOrder[i]) << i;
    }
}

TEST_F(FittingViewControllerTest, TextsComeFromTheLocalisationTable) {
    auto s = open(plainImage(240, 320), 1, kPerimeter);
    EXPECT_EQ(s->m_pNavigationBar->topItem()->title, plat::localizedString("ID_VELLOMI_ADJUST_TITLE"));
    EXPECT_EQ(s->m_pBtnApply->title, plat::localizedString("ID_VELLOMI_ADJUST_APPLY"));
    EXPECT_EQ(s->m_pBtnCancel->title, plat::localizedString("ID_VELLOMI_ADJUST_CANCEL"));
    EXPECT_EQ(s->m_pTextView->text(), plat::localizedString("ID_VELLOMI_ADJUST_HINT"));
    EXPECT_EQ(s->m_pLblLeftEye->text(), plat::localizedString("ID_VELLOMI_LEFT_EYE"));
    EXPECT_EQ(s->m_pLblRightEye->text(), plat::localizedString("ID_VELLOMI_RIGHT_EYE"));
    EXPECT_EQ(s->m_pLblLeftMouth->text(), plat::localizedString("ID_VELLOMI_LEFT_MOUTH"));
    EXPECT_EQ(s->m_pLblRightMouth->text(), plat::localizedString("ID_VELLOMI_RIGHT_MOUTH"));
    // The bundle's table holds them: no key shows as itself.
    EXPECT_NE(s->m_pBtnApply->title, "ID_VELLOMI_ADJUST_APPLY");
    EXPECT_NE(s->m_pLblRightMouth->text(), "ID_VELLOMI_RIGHT_MOUTH");
    // The captions are the control-point view's.
    EXPECT_EQ(s->m_pFaceMaskView->whichLabel(0), s->m_pLblLeftEye);
    EXPECT_EQ(s->m_pFaceMaskView->whichLabel(3), s->m_pLblRightMouth);
}

TEST_F(FittingViewControllerTest, ApplyAnswersAtOnceWithTheDraggedPointsAndSlidesOut) {
    // shown at its own size: view = photo pixels
    auto s = open(plainImage(240, 320), 1, kPerimeter, false);
    const plat::Animation* in = s->view()->layer().animationForKey("transitionViewAnimation");
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(in->type, "moveIn");
    EXPECT_EQ(in->subtype, "fromRight");
    EXPECT_EQ(in->duration, 0.25);
    EXPECT_FALSE(in->hasTimingFunction);
    EXPECT_EQ(s->view()->frame(), Rect(0, 0, 320, 480));
    // Sliding in, it takes no touches: a press on Apply does nothing yet.
    tapToolbarItem(*s, s->m_pBtnApply);
    EXPECT_TRUE(answers->applied.empty());
    plat::RunLoop::main().advance(FittingViewController::kSlideDuration);

    // Drag the right mouth corner off the photo's bottom right, and the left eye a little.
    window->touchDown(0, onScreen(*s, {190, 260}));
    window->touchMove(0, onScreen(*s, {300, 400}));
    window->touchUp(0);
    window->touchDown(0, onScreen(*s, {100, 120}));
    window->touchMove(0, onScreen(*s, {90, 110}));
    window->touchUp(0);

    tapToolbarItem(*s, s->m_pBtnApply);
    ASSERT_EQ(answers->applied.size(), 1u);
    EXPECT_EQ(answers->exits, 0);
    const std::vector<Point> expected = {{90, 110}, {200, 120}, {110, 260}, {240, 320}};
    EXPECT_EQ(answers->applied[0], expected);
    // The pointer is the screen's own and the owner may change the points in place.
    EXPECT_EQ(answers->appliedPointer, s->m_kFourPoints);
    // Sliding out: told at once, gone from the parent 0.25 seconds later.
    EXPECT_EQ(s->view()->frame().origin.x, 320);
    EXPECT_EQ(s->view()->superview(), host.get());
    plat::RunLoop::main().advance(0.2);
    EXPECT_EQ(s->view()->superview(), host.get());
    plat::RunLoop::main().advance(0.06);
    EXPECT_EQ(s->view()->superview(), nullptr);
    // A second press while leaving answers nothing more.
    s->pressApplyBtn(nullptr);
    s->pressCancelBtn(nullptr);
    EXPECT_EQ(answers->applied.size(), 1u);
    EXPECT_EQ(answers->exits, 0);
}

TEST_F(FittingViewControllerTest, CancelAnswersWithoutReadingThePoints) {
    auto s = open(plainImage(240, 320), 1, kPerimeter);
    window->touchDown(0, onScreen(*s, {100, 120}));
    window->touchMove(0, onScreen(*s, {-50, 120}));
    window->touchUp(0);
    tapToolbarItem(*s, s->m_pBtnCancel);
    EXPECT_EQ(answers->exits, 1);
    EXPECT_TRUE(answers->applied.empty());
    EXPECT_EQ(s->m_kFourPoints[0], kPerimeter[0]);
    EXPECT_EQ(s->view()->frame().origin.x, 320);
    plat::RunLoop::main().advance(0.25);
    EXPECT_EQ(s->view()->superview(), nullptr);
}

TEST_F(FittingViewControllerTest, WithoutAnAnsweringDelegateTheScreenStillSlidesOut) {
    for (bool withSilentDelegate : {false, true}) {
        auto silent = std::make_shared<FittingViewControllerDelegate>();
        auto s = std::make_shared<FittingViewController>();
        if (withSilentDelegate) s->setDelegate(silent);
        s->setupBgImage(plainImage(240, 320));
        host->addSubview(s->view());
        s->displayView();
        if (withSilentDelegate) s->pressApplyBtn(nullptr);
        else s->pressCancelBtn(nullptr);
        EXPECT_EQ(s->view()->frame().origin.x, 320);
        plat::RunLoop::main().advance(0.25);
        EXPECT_EQ(s->view()->superview(), nullptr);
    }
    // A delegate that has gone is not called.
    auto s = open(plainImage(240, 320), 1, kPerimeter);
    answers.reset();
    s->pressApplyBtn(nullptr);
    plat::RunLoop::main().advance(0.25);
    EXPECT_EQ(s->view()->superview(), nullptr);
}

TEST_F(FittingViewControllerTest, TheBarsFadeOutWhileAFingerIsDown) {
    auto s = open(plainImage(240, 320), 1, kPerimeter);
    window->touchDown(0, onScreen(*s, {200, 120}));
    for (plat::View* bar : {(plat::View*)s->m_pToolbar.get(), (plat::View*)s->m_pNavigationBar.get(), s->m_pTipView.get()}) {
        EXPECT_EQ(bar->alpha(), 0);
        const plat::Animation* a = bar->layer().animationForKey(".alpha");
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->duration, 0.25);
    }
    // The caption of the dragged point shows while the finger is down.
    EXPECT_EQ(s->m_pLblRightEye->alpha(), 1);
    window->touchMove(0, onScreen(*s, {210, 125}));
    window->touchUp(0);
    for (plat::View* bar : {(plat::View*)s->m_pToolbar.get(), (plat::View*)s->m_pNavigationBar.get(), s->m_pTipView.get()})
        EXPECT_EQ(bar->alpha(), 1);
    EXPECT_EQ(s->m_pLblRightEye->alpha(), 0);
}

TEST_F(FittingViewControllerTest, PhotoAndPointsZoomTogether) {
    auto s = open(plainImage(640, 960), 1, kPerimeter);
    ASSERT_EQ(s->viewForZoomingInScrollView(s->m_pScrollView.get()), s->m_pMaskView);
    s->m_pScrollView->setZoomScale(2);
    EXPECT_EQ(s->m_pScrollView->zoomScale(), 2);
    // Beyond the limits the zoom stops at them.
    s->m_pScrollView->setZoomScale(40);
    EXPECT_EQ(s->m_pScrollView->zoomScale(), s->m_pScrollView->maximumZoomScale());
    s->m_pScrollView->setZoomScale(0.1f);
    EXPECT_EQ(s->m_pScrollView->zoomScale(), s->m_pScrollView->minimumZoomScale());

    // Zoomed in twice on the right eye: a finger moving 20 screen points moves it 10.
    s->m_pScrollView->zoomToRect(Rect(120, 40, 160, 240), false);
    ASSERT_EQ(s->m_pScrollView->zoomScale(), 2);
    const Point eye = s->m_pFaceMaskView->getCtrlPointPosition(1);
    const Point down = onScreen(*s, eye);
    EXPECT_TRUE(down.x >= 0 && down.x < 320 && down.y >= 0 && down.y < 480) << down.x << ", " << down.y;
    window->touchDown(0, down);
    window->touchMove(0, {down.x + 20, down.y - 20});
    window->touchUp(0);
    EXPECT_TRUE(near(s->m_pFaceMaskView->getCtrlPointPosition(1), {eye.x + 10, eye.y - 10}));
    // Apply reports the points in the control-point view's own coordinates, whatever the zoom.
    s->pressApplyBtn(nullptr);
    ASSERT_EQ(answers->applied.size(), 1u);
    EXPECT_TRUE(near(answers->applied[0][1], {eye.x + 10, eye.y - 10}));
    EXPECT_EQ(answers->applied[0][0], kPerimeter[0]);
}

TEST_F(FittingViewControllerTest, AMissingPhotoOrInterfaceFileDoesNotCrash) {
    auto s = std::make_shared<FittingViewController>();
    s->setupBgImage(nullptr);
    s->setFourControlPoints(kPerimeter);
    s->displayView();
    s->pressApplyBtn(nullptr);

    auto broken = std::make_shared<FittingViewController>("NoSuchInterface");
    broken->setDelegate(answers);
    broken->setupBgImage(plainImage(100, 100));
    EXPECT_FALSE(broken->loadError().empty());
    broken->setFourControlPoints(kPerimeter);
    broken->startMovingFP();
    broken->pressApplyBtn(nullptr);
    ASSERT_EQ(answers->applied.size(), 1u);

    // Unloaded under memory pressure: the outlets go, and the next access loads the screen again.
    auto again = open(plainImage(240, 320), 1, kPerimeter);
    again->unloadView();
    EXPECT_EQ(again->m_pFaceMaskView, nullptr);
    EXPECT_EQ(again->m_pToolbar, nullptr);
    again->startMovingFP();
    again->setFourControlPoints(kPerimeter);
    ASSERT_NE(again->m_pFaceMaskView, nullptr);
    EXPECT_EQ(again->m_pFaceImageView->image(), again->m_pMainImage);
    EXPECT_EQ(again->m_pFaceMaskView->getCtrlPointPosition(3), kPerimeter[2]);
}

// The screen over real portraits, as the user sees it with a finger on a point: written to the
// build's test-output folder for a look.
TEST_F(FittingViewControllerTest, SnapshotOverRealPortraits) {
    fs::create_directories(OMBRIX_TEST_OUTPUT_DIR);

    // The sample portrait with its stored points (outer eye corners 12 and 24, mouth corners
    // 39 and 35 of the fit), shown at its own size, so fitting-copy pixels are view points.
    plat::ImagePtr sample = plat::Image::decodeFile(OMBRIX_SOURCE_DIR "/resources/Default_Tamsio.jpg");
    ASSERT_NE(sample, nullptr);
    Point p[4];
    const int indices[4] = {12, 24, 39, 35};
    for (int k = 0; k < 4; ++k) ASSERT_TRUE(plat::pointFromString(g_pstrDefaultImgPoints[indices[k]], &p[k]));
    auto s = open(sample, 1, p);
    plat::RunLoop::main().advance(0.3);
    std::string error;
    ASSERT_TRUE(plat::snapshot(*window, OMBRIX_TEST_OUTPUT_DIR "/FittingViewController_rest.png", 2, &error)) << error;
    // A finger dragging the left mouth corner.
    const Point mouth = s->m_pFaceMaskView->getCtrlPointPosition(2);
    window->touchDown(0, onScreen(*s, {mouth.x - 6, mouth.y + 10}));
    window->touchMove(0, onScreen(*s, {mouth.x - 3, mouth.y + 14}));
    plat::RunLoop::main().advance(0.3);
    ASSERT_TRUE(plat::snapshot(*window, OMBRIX_TEST_OUTPUT_DIR "/FittingViewController_drag.png", 2, &error)) << error;
    window->touchUp(0);
    s->view()->removeFromSuperview();

    // A larger portrait, fitted to the screen, with the starting square of a face not found.
    plat::ImagePtr astronaut = plat::Image::decodeFile(OMBRIX_SHARED_DATA_DIR "/sample/astronaut.png");
    if (!astronaut) GTEST_SKIP() << "shared sample portrait not available";
    const Rect f{0, 80, 320, 320};
    const float cx = f.size.width / 2, cy = f.size.height / 2;
    const Point square[4] = {{cx - 30, cy - 30}, {cx + 30, cy - 30}, {cx + 30, cy + 30}, {cx - 30, cy + 30}};
    auto a = open(astronaut, 1, square);
    EXPECT_EQ(a->m_pFaceMaskView->frame(), f);
    plat::RunLoop::main().advance(0.3);
    ASSERT_TRUE(plat::snapshot(*window, OMBRIX_TEST_OUTPUT_DIR "/FittingViewController_astronaut.png", 2, &error))
        << error;
    plat::RenderedFrame frame = plat::renderWindow(*window, 1);
    ASSERT_EQ(frame.width, 320);
    // The photo shows between the bars: the middle of the screen is not black.
    EXPECT_NE(frame.pixelAt(160, 300) & 0xffffff, 0u);
    // A resting point's outline is drawn white over the photo.
    const Point right = a->m_pFaceMaskView->convertPointToView(a->m_pFaceMaskView->getCtrlPointPosition(1), nullptr);
    const std::uint32_t px = frame.pixelAt(int(right.x) + 7, int(right.y));
    EXPECT_GT((px >> 16) & 0xff, 180u);
    EXPECT_GT((px >> 8) & 0xff, 180u);
    EXPECT_GT(px & 0xff, 180u);
}

// The road of a face not found: the square is dragged onto the real portrait's landmarks, and
// what Apply reports, divided by the screen's scale, lands on them in the photo's pixels.
TEST_F(FittingViewControllerTest, DraggingTheSquareOntoARealFaceReportsItsLandmarks) {
    plat::ImagePtr astronaut = plat::Image::decodeFile(OMBRIX_SHARED_DATA_DIR "/sample/astronaut.png");
    if (!astronaut) GTEST_SKIP() << "shared sample portrait not available";
    const Point square[4] = {{130, 130}, {190, 130}, {190, 190}, {130, 190}};
    auto s = open(astronaut, 1, square);
    plat::RunLoop::main().advance(0.3);
    ASSERT_NEAR(s->m_fRatio, 0.625f, 1e-6f);
    // Outer eye corners and mouth corners of the 512-pixel photo, in label order.
    const Point landmarks[4] = {{189, 102}, {260, 101}, {206, 144}, {240, 142}};
    for (int k = 0; k < 4; ++k) {
        const Point from = s->m_pFaceMaskView->getCtrlPointPosition(k);
        const Point to{landmarks[k].x * s->m_fRatio, landmarks[k].y * s->m_fRatio};
        window->drag(onScreen(*s, from), onScreen(*s, to), 5);
    }
    plat::RunLoop::main().advance(0.3);  // the bars have faded back in
    std::string error;
    fs::create_directories(OMBRIX_TEST_OUTPUT_DIR);
    ASSERT_TRUE(plat::snapshot(*window, OMBRIX_TEST_OUTPUT_DIR "/FittingViewController_astronaut_fitted.png", 2,
                               &error))
        << error;
    tapToolbarItem(*s, s->m_pBtnApply);
    ASSERT_EQ(answers->applied.size(), 1u);
    for (int k = 0; k < 4; ++k) {
        const Point p = answers->applied[0][std::size_t(k)];
        EXPECT_TRUE(near({p.x / s->m_fRatio, p.y / s->m_fRatio}, landmarks[k], 0.05f)) << k << ": " << p.x << ", " << p.y;
    }
}

// A landscape photo, turned to run along the screen's height, for a look.
TEST_F(FittingViewControllerTest, SnapshotOfALandscapePhoto) {
    plat::ImagePtr photo = plat::Image::decodeFile(OMBRIX_SHARED_DATA_DIR "/nonface/chelsea.png");
    if (!photo) GTEST_SKIP() << "shared photo not available";
    ASSERT_GT(photo->size().width, photo->size().height);
    const Point square[4] = {{180, 120}, {240, 120}, {240, 180}, {180, 180}};
    auto s = open(photo, 3, square);
    plat::RunLoop::main().advance(0.3);
    fs::create_directories(OMBRIX_TEST_OUTPUT_DIR);
    std::string error;
    ASSERT_TRUE(plat::snapshot(*window, OMBRIX_TEST_OUTPUT_DIR "/FittingViewController_landscape.png", 2, &error))
        << error;
    // The photo's top-left corner is at the screen's top right.
    const Rect f = s->m_pFaceImageView->frame();
    EXPECT_TRUE(near(s->m_pFaceImageView->convertPointToView({0, 0}, nullptr), {320 - f.origin.y, f.origin.x}, 0.05f));
}
