/*
 * Answers a photo album client inside the test process and hands the test a record of what the
 * client sent. Handlers record the request first, then apply the token check (login has none) and
 * any override for the route, and last build the normal reply. The replies chain: login gives the
 * token that the feed routes demand, the list names the address for creating an album, and the
 * album's link is where photos are posted. Server threads and the test share the album flag,
 * overrides and records under one mutex.
 */
#pragma once
// A loopback server that plays the web photo album service: the account login, the user's
// album list and album feeds, album creation and photo upload. Each route can be told to
// answer otherwise (a status, a body, a stall) and every request is recorded.
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/LoopbackServer.h"

namespace testalbum {

inline constexpr const char* kToken = "tok-3f9a";
inline constexpr const char* kGoodPassword = "s3cret pw";

// Headers the request did not carry are recorded as empty strings.
struct Recorded {
    std::string method, path, authorization, userAgent, contentType, ifModifiedSince, body;
};

struct Override {
    // Not looked at when stall is set; the same goes for body and contentType.
    int status = 0;           // 0: answer as the service does
    std::string body;
    std::string contentType = "text/plain";
    bool stall = false;       // hold the answer until released, then answer normally
};

class FakeAlbumService {
public:
    // A TLS server (httplib::SSLServer) serves https addresses.
    explicit FakeAlbumService(std::unique_ptr<httplib::Server> httpServer = nullptr, std::string urlScheme = "http")
        : server(httpServer ? std::move(httpServer) : std::make_unique<httplib::Server>()), scheme(std::move(urlScheme)) {
        auto& s = *server.server;
        s.Post("/accounts/ClientLogin", [this](const httplib::Request& q, httplib::Response& r) {
            record(q);
            // The override comes before the password check, so it answers even a wrong login.
            if (answerOverride("login", r)) return;
            // The body is searched as raw text, so the password must arrive percent-encoded as
            // encoded() writes it: "Passwd=s3cret%20pw" passes, "Passwd=s3cret+pw" gets 403.
            const bool ok = q.body.find("Passwd=" + encoded(kGoodPassword)) != std::string::npos &&
                            q.body.find("Email=") != std::string::npos && q.body.find("service=lh2") != std::string::npos;
            if (!ok) {
                r.status = 403;
                r.set_content("Error=BadAuthentication\n", "text/plain");
                return;
            }
            r.set_content(std::string("SID=a\nLSID=b\nAuth=") + kToken + "\n", "text/plain");
        });
        s.Get(R"(/feed/user/([^/]+)/album/([^/]+))", [this](const httplib::Request& q, httplib::Response& r) {
            record(q);
            // The token is checked first, so a request with a bad token gets 403 and never meets
            // the override. Both calls must stay above the lock, because answerOverride takes the
            // same non-recursive mutex.
            if (!authorized(q, r) || answerOverride("album", r)) return;
            std::lock_guard lock(mutex);
            if (!albumExists || q.matches[2] != "Ombrix") {
                r.status = 404;
                r.set_content("No album found.", "text/plain");
                return;
            }
            r.set_content(albumFeed(q.matches[1]), "application/atom+xml");
        });
        // The pattern must match the whole path and [^/]+ stops at a slash, so
        // /feed/user/x/album/Ombrix does not land here.
        s.Get(R"(/feed/user/([^/]+))", [this](const httplib::Request& q, httplib::Response& r) {
            record(q);
            if (!authorized(q, r) || answerOverride("list", r)) return;
            r.set_content(listFeed(q.matches[1]), "application/atom+xml");
        });
        s.Post(R"(/feed/user/([^/]+))", [this](const httplib::Request& q, httplib::Response& r) {
            record(q);
            if (!authorized(q, r) || answerOverride("create", r)) return;
            {
                std::lock_guard lock(mutex);
                // The posted body is not read: whatever title is sent, the album that now exists
                // is "Ombrix". A request answered by an override returns earlier and creates
                // nothing.
                albumExists = true;
                ++albumsCreated;
            }
            r.status = 201;
            r.set_content(albumEntry(q.matches[1]), "application/atom+xml");
        });
        // Does not look at albumExists, so a photo is accepted even when no album was created.
        s.Post(R"(/feed/user/([^/]+)/albumid/1)", [this](const httplib::Request& q, httplib::Response& r) {
            record(q);
            if (!authorized(q, r) || answerOverride("photo", r)) return;
            r.status = 201;
            r.set_content("<entry xmlns='http://www.w3.org/2005/Atom'><id>photo-1</id><title>Ombrix</title>"
                          "<link rel='http://schemas.google.com/g/2005#feed' href='" + base() + "/feed/user/" +
                              std::string(q.matches[1]) + "/albumid/1/photoid/1'/></entry>",
                          "application/atom+xml");
        });
        // Started last, so that the routes are in place before the first request can arrive.
        server.start();
    }

    std::string base() const { return server.base(scheme.c_str()); }

