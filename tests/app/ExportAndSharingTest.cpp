/*
 * Drives the main screen's export alert through saving to the library, mailing, uploading to the
 * social network and logging out, with recorders in place of the outside services. A test opens
 * the alert, presses a choice by its index, and then moves the manual clock or waits for the save
 * thread to carry the work on. The indexes are 0 cancel, 1 save, 2 mail, 3 social upload and 4
 * Picasa, with 5 for logout while a session is connected. Work done on a thread shows its outcome
 * only after the run loop has run what is pending, and a social request ends when the test calls
 * its recorded done callback.
 */
#include <gtest/gtest.h>

#include "ExportFixture.h"
#include "platform/graphics/Image.h"

using namespace exporttest;

namespace {
// Method names by which the tests recognise the upload and the permission query among the
// service's recorded calls.
constexpr const char* kUpload = "facebook.photos.upload";
constexpr const char* kPermission = "facebook.Users.hasAppPermission";
}  // namespace

// Launches without the sample, so there is no result to export. The caution must come in place of
// the export alert, which is why m_pExportAlert stays empty.
TEST_F(ExportFixture, NothingProcessedShowsOnlyTheCaution) {
    launch();
    const plat::ImagePtr shown = screen->m_pImageView->image();
    screen->pressExportBtn();
    auto alert = plat::topAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), L("ID_VELLOMI_EXPORT_CAUTION"));
    EXPECT_EQ(alert->tag(), 0);
    EXPECT_EQ(titles(*alert), std::vector<std::string>{L("ID_VELLOMI_OK")});
    EXPECT_FALSE(screen->m_pExportAlert);
    EXPECT_EQ(screen->m_pImageView->image(), shown);
}

TEST_F(ExportFixture, ExportChoicesInOrderAndLogoutOnlyWhileConnected) {
    launchWithSample();
    auto alert = openExportAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), L("ID_VELLOMI_EXPORT_TITLE"));
    const std::vector<std::string> five{L("ID_VELLOMI_SAVE_CANCEL"), L("ID_VELLOMI_SAVE_TO_CAMERA_ROLL"), L("ID_VELLOMI_EMAIL"),
                                        L("ID_VELLOMI_UPLOAD_FACEBOOK"), L("ID_VELLOMI_UPLOAD_PICASA")};
    EXPECT_EQ(titles(*alert), five);
    EXPECT_EQ(alert->cancelButtonIndex(), 0);
    snapshot("export_alert.png");
    alert->clickButtonAtIndex(0);
    EXPECT_FALSE(alert->isVisible());

    // Connects the session directly, without the login dialog. Logout is then appended as a sixth
    // button, so the indexes of the first five do not shift.
    screen->m_pSession->completeLogin({42, "token-a"});
    alert = openExportAlert();
    ASSERT_TRUE(alert);
    std::vector<std::string> six = five;
    six.push_back("Logout Facebook");
    EXPECT_EQ(titles(*alert), six);
    alert->clickButtonAtIndex(5);
    EXPECT_FALSE(screen->m_pSession->isConnected());
    // Logging out has to remove the stored login too, or the next launch would resume it.
    EXPECT_FALSE(social.vault->secret);
    EXPECT_EQ(titles(*openExportAlert()), five);
}

