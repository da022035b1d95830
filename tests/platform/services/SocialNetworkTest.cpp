#include "platform/services/SocialNetwork.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/Localization.h"
#include "platform/base/RunLoop.h"
#include "platform/net/HttpClient.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Window.h"
#include "platform/net/LoopbackServer.h"
#include "platform/services/FakeSocialNetwork.h"

namespace {

// Logins and logouts go into one list, so a comparison checks their order as well as their number.
struct Events : plat::SocialSessionDelegate {
    std::vector<std::string> seen;
    void sessionDidLogin(plat::SocialSession*, std::uint64_t uid) override { seen.push_back("login " + std::to_string(uid)); }
    void sessionDidLogout(plat::SocialSession*) override { seen.push_back("logout"); }
};

// Both outcomes are counted, so a test can wait for the sum to leave zero and then check which one
// came.
struct Answers : plat::SocialRequestDelegate {
    int loaded = 0, failed = 0;
    std::string result;
    plat::SocialError error;
    void requestDidLoad(plat::SocialRequest*, const std::string& r) override {
        ++loaded;
        result = r;
    }
    void requestDidFailWithError(plat::SocialRequest*, const plat::SocialError& e) override {
        ++failed;
        error = e;
    }
};

TEST(SocialSession, LoginIsKeptInTheVaultResumedAndEndedByLogout) {
    auto vault = std::make_shared<testsocial::MemoryTokenVault>();
    auto service = std::make_shared<testsocial::FakeSocialService>();
    auto events = std::make_shared<Events>();
    Events listener;
    auto session = plat::SocialSession::sessionForApplication({}, events, service, vault);
    EXPECT_EQ(plat::SocialSession::session(), session);
    session->addListener(&listener);
    EXPECT_FALSE(session->resume());
    EXPECT_FALSE(session->isConnected());

    // The uid is the largest unsigned 64-bit value, which neither a signed integer nor a double
    // can hold exactly. The quote in the token has to be escaped in the stored JSON to survive the
    // round trip.
    session->completeLogin({18446744073709551615ull, "tok\"en"});
    EXPECT_TRUE(session->isConnected());
    ASSERT_TRUE(vault->secret);

    // A later run finds the login again; a broken or empty stored item is no login.
    auto later = plat::SocialSession::sessionForApplication({}, events, service, vault);
    EXPECT_TRUE(later->resume());
    EXPECT_EQ(later->uid(), 18446744073709551615ull);
    EXPECT_EQ(later->accessToken(), "tok\"en");
    later->logout();
    EXPECT_FALSE(vault->secret);
    EXPECT_FALSE(later->isConnected());
    // Each item breaks one rule: no text, JSON cut short, an array instead of an object, a
    // negative uid, an empty token.
    for (const char* stored : {"", "{", "[1]", R"({"uid": -1, "access_token": "x"})", R"({"uid": 1, "access_token": ""})"}) {
        vault->secret = stored;
        EXPECT_FALSE(plat::SocialSession::sessionForApplication({}, events, service, vault)->resume()) << stored;
    }
    session->logout();
    // The listener sits on the first session only, so the login and logout of the later one do not
    // show here, although both share a vault.
    EXPECT_EQ(listener.seen, (std::vector<std::string>{"login 18446744073709551615", "logout"}));
    // The session was given a bare pointer to a local, so the listener is taken off before it goes
    // out of scope.
    session->removeListener(&listener);
}

TEST(SocialNetworkConfig, SettingsFileAndAddressRules) {
    plat::SocialNetworkConfig c;
    EXPECT_TRUE(plat::parseSocialNetworkConfig(R"({"apiKey": "k", "restUrl": "https://r.example/x"})", &c));
    EXPECT_EQ(c.apiKey, "k");
    EXPECT_EQ(c.restUrl, "https://r.example/x");
    EXPECT_FALSE(plat::parseSocialNetworkConfig(R"({"apiKey": 3})", &c));
    EXPECT_FALSE(plat::parseSocialNetworkConfig("nope", &c));
    EXPECT_EQ(c.apiKey, "k");
    // The bundle's file holds the application key and secret.
    setenv("OMBRIX_BUNDLE_DIR", OMBRIX_BUNDLE_DIR, 1);
    std::string error;
    const plat::SocialNetworkConfig bundled = plat::loadSocialNetworkConfig(&error);
    EXPECT_TRUE(error.empty()) << error;
    EXPECT_EQ(bundled.apiKey.size(), 32u);
    EXPECT_EQ(bundled.apiSecret.size(), 32u);

    // Whether the token may go to an address: the host that counts is the one a transfer
    // connects to, whatever text stands before it.
    struct Address {
        const char* url;
        bool allowed, allowedWithLoopback;
    };
    const Address addresses[] = {
        {"https://api.example/rest", true, true},
        {"HTTPS://API.example/rest", true, true},
        {"http://api.example/rest", false, false},
        {"http://127.0.0.1:8080/rest", false, true},
        {"http://localhost/rest", false, true},
        {"http://[::1]:8080/rest", false, true},
        {"http://127.0.0.1.evil.example/rest", false, false},
        {"ftp://127.0.0.1/rest", false, false},
        {"https://", false, false},
        // User information makes an address look like another host's; it is refused.
        {"https://allowed.example@evil.example/", false, false},
        {"https://user:secret@api.example/rest", false, false},
        {"http://127.0.0.1@evil.example/rest", false, false},
        {"http://localhost:80@evil.example/rest", false, false},
        {"https://api.example\\@evil.example/rest", false, false},
    };
    for (const Address& a : addresses) {
        SCOPED_TRACE(a.url);
        plat::SocialNetworkConfig strict;
        EXPECT_EQ(plat::isAllowedSocialAddress(strict, a.url), a.allowed);
        strict.allowInsecureLoopback = true;
        EXPECT_EQ(plat::isAllowedSocialAddress(strict, a.url), a.allowedWithLoopback);
    }
}

class HttpSocialServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        server.server->Post("/rest", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mutex);
            methods.push_back(req.get_file_value("method").content);
            token = req.get_file_value("access_token").content;
            key = req.get_file_value("api_key").content;
            if (req.has_file("photo")) {
                const auto photo = req.get_file_value("photo");
                photoType = photo.content_type;
                photoBytes = photo.content.size();
            }
            res.set_content(answer, "application/json");
            res.set_header("Connection", "close");
        });
        // A service that sends its callers elsewhere: to another host, over plain http.
        for (const char* path : {"/rest-moved", "/login-moved"}) {
            server.server->Post(path, [this](const httplib::Request&, httplib::Response& res) {
                res.status = movedStatus;
                res.set_header("Location", foreign.base() + "/collect");
            });
        }
        server.server->Post("/rest-huge", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("\"" + std::string((1 << 20) + 10, 'h') + "\"", "application/json");
        });
        server.server->Post("/rest-trickle", [this](const httplib::Request&, httplib::Response& res) {
            server.trickle(res, "application/json", ' ', &trickleGone);
        });
        // Anna's login is answered only once the test lets it go; anyone else's at once.
        server.server->Post("/login", [this](const httplib::Request& req, httplib::Response& res) {
            ++logins;
            const bool anna = req.get_file_value("email").content == "anna@example.org";
            for (int i = 0; anna && !releaseAnna && i < 1000; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            res.set_content(
                anna ? R"({"uid": 1, "access_token": "first"})" : R"({"uid": 2, "access_token": "second"})",
                "application/json");
        });
        server.start();
        foreign.server->Post(".*", [this](const httplib::Request&, httplib::Response& res) {
            ++foreignHits;
            res.set_content(R"({"uid": 9, "access_token": "stolen"})", "application/json");
        });
        foreign.server->Get(".*", [this](const httplib::Request&, httplib::Response&) { ++foreignHits; });
        foreign.start("127.0.0.2");
        config.apiKey = "0123456789abcdef0123456789abcdef";
        config.restUrl = server.base() + "/rest";
        config.allowInsecureLoopback = true;
        session = plat::SocialSession::sessionForApplication(config, {}, plat::makeHttpSocialNetworkService(), vault);
        session->completeLogin({4, "the-token"});
    }
    void waitFor(const Answers& a) {
        ASSERT_TRUE(plat::RunLoop::main().runUntil([&] { return a.loaded + a.failed > 0; }, 20));
    }
    // Another loopback address stands for a foreign host.
    testnet::LoopbackServer foreign;
    std::atomic<int> foreignHits{0};
    std::atomic<int> movedStatus{307};
    std::atomic<bool> trickleGone{false};
    std::atomic<bool> releaseAnna{false};
    std::atomic<int> logins{0};
    testnet::LoopbackServer server;
    std::mutex mutex;
    std::vector<std::string> methods;
    std::string token, key, photoType, answer = "\"1\"";
    std::size_t photoBytes = 0;
    plat::SocialNetworkConfig config;
    std::shared_ptr<testsocial::MemoryTokenVault> vault = std::make_shared<testsocial::MemoryTokenVault>();
    std::shared_ptr<plat::SocialSession> session;
};

