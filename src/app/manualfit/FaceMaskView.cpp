/*
 * Lets one finger drag one of four control points, and draws the points with a guide line while
 * captions follow the drag. A point is shown at its stored position plus an offset: moves add to
 * the offset, and getCtrlPoints folds it in and clamps the sum. A touch-down runs through
 * beginTouches to whichTouch2CtrlPt, which records the caught point in m_pMovingIndex; captions,
 * moves and drawing then consult that array until touchesEnded clears it. The touch count and the
 * indicator flag belong to no instance, so two views at once would disturb each other's drags.
 */
#include "app/manualfit/FaceMaskView.h"

#include <cstddef>
#include <utility>

#include "app/util/Geometry.h"
#include "platform/ui/InterfaceLoader.h"

using plat::Point;

namespace {

// Only one control-point view exists at a time; its drag state lives here.
int g_nTouchCount = 0;          // touches of the current drag; 0 when none caught a point
bool g_bDrawIndicator = false;  // a finger is down: draw the lines to it

constexpr float kLineWidth = 2.0f;
const plat::Color kRestColor{1.0f, 1.0f, 1.0f, 0.8f};
const plat::Color kDragColor{0.2f, 1.0f, 0.2f, 0.6f};

}  // namespace

CFaceMaskView::CFaceMaskView() {
    setOpaque(false);
    setBackgroundColor(plat::Color::clear());
    // A second finger has to be reported as well: touchesMoved counts the touches and moves
    // nothing while there are two.
    setMultipleTouchEnabled(true);
}

void CFaceMaskView::registerViewClass() {
    plat::registerViewClass("CFaceMaskView", [] { return std::make_shared<CFaceMaskView>(); });
}

int CFaceMaskView::touchCount() { return g_nTouchCount; }
bool CFaceMaskView::drawsIndicator() { return g_bDrawIndicator; }

void CFaceMaskView::initializeParameter() {
    for (int i = 0; i < kPointCount; ++i) {
        m_pCtrlPoint[i] = {160, 230};
        m_pCtrlPtOffset[i] = {0, 0};
        m_pMovingIndex[i] = -1;
    }
    hideLabelWithAnimation(false);
}

void CFaceMaskView::set4ControlPoints(const Point* points) {
    if (!points) return;
    // Perimeter order in, label order kept.
    m_pCtrlPoint[0] = points[0];
    m_pCtrlPoint[1] = points[1];
    m_pCtrlPoint[3] = points[2];
    m_pCtrlPoint[2] = points[3];
}

// Dragging leaves the stored points alone, so this call is what makes a drag permanent. Zeroing
// the offset keeps a second call from adding it again. In a view 320 wide, a point stored at x 300
// with an offset of 40 becomes 320; the edge itself is allowed.
const Point* CFaceMaskView::getCtrlPoints() {
    const plat::Size size = frame().size;
    for (int i = 0; i < kPointCount; ++i) {
        Point& p = m_pCtrlPoint[i];
        p.x += m_pCtrlPtOffset[i].x;
        p.y += m_pCtrlPtOffset[i].y;
        m_pCtrlPtOffset[i] = {0, 0};
        // The negated comparison also catches NaN, which then becomes 0; a plain p.x < 0 would let
        // it through.
        if (!(p.x > 0)) p.x = 0;
        if (!(p.y > 0)) p.y = 0;
        if (!(p.x < size.width)) p.x = size.width;
        if (!(p.y < size.height)) p.y = size.height;
    }
    return m_pCtrlPoint;
}

Point CFaceMaskView::getCtrlPointPosition(int i) const {
    if (i < 0 || i >= kPointCount) return {};
    return {m_pCtrlPoint[i].x + m_pCtrlPtOffset[i].x, m_pCtrlPoint[i].y + m_pCtrlPtOffset[i].y};
}

plat::ViewPtr CFaceMaskView::whichLabel(int i) const {
    switch (i) {
        case 0: return m_pEyeLeftLabel;
        case 1: return m_pEyeRightLabel;
        case 2: return m_pMouthLeftLabel;
        case 3: return m_pMouthRightLabel;
        default: return nullptr;
    }
}

// ---- captions -------------------------------------------------------------------------------

Point CFaceMaskView::calcLabelPostion(plat::Size size, Point p) const {
    const plat::Size view = frame().size;
    const float w = size.width, h = size.height;
    Point out;
    out.x = p.x - w / 2;
    if (out.x <= 0) out.x = 0;
    if (out.x >= view.width - w) out.x = view.width - w;
    out.y = p.y - h - 15;
    if (out.y <= 0) out.y = 0;
    if (out.y >= view.height - h) out.y = view.height - h;
    // Held at the top edge, the caption can reach into the point's circle, which starts 7 above
    // p.y. With a caption 20 high and p.y at 20, out.y is 0 and 20 < 27, so the caption goes
    // below, to 35. With p.y at 30 it is also held at 0, but 30 is not less than 27 and it stays
    // above.
    if (p.y < out.y + h + 7) out.y = p.y + 15;
    return out;
}

