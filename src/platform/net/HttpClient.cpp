/*
 * Runs HTTP requests on one worker thread that drives a libcurl multi handle, and reports back by
 * posting steps to a run loop. start() queues a transfer and wakes the worker, which sets up its
 * easy handle, adds it to the multi handle and keeps it until it completes, fails, stalls or is
 * cancelled. libcurl calls the transfer's static functions on the worker; user callbacks run only
 * in steps posted to the loop. The mutex guards the incoming queue alone, while cancelling and
 * completion travel through the atomic flags of HttpTask.
 */
#include "platform/net/HttpClient.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

namespace plat {
namespace {

using SteadyClock = std::chrono::steady_clock;

void globalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool equalsNoCase(std::string_view a, std::string_view b) {
    // The sizes are compared first because std::equal reads as many characters of b as a has. The
    // casts matter: std::tolower is undefined for negative char values.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

bool startsWithNoCase(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && equalsNoCase(s.substr(0, prefix.size()), prefix);
}

// A header line may not carry a line break (it would start a header of its own).
bool isSafeHeaderText(std::string_view s) { return s.find_first_of("\r\n") == std::string_view::npos && s.find('\0') == std::string_view::npos; }

// HTTP statuses such as 404 never come here, since libcurl counts them as successful transfers. An
// exceeded body bound would arrive as a write error and map to kHttpErrorUnknown, so run() tests
// tooLarge first.
int errorCodeFor(CURLcode c) {
    switch (c) {
        case CURLE_OPERATION_TIMEDOUT: return kHttpErrorTimedOut;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY: return kHttpErrorCannotFindHost;
        case CURLE_COULDNT_CONNECT: return kHttpErrorCannotConnect;
        case CURLE_URL_MALFORMAT: return kHttpErrorBadUrl;
        case CURLE_UNSUPPORTED_PROTOCOL: return kHttpErrorUnsupportedUrl;
        case CURLE_TOO_MANY_REDIRECTS: return kHttpErrorTooManyRedirects;
        case CURLE_PEER_FAILED_VERIFICATION: return kHttpErrorServerCertificateUntrusted;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS: return kHttpErrorSecureConnectionFailed;
        case CURLE_GOT_NOTHING:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_PARTIAL_FILE:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM: return kHttpErrorConnectionLost;
        default: return kHttpErrorUnknown;
    }
}

}  // namespace

std::string HttpResponse::header(std::string_view name) const {
    for (const auto& h : headers)
        if (equalsNoCase(h.name, name)) return h.value;
    return {};
}

// One request with the libcurl objects made for it. libcurl holds plain pointers to this object,
// to errorText and to the raw body, so the object must stay at its address, with request
// unchanged, until the easy handle is gone. Moving the unique_ptr that owns it leaves the address
// alone.
struct HttpTransfer {
    HttpRequest request;
    std::shared_ptr<HttpCallbacks> callbacks;
    std::shared_ptr<HttpTask> task;
    CURL* easy = nullptr;
    curl_slist* headerList = nullptr;
    curl_mime* mime = nullptr;
    std::vector<HttpHeader> responseHeaders;
    bool responsePosted = false;
    std::uint64_t bodyBytes = 0;  // of the current response
    bool tooLarge = false;        // the body went past the request's bound
    SteadyClock::time_point started = SteadyClock::now();
    SteadyClock::time_point lastActivity = started;
    // -1 is no possible count, so the first progress call registers as activity even at zero
    // bytes.
    curl_off_t lastSent = -1, lastReceived = -1;
    char errorText[CURL_ERROR_SIZE] = {};
    RunLoop* loop = nullptr;

    ~HttpTransfer() {
        // The easy handle goes first, because it still refers to the header list and the mime
        // body. It must already be out of the multi handle, which Worker::remove and ~Worker see
        // to.
        if (easy) curl_easy_cleanup(easy);
        if (headerList) curl_slist_free_all(headerList);
        if (mime) curl_mime_free(mime);
        // The callbacks often hold a screen alive: they are let go on the loop's thread, never
        // on the worker (whose copy may be the last one, as after a cancel).
        if (loop && callbacks) loop->post([cbs = std::move(callbacks)]() mutable { cbs.reset(); });
    }

    // Hands one step to the loop; it is dropped there if the request was cancelled meanwhile.
    template <class F>
    void deliver(F&& step) {
        // The step takes its own shares of the task and the callbacks, so it can run after this
        // transfer has been destroyed. A step must therefore not capture this.
        loop->post([task = task, cbs = callbacks, step = std::forward<F>(step)]() mutable {
            if (task->isCancelled()) return;
            step(*task, *cbs);
        });
    }

