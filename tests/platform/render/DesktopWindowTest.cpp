// The desktop window against SDL's display-less video driver: how it wakes for work that other
// threads post, and what it hands to the programs it starts.
#include "platform/render/DesktopWindow.h"

#include <SDL.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "platform/base/RunLoop.h"
#include "platform/ui/Window.h"

namespace fs = std::filesystem;

namespace {

// Drops the first event of the program's own kinds (the window's wake-up), as a full queue would.
std::atomic<int> dropped{0};
int dropFirstWakeUp(void*, SDL_Event* e) {
    if (e->type >= SDL_USEREVENT && e->type < SDL_LASTEVENT && dropped.fetch_add(1) == 0) return 0;
    return 1;
}

// The descriptor this process holds for the file, or -1.
int descriptorOf(const fs::path& file) {
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        if (fs::read_symlink(entry.path(), ec) == file) return std::stoi(entry.path().filename().string());
    }
    return -1;
}

// A desktop window on the display-less driver, or null (with the reason) where SDL has no video.
std::unique_ptr<plat::DesktopWindow> openDesktopWindow(std::string* why,
                                                       std::shared_ptr<plat::Window> window = nullptr) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    if (!window) window = std::make_shared<plat::Window>();
    auto desktop = std::make_unique<plat::DesktopWindow>(std::move(window), "Ombrix", 1);
    if (desktop->open()) return desktop;
    *why = desktop->error();
    return nullptr;
}

TEST(DesktopWindow, FrameLogIsNotInheritedByTheProgramsItStarts) {
    const fs::path log = fs::temp_directory_path() / ("ombrix-frame-log-" + std::to_string(::getpid()));
    setenv("OMBRIX_FRAME_LOG", log.c_str(), 1);
    std::string why;
    auto desktop = openDesktopWindow(&why);
    unsetenv("OMBRIX_FRAME_LOG");
    if (!desktop) GTEST_SKIP() << "no SDL video: " << why;
    const int fd = descriptorOf(fs::canonical(log));
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC);  // closed in xdg-open and xdg-email
    desktop.reset();
    fs::remove(log);
}

// The SDL window the desktop window opened (it holds the only one).
SDL_Window* openedSdlWindow() {
    for (Uint32 id = 1; id < 1000; ++id)
        if (SDL_Window* w = SDL_GetWindowFromID(id)) return w;
    return nullptr;
}

// Resized to a size no drawing surface can be made for (wider than cairo's 32767 pixels), the
// window skips its frames, even one a view asks for, and keeps running; the next resize to a
// size that works brings the surface back, and the whole screen is painted again.
TEST(DesktopWindow, ResizeWithoutADrawingSurfaceSkipsFramesUntilTheNextSize) {
    const fs::path log = fs::temp_directory_path() / ("ombrix-resize-log-" + std::to_string(::getpid()));
    setenv("OMBRIX_FRAME_LOG", log.c_str(), 1);
    plat::RunLoop::main().reset(std::make_shared<plat::RealClock>());
    auto window = std::make_shared<plat::Window>();
    auto view = std::make_shared<plat::View>(plat::Rect(10, 10, 100, 100));
    window->addSubview(view);
    std::string why;
    auto desktop = openDesktopWindow(&why, window);
    unsetenv("OMBRIX_FRAME_LOG");
    if (!desktop) GTEST_SKIP() << "no SDL video: " << why;
    SDL_Window* sdl = openedSdlWindow();
    ASSERT_TRUE(sdl);

    plat::RunLoop& loop = plat::RunLoop::main();
    bool askedWithoutSurface = false, resizedBack = false, stoppedByTest = false;
    const plat::CallId calls[] = {
        loop.performAfterDelay(0.1, [&] { SDL_SetWindowSize(sdl, 32768, 240); }),
        loop.performAfterDelay(0.3, [&] {
            askedWithoutSurface = true;
            view->setNeedsDisplay();
        }),
        loop.performAfterDelay(0.5, [&] {
            resizedBack = true;
            SDL_SetWindowSize(sdl, 320, 480);
        }),
        loop.performAfterDelay(0.9, [&] {
            stoppedByTest = true;
            loop.stop();
        }),
    };
    desktop->run();
    for (const auto id : calls) loop.invalidate(id);
    desktop.reset();
    EXPECT_TRUE(askedWithoutSurface) << "the window closed at the failed resize";
    EXPECT_TRUE(resizedBack);
    EXPECT_TRUE(stoppedByTest);

    // Every frame painted is the whole 320 x 480 window: one at the start, one after the resize back.
    std::ifstream lines(log);
    int frames = 0;
    double t;
    int x, y, w, h;
    double paintMs, showMs;
    while (lines >> t >> x >> y >> w >> h >> paintMs >> showMs) {
        ++frames;
        EXPECT_EQ(w, 320);
        EXPECT_EQ(h, 480);
    }
    EXPECT_EQ(frames, 2);
    fs::remove(log);
}

TEST(DesktopWindow, WakesForPostedWorkAfterAWakeUpWasLost) {
    std::string why;
    auto desktop = openDesktopWindow(&why);
    if (!desktop) GTEST_SKIP() << "no SDL video: " << why;

    // A worker posts twice while the window sleeps; SDL takes the first wake-up event nowhere.
    // The second post must still wake the window, whose task then stops it.
    SDL_SetEventFilter(dropFirstWakeUp, nullptr);
    std::mutex m;
    std::condition_variable cv;
    bool secondRan = false, gaveUp = false;
    std::thread worker([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the window is asleep by now
        plat::RunLoop::main().post([] {});
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        plat::RunLoop::main().post([&] {
            {
                std::lock_guard lock(m);
                secondRan = true;
            }
            cv.notify_all();
            plat::RunLoop::main().stop();
        });
        // A window that never wakes is ended from outside, so the test fails instead of hanging.
        std::unique_lock lock(m);
        if (!cv.wait_for(lock, std::chrono::seconds(10), [&] { return secondRan; })) {
            gaveUp = true;
            SDL_Event quit{};
            quit.type = SDL_QUIT;
            SDL_PushEvent(&quit);
        }
    });
    desktop->run();
    worker.join();
    if (gaveUp) {  // the task still waits in the loop: let it run while its state lives
        plat::RunLoop::main().runUntil([&] { return secondRan; }, 5);
        plat::RunLoop::main().takeStopRequest();
    }
    SDL_SetEventFilter(nullptr, nullptr);
    EXPECT_GE(dropped.load(), 1);
    EXPECT_FALSE(gaveUp);
}

}  // namespace