void CFaceMaskView::placeLabel(int i) {
    plat::ViewPtr label = whichLabel(i);
    if (!label) return;
    Point at = calcLabelPostion(label->frame().size, getCtrlPointPosition(i));
    // The translation counts from the caption's resting corner, so it is the target position
    // itself, not a step from the previous one.
    label->setTransform(plat::AffineTransform::translation(at.x, at.y));
}

void CFaceMaskView::showLabel() {
    for (int i = 0; i < kPointCount; ++i) {
        plat::ViewPtr label = whichLabel(i);
        if (!label) continue;
        label->setAlpha(0);
        if (isDragged(i)) {
            placeLabel(i);
            label->setAlpha(1);
        }
    }
}

void CFaceMaskView::updateLabelPosition() {
    for (int i = 0; i < kPointCount; ++i)
        if (isDragged(i)) placeLabel(i);
}

// The flag decides which captions are hidden: false hides those of all points, true only those of
// dragged points, after a last placement. The second form therefore needs m_pMovingIndex as it was
// during the drag.
void CFaceMaskView::hideLabelWithAnimation(bool animated) {
    for (int i = 0; i < kPointCount; ++i) {
        plat::ViewPtr label = whichLabel(i);
        if (!label) continue;
        if (!animated) {
            label->setAlpha(0);
        } else if (isDragged(i)) {
            placeLabel(i);
            label->setAlpha(0);
        }
    }
}

// ---- touch assignment -----------------------------------------------------------------------

void CFaceMaskView::quickSort(float* v, int* index, int* index2, int began, int end) {
    if (!(began + 1 < end)) return;
    // The first value is the pivot. The loop keeps values up to the pivot before i and larger ones
    // from j on, and stops when the two meet; the pivot then goes to i - 1, its final place. {50,
    // 80, 20, 60} becomes {50, 20, 60, 80} in the loop and {20, 50, 60, 80} after the last swap.
    // The index arrays take part in each swap, or a distance would lose its point.
    const float pivot = v[began];
    int i = began + 1, j = end;
    while (i < j) {
        if (pivot >= v[i]) {
            ++i;
        } else {
            --j;
            std::swap(v[i], v[j]);
            std::swap(index[i], index[j]);
            std::swap(index2[i], index2[j]);
        }
    }
    std::swap(v[i - 1], v[began]);
    std::swap(index[i - 1], index[began]);
    std::swap(index2[i - 1], index2[began]);
    quickSort(v, index, index2, began, i - 1);
    quickSort(v, index, index2, j, end);
}

// Distances are taken to the shown positions, offsets included, and sorted so that the nearest
// point is tried first. Distances of 120, 40, 90 and 200 give the touch to point 1 alone, although
// point 2 is within reach too. If the nearest is 100 or more away, all entries of m_pMovingIndex
// stay -1.
void CFaceMaskView::whichTouch2CtrlPt(const Point* touches) {
    if (g_nTouchCount == 0 || !touches) return;
    Point shown[kPointCount];
    for (int k = 0; k < kPointCount; ++k) {
        shown[k] = getCtrlPointPosition(k);
        m_pMovingIndex[k] = -1;
    }
    // Room for one touch: touch-down never passes more.
    float distance[kPointCount];
    int pointIndex[kPointCount], touchIndex[kPointCount];
    for (int k = 0; k < kPointCount; ++k) {
        distance[k] = distanceBetweenPoints(touches[0], shown[k]);
        pointIndex[k] = k;
        touchIndex[k] = 0;
    }
    quickSort(distance, pointIndex, touchIndex, 0, kPointCount);

    bool touchHasPoint = false;
    int assigned = 0;
    for (int e = 0; e < kPointCount && assigned < g_nTouchCount; ++e) {
        if (pointIndex[e] == -1) break;
        if (touchHasPoint || m_pMovingIndex[pointIndex[e]] != -1) continue;
        if (distance[e] < kCatchDistance) {
            m_pMovingIndex[pointIndex[e]] = std::int16_t(touchIndex[e]);
            touchHasPoint = true;
            ++assigned;
        }
    }
}

// ---- touches --------------------------------------------------------------------------------

void CFaceMaskView::beginTouches(const plat::TouchEvent& event) {
    // The delegate is told before the touches are counted, so it also hears of a second finger,
    // and again on each one-finger move while no point is caught. It must accept repeated calls.
    if (auto d = delegate.lock()) d->startMovingFP();
    const plat::TouchSet& all = event.allTouches;
    // A second finger ends nothing and catches nothing.
    if (all.size() != 1) return;
    const Point location = all[0]->locationInView(this);
    // The count must be set before the call: whichTouch2CtrlPt returns at once on 0 and would
    // leave the old assignments standing.
    g_nTouchCount = 1;
    whichTouch2CtrlPt(&location);
    bool caught = false;
    for (int i = 0; i < kPointCount; ++i)
        if (isDragged(i)) {
            m_pLastPos[i] = location;
            caught = true;
        }
    if (caught) showLabel();
    // With no point caught the next move looks again from where the finger is then. Done here
    // rather than at the next redraw, so that it does not depend on a frame being drawn between
    // two touch events.
    if (!caught) g_nTouchCount = 0;
    g_bDrawIndicator = true;
    setNeedsDisplay();
}

