/*
 * Both moves work on the frame of the page's view and do nothing without a view. Showing sets the
 * resting place first and animates as a layer transition, while closing animates the frame change
 * itself.
 */
#include "app/pages/MainSubPageParent.h"

#include "platform/ui/Window.h"

// A controller not owned by a shared pointer yields an empty result, so its animations run without
// a delegate.
std::weak_ptr<plat::AnimationDelegate> CMainSubPageParent::selfAsAnimationDelegate() {
    std::shared_ptr<plat::ViewController> self = weak_from_this().lock();
    if (!self) return {};
    return std::dynamic_pointer_cast<CMainSubPageParent>(self);
}

void CMainSubPageParent::displayView() {
    plat::ViewPtr v = view();
    if (!v) return;

    plat::Animation transition;
    transition.kind = plat::Animation::Kind::Transition;
    transition.type = "moveIn";
    transition.subtype = "fromTop";
    transition.duration = kSlideDuration;
    transition.hasTimingFunction = false;
    transition.delegate = selfAsAnimationDelegate();

    plat::Rect f = v->frame();
    // Frame y is the top edge, so a page 200 high starts 200 above the bottom of the screen.
    f.origin.y = plat::Window::kScreenHeight - f.size.height;
    v->setFrame(f);
    v->layer().addAnimation(transition, kTransitionKey);
}

void CMainSubPageParent::closeViewAndRemove(bool remove) {
    plat::ViewPtr v = view();
    if (!v) return;

    plat::View::beginAnimations(kCloseAnimationName);
    plat::View::setAnimationDelegate(selfAsAnimationDelegate());
    plat::View::setAnimationDuration(kSlideDuration);
    plat::View::setAnimationCurve(plat::AnimationCurve::EaseInOut);
    plat::Rect f = v->frame();
    f.origin.y += f.size.height;
    v->setFrame(f);
    // The wait equals the slide time; removing the view at once would cut the slide off.
    if (remove) v->removeFromSuperviewAfterDelay(kSlideDuration);
    plat::View::commitAnimations();
}