TEST_F(HttpSocialServiceTest, CallPostsMethodTokenAndPicture) {
    auto answers = std::make_shared<Answers>();
    auto request = plat::SocialRequest::requestWithDelegate(answers, session);
    // Four bytes for each of the 64 pixels make 256 bytes.
    std::vector<std::uint8_t> rgba(std::size_t(8) * 8 * 4, 200);
    request->call("facebook.photos.upload", {}, plat::Image::fromRGBA(8, 8, std::move(rgba)));
    waitFor(*answers);
    EXPECT_EQ(answers->loaded, 1);
    // The server sent a JSON string, quotes included; the delegate gets the text inside it.
    EXPECT_EQ(answers->result, "1");
    EXPECT_EQ(request->method(), "facebook.photos.upload");
    std::lock_guard lock(mutex);
    EXPECT_EQ(methods, std::vector<std::string>{"facebook.photos.upload"});
    EXPECT_EQ(token, "the-token");
    EXPECT_EQ(key, config.apiKey);
    // Raw pixels went in, so the service must have encoded the picture on the way out.
    EXPECT_EQ(photoType, "image/jpeg");
    EXPECT_GT(photoBytes, 0u);
}

TEST_F(HttpSocialServiceTest, ErrorsCarryTheServiceCode) {
    struct Case {
        std::string answer;
        int code;
    };
    // In the second case error_code is not a number, so the object does not count as an error.
    // Code 0 marks that the answer should load.
    const Case cases[] = {{R"({"error_code": 102, "error_msg": "Session key invalid"})", 102},
                          {R"({"error_code": "x"})", 0}};
    for (const Case& c : cases) {
        {
            // The lock is held just for this assignment. The request handler takes the same mutex,
            // so keeping it through waitFor would block the answer being waited for.
            std::lock_guard lock(mutex);
            answer = c.answer;
        }
        auto answers = std::make_shared<Answers>();
        plat::SocialRequest::requestWithDelegate(answers, session)->call("facebook.photos.upload", {});
        waitFor(*answers);
        if (c.code) {
            EXPECT_EQ(answers->failed, 1);
            EXPECT_EQ(answers->error.code, c.code);
        } else {
            EXPECT_EQ(answers->loaded, 1);  // no error object: the answer itself
        }
    }
    // A plain http address elsewhere never gets the token.
    config.restUrl = "http://api.example/rest";
    auto strict = plat::SocialSession::sessionForApplication(config, {}, plat::makeHttpSocialNetworkService(), vault);
    // Takes the token the fixture left in the vault, so the call is not refused merely for want of
    // a login. The loopback exception is still on, but it does not cover this host.
    strict->resume();
    auto answers = std::make_shared<Answers>();
    plat::SocialRequest::requestWithDelegate(answers, strict)->call("facebook.photos.upload", {});
    waitFor(*answers);
    EXPECT_EQ(answers->failed, 1);
}

}  // namespace