void CFaceMaskView::touchesBegan(const plat::TouchSet&, const plat::TouchEvent& event) { beginTouches(event); }

void CFaceMaskView::touchesMoved(const plat::TouchSet&, const plat::TouchEvent& event) {
    const plat::TouchSet& all = event.allTouches;
    if (all.size() > 1) return;
    // One finger with a count of 0 has no point yet, or remains after another was lifted. This
    // move only looks for a point; dragging starts with the next one.
    if (int(all.size()) != g_nTouchCount) {
        hideLabelWithAnimation(true);
        beginTouches(event);
        return;
    }
    for (int i = 0; i < kPointCount; ++i) {
        if (!isDragged(i)) continue;
        const std::size_t t = std::size_t(m_pMovingIndex[i]);
        if (t >= all.size()) continue;
        const Point now = all[t]->locationInView(this);
        const Point before = all[t]->previousLocationInView(this);
        // Adding the finger's step, not its position, keeps the point from jumping under the
        // finger. A point at (100, 100) caught from (130, 100) moves to (110, 110) when the finger
        // goes to (140, 110). The offset is not clamped here, so the point may leave the view
        // until getCtrlPoints is called.
        m_pCtrlPtOffset[i].x += now.x - before.x;
        m_pCtrlPtOffset[i].y += now.y - before.y;
        m_pLastPos[i] = now;
    }
    updateLabelPosition();
    setNeedsDisplay();
}

void CFaceMaskView::touchesEnded(const plat::TouchSet&, const plat::TouchEvent&) {
    g_nTouchCount = 0;
    g_bDrawIndicator = false;
    // This must come before the loop that clears m_pMovingIndex; afterwards no point would count
    // as dragged and the caption would stay visible.
    hideLabelWithAnimation(true);
    for (auto& m : m_pMovingIndex) m = -1;
    if (auto d = delegate.lock()) d->endMovingFP();
    setNeedsDisplay();
}

// A cancelled sequence ends the drag as a lifted finger does, so no caption or line is left
// standing and the screen's bars come back.
void CFaceMaskView::touchesCancelled(const plat::TouchSet& touches, const plat::TouchEvent& event) {
    touchesEnded(touches, event);
}

// ---- drawing --------------------------------------------------------------------------------

void CFaceMaskView::drawRect(plat::GraphicsContext& ctx, plat::Rect) {
    if (m_bImageMode) return;
    ctx.setLineWidth(kLineWidth);
    ctx.setFillColor(plat::Color::clear());
    bool anyDragged = false;
    for (int i = 0; i < kPointCount; ++i) {
        const Point p = getCtrlPointPosition(i);
        anyDragged = anyDragged || isDragged(i);
        ctx.setStrokeColor(isDragged(i) ? kDragColor : kRestColor);
        const plat::Rect box(p.x - 7, p.y - 7, 15, 15);
        ctx.fillEllipse(box);
        ctx.strokeEllipse(box);
    }
    if (!g_bDrawIndicator) return;
    // beginTouches raises the indicator flag even when the finger caught nothing, so this is an
    // ordinary case: the circles are drawn without a line.
    if (!anyDragged) {
        g_nTouchCount = 0;
        return;
    }
    ctx.setStrokeColor(kDragColor);
    for (int i = 0; i < kPointCount; ++i)
        if (isDragged(i)) ctx.strokeLine(getCtrlPointPosition(i), m_pLastPos[i]);
}

// ---- rules ----------------------------------------------------------------------------------

bool CFaceMaskView::check4CtrlPointRules() const {
    const Point leftEye = getCtrlPointPosition(0), rightEye = getCtrlPointPosition(1);
    const Point leftMouth = getCtrlPointPosition(2), rightMouth = getCtrlPointPosition(3);
    const Point crossing = intersectPoint(leftEye, rightMouth, rightEye, leftMouth);
    if (isPointInRect(crossing, leftEye, rightEye, rightMouth, leftMouth) != 1) return false;
    const float angle = angleBetweenEyes(leftEye, rightEye);
    // Both eyes turn by the same angle about the same centre, so a tilted face is judged by the
    // order of its eyes and not by its tilt. Equal x values pass.
    const Point l = rotatePointByDegrees(leftEye, crossing, -angle);
    const Point r = rotatePointByDegrees(rightEye, crossing, -angle);
    return !(l.x > r.x);
}
