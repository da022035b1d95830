/*
 * Checks an address and then either hands it to the installed observer or starts xdg-open on it as
 * a child process. The check comes first, so a refused address reaches neither. The observer is
 * shared between threads behind one mutex.
 */
#include "platform/base/UrlOpener.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cctype>
#include <cerrno>
#include <mutex>
#include <thread>
#include <vector>

extern char** environ;

namespace plat {
namespace {

std::mutex g_mutex;
std::function<void(const std::string&)> g_observer;

// Only `s` is folded to lower case, so `prefix` must already be lower case or it can never match.
bool startsWithNoCase(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
    return true;
}

}  // namespace

bool isOpenableUrl(std::string_view url) {
    if (url.empty() || url.size() > 8192) return false;
    // No control characters or spaces: a real address has them percent-escaped.
    for (unsigned char c : url)
        if (c <= 0x20 || c == 0x7F) return false;
    if (startsWithNoCase(url, "http://") || startsWithNoCase(url, "https://"))
        return url.size() > (url[4] == ':' ? 7u : 8u);
    return startsWithNoCase(url, "mailto:");
}

bool openUrl(std::string_view url) {
    if (!isOpenableUrl(url)) return false;
    std::string address(url);
    std::function<void(const std::string&)> observer;
    {
        // The observer is copied under the lock and called after it, so it may itself call
        // setUrlOpenObserver without a deadlock.
        std::lock_guard lock(g_mutex);
        observer = g_observer;
    }
    if (observer) {
        observer(address);
        return true;
    }
    std::string program = "xdg-open";
    std::vector<char*> argv{program.data(), address.data(), nullptr};
    pid_t pid = 0;
    if (::posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv.data(), environ) != 0) return false;
    // Reap the handler when it ends so that no zombie is left; nobody waits for it.
    std::thread([pid] {
        int status = 0;
        // A signal can interrupt the wait before the child has ended, so EINTR tries again.
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}

void setUrlOpenObserver(std::function<void(const std::string&)> observer) {
    std::lock_guard lock(g_mutex);
    g_observer = std::move(observer);
}

}  // namespace plat