namespace {

struct DialogOutcome : plat::SocialDialogDelegate {
    int succeeded = 0, cancelled = 0, failed = 0;
    plat::SocialError error;
    void dialogDidSucceed(plat::SocialDialog*) override { ++succeeded; }
    void dialogDidCancel(plat::SocialDialog*) override { ++cancelled; }
    void dialogDidFailWithError(plat::SocialDialog*, const plat::SocialError& e) override {
        ++failed;
        error = e;
    }
};

// The fields of the login dialog on screen, account first.
std::vector<std::shared_ptr<plat::TextField>> loginFields(const plat::Alert& alert) {
    std::vector<std::shared_ptr<plat::TextField>> fields;
    // The order of the fields is the order of the subviews, which callers rely on when they fill
    // in index 0 and 1.
    for (const auto& v : alert.subviews())
        if (auto f = std::dynamic_pointer_cast<plat::TextField>(v)) fields.push_back(f);
    return fields;
}

}  // namespace

// Neither the token nor the password follows a redirect: whatever the status and wherever the
// new address, the caller hears of a failure and the other host hears nothing.
TEST_F(HttpSocialServiceTest, RedirectsAreRefusedAndNothingReachesTheOtherHost) {
    // The error text compared below is looked up in this table.
    ASSERT_TRUE(plat::loadDefaultStringsTable(OMBRIX_BUNDLE_DIR));
    // Clients commonly turn a POST into a GET on 301, 302 and 303, but repeat it with its body on
    // 307 and 308. That is why the foreign server counts both kinds of request.
    for (int status : {301, 302, 303, 307, 308}) {
        SCOPED_TRACE(status);
        movedStatus = status;
        config.restUrl = server.base() + "/rest-moved";
        config.loginUrl = server.base() + "/login-moved";
        auto moved = plat::SocialSession::sessionForApplication(config, {}, plat::makeHttpSocialNetworkService(), vault);
        moved->completeLogin({4, "the-token"});

        auto answers = std::make_shared<Answers>();
        plat::SocialRequest::requestWithDelegate(answers, moved)->call("facebook.photos.upload", {});
        waitFor(*answers);
        EXPECT_EQ(answers->loaded, 0);
        EXPECT_EQ(answers->failed, 1);
        EXPECT_EQ(answers->error.code, plat::kSocialErrorRedirected);

        // The login dialog's post of the account and the password.
        moved->logout();
        auto outcome = std::make_shared<DialogOutcome>();
        auto dialog = std::make_shared<plat::SocialLoginDialog>(moved);
        dialog->delegate = outcome;
        dialog->show();
        auto alert = plat::topAlert();
        ASSERT_TRUE(alert);
        auto fields = loginFields(*alert);
        ASSERT_EQ(fields.size(), 2u);
        fields[0]->setText("anna@example.org");
        fields[1]->setText("pass-word");
        alert->clickButtonAtIndex(1);
        // Cancelling is not part of the condition, so a dialog that ended that way would show as a
        // timeout.
        ASSERT_TRUE(plat::RunLoop::main().runUntil([&] { return outcome->failed + outcome->succeeded > 0; }, 20));
        EXPECT_EQ(outcome->failed, 1);
        EXPECT_EQ(outcome->error.code, plat::kSocialErrorRedirected);
        EXPECT_EQ(outcome->error.localizedDescription, plat::localizedString("ID_FB_LOGIN_REDIRECTED"));
        EXPECT_FALSE(moved->isConnected());
    }
    // The condition is never true, so the loop runs its full time and a stray request gets a
    // chance to arrive before the count is read.
    plat::RunLoop::main().runUntil([] { return false; }, 0.1);
    EXPECT_EQ(foreignHits.load(), 0);
}

