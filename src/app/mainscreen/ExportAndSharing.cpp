// Export and sharing: the export choice alert and its answers, the full-size save into the
// photo library, the mail with the processed preview attached, the social-network session with
// its login button, upload and permission query, and the album upload screen.
#include <algorithm>
#include <cstdio>

#include "app/mainscreen/VellomiViewController.h"
#include "platform/base/Localization.h"
#include "platform/base/PhotoLibrary.h"
#include "platform/base/RunLoop.h"
#include "platform/base/UrlOpener.h"
#include "platform/ui/InterfaceLoader.h"

namespace {
using plat::localizedString;

// These delays are passed to performAfterDelay, so the step that follows a choice runs later from
// the main run loop and not inside the alert's click handling.
constexpr double kComposerDelay = 0.5;
constexpr double kUploadPhotoDelay = 0.25;
constexpr double kUploadRequestDelay = 1.0;
constexpr float kMailJpegQuality = 0.85f;
// Full-size saves keep nearly all detail; the library has no quality setting of its own.
constexpr float kLibraryJpegQuality = 0.95f;
// The error code that requestDidFailWithError treats as a lost login; every other code gets the
// general upload error text.
constexpr int kInvalidSessionCode = 102;
// Requests are told apart by these method names when their answers come back, so the same constant
// must be used for the call and for the comparison.
constexpr const char* kUploadMethod = "facebook.photos.upload";
constexpr const char* kPermissionMethod = "facebook.Users.hasAppPermission";
constexpr const char* kUploadPermission = "photo_upload";
// Position of the upload choice among the alert's buttons. Cancel is 0 and the choices count from
// 1, so the third choice is 3, the same number as its case in exportChoiceClicked.
constexpr int kExportUploadFacebookIndex = 3;

// Without a delegate the alert is a plain notice, and no answer to it reaches the main screen.
void showSimpleAlert(const std::string& title, const std::string& message, const std::string& button,
                     std::weak_ptr<plat::AlertDelegate> delegate = {}) {
    auto alert = std::make_shared<plat::Alert>(title, message, std::move(delegate), button);
    alert->show();
}
}  // namespace

// ---- the export alert ----------------------------------------------------------------------

void VellomiViewController::pressExportBtn() {
    leaveComparison();
    showExportChoice();
}

// Needs a processed preview, which mail and both uploads send; without one the user gets only a
// caution. The order of the choices is fixed by the case numbers in exportChoiceClicked.
void VellomiViewController::showExportChoice() {
    auto me = std::static_pointer_cast<plat::AlertDelegate>(self());
    if (!m_pPreviewProcessImg) {
        showSimpleAlert(localizedString("ID_VELLOMI_EXPORT_CAUTION"), "", localizedString("ID_VELLOMI_OK"), me);
        return;
    }
    std::vector<std::string> choices{localizedString("ID_VELLOMI_SAVE_TO_CAMERA_ROLL"), localizedString("ID_VELLOMI_EMAIL"),
                                     localizedString("ID_VELLOMI_UPLOAD_FACEBOOK"), localizedString("ID_VELLOMI_UPLOAD_PICASA")};
    // Logout comes last so that the four fixed choices keep the numbers 1 to 4 whether or not the
    // user is signed in; it then becomes 5.
    if (m_pSession && m_pSession->isConnected()) choices.push_back("Logout Facebook");
    m_pExportAlert = std::make_shared<plat::Alert>(localizedString("ID_VELLOMI_EXPORT_TITLE"), "", me,
                                                   localizedString("ID_VELLOMI_SAVE_CANCEL"), choices);
    // The tag must be set before show, because willPresentAlertView decides by it what to lay into
    // the alert.
    m_pExportAlert->setTag(kTagExportAlert);
    m_pExportAlert->show();
}

