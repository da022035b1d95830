#include "platform/services/MailComposer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/base/Files.h"
#include "platform/base/RunLoop.h"
#include "platform/base/UrlOpener.h"

namespace {

struct Finished : plat::MailComposeDelegate {
    std::vector<plat::MailComposeResult> results;
    void mailComposeControllerDidFinishWithResult(plat::MailComposer*, plat::MailComposeResult r, const std::string&) override {
        results.push_back(r);
    }
};

TEST(MailComposer, MailtoAddressEscapesEveryFieldAsUtf8) {
    struct Case {
        std::vector<std::string> to;
        std::string subject, body, expected;
    };
    const Case cases[] = {
        {{}, "", "", "mailto:"},
        {{}, "", "Ombrix", "mailto:?body=Ombrix"},
        {{"a@b.example"}, "Hi & bye", "line 1\nZo\xc3\xab?", "mailto:a%40b.example?subject=Hi%20%26%20bye&body=line%201%0AZo%C3%AB%3F"},
        {{"x@y.example", "z@w.example"}, "=#", "", "mailto:x%40y.example,z%40w.example?subject=%3D%23"},
    };
    for (const Case& c : cases) {
        plat::MailMessage m;
        m.toRecipients = c.to;
        m.subject = c.subject;
        m.body = c.body;
        EXPECT_EQ(plat::mailtoAddress(m), c.expected);
    }
}

TEST(MailComposer, DesktopProgramGetsTheAddressAndTheAttachmentAPrivateFile) {
    std::vector<std::string> opened;
    plat::setUrlOpenObserver([&](const std::string& url) { opened.push_back(url); });
    auto composer = std::make_shared<plat::MailComposer>();
    auto finished = std::make_shared<Finished>();
    composer->mailComposeDelegate = finished;
    composer->setSubject("");
    composer->setMessageBody("Ombrix", false);
    composer->addAttachmentData({1, 2, 3, 4}, "image/jpeg", "../../Ombrix.jpg");
    composer->present();
    plat::RunLoop::main().runPending();
    plat::setUrlOpenObserver({});

    EXPECT_EQ(opened, std::vector<std::string>{"mailto:?body=Ombrix"});
    ASSERT_EQ(finished->results, std::vector<plat::MailComposeResult>{plat::MailComposeResult::Sent});
    // The attachment stays inside the private temporary folder, whatever its name says.
    const std::string saved = composer->message().attachments.at(0).savedPath;
    EXPECT_EQ(saved, plat::temporaryDirectoryPath() + "Ombrix.jpg");
    EXPECT_EQ(plat::readFile(saved), (std::vector<std::uint8_t>{1, 2, 3, 4}));
}

TEST(MailComposer, AnInstalledHandlerSeesTheMailInsteadOfTheDesktop) {
    std::vector<plat::MailMessage> seen;
    std::vector<std::string> opened;
    plat::setUrlOpenObserver([&](const std::string& url) { opened.push_back(url); });
    plat::MailComposer::setHandler([&](plat::MailMessage& m, std::string* error) {
        seen.push_back(m);
        *error = "busy";
        return plat::MailComposeResult::Failed;
    });
    auto composer = std::make_shared<plat::MailComposer>();
    auto finished = std::make_shared<Finished>();
    composer->mailComposeDelegate = finished;
    composer->setSubject("s");
    composer->present();
    plat::RunLoop::main().runPending();
    plat::MailComposer::setHandler({});
    plat::setUrlOpenObserver({});
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].subject, "s");
    EXPECT_TRUE(opened.empty());
    EXPECT_EQ(finished->results, std::vector<plat::MailComposeResult>{plat::MailComposeResult::Failed});
}

}  // namespace
