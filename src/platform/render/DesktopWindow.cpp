#include "platform/render/DesktopWindow.h"

#include <SDL2/SDL.h>

#include "platform/base/RunLoop.h"
#include "platform/render/Renderer.h"
#include "platform/ui/Control.h"

namespace plat {

struct DesktopWindow::Impl {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    bool mouseDown = false, twoFingers = false;
    Uint32 lastClick = 0;
    int clickCount = 0;
    Point lastClickPoint;
};

DesktopWindow::DesktopWindow(std::shared_ptr<Window> window, std::string title, float scale)
    : impl_(std::make_unique<Impl>()), window_(std::move(window)), title_(std::move(title)), scale_(scale) {}

DesktopWindow::~DesktopWindow() {
    if (impl_->texture) SDL_DestroyTexture(impl_->texture);
    if (impl_->renderer) SDL_DestroyRenderer(impl_->renderer);
    if (impl_->window) {
        SDL_DestroyWindow(impl_->window);
        SDL_Quit();
    }
}

bool DesktopWindow::open() {
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        error_ = SDL_GetError();
        return false;
    }
    if (scale_ <= 0) {
        SDL_DisplayMode mode;
        scale_ = (SDL_GetDesktopDisplayMode(0, &mode) == 0 && mode.h >= 1100) ? 2 : 1;
    }
    int w = int(Window::kScreenWidth * scale_), h = int(Window::kScreenHeight * scale_);
    impl_->window = SDL_CreateWindow(title_.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h, 0);
    if (!impl_->window) {
        error_ = SDL_GetError();
        SDL_Quit();
        return false;
    }
    impl_->renderer = SDL_CreateRenderer(impl_->window, -1, 0);
    if (impl_->renderer)
        impl_->texture =
            SDL_CreateTexture(impl_->renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h);
    if (!impl_->texture) {
        error_ = SDL_GetError();
        return false;
    }
    SDL_StartTextInput();
    return true;
}

void DesktopWindow::run() {
    RunLoop& loop = RunLoop::main();
    bool quit = false;
    float sc = scale_;
    auto toPoint = [sc](int x, int y) { return Point{float(x) / sc, float(y) / sc}; };
    auto mirror = [](Point p) { return Point{Window::kScreenWidth - p.x, Window::kScreenHeight - p.y}; };
    while (!quit) {
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
            switch (e.type) {
                case SDL_QUIT: quit = true; break;
                case SDL_MOUSEBUTTONDOWN: {
                    if (e.button.button != SDL_BUTTON_LEFT) break;
                    Point p = toPoint(e.button.x, e.button.y);
                    Uint32 now = SDL_GetTicks();
                    bool near = std::abs(p.x - impl_->lastClickPoint.x) < 10 && std::abs(p.y - impl_->lastClickPoint.y) < 10;
                    impl_->clickCount = (now - impl_->lastClick < 350 && near) ? impl_->clickCount + 1 : 1;
                    impl_->lastClick = now;
                    impl_->lastClickPoint = p;
                    impl_->mouseDown = true;
                    impl_->twoFingers = (SDL_GetModState() & (KMOD_CTRL | KMOD_SHIFT)) != 0;
                    window_->touchDown(0, p, impl_->clickCount);
                    if (impl_->twoFingers) window_->touchDown(1, mirror(p), 1);
                    break;
                }
                case SDL_MOUSEMOTION:
                    if (impl_->mouseDown) {
                        Point p = toPoint(e.motion.x, e.motion.y);
                        window_->touchMove(0, p);
                        if (impl_->twoFingers) window_->touchMove(1, mirror(p));
                    }
                    break;
                case SDL_MOUSEBUTTONUP:
                    if (e.button.button != SDL_BUTTON_LEFT || !impl_->mouseDown) break;
                    impl_->mouseDown = false;
                    if (impl_->twoFingers) window_->touchUp(1);
                    window_->touchUp(0);
                    break;
                case SDL_TEXTINPUT:
                    if (auto* tf = dynamic_cast<TextField*>(window_->firstResponder())) tf->insertText(e.text.text);
                    break;
                case SDL_KEYDOWN:
                    if (auto* tf = dynamic_cast<TextField*>(window_->firstResponder())) {
                        if (e.key.keysym.sym == SDLK_BACKSPACE) tf->deleteBackward();
                        else if (e.key.keysym.sym == SDLK_RETURN) tf->pressReturn();
                    }
                    break;
                default: break;
            }
        }
        loop.runPending();
        if (loop.takeStopRequest()) quit = true;
        RenderedFrame f = renderWindow(*window_, sc);
        if (!f.argb.empty()) {
            SDL_UpdateTexture(impl_->texture, nullptr, f.argb.data(), f.width * 4);
            SDL_RenderClear(impl_->renderer);
            SDL_RenderCopy(impl_->renderer, impl_->texture, nullptr, nullptr);
            SDL_RenderPresent(impl_->renderer);
        }
        SDL_Delay(16);
    }
}

}  // namespace plat