    // Routes are named "login", "list", "album", "create" and "photo"; another name matches
    // nothing. The override replaces an earlier one for the route and applies to each request
    // until cleared.
    void setOverride(const std::string& route, Override o) {
        std::lock_guard lock(mutex);
        overrides[route] = std::move(o);
    }
    // The route answers as the service does again (an answer already held stays held).
    void clearOverride(const std::string& route) {
        std::lock_guard lock(mutex);
        overrides.erase(route);
    }
    // Once a stalled answer of the route is released, it is written slowly, a byte at a time,
    // and hungUp tells at its end whether the client had gone by then (1) or took it all (0).
    void watchHangUp(const std::string& route, std::shared_ptr<std::atomic<int>> hungUp) {
        std::lock_guard lock(mutex);
        // Takes effect only together with a stalling override, and must be set before the request
        // arrives, since answerOverride looks it up before it starts to hold.
        hangUpWatches[route] = std::move(hungUp);
    }
    void setAlbumExists(bool e) {
        std::lock_guard lock(mutex);
        albumExists = e;
    }
    // Returns a copy, so the test can walk it while server threads go on recording. Refused
    // requests are in it too.
    std::vector<Recorded> requests() {
        std::lock_guard lock(mutex);
        return recorded;
    }
    // "GET /feed/user/x", one a request, in order.
    std::vector<std::string> requestLines() {
        std::vector<std::string> out;
        for (auto& r : requests()) out.push_back(r.method + " " + r.path);
        return out;
    }
    int count(const std::string& method, const std::string& path) {
        int n = 0;
        for (auto& r : requests()) n += r.method == method && r.path == path;
        return n;
    }

    // Links the album list names; tests change them to point elsewhere or nowhere.
    std::string postLinkOverride;
    // Wins over postLinkOverride: with this set, the list carries no post link at all.
    bool omitPostLink = false;
    int albumsCreated = 0;

    static std::string encoded(const std::string& s) {
        std::string out;
        const char* hex = "0123456789ABCDEF";
        // Unsigned, because a byte above 127 as a negative char would be invalid for isalnum and
        // would index outside hex. A space, 0x20, becomes "%20".
        for (unsigned char c : s) {
            if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') out += char(c);
            else out += '%', out += hex[c >> 4], out += hex[c & 15];
        }
        return out;
    }

    testnet::LoopbackServer server;
    std::string scheme;

private:
    void record(const httplib::Request& q) {
        std::lock_guard lock(mutex);
        // The values follow the field order of Recorded. They are all strings, so a swapped pair
        // would still compile.
        recorded.push_back({q.method, q.path, q.get_header_value("Authorization"), q.get_header_value("User-Agent"),
                            q.get_header_value("Content-Type"), q.get_header_value("If-Modified-Since"), q.body});
    }
    bool authorized(const httplib::Request& q, httplib::Response& r) {
        if (q.get_header_value("Authorization") == std::string("GoogleLogin auth=") + kToken) return true;
        r.status = 403;
        r.set_content("Token invalid", "text/plain");
        return false;
    }
    // Returns true when the reply is already written and the handler must stop, false when the
    // handler should give its normal answer.
    bool answerOverride(const std::string& route, httplib::Response& r) {
        Override o;
        std::shared_ptr<std::atomic<int>> hungUp;
        {
            std::lock_guard lock(mutex);
            auto it = overrides.find(route);
            if (it == overrides.end()) return false;
            // Copied out so that the lock is gone before the hold; otherwise a stalled request
            // would block the other routes and the test's own setters.
            o = it->second;
            if (auto w = hangUpWatches.find(route); w != hangUpWatches.end()) hungUp = w->second;
        }
        if (o.stall) {
            // Held until the test lets go, then answered as the service does.
            server.hold(600);
            if (hungUp) {
                r.status = 201;
                // The provider runs after this function has returned, so it owns its share of
                // hungUp and its own byte counter.
                r.set_chunked_content_provider(
                    "text/plain", [hungUp, written = 0](size_t, httplib::DataSink& sink) mutable {
                        if (!sink.write(" ", 1)) {
                            *hungUp = 1;
                            return false;
                        }
                        // Forty single bytes, 10 ms apart, keep the answer open for about 0.4 s,
                        // which gives a client time to hang up and a write time to fail.
                        if (++written == 40) {
                            *hungUp = 0;
                            sink.done();
                        }
                        std::this_thread::sleep_for(std::chrono::milliseconds(10));
                        return true;
                    });
                return true;
            }
            return false;
        }
        // Without a stall, status 0 is sent as 200, with the override's body even if that is
        // empty.
        r.status = o.status ? o.status : 200;
        r.set_content(o.body, o.contentType);
        return true;
    }
    std::string listFeed(const std::string& user) {
        // The default link is the list's own address: GET reads the list there and POST creates
        // the album.
        std::string post = postLinkOverride.empty() ? base() + "/feed/user/" + user : postLinkOverride;
        std::string xml = "<feed xmlns='http://www.w3.org/2005/Atom'><id>albums</id><title>" + user + "</title>";
        if (!omitPostLink) xml += "<link rel='http://schemas.google.com/g/2005#post' href='" + post + "'/>";
        // The list stays the same after a creation; "Ombrix" is found through the album route, not
        // here.
        xml += "<entry><title>Holidays</title></entry></feed>";
        return xml;
    }
    std::string albumFeed(const std::string& user) {
        return "<feed xmlns='http://www.w3.org/2005/Atom'><id>album-1</id><title>Ombrix</title>"
               "<link rel='http://schemas.google.com/g/2005#feed' href='" + base() + "/feed/user/" + user +
               "/albumid/1'/></feed>";
    }
    // Same id and link as albumFeed, but with an entry as root, as the answer to a creation.
    std::string albumEntry(const std::string& user) {
        return "<entry xmlns='http://www.w3.org/2005/Atom'><id>album-1</id><title>Ombrix</title>"
               "<link rel='http://schemas.google.com/g/2005#feed' href='" + base() + "/feed/user/" + user +
               "/albumid/1'/></entry>";
    }

    // Not recursive: code holding it must not call requests(), count() or the setters, which lock
    // it themselves.
    std::mutex mutex;
    bool albumExists = false;
    std::map<std::string, Override> overrides;
    std::map<std::string, std::shared_ptr<std::atomic<int>>> hangUpWatches;
    std::vector<Recorded> recorded;
};

}  // namespace testalbum
