/*
 * Runs the real app delegate and main screen in a temporary home, with time, mail and opened
 * addresses under the test's control. SetUp installs the observers, a launch helper then builds
 * the app, and openExportAlert brings up the choices that the tests click. What the app sends out
 * collects in the fixture's members. TearDown stops the threads before it frees the screen and
 * puts the global handlers back.
 */
#pragma once
// The main screen launched headlessly with the sample portrait processed, the social network
// faked and mail observed; for the export and sharing tests.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/mainscreen/VellomiViewController.h"
#include "app/startup/VellomiAppDelegate.h"
#include "platform/base/Files.h"
#include "platform/base/Localization.h"
#include "platform/base/RunLoop.h"
#include "platform/base/TestEnv.h"
#include "platform/base/UrlOpener.h"
#include "platform/render/Renderer.h"
#include "platform/services/FakeSocialNetwork.h"
#include "platform/services/MailComposer.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Window.h"

namespace exporttest {

namespace fs = std::filesystem;

// Keeps nothing despite reporting Ok from store: read answers NotFound even after a password was
// stored.
class MemoryVault : public PasswordVault {
public:
    plat::CredentialResult read() override { return {plat::CredentialStatus::NotFound, "", ""}; }
    plat::CredentialResult store(const std::string&) override { return {plat::CredentialStatus::Ok, "", ""}; }
    plat::CredentialResult remove() override { return {plat::CredentialStatus::NotFound, "", ""}; }
};

class ExportFixture : public ::testing::Test {
protected:
    // The handlers set here capture this fixture, so TearDown has to replace them before it is
    // destroyed.
    void SetUp() override {
        setenv("OMBRIX_BUNDLE_DIR", OMBRIX_BUNDLE_DIR, 1);
        clock = plat::RunLoop::main().useManualClock();
        plat::Device::current().reset();
        plat::Accelerometer::shared().reset();
        plat::setUrlOpenObserver([this](const std::string& url) { openedUrls.push_back(url); });
        // Copies each message for later checks and reports it as sent; a test that needs another
        // result sets its own handler.
        plat::MailComposer::setHandler([this](plat::MailMessage& m, std::string*) {
            mails.push_back(m);
            return plat::MailComposeResult::Sent;
        });
    }
    // Both threads finish and their queued work runs while the screen is alive. Open panels are
    // closed next, so none is left on top for the following test.
    void TearDown() override {
        if (screen) {
            screen->waitProcessingThread();
            screen->waitSaveAndProcessThread();
        }
        plat::RunLoop::main().runPending();
        for (auto& p : plat::visiblePanels()) p->dismissWithClickedButtonIndex(0, false);
        app.reset();
        screen.reset();
        plat::setUrlOpenObserver({});
        plat::MailComposer::setHandler({});
        plat::MailComposer::setAvailable(true);
    }
    void launch() {
        // Made before the screen is given the path, so that files can be written there.
        fs::create_directories(home.root() / "Documents");
        screen = std::make_shared<VellomiViewController>(std::make_shared<MemoryVault>(), home.root() / "Documents");
        app = std::make_unique<VellomiAppDelegate>(std::make_shared<plat::Window>(), screen);
        ASSERT_TRUE(app->applicationDidFinishLaunchingWithOptions());
        window = app->window;
    }
    void finishProcessing() {
        // Waits up to a limit of 120; no thread at all counts as finished. The pending work must
        // run too before a test looks at the screen.
        ASSERT_TRUE(plat::RunLoop::main().runUntil(
            [&] { return !screen->m_pProcessingThread || screen->m_pProcessingThread->isFinished(); }, 120));
        plat::RunLoop::main().runPending();
    }
    // Launches and processes the sample portrait, so that there is something to export.
    void launchWithSample() {
        launch();
        screen->pressImportBtn();
        auto sheet = plat::topActionSheet();
        ASSERT_TRUE(sheet);
        // Button 1 brings the sample portrait here, where the fixture installs no camera.
        sheet->clickButtonAtIndex(1);
        finishProcessing();
        ASSERT_TRUE(screen->m_pPreviewProcessImg);
    }
    std::shared_ptr<plat::Alert> openExportAlert() {
        screen->pressExportBtn();
        auto alert = plat::topAlert();
        // ASSERT cannot be used in a function that returns a value, so the pointer is checked
        // again before use and may be returned null. The tag tells the export choices from the
        // caution shown when nothing is processed.
        EXPECT_TRUE(alert);
        if (alert) {
            EXPECT_EQ(alert->tag(), kTagExportAlert);
        }
        return alert;
    }
    static std::vector<std::string> titles(const plat::Alert& alert) {
        std::vector<std::string> t;
        for (int i = 0; i < alert.numberOfButtons(); ++i) t.push_back(alert.buttonTitleAtIndex(i));
        return t;
    }
    // Expected texts go through the localization lookup, so tests name keys instead of words.
    static std::string L(const char* key) { return plat::localizedString(key); }
    std::vector<fs::path> libraryFiles() const {
        std::vector<fs::path> files;
        std::error_code ec;
        // With the error code, a missing folder gives an empty list instead of an exception. The
        // order of the files is unspecified.
        for (const auto& e : fs::directory_iterator(plat::photoLibraryDirectory(), ec)) files.push_back(e.path());
        return files;
    }
    // Needs a launched window. The picture is only written, not compared, so the test fails here
    // only if writing it fails.
    void snapshot(const std::string& name) {
        fs::create_directories(OMBRIX_TEST_OUTPUT_DIR);
        std::string error;
        EXPECT_TRUE(plat::snapshot(*window, std::string(OMBRIX_TEST_OUTPUT_DIR) + "/" + name, 1, &error)) << error;
    }

    // Declared first and so destroyed last, after everything that may still use its folders.
    testenv::ScopedHome home;
    testsocial::ScopedFakeSocialNetwork social;
    std::shared_ptr<plat::ManualClock> clock;
    std::shared_ptr<VellomiViewController> screen;
    std::unique_ptr<VellomiAppDelegate> app;
    std::shared_ptr<plat::Window> window;
    std::vector<std::string> openedUrls;
    std::vector<plat::MailMessage> mails;
};

}  // namespace exporttest
