#pragma once
// The mail composer. The desktop has no composer to embed, so a composed mail is handed to the
// user's mail program through the desktop's
//     xdg-email --utf8 [--subject S] [--body B] --attach FILE... mailto:RECIPIENT...
// started with an argument vector (no shell ever sees the mail's texts). Each attachment is
// written under its own name to a folder of this run in the user's cache
// ($XDG_CACHE_HOME/ombrix/mail), where it stays after the program ends, since the mail program
// may read it later; the next start removes the folders of runs that have ended. Its path is in
// MailAttachment::savedPath. Tests install a handler and observe the mail instead.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace plat {

struct MailAttachment {
    std::vector<std::uint8_t> data;
    std::string mimeType;
    std::string fileName;
    std::string savedPath;  // set once the desktop composer has written it
};

struct MailMessage {
    std::vector<std::string> toRecipients;
    std::string subject;
    std::string body;
    bool bodyIsHTML = false;
    std::vector<MailAttachment> attachments;
};

enum class MailComposeResult { Cancelled, Saved, Sent, Failed };

class MailComposer;
class MailComposeDelegate {
public:
    virtual ~MailComposeDelegate() = default;
    virtual void mailComposeControllerDidFinishWithResult(MailComposer*, MailComposeResult, const std::string& /*error*/) {}
};

class MailComposer : public std::enable_shared_from_this<MailComposer> {
public:
    // What takes a finished mail: answers the result and, on failure, why.
    using Handler = std::function<MailComposeResult(MailMessage& message, std::string* error)>;

    // Whether mail can be composed here (a handler is installed; the desktop one always is).
    static bool canSendMail();
    // Replaces the desktop handler (an empty function puts it back); the availability is for
    // tests of the fallback without a composer.
    static void setHandler(Handler handler);
    static void setAvailable(bool available);

    void setToRecipients(std::vector<std::string> to) { m_message.toRecipients = std::move(to); }
    void setSubject(std::string subject) { m_message.subject = std::move(subject); }
    void setMessageBody(std::string body, bool isHTML) {
        m_message.body = std::move(body);
        m_message.bodyIsHTML = isHTML;
    }
    void addAttachmentData(std::vector<std::uint8_t> data, std::string mimeType, std::string fileName);
    const MailMessage& message() const { return m_message; }

    // Hands the mail over; the delegate hears the result on the main loop's next turn.
    void present();

    std::weak_ptr<MailComposeDelegate> mailComposeDelegate;

private:
    MailMessage m_message;
};

// "mailto:" with the recipients and the subject and body as query fields, percent-escaped as
// UTF-8 (RFC 6068).
std::string mailtoAddress(const MailMessage& message);

// The desktop hand-over: writes the attachments, starts xdg-email and answers on a worker once
// it has ended, however long the mail program keeps it: Sent for exit status 0, Failed with the
// reason otherwise, and at once when it is not installed or cannot be started.
void handToDesktopMailProgram(MailMessage& message,
                              std::function<void(MailComposeResult, const std::string& error)> done);

// The folder this run's attachments are written to (made on first use; empty when it cannot be).
std::string mailAttachmentFolder();
// Removes the attachment folders of earlier runs that have ended (at start-up).
void removeMailAttachmentsOfEndedRuns();

}  // namespace plat
