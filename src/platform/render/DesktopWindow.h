#pragma once
// The desktop front end: shows a window's view tree in an SDL window, hands SDL's input to the
// window through DesktopInput (mouse as fingers, keys, text, wheel, focus), gives text fields
// the desktop's clipboard, and drives the main run loop.
//
// The window opens at about 85 % of the usable screen height and can be resized; the
// 320 x 480-point screen is drawn at whatever scale the window's pixels give it (ScreenFit), with
// a letterbox that takes no touches. It draws on demand: a frame is painted only when a view
// asked for display, while an animation runs, or when the window was exposed or resized, and
// then only the part that changed. In between it sleeps until the next event, posted task or
// due call of the main run loop.
//
// With OMBRIX_FRAME_LOG set to a file path, every painted frame appends a line to that file
// (seconds since start, the painted pixel rectangle x y width height, then the milliseconds it
// took to paint and to show it): a measuring aid.
#include <memory>
#include <string>

#include "platform/ui/Window.h"

namespace plat {

class DesktopWindow {
public:
    // scale: pixels per point for the first size; 0 fits the window to the screen.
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
    // Sizes the drawing surface and its texture to the window's pixels.
    bool fitToWindow();
    // Paints what is due (the parts asked for, or all of it) and shows it; called only when a
    // frame is wanted, which needs a drawing surface.
    void paintFrame();
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::shared_ptr<Window> window_;
    std::string title_, error_;
    float scale_;
};

}  // namespace plat
