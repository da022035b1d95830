/*
 * Hands a composed mail to an installed handler or to the desktop's xdg-email, and brings the
 * result back to the delegate on the main loop. The desktop path saves the attachments below a
 * folder named after this process, spawns xdg-email with them and waits for its end on a detached
 * thread. The run's folder is made on first need and shared by its mails, while a later start
 * deletes the folders of processes that are gone. The handler and the availability are
 * process-wide state, the first guarded by a mutex and the second atomic.
 */
#include "platform/services/MailComposer.h"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

#include "platform/base/Files.h"
#include "platform/base/RunLoop.h"
#include "platform/net/Url.h"

extern char** environ;

namespace plat {

namespace {
std::mutex g_handlerMutex;
MailComposer::Handler g_handler;
std::atomic<bool> g_available{true};

// Used both to name a run's folder and to recognise old ones, so folders made under another prefix
// would never be removed.
constexpr const char* kRunFolderPrefix = "run-";

// A relative or empty XDG_CACHE_HOME is ignored in favour of ~/.cache; a value of /var/c gives
// /var/c/ombrix/mail.
std::filesystem::path mailFolderBase() {
    const char* cache = std::getenv("XDG_CACHE_HOME");
    std::filesystem::path base =
        cache && cache[0] == '/' ? std::filesystem::path(cache) : homeDirectory() / ".cache";
    return base / "ombrix" / "mail";
}

// An empty text means success, and the waiting thread tells Sent from Failed by that alone, so
// every failure must return some words. A process ended by a signal has no exit status, hence the
// check before WEXITSTATUS.
std::string exitMessage(int status) {
    if (!WIFEXITED(status)) return "xdg-email was stopped before it handed the mail over";
    switch (WEXITSTATUS(status)) {
        case 0: return {};
        case 1: return "xdg-email refused its arguments";
        case 2: return "xdg-email did not find the attachment";
        case 3: return "xdg-email found no mail program";
        case 4: return "the mail program could not take the mail";
        case 5: return "xdg-email may not read the attachment";
        default: return "xdg-email failed with status " + std::to_string(WEXITSTATUS(status));
    }
}

// Only the last part of a name given by the caller, never a path.
std::string safeFileName(const std::string& name) {
    std::string base = name.substr(name.find_last_of('/') == std::string::npos ? 0 : name.find_last_of('/') + 1);
    // "photos/" leaves nothing after its slash, and "." or ".." would name a folder instead of a
    // file inside it.
    if (base.empty() || base == "." || base == "..") base = "attachment";
    return base;
}
}  // namespace

bool MailComposer::canSendMail() { return g_available.load(); }

void MailComposer::setHandler(Handler handler) {
    std::lock_guard lock(g_handlerMutex);
    g_handler = std::move(handler);
}

void MailComposer::setAvailable(bool available) { g_available.store(available); }

void MailComposer::addAttachmentData(std::vector<std::uint8_t> data, std::string mimeType, std::string fileName) {
    m_message.attachments.push_back({std::move(data), std::move(mimeType), std::move(fileName), {}});
}

void MailComposer::present() {
    Handler handler;
    {
        // The handler is copied under the lock and called after its release, so it may itself call
        // setHandler() without a deadlock.
        std::lock_guard lock(g_handlerMutex);
        handler = g_handler;
    }
    // Keeps the composer alive until the delegate has been told, which requires that a shared_ptr
    // already owns it.
    auto self = shared_from_this();
    // The desktop path calls this from its waiting thread, so the delegate is locked and called
    // only inside the posted task.
    auto finish = [self](MailComposeResult result, const std::string& error) {
        postToMain([self, result, error] {
            if (auto d = self->mailComposeDelegate.lock())
                d->mailComposeControllerDidFinishWithResult(self.get(), result, error);
        });
    };
    if (handler) {
        std::string error;
        const MailComposeResult result = handler(m_message, &error);
        finish(result, error);
    } else {
        handToDesktopMailProgram(m_message, finish);
    }
}

// Each value is encoded on its own and the separators are added afterwards, so a comma or & that
// splits fields cannot be confused with one in the text. A body without a subject follows the ?
// directly.
std::string mailtoAddress(const MailMessage& message) {
    std::string url = "mailto:";
    for (std::size_t i = 0; i < message.toRecipients.size(); ++i) {
        if (i) url += ',';
        url += percentEncode(message.toRecipients[i]);
    }
    std::string query;
    if (!message.subject.empty()) query += "subject=" + percentEncode(message.subject);
    if (!message.body.empty())
        query += std::string(query.empty() ? "" : "&") + "body=" + percentEncode(message.body);
    if (!query.empty()) url += "?" + query;
    return url;
}

std::string mailAttachmentFolder() {
    static std::mutex mutex;
    static std::string folder;
    std::lock_guard lock(mutex);
    // Checked on every call because the cache may be emptied while the program runs; a new folder
    // is then made.
    if (folder.empty() || !std::filesystem::is_directory(folder)) {
        folder.clear();
        const std::filesystem::path base = mailFolderBase();
        std::error_code ec;
        std::filesystem::create_directories(base, ec);
        ::chmod(base.c_str(), 0700);
        // The run's process id in the name tells a later start whether the run has ended.
        std::string templ = (base / (kRunFolderPrefix + std::to_string(::getpid()) + "-XXXXXX")).string();
        // mkdtemp replaces the X's in place and opens the folder to this user only. On failure the
        // folder stays empty, and the next call tries again.
        if (::mkdtemp(templ.data())) folder = templ + "/";
    }
    return folder;
}

void removeMailAttachmentsOfEndedRuns() {
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator(mailFolderBase(), ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        std::error_code entryError;
        if (name.rfind(kRunFolderPrefix, 0) != 0 || it->is_symlink(entryError)) continue;
        // Parsing stops at the second dash: "run-4711-ab12cd" gives 4711. A name without a number
        // gives 0, which counts as ended.
        const long pid = std::strtol(name.c_str() + std::char_traits<char>::length(kRunFolderPrefix), nullptr, 10);
        // Signal 0 only asks whether the process exists, and EPERM means it does but belongs to
        // another user. The test for pid > 0 comes first because kill() takes 0 and negative
        // numbers as process groups.
        const bool running = pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno == EPERM);
        if (running) continue;
        std::filesystem::remove_all(it->path(), entryError);
    }
}

