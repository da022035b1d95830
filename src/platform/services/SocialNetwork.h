#pragma once
// The social-network client: one application session (application key and secret), its login
// stored across runs, REST method calls with an optional picture, and the login and permission
// dialogs. The wire is a SocialNetworkService: over HTTPS to the addresses of the bundle's
// "SocialNetwork.json" by default, a fake in tests. A login's access token is kept only in the
// credential store (SocialTokenVault), never in a file or a log. Main thread only.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "platform/graphics/Image.h"
#include "platform/keychain/CredentialStore.h"
#include "platform/ui/Alert.h"

namespace plat {

struct SocialNetworkConfig {
    std::string apiKey;
    std::string apiSecret;
    // REST calls: a form post of the method, the key, the token and the parameters.
    std::string restUrl = "https://api.facebook.com/restserver.php";
    // Login: a form post of the key and the user's account and password, answered by
    // {"uid": <number>, "access_token": "<text>"}.
    std::string loginUrl = "https://login.facebook.com/login.php";
    // Permission page opened in the user's browser with "?api_key=<key>&ext_perm=<name>".
    std::string permissionUrl = "https://www.facebook.com/authorize.php";
    // Tokens go only over TLS; with this on, plain http to a loopback address is allowed too.
    bool allowInsecureLoopback = false;
    std::string trustedCertificatesFile;
    // A request fails when no byte moves for the time-out, and when it is not over by the
    // deadline however slowly bytes keep coming.
    double requestTimeoutSeconds = 60;
    double requestDeadlineSeconds = 180;
};

// Codes of failures that are the client's own (HTTP statuses and transfer errors keep theirs).
enum SocialErrorCode : int {
    kSocialErrorInsecureAddress = -4001,  // the address would take a secret off TLS or elsewhere
    kSocialErrorRedirected = -4002,       // the service sent the request to another address
    kSocialErrorBadAnswer = -4003,        // an answer that cannot be read
};

// The bundle's "SocialNetwork.json" over the defaults; a broken file gives the defaults.
[[nodiscard]] SocialNetworkConfig loadSocialNetworkConfig(std::string* error = nullptr);
[[nodiscard]] bool parseSocialNetworkConfig(const std::string& json, SocialNetworkConfig* config,
                                            std::string* error = nullptr);
// Whether a token may be sent to the address under the configuration (https, or loopback http
// when allowed); an address with user information is refused.
bool isAllowedSocialAddress(const SocialNetworkConfig& config, const std::string& url);

struct SocialError {
    int code = 0;
    std::string localizedDescription;
};

struct SocialLogin {
    std::uint64_t uid = 0;
    std::string accessToken;
};

// Where the stored login lives.
class SocialTokenVault {
public:
    virtual ~SocialTokenVault() = default;
    virtual CredentialResult read() = 0;
    virtual CredentialResult store(const std::string& secret) = 0;
    virtual CredentialResult remove() = 0;
};
// The desktop's credential store, one item for the application key.
std::shared_ptr<SocialTokenVault> makeSocialTokenVault(const std::string& apiKey);

// One login or call in flight; cancel() ends its transfer and drops its answer.
class SocialCall {
public:
    void cancel() {
        m_cancelled = true;
        if (m_onCancel) std::exchange(m_onCancel, nullptr)();
    }
    bool isCancelled() const { return m_cancelled; }
    // What cancel() also stops (the wire's transfer).
    void setOnCancel(std::function<void()> stop) { m_onCancel = std::move(stop); }

private:
    bool m_cancelled = false;
    std::function<void()> m_onCancel;
};

// The wire to the social network. Answers arrive on the main loop.
class SocialNetworkService {
public:
    virtual ~SocialNetworkService() = default;
    using LoginDone = std::function<void(bool ok, const SocialLogin& login, const SocialError& error)>;
    using CallDone = std::function<void(bool ok, const std::string& result, const SocialError& error)>;
    // Asks the user to sign in; cancelled is reported as not ok with code 0 and no text.
    virtual void showLogin(const SocialNetworkConfig& config, LoginDone done) = 0;
    virtual std::shared_ptr<SocialCall> call(const SocialNetworkConfig& config, const std::string& accessToken,
                                             const std::string& method, const std::map<std::string, std::string>& params,
                                             const ImagePtr& picture, CallDone done) = 0;
    // Lets the user grant a permission; done(true) once the page is up.
    virtual void showPermission(const SocialNetworkConfig& config, const std::string& permission,
                                std::function<void(bool ok, const SocialError&)> done) = 0;
};
// Over HTTPS with an HTTP client of its own, whose transfers end when the service is let go.
// The login asks for the account in an alert. Redirects are never followed: a request that
// carries the token or the password goes only to the configured address.
std::shared_ptr<SocialNetworkService> makeHttpSocialNetworkService();

class SocialSession;
class SocialSessionDelegate {
public:
    virtual ~SocialSessionDelegate() = default;
    virtual void sessionDidLogin(SocialSession*, std::uint64_t /*uid*/) {}
    virtual void sessionDidNotLogin(SocialSession*, bool /*cancelled*/) {}
    virtual void sessionDidLogout(SocialSession*) {}
};

class SocialSession : public std::enable_shared_from_this<SocialSession> {
public:
    // The application's session; it becomes the shared one. Without service or vault the
    // defaults (setDefaults, else HTTPS and the credential store) are used.
    static std::shared_ptr<SocialSession> sessionForApplication(SocialNetworkConfig config,
                                                               std::weak_ptr<SocialSessionDelegate> delegate,
                                                               std::shared_ptr<SocialNetworkService> service = nullptr,
                                                               std::shared_ptr<SocialTokenVault> vault = nullptr);
    static std::shared_ptr<SocialSession> session();
    // What sessions made from now on use when not told (tests); nullptr restores the desktop's.
    static void setDefaults(std::shared_ptr<SocialNetworkService> service, std::shared_ptr<SocialTokenVault> vault);

