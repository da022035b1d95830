/*
 * Runs the fitting screen from loading its views to handing the adjusted points back. The owner
 * sets the orientation before setupBgImage, which reads it for the layout, then gives the points
 * and calls displayView; Apply or Cancel slides the screen out and tells the delegate.
 * setupBgImage gives the photo and the control-point view the same frame, so a control point is
 * measured from the photo's top-left corner. m_kFourPoints changes its meaning on the way, from
 * photo pixels to view coordinates, so the order of these calls matters.
 */
#include "app/manualfit/FittingViewController.h"

#include <algorithm>

#include "platform/base/Localization.h"

using plat::Point;
using plat::Rect;

namespace {
constexpr float kQuarterTurn = 1.5707964f;
}

FittingViewController::FittingViewController(std::string nibName) : plat::ViewController(std::move(nibName)) {
    // The class has to be registered before the interface file is loaded, since the file may name
    // it.
    CFaceMaskView::registerViewClass();
    outlet("m_pScrollView", &m_pScrollView);
    outlet("m_pMaskView", &m_pMaskView);
    outlet("m_pFaceMaskView", &m_pFaceMaskView);
    outlet("m_pFaceImageView", &m_pFaceImageView);
    outlet("m_pTipView", &m_pTipView);
    outlet("m_pTextView", &m_pTextView);
    outlet("m_pLblLeftEye", &m_pLblLeftEye);
    outlet("m_pLblRightEye", &m_pLblRightEye);
    outlet("m_pLblLeftMouth", &m_pLblLeftMouth);
    outlet("m_pLblRightMouth", &m_pLblRightMouth);
    outlet("m_pNavigationBar", &m_pNavigationBar);
    outlet("m_pToolbar", &m_pToolbar);
    actionNamed("pressApplyBtn", &FittingViewController::pressApplyBtn);
    actionNamed("pressCancelBtn", &FittingViewController::pressCancelBtn);
}

// Gives an empty reference when no shared_ptr owns the screen, as during construction. The
// reference is weak, so a running animation does not keep the screen alive through it.
std::weak_ptr<plat::AnimationDelegate> FittingViewController::animationDelegate() {
    auto self = std::static_pointer_cast<FittingViewController>(weak_from_this().lock());
    return std::shared_ptr<plat::AnimationDelegate>(self);
}

// Runs on the first call of view(), which may come from inside setupBgImage or
// setFourControlPoints. Each outlet is tested because the interface file may leave it unset.
void FittingViewController::viewDidLoad() {
    auto self = std::static_pointer_cast<FittingViewController>(weak_from_this().lock());

    if (m_pNavigationBar) {
        if (!m_pNavigationBar->topItem()) m_pNavigationBar->pushNavigationItem(std::make_shared<plat::NavigationItem>());
        m_pNavigationBar->topItem()->title = plat::localizedString("ID_VELLOMI_ADJUST_TITLE");
        m_pNavigationBar->setNeedsDisplay();
    }
    // Bar buttons are not views, so the interface file cannot hold them: they are made here. A
    // press that reaches them after the screen has gone does nothing.
    m_pBtnApply = std::make_shared<plat::BarButtonItem>(
        plat::localizedString("ID_VELLOMI_ADJUST_APPLY"), plat::BarButtonItem::Style::Done,
        plat::whileControllerAlive(this, [](FittingViewController& c, plat::BarButtonItem*) { c.pressApplyBtn(nullptr); }));
    m_pBtnCancel = std::make_shared<plat::BarButtonItem>(
        plat::localizedString("ID_VELLOMI_ADJUST_CANCEL"), plat::BarButtonItem::Style::Bordered,
        plat::whileControllerAlive(this, [](FittingViewController& c, plat::BarButtonItem*) { c.pressCancelBtn(nullptr); }));
    m_pBtnCancel->keyEquivalent = plat::KeyEquivalent::Cancel;  // Esc; Apply, a Done item, is Enter
    if (m_pToolbar) {
        auto space = std::make_shared<plat::BarButtonItem>();
        space->flexibleSpace = true;
        m_pToolbar->setItems({m_pBtnCancel, space, m_pBtnApply});
    }
    if (m_pTextView) m_pTextView->setText(plat::localizedString("ID_VELLOMI_ADJUST_HINT"));
    if (m_pLblLeftEye) m_pLblLeftEye->setText(plat::localizedString("ID_VELLOMI_LEFT_EYE"));
    if (m_pLblRightEye) m_pLblRightEye->setText(plat::localizedString("ID_VELLOMI_RIGHT_EYE"));
    if (m_pLblLeftMouth) m_pLblLeftMouth->setText(plat::localizedString("ID_VELLOMI_LEFT_MOUTH"));
    if (m_pLblRightMouth) m_pLblRightMouth->setText(plat::localizedString("ID_VELLOMI_RIGHT_MOUTH"));

    // Without an owning shared_ptr, self is null and the views get no delegate: zooming and the
    // fading of the bars then do not reach this screen.
    if (m_pScrollView && self) m_pScrollView->delegate = std::shared_ptr<plat::ScrollViewDelegate>(self);
    if (m_pFaceImageView) m_pFaceImageView->setImage(m_pMainImage);

    if (!m_pFaceMaskView) return;
    // The captions are the labels of this screen, laid inside the control-point view.
    m_pFaceMaskView->m_pEyeLeftLabel = m_pLblLeftEye;
    m_pFaceMaskView->m_pEyeRightLabel = m_pLblRightEye;
    m_pFaceMaskView->m_pMouthLeftLabel = m_pLblLeftMouth;
    m_pFaceMaskView->m_pMouthRightLabel = m_pLblRightMouth;
    if (self) m_pFaceMaskView->delegate = std::shared_ptr<CFaceMaskViewDelegate>(self);
    m_pFaceMaskView->initializeParameter();
    // Must follow initializeParameter, which puts all the points at (160, 230) and would wipe out
    // the mapped ones.
    setFaceControlPoints();
    m_pFaceMaskView->setImageMode(false);
    m_pFaceMaskView->setNeedsDisplay();
}

