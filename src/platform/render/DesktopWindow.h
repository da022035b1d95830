#pragma once
// The desktop front end: shows a window's view tree in an SDL window, hands SDL's input to the
// window through DesktopInput (mouse as fingers, keys, text, wheel, focus), gives text fields
// the desktop's clipboard, and drives the main run loop.
#include <memory>
#include <string>

#include "platform/ui/Window.h"

namespace plat {

class DesktopWindow {
public:
    // scale 0: 2 when the screen is tall enough, else 1.
    explicit DesktopWindow(std::shared_ptr<Window> window, std::string title = "Ombrix", float scale = 0);
    ~DesktopWindow();
    DesktopWindow(const DesktopWindow&) = delete;
    DesktopWindow& operator=(const DesktopWindow&) = delete;

    // False when no display can be opened (the reason in error()).
    bool open();
    const std::string& error() const { return error_; }
    // Runs until the window is closed or the main run loop is told to stop.
    void run();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::shared_ptr<Window> window_;
    std::string title_, error_;
    float scale_;
};

}  // namespace plat
