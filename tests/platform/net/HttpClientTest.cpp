/*
 * Runs HttpClient against real servers on the loopback interface and checks what reaches the
 * caller. A test starts a request with callbacks that write into an Outcome, then pumps the
 * RunLoop on its own thread until that Outcome is done or a time limit passes. The fixture's
 * routes echo, redirect, stall or stream, and the streaming ones set atomic flags when a write
 * fails, so a test can also tell that the connection ended on the server's side. The TLS test
 * builds its own servers and certificates instead of using the fixture.
 */
#include "platform/net/HttpClient.h"

#include "platform/net/LoopbackServer.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

namespace {

using plat::HttpClient;
using plat::HttpRequest;
using testnet::LoopbackServer;

// What a request delivered, in order, and on which thread.
struct Outcome {
    std::vector<std::string> events;
    // Stays 0 when no response arrived, so a failure before the headers cannot pass for a real
    // status.
    long status = 0;
    plat::HttpResponse response;
    std::string body;
    int errorCode = 0;
    std::string errorMessage;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> progress;
    bool done = false;
    bool offLoopThread = false;

    // The callbacks keep a pointer to this Outcome and a reference to the loop, so both must stay
    // in place until the request has ended or been cancelled. The initialisers carry no names:
    // their order must match the members of HttpCallbacks, which is response, data, progress,
    // finished, failed.
    plat::HttpCallbacks callbacks(plat::RunLoop& loop) {
        // Copied into each callback, since this local is gone once the function returns. The flag
        // it sets is never cleared, so one call on a wrong thread is enough to show.
        auto check = [this, &loop] {
            if (!loop.isLoopThread()) offLoopThread = true;
        };
        return {
            [this, check](const plat::HttpResponse& r) {
                check();
                events.push_back("response");
                status = r.statusCode;
                response = r;
            },
            [this, check](std::string_view chunk) {
                check();
                // A run of chunks is noted as one "data", because how a body is split is up to the
                // network. Three chunks still give response, data, finished; the bytes themselves
                // are kept in body.
                if (events.empty() || events.back() != "data") events.push_back("data");
                body.append(chunk);
            },
            [this, check](std::uint64_t sent, std::uint64_t total) {
                check();
                // Kept out of events, so that upload progress does not disturb the order the tests
                // compare.
                progress.emplace_back(sent, total);
            },
            [this, check] {
                check();
                events.push_back("finished");
                done = true;
            },
            [this, check](const plat::HttpError& e) {
                check();
                events.push_back("failed");
                errorCode = e.code;
                errorMessage = e.message;
                done = true;
            },
        };
    }
};

class HttpClientTest : public ::testing::Test {
protected:
    // Handlers are registered before start(), because from then on the server's own thread may be
    // looking them up.
    void SetUp() override {
        auto& s = *server.server;
        s.Get("/hello", [](const httplib::Request& req, httplib::Response& res) {
            res.set_header("X-Test", "yes");
            // With no agent set the body is "Hello ", six bytes, which the size bound test relies
            // on.
            res.set_content("Hello " + req.get_header_value("User-Agent"), "text/plain");
        });
        s.Get(R"(/status/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
            res.status = std::stoi(req.matches[1]);
            res.set_content("status body", "text/plain");
        });
        s.Get("/redirect", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/hello"); });
        s.Get("/slow", [this](const httplib::Request&, httplib::Response& res) {
            // Far longer than the time-outs the tests set. The server's destructor releases the
            // hold, so the end of a test need not wait the full ten seconds.
            server.hold(10);
            res.set_content("late", "text/plain");
        });
        s.Get("/stream", [this](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("text/plain", [this](size_t, httplib::DataSink& sink) {
                // A failed write is how the server learns that the client closed the connection;
                // returning false then ends the answer.
                if (!sink.write("chunk", 5)) {
                    clientWentAway = true;
                    return false;
                }
                // Must come before the lock below: hold() takes the same mutex, which cannot be
                // locked twice by one thread.
                server.hold(0.02);
                std::lock_guard lock(server.mutex);
                if (server.released) {
                    sink.done();
                }
                return true;
            });
        });
        // Answers that never end: as fast as the client takes them, or one byte at a time.
        s.Get("/endless", [this](const httplib::Request&, httplib::Response& res) {
            // This answer does not look at released, unlike the trickle: only a failed write ends
            // it, so the client has to hang up.
            server.endless(res, "application/octet-stream", std::string(64 * 1024, 'e'), endlessGone, &endlessSent);
        });
        s.Get("/trickle", [this](const httplib::Request&, httplib::Response& res) {
            server.trickle(res, "text/plain", 't', &trickleGone);
        });
        s.Post("/upload", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(std::to_string(req.body.size()) + " " + req.get_header_value("Content-Type") + " " +
                                req.get_header_value("Authorization"),
                            "text/plain");
        });
        s.Put("/upload", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content("put " + std::to_string(req.body.size()), "text/plain");
        });
        s.Post("/multipart", [](const httplib::Request& req, httplib::Response& res) {
            std::string out;
            // The files are kept sorted by field name, so the text lists the parts by name and not
            // in the order they were sent.
            for (const auto& [name, f] : req.files)
                out += name + "=" + f.filename + ":" + f.content_type + ":" + std::to_string(f.content.size()) + ";";
            res.set_content(out, "text/plain");
        });
        server.start();
    }

    // Takes the request by value, so a test can change its own copy and send it again. When the
    // wait runs out the check fails but the test goes on with what has arrived so far.
    Outcome run(HttpRequest request, double waitSeconds = 20) {
        Outcome o;
        client.start(std::move(request), o.callbacks(loop));
        EXPECT_TRUE(loop.runUntil([&] { return o.done; }, waitSeconds));
        return o;
    }

    HttpRequest get(const std::string& path) {
        HttpRequest r;
        r.url = server.base() + path;
        return r;
    }

    // The server outlives the client, so the client's kept connections close first.
    LoopbackServer server;
    // Set on the server's threads and read on the test's thread, hence atomic.
    std::atomic<bool> clientWentAway{false};
    std::atomic<bool> endlessGone{false}, trickleGone{false};
    std::atomic<std::uint64_t> endlessSent{0};
    // Declared before the client, which holds on to it, and so destroyed after it.
    plat::RunLoop loop;
    HttpClient client{loop};
};

