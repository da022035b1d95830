#pragma once
// A cpp-httplib server on a free loopback port for tests, run on its own thread. Handlers that
// must stall (time-outs, slow answers) call hold(), which returns when the test ends. Another
// loopback address (127.0.0.2) plays a foreign host.
// Link PkgConfig::HTTPLIB (see tests/platform/net/CMakeLists.txt).
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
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
    // An answer that trickles one byte every 50 ms until the test ends: never idle, never done.
    // gone (when given) is set once the client has hung up.
    void trickle(httplib::Response& res, const char* type, char byte, std::atomic<bool>* gone = nullptr) {
        res.set_chunked_content_provider(type, [this, byte, gone](size_t, httplib::DataSink& sink) {
            if (!sink.write(&byte, 1)) {
                if (gone) *gone = true;
                return false;
            }
            hold(0.05);
            std::lock_guard lock(mutex);
            if (released) sink.done();
            return true;
        });
    }
    // An answer that never ends: block after block as fast as the client takes them. gone is set
    // once the client has hung up; sent (when given) counts the bytes written.
    static void endless(httplib::Response& res, const char* type, std::string block, std::atomic<bool>& gone,
                        std::atomic<std::uint64_t>* sent = nullptr) {
        res.set_chunked_content_provider(type, [block = std::move(block), &gone, sent](size_t, httplib::DataSink& sink) {
            if (!sink.write(block.data(), block.size())) {
                gone = true;
                return false;
            }
            if (sent) *sent += block.size();
            return true;
        });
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
