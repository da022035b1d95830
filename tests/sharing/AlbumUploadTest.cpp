// The album upload screen end to end against a loopback service: login, album found or
// created, upload with progress, refusals, server errors, malformed answers, cancel, time-out.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>

#include "FakeAlbumService.h"
#include "platform/base/Device.h"
#include "platform/base/Localization.h"
#include "platform/base/RunLoop.h"
#include "platform/base/TestEnv.h"
#include "platform/render/DesktopInput.h"
#include "platform/render/Renderer.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Window.h"
#include "sharing/album/PicasaUploadViewController.h"

using namespace plat;
using testalbum::FakeAlbumService;
using testalbum::Override;

namespace {

// Keeps the password in memory in place of a real credential store. The flag, not the text,
// decides whether a password exists, so a stored empty password is still told apart from none at
// all.
class MemoryVault : public PasswordVault {
public:
    CredentialResult read() override {
        if (!has) return {CredentialStatus::NotFound, {}, {}};
        return {CredentialStatus::Ok, secret, {}};
    }
    CredentialResult store(const std::string& p) override {
        secret = p;
        has = true;
        return {CredentialStatus::Ok, {}, {}};
    }
    CredentialResult remove() override {
        has = false;
        secret.clear();
        return {CredentialStatus::Ok, {}, {}};
    }
    std::string secret;
    bool has = false;
};

// Counts the screen's two final reports, so that a test can tell a single report from none or a
// repeated one.
struct UploadOutcome : CPicasaUploadViewControllerDelegate {
    int done = 0, cancelled = 0;
    void doneUpload() override { ++done; }
    void cancelUpload2Picasa() override { ++cancelled; }
};

ImagePtr smallPhoto() {
    std::vector<std::uint8_t> rgba(std::size_t(24) * 16 * 4);
    // Every fourth byte is the alpha value and stays at 255, so the picture is opaque. The others
    // vary with their position: bytes 0, 1 and 2 are 0, 7 and 14, and byte 36 is 252 % 251 = 1.
    for (std::size_t i = 0; i < rgba.size(); ++i) rgba[i] = std::uint8_t(i % 4 == 3 ? 255 : (i * 7) % 251);
    return Image::fromRGBA(24, 16, std::move(rgba));
}

// Where a run can be waiting on the service: the route held back and the request it waits on.
struct HeldStep {
    const char* name;
    const char* route;
    bool albumExists;
    const char* method;
    const char* path;
};
const std::vector<HeldStep> kHeldSteps = {
    {"logging in", "login", true, "POST", "/accounts/ClientLogin"},
    {"finding the album", "album", true, "GET", "/feed/user/anna@gmail.com/album/Ombrix"},
    {"listing the albums", "list", false, "GET", "/feed/user/anna@gmail.com"},
    {"creating the album", "create", false, "POST", "/feed/user/anna@gmail.com"},
    {"posting the photo", "photo", true, "POST", "/feed/user/anna@gmail.com/albumid/1"},
};

class AlbumUploadTest : public ::testing::Test {
protected:
    void SetUp() override {
        clock = RunLoop::main().useManualClock();
        Device::current().reset();
        // The tests compare titles and messages with the localized texts, so the strings table has
        // to be loaded first. A failed ASSERT in SetUp keeps the test body from running.
        ASSERT_TRUE(loadDefaultStringsTable(OMBRIX_BUNDLE_DIR));
        window = std::make_shared<Window>();
        window->makeKeyAndVisible();
        host = std::make_shared<View>(Rect(0, 0, 320, 480));
        window->addSubview(host);
        vault = std::make_shared<MemoryVault>();
        // The settings are written to the test's own temporary folder and the password goes to the
        // vault in memory.
        settings = std::make_unique<CSettingDataHelper>(vault, folder.root());
        screen = std::make_shared<CPicasaUploadViewController>();
        // config() takes the addresses from the present service. A test that replaces the service
        // must set the configuration again before it exports.
        screen->setServiceConfig(config());
        outcome = std::make_shared<UploadOutcome>();
        labels.clear();
        states.clear();
        maxProgress = 0;
    }
    // Also called by hand between the cases of the server error test, so each step has to work
    // more than once on one fixture.
    void TearDown() override {
        for (auto& p : visiblePanels()) p->dismissWithClickedButtonIndex(0, false);
        RunLoop::main().reset(std::make_shared<ManualClock>());
        screen.reset();
    }

    album::AlbumServiceConfig config() {
        album::AlbumServiceConfig c;
        c.loginUrl = service->base() + "/accounts/ClientLogin";
        c.feedBaseUrl = service->base() + "/feed";
        // The fake service speaks plain HTTP here, and without this permission the login is not
        // sent.
        c.allowInsecureLoopback = true;
        c.requestTimeoutSeconds = 30;
        return c;
    }

    // What the main screen does for an album export.
    void exportPhoto(ImagePtr image = smallPhoto()) {
        // The settings and the delegate are in place before uploadWithImage(), which brings up the
        // login alert and fills its fields from the stored account.
        screen->setM_pSetting(settings.get());
        screen->setDelegate(outcome);
        host->addSubview(screen->view());
        screen->uploadWithImage(std::move(image));
    }
    // Fills the login alert and presses OK.
    void login(const std::string& account, const std::string& password) {
        // These ASSERTs end the helper only. Without the expected login alert nothing is typed or
        // pressed, and the calling test goes on.
        auto alert = topAlert();
        ASSERT_TRUE(alert);
        ASSERT_EQ(alert->title(), localizedString("ID_ALBUM_LOGIN_PICASA"));
        screen->m_pUsername->setText(account);
        screen->m_pPassword->setText(password);
        alert->clickButtonAtIndex(1);
        // Lets the login alert close and the run begin, so that the account is already stored and
        // the upload sheet is up when the helper returns.
        RunLoop::main().advance(0.5);
    }

    // Moves the manual clock on in small steps while the loopback answers arrive, until done()
    // holds or the virtual time runs out. Records what the sheet shows on the way.
    bool pump(const std::function<bool()>& done, double virtualSeconds = 150, double step = 0.25) {
        auto& loop = RunLoop::main();
        double t = 0;
        for (;;) {
            loop.runUntil(done, 0.02);
            observe();
            if (done()) return true;
            if (t >= virtualSeconds) return false;
            loop.advance(step);
            observe();
            t += step;
        }
    }
    void observe() {
        if (auto label = screen->m_pUploadLabel) {
            if (!label->text().empty() && (labels.empty() || labels.back() != label->text())) labels.push_back(label->text());
        }
        if (auto bar = screen->m_pProgressView) maxProgress = std::max(maxProgress, bar->progress());
        const int s = CPicasaUploadViewController::uploadState();
        if (states.empty() || states.back() != s) states.push_back(s);
    }
    bool screenGone() const { return screen->view()->superview() == nullptr; }
    // A run whose photo answer is held back, left with the sheet's own Cancel while it is posted.
    void leaveARunWhileItsPhotoIsPosted(const std::string& photoPost) {
        service->setAlbumExists(true);
        service->setOverride("photo", Override{0, "", "text/plain", true});
        exportPhoto();
        login("anna", testalbum::kGoodPassword);
        ASSERT_TRUE(pump([&] { return service->count("POST", photoPost) == 1; }));
        topActionSheet()->clickButtonAtIndex(0);
        RunLoop::main().advance(0.3);
        ASSERT_TRUE(screenGone());
    }
    // A fresh start, then a run logged in as anna that waits on the service at the step given.
    void startARunHeldAt(const HeldStep& step) {
        TearDown();
        service = std::make_unique<FakeAlbumService>();
        SetUp();
        service->setAlbumExists(step.albumExists);
        service->setOverride(step.route, Override{0, "", "text/plain", true});
        exportPhoto();
        login("anna", testalbum::kGoodPassword);
        ASSERT_TRUE(pump([&] { return service->count(step.method, step.path) == 1; }));
    }
    // Lets the held answers come, and ten seconds pass for whatever would follow from them.
    void releaseHeldAnswersAndWait() {
        service->server.release();
        RunLoop::main().runUntil([] { return false; }, 0.5);
        for (int i = 0; i < 20; ++i) {
            RunLoop::main().advance(0.5);
            RunLoop::main().runUntil([] { return false; }, 0.02);
        }
    }
    // The run has ended and the screen has gone (with an alert after an error).
    bool runUntilScreenGone(double virtualSeconds = 150) {
        return pump([&] { return screenGone() && (outcome->done || outcome->cancelled || topAlert()); }, virtualSeconds);
    }