void handToDesktopMailProgram(MailMessage& message,
                              std::function<void(MailComposeResult, const std::string& error)> done) {
    // Holds done by reference, so it may be used only until done is moved into the waiting thread.
    auto fail = [&](const std::string& why) { done(MailComposeResult::Failed, why); };
    std::vector<std::string> args{"xdg-email", "--utf8"};
    if (!message.subject.empty()) args.insert(args.end(), {"--subject", message.subject});
    if (!message.body.empty()) args.insert(args.end(), {"--body", message.body});
    // Each mail has a folder of its own in the run's: a mail program that reads the attachment
    // only when the mail goes out must find this mail's photo, not a later one of the same name.
    std::string folder;
    for (MailAttachment& a : message.attachments) {
        if (folder.empty()) {
            std::string templ = mailAttachmentFolder();
            if (templ.empty()) return fail("no folder for the attachment");
            templ += "mail-XXXXXX";
            if (!::mkdtemp(templ.data())) return fail("no folder for the attachment");
            folder = templ + "/";
        }
        const std::string path = folder + safeFileName(a.fileName);
        std::string error;
        if (!writeFileAtomically(path, a.data, FileAccess::UserData, &error)) return fail(error);
        a.savedPath = path;
        args.insert(args.end(), {"--attach", path});
    }
    // Recipients as mailto addresses: never read as an option, whatever they start with.
    for (const std::string& to : message.toRecipients) {
        MailMessage one;
        one.toRecipients = {to};
        args.push_back(mailtoAddress(one));
    }
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawnp returns the error number itself; errno is not the place to look.
    if (const int e = ::posix_spawnp(&pid, "xdg-email", nullptr, nullptr, argv.data(), environ); e != 0)
        return fail(e == ENOENT ? "xdg-email is not installed (it comes with xdg-utils)"
                                : std::string("xdg-email cannot be started: ") + std::strerror(e));
    // The result is what xdg-email answers, however long the mail program keeps it waiting.
    std::thread([pid, done = std::move(done)] {
        int status = 0;
        pid_t ended;
        // A signal can interrupt the wait, which is then taken up again. Waiting also reaps the
        // child, so no zombie is left behind.
        while ((ended = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
        }
        if (ended != pid) return done(MailComposeResult::Failed, "the end of xdg-email was not seen");
        const std::string why = exitMessage(status);
        done(why.empty() ? MailComposeResult::Sent : MailComposeResult::Failed, why);
    }).detach();
}

}  // namespace plat
