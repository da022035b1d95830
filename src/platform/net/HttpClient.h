#pragma once
// Asynchronous HTTP(S) requests. Transfers run over libcurl on one background thread per
// client; every callback is handed to the client's run loop (the main loop unless told
// otherwise), in the order response, data chunks..., then finished or failed. Upload progress
// comes as the body goes out.
//
// Certificates and host names are always verified; only http and https are spoken, also on
// redirects. Nothing of a request (addresses, headers, bodies, credentials) is ever logged.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/RunLoop.h"

namespace plat {

struct HttpHeader {
    std::string name, value;
};

// One part of a multipart/form-data body. A part with a file name is sent as a file.
struct MultipartPart {
    std::string name;
    std::string data;
    std::string contentType;  // empty: none sent
    std::string fileName;     // empty: a plain field
};

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    std::vector<HttpHeader> headers;
    // A raw body (with its type), or a multipart body when parts are given.
    std::string body;
    std::string contentType;
    std::vector<MultipartPart> multipart;
    // The request fails with kHttpErrorTimedOut when no byte moves for this long (0: never),
    // and when it is not over within the deadline, however steadily bytes move (0: none).
    double timeoutSeconds = 60;
    double deadlineSeconds = 0;
    // An answer body longer than this ends the transfer with kHttpErrorDataLengthExceedsMaximum
    // (0: no bound). Bytes beyond it are neither delivered nor fetched.
    std::uint64_t maxResponseBytes = 0;
    bool followRedirects = true;
    std::string userAgent;
    // HTTP basic credentials (sent only to the host of the address, not across redirects).
    std::string username, password;
    // A PEM file of the certificate authorities to trust instead of the system's (a private
    // server); verification stays on.
    std::string trustedCertificatesFile;
};

struct HttpResponse {
    long statusCode = 0;
    std::vector<HttpHeader> headers;
    std::string url;  // the address that answered, after redirects
    // The first header of that name (any case), or "".
    std::string header(std::string_view name) const;
};

// Error codes, numbered as the phone platform's URL loading numbers them.
enum HttpErrorCode : int {
    kHttpErrorUnknown = -1,
    kHttpErrorCancelled = -999,
    kHttpErrorBadUrl = -1000,
    kHttpErrorTimedOut = -1001,
    kHttpErrorUnsupportedUrl = -1002,
    kHttpErrorCannotFindHost = -1003,
    kHttpErrorCannotConnect = -1004,
    kHttpErrorConnectionLost = -1005,
    kHttpErrorTooManyRedirects = -1007,
    kHttpErrorDataLengthExceedsMaximum = -1103,
    kHttpErrorSecureConnectionFailed = -1200,
    kHttpErrorServerCertificateUntrusted = -1202,
};

struct HttpError {
    int code = kHttpErrorUnknown;
    std::string message;
};

struct HttpCallbacks {
    std::function<void(const HttpResponse&)> response;
    std::function<void(std::string_view chunk)> data;
    std::function<void(std::uint64_t sent, std::uint64_t total)> uploadProgress;
    std::function<void()> finished;
    std::function<void(const HttpError&)> failed;
};

// A running request. After cancel() no callback of it runs any more.
class HttpTask {
public:
    void cancel() { m_cancelled.store(true); }
    bool isCancelled() const { return m_cancelled.load(); }
    // Finished, failed or cancelled, as seen on the loop's thread.
    bool isDone() const { return m_done.load() || m_cancelled.load(); }

private:
    friend struct HttpTransfer;
    std::atomic<bool> m_cancelled{false};
    std::atomic<bool> m_done{false};
};

class HttpClient {
public:
    explicit HttpClient(RunLoop& loop = RunLoop::main());
    // Ends every running request (no more callbacks, the connections closed) and the
    // background thread.
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // The program's client on the main loop.
    static HttpClient& shared();

    std::shared_ptr<HttpTask> start(HttpRequest request, HttpCallbacks callbacks);

private:
    struct Worker;
    std::unique_ptr<Worker> m;
};

}  // namespace plat