    // Made together with the fixture, before SetUp reads its address. As the first member it is
    // destroyed last, after the screen that talks to it.
    std::unique_ptr<FakeAlbumService> service = std::make_unique<FakeAlbumService>();
    testenv::TempFolder folder{"ombrix-album"};
    std::shared_ptr<ManualClock> clock;
    std::shared_ptr<Window> window;
    std::shared_ptr<View> host;
    std::shared_ptr<MemoryVault> vault;
    std::unique_ptr<CSettingDataHelper> settings;
    std::shared_ptr<CPicasaUploadViewController> screen;
    std::shared_ptr<UploadOutcome> outcome;
    std::vector<std::string> labels;
    std::vector<int> states;
    float maxProgress = 0;
};

// Takes the expected texts from the same table the screen uses, so a reworded string does not
// break a test.
std::string L(const char* key) { return localizedString(key); }

}  // namespace

TEST_F(AlbumUploadTest, AlbumPresentLogsInAndUploadsWithProgress) {
    service->setAlbumExists(true);
    exportPhoto();
    // The blanks and the line break around the name are cut off, and a name without a domain gets
    // @gmail.com.
    login("  anna \n", testalbum::kGoodPassword);

    // The account is completed and stored; the password goes to the credential store.
    EXPECT_EQ(screen->m_pUsername->text(), "anna@gmail.com");
    EXPECT_EQ(settings->getObjectData(kSettingPicasaID), "anna@gmail.com");
    EXPECT_EQ(vault->secret, testalbum::kGoodPassword);

    ASSERT_TRUE(runUntilScreenGone());
    EXPECT_EQ(outcome->done, 1);
    EXPECT_EQ(outcome->cancelled, 0);
    EXPECT_FALSE(topAlert());
    EXPECT_FALSE(topActionSheet());
    // The album is found by its name, so the states 1 and 2 of a run that has to look through the
    // list and create an album do not occur.
    EXPECT_EQ(states, (std::vector<int>{0, 4, 5, 8}));
    EXPECT_EQ(labels, (std::vector<std::string>{L("ID_ALBUM_PICASA_UPLOAD_GETQZALBUM"), L("ID_ALBUM_PICASA_UPLOAD_UPLOADING"),
                                                L("ID_ALBUM_PICASA_UPLOAD_FINISHING")}));
    // Taken from the highest value seen, because the sheet with the bar has gone by now.
    EXPECT_FLOAT_EQ(maxProgress, 1.0f);

    // The exact order matters: the login comes first, then the lookup by name, and the photo goes
    // to the album identifier found in that answer.
    EXPECT_EQ(service->requestLines(),
              (std::vector<std::string>{"POST /accounts/ClientLogin", "GET /feed/user/anna@gmail.com/album/Ombrix",
                                        "POST /feed/user/anna@gmail.com/albumid/1"}));
    auto reqs = service->requests();
    // The login body is form data, so the @ is written as %40 there, while the paths above keep it
    // as it is.
    EXPECT_NE(reqs[0].body.find("Email=anna%40gmail.com"), std::string::npos);
    for (auto& r : reqs) EXPECT_EQ(r.userAgent, "Kelvrin-iPhone Trevo Pro-1.0");
    // The photo goes as an Atom entry and PNG bytes, labelled as PNG.
    const auto& photo = reqs[2];
    EXPECT_EQ(photo.authorization, std::string("GoogleLogin auth=") + testalbum::kToken);
    // Looking backwards from position 0 can match only at the beginning, so this tests the prefix
    // and leaves the boundary text open.
    EXPECT_EQ(photo.contentType.rfind("multipart/related; boundary=", 0), 0u);
    EXPECT_NE(photo.body.find("<title>Ombrix</title>"), std::string::npos);
    // The blank line ends the headers of the part, and the PNG signature must follow directly as
    // raw bytes, not as encoded text.
    EXPECT_NE(photo.body.find("Content-Type: image/png\r\n\r\n\x89PNG"), std::string::npos);
    // The kept photo entry is the service's answer.
    ASSERT_TRUE(CPicasaUploadViewController::PhotoEntry());
    EXPECT_EQ(CPicasaUploadViewController::PhotoEntry()->id, "photo-1");
}