    void postResponse() {
        // Called for each accepted body chunk and again at a successful end, so an answer without
        // a body still gets its response callback, and gets it once.
        if (responsePosted) return;
        responsePosted = true;
        HttpResponse r;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &r.statusCode);
        char* effective = nullptr;
        if (curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective) r.url = effective;
        r.headers = responseHeaders;
        deliver([r = std::move(r)](HttpTask&, HttpCallbacks& cb) {
            if (cb.response) cb.response(r);
        });
    }

    void postFinished() {
        postResponse();
        deliver([](HttpTask& t, HttpCallbacks& cb) {
            t.m_done.store(true);
            if (cb.finished) cb.finished();
        });
    }

    // Posts no response first: when a transfer breaks before its first body byte, failed comes
    // without a response callback ahead of it.
    void postFailure(int code, std::string message) {
        deliver([e = HttpError{code, std::move(message)}](HttpTask& t, HttpCallbacks& cb) {
            t.m_done.store(true);
            if (cb.failed) cb.failed(e);
        });
    }

    static std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* self) {
        auto* t = static_cast<HttpTransfer*>(self);
        const std::size_t n = size * count;
        t->lastActivity = SteadyClock::now();
        if (t->task->isCancelled()) return 0;
        std::string_view line(data, n);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
        if (startsWithNoCase(line, "HTTP/")) {
            t->responseHeaders.clear();  // a new response (after a redirect or "100 Continue")
            t->bodyBytes = 0;
        } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
            // "Content-Type: text/html" gives the name "Content-Type" and the value "text/html".
            // The blank line that ends the headers has no colon and is skipped.
            std::string_view value = line.substr(colon + 1);
            while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
            t->responseHeaders.push_back({std::string(line.substr(0, colon)), std::string(value)});
        }
        return n;
    }

    static std::size_t onData(char* data, std::size_t size, std::size_t count, void* self) {
        auto* t = static_cast<HttpTransfer*>(self);
        const std::size_t n = size * count;
        t->lastActivity = SteadyClock::now();
        if (t->task->isCancelled()) return 0;  // ends the transfer
        // Past the bound the transfer ends at once: an endless answer costs no more than that.
        const std::uint64_t cap = t->request.maxResponseBytes;
        // Subtracting instead of adding keeps the test from overflowing, and the first half keeps
        // the subtraction from wrapping. With a cap of 10 and 8 bytes so far, a chunk of 2 passes;
        // a chunk of 3 is dropped whole, so what is delivered never exceeds the cap.
        if (cap > 0 && (t->bodyBytes > cap || n > cap - t->bodyBytes)) {
            t->tooLarge = true;
            return 0;
        }
        t->bodyBytes += n;
        t->postResponse();
        t->deliver([chunk = std::string(data, n)](HttpTask&, HttpCallbacks& cb) {
            if (cb.data) cb.data(chunk);
        });
        return n;
    }

    static int onProgress(void* self, curl_off_t, curl_off_t received, curl_off_t sendTotal, curl_off_t sent) {
        auto* t = static_cast<HttpTransfer*>(self);
        // libcurl also calls this while no bytes move, so a cancel is noticed on a silent
        // connection. A nonzero return aborts the transfer.
        if (t->task->isCancelled()) return 1;
        // Only a changed count is activity. Refreshing the clock on each call would keep a stalled
        // transfer from ever timing out.
        if (received != t->lastReceived) {
            t->lastReceived = received;
            t->lastActivity = SteadyClock::now();
        }
        if (sent != t->lastSent) {
            t->lastSent = sent;
            t->lastActivity = SteadyClock::now();
            if (sendTotal > 0 && t->callbacks->uploadProgress) {
                t->deliver([s = std::uint64_t(sent), total = std::uint64_t(sendTotal)](HttpTask&, HttpCallbacks& cb) {
                    if (cb.uploadProgress) cb.uploadProgress(s, total);
                });
            }
        }
        return 0;
    }

    // Sets the handle up; gives the failure to report when the request cannot be made at all.
    std::optional<HttpError> prepare() {
        if (!startsWithNoCase(request.url, "http://") && !startsWithNoCase(request.url, "https://"))
            return HttpError{kHttpErrorUnsupportedUrl, "only http and https addresses are requested"};
        // A colon in a name would move the border between name and value once the two are joined
        // below.
        for (const auto& h : request.headers)
            if (h.name.empty() || !isSafeHeaderText(h.name) || !isSafeHeaderText(h.value) ||
                h.name.find(':') != std::string::npos)
                return HttpError{kHttpErrorBadUrl, "invalid request header"};
        if (!isSafeHeaderText(request.contentType) || !isSafeHeaderText(request.userAgent) ||
            !isSafeHeaderText(request.method) || request.method.empty())
            return HttpError{kHttpErrorBadUrl, "invalid request"};
        easy = curl_easy_init();
        if (!easy) return HttpError{kHttpErrorBadUrl, "cannot start a transfer"};
        curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        // Without this libcurl may use signals for time-outs, which does not suit a program with
        // several threads.
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
        if (!request.trustedCertificatesFile.empty())
            curl_easy_setopt(easy, CURLOPT_CAINFO, request.trustedCertificatesFile.c_str());
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, request.followRedirects ? 1L : 0L);
        curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorText);
        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &HttpTransfer::onHeader);
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &HttpTransfer::onData);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
        curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &HttpTransfer::onProgress);
        curl_easy_setopt(easy, CURLOPT_XFERINFODATA, this);
        curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
        // This bounds the connecting phase; timeUp() watches the whole transfer. The value becomes
        // whole milliseconds, 0.25 s giving 250. The ceiling of 1.0e6 s keeps the product within a
        // 32-bit long. The floor of 1 is needed because 0 would select libcurl's default: 0.0001 s
        // comes out as 0 and is raised to 1.
        if (request.timeoutSeconds > 0)  // 0: no time-out of ours (libcurl's connect limit stays)
            curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                             std::max(1L, long(std::min(request.timeoutSeconds, 1.0e6) * 1000 + 0.5)));
        if (!request.userAgent.empty()) curl_easy_setopt(easy, CURLOPT_USERAGENT, request.userAgent.c_str());
        if (!request.username.empty() || !request.password.empty()) {
            curl_easy_setopt(easy, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
            curl_easy_setopt(easy, CURLOPT_USERNAME, request.username.c_str());
            curl_easy_setopt(easy, CURLOPT_PASSWORD, request.password.c_str());
        }

        for (const auto& h : request.headers) headerList = curl_slist_append(headerList, (h.name + ": " + h.value).c_str());
        // No "Expect: 100-continue" round trip before a body.
        headerList = curl_slist_append(headerList, "Expect:");

        const bool hasBody = !request.multipart.empty() || !request.body.empty() || request.method == "POST" ||
                             request.method == "PUT";
        // Parts win over a raw body. contentType is then unused, because libcurl writes the
        // multipart type with its boundary itself.
        if (!request.multipart.empty()) {
            mime = curl_mime_init(easy);
            for (const auto& p : request.multipart) {
                curl_mimepart* part = curl_mime_addpart(mime);
                curl_mime_name(part, p.name.c_str());
                curl_mime_data(part, p.data.data(), p.data.size());
                if (!p.contentType.empty()) curl_mime_type(part, p.contentType.c_str());
                if (!p.fileName.empty()) curl_mime_filename(part, p.fileName.c_str());
            }
            curl_easy_setopt(easy, CURLOPT_MIMEPOST, mime);
        } else if (hasBody) {
            // The size is given because the body may contain NUL bytes. CURLOPT_POSTFIELDS does
            // not copy, so request.body has to stay as it is until the transfer ends.
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body.size()));
            curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.data());
            if (!request.contentType.empty())
                headerList = curl_slist_append(headerList, ("Content-Type: " + request.contentType).c_str());
        }
        // A POST needs nothing here, as the body options above already selected it. Where
        // CUSTOMREQUEST is used it replaces just the method word: a PUT with the body "abc" is
        // sent like a POST of "abc" that says PUT.
        if (request.method == "HEAD") {
            curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
        } else if (!hasBody && request.method == "GET") {
            curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
        } else if (request.method != "POST" || !hasBody) {
            curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
        }
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headerList);
        // Both clocks start here, so time spent in the queue does not count against the limits.
        started = lastActivity = SteadyClock::now();
        return std::nullopt;
    }

    // Why the request has run out of time, or nothing.
    const char* timeUp(SteadyClock::time_point now) const {
        // lastActivity moves with header lines, chunks and changed byte counts; started does not.
        // With a time-out of 60 and a deadline of 300, a server sending one byte every 10 seconds
        // passes this test each time and is stopped by the next one after 300 seconds.
        if (request.timeoutSeconds > 0 && now - lastActivity > std::chrono::duration<double>(request.timeoutSeconds))
            return "the request timed out";
        if (request.deadlineSeconds > 0 && now - started > std::chrono::duration<double>(request.deadlineSeconds))
            return "the request took too long";
        return nullptr;
    }
};