TEST_F(HttpClientTest, SuccessDeliversResponseDataAndFinishOnTheLoopThread) {
    auto req = get("/hello");
    req.userAgent = "Kelvrin-iPhone Trevo Pro-1.0";
    auto o = run(req);
    EXPECT_EQ(o.events, (std::vector<std::string>{"response", "data", "finished"}));
    EXPECT_EQ(o.status, 200);
    // Sent as "X-Test" and asked for in lower case: the lookup must ignore case.
    EXPECT_EQ(o.response.header("x-test"), "yes");
    EXPECT_EQ(o.body, "Hello Kelvrin-iPhone Trevo Pro-1.0");
    EXPECT_FALSE(o.offLoopThread);

    auto r = run(get("/redirect"));
    EXPECT_EQ(r.status, 200);
    // The response carries the address the redirect led to, not the one asked for.
    EXPECT_EQ(r.response.url, server.base() + "/hello");
}

TEST_F(HttpClientTest, ErrorStatusIsAResponseNotAFailure) {
    for (int status : {201, 403, 404, 500}) {
        auto o = run(get("/status/" + std::to_string(status)));
        EXPECT_EQ(o.status, status);
        EXPECT_EQ(o.events.back(), "finished") << status;
        EXPECT_EQ(o.body, "status body");
    }
}

TEST_F(HttpClientTest, FailuresCarryACode) {
    // A port nobody listens on.
    int closedPort = 0;
    {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        // Zeroed, so the port is 0 and bind() picks a free one; getsockname() then tells which.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        closedPort = ntohs(a.sin_port);
        ::close(fd);  // bound but never listening: connections are refused
    }
    struct Case {
        const char* what;
        std::string url;
        std::vector<plat::HttpHeader> headers;
        int code;
    };
    // The https case reaches the fixture's plain server on its usual port, so the connection opens
    // and the handshake is what fails.
    const std::vector<Case> cases = {
        {"refused", "http://127.0.0.1:" + std::to_string(closedPort) + "/", {}, plat::kHttpErrorCannotConnect},
        {"file address", "file:///etc/passwd", {}, plat::kHttpErrorUnsupportedUrl},
        {"ftp address", "ftp://127.0.0.1/", {}, plat::kHttpErrorUnsupportedUrl},
        {"header injection", server.base() + "/hello", {{"X-A", "1\r\nX-Injected: 2"}}, plat::kHttpErrorBadUrl},
        {"TLS to a plain server", server.base("https") + "/hello", {}, plat::kHttpErrorSecureConnectionFailed},
    };
    for (const auto& c : cases) {
        HttpRequest r;
        r.url = c.url;
        r.headers = c.headers;
        auto o = run(r);
        // The whole list is compared: no response comes first, and the failure is reported once.
        EXPECT_EQ(o.events, std::vector<std::string>{"failed"}) << c.what;
        EXPECT_EQ(o.errorCode, c.code) << c.what << ": " << o.errorMessage;
        EXPECT_FALSE(o.errorMessage.empty()) << c.what;
    }
}

