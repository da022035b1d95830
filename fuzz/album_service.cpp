// The photo album service's answers over HTTP (a loopback server gives the input as the login,
// feed or new-entry answer): each request ends in exactly one callback, and an error shown to
// the user is valid UTF-8 of bounded length.
#include <glib.h>

#include <cstdint>
#include <mutex>
#include <string>

#include "FuzzSupport.h"
#include "LoopbackServer.h"
#include "platform/base/RunLoop.h"
#include "sharing/album/AtomFeed.h"
#include "sharing/album/PhotoAlbumService.h"

namespace {

// What the server answers for the step under test; the other steps answer as a real service.
struct Script {
    std::mutex mutex;
    int step = 0;  // 0 login, 1 feed, 2 new entry
    int status = 200;
    std::string contentType, body;
};
Script g_script;

void answer(int step, httplib::Response& res, int status, const char* type, std::string body) {
    std::lock_guard lock(g_script.mutex);
    if (g_script.step == step) {
        res.status = g_script.status;
        res.set_content(g_script.body, g_script.contentType);
    } else {
        res.status = status;
        res.set_content(body, type);
    }
}

// The service as a loopback server: each step answers from the script.
fuzz::LoopbackServer& server() {
    static fuzz::LoopbackServer* s = [] {
        auto* srv = new fuzz::LoopbackServer;
        srv->http.Post("/login", [](const httplib::Request&, httplib::Response& res) {
            answer(0, res, 200, "text/plain", "SID=s\nAuth=token\n");
        });
        srv->http.Get("/feed/user/u", [srv](const httplib::Request&, httplib::Response& res) {
            answer(1, res, 200, "application/atom+xml",
                   "<feed xmlns='http://www.w3.org/2005/Atom'><title>u</title><link rel='http://schemas.google.com/g/2005#post'"
                   " href='" + srv->base() + "/feed/user/u'/></feed>");
        });
        srv->http.Post("/feed/user/u", [](const httplib::Request&, httplib::Response& res) {
            answer(2, res, 201, "application/atom+xml", "<entry xmlns='http://www.w3.org/2005/Atom'><title>A</title></entry>");
        });
        srv->start();
        return srv;
    }();
    return *s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    static const int kStatus[] = {200, 201, 304, 400, 403, 404, 500, 503};
    static const char* kTypes[] = {"text/plain", "application/atom+xml", "application/vnd.google.gdata.error+xml",
                                   "text/html"};
    {
        std::lock_guard lock(g_script.mutex);
        g_script.step = (data[0] & 3) % 3;
        g_script.status = kStatus[(data[0] >> 2) & 7];
        g_script.contentType = kTypes[(data[0] >> 5) & 3];
        g_script.body.assign(reinterpret_cast<const char*>(data + 1), size - 1);
    }
    // One client for the run (its HTTP worker is costly to start); new credentials each time
    // drop the login token, so every input logs in again.
    static album::CPhotoAlbumService service([] {
        album::AlbumServiceConfig config;
        const std::string base = server().base();
        config.loginUrl = base + "/login";
        config.feedBaseUrl = base + "/feed";
        config.allowInsecureLoopback = true;
        config.requestTimeoutSeconds = 5;
        return config;
    }());
    static bool flip = false;
    flip = !flip;
    service.setUserCredentials(flip ? "a" : "b", "p");

    int calls = 0;
    std::string shown;
    bool failed = false;
    auto note = [&](const album::AlbumServiceError* e) {
        ++calls;
        if (e) {
            failed = true;
            shown = e->localizedDescription;
        }
    };
    const std::string url = service.photoFeedURLForUserID("u");
    if (g_script.step == 2) {
        album::AlbumInsertEntry entry{album::albumEntryXml("A", "s", "public"), "", "", ""};
        service.fetchEntryByInsertingEntry(entry, url,
                                           [&](const album::AlbumTicketPtr&, std::shared_ptr<const album::AtomEntry>,
                                               const album::AlbumServiceError* e) { note(e); });
    } else {
        service.fetchFeedWithURL(url, [&](const album::AlbumTicketPtr&, std::shared_ptr<const album::AtomFeed>,
                                          const album::AlbumServiceError* e) { note(e); });
    }
    FUZZ_CHECK(plat::RunLoop::main().runUntil([&] { return calls > 0; }, 20));
    plat::RunLoop::main().runPending();
    FUZZ_CHECK(calls == 1);
    if (failed) {
        FUZZ_CHECK(!shown.empty());
        FUZZ_CHECK(g_utf8_validate(shown.data(), gssize(shown.size()), nullptr));
        FUZZ_CHECK(shown.size() <= 400);
    }
    return 0;
}
