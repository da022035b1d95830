#pragma once
// A cpp-httplib server on a free loopback port for tests, run on its own thread. Handlers that
// must stall (time-outs, slow answers) call hold(), which returns when the test ends. Another
// loopback address (127.0.0.2) plays a foreign host.
// Link PkgConfig::HTTPLIB (see tests/platform/net/CMakeLists.txt).
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace testnet {

class LoopbackServer {
public:
    explicit LoopbackServer(std::unique_ptr<httplib::Server> s = std::make_unique<httplib::Server>())
        : server(std::move(s)) {}
    void start(std::string address = "127.0.0.1") {
        host = std::move(address);
        port = server->bind_to_any_port(host);
        ASSERT_GT(port, 0);
        thread = std::thread([this] { server->listen_after_bind(); });
        for (int i = 0; i < 500 && !server->is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ~LoopbackServer() {
        release();
        server->stop();
        if (thread.joinable()) thread.join();
    }
    void release() {
        {
            std::lock_guard lock(mutex);
            released = true;
        }
        cv.notify_all();
    }
    // Waits (in a handler) until the test ends or the time passes.
    void hold(double seconds) {
        std::unique_lock lock(mutex);
        cv.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return released; });
    }
    std::string base(const char* scheme = "http") const {
        return std::string(scheme) + "://" + host + ":" + std::to_string(port);
    }

    std::unique_ptr<httplib::Server> server;
    std::string host;
    int port = 0;
    std::thread thread;
    std::mutex mutex;
    std::condition_variable cv;
    bool released = false;
};

}  // namespace testnet
