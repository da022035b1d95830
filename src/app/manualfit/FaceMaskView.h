#pragma once
// The transparent overlay of the manual fitting screen: four control points (left eye, right
// eye, left mouth corner, right mouth corner) drawn as small circles over the photo, dragged one
// at a time by one finger. All coordinates are the view's own, in points.
#include <cstdint>
#include <memory>

#include "platform/ui/View.h"

class CFaceMaskViewDelegate {
public:
    virtual ~CFaceMaskViewDelegate() = default;
    // A finger came down on the view (sent before the view decides whether it takes a point).
    virtual void startMovingFP() {}
    // The finger was lifted.
    virtual void endMovingFP() {}
};

class CFaceMaskView : public plat::View {
public:
    // Points are kept in label order: 0 left eye, 1 right eye, 2 left mouth corner, 3 right
    // mouth corner.
    static constexpr int kPointCount = 4;
    // A finger takes the nearest point only when it is closer than this.
    static constexpr float kCatchDistance = 100.0f;

    CFaceMaskView();
    const char* className() const override { return "CFaceMaskView"; }
    // Lets interface files name the class "CFaceMaskView".
    static void registerViewClass();

    std::weak_ptr<CFaceMaskViewDelegate> delegate;  // not retained
    // Captions of points 0 to 3; subviews resting at the view's top-left corner, placed by a
    // translation.
    plat::ViewPtr m_pEyeLeftLabel, m_pEyeRightLabel, m_pMouthLeftLabel, m_pMouthRightLabel;

    // Every point to (160, 230), offsets to zero, nothing dragged, every caption hidden.
    void initializeParameter();
    // Four points in perimeter order (left eye, right eye, right mouth corner, left mouth
    // corner); null changes nothing. Offsets are kept; nothing is redrawn.
    void set4ControlPoints(const plat::Point* points);
    // Folds the offsets into the points, clamps them to the frame and returns the view's own
    // four points in label order (valid while the view lives).
    const plat::Point* getCtrlPoints();
    // Where point i is shown (point plus drag offset).
    plat::Point getCtrlPointPosition(int i) const;
    plat::ViewPtr whichLabel(int i) const;
    void setImageMode(bool on) {
        m_bImageMode = on;
        setNeedsDisplay();
    }
    bool isImageMode() const { return m_bImageMode; }

    // Top-left corner of a caption of the size for a point: centred above it, kept in the view,
    // below it when it cannot stand above.
    plat::Point calcLabelPostion(plat::Size size, plat::Point p) const;
    void showLabel();
    void updateLabelPosition();
    void hideLabelWithAnimation(bool animated);

    // Gives the touches (g_nTouchCount of them, only the first is read) their control points.
    void whichTouch2CtrlPt(const plat::Point* touches);
    // Sorts v[began, end) ascending, moving index and index2 along.
    static void quickSort(float* v, int* index, int* index2, int began, int end);
    // The diagonals cross inside the quadrilateral and the eyes, turned level about that
    // crossing, stand left to right.
    bool check4CtrlPointRules() const;

    void touchesBegan(const plat::TouchSet& touches, const plat::TouchEvent& event) override;
    void touchesMoved(const plat::TouchSet& touches, const plat::TouchEvent& event) override;
    void touchesEnded(const plat::TouchSet& touches, const plat::TouchEvent& event) override;
    void touchesCancelled(const plat::TouchSet& touches, const plat::TouchEvent& event) override;
    void drawRect(plat::GraphicsContext& ctx, plat::Rect dirty) override;

    // Drag state, for the screen and for tests.
    int movingIndex(int i) const { return i >= 0 && i < kPointCount ? m_pMovingIndex[i] : -1; }
    plat::Point lastPosition(int i) const { return i >= 0 && i < kPointCount ? m_pLastPos[i] : plat::Point{}; }
    plat::Point offset(int i) const { return i >= 0 && i < kPointCount ? m_pCtrlPtOffset[i] : plat::Point{}; }
    static int touchCount();
    static bool drawsIndicator();

private:
    void beginTouches(const plat::TouchEvent& event);
    void placeLabel(int i);
    bool isDragged(int i) const { return m_pMovingIndex[i] != -1; }

    plat::Point m_pCtrlPoint[kPointCount];
    plat::Point m_pCtrlPtOffset[kPointCount];
    plat::Point m_pLastPos[kPointCount];
    std::int16_t m_pMovingIndex[kPointCount] = {-1, -1, -1, -1};
    bool m_bImageMode = false;
};
