/*
 * Keeps a login session with a social network and sends its requests, login forms and permission
 * pages. A login dialog asks the service for a login; the answer goes to the session, which stores
 * it in the vault and tells its delegate and listeners, and only then to the dialog's own
 * delegate. Requests read the access token from the session when they are called. The HTTP service
 * sends REST calls and logins alike through postForm(), which checks the address first and answers
 * through callbacks on the main loop. The default service, the default vault and the current
 * session are globals without a lock.
 */
#include "platform/services/SocialNetwork.h"

#include <nlohmann/json.hpp>

#include <algorithm>

#include "platform/base/Bundle.h"
#include "platform/base/Files.h"
#include "platform/base/Localization.h"
#include "platform/base/RunLoop.h"
#include "platform/base/UrlOpener.h"
#include "platform/net/HttpClient.h"
#include "platform/net/Url.h"
#include "platform/ui/Control.h"
#include "platform/ui/Views.h"

namespace plat {

// ---- configuration -------------------------------------------------------------------------

bool parseSocialNetworkConfig(const std::string& json, SocialNetworkConfig* config, std::string* error) {
    // With exceptions turned off, broken JSON comes back as a discarded value, which the next line
    // refuses together with lists and plain values.
    nlohmann::json j = nlohmann::json::parse(json, nullptr, false);
    if (j.is_discarded() || !j.is_object()) {
        if (error) *error = "the social network settings are not a JSON object";
        return false;
    }
    // Changes go to a copy that replaces *config only at the end, so one wrong value leaves all
    // settings as they were. Keys that are absent keep the value the caller passed in.
    SocialNetworkConfig c = *config;
    // An absent key counts as success and leaves *out alone; only a value that is not a string
    // fails.
    auto text = [&](const char* key, std::string* out) {
        if (!j.contains(key)) return true;
        if (!j[key].is_string()) return false;
        *out = j[key].get<std::string>();
        return true;
    };
    bool ok = text("apiKey", &c.apiKey) && text("apiSecret", &c.apiSecret) && text("restUrl", &c.restUrl) &&
              text("loginUrl", &c.loginUrl) && text("permissionUrl", &c.permissionUrl) &&
              text("trustedCertificatesFile", &c.trustedCertificatesFile);
    if (ok && j.contains("allowInsecureLoopback")) {
        ok = j["allowInsecureLoopback"].is_boolean();
        if (ok) c.allowInsecureLoopback = j["allowInsecureLoopback"].get<bool>();
    }
    // Both times must be numbers above zero: 2.5 passes, while 0, -1 and "30" make the whole parse
    // fail. Once ok is false the remaining key is skipped, so a later good value cannot hide an
    // earlier bad one.
    for (auto [key, out] : {std::pair{"requestTimeoutSeconds", &c.requestTimeoutSeconds},
                            std::pair{"requestDeadlineSeconds", &c.requestDeadlineSeconds}}) {
        if (!ok || !j.contains(key)) continue;
        ok = j[key].is_number() && j[key].get<double>() > 0;
        if (ok) *out = j[key].get<double>();
    }
    if (!ok) {
        if (error) *error = "a social network setting has the wrong kind of value";
        return false;
    }
    *config = c;
    return true;
}

SocialNetworkConfig loadSocialNetworkConfig(std::string* error) {
    SocialNetworkConfig config;
    const std::string path = Bundle::pathForResource("SocialNetwork", "json");
    // Having no settings file is not an error: the defaults are returned and *error is not
    // touched. A file that is there but cannot be read does set it.
    if (path.empty()) return config;
    const std::optional<std::string> text = readTextFile(path, 1 << 20);
    if (!text) {
        if (error) *error = "the social network settings cannot be read";
        return config;
    }
    // A file that cannot be parsed leaves the defaults; *error says why.
    (void)parseSocialNetworkConfig(*text, &config, error);
    return config;
}

bool isAllowedSocialAddress(const SocialNetworkConfig& config, const std::string& url) {
    // The host libcurl will connect to, never a prefix of the text: "https://allowed@evil/" goes to evil.
    const std::optional<WebAddress> address = parseWebAddress(url);
    // An address that cannot be parsed is refused. After that https passes for any host, and
    // another scheme passes only for a loopback host while allowInsecureLoopback is on.
    if (!address) return false;
    if (address->scheme == "https") return true;
    return config.allowInsecureLoopback && isLoopbackHost(address->host);
}

// ---- stored login --------------------------------------------------------------------------

namespace {
// Binds the credential store to one account name, so the session can read, store and remove its
// login without knowing where it lies.
class KeychainTokenVault : public SocialTokenVault {
public:
    explicit KeychainTokenVault(std::string account) : m_store("Ombrix social network"), m_account(std::move(account)) {}
    CredentialResult read() override { return m_store.read(m_account); }
    CredentialResult store(const std::string& secret) override { return m_store.store(m_account, secret); }
    CredentialResult remove() override { return m_store.remove(m_account); }

private:
    CredentialStore m_store;
    std::string m_account;
};

std::shared_ptr<SocialNetworkService> g_defaultService;
std::shared_ptr<SocialTokenVault> g_defaultVault;
// Weak, so whoever made the session decides how long it lives; after that session() returns null.
std::weak_ptr<SocialSession> g_sharedSession;

// The keys and value types must stay those that decodeLogin() accepts, or a stored login is lost
// at the next resume(). A uid of 42 and the token T become {"access_token":"T","uid":42}.
std::string encodeLogin(const SocialLogin& login) {
    return nlohmann::json{{"uid", login.uid}, {"access_token", login.accessToken}}.dump();
}

// Reads both the stored login and the server's answer to a login form, so a change here affects
// both. The uid must be an unsigned JSON number: 42 passes, "42" and -1 do not. Broken JSON is not
// an object and fails at the first test.
std::optional<SocialLogin> decodeLogin(const std::string& text) {
    nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
    if (!j.is_object() || !j.contains("uid") || !j.contains("access_token")) return std::nullopt;
    if (!j["uid"].is_number_unsigned() || !j["access_token"].is_string()) return std::nullopt;
    SocialLogin login{j["uid"].get<std::uint64_t>(), j["access_token"].get<std::string>()};
    if (login.accessToken.empty()) return std::nullopt;
    return login;
}
}  // namespace

std::shared_ptr<SocialTokenVault> makeSocialTokenVault(const std::string& apiKey) {
    // The API key is part of the account name, which keeps the logins of different application
    // keys apart.
    return std::make_shared<KeychainTokenVault>("session " + apiKey);
}

// ---- session -------------------------------------------------------------------------------

void SocialSession::setDefaults(std::shared_ptr<SocialNetworkService> service, std::shared_ptr<SocialTokenVault> vault) {
    // Only sessions made afterwards pick these up; an existing session keeps the service and vault
    // it was given.
    g_defaultService = std::move(service);
    g_defaultVault = std::move(vault);
}

std::shared_ptr<SocialSession> SocialSession::sessionForApplication(SocialNetworkConfig config,
                                                                   std::weak_ptr<SocialSessionDelegate> delegate,
                                                                   std::shared_ptr<SocialNetworkService> service,
                                                                   std::shared_ptr<SocialTokenVault> vault) {
    std::shared_ptr<SocialSession> s(new SocialSession);
    s->m_config = std::move(config);
    s->m_delegate = std::move(delegate);
    // The caller's service comes first, then the default, then a new HTTP one; the vault is chosen
    // in the same order.
    s->m_service = service ? std::move(service) : g_defaultService ? g_defaultService : makeHttpSocialNetworkService();
    // The key is read from s->m_config because config itself has already been moved from.
    s->m_vault = vault ? std::move(vault) : g_defaultVault ? g_defaultVault : makeSocialTokenVault(s->m_config.apiKey);
    // The newest session becomes the one that session() returns, even while an older one is still
    // alive.
    g_sharedSession = s;
    return s;
}

std::shared_ptr<SocialSession> SocialSession::session() { return g_sharedSession.lock(); }

bool SocialSession::resume() {
    const CredentialResult stored = m_vault->read();
    if (!stored.ok()) return false;
    // A stored text that cannot be decoded leaves m_login empty, so the session stays logged out
    // and nobody is told.
    m_login = decodeLogin(stored.secret);
    if (!m_login) return false;
    // Copied because the delegate may log out while it is being told, which empties m_login before
    // the listeners get their turn.
    const std::uint64_t id = m_login->uid;
    if (auto d = m_delegate.lock()) d->sessionDidLogin(this, id);
    tellListeners([&](SocialSessionDelegate& l) { l.sessionDidLogin(this, id); });
    return true;
}

void SocialSession::logout() {
    // Cleared before anyone is told, so accessToken() is already empty inside the logout
    // callbacks.
    m_login.reset();
    // The session ends either way; a store that cannot remove the login is its own failure.
    (void)m_vault->remove();
    if (auto d = m_delegate.lock()) d->sessionDidLogout(this);
    tellListeners([&](SocialSessionDelegate& l) { l.sessionDidLogout(this); });
}

void SocialSession::completeLogin(const SocialLogin& login) {
    // Set before the callbacks run, so a delegate that starts a request at once already sends the
    // new token.
    m_login = login;
    // A login that cannot be stored still holds for this run.
    (void)m_vault->store(encodeLogin(login));
    const std::uint64_t id = login.uid;
    if (auto d = m_delegate.lock()) d->sessionDidLogin(this, id);
    tellListeners([&](SocialSessionDelegate& l) { l.sessionDidLogin(this, id); });
}

// Reaches the delegate only, not the listeners, and leaves m_login alone: a login that held before
// the attempt still holds.
void SocialSession::cancelLogin(bool cancelled) {
    if (auto d = m_delegate.lock()) d->sessionDidNotLogin(this, cancelled);
}

const std::string& SocialSession::accessToken() const {
    // The function returns a reference, so the logged-out case needs a string that outlives the
    // call. A caller that keeps the token beyond a login or logout must copy it.
    static const std::string none;
    return m_login ? m_login->accessToken : none;
}

void SocialSession::tellListeners(const std::function<void(SocialSessionDelegate&)>& tell) {
    // A listener may leave while it is told.
    const std::set<SocialSessionDelegate*> listeners = m_listeners;
    // The loop runs over the copy while the live set is asked before each call, so a listener
    // removed by an earlier one is not called through a stale pointer. One that joins meanwhile is
    // not told this time.
    for (SocialSessionDelegate* l : listeners)
        if (m_listeners.count(l)) tell(*l);
}

// ---- requests ------------------------------------------------------------------------------

std::shared_ptr<SocialRequest> SocialRequest::requestWithDelegate(std::weak_ptr<SocialRequestDelegate> delegate,
                                                                 std::shared_ptr<SocialSession> session) {
    auto r = std::make_shared<SocialRequest>();
    r->m_delegate = std::move(delegate);
    // Without a session given, the current one is taken. That may be null too, which call()
    // reports as an error.
    r->m_session = session ? std::move(session) : SocialSession::session();
    return r;
}

void SocialRequest::call(const std::string& method, std::map<std::string, std::string> params, ImagePtr picture) {
    m_method = method;
    // The callbacks hold the request, so it lives until it is answered even if the caller lets go
    // of it. The delegate is held weakly and simply not told once it is gone.
    auto self = shared_from_this();
    if (!m_session) {
        // Posted, so that the delegate is not called from inside call(), before the caller has
        // finished setting up.
        postToMain([self] {
            if (auto d = self->m_delegate.lock()) d->requestDidFailWithError(self.get(), {-1, "no session"});
        });
        return;
    }
    m_call = m_session->service().call(m_session->config(), m_session->accessToken(), method, params, picture,
                                       [self](bool ok, const std::string& result, const SocialError& error) {
                                           auto d = self->m_delegate.lock();
                                           if (!d) return;
                                           if (ok) d->requestDidLoad(self.get(), result);
                                           else d->requestDidFailWithError(self.get(), error);
                                       });
}

void SocialRequest::cancel() {
    if (m_call) m_call->cancel();
}

// ---- dialogs -------------------------------------------------------------------------------

void SocialLoginDialog::show() {
    auto self = std::static_pointer_cast<SocialLoginDialog>(shared_from_this());
    // Numbers this attempt so that its answer can be matched when it arrives, possibly after
    // another dialog has been shown.
    const std::uint64_t attempt = m_session->beginLoginAttempt();
    m_session->service().showLogin(
        m_session->config(), [self, attempt](bool ok, const SocialLogin& login, const SocialError& error) {
            // An answer to an attempt that is no longer current is dropped whole: neither the
            // session nor the delegate hears of it.
            if (!self->m_session->isCurrentLoginAttempt(attempt)) return;
            auto d = self->delegate.lock();
            if (ok) {
                // The session takes the login before the dialog's delegate hears of success, so
                // that the delegate finds the token in place.
                self->m_session->completeLogin(login);
                if (d) d->dialogDidSucceed(self.get());
            } else if (error.code == 0 && error.localizedDescription.empty()) {
                // Code 0 without a text stands for the user's own cancel, so a service must give a
                // real failure a code or a text.
                self->m_session->cancelLogin(true);
                if (d) d->dialogDidCancel(self.get());
            } else {
                self->m_session->cancelLogin(false);
                if (d) d->dialogDidFailWithError(self.get(), error);
            }
        });
}

void SocialPermissionDialog::show() {
    auto self = std::static_pointer_cast<SocialPermissionDialog>(shared_from_this());
    m_session->service().showPermission(m_session->config(), m_permission, [self](bool ok, const SocialError& error) {
        auto d = self->delegate.lock();
        if (!d) return;
        if (ok) d->dialogDidSucceed(self.get());
        else d->dialogDidFailWithError(self.get(), error);
    });
}

// ---- the HTTPS service ---------------------------------------------------------------------

namespace {

// 1 << 20 is 1,048,576 bytes. A longer answer ends the transfer, and postForm() reports it as
// kSocialErrorBadAnswer.
constexpr std::size_t kMaxAnswerBytes = 1 << 20;

struct Answer {
    std::string body;
    long status = 0;
};

// The alert's buttons sit where its message's blank lines were meant to leave room for the
// fields; when they would cover the fields, the alert grows (staying centred) and they move below.
void keepFieldsClearOfButtons(Alert& alert, const View& lowestField) {
    // The password field ends at 85 + 28 = 113, so the buttons must start at 123 or lower. If they
    // start at 100, grow is 23: they move to 123, and the alert becomes 23 taller with its top
    // 11.5 higher, which leaves its centre in place.
    const float fieldsBottom = lowestField.frame().maxY() + 10;
    // Starts at the alert's full height, so an alert without buttons is measured by its lower
    // edge.
    float buttonsTop = alert.frame().size.height;
    for (const auto& b : alert.buttons()) buttonsTop = std::min(buttonsTop, b->frame().minY());
    if (buttonsTop >= fieldsBottom) return;
    const float grow = fieldsBottom - buttonsTop;
    for (const auto& b : alert.buttons()) {
        Rect f = b->frame();
        f.origin.y += grow;
        b->setFrame(f);
    }
    Rect f = alert.frame();
    // Half the growth goes above and half below; without this the alert would grow downward only.
    f.origin.y -= grow / 2;
    f.size.height += grow;
    alert.setFrame(f);
}

class HttpSocialNetworkService : public SocialNetworkService, public std::enable_shared_from_this<HttpSocialNetworkService> {
public:
    std::shared_ptr<SocialCall> call(const SocialNetworkConfig& config, const std::string& accessToken,
                                     const std::string& method, const std::map<std::string, std::string>& params,
                                     const ImagePtr& picture, CallDone done) override {
        std::vector<MultipartPart> parts{{"method", method, "", ""}, {"api_key", config.apiKey, "", ""},
                                         {"access_token", accessToken, "", ""}, {"format", "json", "", ""}};
        for (const auto& [k, v] : params) parts.push_back({k, v, "", ""});
        if (picture) {
            std::vector<std::uint8_t> jpeg;
            if (!picture->encodeJPEG(0.85f, &jpeg)) {
                auto c = std::make_shared<SocialCall>();
                // The failure is posted, so the caller has its SocialCall in hand first and can
                // still cancel before done is called.
                postToMain([c, done] {
                    if (!c->isCancelled()) done(false, "", {-1, "The picture cannot be encoded."});
                });
                return c;
            }
            parts.push_back({"photo", std::string(jpeg.begin(), jpeg.end()), "image/jpeg", "photo.jpg"});
        }
        return postForm(config, config.restUrl, std::move(parts), [done](bool ok, const Answer& a, const SocialError& e) {
            if (!ok) return done(false, "", e);
            // A REST error is an object with an error code; anything else is the result.
            nlohmann::json j = nlohmann::json::parse(a.body, nullptr, false);
            // The server can report an error under a successful HTTP status, so the body is
            // inspected too. {"error_code":5,"error_msg":"no"} becomes the error {5, "no"};
            // without a text message the text stays empty.
            if (j.is_object() && j.contains("error_code") && j["error_code"].is_number_integer()) {
                const std::string msg = j.contains("error_msg") && j["error_msg"].is_string() ? j["error_msg"].get<std::string>() : "";
                return done(false, "", {j["error_code"].get<int>(), msg});
            }
            if (j.is_string()) return done(true, j.get<std::string>(), {});
            // Plain values are handed over without their JSON form: the string "12_34" loses its
            // quotes, true becomes 1 and 42 stays 42. Objects, lists and text that is not JSON go
            // through unchanged.
            if (j.is_number_integer() || j.is_boolean()) return done(true, j.is_boolean() ? (j.get<bool>() ? "1" : "0") : j.dump(), {});
            done(true, a.body, {});
        });
    }

