#pragma once
// Network pages for the web view: installs the WebView fetcher that loads http and https
// addresses through an HTTP client. The page arrives on the client's run loop, which must be
// the main loop the web view lives on.
#include <cstddef>

#include "platform/net/HttpClient.h"

namespace plat {

// Pages larger than this fail instead of filling memory.
inline constexpr std::size_t kMaxWebPageBytes = std::size_t(8) << 20;
// A page not over within this long fails, however steadily its bytes trickle in.
inline constexpr double kWebPageDeadlineSeconds = 120;

// From now on the web view fetches network addresses through the client, which must stay alive
// while it is installed (the program's shared client always does). An answer of status 400 or
// above is a failure of domain "HTTP" with the status as its code; a transfer failure keeps the
// client's error code. A page that takes longer than the deadline (seconds) fails with
// kHttpErrorTimedOut.
void installWebFetcher(HttpClient& client = HttpClient::shared(), double deadlineSeconds = kWebPageDeadlineSeconds);

}  // namespace plat
