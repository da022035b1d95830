#pragma once
// A cpp-httplib server on a free loopback port, on its own thread, for the targets that take
// their input as a service's answer. Handlers are added before start().
#include <httplib.h>

#include <chrono>
#include <string>
#include <thread>

#include "FuzzSupport.h"

namespace fuzz {

struct LoopbackServer {
    httplib::Server http;
    std::thread thread;
    int port = 0;

    void start() {
        http.set_tcp_nodelay(true);  // small answers must not wait for a delayed acknowledgement
        port = http.bind_to_any_port("127.0.0.1");
        FUZZ_CHECK(port > 0);
        thread = std::thread([this] { http.listen_after_bind(); });
        while (!http.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port); }
    ~LoopbackServer() {
        http.stop();
        if (thread.joinable()) thread.join();
    }
};

}  // namespace fuzz