    void showLogin(const SocialNetworkConfig& config, LoginDone done) override {
        // One login at a time: a new one ends the one before, whose alert goes and whose post
        // is stopped, so its answer can no longer arrive.
        if (auto earlier = m_login.lock()) earlier->supersede();
        auto account = std::make_shared<TextField>(Rect(11, 51, 262, 28));
        auto password = std::make_shared<TextField>(Rect(11, 85, 262, 28));
        password->setSecureTextEntry(true);
        account->setPlaceholder(localizedString("ID_FB_LOGIN_ACCOUNT"));
        password->setPlaceholder(localizedString("ID_FB_LOGIN_PASSWORD"));
        auto answer = std::make_shared<LoginAlertAnswer>();
        // Weak, so an alert left open does not keep the service alive; pressing OK after the
        // service has gone ends the login as cancelled.
        answer->service = weak_from_this();
        answer->config = config;
        answer->account = account;
        answer->password = password;
        answer->done = std::move(done);
        // The line breaks in the message make room for the two fields, which are added to the
        // alert as subviews at fixed positions.
        auto alert = std::make_shared<Alert>(localizedString("ID_FB_LOGIN_TITLE"), "\n\r\r", answer,
                                             localizedString("ID_FB_LOGIN_CANCEL"),
                                             std::vector<std::string>{localizedString("ID_FB_LOGIN_OK")});
        answer->self = answer;  // kept until the alert is answered
        answer->alert = alert;
        m_login = answer;
        alert->addSubview(account);
        alert->addSubview(password);
        alert->show();
    }