    // A login stored in an earlier run becomes current again; true when there was one.
    bool resume();
    bool isConnected() const { return m_login.has_value(); }
    void logout();
    std::uint64_t uid() const { return m_login ? m_login->uid : 0; }

    // Listeners hear of finished logins and logouts (not owned; remove before going away).
    void addListener(SocialSessionDelegate* listener) { m_listeners.insert(listener); }
    void removeListener(SocialSessionDelegate* listener) { m_listeners.erase(listener); }
    bool hasListener(SocialSessionDelegate* listener) const { return m_listeners.count(listener) != 0; }

    // Used by the login dialog.
    void completeLogin(const SocialLogin& login);
    void cancelLogin(bool cancelled);
    // Each login attempt takes a number; only the answer to the latest one counts.
    std::uint64_t beginLoginAttempt() { return ++m_loginAttempt; }
    bool isCurrentLoginAttempt(std::uint64_t attempt) const { return attempt == m_loginAttempt; }

    const SocialNetworkConfig& config() const { return m_config; }
    SocialNetworkService& service() { return *m_service; }
    const std::string& accessToken() const;

private:
    SocialSession() = default;
    void tellListeners(const std::function<void(SocialSessionDelegate&)>& tell);
    SocialNetworkConfig m_config;
    std::weak_ptr<SocialSessionDelegate> m_delegate;
    std::shared_ptr<SocialNetworkService> m_service;
    std::shared_ptr<SocialTokenVault> m_vault;
    std::optional<SocialLogin> m_login;
    std::set<SocialSessionDelegate*> m_listeners;
    std::uint64_t m_loginAttempt = 0;
};

class SocialRequest;
class SocialRequestDelegate {
public:
    virtual ~SocialRequestDelegate() = default;
    virtual void requestDidLoad(SocialRequest*, const std::string& /*result*/) {}
    virtual void requestDidFailWithError(SocialRequest*, const SocialError&) {}
};

class SocialRequest : public std::enable_shared_from_this<SocialRequest> {
public:
    static std::shared_ptr<SocialRequest> requestWithDelegate(std::weak_ptr<SocialRequestDelegate> delegate,
                                                             std::shared_ptr<SocialSession> session = nullptr);
    // Sends the call; the request keeps itself alive until its answer has been delivered.
    void call(const std::string& method, std::map<std::string, std::string> params, ImagePtr picture = nullptr);
    const std::string& method() const { return m_method; }
    void cancel();

private:
    std::weak_ptr<SocialRequestDelegate> m_delegate;
    std::shared_ptr<SocialSession> m_session;
    std::string m_method;
    std::shared_ptr<SocialCall> m_call;
};

class SocialDialog;
class SocialDialogDelegate {
public:
    virtual ~SocialDialogDelegate() = default;
    virtual void dialogDidSucceed(SocialDialog*) {}
    virtual void dialogDidCancel(SocialDialog*) {}
    virtual void dialogDidFailWithError(SocialDialog*, const SocialError&) {}
};

class SocialDialog : public std::enable_shared_from_this<SocialDialog> {
public:
    virtual ~SocialDialog() = default;
    virtual void show() = 0;
    std::weak_ptr<SocialDialogDelegate> delegate;
};

// Signs the user in to its session. Showing it starts a login attempt of the session; an answer
// that arrives after a later attempt started is dropped without effect.
class SocialLoginDialog : public SocialDialog {
public:
    explicit SocialLoginDialog(std::shared_ptr<SocialSession> session) : m_session(std::move(session)) {}
    void show() override;
    const std::shared_ptr<SocialSession>& session() const { return m_session; }

private:
    std::shared_ptr<SocialSession> m_session;
};

// Asks the user to grant one extended permission.
class SocialPermissionDialog : public SocialDialog {
public:
    SocialPermissionDialog(std::shared_ptr<SocialSession> session, std::string permission)
        : m_session(std::move(session)), m_permission(std::move(permission)) {}
    void show() override;
    const std::string& permission() const { return m_permission; }

private:
    std::shared_ptr<SocialSession> m_session;
    std::string m_permission;
};

}  // namespace plat
