#include "platform/render/DesktopInput.h"

#include <cmath>

namespace plat {

namespace {
// Clicks this close in time and place count as one double (or triple) click.
constexpr Uint32 kMultipleClickMs = 350;
constexpr float kMultipleClickPoints = 10;

Point mirrored(Point p) { return {Window::kScreenWidth - p.x, Window::kScreenHeight - p.y}; }
}  // namespace

bool DesktopInput::handle(const SDL_Event& e) {
    switch (e.type) {
        case SDL_MOUSEBUTTONDOWN:
            if (e.button.button == SDL_BUTTON_LEFT) mouseDown(e.button);
            return true;
        case SDL_MOUSEMOTION:
            if (mouseDown_) {
                Point p;
                toPoint_(float(e.motion.x), float(e.motion.y), &p);
                window_.touchMove(0, p);
                if (twoFingers_) window_.touchMove(1, mirrored(p));
            }
            return true;
        case SDL_MOUSEBUTTONUP:
            if (e.button.button != SDL_BUTTON_LEFT || !mouseDown_) return true;
            mouseDown_ = false;
            if (twoFingers_) window_.touchUp(1);
            window_.touchUp(0);
            return true;
        case SDL_MOUSEWHEEL: {
            // SDL counts upwards (away from the user) as positive; the window counts towards the
            // content's end. The desktop's own reversal ("natural" scrolling) is kept.
            const bool zoom = (SDL_GetModState() & KMOD_CTRL) != 0;
            Point p;
            if (toPoint_(float(e.wheel.mouseX), float(e.wheel.mouseY), &p))
                window_.handleWheel({p, e.wheel.preciseX, -e.wheel.preciseY, zoom});
            return true;
        }
        case SDL_TEXTINPUT: window_.handleText(e.text.text); return true;
        case SDL_KEYDOWN: keyDown(e.key); return true;
        case SDL_KEYUP: return true;
        case SDL_WINDOWEVENT: windowEvent(e.window); return false;  // the frame loop sees it too
        default: return false;
    }
}

void DesktopInput::mouseDown(const SDL_MouseButtonEvent& b) {
    Point p;
    if (!toPoint_(float(b.x), float(b.y), &p)) return;  // the letterbox
    bool near = std::fabs(p.x - lastClickPoint_.x) < kMultipleClickPoints &&
                std::fabs(p.y - lastClickPoint_.y) < kMultipleClickPoints;
    clickCount_ = (clickCount_ > 0 && b.timestamp - lastClick_ < kMultipleClickMs && near) ? clickCount_ + 1 : 1;
    lastClick_ = b.timestamp;
    lastClickPoint_ = p;
    mouseDown_ = true;
    twoFingers_ = (SDL_GetModState() & (KMOD_CTRL | KMOD_SHIFT)) != 0;
    window_.touchDown(0, p, clickCount_);
    if (twoFingers_) window_.touchDown(1, mirrored(p), 1);
}

void DesktopInput::keyDown(const SDL_KeyboardEvent& k) {
    const bool ctrl = (k.keysym.mod & KMOD_CTRL) != 0, shift = (k.keysym.mod & KMOD_SHIFT) != 0;
    Key key;
    switch (k.keysym.sym) {
        case SDLK_ESCAPE: key = Key::Escape; break;
        case SDLK_RETURN:
        case SDLK_KP_ENTER: key = Key::Return; break;
        case SDLK_TAB: key = Key::Tab; break;
        case SDLK_BACKSPACE: key = Key::Backspace; break;
        case SDLK_DELETE: key = Key::Delete; break;
        case SDLK_LEFT: key = Key::Left; break;
        case SDLK_RIGHT: key = Key::Right; break;
        case SDLK_HOME: key = Key::Home; break;
        case SDLK_END: key = Key::End; break;
        case SDLK_a:
            if (!ctrl) return;
            key = Key::SelectAll;
            break;
        case SDLK_v:
            if (!ctrl) return;
            key = Key::Paste;
            break;
        case SDLK_INSERT:
            if (!shift) return;
            key = Key::Paste;
            break;
        default: return;
    }
    window_.handleKey({key, shift});
}

// Losing the keyboard focus or being minimised makes the application inactive; the window
// cancels the fingers it had, so the mouse button held then is let go here as well.
void DesktopInput::windowEvent(const SDL_WindowEvent& w) {
    switch (w.event) {
        case SDL_WINDOWEVENT_FOCUS_LOST:
        case SDL_WINDOWEVENT_MINIMIZED:
        case SDL_WINDOWEVENT_HIDDEN:
            mouseDown_ = twoFingers_ = false;
            window_.setActive(false);
            break;
        case SDL_WINDOWEVENT_FOCUS_GAINED: window_.setActive(true); break;
        default: break;
    }
}

}  // namespace plat
