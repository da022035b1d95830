#include "platform/render/DesktopWindow.h"

#include <SDL2/SDL.h>

#include "platform/base/RunLoop.h"
#include "platform/render/DesktopInput.h"
#include "platform/render/Renderer.h"

namespace plat {

struct DesktopWindow::Impl {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
};

DesktopWindow::DesktopWindow(std::shared_ptr<Window> window, std::string title, float scale)
    : impl_(std::make_unique<Impl>()), window_(std::move(window)), title_(std::move(title)), scale_(scale) {}

DesktopWindow::~DesktopWindow() {
    window_->setClipboardReader(nullptr);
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
    // Text fields paste from the desktop's clipboard.
    window_->setClipboardReader([] {
        std::string text;
        if (char* t = SDL_GetClipboardText()) {
            text = t;
            SDL_free(t);
        }
        return text;
    });
    return true;
}

void DesktopWindow::run() {
    RunLoop& loop = RunLoop::main();
    bool quit = false;
    float sc = scale_;
    auto toPoint = [sc](float x, float y) { return Point{x / sc, y / sc}; };
    DesktopInput input(*window_, toPoint);
    while (!quit) {
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
            if (input.handle(e)) continue;
            if (e.type == SDL_QUIT) quit = true;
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