// The thread and what it works on. multi and active belong to the worker thread until it is
// joined; other threads may touch incoming under the mutex, set stopping and call
// curl_multi_wakeup.
struct HttpClient::Worker {
    RunLoop& loop;
    CURLM* multi = nullptr;
    std::mutex mutex;
    std::deque<std::unique_ptr<HttpTransfer>> incoming;
    std::vector<std::unique_ptr<HttpTransfer>> active;
    std::atomic<bool> stopping{false};
    std::thread thread;

    explicit Worker(RunLoop& l) : loop(l) {
        globalInit();
        multi = curl_multi_init();
        thread = std::thread([this] { run(); });
    }

    // The wakeup spares the join a wait of up to a second in the poll, and only after the join may
    // this thread touch active. Tasks are cancelled so that steps already posted to the loop do
    // nothing when they run. Destroying the transfers posts to the loop, which therefore has to
    // outlive the client. The multi handle goes last, after its easy handles.
    ~Worker() {
        stopping.store(true);
        curl_multi_wakeup(multi);
        thread.join();
        for (auto& t : active) {
            curl_multi_remove_handle(multi, t->easy);
            t->task->cancel();
        }
        active.clear();
        for (auto& t : incoming) t->task->cancel();
        incoming.clear();
        curl_multi_cleanup(multi);
    }