// The login alert opens with the keyboard in the account field; Enter there moves on to the
// password, Tab goes back and forth, and Enter in the password field logs in (it is OK, not Cancel).
TEST_F(HttpSocialServiceTest, LoginAlertTakesTheKeyboardAndEnterInTheLastFieldLogsIn) {
    ASSERT_TRUE(plat::loadDefaultStringsTable(OMBRIX_BUNDLE_DIR));
    auto window = std::make_shared<plat::Window>();
    window->makeKeyAndVisible();
    config.loginUrl = server.base() + "/rest";
    {
        std::lock_guard lock(mutex);
        answer = R"({"uid": 9, "access_token": "typed-in"})";
    }
    int answers = 0;
    bool loggedIn = false;
    std::uint64_t uid = 0;
    auto service = plat::makeHttpSocialNetworkService();
    service->showLogin(config, [&](bool ok, const plat::SocialLogin& login, const plat::SocialError&) {
        ++answers;
        loggedIn = ok;
        uid = login.uid;
    });
    auto alert = plat::topAlert();
    ASSERT_TRUE(alert);
    auto fields = loginFields(*alert);
    ASSERT_EQ(fields.size(), 2u);
    EXPECT_TRUE(fields[0]->isFirstResponder());
    EXPECT_TRUE(window->handleText("anna@example.org"));
    EXPECT_TRUE(window->handleKey({plat::Key::Return}));
    EXPECT_TRUE(fields[1]->isFirstResponder());
    EXPECT_TRUE(alert->isVisible());
    EXPECT_TRUE(window->handleKey({plat::Key::Tab}));
    EXPECT_TRUE(fields[0]->isFirstResponder());
    EXPECT_TRUE(window->handleKey({plat::Key::Tab}));
    EXPECT_TRUE(window->handleText("pass-word"));
    EXPECT_TRUE(window->handleKey({plat::Key::Return}));
    EXPECT_FALSE(alert->isVisible());
    ASSERT_TRUE(plat::RunLoop::main().runUntil([&] { return answers > 0; }, 20));
    EXPECT_TRUE(loggedIn);
    EXPECT_EQ(uid, 9u);
    EXPECT_EQ(fields[0]->text(), "anna@example.org");
    EXPECT_EQ(fields[1]->text(), "pass-word");
}

