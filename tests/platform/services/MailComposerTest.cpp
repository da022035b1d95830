#include "platform/services/MailComposer.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/base/Files.h"
#include "platform/base/RunLoop.h"
#include "platform/base/TestEnv.h"
#include "platform/base/UrlOpener.h"

namespace {
namespace fs = std::filesystem;

struct Finished : plat::MailComposeDelegate {
    std::vector<plat::MailComposeResult> results;
    std::vector<std::string> errors;
    void mailComposeControllerDidFinishWithResult(plat::MailComposer*, plat::MailComposeResult r,
                                                  const std::string& error) override {
        results.push_back(r);
        errors.push_back(error);
    }
};

TEST(MailComposer, MailtoAddressEscapesEveryFieldAsUtf8) {
    struct Case {
        std::vector<std::string> to;
        std::string subject, body, expected;
    };
    // An empty field leaves out its parameter, and without parameters the question mark goes too.
    // Escaping works on UTF-8 bytes: the two bytes C3 AB become %C3%AB and a newline becomes %0A.
    // The comma between recipients stays bare because it separates addresses.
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

// A stand-in xdg-email on the path that records its arguments (NUL-separated) and a copy of
// the first attachment, then, once the file $STANDIN_HOLD exists (when that is set; or the test's
// folder is gone), exits with the status it is told.
class StandInMailProgram {
public:
    // Not installed: the path holds no xdg-email at all, not even the system's.
    explicit StandInMailProgram(bool installed)
        : m_path(m_bin.string() + (installed ? ":/usr/bin:/bin" : "")) {
        fs::create_directories(m_bin);
        if (installed) {
            const fs::path script = m_bin / "xdg-email";
            std::ofstream(script) << "#!/bin/sh\n"
                                     "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$STANDIN_LOG\"\n"
                                     "while [ $# -gt 0 ]; do [ \"$1\" = --attach ] && cp \"$2\" \"$STANDIN_LOG.attachment\" && break; shift; done\n"
                                     "while [ -n \"$STANDIN_HOLD\" ] && [ ! -e \"$STANDIN_HOLD\" ] &&\n"
                                     "      [ -e \"$STANDIN_LOG\" ]; do\n"
                                     "  sleep 0.05\n"
                                     "done\n"
                                     "exit \"$STANDIN_STATUS\"\n";
            fs::permissions(script, fs::perms::owner_all);
        }
    }
    std::vector<std::string> arguments() const {
        std::vector<std::string> out;
        const auto text = plat::readTextFile(log());
        if (!text) return out;
        std::size_t pos = 0;
        while (pos < text->size()) {
            const std::size_t end = text->find('\0', pos);
            out.push_back(text->substr(pos, end - pos));
            pos = end == std::string::npos ? text->size() : end + 1;
        }
        return out;
    }
    fs::path log() const { return m_home.root() / "args"; }
    const testenv::ScopedHome& home() const { return m_home; }

private:
    testenv::ScopedHome m_home;
    fs::path m_bin = m_home.root() / "bin";
    std::string m_path;
    testenv::ScopedEnv m_pathEnv{"PATH", m_path.c_str()};
    testenv::ScopedEnv m_cache{"XDG_CACHE_HOME", (m_home.root() / "cache").c_str()};
    testenv::ScopedEnv m_log{"STANDIN_LOG", log().c_str()};
};

TEST(MailComposer, DesktopMailProgramGetsTheTextsAndTheAttachmentThroughXdgEmail) {
    struct Case {
        bool installed;
        const char* status;
        plat::MailComposeResult result;
        const char* errorPart;  // what the reason says
    };
    const Case cases[] = {{true, "0", plat::MailComposeResult::Sent, ""},
                          {true, "3", plat::MailComposeResult::Failed, "no mail program"},
                          {true, "4", plat::MailComposeResult::Failed, "could not take the mail"},
                          {true, "9", plat::MailComposeResult::Failed, "status 9"},
                          {false, "0", plat::MailComposeResult::Failed, "xdg-email is not installed"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.installed ? "status " : "not installed, ") + c.status);
        StandInMailProgram program(c.installed);
        testenv::ScopedEnv status("STANDIN_STATUS", c.status);
        auto composer = std::make_shared<plat::MailComposer>();
        auto finished = std::make_shared<Finished>();
        composer->mailComposeDelegate = finished;
        composer->setToRecipients({"a@b.example", "--attach=/etc/passwd"});
        composer->setSubject("Hi & bye");
        composer->setMessageBody("Ombrix\n--body", false);
        composer->addAttachmentData({1, 2, 3, 4}, "image/jpeg", "../../Ombrix.jpg");
        composer->present();
        ASSERT_TRUE(plat::RunLoop::main().runUntil([&] { return !finished->results.empty(); }, 20));
        EXPECT_EQ(finished->results, std::vector<plat::MailComposeResult>{c.result});
        const std::string& error = finished->errors.at(0);
        if (*c.errorPart)
            EXPECT_NE(error.find(c.errorPart), std::string::npos) << error;
        else
            EXPECT_EQ(error, "");

        // The attachment keeps its name, in the mail's folder within this run's folder of the
        // user's cache, and stays.
        const std::string saved = composer->message().attachments.at(0).savedPath;
        const fs::path run = fs::path(saved).parent_path().parent_path();
        EXPECT_EQ(fs::path(saved).filename(), "Ombrix.jpg");
        EXPECT_EQ(run.parent_path(), program.home().root() / "cache/ombrix/mail");
        EXPECT_EQ(run.filename().string().rfind("run-" + std::to_string(::getpid()) + "-", 0), 0u);
        EXPECT_EQ(plat::readFile(saved), (std::vector<std::uint8_t>{1, 2, 3, 4}));
        if (!c.installed) continue;
        const std::vector<std::string> expected{"--utf8", "--subject", "Hi & bye", "--body", "Ombrix\n--body",
                                                "--attach", saved, "mailto:a%40b.example",
                                                "mailto:--attach%3D%2Fetc%2Fpasswd"};
        EXPECT_EQ(program.arguments(), expected);
        EXPECT_EQ(plat::readFile(program.log().string() + ".attachment"), (std::vector<std::uint8_t>{1, 2, 3, 4}));
    }
}

// A mail program may keep xdg-email waiting until it closes: the answer is what xdg-email
// returns then, not a guess made while it waits.
TEST(MailComposer, ASlowHandOverIsReportedAsXdgEmailEnds) {
    {
        StandInMailProgram program(true);
        const fs::path hold = program.home().root() / "hold";
        testenv::ScopedEnv statusEnv("STANDIN_STATUS", "4");
        testenv::ScopedEnv holdEnv("STANDIN_HOLD", hold.c_str());
        auto composer = std::make_shared<plat::MailComposer>();
        auto finished = std::make_shared<Finished>();
        composer->mailComposeDelegate = finished;
        composer->setSubject("s");
        composer->present();
        // Longer than any wait for a mail program to take the mail.
        EXPECT_FALSE(plat::RunLoop::main().runUntil([&] { return !finished->results.empty(); }, 6));
        ASSERT_TRUE(plat::writeFileAtomically(hold, std::string_view("go")));
        ASSERT_TRUE(plat::RunLoop::main().runUntil([&] { return !finished->results.empty(); }, 20));
        EXPECT_EQ(finished->results, std::vector<plat::MailComposeResult>{plat::MailComposeResult::Failed});
    }
}

// A mail program may read the attachment only when the mail is sent: a second mail of the same
// run must not replace the first one's photo.
TEST(MailComposer, EachMailKeepsItsOwnAttachment) {
    StandInMailProgram program(true);
    testenv::ScopedEnv status("STANDIN_STATUS", "0");
    std::vector<std::string> saved;
    // Both mails use the same file name and differ only in their bytes, so a shared folder would
    // show as the first file holding 2, 2.
    for (std::uint8_t photo : {1, 2}) {
        auto composer = std::make_shared<plat::MailComposer>();
        auto finished = std::make_shared<Finished>();
        composer->mailComposeDelegate = finished;
        composer->addAttachmentData({photo, photo}, "image/jpeg", "Ombrix.jpg");
        composer->present();
        ASSERT_TRUE(plat::RunLoop::main().runUntil([&] { return !finished->results.empty(); }, 20));
        saved.push_back(composer->message().attachments.at(0).savedPath);
    }
    EXPECT_NE(saved[0], saved[1]);
    EXPECT_EQ(fs::path(saved[1]).filename(), "Ombrix.jpg");
    EXPECT_EQ(plat::readFile(saved[0]), (std::vector<std::uint8_t>{1, 1}));
    EXPECT_EQ(plat::readFile(saved[1]), (std::vector<std::uint8_t>{2, 2}));
}

TEST(MailComposer, StartRemovesTheAttachmentsOfEndedRunsOnly) {
    StandInMailProgram program(false);
    const fs::path base = program.home().root() / "cache/ombrix/mail";
    // A process that has ended: a child that has been waited for.
    const pid_t child = ::fork();
    // _exit leaves the child at once, without running the exit handlers or flushing the buffers it
    // inherited from the test process.
    if (child == 0) ::_exit(0);
    ASSERT_GT(child, 0);
    ::waitpid(child, nullptr, 0);
    // A child that has exited keeps its process entry until it is waited for, so its id counts as
    // ended only from here on.
    const fs::path ended = base / ("run-" + std::to_string(child) + "-abc");
    // This process's own id stands for a run that is still going; the notes folder stands for
    // content without the run- prefix, which must be left alone.
    const fs::path running = base / ("run-" + std::to_string(::getpid()) + "-def");
    const fs::path other = base / "notes";
    for (const fs::path& f : {ended, running, other}) {
        fs::create_directories(f);
        ASSERT_TRUE(plat::writeFileAtomically(f / "Ombrix.jpg", std::string_view("x")));
    }
    plat::removeMailAttachmentsOfEndedRuns();
    EXPECT_FALSE(fs::exists(ended));
    EXPECT_TRUE(fs::exists(running / "Ombrix.jpg"));
    EXPECT_TRUE(fs::exists(other / "Ombrix.jpg"));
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
    // No outside program has to finish here, so running what is already pending is enough for the
    // result to arrive.
    plat::RunLoop::main().runPending();
    // Both callbacks hold references to locals and are installed globally. They are taken out
    // before the first ASSERT, which could leave the test early and let them dangle.
    plat::MailComposer::setHandler({});
    plat::setUrlOpenObserver({});
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].subject, "s");
    EXPECT_TRUE(opened.empty());
    EXPECT_EQ(finished->results, std::vector<plat::MailComposeResult>{plat::MailComposeResult::Failed});
}

}  // namespace
