#pragma once
// The manual fitting screen: the preview photo in a zoomable scroll view with the control-point
// view lying exactly over it, a title bar, a tip panel and a toolbar with Cancel and Apply. The
// owner gives it the photo, its orientation and four starting points and gets the four points
// back, in the control-point view's coordinates, when the user applies.
#include <memory>
#include <string>

#include "app/manualfit/FaceMaskView.h"
#include "platform/graphics/Image.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Views.h"

class FittingViewControllerDelegate {
public:
    virtual ~FittingViewControllerDelegate() = default;
    // The user applied: the four control points in label order (left eye, right eye, left mouth
    // corner, right mouth corner), in the control-point view's coordinates, clamped to it. The
    // pointer addresses the screen's own points and stays valid while the screen lives; the
    // owner may change them in place.
    virtual void doPressApply(plat::Point* /*fourPoints*/) {}
    // The user cancelled.
    virtual void doPressExit() {}
};

class FittingViewController : public plat::ViewController,
                              public CFaceMaskViewDelegate,
                              public plat::ScrollViewDelegate,
                              public plat::AnimationDelegate {
public:
    static constexpr const char* kInterfaceName = "FittingViewController";
    static constexpr double kSlideDuration = 0.25;
    static constexpr double kFadeDuration = 0.25;

    // The screen must be owned by a shared_ptr before its view loads: the views reach it through
    // weak references.
    explicit FittingViewController(std::string nibName = kInterfaceName);

    void setDelegate(std::weak_ptr<FittingViewControllerDelegate> d) { delegate = std::move(d); }
    void setM_nCurOrientation(int orientation) { m_nCurOrientation = orientation; }
    // Keeps the photo and lays it out; loads the view on first use.
    void setupBgImage(plat::ImagePtr image);
    // Four points in perimeter order (left eye, right eye, right mouth corner, left mouth
    // corner), in the control-point view's coordinates; null changes nothing.
    void setFourControlPoints(const plat::Point* points);
    // Slides the screen in from the right; the owner adds the view to its own just before.
    void displayView();

    void viewDidLoad() override;
    void viewDidUnload() override;
    // Maps m_kFourPoints, taken as photo pixels in perimeter order, into the control-point view.
    void setFaceControlPoints();
    void pressApplyBtn(plat::View* sender);
    void pressCancelBtn(plat::View* sender);

    // Control-point view: the bars fade out while a finger is down.
    void startMovingFP() override;
    void endMovingFP() override;
    // Scroll view: the photo and the points zoom together.
    plat::ViewPtr viewForZoomingInScrollView(plat::ScrollView*) override { return m_pMaskView; }

    std::weak_ptr<FittingViewControllerDelegate> delegate;  // not retained

    std::shared_ptr<plat::ScrollView> m_pScrollView;
    std::shared_ptr<plat::View> m_pMaskView;  // the zoomed content: photo view and control-point view
    std::shared_ptr<CFaceMaskView> m_pFaceMaskView;
    std::shared_ptr<plat::ImageView> m_pFaceImageView;
    // Photo pixels in perimeter order until points are given; after setFourControlPoints and
    // after Apply the control points in the control-point view's coordinates, label order.
    plat::Point m_kFourPoints[4] = {{100, 100}, {150, 100}, {150, 150}, {100, 150}};
    plat::ImagePtr m_pMainImage;
    float m_fRatio = 1;  // scale at which the photo is shown
    int m_nCurOrientation = 1;
    std::shared_ptr<plat::View> m_pTipView;
    std::shared_ptr<plat::TextView> m_pTextView;
    plat::BarButtonItemPtr m_pBtnApply, m_pBtnCancel;
    std::shared_ptr<plat::Label> m_pLblLeftEye, m_pLblRightEye, m_pLblLeftMouth, m_pLblRightMouth;
    std::shared_ptr<plat::NavigationBar> m_pNavigationBar;
    std::shared_ptr<plat::Toolbar> m_pToolbar;

private:
    void slideOut();
    void fadeBars(float alpha);
    std::weak_ptr<plat::AnimationDelegate> animationDelegate();
    // Set once Apply or Cancel was pressed, so that a second press while the screen slides out
    // answers nothing more.
    bool m_bLeaving = false;
};