// Adds views to two of the alerts as they are about to appear: the login button to the export
// alert while nobody is signed in, and the progress bar to the saving alert. Other alerts pass
// through untouched.
void VellomiViewController::willPresentAlertView(plat::Alert* alert) {
    if (!alert) return;
    if (alert->tag() == kTagExportAlert && !(m_pSession && m_pSession->isConnected())) {
        // The login button lies over the upload choice, so that a tap there signs in first.
        const auto& subviews = alert->subviews();
        std::printf("nCount = %d\n", int(subviews.size()) + 1);
        // The size test keeps the index below within the list if the alert has fewer buttons than
        // expected.
        if (m_pLoginButton && int(alert->buttons().size()) > kExportUploadFacebookIndex) {
            // sessionDidLogin makes this button transparent, and the same button is reused for
            // each export alert, so it has to be made visible again after a logout.
            m_pLoginButton->setAlpha(1);
            m_pLoginButton->setFrame(alert->buttons()[kExportUploadFacebookIndex]->frame());
            alert->addSubview(m_pLoginButton);
        }
    } else if (alert->tag() == kTagProcessAlert && m_pProgressBar) {
        // The one progress bar serves every save, so whatever the previous save left on it is
        // cleared here.
        m_pProgressBar->setHidden(false);
        m_pProgressBar->setProgress(0);
        m_pProgressBar->setFrame(plat::Rect(15, 60, 250, 11));
        alert->addSubview(m_pProgressBar);
        // The message's blank lines are meant to leave room for the bar; where the alert lays
        // its button over it, the alert grows (staying centred) and the button moves below.
        const float barBottom = m_pProgressBar->frame().maxY() + 10;
        // Finds the upper edge of the topmost button, starting from the alert's height as the
        // largest value that can matter.
        float buttonsTop = alert->frame().size.height;
        for (const auto& b : alert->buttons()) buttonsTop = std::min(buttonsTop, b->frame().minY());
        // The bar ends at 60 + 11 = 71, so with the margin barBottom is 81. If the topmost button
        // starts at 65, grow is 16: each button moves down by 16, and the alert becomes 16 higher
        // and starts 8 further up, which keeps its centre.
        if (!alert->buttons().empty() && buttonsTop < barBottom) {
            const float grow = barBottom - buttonsTop;
            for (const auto& b : alert->buttons()) {
                const plat::Rect f = b->frame();
                b->setFrame(plat::Rect(f.minX(), f.minY() + grow, f.size.width, f.size.height));
            }
            const plat::Rect f = alert->frame();
            alert->setFrame(plat::Rect(f.minX(), f.minY() - grow / 2, f.size.width, f.size.height + grow));
        }
    }
}

// Takes the button number of the export alert. 0 is cancel and falls to the default, 1 to 4 are
// the fixed choices, and 5 exists only when the logout choice was added.
void VellomiViewController::exportChoiceClicked(int index) {
    auto target = self();
    auto& loop = plat::RunLoop::main();
    switch (index) {
        case 1: {
            m_pProcessAlert = std::make_shared<plat::Alert>(localizedString("ID_ALBUM_PROCESSING_TITLE"), "\r\n\n",
                                                            std::static_pointer_cast<plat::AlertDelegate>(target),
                                                            localizedString("ID_ALBUM_BTN_CANCEL"));
            // The tag brings the progress bar into this alert, and the alert is shown before the
            // worker starts, so progress has a bar to appear on.
            m_pProcessAlert->setTag(kTagProcessAlert);
            m_pProcessAlert->show();
            startSaveAndProcessThread();
            break;
        }
        case 2:
            if (plat::MailComposer::canSendMail()) {
                // The busy cursor runs through the delay; displayComposerSheet stops it just
                // before presenting the mail.
                startBusyCursor();
                loop.performAfterDelay(kComposerDelay, target, "displayComposerSheet", &VellomiViewController::displayComposerSheet);
            } else {
                launchMailAppOnDevice();
            }
            break;
        case 3:
            m_eUploadType = 0;
            loop.performAfterDelay(kUploadPhotoDelay, target, "uploadPhoto", &VellomiViewController::uploadPhoto);
            break;
        case 4:
            m_eUploadType = 1;
            loop.performAfterDelay(0, target, "doPicasaUpload", &VellomiViewController::doPicasaUpload);
            break;
        case 5:
            if (m_pSession) m_pSession->logout();
            break;
        default: break;
    }
}

// ---- the photo library ---------------------------------------------------------------------

void VellomiViewController::saveImageToPhotosAlbum(const plat::ImagePtr& image) {
    std::string error;
    std::vector<std::uint8_t> jpeg;
    if (!image) error = "no picture";
    else if (!image->encodeJPEG(kLibraryJpegQuality, &jpeg)) error = "the picture cannot be encoded";
    else if (plat::addPhotoToLibrary(jpeg, "Ombrix", &error).empty() && error.empty())
        error = "the picture cannot be saved";
    // Success and failure both end here, so the busy cursor is stopped and the user is told in
    // either case.
    imageSavedToPhotosAlbum(image, error.empty() ? nullptr : &error);
}

void VellomiViewController::imageSavedToPhotosAlbum(const plat::ImagePtr&, const std::string* error) {
    stopBusyCursor();
    auto me = std::static_pointer_cast<plat::AlertDelegate>(self());
    if (!error) {
        showSimpleAlert("", localizedString("ID_VELLOMI_EXPORT_SUCCEED"), localizedString("ID_VELLOMI_OK"), me);
    } else {
        // A failed save is said, so that the user does not take the photo as kept.
        std::fprintf(stderr, "photo library save failed: %s\n", error->c_str());
        showSimpleAlert("", localizedString("ID_VELLOMI_EXPORT_FAILED"), localizedString("ID_VELLOMI_OK"), me);
    }
}

