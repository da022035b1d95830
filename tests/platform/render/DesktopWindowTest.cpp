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
std::unique_ptr<plat::DesktopWindow> openDesktopWindow(std::string* why) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    auto desktop = std::make_unique<plat::DesktopWindow>(std::make_shared<plat::Window>(), "Ombrix", 1);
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
