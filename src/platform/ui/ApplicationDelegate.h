#pragma once
// What the application hears of its state from the window. On the desktop it becomes inactive
// when its window loses the keyboard focus or is minimised, and active again when the window
// gets the focus back.
namespace plat {

class ApplicationDelegate {
public:
    virtual ~ApplicationDelegate() = default;
    virtual void applicationWillResignActive() {}
    virtual void applicationDidBecomeActive() {}
};

}  // namespace plat