// An answer over the bound is refused as too large rather than cut; one that trickles ends at
// the deadline; a cancelled call and a service that is let go end their transfers.
TEST_F(HttpSocialServiceTest, OverlongAnswersFailAndTransfersEndWithTheirCall) {
    struct Case {
        const char* name;
        const char* path;
        double deadline;
        int code;
    };
    // The deadlines keep the two causes apart: 60 seconds is far too long to explain the refusal
    // of the large answer, while 0.4 has to end the trickle. The limit of 5 seconds below lies
    // between them.
    const Case cases[] = {
        {"answer over 1 MB", "/rest-huge", 60, plat::kSocialErrorBadAnswer},
        {"answer that trickles", "/rest-trickle", 0.4, plat::kHttpErrorTimedOut},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        config.restUrl = server.base() + c.path;
        config.requestDeadlineSeconds = c.deadline;
        auto s = plat::SocialSession::sessionForApplication(config, {}, plat::makeHttpSocialNetworkService(), vault);
        s->resume();
        auto answers = std::make_shared<Answers>();
        const auto start = std::chrono::steady_clock::now();
        plat::SocialRequest::requestWithDelegate(answers, s)->call("facebook.photos.upload", {});
        waitFor(*answers);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
        EXPECT_EQ(answers->loaded, 0);
        EXPECT_EQ(answers->failed, 1);
        EXPECT_EQ(answers->error.code, c.code) << answers->error.localizedDescription;
    }
    // The transfer above must be seen to end before the flag is used again, or its late end could
    // pass for that of the next call.
    ASSERT_TRUE(plat::RunLoop::main().runUntil([&] { return trickleGone.load(); }, 10));

    // A cancelled call, then a service let go while its call runs: the server sees each end.
    config.restUrl = server.base() + "/rest-trickle";
    config.requestDeadlineSeconds = 60;
    for (bool letGo : {false, true}) {
        SCOPED_TRACE(letGo ? "service let go" : "call cancelled");
        trickleGone = false;
        auto service = plat::makeHttpSocialNetworkService();
        bool answered = false;
        // The handle is kept in both rounds, so in the second one it is the loss of the service
        // that ends the transfer, not the loss of the handle.
        auto call = service->call(config, "the-token", "facebook.photos.upload", {}, nullptr,
                                  [&](bool, const std::string&, const plat::SocialError&) { answered = true; });
        // Gives the request time to reach the server. If it were stopped before that, the route
        // would not run and trickleGone would stay false.
        plat::RunLoop::main().runUntil([] { return false; }, 0.2);
        if (letGo) service.reset();
        else call->cancel();
        EXPECT_TRUE(plat::RunLoop::main().runUntil([&] { return trickleGone.load(); }, 10));
        // An answer queued by mistake would be delivered now, while the variable it writes to
        // still exists.
        plat::RunLoop::main().runUntil([] { return false; }, 0.1);
        EXPECT_FALSE(answered);
    }
}