void VellomiViewController::saveToCameraRoll() {
    if (m_pResultImage) saveImageToPhotosAlbum(m_pResultImage);
}

// Scales the longer side to 640 for an upload and 800 otherwise, keeping the proportions. A 1600 x
// 1200 photo gives 640 x 480 or 800 x 600. Smaller photos are enlarged: 320 x 240 becomes 640 x
// 480 for an upload. No image, or one without size, gives an empty size.
plat::Size VellomiViewController::getNewImageSize(const plat::ImagePtr& image, bool upload) {
    if (!image) return {};
    const plat::Size size = image->size();
    const float longer = size.width >= size.height ? size.width : size.height;
    if (longer <= 0) return {};
    const float scale = (upload ? 640.0f : 800.0f) / longer;
    return plat::Size(size.width * scale, size.height * scale);
}

// ---- mail ----------------------------------------------------------------------------------

void VellomiViewController::displayComposerSheet() {
    auto composer = std::make_shared<plat::MailComposer>();
    composer->mailComposeDelegate = std::static_pointer_cast<plat::MailComposeDelegate>(self());
    composer->setSubject("");
    std::vector<std::uint8_t> jpeg;
    // If there is no preview or it cannot be encoded, the mail still opens, just without an
    // attachment.
    if (m_pPreviewProcessImg && m_pPreviewProcessImg->encodeJPEG(kMailJpegQuality, &jpeg))
        composer->addAttachmentData(std::move(jpeg), "image/jpeg", "Ombrix.jpg");
    composer->setMessageBody(localizedString("ID_VELLOMI_PROGRAM_TITLE"), false);
    stopBusyCursor();
    // Stored before present, because the finish handler clears this member; stored afterwards, a
    // result reported at once would leave a finished composer behind.
    m_pMailComposer = composer;
    composer->present();
}

// Only a failed hand-over is reported to the user; any other result just releases the composer.
void VellomiViewController::mailComposeControllerDidFinishWithResult(plat::MailComposer*,
                                                                     plat::MailComposeResult result,
                                                                     const std::string& error) {
    m_pMailComposer = nullptr;
    // A mail that never reached a mail program is said, so that the user does not wait for it.
    if (result == plat::MailComposeResult::Failed) {
        std::fprintf(stderr, "mail hand-over failed: %s\n", error.c_str());
        showMailFailedAlert();
    }
}

// The way out when canSendMail says no: a bare mail address scheme is opened, so no picture goes
// along.
void VellomiViewController::launchMailAppOnDevice() {
    if (!plat::openUrl("mailto:")) showMailFailedAlert();
}

void VellomiViewController::showMailFailedAlert() {
    showSimpleAlert("", localizedString("ID_VELLOMI_EMAIL_FAILED"), localizedString("ID_VELLOMI_OK"),
                    std::static_pointer_cast<plat::AlertDelegate>(self()));
}

// ---- the social network --------------------------------------------------------------------

void VellomiViewController::createSocialNetworkSession() {
    std::string error;
    plat::SocialNetworkConfig config = plat::loadSocialNetworkConfig(&error);
    if (!error.empty()) std::fprintf(stderr, "%s\n", error.c_str());
    m_pSession = plat::SocialSession::sessionForApplication(std::move(config),
                                                            std::static_pointer_cast<plat::SocialSessionDelegate>(self()));
    m_pSession->resume();
    if (auto screens = sharingScreens()) m_pLoginButton = screens->makeSocialLoginButton(plat::Rect(20, 70, 280, 50), this);
}

// The login dialog takes over from the export alert, which is closed as if cancel had been
// pressed, so no export starts.
void VellomiViewController::FBDialogDidShow() {
    if (m_pExportAlert) m_pExportAlert->dismissWithClickedButtonIndex(0, false);
}

// Puts up a waiting alert with a spinner, then sends the request after a further delay. The alert
// stays until requestDidLoad or requestDidFailWithError dismisses it.
void VellomiViewController::uploadPhoto() {
    m_pUploadAlert = std::make_shared<plat::Alert>("", localizedString("ID_FB_UPLOAD_UPLOADING"),
                                                   std::static_pointer_cast<plat::AlertDelegate>(self()), "");
    auto spinner = std::make_shared<plat::ActivityIndicator>(plat::Rect(120, 48, 37, 37));
    spinner->startAnimating();
    m_pUploadAlert->addSubview(spinner);
    m_pUploadAlert->show();
    plat::RunLoop::main().performAfterDelay(kUploadRequestDelay, self(), "doUploadFBPhoto",
                                            &VellomiViewController::doUploadFBPhoto);
}