    // The easy handle has to leave the multi handle before erase destroys the transfer and cleans
    // it up. References to the transfer are dead afterwards, and later entries move down by one.
    void remove(std::size_t i) {
        curl_multi_remove_handle(multi, active[i]->easy);
        active.erase(active.begin() + static_cast<std::ptrdiff_t>(i));
    }

    void run() {
        while (!stopping.load()) {
            {
                // Swapping the queue out keeps the lock short: start() never waits for prepare().
                // Transfers that are cancelled or refused stay in fresh and are destroyed with it.
                std::deque<std::unique_ptr<HttpTransfer>> fresh;
                {
                    std::lock_guard lock(mutex);
                    fresh.swap(incoming);
                }
                for (auto& t : fresh) {
                    if (t->task->isCancelled()) continue;
                    if (std::optional<HttpError> refusal = t->prepare()) {
                        // The refusal travels through the loop too, so failed is never called from
                        // inside start().
                        t->postFailure(refusal->code, std::move(refusal->message));
                        continue;
                    }
                    curl_multi_add_handle(multi, t->easy);
                    active.push_back(std::move(t));
                }
            }
            int running = 0;
            curl_multi_perform(multi, &running);
            int left = 0;
            while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
                if (msg->msg != CURLMSG_DONE) continue;
                auto it = std::find_if(active.begin(), active.end(), [&](auto& t) { return t->easy == msg->easy_handle; });
                if (it == active.end()) continue;
                HttpTransfer& t = **it;
                // Copied now, because msg is no longer valid once the handle has been removed.
                const CURLcode code = msg->data.result;
                if (!t.task->isCancelled()) {
                    if (t.tooLarge) {
                        t.postFailure(kHttpErrorDataLengthExceedsMaximum, "the answer is larger than " +
                                                                              std::to_string(t.request.maxResponseBytes) +
                                                                              " bytes");
                    } else if (code == CURLE_OK) {
                        // Any HTTP status ends here, 500 as well; the receiver judges it by
                        // statusCode.
                        t.postFinished();
                    } else {
                        std::string text = t.errorText[0] ? std::string(t.errorText) : curl_easy_strerror(code);
                        t.postFailure(errorCodeFor(code), text);
                    }
                }
                remove(static_cast<std::size_t>(it - active.begin()));
            }
            // Cancelled requests end at once; stalled or overlong ones end with a time-out.
            const auto now = SteadyClock::now();
            // Backwards, so that remove(i) shifts only entries already looked at.
            for (std::size_t i = active.size(); i-- > 0;) {
                HttpTransfer& t = *active[i];
                if (t.task->isCancelled()) {
                    remove(i);
                } else if (const char* why = t.timeUp(now)) {
                    t.postFailure(kHttpErrorTimedOut, why);
                    remove(i);
                }
            }
            // New requests and the end of the client wake the poll; running ones are looked at
            // often enough to notice a cancel or a stall quickly.
            curl_multi_poll(multi, nullptr, 0, active.empty() ? 1000 : 50, nullptr);
        }
    }
};

HttpClient::HttpClient(RunLoop& loop) : m(std::make_unique<Worker>(loop)) {}
HttpClient::~HttpClient() = default;

HttpClient& HttpClient::shared() {
    // Never deleted, so no destructor joins the worker during static destruction at exit.
    static HttpClient* client = new HttpClient(RunLoop::main());
    return *client;
}

std::shared_ptr<HttpTask> HttpClient::start(HttpRequest request, HttpCallbacks callbacks) {
    auto t = std::make_unique<HttpTransfer>();
    t->request = std::move(request);
    t->callbacks = std::make_shared<HttpCallbacks>(std::move(callbacks));
    t->task = std::make_shared<HttpTask>();
    t->loop = &m->loop;
    auto task = t->task;
    {
        std::lock_guard lock(m->mutex);
        // From here on the worker may take the transfer, so its fields are set before and task has
        // been copied out.
        m->incoming.push_back(std::move(t));
    }
    // An idle worker polls for up to a second. The wakeup cuts that short, and it is not lost if
    // the poll has yet to begin.
    curl_multi_wakeup(m->multi);
    return task;
}

}  // namespace plat