TEST_F(AlbumUploadTest, MissingAlbumIsCreatedOnceThenFilled) {
    exportPhoto();
    login("bert@example.org", testalbum::kGoodPassword);
    ASSERT_TRUE(runUntilScreenGone());
    EXPECT_EQ(outcome->done, 1);
    EXPECT_FALSE(topAlert());
    EXPECT_EQ(service->albumsCreated, 1);
    EXPECT_EQ(service->count("GET", "/feed/user/bert@example.org"), 1);
    // At least one lookup finds no album and at least one follows the creation. A third is
    // allowed, because the count is not fixed exactly.
    const int byName = service->count("GET", "/feed/user/bert@example.org/album/Ombrix");
    EXPECT_GE(byName, 2);
    EXPECT_LE(byName, 3);
    EXPECT_EQ(service->count("POST", "/feed/user/bert@example.org/albumid/1"), 1);
    // The account already had a domain: only trimmed.
    EXPECT_EQ(settings->getObjectData(kSettingPicasaID), "bert@example.org");
    // Makes sure there are enough entries for the range of three taken next. Only these three and
    // the last state are pinned, since the steps between them may vary.
    ASSERT_GE(states.size(), 4u);
    EXPECT_EQ((std::vector<int>(states.begin(), states.begin() + 3)), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(states.back(), 8);
    auto create = service->requests();
    // The album is created by a POST to the same address that gives the list by GET, so the method
    // has to be checked as well as the path.
    for (auto& r : create)
        if (r.method == "POST" && r.path == "/feed/user/bert@example.org") {
            EXPECT_NE(r.body.find("<summary>Created by Ombrix</summary>"), std::string::npos);
            EXPECT_NE(r.body.find("<gphoto:access>public</gphoto:access>"), std::string::npos);
            EXPECT_EQ(r.contentType, "application/atom+xml");
        }
}

TEST_F(AlbumUploadTest, RefusedLoginAsksAgainWithEmptyPassword) {
    service->setAlbumExists(true);
    exportPhoto();
    login("anna", "wrong");
    ASSERT_TRUE(runUntilScreenGone());
    auto alert = topAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), L("ID_ALBUM_PICASA_ERROE_ALERT_TITLE"));
    EXPECT_EQ(alert->message(), L("ID_ALBUM_PICASA_ERROE_MSG_LOGIN"));
    EXPECT_EQ(outcome->done, 0);
    EXPECT_EQ(CPicasaUploadViewController::uploadError(), 403);
    // The account stays, the refused password is gone from the field and the store.
    EXPECT_EQ(settings->getObjectData(kSettingPicasaID), "anna@gmail.com");
    EXPECT_EQ(settings->getObjectData(kSettingPicasaPW), "");
    EXPECT_EQ(screen->m_pPassword->text(), "");
    // One login was tried, once; the password never shows.
    EXPECT_EQ(service->requestLines(), std::vector<std::string>{"POST /accounts/ClientLogin"});
    EXPECT_EQ(alert->message().find("wrong"), std::string::npos);

    // The next export shows the account and an empty password.
    alert->dismissWithClickedButtonIndex(0, false);
    exportPhoto();
    EXPECT_EQ(screen->m_pUsername->text(), "anna@gmail.com");
    EXPECT_EQ(screen->m_pPassword->text(), "");

    // Each new attempt asks the service once, also with the password it refused before.
    login("anna", "wrong");
    ASSERT_TRUE(runUntilScreenGone());
    ASSERT_TRUE(topAlert());
    EXPECT_EQ(topAlert()->message(), L("ID_ALBUM_PICASA_ERROE_MSG_LOGIN"));
    EXPECT_EQ(service->count("POST", "/accounts/ClientLogin"), 2);
    topAlert()->dismissWithClickedButtonIndex(0, false);
    exportPhoto();
    login("anna", testalbum::kGoodPassword);
    ASSERT_TRUE(runUntilScreenGone());
    EXPECT_EQ(outcome->done, 1);
    EXPECT_EQ(service->count("POST", "/accounts/ClientLogin"), 3);
}

// One row of the failure table. arrange changes a new service before the photo is exported, so the
// rows do not influence each other.
struct FailureCase {
    const char* name;
    std::function<void(FakeAlbumService&)> arrange;
    int error;                  // the run's error code
    const char* messagePart;    // in the alert's message
};

TEST_F(AlbumUploadTest, ServerErrorsAndMalformedAnswersEndInAClearAlert) {
    // The error code tells which step failed: 2 for reading the album list, 1 for creating the
    // album and 4 for sending the photo. No row sets the album as present, so each run passes
    // through the list, and the photo rows first create an album successfully.
    const std::vector<FailureCase> cases = {
        {"list fails with a text", [](FakeAlbumService& s) { s.setOverride("list", {500, "Backend down", "text/plain"}); }, 2,
         "Backend down"},
        {"list is not XML", [](FakeAlbumService& s) { s.setOverride("list", {200, "<feed><oops", "application/atom+xml"}); }, 2,
         "could not be read"},
        {"list is another document",
         [](FakeAlbumService& s) { s.setOverride("list", {200, "<html xmlns='x'/>", "application/atom+xml"}); }, 2,
         "not an Atom feed"},
        {"list declares entities",
         [](FakeAlbumService& s) {
             // Entity b stands for four times the ten letters of a, 40 characters in all. The
             // expected message names the document type, so the answer is turned down for its
             // declaration and not for the title.
             s.setOverride("list", {200,
                                    "<?xml version='1.0'?><!DOCTYPE feed [<!ENTITY a 'aaaaaaaaaa'><!ENTITY b '&a;&a;&a;&a;'>]>"
                                    "<feed xmlns='http://www.w3.org/2005/Atom'><title>&b;</title></feed>",
                                    "application/atom+xml"});
         },
         2, "document type"},
        {"creation refused with an error document",
         [](FakeAlbumService& s) {
             // The reason inside the error document has to reach the alert, in place of a bare
             // status number.
             s.setOverride("create", {400,
                                      "<errors xmlns='http://schemas.google.com/g/2005'><error><domain>GData</domain>"
                                      "<internalReason>Album limit reached</internalReason></error></errors>",
                                      "application/vnd.google.gdata.error+xml"});
         },
         1, "Album limit reached"},
        {"album list without a post link", [](FakeAlbumService& s) { s.omitPostLink = true; }, 1, "no address for new albums"},
        {"post link to another host",
         [](FakeAlbumService& s) { s.postLinkOverride = "http://198.51.100.7/feed/user/anna@gmail.com"; }, 1,
         "outside the service"},
        {"photo upload fails", [](FakeAlbumService& s) { s.setOverride("photo", {503, "", "text/html"}); }, 4, "status 503"},
        {"photo answer broken", [](FakeAlbumService& s) { s.setOverride("photo", {201, "\x01\x02garbage", "text/plain"}); }, 4,
         "could not be read"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The order matters: the old screen goes first, then the service is replaced, and SetUp
        // comes last because it builds the configuration from the new service's address.
        TearDown();
        service = std::make_unique<FakeAlbumService>();
        SetUp();
        c.arrange(*service);
        exportPhoto();
        login("anna", testalbum::kGoodPassword);
        ASSERT_TRUE(runUntilScreenGone());
        EXPECT_EQ(outcome->done, 0);
        EXPECT_EQ(CPicasaUploadViewController::uploadError(), c.error);
        auto alert = topAlert();
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->title(), L("ID_ALBUM_PICASA_ERROE_ALERT_TITLE"));
        EXPECT_NE(alert->message().find(c.messagePart), std::string::npos) << alert->message();
        // Neither the password nor the login token may appear in a message, whatever the service
        // has answered.
        EXPECT_EQ(alert->message().find(testalbum::kGoodPassword), std::string::npos);
        EXPECT_EQ(alert->message().find(testalbum::kToken), std::string::npos);
        // A failed run keeps the stored account.
        EXPECT_EQ(settings->getObjectData(kSettingPicasaPW), testalbum::kGoodPassword);
        for (auto& line : service->requestLines()) EXPECT_EQ(line.find("198.51.100.7"), std::string::npos);
    }
}

TEST_F(AlbumUploadTest, BrokenAnswerToTheAlbumByNameFallsBackToTheList) {
    // Every lookup by name gets this unreadable answer, both before and after the album is
    // created.
    service->setOverride("album", {200, "not xml at all", "application/atom+xml"});
    exportPhoto();
    login("anna", testalbum::kGoodPassword);
    // The by-name answer stays broken after the creation: the run ends there with the reason
    // instead of creating the album again.
    ASSERT_TRUE(runUntilScreenGone());
    // One list request and one new album show that the run did not go round again, and the missing
    // photo post shows that it stopped before the upload.
    EXPECT_EQ(service->count("GET", "/feed/user/anna@gmail.com"), 1);
    EXPECT_EQ(service->albumsCreated, 1);
    EXPECT_EQ(service->count("POST", "/feed/user/anna@gmail.com/albumid/1"), 0);
    ASSERT_GE(states.size(), 2u);
    EXPECT_EQ(states[0], 0);
    // The unreadable first answer does not end the run. It goes on to state 1, as it does when the
    // album is missing.
    EXPECT_EQ(states[1], 1);
    auto alert = topAlert();
    ASSERT_TRUE(alert);
    EXPECT_NE(alert->message().find("could not be read"), std::string::npos) << alert->message();
    EXPECT_EQ(outcome->done, 0);
}