void VellomiViewController::doUploadFBPhoto() {
    auto request = plat::SocialRequest::requestWithDelegate(std::static_pointer_cast<plat::SocialRequestDelegate>(self()),
                                                           m_pSession);
    // The processed preview is uploaded, not a full-size result.
    request->call(kUploadMethod, {}, m_pPreviewProcessImg);
}

// After a login the permission to upload is queried straight away; requestDidLoad handles the
// answer and asks the user if it is not granted.
void VellomiViewController::sessionDidLogin(plat::SocialSession* session, std::uint64_t) {
    if (!session) return;
    m_pFaceBookUserID = session->uid();
    if (m_pLoginButton) m_pLoginButton->setAlpha(0);
    auto request = plat::SocialRequest::requestWithDelegate(std::static_pointer_cast<plat::SocialRequestDelegate>(self()),
                                                           m_pSession);
    request->call(kPermissionMethod, {{"ext_perm", kUploadPermission}});
}

void VellomiViewController::sessionDidNotLogin(plat::SocialSession*, bool) {}

// One delegate receives the answers to both the upload and the permission query, so the method
// name decides which it is.
void VellomiViewController::requestDidLoad(plat::SocialRequest* request, const std::string& result) {
    if (!request) return;
    if (request->method() == kUploadMethod) {
        if (m_pUploadAlert) m_pUploadAlert->dismissWithClickedButtonIndex(0, true);
        showSimpleAlert(localizedString("ID_FB_UPLOAD_ALERT_TITLE"), localizedString("ID_FB_UPLOAD_ALERT_FINISHED"),
                        localizedString("ID_FB_UPLOAD_OK"));
    } else if (request->method() == kPermissionMethod) {
        // Only the exact text "1" counts as granted; any other answer opens the permission dialog.
        if (result == "1") return;
        auto dialog = std::make_shared<plat::SocialPermissionDialog>(m_pSession, kUploadPermission);
        dialog->delegate = std::static_pointer_cast<plat::SocialDialogDelegate>(self());
        dialog->show();
    }
}

// Only upload failures are handled. A failed permission query shows nothing and leaves the session
// as it is.
void VellomiViewController::requestDidFailWithError(plat::SocialRequest* request, const plat::SocialError& error) {
    if (!request || request->method() != kUploadMethod) return;
    if (m_pUploadAlert) m_pUploadAlert->dismissWithClickedButtonIndex(0, true);
    const char* message = "ID_FB_UPLOAD_ALERT_UPLOAD_ERROR";
    // With an invalid session the user is logged out and the login button made visible, so the
    // next export alert can offer signing in again. The message then names the session instead of
    // the upload.
    if (error.code == kInvalidSessionCode) {
        if (m_pLoginButton) m_pLoginButton->setAlpha(1);
        if (m_pSession) m_pSession->logout();
        message = "ID_FB_UPLOAD_ALERT_SESSION_ERROR";
    }
    showSimpleAlert(localizedString("ID_FB_UPLOAD_ALERT_TITLE"), localizedString(message), localizedString("ID_FB_UPLOAD_OK"));
}

void VellomiViewController::dialogDidSucceed(plat::SocialDialog*) {}
void VellomiViewController::dialogDidCancel(plat::SocialDialog*) {}

void VellomiViewController::dialogDidFailWithError(plat::SocialDialog*, const plat::SocialError& error) {
    showSimpleAlert(localizedString("ID_FB_UPLOAD_ALERT_TITLE"), error.localizedDescription, localizedString("ID_FB_UPLOAD_OK"));
}

// ---- the album upload screen ---------------------------------------------------------------

void VellomiViewController::doPicasaUpload() {
    // The screen is made on first use and kept. If it cannot be made, nothing is stored, so the
    // next attempt tries again.
    if (!m_pPicasaScreen) {
        auto screens = sharingScreens();
        if (!screens) return;
        m_pPicasaScreen = screens->makeAlbumUploadScreen();
        if (!m_pPicasaScreen) return;
        m_pPicasa = m_pPicasaScreen->controller();
    }
    // Settings and owner are handed over on every call, not just the first, and the view is added
    // before the upload begins with the current preview.
    m_pPicasaScreen->setSettings(m_pSettingDataHelper.get());
    m_pPicasaScreen->setOwner(self());
    if (m_pPicasa) view()->addSubview(m_pPicasa->view());
    m_pPicasaScreen->uploadWithImage(m_pPreviewProcessImg);
}
