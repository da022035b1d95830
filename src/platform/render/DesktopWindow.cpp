#include "platform/render/DesktopWindow.h"

#include <SDL2/SDL.h>
#include <cairo.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/base/RunLoop.h"
#include "platform/render/DesktopInput.h"
#include "platform/render/Renderer.h"
#include "platform/render/ScreenFit.h"

namespace plat {

namespace {

// Work handed to the main run loop from any thread wakes the window's event wait through an
// SDL event of its own; one is enough until the loop has seen it.
std::atomic<Uint32> wakeEventType{0};
std::atomic<bool> wakePending{false};

void wakeEventWait() {
    Uint32 type = wakeEventType.load();
    if (type == 0 || wakePending.exchange(true)) return;
    SDL_Event e{};
    e.type = type;
    // An event that was not queued (full queue, filtered) wakes nothing: the next post tries again.
    if (SDL_PushEvent(&e) <= 0) wakePending = false;
}

using FrameClock = std::chrono::steady_clock;

}  // namespace

struct DesktopWindow::Impl {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    cairo_surface_t* surface = nullptr;  // the window's pixels, letterbox included
    ScreenFit fit;
    // Frames: at most one a display refresh; all of the window after a resize, an expose or
    // while an animation runs, otherwise what the views asked for.
    FrameClock::duration frameInterval = std::chrono::microseconds(16667);
    FrameClock::time_point lastFrame;
    bool paintAll = true, animating = false;
    std::FILE* frameLog = nullptr;
    FrameClock::time_point started = FrameClock::now();