    void showPermission(const SocialNetworkConfig& config, const std::string& permission,
                        std::function<void(bool, const SocialError&)> done) override {
        const std::string url = config.permissionUrl + "?api_key=" + config.apiKey + "&ext_perm=" + permission;
        // The permission goes into the address unescaped, so characters that could start another
        // query field are refused: "a&b=c" fails. openUrl() stands last, so it runs only after
        // both checks. Success means that the page was opened; what the user decides there is not
        // seen here.
        const bool ok = permission.find_first_of("&?#= ") == std::string::npos && isAllowedSocialAddress(config, url) && openUrl(url);
        postToMain([ok, done] { done(ok, ok ? SocialError{} : SocialError{-1, "The permission page cannot be opened."}); });
    }

private:
    // Posts a form and hands the whole answer, or the failure, to done on the main loop. Every
    // form carries the application key and a token or a password: it goes only to the address
    // given, so an answer that points elsewhere is a failure, never followed.
    std::shared_ptr<SocialCall> postForm(const SocialNetworkConfig& config, const std::string& url,
                                         std::vector<MultipartPart> parts,
                                         std::function<void(bool, const Answer&, const SocialError&)> done) {
        auto call = std::make_shared<SocialCall>();
        // Checked before a request is built, so neither token nor password is sent to a refused
        // address. The refusal arrives through done like any other failure.
        if (!isAllowedSocialAddress(config, url)) {
            postToMain([call, done] {
                if (!call->isCancelled())
                    done(false, {}, {kSocialErrorInsecureAddress, "The social network address is not a secure one."});
            });
            return call;
        }
        HttpRequest request;
        request.method = "POST";
        request.url = url;
        request.multipart = std::move(parts);
        request.followRedirects = false;
        request.timeoutSeconds = config.requestTimeoutSeconds;
        request.deadlineSeconds = config.requestDeadlineSeconds;
        request.maxResponseBytes = kMaxAnswerBytes;
        request.trustedCertificatesFile = config.trustedCertificatesFile;
        auto answer = std::make_shared<Answer>();
        HttpCallbacks callbacks;
        // A response starts the body afresh, so if another one follows in the same transfer, only
        // the last one's status and body count.
        callbacks.response = [answer](const HttpResponse& r) {
            answer->status = r.statusCode;
            answer->body.clear();
        };
        callbacks.data = [answer](std::string_view chunk) { answer->body.append(chunk); };
        // A completed transfer is not yet a success: 302 becomes kSocialErrorRedirected, 404 an
        // error with code 404, and only a status below 300 passes the body on. A cancelled call
        // reports nothing.
        callbacks.finished = [call, answer, done] {
            if (call->isCancelled()) return;
            if (answer->status >= 300 && answer->status < 400)
                return done(false, *answer, {kSocialErrorRedirected, "The social network sent the request to another address."});
            if (answer->status >= 400) return done(false, *answer, {int(answer->status), "The social network refused the request."});
            done(true, *answer, {});
        };
        callbacks.failed = [call, done](const HttpError& e) {
            if (call->isCancelled()) return;
            if (e.code == kHttpErrorDataLengthExceedsMaximum)
                return done(false, {}, {kSocialErrorBadAnswer, "The social network's answer is too large."});
            done(false, {}, {e.code, e.message});
        };
        // Made with the first request and bound to the main run loop, where the callbacks are
        // expected.
        if (!m_http) m_http = std::make_unique<HttpClient>(RunLoop::main());
        // The call holds its transfer weakly, so cancelling after the transfer is gone does
        // nothing.
        std::weak_ptr<HttpTask> task = m_http->start(std::move(request), std::move(callbacks));
        call->setOnCancel([task] {
            if (auto t = task.lock()) t->cancel();
        });
        return call;
    }

