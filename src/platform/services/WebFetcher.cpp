/*
 * Loads the web view's network pages: each fetch becomes an HTTP request whose callbacks share one
 * PageLoad, gathering the status and body until the transfer finishes, fails or grows too large.
 * Whichever of these comes first gives the web view its answer.
 */
#include "platform/services/WebFetcher.h"

#include <memory>
#include <string>
#include <utility>

#include "platform/ui/WebView.h"

namespace plat {

namespace {

// What one page load has gathered so far.
struct PageLoad {
    std::function<void(bool, std::string, WebError)> done;
    std::shared_ptr<HttpTask> task;
    std::string body;
    long status = 0;
    bool answered = false;

    // The first outcome wins. A transfer cancelled for its size may still report an end of its
    // own, and that must not reach done a second time.
    void answer(bool ok, std::string text, WebError error) {
        if (answered) return;
        answered = true;
        done(ok, std::move(text), std::move(error));
    }
};

}  // namespace

void installWebFetcher(HttpClient& client, double deadlineSeconds) {
    HttpClient* http = &client;
    WebView::setFetcher([http, deadlineSeconds](const URLRequest& request,
                                                std::function<void(bool, std::string, WebError)> done) {
        auto load = std::make_shared<PageLoad>();
        load->done = std::move(done);
        HttpRequest r;
        r.url = request.url;
        r.timeoutSeconds = request.timeoutSeconds;
        r.deadlineSeconds = deadlineSeconds;
        HttpCallbacks callbacks;
        callbacks.response = [load](const HttpResponse& response) { load->status = response.statusCode; };
        callbacks.data = [load](std::string_view chunk) {
            if (load->answered) return;
            // Tested before appending, so the body stays within the limit: exactly 8 MiB (8388608
            // bytes) still loads, one byte more fails.
            if (load->body.size() + chunk.size() > kMaxWebPageBytes) {
                // The task is null until start() has returned, so a chunk delivered before then
                // has nothing to cancel.
                if (load->task) load->task->cancel();
                load->answer(false, {}, WebError{"WebErrorDomain", kHttpErrorUnknown, "the page is too large"});
                return;
            }
            load->body.append(chunk);
        };
        callbacks.finished = [load] {
            if (load->status >= 400)
                load->answer(false, {}, WebError{"HTTP", int(load->status), "the server answered " + std::to_string(load->status)});
            else
                load->answer(true, std::move(load->body), {});
        };
        callbacks.failed = [load](const HttpError& e) { load->answer(false, {}, WebError{"WebErrorDomain", e.code, e.message}); };
        load->task = http->start(std::move(r), std::move(callbacks));
    });
}

}  // namespace plat