// Only the views and buttons are let go. The photo, the points and the orientation stay, so a
// later viewDidLoad can show the photo again.
void FittingViewController::viewDidUnload() {
    m_pScrollView.reset();
    m_pMaskView.reset();
    m_pFaceMaskView.reset();
    m_pFaceImageView.reset();
    m_pTipView.reset();
    m_pTextView.reset();
    m_pBtnApply.reset();
    m_pBtnCancel.reset();
    m_pLblLeftEye.reset();
    m_pLblRightEye.reset();
    m_pLblLeftMouth.reset();
    m_pLblRightMouth.reset();
    m_pNavigationBar.reset();
    m_pToolbar.reset();
}

void FittingViewController::setupBgImage(plat::ImagePtr image) {
    // Stored before view() is called, so that a viewDidLoad started by it already finds the photo.
    // If the view was loaded earlier, the setImage below does that work.
    m_pMainImage = std::move(image);
    const plat::Size screen = view()->frame().size;  // loads the view: viewDidLoad runs here
    if (m_pFaceImageView) m_pFaceImageView->setImage(m_pMainImage);
    if (!m_pMainImage) return;
    const float a = m_pMainImage->size().width, b = m_pMainImage->size().height;
    if (!(a > 0) || !(b > 0)) return;

    float areaW = screen.width, areaH = screen.height;
    if (a > b && m_pScrollView) {
        // A landscape photo is turned a quarter turn by its orientation.
        plat::AffineTransform turn = plat::AffineTransform::identity();
        if (m_nCurOrientation == 3) turn = turn.rotated(kQuarterTurn);
        else if (m_nCurOrientation == 4) turn = turn.rotated(-kQuarterTurn);
        m_pScrollView->setTransform(plat::AffineTransform::identity());
        m_pScrollView->setTransform(turn);
        m_pScrollView->setFrame(Rect(0, 0, 320, 480));
        m_pScrollView->setContentMode(plat::ContentMode::ScaleAspectFit);
        // Only a turned photo runs along the height; an unturned one is fitted upright, so that
        // none of it lies off the screen.
        if (m_nCurOrientation == 3 || m_nCurOrientation == 4) {
            // The content is laid out in the turned view's own axes: a 320 by 480 screen gives an
            // area of 480 by 320.
            areaW = screen.height;
            areaH = screen.width;
        }
    }
    // The zoomed content covers the whole area, so every part of the photo takes touches.
    if (m_pScrollView && m_pMaskView) {
        // The zoom returns to 1 first, so that the frame and content size below are set unscaled
        // and a zoom from an earlier photo does not carry over.
        m_pScrollView->setZoomScale(1);
        m_pMaskView->setFrame(Rect(0, 0, areaW, areaH));
        m_pScrollView->setContentSize({areaW, areaH});
        m_pScrollView->setContentOffset({0, 0});
    }

    m_fRatio = 1;
    Rect photo;
    // A photo smaller than the area both ways keeps its size and is centred: 200 by 100 in 320 by
    // 480 lies at (60, 190).
    if (a < areaW && b < areaH) {
        photo = Rect((areaW - a) / 2, (areaH - b) / 2, a, b);
    } else {
        // When the area is wider in proportion than the photo, height sets the scale, otherwise
        // width. For 640 by 480 in 320 by 480 the ratios are 0.67 and 1.33, so r is 320 / 640 =
        // 0.5 and the photo lies at (0, 120), 320 by 240. A control point divided by m_fRatio
        // gives the photo position: (160, 60) is (320, 120).
        const float r = areaW / areaH > a / b ? areaH / b : areaW / a;
        m_fRatio = r;
        photo = Rect((areaW - a * r) / 2, (areaH - b * r) / 2, a * r, b * r);
    }
    if (m_pFaceImageView) m_pFaceImageView->setFrame(photo);
    if (m_pFaceMaskView) m_pFaceMaskView->setFrame(photo);
}