TEST_F(HttpClientTest, StalledRequestTimesOut) {
    auto req = get("/slow");
    req.timeoutSeconds = 0.3;
    const auto start = std::chrono::steady_clock::now();
    auto o = run(req);
    EXPECT_EQ(o.events, std::vector<std::string>{"failed"});
    EXPECT_EQ(o.errorCode, plat::kHttpErrorTimedOut);
    // The handler holds its answer for ten seconds, so ending within eight shows that the client
    // gave up by itself.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
}

// A bound on the answer's size and on the request's whole time end the transfer itself: the
// server sees the connection go, and the caller a failure rather than a cut answer.
TEST_F(HttpClientTest, SizeBoundAndDeadlineEndTransfersThatWouldNotEnd) {
    const std::string hello = "Hello ";  // no agent: the body is this and nothing more
    struct Case {
        const char* name;
        std::string path;
        // Zero means no bound, and a zero deadline likewise none: the trickle case sets only a
        // deadline, the endless one only a size.
        std::uint64_t maxBytes;
        double deadline;
        int code;  // 0: finishes
        std::atomic<bool>* serverSawTheEnd;
    };
    // The bound is inclusive. For the six bytes of "Hello " a bound of 6 finishes and a bound of 5
    // fails.
    const Case cases[] = {
        {"endless body over the bound", "/endless", 1 << 20, 0, plat::kHttpErrorDataLengthExceedsMaximum, &endlessGone},
        {"trickling body past the deadline", "/trickle", 0, 0.4, plat::kHttpErrorTimedOut, &trickleGone},
        {"body exactly at the bound", "/hello", hello.size(), 0, 0, nullptr},
        {"body one byte over the bound", "/hello", hello.size() - 1, 0, plat::kHttpErrorDataLengthExceedsMaximum, nullptr},
        {"quick answer within the deadline", "/hello", 0, 5, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto req = get(c.path);
        req.maxResponseBytes = c.maxBytes;
        req.deadlineSeconds = c.deadline;
        req.timeoutSeconds = 10;  // bytes keep moving: the idle time-out never comes
        const auto start = std::chrono::steady_clock::now();
        auto o = run(req);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
        if (c.code == 0) {
            EXPECT_EQ(o.events.back(), "finished");
            EXPECT_EQ(o.body, hello);
            continue;
        }
        EXPECT_EQ(o.events.back(), "failed");
        EXPECT_EQ(o.errorCode, c.code) << o.errorMessage;
        EXPECT_FALSE(o.errorMessage.empty());
        // The caller may have received part of the body before the failure, but never more than
        // the bound.
        if (c.maxBytes) {
            EXPECT_LE(o.body.size(), c.maxBytes);
        }
        // The server notices only at its next write, which can come after the client has reported
        // the failure, so this has to wait.
        if (c.serverSawTheEnd) {
            EXPECT_TRUE(loop.runUntil([&] { return c.serverSawTheEnd->load(); }, 10));
        }
    }
    // What the endless answer cost is the bound plus what the sockets' buffers held.
    EXPECT_LT(endlessSent.load(), std::uint64_t(32) << 20);
}

// A client that is let go ends its transfers: no callback runs afterwards and the server sees
// the connection close.
TEST_F(HttpClientTest, LettingTheClientGoEndsItsTransfers) {
    Outcome o;
    // A client of its own, so it can be destroyed while the loop and the server keep running.
    auto own = std::make_unique<HttpClient>(loop);
    auto task = own->start(get("/stream"), o.callbacks(loop));
    // Waits for the first bytes, so that the transfer is surely under way when the client goes.
    ASSERT_TRUE(loop.runUntil([&] { return !o.body.empty(); }, 20));
    own.reset();
    const auto events = o.events;
    EXPECT_TRUE(loop.runUntil([&] { return clientWentAway.load(); }, 10));
    // The condition is never true, so the loop runs for the full 0.2 seconds and a stray callback
    // would get its chance to show.
    loop.runUntil([] { return false; }, 0.2);
    EXPECT_EQ(o.events, events);
    EXPECT_FALSE(o.done);
    EXPECT_TRUE(task->isDone());
}

TEST_F(HttpClientTest, CancelStopsEveryLaterCallbackAndTheTransfer) {
    Outcome o;
    auto task = client.start(get("/stream"), o.callbacks(loop));
    ASSERT_TRUE(loop.runUntil([&] { return !o.body.empty(); }, 20));
    task->cancel();
    const auto events = o.events;
    // Events alone would miss a late chunk, since a "data" after a "data" adds no entry; the body
    // would grow.
    const auto body = o.body;
    // Steps already handed to the loop are dropped too.
    loop.runUntil([&] { return clientWentAway.load(); }, 10);
    loop.runUntil([] { return false; }, 0.2);
    EXPECT_EQ(o.events, events);
    EXPECT_EQ(o.body, body);
    EXPECT_FALSE(o.done);
    EXPECT_TRUE(task->isDone());
    EXPECT_TRUE(clientWentAway.load());  // the server saw the connection end

    Outcome never;
    auto t2 = client.start(get("/hello"), never.callbacks(loop));
    // The loop has not run since start(), so nothing can have been delivered yet.
    t2->cancel();  // before it even started
    loop.runUntil([] { return false; }, 0.3);
    EXPECT_TRUE(never.events.empty());
}

TEST_F(HttpClientTest, CallbacksAreLetGoOnTheLoopThread) {
    // What the callbacks capture (a screen, typically) must never be destroyed on the worker.
    struct Held {
        Held(plat::RunLoop& l, std::atomic<bool>& g, std::atomic<bool>& off) : loop(l), gone(g), offLoop(off) {}
        ~Held() {
            // Must be set before gone: the test waits for gone and then reads offLoop.
            if (!loop.isLoopThread()) offLoop = true;
            gone = true;
        }
        plat::RunLoop& loop;
        std::atomic<bool>& gone;
        std::atomic<bool>& offLoop;
    };
    // Outside the block below, because the last Held may be destroyed after the block has ended.
    std::atomic<bool> gone{false}, offLoop{false};
    {
        auto held = std::make_shared<Held>(loop, gone, offLoop);
        plat::HttpCallbacks callbacks;
        // The capture shares ownership of Held. Once the block drops the test's own references,
        // the client's copy of the callbacks is what can still keep it alive.
        callbacks.finished = [held] {};
        auto task = client.start(get("/slow"), callbacks);
        loop.runUntil([] { return false; }, 0.1);  // the worker has taken the request up
        task->cancel();
    }
    ASSERT_TRUE(loop.runUntil([&] { return gone.load(); }, 10));
    EXPECT_FALSE(offLoop.load());
}

TEST_F(HttpClientTest, RawBodyUploadReportsProgressUpToTheTotal) {
    HttpRequest req = get("/upload");
    req.method = "POST";
    req.body.assign(3 << 20, 'x');
    req.contentType = "image/jpeg";
    req.username = "someone";
    req.password = "pw";
    auto o = run(req);
    ASSERT_EQ(o.status, 200);
    // The server echoes size, type and credentials: 3 << 20 is 3145728 bytes, and the last part is
    // username and password joined by a colon in Base64.
    EXPECT_EQ(o.body, std::to_string(3 << 20) + " image/jpeg Basic c29tZW9uZTpwdw==");
    ASSERT_FALSE(o.progress.empty());
    // Equal neighbours are allowed: progress may repeat a value but not go back.
    for (std::size_t i = 1; i < o.progress.size(); ++i) EXPECT_GE(o.progress[i].first, o.progress[i - 1].first);
    EXPECT_EQ(o.progress.back().first, std::uint64_t(3 << 20));
    EXPECT_EQ(o.progress.back().second, std::uint64_t(3 << 20));

    HttpRequest put = get("/upload");
    put.method = "PUT";
    put.body = "12345";
    EXPECT_EQ(run(put).body, "put 5");
}

// Nothing of a request reaches the console or an error text: not its password, not its body.
TEST_F(HttpClientTest, SecretsAreNeverLogged) {
    const std::string canary = "pw-canary-81f2";
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    HttpRequest ok = get("/upload");
    ok.method = "POST";
    ok.username = "someone";
    ok.password = canary;
    ok.body = "token=" + canary;
    ok.headers = {{"Authorization-Token", canary}};
    auto a = run(ok);
    HttpRequest bad = ok;
    // The canary stands in the address itself, so an error text that quoted the URL would give it
    // away.
    bad.url = "http://" + canary + ":" + canary + "@127.0.0.1:1/";
    auto b = run(bad);
    HttpRequest slow = get("/slow");
    slow.password = canary;
    slow.timeoutSeconds = 0.2;
    auto c = run(slow);
    // Both captures end before the checks, so that a failing check prints to the real console.
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(b.events, std::vector<std::string>{"failed"});
    EXPECT_EQ(c.errorCode, plat::kHttpErrorTimedOut);
    // as_const gives all four pointers the same type, without which the braced list would not
    // compile.
    for (const std::string* text : {&err, &out, &std::as_const(b.errorMessage), &std::as_const(c.errorMessage)})
        EXPECT_EQ(text->find(canary), std::string::npos) << *text;
}

TEST_F(HttpClientTest, MultipartBodyCarriesFieldsAndFiles) {
    HttpRequest req = get("/multipart");
    req.method = "POST";
    // The order is name, content, type, file name. A plain field leaves the last two empty and
    // shows up as "title::6", six being the length of its content.
    req.multipart = {{"title", "Ombrix", "", ""}, {"photo", std::string(1000, '\x89'), "image/jpeg", "Ombrix.png"}};
    auto o = run(req);
    EXPECT_EQ(o.status, 200);
    EXPECT_EQ(o.body, "photo=Ombrix.png:image/jpeg:1000;title=::6;");
}

// Certificates are checked: a self-signed server is refused unless its certificate is the one
// trusted, and then only under the name the certificate names.
TEST(HttpClientTls, CertificateAndHostAreVerified) {
#ifndef OMBRIX_OPENSSL_PROGRAM
    GTEST_SKIP() << "no openssl program to make a test certificate";
#else
    namespace fs = std::filesystem;
    // A writable array, because mkdtemp() replaces the X's in place.
    char templ[] = "/tmp/ombrix-tls-XXXXXX";
    ASSERT_TRUE(::mkdtemp(templ));
    fs::path dir = templ;
    // Makes a self-signed certificate. The name gives the file names and the subject, while san
    // lists what a client may connect to; -nodes leaves the key without a passphrase so the server
    // can load it.
    auto makeCert = [&](const std::string& name, const std::string& san) {
        std::string cmd = std::string(OMBRIX_OPENSSL_PROGRAM) + " req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=" +
                          name + " -addext subjectAltName=" + san + " -keyout " + (dir / (name + ".key")).string() +
                          " -out " + (dir / (name + ".pem")).string() + " >/dev/null 2>&1";
        return std::system(cmd.c_str()) == 0;
    };
    ASSERT_TRUE(makeCert("localhost", "IP:127.0.0.1"));
    ASSERT_TRUE(makeCert("other.example", "DNS:other.example"));

    auto serve = [&](const std::string& name) {
        // Held by pointer: the server's thread and handlers refer to the object, so it must not
        // move.
        auto s = std::make_unique<LoopbackServer>(std::make_unique<httplib::SSLServer>(
            (dir / (name + ".pem")).c_str(), (dir / (name + ".key")).c_str()));
        s->server->Get("/", [](const httplib::Request&, httplib::Response& res) { res.set_content("secure", "text/plain"); });
        s->start();
        return s;
    };
    plat::RunLoop loop;
    auto client = std::make_unique<HttpClient>(loop);
    auto fetch = [&](LoopbackServer& s, const std::string& trusted) {
        Outcome o;
        HttpRequest r;
        r.url = s.base("https") + "/";
        r.trustedCertificatesFile = trusted;
        client->start(r, o.callbacks(loop));
        EXPECT_TRUE(loop.runUntil([&] { return o.done; }, 20));
        return o;
    };
    auto good = serve("localhost");
    auto o = fetch(*good, "");
    EXPECT_EQ(o.errorCode, plat::kHttpErrorServerCertificateUntrusted) << o.errorMessage;
    // Same server and same client as before; only the request's trusted file differs, so trust is
    // decided per request.
    o = fetch(*good, (dir / "localhost.pem").string());
    EXPECT_EQ(o.status, 200) << o.errorMessage;
    EXPECT_EQ(o.body, "secure");

    auto wrongName = serve("other.example");
    // The certificate is trusted here, which leaves the name as the only reason to refuse it.
    o = fetch(*wrongName, (dir / "other.example.pem").string());
    EXPECT_EQ(o.events, std::vector<std::string>{"failed"});
    EXPECT_EQ(o.errorCode, plat::kHttpErrorServerCertificateUntrusted) << o.errorMessage;
    // The client goes first, so its kept connections are closed before the servers stop.
    client.reset();
    good.reset();
    wrongName.reset();
    fs::remove_all(dir);
#endif
}

}  // namespace
