#pragma once
// Controllers: a view loaded lazily (from an interface file when one is named), outlets and
// actions bound by name, modal presentation.
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/ui/Views.h"

namespace plat {

class ViewController : public std::enable_shared_from_this<ViewController> {
public:
    // nibName: the interface file resources/ui/<nibName>.json; empty: a plain full-screen view.
    explicit ViewController(std::string nibName = {}) : nibName_(std::move(nibName)) {}
    virtual ~ViewController();
    ViewController(const ViewController&) = delete;
    ViewController& operator=(const ViewController&) = delete;

    const std::string& nibName() const { return nibName_; }
    // The first access loads the view and runs viewDidLoad.
    ViewPtr view();
    bool isViewLoaded() const { return view_ != nullptr; }
    void setView(ViewPtr v) { view_ = std::move(v); }
    // Drops the view (as under memory pressure); viewDidUnload runs, the next access reloads.
    void unloadView();
    // The error of the last interface-file load, empty when it loaded.
    const std::string& loadError() const { return loadError_; }

    virtual void loadView();
    virtual void viewDidLoad() {}
    virtual void viewDidUnload() {}
    virtual void viewWillAppear(bool) {}
    virtual void viewDidAppear(bool) {}

    // Modal presentation over this controller's view (in its window).
    void presentModalViewController(const std::shared_ptr<ViewController>& c, bool animated);
    void dismissModalViewControllerAnimated(bool animated);
    std::shared_ptr<ViewController> modalViewController() const { return modal_; }
    ViewController* parentViewController() const { return parent_; }

    std::string title;

    // Binding by name, used by the interface loader.
    using OutletSetter = std::function<bool(const ViewPtr&)>;
    using ActionFn = std::function<void(View* sender)>;
    bool setOutlet(const std::string& name, const ViewPtr& v);
    ActionFn action(const std::string& name) const;
    bool hasAction(const std::string& name) const { return actions_.count(name) != 0; }
    bool hasOutlet(const std::string& name) const { return outlets_.count(name) != 0; }

protected:
    // Declares an outlet: the loader stores the view named so into *slot when its class fits.
    template <class T>
    void outlet(const std::string& name, std::shared_ptr<T>* slot) {
        outlets_[name] = [slot](const ViewPtr& v) {
            auto t = std::dynamic_pointer_cast<T>(v);
            if (!t) return false;
            *slot = t;
            return true;
        };
    }
    void actionNamed(const std::string& name, ActionFn fn) { actions_[name] = std::move(fn); }
    // Member-function convenience: actionNamed("doApply", &C::doApply) with C derived from this.
    template <class C>
    void actionNamed(const std::string& name, void (C::*m)(View*)) {
        C* self = static_cast<C*>(this);
        actions_[name] = [self, m](View* s) { (self->*m)(s); };
    }
    template <class C>
    void actionNamed(const std::string& name, void (C::*m)()) {
        C* self = static_cast<C*>(this);
        actions_[name] = [self, m](View*) { (self->*m)(); };
    }

private:
    std::string nibName_;
    ViewPtr view_;
    std::string loadError_;
    std::map<std::string, OutletSetter> outlets_;
    std::map<std::string, ActionFn> actions_;
    std::shared_ptr<ViewController> modal_;
    ViewController* parent_ = nullptr;
};

// Wraps an action of a view that the controller made: the action runs fn(controller, args...)
// while the controller exists and does nothing once it has gone, since a view can outlive its
// controller (kept by a window or by another view). A controller that no shared_ptr owns is
// taken to outlive its views.
template <class C, class F>
auto whileControllerAlive(C* controller, F fn) {
    std::weak_ptr<ViewController> weak = controller->weak_from_this();
    const bool owned = !weak.expired();
    return [weak, owned, controller, fn](auto... args) {
        const std::shared_ptr<ViewController> keep = weak.lock();
        if (owned && !keep) return;
        fn(*controller, args...);
    };
}

}  // namespace plat
