// The social network's answers to method calls over HTTP (a loopback server gives the input as
// the answer): every call ends in exactly one callback, with the result or an error.
#include <cstdint>
#include <mutex>
#include <string>

#include "FuzzSupport.h"
#include "LoopbackServer.h"
#include "platform/base/RunLoop.h"
#include "platform/services/SocialNetwork.h"

namespace {

// Guards g_status and g_body, which the fuzz call writes and the request handler reads on the
// server's side.
std::mutex g_mutex;
int g_status = 200;
std::string g_body;

fuzz::LoopbackServer& server() {
    // The server is made on the first call and never deleted, so one server answers every input
    // and no destructor stops it at exit.
    static fuzz::LoopbackServer* s = [] {
        auto* srv = new fuzz::LoopbackServer;
        srv->http.Post("/rest", [](const httplib::Request&, httplib::Response& res) {
            std::lock_guard lock(g_mutex);
            res.status = g_status;
            res.set_content(g_body, "application/json");
        });
        srv->start();
        return srv;
    }();
    return *s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    static const int kStatus[] = {200, 200, 200, 201, 400, 403, 500, 302};
    {
        std::lock_guard lock(g_mutex);
        // The first byte picks the status and the rest is the body. The mask keeps the index
        // within the eight entries: 13 & 7 is 5, which gives 403.
        g_status = kStatus[data[0] & 7];
        g_body.assign(reinterpret_cast<const char*>(data + 1), size - 1);
    }
    static const auto service = plat::makeHttpSocialNetworkService();
    plat::SocialNetworkConfig config;
    config.apiKey = "key";
    config.restUrl = server().base() + "/rest";
    config.allowInsecureLoopback = true;
    config.requestTimeoutSeconds = 5;
    int calls = 0;
    service->call(config, "token", "photos.upload", {{"caption", "c"}}, nullptr,
                  [&](bool, const std::string&, const plat::SocialError&) { ++calls; });
    FUZZ_CHECK(plat::RunLoop::main().runUntil([&] { return calls > 0; }, 20));
    // One more pass lets a second callback that is already queued run, so the check below can
    // catch it.
    plat::RunLoop::main().runPending();
    FUZZ_CHECK(calls == 1);
    return 0;
}