TEST_F(AlbumUploadTest, CancelDuringTheUploadEndsQuietly) {
    service->setAlbumExists(true);
    // Holds back the answer to the photo, so that the cancel surely falls into the upload.
    service->setOverride("photo", Override{0, "", "text/plain", true});
    exportPhoto();
    login("anna", testalbum::kGoodPassword);
    ASSERT_TRUE(pump([&] { return service->count("POST", "/feed/user/anna@gmail.com/albumid/1") == 1; }));
    ASSERT_TRUE(screen->m_pCancelBtn);
    EXPECT_TRUE(screen->m_pCancelBtn->isEnabled());
    ASSERT_TRUE(screen->m_pCancelBtn->superview() == screen->m_pUploadActionSheet.get());
    // Keeps the label alive, since its last text is read after the sheet has gone.
    auto label = screen->m_pUploadLabel;
    // The user taps the sheet's Cancel button where it shows.
    window->tap(screen->m_pCancelBtn->convertPointToView(Point{140, 25}, nullptr));
    // The button is switched off at once, so a second tap cannot cancel again while the run is
    // winding up.
    EXPECT_FALSE(screen->m_pCancelBtn->isEnabled());
    ASSERT_TRUE(runUntilScreenGone());
    EXPECT_EQ(label->text(), L("ID_ALBUM_PICASA_UPLOAD_CANCEL"));
    EXPECT_EQ(outcome->cancelled, 1);
    EXPECT_EQ(outcome->done, 0);
    EXPECT_FALSE(topAlert());
    // A cancelled run keeps the account and the password that the login stored.
    EXPECT_EQ(settings->getObjectData(kSettingPicasaID), "anna@gmail.com");
    EXPECT_EQ(settings->getObjectData(kSettingPicasaPW), testalbum::kGoodPassword);
    // Nothing more happens afterwards.
    RunLoop::main().advance(30);
    // Another 30 seconds of the clock would fire any timer left over from the cancelled run.
    EXPECT_EQ(outcome->done, 0);
    EXPECT_FALSE(topAlert());
}

TEST_F(AlbumUploadTest, CancelWhileTheAlbumIsBeingCreatedIsNotUndoneByItsAnswer) {
    // The creation request reaches the service but gets no answer until release(), so the cancel
    // falls between the two.
    service->setOverride("create", Override{0, "", "text/plain", true});
    exportPhoto();
    login("anna", testalbum::kGoodPassword);
    ASSERT_TRUE(pump([&] { return service->count("POST", "/feed/user/anna@gmail.com") == 1; }));
    screen->m_pCancelBtn->sendActionsForControlEvent(ControlEvent::TouchUpInside);
    // Counted before the answer is let go, so that any lookup started because of it would show as
    // a difference.
    const int byNameBefore = service->count("GET", "/feed/user/anna@gmail.com/album/Ombrix");
    // The creation answers right after the cancel, before the poll has ended the run (the
    // manual clock stands still while the answer arrives).
    service->server.release();
    // The condition is never true, so this waits the full half second for the answer without
    // moving the clock.
    RunLoop::main().runUntil([] { return false; }, 0.5);
    // State 9 is the cancelled state. The late answer to the creation must not put the run back on
    // its normal way.
    EXPECT_EQ(CPicasaUploadViewController::uploadState(), 9);
    ASSERT_TRUE(runUntilScreenGone());
    EXPECT_EQ(outcome->cancelled, 1);
    RunLoop::main().runUntil([] { return false; }, 0.2);
    // Gives the timers ten more seconds in which a wrongly continued run would look up the album
    // or post the photo.
    RunLoop::main().advance(10);
    EXPECT_EQ(service->count("GET", "/feed/user/anna@gmail.com/album/Ombrix"), byNameBefore);
    EXPECT_EQ(service->count("POST", "/feed/user/anna@gmail.com/albumid/1"), 0);
    EXPECT_EQ(outcome->done, 0);
}

// A photo post that stalls ends the run with the time-out alert, and is stopped with it: when
// the service comes back, the client has hung up, so the photo does not reach the album after the
// user has been told it failed.
TEST_F(AlbumUploadTest, StalledStepTimesOutAfterNineQuietTicks) {
    service->setAlbumExists(true);
    auto hungUp = std::make_shared<std::atomic<int>>(-1);
    service->setOverride("photo", Override{0, "", "text/plain", true});
    service->watchHangUp("photo", hungUp);
    exportPhoto();
    login("anna", testalbum::kGoodPassword);
    ASSERT_TRUE(pump([&] { return service->count("POST", "/feed/user/anna@gmail.com/albumid/1") == 1; }));
    const double start = RunLoop::main().now();
    ASSERT_TRUE(pump([&] { return CPicasaUploadViewController::uploadState() == 8; }, 120, 1.0));
    const double quiet = RunLoop::main().now() - start;
    EXPECT_GE(quiet, 75);
    EXPECT_LE(quiet, 91);
    ASSERT_TRUE(runUntilScreenGone());
    auto alert = topAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->message(), L("ID_ALBUM_PICASA_ERROE_MSG_TIMEOUT"));
    EXPECT_EQ(outcome->done, 0);
    service->server.release();
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return *hungUp >= 0; }, 10));
    EXPECT_EQ(*hungUp, 1);
}

TEST_F(AlbumUploadTest, LoginIsNotSentWithoutTlsUnlessLoopbackIsAllowed) {
    auto c = config();
    c.allowInsecureLoopback = false;
    // SetUp has already given the screen a configuration that allows plain HTTP on loopback; it
    // has to be replaced before the export.
    screen->setServiceConfig(c);
    service->setAlbumExists(true);
    exportPhoto();
    login("anna", testalbum::kGoodPassword);
    ASSERT_TRUE(runUntilScreenGone());
    // The refusal comes before anything is sent: the service has not seen even the login request.
    EXPECT_TRUE(service->requests().empty());
    auto alert = topAlert();
    ASSERT_TRUE(alert);
    EXPECT_NE(alert->message().find("not secure"), std::string::npos);
    EXPECT_EQ(outcome->done, 0);
}