    // The state of one login from its alert to its answer. An empty done means that it has been
    // answered; self, and later the post's callback, keep it alive.
    struct LoginAlertAnswer : AlertDelegate {
        std::weak_ptr<HttpSocialNetworkService> service;
        SocialNetworkConfig config;
        std::shared_ptr<TextField> account, password;
        LoginDone done;
        // A deliberate cycle, since the alert's delegate needs an owner while the user types. It
        // must be broken on each way out, which the button handler and supersede() both do.
        std::shared_ptr<LoginAlertAnswer> self;
        std::weak_ptr<Alert> alert;
        std::shared_ptr<SocialCall> post;

        void willPresentAlertView(Alert* a) override { keepFieldsClearOfButtons(*a, *password); }

        void alertViewClickedButtonAtIndex(Alert*, int index) override {
            // Dropping self may release the last owner while this method still runs, so keep holds
            // the object; the post's callback then copies keep and carries it on.
            auto keep = self;
            self.reset();
            auto wire = service.lock();
            if (!done) return;
            // Index 1 is OK. Any other button finishes with an empty error, which the login dialog
            // reads as a cancel.
            if (index != 1 || !wire) return finish(false, {}, {});
            // The post holds this answer until it ends, so that a later login can still stop it.
            post = wire->postForm(
                config, config.loginUrl,
                {{"api_key", config.apiKey, "", ""},
                 {"email", account->text(), "", ""},
                 {"pass", password->text(), "", ""},
                 {"format", "json", "", ""}},
                [keep](bool ok, const Answer& a, const SocialError& e) {
                    // The code is kept for the caller, while the technical message gives way to
                    // one in the user's language.
                    if (!ok) return keep->finish(false, {}, {e.code, loginFailureText(e.code)});
                    const std::optional<SocialLogin> login = decodeLogin(a.body);
                    if (!login)
                        return keep->finish(
                            false, {}, {kSocialErrorBadAnswer, localizedString("ID_FB_LOGIN_BAD_ANSWER")});
                    keep->finish(true, *login, {});
                });
        }