TEST_F(ExportFixture, SaveWritesADecodableFullSizeFileAndReports) {
    launchWithSample();
    openExportAlert()->clickButtonAtIndex(1);
    auto processing = screen->m_pProcessAlert;
    ASSERT_TRUE(processing);
    EXPECT_EQ(processing->tag(), kTagProcessAlert);
    EXPECT_EQ(processing->title(), L("ID_ALBUM_PROCESSING_TITLE"));
    // The text is line breaks only; what the user sees in the alert is the progress bar, added to
    // it as a subview.
    EXPECT_EQ(processing->message(), "\r\n\n");
    EXPECT_EQ(titles(*processing), std::vector<std::string>{L("ID_ALBUM_BTN_CANCEL")});
    EXPECT_EQ(screen->m_pProgressBar->superview(), processing.get());
    EXPECT_FALSE(screen->m_pProgressBar->isHidden());
    snapshot("export_processing.png");

    // The wait comes before runPending(): in the other order the thread could queue its report
    // after the loop had been emptied, and the checks below would find no alert.
    screen->waitSaveAndProcessThread();
    plat::RunLoop::main().runPending();
    EXPECT_FALSE(processing->isVisible());
    const auto files = libraryFiles();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].extension(), ".jpg");
    auto saved = plat::Image::decodeFile(files[0].string());
    ASSERT_TRUE(saved);
    // The saved file has the size of the original photo, unlike mail and upload, which carry the
    // smaller-scope preview image.
    EXPECT_EQ(saved->pixelWidth(), screen->m_pOriImage->pixelWidth());
    EXPECT_EQ(saved->pixelHeight(), screen->m_pOriImage->pixelHeight());
    auto done = plat::topAlert();
    ASSERT_TRUE(done);
    EXPECT_EQ(done->title(), "");
    EXPECT_EQ(done->message(), L("ID_VELLOMI_EXPORT_SUCCEED"));
    EXPECT_EQ(titles(*done), std::vector<std::string>{L("ID_VELLOMI_OK")});
    EXPECT_FALSE(screen->m_pIndication->isAnimating());
    done->clickButtonAtIndex(0);

    // A second save is a new file; the first stays as it was.
    const auto firstBytes = plat::readFile(files[0]);
    openExportAlert()->clickButtonAtIndex(1);
    screen->waitSaveAndProcessThread();
    plat::RunLoop::main().runPending();
    EXPECT_EQ(libraryFiles().size(), 2u);
    EXPECT_EQ(plat::readFile(files[0]), firstBytes);
}

TEST_F(ExportFixture, CancelDuringSaveWritesNothing) {
    launchWithSample();
    openExportAlert()->clickButtonAtIndex(1);
    ASSERT_TRUE(screen->m_pProcessAlert);
    screen->m_pProcessAlert->clickButtonAtIndex(0);
    // The thread is let go within the click itself, before the run loop turns. Running the pending
    // work afterwards shows that no late file or report follows.
    EXPECT_FALSE(screen->m_pSaveAndProcessThread);
    plat::RunLoop::main().runPending();
    EXPECT_TRUE(libraryFiles().empty());
    EXPECT_FALSE(plat::topAlert());
}

TEST_F(ExportFixture, MailCarriesTheProcessedPreview) {
    launchWithSample();
    openExportAlert()->clickButtonAtIndex(2);
    EXPECT_TRUE(screen->m_pIndication->isAnimating());
    // The composer opens half a second after the choice: at 0.4 nothing has been sent, and the
    // further 0.1 brings the message. The activity indicator runs in between.
    plat::RunLoop::main().advance(0.4);
    EXPECT_TRUE(mails.empty());
    plat::RunLoop::main().advance(0.1);
    ASSERT_EQ(mails.size(), 1u);
    const plat::MailMessage& m = mails[0];
    EXPECT_EQ(m.subject, "");
    EXPECT_EQ(m.body, L("ID_VELLOMI_PROGRAM_TITLE"));
    EXPECT_FALSE(m.bodyIsHTML);
    ASSERT_EQ(m.attachments.size(), 1u);
    EXPECT_EQ(m.attachments[0].mimeType, "image/jpeg");
    EXPECT_EQ(m.attachments[0].fileName, "Ombrix.jpg");
    auto picture = plat::Image::decodeData(m.attachments[0].data.data(), m.attachments[0].data.size());
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->pixelWidth(), screen->m_pPreviewProcessImg->pixelWidth());
    EXPECT_FALSE(screen->m_pIndication->isAnimating());
    plat::RunLoop::main().runPending();
    // The composer is released by work queued on the run loop, so this is checked after
    // runPending().
    EXPECT_FALSE(screen->m_pMailComposer);

    // Without a composer the mail program is opened with no recipient and no picture.
    plat::MailComposer::setAvailable(false);
    openExportAlert()->clickButtonAtIndex(2);
    EXPECT_EQ(openedUrls, std::vector<std::string>{"mailto:"});
    // Still the one message from the first part: the mailto address went out in place of a second
    // one.
    EXPECT_EQ(mails.size(), 1u);
}