// The shipped rule: logins only over TLS, with the certificate verified.
TEST_F(AlbumUploadTest, UploadOverTlsWithAVerifiedCertificate) {
#ifndef OMBRIX_OPENSSL_PROGRAM
    GTEST_SKIP() << "no openssl program to make a test certificate";
#else
    const auto dir = folder.root();
    const std::string cmd = std::string(OMBRIX_OPENSSL_PROGRAM) +
                            " req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=localhost -addext subjectAltName=IP:127.0.0.1"
                            " -keyout " + (dir / "album.key").string() + " -out " + (dir / "album.pem").string() +
                            " >/dev/null 2>&1";
    // The program's output is thrown away, so a failure shows only in the exit status.
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    // The plain service from the fixture is replaced after SetUp, so config() is read again below
    // to get the new https address.
    service = std::make_unique<FakeAlbumService>(
        std::make_unique<httplib::SSLServer>((dir / "album.pem").c_str(), (dir / "album.key").c_str()), "https");
    service->setAlbumExists(true);
    auto c = config();
    c.allowInsecureLoopback = false;
    // The certificate signed itself, so the same file serves as the trusted root. Verification
    // stays on and succeeds only because of this entry.
    c.trustedCertificatesFile = (dir / "album.pem").string();
    screen->setServiceConfig(c);
    exportPhoto();
    login("anna", testalbum::kGoodPassword);
    ASSERT_TRUE(runUntilScreenGone());
    EXPECT_EQ(outcome->done, 1);
    EXPECT_FALSE(topAlert());
    EXPECT_EQ(service->count("POST", "/accounts/ClientLogin"), 1);
    EXPECT_EQ(service->count("POST", "/feed/user/anna@gmail.com/albumid/1"), 1);
#endif
}

TEST_F(AlbumUploadTest, ProgressKeepsALongUploadAliveAndTheSheetCanGoFirst) {
    service->setAlbumExists(true);
    service->setOverride("photo", Override{0, "", "text/plain", true});
    exportPhoto();
    login("anna", testalbum::kGoodPassword);
    ASSERT_TRUE(pump([&] { return service->count("POST", "/feed/user/anna@gmail.com/albumid/1") == 1; }));
    // A report every 30 seconds keeps the upload going well past the quiet limit.
    for (int i = 1; i <= 8; ++i) {
        // Each step of 30 seconds is well below the quiet limit, but the eight together make 240
        // seconds, far more than a stalled upload is given.
        RunLoop::main().advance(30);
        // The count is the total sent so far and not the size of the last piece, so the eighth
        // report gives 800 of 1000 and a bar at 0.8.
        screen->inputStreamHasDeliveredByteCountOfTotalByteCount(std::uint64_t(i) * 100, 1000);
        ASSERT_EQ(CPicasaUploadViewController::uploadState(), 4) << "after " << i * 30 << " s";
    }
    EXPECT_FLOAT_EQ(screen->m_pProgressView->progress(), 0.8f);
    // The sheet's own Cancel button only takes the sheet and the screen away.
    topActionSheet()->clickButtonAtIndex(0);
    RunLoop::main().advance(0.3);
    EXPECT_TRUE(screenGone());
    EXPECT_EQ(outcome->cancelled, 0);
    // The upload runs on and still reports its end.
    service->server.release();
    // The delegate still gets its report although neither the sheet nor the screen is showing.
    ASSERT_TRUE(pump([&] { return outcome->done == 1; }, 20));
    EXPECT_FALSE(topAlert());
}

TEST_F(AlbumUploadTest, CancelledLoginRemovesTheScreenAndKeepsTheAccount) {
    for (const bool byEsc : {false, true}) {
        SCOPED_TRACE(byEsc ? "Esc" : "the Cancel button");
        TearDown();
        service = std::make_unique<FakeAlbumService>();
        SetUp();
        EXPECT_TRUE(settings->setObjectData(kSettingPicasaID, "kept@example.org"));
        EXPECT_TRUE(settings->setObjectData(kSettingPicasaPW, "kept-pw"));
        exportPhoto();
        EXPECT_EQ(screen->m_pUsername->text(), "kept@example.org");
        screen->m_pUsername->setText("typed");
        if (byEsc) EXPECT_TRUE(window->handleKey({Key::Escape}));
        else topAlert()->clickButtonAtIndex(0);
        RunLoop::main().advance(0.2);
        EXPECT_FALSE(screenGone());
        RunLoop::main().advance(0.1);
        EXPECT_TRUE(screenGone());
        EXPECT_EQ(settings->getObjectData(kSettingPicasaID), "kept@example.org");
        EXPECT_EQ(vault->secret, "kept-pw");
        EXPECT_FALSE(topActionSheet());
        RunLoop::main().runUntil([] { return false; }, 0.05);
        EXPECT_TRUE(service->requests().empty());
    }
}

TEST_F(AlbumUploadTest, EmptyPasswordStoresNothingAndUsesTheStoredAccount) {
    EXPECT_TRUE(settings->setObjectData(kSettingPicasaID, "anna@gmail.com"));
    EXPECT_TRUE(settings->setObjectData(kSettingPicasaPW, testalbum::kGoodPassword));
    service->setAlbumExists(true);
    exportPhoto();
    // With an empty password the typed account is dropped as well, so a new name is not combined
    // with the old password.
    login("someone-else", "");
    // Nothing stored; the first request shows the stored values again and logs in with them.
    EXPECT_EQ(settings->getObjectData(kSettingPicasaID), "anna@gmail.com");
    EXPECT_EQ(screen->m_pUsername->text(), "anna@gmail.com");
    ASSERT_TRUE(runUntilScreenGone());
    EXPECT_EQ(outcome->done, 1);
    // The lookup goes to the stored account's album, which shows whose login was used.
    EXPECT_EQ(service->count("GET", "/feed/user/anna@gmail.com/album/Ombrix"), 1);
}

TEST_F(AlbumUploadTest, LoginAlertPlacementAndReturnKeyFocus) {
    struct Case {
        const char* version;
        float shift;
    };
    for (const Case& c : {Case{"4.0", 18}, Case{"3.1.3", -100}, Case{"5.1", 18}}) {
        SCOPED_TRACE(c.version);
        Device::current().setSystemVersion(c.version);
        exportPhoto();
        auto alert = topAlert();
        ASSERT_TRUE(alert);
        const float laidOut = (Window::kScreenHeight - alert->frame().size.height) / 2;
        EXPECT_FLOAT_EQ(alert->frame().origin.y, laidOut + c.shift);
        EXPECT_EQ(screen->m_pUsername->superview(), alert.get());
        EXPECT_EQ(screen->m_pUsername->frame().origin, (Point{11, 51}));
        EXPECT_EQ(screen->m_pPassword->frame().origin, (Point{11, 85}));
        EXPECT_EQ(screen->m_pUsername->placeholder(), L("ID_ALBUM_LOGIN_PICASA_USERNAME"));
        EXPECT_TRUE(screen->m_pPassword->isSecureTextEntry());
        // The account field has the keyboard from the start, with a store and stored values.
        EXPECT_TRUE(screen->m_pUsername->isFirstResponder());
        alert->dismissWithClickedButtonIndex(0, false);
    }
    EXPECT_TRUE(settings->setObjectData(kSettingPicasaID, "kept@example.org"));
    exportPhoto();
    auto alert = topAlert();
    EXPECT_TRUE(screen->m_pUsername->isFirstResponder());
    EXPECT_TRUE(window->handleText("-2"));
    EXPECT_EQ(screen->m_pUsername->text(), "kept@example.org-2");
    // The fields' own Return event moves between them and never confirms.
    screen->m_pUsername->pressReturn();
    EXPECT_TRUE(screen->m_pPassword->isFirstResponder());
    screen->m_pPassword->pressReturn();
    EXPECT_TRUE(screen->m_pUsername->isFirstResponder());
    RunLoop::main().advance(1);
    EXPECT_EQ(topAlert(), alert);
    EXPECT_FALSE(topActionSheet());
    // Tab moves between the fields both ways.
    EXPECT_TRUE(window->handleKey({Key::Tab}));
    EXPECT_TRUE(screen->m_pPassword->isFirstResponder());
    EXPECT_TRUE(window->handleKey({Key::Tab, true}));
    EXPECT_TRUE(screen->m_pUsername->isFirstResponder());
    // Enter in the account field moves on to the password; in the password field it is OK.
    EXPECT_TRUE(window->handleKey({Key::Return}));
    EXPECT_TRUE(screen->m_pPassword->isFirstResponder());
    EXPECT_EQ(topAlert(), alert);
    EXPECT_TRUE(window->handleText("pw"));
    EXPECT_TRUE(window->handleKey({Key::Return}));
    EXPECT_FALSE(alert->isVisible());
    RunLoop::main().advance(0.5);
    EXPECT_TRUE(topActionSheet());
    EXPECT_EQ(settings->getObjectData(kSettingPicasaID), "kept@example.org-2");
    EXPECT_EQ(settings->getObjectData(kSettingPicasaPW), "pw");
}