// A login asked for while an earlier one is still open or under way takes its place: the earlier
// alert goes, its post is stopped, and it is never answered, even when its server answers last.
TEST_F(HttpSocialServiceTest, ALaterLoginEndsTheOneBefore) {
    config.loginUrl = server.base() + "/login";
    auto service = plat::makeHttpSocialNetworkService();
    struct Answer {
        int count = 0;
        std::uint64_t uid = 0;
    };
    auto fill = [](const std::shared_ptr<plat::Alert>& alert, const char* account) {
        auto fields = loginFields(*alert);
        ASSERT_EQ(fields.size(), 2u);
        fields[0]->setText(account);
        fields[1]->setText("pw");
    };
    for (bool firstUnderWay : {false, true}) {
        SCOPED_TRACE(firstUnderWay ? "first under way" : "first still open");
        releaseAnna = false;
        logins = 0;
        Answer firstAnswer, secondAnswer;
        service->showLogin(config, [&](bool ok, const plat::SocialLogin& l, const plat::SocialError&) {
            ++firstAnswer.count;
            if (ok) firstAnswer.uid = l.uid;
        });
        auto firstAlert = plat::topAlert();
        ASSERT_TRUE(firstAlert);
        fill(firstAlert, "anna@example.org");
        if (firstUnderWay) {
            firstAlert->clickButtonAtIndex(1);
            ASSERT_TRUE(plat::RunLoop::main().runUntil([&] { return logins.load() == 1; }, 10));
        }

        service->showLogin(config, [&](bool ok, const plat::SocialLogin& l, const plat::SocialError&) {
            ++secondAnswer.count;
            if (ok) secondAnswer.uid = l.uid;
        });
        auto secondAlert = plat::topAlert();
        ASSERT_TRUE(secondAlert);
        ASSERT_NE(secondAlert, firstAlert);
        EXPECT_FALSE(firstAlert->isVisible());
        fill(secondAlert, "bert@example.org");
        secondAlert->clickButtonAtIndex(1);
        // The earlier alert, had it stayed, would send its login now.
        firstAlert->clickButtonAtIndex(1);
        ASSERT_TRUE(plat::RunLoop::main().runUntil([&] { return secondAnswer.count > 0; }, 10));
        EXPECT_EQ(secondAnswer.uid, 2u);

        releaseAnna = true;
        plat::RunLoop::main().runUntil([] { return false; }, 0.5);
        EXPECT_EQ(firstAnswer.count, 0);
        EXPECT_EQ(secondAnswer.count, 1);
        EXPECT_EQ(logins.load(), firstUnderWay ? 2 : 1);
    }
}
