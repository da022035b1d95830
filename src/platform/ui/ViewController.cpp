/*
 * Builds a controller's view on first use and shows one other controller modally over it. The
 * presenter owns the presented controller, which points back with a plain pointer that dismissal
 * and destruction clear.
 */
#include "platform/ui/ViewController.h"

#include "platform/ui/InterfaceLoader.h"
#include "platform/ui/Window.h"

namespace plat {

ViewController::~ViewController() {
    // A presented controller kept alive elsewhere must not reach back to its gone presenter.
    if (modal_ && modal_->parent_ == this) modal_->parent_ = nullptr;
}

ViewPtr ViewController::view() {
    if (!view_) {
        loadView();
        // Covers a missing interface file name and a load that gave no root. viewDidLoad comes
        // after view_ is set, so it can call view() without loading again.
        if (!view_) view_ = std::make_shared<View>(Rect(0, 0, Window::kScreenWidth, Window::kScreenHeight));
        viewDidLoad();
    }
    return view_;
}

void ViewController::loadView() {
    if (nibName_.empty()) return;
    InterfaceLoadResult r = loadInterfaceFile(nibName_, this);
    loadError_ = r.error;
    view_ = r.root;
}

void ViewController::unloadView() {
    if (!view_) return;
    view_->removeFromSuperview();
    view_.reset();
    // view_ is already null here, so calling view() from this hook would build a new one.
    viewDidUnload();
}

bool ViewController::setOutlet(const std::string& name, const ViewPtr& v) {
    auto it = outlets_.find(name);
    // False means an unknown name or a setter that refused the view.
    return it != outlets_.end() && it->second(v);
}

ViewController::ActionFn ViewController::action(const std::string& name) const {
    auto it = actions_.find(name);
    // An unknown name gives an empty function, which must be tested before it is called.
    return it == actions_.end() ? ActionFn{} : it->second;
}

void ViewController::presentModalViewController(const std::shared_ptr<ViewController>& c, bool animated) {
    if (!c || modal_) return;
    ViewPtr host = view();
    Window* w = host->window();
    modal_ = c;
    // Set before c->view(), so the presenter is known while the view loads.
    c->parent_ = this;
    ViewPtr v = c->view();
    v->setFrame(Rect(0, 0, Window::kScreenWidth, Window::kScreenHeight));
    c->viewWillAppear(animated);
    // Without a window the view goes into the presenter's own view.
    if (w) w->addSubview(v);
    else host->addSubview(v);
    if (animated) {
        Animation a;
        a.type = "moveIn";
        a.subtype = "fromTop";
        a.duration = 0.3;
        v->layer().addAnimation(a, "modal");
    }
    c->viewDidAppear(animated);
}

void ViewController::dismissModalViewControllerAnimated(bool) {
    if (!modal_) {
        // Asked of the presented controller itself: the platform forwards to its presenter.
        if (parent_ && parent_->modal_.get() == this) parent_->dismissModalViewControllerAnimated(false);
        return;
    }
    // The local pointer keeps the controller alive while its view is removed, and hooks run by the
    // removal already see no modal.
    std::shared_ptr<ViewController> c = std::move(modal_);
    modal_.reset();
    // Uses the field, as view() would build a view just to remove it.
    if (c->view_) c->view_->removeFromSuperview();
    c->parent_ = nullptr;
}

}  // namespace plat