// The same keys as the desktop delivers them, through its event translation: typing lands in
// the account field at once, Tab and Shift-Tab move between the fields, Enter moves on from the
// account and confirms from the password; on the sheet that follows Enter is nothing and Esc is
// its Cancel.
TEST_F(AlbumUploadTest, TheLoginAlertAndTheSheetAnswerTheDesktopKeyboard) {
    DesktopInput input(*window, [](float x, float y, Point* p) {
        *p = {x, y};
        return true;
    });
    auto key = [&](SDL_Keycode sym, Uint16 mod = KMOD_NONE) {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.keysym.sym = sym;
        e.key.keysym.mod = mod;
        input.handle(e);
    };
    auto type = [&](const char* utf8) {
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        std::strncpy(e.text.text, utf8, sizeof e.text.text - 1);
        input.handle(e);
    };
    SDL_SetModState(KMOD_NONE);
    service->setOverride("login", Override{0, "", "text/plain", true});  // the sheet stays up
    exportPhoto();
    auto alert = topAlert();
    ASSERT_TRUE(alert);
    type("anna@gmail.com");
    EXPECT_EQ(screen->m_pUsername->text(), "anna@gmail.com");
    key(SDLK_TAB);
    EXPECT_TRUE(screen->m_pPassword->isFirstResponder());
    key(SDLK_TAB, KMOD_LSHIFT);
    EXPECT_TRUE(screen->m_pUsername->isFirstResponder());
    key(SDLK_RETURN);
    EXPECT_TRUE(screen->m_pPassword->isFirstResponder());
    EXPECT_EQ(topAlert(), alert);
    type(testalbum::kGoodPassword);
    key(SDLK_RETURN);
    EXPECT_FALSE(alert->isVisible());
    RunLoop::main().advance(0.5);
    auto sheet = topActionSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(settings->getObjectData(kSettingPicasaID), "anna@gmail.com");
    EXPECT_EQ(settings->getObjectData(kSettingPicasaPW), testalbum::kGoodPassword);
    ASSERT_TRUE(pump([&] { return service->count("POST", "/accounts/ClientLogin") == 1; }));
    RunLoop::main().advance(ActionSheet::kSheetSlideDuration);
    key(SDLK_RETURN);
    EXPECT_EQ(topActionSheet(), sheet);
    key(SDLK_ESCAPE);
    ASSERT_TRUE(runUntilScreenGone());
    EXPECT_EQ(outcome->cancelled, 1);
    releaseHeldAnswersAndWait();
}

TEST_F(AlbumUploadTest, ExportWithoutImageKeepsTheEarlierPhoto) {
    service->setAlbumExists(true);
    auto first = smallPhoto();
    exportPhoto(first);
    topAlert()->dismissWithClickedButtonIndex(0, false);
    // A null image must not wipe out the photo kept from the first export.
    exportPhoto(nullptr);
    // Compares the pointers, so it has to be the very same image object.
    EXPECT_EQ(screen->m_pUplaodImage, first);
    login("anna", testalbum::kGoodPassword);
    ASSERT_TRUE(runUntilScreenGone());
    EXPECT_EQ(outcome->done, 1);
    EXPECT_EQ(service->count("POST", "/feed/user/anna@gmail.com/albumid/1"), 1);
}