TEST_F(ExportFixture, MailThatNoMailProgramTakesIsSaid) {
    launchWithSample();
    for (plat::MailComposeResult result : {plat::MailComposeResult::Sent, plat::MailComposeResult::Failed}) {
        const bool failed = result == plat::MailComposeResult::Failed;
        SCOPED_TRACE(failed ? "failed" : "sent");
        // Writes an error text for both results, so the alert has to depend on the result and not
        // on whether a text is there.
        plat::MailComposer::setHandler([result](plat::MailMessage&, std::string* error) {
            *error = "no mail program was found";
            return result;
        });
        openExportAlert()->clickButtonAtIndex(2);
        plat::RunLoop::main().advance(0.5);
        plat::RunLoop::main().runPending();
        EXPECT_FALSE(screen->m_pMailComposer);
        auto alert = plat::topAlert();
        ASSERT_EQ(bool(alert), failed);
        if (!alert) continue;
        EXPECT_EQ(alert->message(), L("ID_VELLOMI_EMAIL_FAILED"));
        EXPECT_EQ(alert->buttonTitleAtIndex(0), L("ID_VELLOMI_OK"));
        alert->clickButtonAtIndex(0);
    }
}

TEST_F(ExportFixture, SocialUploadReportsSuccessAndFailures) {
    launchWithSample();
    screen->m_pSession->completeLogin({7, "token-b"});
    struct Case {
        bool ok;
        int code;
        const char* message;
        bool staysConnected;
    };
    // Error 102 ends the session while 500 leaves it connected. The 102 row has to stay last,
    // because a pass after it would start without a login.
    const Case cases[] = {{true, 0, "ID_FB_UPLOAD_ALERT_FINISHED", true},
                          {false, 500, "ID_FB_UPLOAD_ALERT_UPLOAD_ERROR", true},
                          {false, 102, "ID_FB_UPLOAD_ALERT_SESSION_ERROR", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        openExportAlert()->clickButtonAtIndex(3);
        EXPECT_EQ(screen->m_eUploadType, 0);
        plat::RunLoop::main().advance(0.25);
        auto uploading = screen->m_pUploadAlert;
        ASSERT_TRUE(uploading);
        EXPECT_TRUE(uploading->isVisible());
        EXPECT_EQ(uploading->message(), L("ID_FB_UPLOAD_UPLOADING"));
        EXPECT_EQ(uploading->numberOfButtons(), 0);
        // Logging in has already recorded a permission query, so the upload is counted from here
        // and not from zero.
        const std::size_t before = social.service->calls.size();
        // The alert is up 0.25 seconds after the choice, and the request has gone out by 1.25.
        plat::RunLoop::main().advance(1.0);
        ASSERT_EQ(social.service->calls.size(), before + 1);
        const auto& call = social.service->calls.back();
        EXPECT_EQ(call.method, kUpload);
        EXPECT_TRUE(call.params.empty());
        EXPECT_EQ(call.picture, screen->m_pPreviewProcessImg);
        EXPECT_EQ(call.token, "token-b");
        // Plays the service's answer. The successful row passes an error text as well, with code
        // 0, and must still be reported as finished.
        call.done(c.ok, c.ok ? "{}" : "", {c.code, "refused"});
        EXPECT_FALSE(uploading->isVisible());
        auto report = plat::topAlert();
        ASSERT_TRUE(report);
        EXPECT_EQ(report->title(), L("ID_FB_UPLOAD_ALERT_TITLE"));
        EXPECT_EQ(report->message(), L(c.message));
        EXPECT_EQ(titles(*report), std::vector<std::string>{L("ID_FB_UPLOAD_OK")});
        // Closes the report, so that the next pass does not find it as the top alert. The session
        // is checked after this.
        report->clickButtonAtIndex(0);
        EXPECT_EQ(screen->m_pSession->isConnected(), c.staysConnected);
    }
}

TEST_F(ExportFixture, LoginAsksForTheUploadPermission) {
    launchWithSample();
    screen->m_pSession->completeLogin({99, "token-c"});
    EXPECT_EQ(screen->m_pFaceBookUserID.load(), 99u);
    const auto* query = social.service->lastCall(kPermission);
    ASSERT_TRUE(query);
    EXPECT_EQ(query->params, (std::map<std::string, std::string>{{"ext_perm", "photo_upload"}}));
    query->done(true, "1", {});
    // The answer "1" means the permission is already granted, so nothing is asked. The same query
    // is then answered again with "0", which must ask for photo_upload.
    EXPECT_TRUE(social.service->permissions.empty());
    social.service->lastCall(kPermission)->done(true, "0", {});
    EXPECT_EQ(social.service->permissions, std::vector<std::string>{"photo_upload"});
    // A failed query shows nothing.
    screen->m_pSession->completeLogin({99, "token-c"});
    social.service->lastCall(kPermission)->done(false, "", {1, "no"});
    EXPECT_FALSE(plat::topAlert());
}

TEST_F(ExportFixture, StoredLoginIsResumedAtLaunch) {
    // Has to be in the vault before launch(), which is when the screen reads it and resumes the
    // session.
    social.vault->secret = R"({"uid": 5, "access_token": "kept"})";
    launch();
    EXPECT_TRUE(screen->m_pSession->isConnected());
    EXPECT_EQ(screen->m_pSession->uid(), 5u);
}

TEST_F(ExportFixture, FailedLibraryWriteIsReportedNotTakenForSuccess) {
    launchWithSample();
    // The library folder's place is taken by a file, so nothing can be written there.
    const fs::path library = plat::photoLibraryDirectory();
    fs::remove_all(library);
    ASSERT_TRUE(plat::writeFileAtomically(library, std::string("not a folder")));
    openExportAlert()->clickButtonAtIndex(1);
    screen->waitSaveAndProcessThread();
    plat::RunLoop::main().runPending();
    auto report = plat::topAlert();
    ASSERT_TRUE(report);
    EXPECT_EQ(report->message(), L("ID_VELLOMI_EXPORT_FAILED"));
    EXPECT_FALSE(screen->m_pIndication->isAnimating());
    // The file in the folder's place must keep its content: the failed save may not overwrite or
    // replace it.
    EXPECT_EQ(plat::readTextFile(library), "not a folder");
}

// Esc on every alert and sheet of the main screen presses the Cancel button the user sees, or
// nothing where there is none: it never picks a choice, starts an upload or ends one.
TEST_F(ExportFixture, EscPressesEachPanelsCancelOrNothing) {
    using plat::Key;
    launchWithSample();
    // Returns whether the window used the key, which tells a pressed Cancel from an Esc that
    // nothing took.
    auto esc = [&] { return window->handleKey({Key::Escape}); };

    screen->pressImportBtn();
    auto sheet = plat::topActionSheet();
    ASSERT_TRUE(sheet);
    // Lets the sheet finish sliding in before the key is sent.
    plat::RunLoop::main().advance(plat::ActionSheet::kSheetSlideDuration);
    EXPECT_TRUE(esc());
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_FALSE(plat::topAlert());

    // The export alert, with the login button lying over the social choice.
    auto alert = openExportAlert();
    ASSERT_TRUE(alert);
    EXPECT_TRUE(esc());
    EXPECT_FALSE(alert->isVisible());
    // Longer than the 0.5 seconds before a mail and the 1.25 before an upload request, so a choice
    // started by mistake would have shown itself by now.
    plat::RunLoop::main().advance(1.5);
    EXPECT_FALSE(plat::topAlert());
    EXPECT_FALSE(screen->m_pProcessAlert);
    EXPECT_FALSE(screen->m_pUploadAlert);
    EXPECT_TRUE(mails.empty());
    EXPECT_TRUE(social.service->calls.empty());

    // The processing alert's Cancel ends the save.
    openExportAlert()->clickButtonAtIndex(1);
    ASSERT_TRUE(screen->m_pProcessAlert);
    EXPECT_TRUE(esc());
    EXPECT_FALSE(screen->m_pProcessAlert->isVisible());
    EXPECT_FALSE(screen->m_pSaveAndProcessThread);
    plat::RunLoop::main().runPending();
    EXPECT_TRUE(libraryFiles().empty());

    // The social upload's alert has no button: Esc leaves it, and the upload, alone.
    screen->m_pSession->completeLogin({7, "token-e"});
    // Taken after the login, whose permission query is also in the list.
    const std::size_t callsBefore = social.service->calls.size();
    openExportAlert()->clickButtonAtIndex(3);
    plat::RunLoop::main().advance(0.25);
    auto uploading = screen->m_pUploadAlert;
    ASSERT_TRUE(uploading);
    EXPECT_FALSE(esc());
    EXPECT_TRUE(uploading->isVisible());
    // Completes the 1.25 seconds to the request, which shows that the upload went on after Esc.
    plat::RunLoop::main().advance(1.0);
    ASSERT_EQ(social.service->calls.size(), callsBefore + 1);
    social.service->calls.back().done(true, "{}", {});
    ASSERT_TRUE(plat::topAlert());
    EXPECT_TRUE(esc());  // the report's only button
    EXPECT_FALSE(plat::topAlert());
}
