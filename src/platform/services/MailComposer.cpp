#include "platform/services/MailComposer.h"

#include <atomic>
#include <mutex>

#include "platform/base/Files.h"
#include "platform/base/RunLoop.h"
#include "platform/base/UrlOpener.h"

namespace plat {

namespace {
std::mutex g_handlerMutex;
MailComposer::Handler g_handler;
std::atomic<bool> g_available{true};

std::string percentEscape(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                                c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved) {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// Only the last part of a name given by the caller, never a path.
std::string safeFileName(const std::string& name) {
    std::string base = name.substr(name.find_last_of('/') == std::string::npos ? 0 : name.find_last_of('/') + 1);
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
        std::lock_guard lock(g_handlerMutex);
        handler = g_handler;
    }
    std::string error;
    const MailComposeResult result =
        handler ? handler(m_message, &error) : sendWithDesktopMailProgram(m_message, &error);
    auto self = shared_from_this();
    postToMain([self, result, error] {
        if (auto d = self->mailComposeDelegate.lock()) d->mailComposeControllerDidFinishWithResult(self.get(), result, error);
    });
}

std::string mailtoAddress(const MailMessage& message) {
    std::string url = "mailto:";
    for (std::size_t i = 0; i < message.toRecipients.size(); ++i) {
        if (i) url += ',';
        url += percentEscape(message.toRecipients[i]);
    }
    std::string query;
    if (!message.subject.empty()) query += "subject=" + percentEscape(message.subject);
    if (!message.body.empty()) query += std::string(query.empty() ? "" : "&") + "body=" + percentEscape(message.body);
    if (!query.empty()) url += "?" + query;
    return url;
}

MailComposeResult sendWithDesktopMailProgram(MailMessage& message, std::string* error) {
    for (MailAttachment& a : message.attachments) {
        const std::string folder = temporaryDirectoryPath();
        if (folder.empty()) {
            if (error) *error = "no private temporary folder";
            return MailComposeResult::Failed;
        }
        const std::string path = folder + safeFileName(a.fileName);
        if (!writeFileAtomically(path, a.data, FileAccess::UserData, error)) return MailComposeResult::Failed;
        a.savedPath = path;
    }
    if (!openUrl(mailtoAddress(message))) {
        if (error) *error = "the mail program could not be started";
        return MailComposeResult::Failed;
    }
    return MailComposeResult::Sent;
}

}  // namespace plat
