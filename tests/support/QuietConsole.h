#pragma once
// The engines write a few console lines of their own (the mask weighting, the face luminosity,
// a model file that cannot be opened). Tests that run them many times send that output nowhere
// while the engine runs, so that the test log shows only what the tests report. Wrap the engine
// call only: a failed check inside would be silenced with it.
#include <gtest/gtest.h>

#include <cstdio>
#include <utility>

namespace testsupport {

class QuietConsole {
public:
    QuietConsole() {
        std::fflush(stdout);
        std::fflush(stderr);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
    }
    ~QuietConsole() {
        std::fflush(stdout);
        std::fflush(stderr);
        (void)testing::internal::GetCapturedStderr();
        (void)testing::internal::GetCapturedStdout();
    }
    QuietConsole(const QuietConsole&) = delete;
    QuietConsole& operator=(const QuietConsole&) = delete;
};

// fn() with the console quiet; returns what fn returns.
template <class F>
decltype(auto) quietly(F&& fn) {
    QuietConsole quiet;
    return std::forward<F>(fn)();
}

}  // namespace testsupport