        // Each login is answered once.
        void finish(bool ok, const SocialLogin& login, const SocialError& error) {
            // Emptying done before calling it makes a second finish() do nothing, even one made
            // from inside the callback, and releases what the callback had captured.
            if (auto d = std::exchange(done, nullptr)) d(ok, login, error);
        }

        // A later login took this one's place: its alert goes unanswered and its post is
        // stopped, so nothing of this one is answered any more.
        void supersede() {
            // If OK was already pressed, self is empty and the pointer locked by showLogin() keeps
            // this object alive instead.
            auto keep = self;
            self.reset();
            if (post) post->cancel();
            if (auto a = alert.lock()) a->dismissWithClickedButtonIndex(a->cancelButtonIndex(), false);
        }
    };

    // What the login dialog's failure says, in the user's language.
    static std::string loginFailureText(int code) {
        // Codes without a text of their own, HTTP statuses among them, get the general failure
        // message.
        switch (code) {
            case kSocialErrorInsecureAddress: return localizedString("ID_FB_LOGIN_INSECURE");
            case kSocialErrorRedirected: return localizedString("ID_FB_LOGIN_REDIRECTED");
            case kSocialErrorBadAnswer: return localizedString("ID_FB_LOGIN_BAD_ANSWER");
            case kHttpErrorTimedOut: return localizedString("ID_FB_LOGIN_TIMED_OUT");
            default: return localizedString("ID_FB_LOGIN_FAILED");
        }
    }

    // Weak, so a login that has ended disappears by itself and showLogin() then finds nothing to
    // supersede.
    std::weak_ptr<LoginAlertAnswer> m_login;  // the login asked for last
    // Last, so that it goes first: no transfer outlives the service.
    std::unique_ptr<HttpClient> m_http;
};

}  // namespace

// The service must be owned by a shared_ptr: showLogin() relies on weak_from_this(), which would
// otherwise be empty and turn each OK into a cancel.
std::shared_ptr<SocialNetworkService> makeHttpSocialNetworkService() { return std::make_shared<HttpSocialNetworkService>(); }

}  // namespace plat