void FittingViewController::setFaceControlPoints() {
    if (!m_pFaceMaskView) return;
    const Rect bounds = m_pFaceMaskView->bounds();
    const float bw = bounds.size.width, bh = bounds.size.height;
    const float iw = m_pMainImage ? m_pMainImage->size().width : 0;
    const float ih = m_pMainImage ? m_pMainImage->size().height : 0;
    // Without a photo there is nothing to map onto: the points stay as they are.
    if (iw > 0 && ih > 0) {
        const float s = std::min(bw / iw, bh / ih);
        // Maps centre to centre with the scale that fits the whole photo. With bounds of 320 by
        // 480 and a photo of 640 by 480, s is 0.5 and (100, 100) becomes (50, 170). The result
        // overwrites m_kFourPoints, so the method expects photo pixels on entry; values already
        // mapped would be scaled again.
        for (Point& p : m_kFourPoints) p = {bw / 2 + (p.x - iw / 2) * s, bh / 2 + (p.y - ih / 2) * s};
    }
    m_pFaceMaskView->set4ControlPoints(m_kFourPoints);
    m_pFaceMaskView->setNeedsDisplay();
}

void FittingViewController::setFourControlPoints(const Point* points) {
    if (!points) return;
    // Label order kept here; the control-point view takes the perimeter order itself.
    m_kFourPoints[0] = points[0];
    m_kFourPoints[1] = points[1];
    m_kFourPoints[2] = points[3];
    m_kFourPoints[3] = points[2];
    // Loading the view can run viewDidLoad, which places points of its own. The given points are
    // therefore passed to the control-point view only after this call.
    view();
    if (m_pFaceMaskView) {
        m_pFaceMaskView->set4ControlPoints(points);
        m_pFaceMaskView->setNeedsDisplay();
    }
}

void FittingViewController::displayView() {
    // Makes Apply and Cancel answer again when the same screen is shown once more.
    m_bLeaving = false;
    plat::ViewPtr v = view();
    plat::Animation a;
    a.kind = plat::Animation::Kind::Transition;
    a.type = "moveIn";
    a.subtype = "fromRight";
    a.duration = kSlideDuration;
    a.hasTimingFunction = false;
    a.curve = plat::AnimationCurve::Linear;
    a.delegate = animationDelegate();
    Rect f = v->frame();
    // slideOut leaves the view one width to the right, so the origin is put back before the view
    // is shown again.
    v->setFrame(Rect(0, 0, f.size.width, f.size.height));
    v->layer().addAnimation(a, "transitionViewAnimation");
}

void FittingViewController::slideOut() {
    plat::ViewPtr v = view();
    plat::View::beginAnimations("");
    plat::View::setAnimationDuration(kSlideDuration);
    plat::View::setAnimationDelegate(animationDelegate());
    Rect f = v->frame();
    f.origin.x += f.size.width;
    v->setFrame(f);
    // The removal waits as long as the slide lasts; an earlier one would cut the movement off.
    // Both take kSlideDuration and must keep matching.
    v->removeFromSuperviewAfterDelay(kSlideDuration);
    plat::View::commitAnimations();
}

// The points are folded and clamped before the delegate is called, so it receives what the user
// last saw, held to the view's edges. Without a control-point view it gets m_kFourPoints
// unchanged.
void FittingViewController::pressApplyBtn(plat::View*) {
    if (m_bLeaving) return;
    m_bLeaving = true;
    slideOut();
    if (m_pFaceMaskView) {
        const Point* p = m_pFaceMaskView->getCtrlPoints();
        std::copy(p, p + 4, m_kFourPoints);
    }
    if (auto d = delegate.lock()) d->doPressApply(m_kFourPoints);
}

// Drag offsets are neither folded nor copied here, so m_kFourPoints keeps the values it had before
// the drag.
void FittingViewController::pressCancelBtn(plat::View*) {
    if (m_bLeaving) return;
    m_bLeaving = true;
    slideOut();
    if (auto d = delegate.lock()) d->doPressExit();
}

// Alpha values set between begin and commit are animated together. Calling it again with the same
// alpha changes no target value, which matters because startMovingFP can arrive several times in
// one touch.
void FittingViewController::fadeBars(float alpha) {
    plat::View::beginAnimations("");
    plat::View::setAnimationDuration(kFadeDuration);
    plat::View::setAnimationDelegate(animationDelegate());
    if (m_pToolbar) m_pToolbar->setAlpha(alpha);
    if (m_pNavigationBar) m_pNavigationBar->setAlpha(alpha);
    if (m_pTipView) m_pTipView->setAlpha(alpha);
    plat::View::commitAnimations();
}

void FittingViewController::startMovingFP() { fadeBars(0); }
// A cancelled touch arrives here too, since the control-point view handles it as a lifted finger;
// otherwise the bars would stay invisible.
void FittingViewController::endMovingFP() { fadeBars(1); }