// What the login alert and the upload sheet show: each field and button where the screen puts it
// and drawn once, and no text under another view. Ink is found by rendering with and without a
// part: the pixels that change are that part's.
TEST_F(AlbumUploadTest, SnapshotsOfTheLoginAlertAndTheUploadSheet) {
    service->setAlbumExists(true);
    service->setOverride("photo", Override{0, "", "text/plain", true});
    const std::string out = OMBRIX_TEST_OUTPUT_DIR;
    std::filesystem::create_directories(out);
    auto inWindow = [](const View& v) { return v.convertRectToView(v.bounds(), nullptr); };
    auto meets = [](const Rect& a, const Rect& b) {
        return a.minX() < b.maxX() && b.minX() < a.maxX() && a.minY() < b.maxY() && b.minY() < a.maxY();
    };
    auto channel = [](std::uint32_t argb, int shift) { return int((argb >> shift) & 0xff); };
    auto differs = [&](std::uint32_t a, std::uint32_t b) {
        return std::abs(channel(a, 16) - channel(b, 16)) + std::abs(channel(a, 8) - channel(b, 8)) +
                   std::abs(channel(a, 0) - channel(b, 0)) > 12;
    };
    // The box of the pixels that differ between two renderings (empty when none do).
    auto ink = [&](const RenderedFrame& a, const RenderedFrame& b) {
        int x0 = a.width, y0 = a.height, x1 = -1, y1 = -1;
        for (int y = 0; y < a.height; ++y)
            for (int x = 0; x < a.width; ++x)
                if (differs(a.pixelAt(x, y), b.pixelAt(x, y))) {
                    x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
                }
        return x1 < 0 ? Rect() : Rect(float(x0), float(y0), float(x1 - x0 + 1), float(y1 - y0 + 1));
    };
    auto within = [](const Rect& inner, const Rect& outer) {
        return inner.minX() >= outer.minX() - 1 && inner.maxX() <= outer.maxX() + 1 && inner.minY() >= outer.minY() - 1 &&
               inner.maxY() <= outer.maxY() + 1;
    };
    auto inside = [](const Rect& r, float dx, float dy) { return Point{r.minX() + dx, r.minY() + dy}; };
    auto at = [](const RenderedFrame& f, Point p) { return f.pixelAt(int(p.x), int(p.y)); };

    exportPhoto();
    screen->m_pUsername->setText("anna");
    screen->m_pPassword->setText(testalbum::kGoodPassword);
    std::string error;
    ASSERT_TRUE(snapshot(*window, out + "/album_login.png", 1, &error)) << error;
    ASSERT_TRUE(snapshot(*window, out + "/album_login_2x.png", 2, &error)) << error;
    {
        auto alert = topAlert();
        ASSERT_TRUE(alert);
        const RenderedFrame shown = renderWindow(*window);
        ASSERT_EQ(shown.width, 320);
        const Rect account = inWindow(*screen->m_pUsername), password = inWindow(*screen->m_pPassword);
        const Rect cancel = inWindow(*alert->buttons().at(0)), ok = inWindow(*alert->buttons().at(1));
        const std::string title = alert->title();
        alert->setTitle("");
        const Rect titleInk = ink(shown, renderWindow(*window));
        alert->setTitle(title);
        std::vector<std::pair<const char*, Rect>> parts = {{"title", titleInk}};
        for (auto& [name, view] : {std::pair<const char*, View*>{"account", screen->m_pUsername.get()},
                                   {"password", screen->m_pPassword.get()},
                                   {"Cancel", alert->buttons()[0].get()},
                                   {"OK", alert->buttons()[1].get()}}) {
            SCOPED_TRACE(name);
            // Each is drawn where its frame says, and nowhere else.
            view->setHidden(true);
            const Rect drawn = ink(shown, renderWindow(*window));
            view->setHidden(false);
            EXPECT_TRUE(within(drawn, inWindow(*view))) << drawn.minX() << "," << drawn.minY();
            EXPECT_GT(drawn.size.width, inWindow(*view).size.width - 4);
            parts.push_back({name, drawn});
        }
        for (std::size_t a = 0; a < parts.size(); ++a)
            for (std::size_t b = a + 1; b < parts.size(); ++b)
                EXPECT_FALSE(meets(parts[a].second, parts[b].second)) << parts[a].first << " meets " << parts[b].first;
        EXPECT_GT(titleInk.size.width, 40);
        EXPECT_TRUE(within(titleInk, inWindow(*alert)));
        // Fields are white boxes with their text in them; the buttons carry their colours.
        EXPECT_GT(channel(at(shown, inside(account, account.size.width - 6, 14)), 16), 240);
        EXPECT_GT(channel(at(shown, inside(password, password.size.width - 6, 14)), 16), 240);
        EXPECT_LT(channel(at(shown, inside(cancel, 6, 6)), 16), channel(at(shown, inside(ok, 6, 6)), 16));
    }

    topAlert()->clickButtonAtIndex(1);
    RunLoop::main().advance(0.5);
    ASSERT_TRUE(pump([&] { return service->count("POST", "/feed/user/anna@gmail.com/albumid/1") == 1; }));
    RunLoop::main().advance(ActionSheet::kSheetSlideDuration);
    ASSERT_TRUE(snapshot(*window, out + "/album_uploading.png", 1, &error)) << error;
    ASSERT_TRUE(snapshot(*window, out + "/album_uploading_2x.png", 2, &error)) << error;
    auto sheet = topActionSheet();
    ASSERT_TRUE(sheet);
    std::shared_ptr<View> spinner;
    for (auto& v : sheet->subviews())
        if (std::string(v->className()) == "ActivityIndicator") spinner = v;
    ASSERT_TRUE(spinner);
    auto label = screen->m_pUploadLabel;
    auto bar = screen->m_pProgressView;
    auto cancel = screen->m_pCancelBtn;
    // The spinner and each text the sheet shows, one state after another: the text stays clear of
    // the spinner and within the sheet's width.
    const RenderedFrame shown = renderWindow(*window);
    spinner->setHidden(true);
    const Rect spinnerInk = ink(shown, renderWindow(*window));
    spinner->setHidden(false);
    EXPECT_TRUE(within(spinnerInk, inWindow(*spinner)));
    EXPECT_GT(spinnerInk.size.width, 20);
    const std::string title = sheet->title();
    sheet->setTitle("");
    const Rect titleInk = ink(shown, renderWindow(*window));
    sheet->setTitle(title);
    EXPECT_GT(titleInk.size.width, 40);
    EXPECT_FALSE(meets(titleInk, spinnerInk));
    for (const char* key : {"ID_ALBUM_PICASA_UPLOAD_GETQZALBUM", "ID_ALBUM_PICASA_UPLOAD_GETALBUM",
                            "ID_ALBUM_PICASA_UPLOAD_NEWQZALBUM", "ID_ALBUM_PICASA_UPLOAD_UPLOADING",
                            "ID_ALBUM_PICASA_UPLOAD_WRITE_TAG", "ID_ALBUM_PICASA_UPLOAD_FINISHING",
                            "ID_ALBUM_PICASA_UPLOAD_CANCEL"}) {
        SCOPED_TRACE(key);
        label->setText(L(key));
        const RenderedFrame withText = renderWindow(*window);
        label->setText("");
        const Rect textInk = ink(withText, renderWindow(*window));
        EXPECT_GT(textInk.size.width, 40);
        EXPECT_FALSE(meets(textInk, spinnerInk)) << "text " << textInk.minX() << ".." << textInk.maxX() << ", spinner from "
                                                << spinnerInk.minX();
        EXPECT_FALSE(meets(textInk, titleInk));
        EXPECT_TRUE(within(textInk, inWindow(*sheet)));
    }
    label->setText(L("ID_ALBUM_PICASA_UPLOAD_UPLOADING"));
    // The bar and the Cancel button each where the sheet puts them, and Cancel once: with the
    // button taken away, nothing of another Cancel shows where it was.
    for (const auto& v : {std::static_pointer_cast<View>(bar), std::static_pointer_cast<View>(cancel)}) {
        SCOPED_TRACE(v->className());
        const RenderedFrame before = renderWindow(*window);
        v->setHidden(true);
        const RenderedFrame without = renderWindow(*window);
        v->setHidden(false);
        const Rect drawn = ink(before, without);
        EXPECT_TRUE(within(drawn, inWindow(*v)));
        EXPECT_GT(drawn.size.width, inWindow(*v).size.width - 4);
        const Rect place = inWindow(*v);
        const std::uint32_t ground = at(without, inside(place, 1, 1));
        int stray = 0;
        for (float y = place.minY(); y < place.maxY(); ++y)
            for (float x = place.minX(); x < place.maxX(); ++x) stray += differs(at(without, {x, y}), ground);
        EXPECT_EQ(stray, 0) << "something else is drawn where the " << v->className() << " is";
        EXPECT_FALSE(meets(drawn, spinnerInk));
    }
    EXPECT_FALSE(meets(inWindow(*bar), inWindow(*cancel)));
}

// The sheet's own Cancel lets the screen go while the photo is posted; the next export starts a
// new run. The first photo's answer must not finish the second run: the second photo is posted
// and the run goes through its own states.
TEST_F(AlbumUploadTest, AnEarlierRunsLateAnswerDoesNotFinishTheNextRun) {
    const std::string photoPost = "/feed/user/anna@gmail.com/albumid/1";
    const std::string albumByName = "/feed/user/anna@gmail.com/album/Ombrix";
    // A failed ASSERT inside the helper would end only the helper; this wrapper ends the test as
    // well.
    ASSERT_NO_FATAL_FAILURE(leaveARunWhileItsPhotoIsPosted(photoPost));

    // The second run waits for the album while the first photo's answer comes in.
    service->setOverride("album", Override{0, "", "text/plain", true});
    exportPhoto();
    login("anna", testalbum::kGoodPassword);
    // Drops the states recorded during the first run, so that the final comparison covers the
    // second run alone.
    states.clear();
    // The first lookup by name belongs to the run that was left, so the second one shows that the
    // new run has reached its held request.
    ASSERT_TRUE(pump([&] { return service->count("GET", albumByName) == 2; }));
    // Both held answers arrive before the poll looks again (the manual clock stands still).
    service->server.release();
    RunLoop::main().runUntil([] { return false; }, 0.5);
    ASSERT_TRUE(runUntilScreenGone());
    EXPECT_EQ(outcome->done, 1);
    EXPECT_FALSE(topAlert());
    // Two photo posts prove that the second photo was really sent. If the old answer had been
    // taken for the new run's, there would be only one.
    EXPECT_EQ(service->count("POST", photoPost), 2);
    // The second run must pass through its full sequence from the beginning, without jumping ahead
    // on the first photo's answer.
    EXPECT_EQ(states, (std::vector<int>{0, 4, 5, 8}));
}