    // Without a drawing surface (the last resize could not make one) no frame is wanted until the
    // next size change brings one.
    bool frameWanted(const Window& w) const {
        return surface && (paintAll || animating || !w.dirtyRect().isEmpty());
    }
    // Lets go of the texture and the surface, so that no frame is painted with either.
    void dropSurface() {
        if (surface) cairo_surface_destroy(surface);
        if (texture) SDL_DestroyTexture(texture);
        surface = nullptr;
        texture = nullptr;
    }
};

DesktopWindow::DesktopWindow(std::shared_ptr<Window> window, std::string title, float scale)
    : impl_(std::make_unique<Impl>()), window_(std::move(window)), title_(std::move(title)), scale_(scale) {}

DesktopWindow::~DesktopWindow() {
    // The window is shared and may outlive this object, while its clipboard reader calls SDL,
    // which is shut down below.
    window_->setClipboardReader(nullptr);
    if (impl_->frameLog) std::fclose(impl_->frameLog);
    if (impl_->surface) cairo_surface_destroy(impl_->surface);
    if (impl_->texture) SDL_DestroyTexture(impl_->texture);
    if (impl_->renderer) SDL_DestroyRenderer(impl_->renderer);
    // Without a window SDL is not running on this object's behalf: open() has already quit it on
    // that path, or never got it started.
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
    int w = int(Window::kScreenWidth), h = int(Window::kScreenHeight);
    if (scale_ > 0) {
        w = int(std::lround(Window::kScreenWidth * scale_)), h = int(std::lround(Window::kScreenHeight * scale_));
    } else {
        SDL_Rect usable;
        if (SDL_GetDisplayUsableBounds(0, &usable) == 0) {
            Size s = initialWindowSize(usable.w, usable.h);
            w = int(s.width), h = int(s.height);
        }
    }
    impl_->window = SDL_CreateWindow(title_.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h,
                                     SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!impl_->window) {
        error_ = SDL_GetError();
        SDL_Quit();
        return false;
    }
    SDL_SetWindowMinimumSize(impl_->window, int(Window::kScreenWidth / 2), int(Window::kScreenHeight / 2));
    SDL_DisplayMode mode;
    if (SDL_GetWindowDisplayMode(impl_->window, &mode) == 0 && mode.refresh_rate > 0)
        impl_->frameInterval = std::chrono::microseconds(1000000 / mode.refresh_rate);
    impl_->renderer = SDL_CreateRenderer(impl_->window, -1, 0);
    if (!impl_->renderer || !fitToWindow()) {
        error_ = SDL_GetError();
        return false;
    }
    // Close-on-exec: the desktop programs the window starts (xdg-open, xdg-email) get no copy.
    if (const char* log = std::getenv("OMBRIX_FRAME_LOG"); log && *log) impl_->frameLog = std::fopen(log, "we");
    wakeEventType = SDL_RegisterEvents(1);
    wakePending = false;  // a wake-up left unseen by a window before this one is gone with it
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

bool DesktopWindow::fitToWindow() {
    int ww = 0, wh = 0, pw = 0, ph = 0;
    SDL_GetWindowSize(impl_->window, &ww, &wh);
    if (SDL_GetRendererOutputSize(impl_->renderer, &pw, &ph) != 0 || pw <= 0 || ph <= 0) pw = ww, ph = wh;
    if (impl_->surface && pw == impl_->fit.pixelWidth() && ph == impl_->fit.pixelHeight()) {
        impl_->fit = ScreenFit(ww, wh, pw, ph);
        return true;
    }
    impl_->dropSurface();
    impl_->texture = SDL_CreateTexture(impl_->renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, pw, ph);
    if (!impl_->texture) return false;
    impl_->surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pw, ph);
    if (cairo_surface_status(impl_->surface) != CAIRO_STATUS_SUCCESS) {
        impl_->dropSurface();
        SDL_SetError("no drawing surface of %d x %d pixels", pw, ph);
        return false;
    }
    impl_->fit = ScreenFit(ww, wh, pw, ph);
    impl_->paintAll = true;
    return true;
}

void DesktopWindow::paintFrame() {
    const FrameClock::time_point begin = FrameClock::now();
    const ScreenFit& fit = impl_->fit;
    const bool all = impl_->paintAll || impl_->animating;
    // Taken even when everything is painted, or the old request would ask for another frame
    // straight away.
    Rect asked = window_->takeDirtyRect();
    Rect area = all ? window_->bounds() : asked;
    impl_->paintAll = false;
    if (area.isEmpty()) return;
    cairo_t* cr = cairo_create(impl_->surface);
    if (all) {
        cairo_set_source_rgb(cr, 0, 0, 0);  // the letterbox
        cairo_paint(cr);
    }
    cairo_translate(cr, fit.origin().x, fit.origin().y);
    cairo_scale(cr, fit.scale(), fit.scale());
    impl_->animating = paintWindow(cr, *window_, area);
    cairo_destroy(cr);
    cairo_surface_flush(impl_->surface);
    const FrameClock::time_point painted = FrameClock::now();

    PixelRect px = all ? PixelRect{0, 0, fit.pixelWidth(), fit.pixelHeight()} : fit.pixelsFor(area);
    if (px.width > 0 && px.height > 0) {
        const int stride = cairo_image_surface_get_stride(impl_->surface);
        const unsigned char* data = cairo_image_surface_get_data(impl_->surface);
        SDL_Rect r{px.x, px.y, px.width, px.height};
        // Four bytes a pixel: with a stride of 1280, the rectangle at x 10, y 2 starts 2 * 1280 +
        // 10 * 4 = 2600 bytes in.
        SDL_UpdateTexture(impl_->texture, &r, data + std::size_t(px.y) * std::size_t(stride) + std::size_t(px.x) * 4,
                          stride);
    }
    // The whole texture is copied even after a small update, since SDL does not keep the back
    // buffer's contents across a present.
    SDL_RenderCopy(impl_->renderer, impl_->texture, nullptr, nullptr);
    SDL_RenderPresent(impl_->renderer);
    impl_->lastFrame = begin;
    if (impl_->frameLog) {
        std::chrono::duration<double> t = begin - impl_->started, paint = painted - begin,
                                      show = FrameClock::now() - painted;
        std::fprintf(impl_->frameLog, "%.4f %d %d %d %d %.2f %.2f\n", t.count(), px.x, px.y, px.width, px.height,
                     paint.count() * 1000, show.count() * 1000);
        std::fflush(impl_->frameLog);
    }
}

void DesktopWindow::run() {
    RunLoop& loop = RunLoop::main();
    loop.setWakeFunction(wakeEventWait);
    bool quit = false;
    // Mouse positions as points, held to the screen's edges; false in the letterbox, which takes
    // no touches and no wheel.
    DesktopInput input(*window_, [this](float x, float y, Point* p) {
        *p = impl_->fit.clampedPointAt(x, y);
        Point inside;
        return impl_->fit.pointAt(x, y, &inside);
    });
    while (!quit) {
        // Sleep until an event comes, the next frame is due, or the run loop has work.
        double wait = loop.secondsUntilNextWork();
        if (impl_->frameWanted(*window_)) {
            std::chrono::duration<double> untilFrame = impl_->lastFrame + impl_->frameInterval - FrameClock::now();
            wait = std::min(wait, std::max(0.0, untilFrame.count()));
        }
        if (wait > 0) {
            if (std::isinf(wait)) SDL_WaitEvent(nullptr);
            else SDL_WaitEventTimeout(nullptr, int(std::min(std::ceil(wait * 1000), 1e6)));
        }
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
            if (e.type == wakeEventType.load()) {
                wakePending = false;
                continue;
            }
            if (input.handle(e)) continue;
            switch (e.type) {
                case SDL_QUIT: quit = true; break;
                case SDL_WINDOWEVENT:
                    if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
                        // A size the surface cannot be made for shows nothing new until the
                        // window is resized again; the program keeps running.
                        (void)fitToWindow();
                    } else if (e.window.event == SDL_WINDOWEVENT_EXPOSED) {
                        impl_->paintAll = true;
                    }
                    break;
                default: break;
            }
        }
        loop.runPending();
        if (loop.takeStopRequest()) quit = true;
        if (impl_->frameWanted(*window_) && FrameClock::now() - impl_->lastFrame >= impl_->frameInterval) paintFrame();
    }
    loop.setWakeFunction(nullptr);
}

}  // namespace plat
