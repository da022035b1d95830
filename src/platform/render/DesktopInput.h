#pragma once
// Turns SDL's input events into the window's input: the left mouse button into a finger (with
// Ctrl or Shift held when it goes down, a second finger mirrored around the screen's centre, for
// pinches and two-finger touches), keys and typed text, the wheel and touchpad scrolling (Ctrl:
// zoom), and the window manager's focus and minimise events into activation. It holds only the
// mouse's state; everything else goes straight to the window's entry points.
#include <SDL2/SDL.h>

#include <functional>

#include "platform/ui/Window.h"

namespace plat {

class DesktopInput {
public:
    // Maps a mouse position in window units to a screen point, held to the screen's edges; false
    // when it lies outside the screen (the letterbox), where a finger cannot come down and the
    // wheel reaches nothing.
    using PixelToPoint = std::function<bool(float x, float y, Point* p)>;
    DesktopInput(Window& window, PixelToPoint toPoint) : window_(window), toPoint_(std::move(toPoint)) {}

    // Hands one event on. True when it was input only (taken or not); false for what the frame
    // loop must see as well (window events) or alone (quit, ...).
    bool handle(const SDL_Event& e);

private:
    void mouseDown(const SDL_MouseButtonEvent& b);
    void keyDown(const SDL_KeyboardEvent& k);
    void windowEvent(const SDL_WindowEvent& w);
    Window& window_;
    PixelToPoint toPoint_;
    bool mouseDown_ = false, twoFingers_ = false;
    Uint32 lastClick_ = 0;
    int clickCount_ = 0;
    Point lastClickPoint_;
};

}  // namespace plat