// A run left at any step (its sheet closed by the sheet's own button) or cancelled (Esc) is
// replaced by the next export: its late answers and steps neither put the stored account back
// into the fields the user is typing in, nor post, report or end anything; the next run starts
// clean and goes out as the account typed, from its own first step, without waiting for a
// time-out. The held answer comes either while the next login alert is open, or last, once the
// next run is under way between two of its steps.
TEST_F(AlbumUploadTest, ARunLeftAtAnyStepLeavesTheNextExportAlone) {
    const std::string bob = "bob@example.org";
    struct Ending {
        const char* name;
        bool cancelled, answerComesLast;
    };
    const Ending endings[] = {{"left, answer comes first", false, false},
                              {"left, answer comes last", false, true},
                              {"cancelled, answer comes first", true, false},
                              {"cancelled, answer comes last", true, true}};
    for (const HeldStep& step : kHeldSteps) {
        for (const auto& [ending, cancelled, answerComesLast] : endings) {
            SCOPED_TRACE(std::string(step.name) + ", " + ending);
            ASSERT_NO_FATAL_FAILURE(startARunHeldAt(step));
            if (cancelled) {
                RunLoop::main().advance(ActionSheet::kSheetSlideDuration);
                ASSERT_TRUE(window->handleKey({Key::Escape}));
                ASSERT_TRUE(pump([&] { return screenGone(); }, 10));
            } else {
                topActionSheet()->clickButtonAtIndex(0);
                RunLoop::main().advance(0.3);
                ASSERT_TRUE(screenGone());
            }
            const int cancelledBefore = outcome->cancelled;

            // The next export; the user types another account while the held answer comes in and
            // the earlier run's steps would have followed.
            exportPhoto();
            auto alert = topAlert();
            ASSERT_TRUE(alert);
            screen->m_pUsername->setText(bob);
            screen->m_pPassword->setText(testalbum::kGoodPassword);
            const auto before = service->requestLines();
            if (!answerComesLast) {
                releaseHeldAnswersAndWait();
                EXPECT_EQ(screen->m_pUsername->text(), bob);
                EXPECT_EQ(screen->m_pPassword->text(), testalbum::kGoodPassword);
                EXPECT_EQ(settings->getObjectData(kSettingPicasaID), "anna@gmail.com");
                EXPECT_EQ(service->requestLines(), before);
                EXPECT_EQ(topAlert(), alert);
                EXPECT_FALSE(topActionSheet());
                EXPECT_EQ(outcome->done, 0);
                EXPECT_EQ(outcome->cancelled, cancelledBefore);
            } else {
                // The next run's own request at that step is answered at once.
                service->clearOverride(step.route);
            }

            service->setAlbumExists(true);
            alert->clickButtonAtIndex(1);
            RunLoop::main().advance(0.5);
            auto sheet = topActionSheet();
            ASSERT_TRUE(sheet);
            EXPECT_TRUE(pump([&] { return service->count("GET", "/feed/user/" + bob + "/album/Ombrix") == 1; }, 2));
            if (answerComesLast) {
                // The album is found; the poll, with the clock standing still, has not yet taken
                // the next step when the earlier run's answer arrives.
                ASSERT_TRUE(pump([] { return CPicasaUploadViewController::uploadState() == 4; }, 2));
                service->server.release();
                RunLoop::main().runUntil([] { return false; }, 0.5);
                EXPECT_EQ(screen->m_pUsername->text(), bob);
                EXPECT_EQ(topActionSheet(), sheet);
            }
            ASSERT_TRUE(runUntilScreenGone());
            EXPECT_EQ(outcome->done, 1);
            EXPECT_FALSE(topAlert());
            EXPECT_EQ(settings->getObjectData(kSettingPicasaID), bob);
            EXPECT_EQ(screen->googlePhotosService()->username(), bob);
            EXPECT_EQ(service->count("GET", "/feed/user/" + bob + "/album/Ombrix"), 1);
            EXPECT_EQ(service->count("POST", "/feed/user/" + bob + "/albumid/1"), 1);
            const auto lines = service->requestLines();
            for (std::size_t i = before.size(); i < lines.size(); ++i) {
                if (lines[i] == "POST /accounts/ClientLogin") continue;
                EXPECT_NE(lines[i].find(bob), std::string::npos) << lines[i];
            }
            if (answerComesLast) {
                // Nothing of the earlier run follows the end of this one either.
                const auto after = service->requestLines();
                releaseHeldAnswersAndWait();
                EXPECT_EQ(service->requestLines(), after);
                EXPECT_EQ(outcome->done, 1);
                EXPECT_FALSE(topAlert());
            }
            EXPECT_EQ(outcome->cancelled, cancelledBefore);
        }
    }
}

// Esc on the upload sheet is its Cancel at every step: the run ends as cancelled, without an
// alert, and nothing of it reaches the service afterwards, not even once the held answer comes.
// Enter stands for nothing there, and Esc once the Cancel is pressed does nothing more.
TEST_F(AlbumUploadTest, EscOnTheUploadSheetCancelsTheRunAtEveryStep) {
    for (const HeldStep& step : kHeldSteps) {
        SCOPED_TRACE(step.name);
        ASSERT_NO_FATAL_FAILURE(startARunHeldAt(step));
        auto sheet = topActionSheet();
        ASSERT_TRUE(sheet);
        RunLoop::main().advance(ActionSheet::kSheetSlideDuration);  // keys reach it once it is in
        const int state = CPicasaUploadViewController::uploadState();
        EXPECT_FALSE(window->handleKey({Key::Return}));
        EXPECT_EQ(topActionSheet(), sheet);
        EXPECT_EQ(CPicasaUploadViewController::uploadState(), state);

        const auto before = service->requestLines();
        EXPECT_TRUE(window->handleKey({Key::Escape}));
        EXPECT_EQ(CPicasaUploadViewController::uploadState(), 9);
        EXPECT_FALSE(screen->m_pCancelBtn->isEnabled());
        EXPECT_FALSE(window->handleKey({Key::Escape}));
        EXPECT_EQ(topActionSheet(), sheet);
        ASSERT_TRUE(runUntilScreenGone());
        EXPECT_EQ(outcome->cancelled, 1);
        releaseHeldAnswersAndWait();
        EXPECT_EQ(service->requestLines(), before);
        EXPECT_EQ(outcome->done, 0);
        EXPECT_FALSE(topAlert());
        EXPECT_EQ(CPicasaUploadViewController::uploadState(), 8);
    }
}
