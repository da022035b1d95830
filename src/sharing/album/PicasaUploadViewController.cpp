#include "sharing/album/PicasaUploadViewController.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <vector>

#include "platform/base/Device.h"
#include "platform/base/Localization.h"
#include "platform/base/RunLoop.h"
#include "platform/graphics/NamedImages.h"

using plat::localizedString;

namespace {

// Used both to look the album up and to create it; the two have to agree, because a new album is
// fetched again by this title.
constexpr const char* kAlbumTitle = "Ombrix";
constexpr const char* kAlbumDescription = "Created by Ombrix";
constexpr const char* kAlbumAccess = "public";
constexpr const char* kPhotoTitle = "Ombrix";
// The bytes sent are a PNG encoding, so they are labelled as one.
constexpr const char* kPhotoMimeType = "image/png";
constexpr const char* kPhotoSlug = "Ombrix.png";
// In seconds: timeoutCounting adds 10 to the counter every 10 seconds.
constexpr int kTimeoutLimit = 90;

// The upload's state: one upload at a time in the whole process.
int g_UploadState = -1;
int nOldState = -1;
int g_nTimeoutCounter = 0;
int g_UploadError = 0;
int g_nErrorCode = 0;
std::optional<std::string> g_pErrorMsg;
album::AlbumTicketPtr g_ticket;  // the running photo upload, kept to cancel it
// Every other request of the current run. A run that is left, cancelled or ended stops them all:
// a login under way would otherwise go on to send its step's request after the run is over.
std::vector<album::AlbumTicketPtr> g_runTickets;
std::optional<std::vector<plat::ImagePtr>> g_pUploadFileQueue;
std::optional<std::vector<std::string>> g_pTagQueue;  // nothing fills it
std::shared_ptr<const album::AtomFeed> g_AlbumFeed;
std::shared_ptr<const album::AtomEntry> g_pPhotoEntry;
// This run has created the album: a failing fetch by name then ends the run instead of
// creating the album again and again.
bool g_bAlbumCreated = false;
// Each export leaves the run before it, and each login starts a run with a number of its own.
// Answers and delayed calls carry the number of the run that made them; those of a run that was
// left or replaced, or that has ended, give up before they touch anything.
unsigned g_nRun = 0;
bool g_bRunTakesAnswers = false;

// The shared client object; lives until the upload screen goes.
std::unique_ptr<album::CPhotoAlbumService> s_pPhotosService;

// Text of blanks alone gives an empty string. For "  ann\n" first is 2 and last is 4, so three
// characters are taken.
std::string trimmed(const std::string& s) {
    const char* space = " \t\r\n\v\f";
    const auto first = s.find_first_not_of(space);
    if (first == std::string::npos) return {};
    const auto last = s.find_last_not_of(space);
    return s.substr(first, last - first + 1);
}

// The screen, when the run that asked is still the current one and has not ended.
std::shared_ptr<CPicasaUploadViewController> ofThisRun(const std::weak_ptr<CPicasaUploadViewController>& weak, unsigned run) {
    return run == g_nRun && g_bRunTakesAnswers ? weak.lock() : nullptr;
}

void keepForRun(album::AlbumTicketPtr ticket) {
    if (ticket) g_runTickets.push_back(std::move(ticket));
}

void stopRequestsOfRun() {
    for (const auto& t : g_runTickets) t->cancelTicket();
    g_runTickets.clear();
    if (g_ticket) g_ticket->cancelTicket();
    g_ticket.reset();
}

// Leaves the state alone: callers also set g_UploadState to 8, which is what makes the poll end
// the run.
void setError(int code, const album::AlbumServiceError* error) {
    g_UploadError = code;
    g_pErrorMsg = error ? error->localizedDescription : std::string();
}

}  // namespace

CPicasaUploadViewController::CPicasaUploadViewController(std::string nibName)
    : plat::ViewController(std::move(nibName)), m_kServiceConfig(album::loadAlbumServiceConfig()) {
    outlet("m_pUsername", &m_pUsername);
    outlet("m_pPassword", &m_pPassword);
    actionNamed("textFieldDoneEditing", &CPicasaUploadViewController::textFieldDoneEditing);
}

// The service is shared by the whole process but goes with the screen. Resetting it ends its
// requests and silences their callbacks.
CPicasaUploadViewController::~CPicasaUploadViewController() {
    if (s_pPhotosService) {
        s_pPhotosService->clearLastModifiedDates();
        s_pPhotosService.reset();
    }
    g_pUploadFileQueue.reset();
}

// shared_from_this needs the screen to be owned by a shared_ptr, so this cannot be used in the
// constructor or the destructor.
std::shared_ptr<CPicasaUploadViewController> CPicasaUploadViewController::self() {
    return std::static_pointer_cast<CPicasaUploadViewController>(shared_from_this());
}

// These accessors work on globals, not on members, so each instance of the screen sees the same
// run.
std::shared_ptr<const album::AtomFeed> CPicasaUploadViewController::albumFeed() { return g_AlbumFeed; }
void CPicasaUploadViewController::setAlbumFeed(std::shared_ptr<const album::AtomFeed> feed) { g_AlbumFeed = std::move(feed); }
std::shared_ptr<const album::AtomEntry> CPicasaUploadViewController::PhotoEntry() { return g_pPhotoEntry; }
void CPicasaUploadViewController::setPhotoEntry(std::shared_ptr<const album::AtomEntry> entry) {
    g_pPhotoEntry = std::move(entry);
}
int CPicasaUploadViewController::uploadState() { return g_UploadState; }
int CPicasaUploadViewController::uploadError() { return g_UploadError; }

void CPicasaUploadViewController::viewDidUnload() {
    m_pProgressView.reset();
    m_pUploadLabel.reset();
    m_pUploadActionSheet.reset();
    m_pUsername.reset();
    m_pPassword.reset();
    m_pUplaodImage.reset();
    m_pCancelBtn.reset();
}

// ---- login and account -----------------------------------------------------------------------

void CPicasaUploadViewController::uploadWithImage(plat::ImagePtr image) {
    view();
    // Without fields from the interface file the screen still works with plain ones.
    if (!m_pUsername) m_pUsername = std::make_shared<plat::TextField>(plat::Rect(0, 0, 262, 28));
    if (!m_pPassword) {
        m_pPassword = std::make_shared<plat::TextField>(plat::Rect(0, 0, 262, 28));
        m_pPassword->setSecureTextEntry(true);
    }
    // A new export replaces whatever run is still under way: from here on its steps and answers
    // leave the fields the user types in, the settings and the client object alone.
    leaveRun();
    if (image) {
        m_pUplaodImage = image;
        g_pUploadFileQueue = std::vector<plat::ImagePtr>{image};
    }
    loadSettingData();
    showLoginView();
}

// Overwrites the fields with the stored account. googlePhotosService calls this before each step,
// so typed text has to be saved first, as doneLogin does. Without a settings store the fields keep
// what was typed.
void CPicasaUploadViewController::loadSettingData() {
    if (!m_pSetting) return;
    if (m_pUsername) m_pUsername->setText(m_pSetting->getObjectData(kSettingPicasaID));
    if (m_pPassword) m_pPassword->setText(m_pSetting->getObjectData(kSettingPicasaPW));
}

void CPicasaUploadViewController::saveSettingData() {
    if (!m_pSetting) return;
    // The login goes on with what was typed; a settings file that cannot be written keeps the
    // account in memory for this run.
    (void)m_pSetting->setObjectData(kSettingPicasaID, m_pUsername ? m_pUsername->text() : std::string());
    (void)m_pSetting->setObjectData(kSettingPicasaPW, m_pPassword ? m_pPassword->text() : std::string());
}

// Only the origins change, the sizes stay. With the plain fields of height 28 the name takes y 51
// to 79 and the password 85 to 113, inside the room that the message's line breaks make.
void CPicasaUploadViewController::showLoginView() {
    plat::Rect f = m_pUsername->frame();
    m_pUsername->setFrame(plat::Rect(11, 51, f.size.width, f.size.height));
    f = m_pPassword->frame();
    m_pPassword->setFrame(plat::Rect(11, 85, f.size.width, f.size.height));
    m_pUsername->setPlaceholder(localizedString("ID_ALBUM_LOGIN_PICASA_USERNAME"));
    m_pPassword->setPlaceholder(localizedString("ID_ALBUM_LOGIN_PICASA_PASSWORD"));
    // The alert gets only a weak reference to the screen. Cancel comes first and OK second, which
    // are the indexes 0 and 1 that alertViewClickedButtonAtIndex tests.
    auto alert = std::make_shared<plat::Alert>(localizedString("ID_ALBUM_LOGIN_PICASA"), "\n\r\r",
                                               std::weak_ptr<plat::AlertDelegate>(self()),
                                               localizedString("ID_ALBUM_BTN_CANCEL"),
                                               std::vector<std::string>{localizedString("ID_ALBUM_BTN_OK")});
    alert->addSubview(m_pUsername);
    alert->addSubview(m_pPassword);
    alert->show();
}

void CPicasaUploadViewController::willPresentAlertView(plat::Alert* alert) {
    // The message's blank lines are meant to leave room for the two fields; where the alert
    // lays out its buttons over them, it grows (staying centred) and the buttons move below.
    const float fieldsBottom = m_pPassword->frame().maxY() + 10;
    float buttonsTop = alert->frame().size.height;
    for (const auto& b : alert->buttons()) buttonsTop = std::min(buttonsTop, b->frame().minY());
    if (buttonsTop < fieldsBottom) {
        const float grow = fieldsBottom - buttonsTop;
        for (const auto& b : alert->buttons()) {
            plat::Rect bf = b->frame();
            bf.origin.y += grow;
            b->setFrame(bf);
        }
        plat::Rect af = alert->frame();
        af.origin.y -= grow / 2;
        af.size.height += grow;
        alert->setFrame(af);
    }
    plat::Rect f = alert->frame();
    const double version = std::strtod(plat::Device::current().systemVersion().c_str(), nullptr);
    f.origin.y += version < 4.0 ? -100 : 18;
    alert->setFrame(f);
    // The alert gives the keyboard to the account field as it opens, stored values or not.
}

// The Done key switches between the two login fields; another text field just gives up the focus.
void CPicasaUploadViewController::textFieldDoneEditing(plat::View* sender) {
    if (sender == m_pUsername.get()) {
        m_pPassword->becomeFirstResponder();
    } else if (sender == m_pPassword.get()) {
        m_pUsername->becomeFirstResponder();
    } else if (auto* field = dynamic_cast<plat::TextField*>(sender)) {
        field->resignFirstResponder();
    }
}

// Both fields give up the focus first, so the keyboard goes whichever button was pressed.
// doneLogin puts up the upload sheet; the half second gives this alert time to go.
void CPicasaUploadViewController::alertViewClickedButtonAtIndex(plat::Alert*, int index) {
    m_pUsername->resignFirstResponder();
    m_pPassword->resignFirstResponder();
    if (index == 0) cancelLogin();
    else if (index == 1)
        plat::RunLoop::main().performAfterDelay(0.5, self(), "doneLogin", &CPicasaUploadViewController::doneLogin);
}

void CPicasaUploadViewController::alertViewDidDismissWithButtonIndex(plat::Alert* alert, int) {
    // The fields leave the alert with it: the next login alert takes them again.
    if (m_pUsername && m_pUsername->superview() == alert) m_pUsername->removeFromSuperview();
    if (m_pPassword && m_pPassword->superview() == alert) m_pPassword->removeFromSuperview();
}

void CPicasaUploadViewController::cancelLogin() { view()->removeFromSuperviewAfterDelay(0.25); }

void CPicasaUploadViewController::doneLogin() {
    if (!m_pUsername->text().empty() && !m_pPassword->text().empty()) {
        std::string account = trimmed(m_pUsername->text());
        if (account.find('@') == std::string::npos && !m_kServiceConfig.defaultAccountDomain.empty())
            account += "@" + m_kServiceConfig.defaultAccountDomain;
        m_pUsername->setText(account);
        saveSettingData();
    }
    // A new run starts from a clean state: nothing an earlier run left behind steers it.
    leaveRun();
    // A new attempt may log in again with what the service refused before.
    if (s_pPhotosService) s_pPhotosService->retryRefusedLogin();
    g_bRunTakesAnswers = true;
    g_UploadState = 0;
    nOldState = -1;
    g_UploadError = 0;
    g_nErrorCode = 0;
    g_pErrorMsg.reset();
    g_nTimeoutCounter = 0;
    g_bAlbumCreated = false;
    setAlbumFeed(nullptr);
    setPhotoEntry(nullptr);
    startUpload();
    timeoutCounting();
    queryUploadState();
}

// One run at a time: the earlier run's poll, tick and end give way, its photo request ends, and
// what else of it is still under way is dropped when it answers.
void CPicasaUploadViewController::leaveRun() {
    auto& loop = plat::RunLoop::main();
    for (const char* step : {"queryUploadState", "timeoutCounting", "delayDismissActionSheet", "alertIfhasError"})
        loop.cancelPerformRequests(this, step);
    stopRequestsOfRun();
    ++g_nRun;
    g_bRunTakesAnswers = false;
}

// Creates the client on first use and keeps it for later steps. The account is read again on each
// call, so a changed login takes effect with the next request; an unchanged one keeps its token.
// Callers that need the user name read the field after this call, since it may rewrite the field.
album::CPhotoAlbumService* CPicasaUploadViewController::googlePhotosService() {
    if (!s_pPhotosService) {
        s_pPhotosService = std::make_unique<album::CPhotoAlbumService>(m_kServiceConfig);
        s_pPhotosService->setUserAgent(m_kServiceConfig.userAgent);
        // Feeds are kept with their dates, and a feed split over pages arrives as one.
        s_pPhotosService->setShouldCacheDatedData(true);
        s_pPhotosService->setServiceShouldFollowNextLinks(true);
    }
    loadSettingData();
    std::string user = m_pUsername ? m_pUsername->text() : std::string();
    std::string password = m_pPassword ? m_pPassword->text() : std::string();
    // Half an account is no account: the requests then go out without a login.
    if (user.empty() || password.empty()) user.clear(), password.clear();
    s_pPhotosService->setUserCredentials(user, password);
    return s_pPhotosService.get();
}

// ---- the upload sheet ------------------------------------------------------------------------

void CPicasaUploadViewController::startUpload() {
    auto sheet = std::make_shared<plat::ActionSheet>(plat::format("%@\n\r\r\r", localizedString("ID_ALBUM_SEND_TO_PICASA")),
                                                     std::weak_ptr<plat::ActionSheetDelegate>(self()), "Cancel", "",
                                                     std::vector<std::string>{});
    m_pUploadActionSheet = sheet;
    sheet->showInView(view().get());

    // The spinner stands at the label's right end; the label's text is centred in the width the
    // spinner leaves, so that a long state text is never drawn under it.
    const plat::Rect spinnerFrame(260, 15, 40, 40);
    auto label = std::make_shared<plat::Label>(plat::Rect(0, 35, spinnerFrame.minX() - 10, 20));
    label->alignment = plat::TextAlignment::Center;
    label->setBackgroundColor(plat::Color::clear());
    label->textColor = plat::Color::white();
    label->setText("");

    auto indicator = std::make_shared<plat::ActivityIndicator>(spinnerFrame);
    indicator->large = true;
    sheet->addSubview(indicator);
    indicator->startAnimating();

    auto bar = std::make_shared<plat::ProgressView>(plat::Rect(20, 70, 280, 20));
    bar->setProgress(0);

    m_pUploadLabel = label;
    m_pProgressView = bar;
    sheet->addSubview(label);
    sheet->addSubview(bar);
}

void CPicasaUploadViewController::willPresentActionSheet(plat::ActionSheet* sheet) {
    if (!m_pCancelBtn) {
        auto button = std::make_shared<plat::Button>(plat::Rect(20, 95, 280, 50));
        button->setTitleColor(plat::Color::black());
        button->setFontSize(20);
        button->setTitle(localizedString("ID_ALBUM_BTN_CANCEL"));
        button->setAlpha(0.85f);
        // A rounded-rectangle button is light under its picture.
        button->setBackgroundColor(plat::Color::rgb(235, 235, 240));
        button->setBackgroundImage(plat::imageNamed("ActionSheetButton.png"));
        button->addTarget(plat::ControlEvent::TouchUpInside,
                          plat::whileControllerAlive(this, [](CPicasaUploadViewController& c, plat::View* sender) {
                              c.cancelUpload(sender);
                          }));
        m_pCancelBtn = button;
    }
    sheet->addSubview(m_pCancelBtn);
    m_pCancelBtn->setEnabled(true);
    // This button takes the place of the sheet's own Cancel (button 0), which would only hide
    // the sheet while the upload runs on: that one is neither shown nor pressed by a key, and
    // Esc is this button's.
    m_pCancelBtn->setKeyEquivalent(plat::KeyEquivalent::Cancel);
    for (const auto& b : sheet->buttons()) b->setHidden(true);
    // The sheet reaches down to this button's foot.
    const float needed = m_pCancelBtn->frame().maxY() + 10;
    if (sheet->frame().size.height < needed) {
        plat::Rect f = sheet->frame();
        f.origin.y -= needed - f.size.height;
        f.size.height = needed;
        sheet->setFrame(f);
    }
}

void CPicasaUploadViewController::actionSheetClickedButtonAtIndex(plat::ActionSheet*, int) {}

// Delayed calls of a run go through here. The run number is noted now and compared when the call
// is due, so a call left over from an earlier run does nothing. The name is what
// cancelPerformRequests uses to find the call.
void CPicasaUploadViewController::later(double delay, const char* name, void (CPicasaUploadViewController::*step)()) {
    plat::RunLoop::main().performAfterDelay(delay, self(), name, [run = g_nRun, step](CPicasaUploadViewController& s) {
        if (run == g_nRun) (s.*step)();
    });
}

// The label exists only while the sheet is up; a late text is dropped.
void CPicasaUploadViewController::showStateText(const char* key) {
    if (m_pUploadLabel) m_pUploadLabel->setText(localizedString(key));
}

// ---- the poll and the tick -------------------------------------------------------------------

void CPicasaUploadViewController::queryUploadState() {
    if (g_UploadState != nOldState) {
        nOldState = g_UploadState;
        g_nTimeoutCounter = 0;
        switch (g_UploadState) {
            case 0:
                showStateText("ID_ALBUM_PICASA_UPLOAD_GETQZALBUM");
                fetchQZAlbum();
                break;
            case 1:
                showStateText("ID_ALBUM_PICASA_UPLOAD_GETALBUM");
                fetchAlbums();
                break;
            case 2:
                showStateText("ID_ALBUM_PICASA_UPLOAD_NEWQZALBUM");
                createQZAlbum();
                break;
            case 4:
                showStateText("ID_ALBUM_PICASA_UPLOAD_UPLOADING");
                uploadPhoto();
                break;
            case 5:
                writePhotoTag();
                if (g_UploadState == 8) {
                    queryUploadState();
                    return;
                }
                showStateText("ID_ALBUM_PICASA_UPLOAD_WRITE_TAG");
                break;
            case 6:
            case 7:
                showStateText("ID_ALBUM_PICASA_UPLOAD_WRITE_TAG");
                break;
            case 8:
                if (g_pUploadFileQueue && !g_pUploadFileQueue->empty()) g_pUploadFileQueue->pop_back();
                if (g_pUploadFileQueue && !g_pUploadFileQueue->empty() && g_UploadError == 0) {
                    g_UploadState = 4;
                    queryUploadState();
                    return;
                }
                showStateText("ID_ALBUM_PICASA_UPLOAD_FINISHING");
                break;
            case 9:
                showStateText("ID_ALBUM_PICASA_UPLOAD_CANCEL");
                break;
            default:
                break;
        }
    }
    switch (g_UploadState) {
        case 8:
            // The run has ended: what of it is still on its way is stopped (after a time-out, the
            // photo must not reach the album once the user has been told it failed, nor beside
            // the next export's), and answers already on their way change nothing any more.
            g_bRunTakesAnswers = false;
            stopRequestsOfRun();
            googlePhotosService()->clearLastModifiedDates();
            later(1.0, "delayDismissActionSheet", &CPicasaUploadViewController::delayDismissActionSheet);
            if (nOldState == 8) nOldState = -1;
            return;
        case 9:
            g_bRunTakesAnswers = false;
            if (g_pUploadFileQueue) g_pUploadFileQueue->clear();
            stopRequestsOfRun();
            g_UploadState = 8;
            nOldState = -1;
            if (auto sheet = m_pUploadActionSheet) sheet->dismissWithClickedButtonIndex(0, true);
            if (auto d = delegate.lock()) d->cancelUpload2Picasa();
            return;
        case 5:
        case 6:
        case 7:
            later(0.25, "queryUploadState", &CPicasaUploadViewController::queryUploadState);
            return;
        case 4:
            later(2.0, "queryUploadState", &CPicasaUploadViewController::queryUploadState);
            return;
        default:
            later(0.5, "queryUploadState", &CPicasaUploadViewController::queryUploadState);
            return;
    }
}

void CPicasaUploadViewController::timeoutCounting() {
    // A cancelled run needs no time limit, so the tick stops in state 9.
    if (g_UploadState > 8) return;
    // The count rises per tick, not by measured time. A reset just before a tick loses up to 10
    // seconds, so a run that stands still ends 80 to 90 seconds after the last reset.
    g_nTimeoutCounter += 10;
    if (g_nTimeoutCounter >= kTimeoutLimit) {
        // The poll sees state 8 at its next turn and closes the sheet. The message for error 6 is
        // chosen in alertIfhasError, so no text is set here.
        g_UploadState = 8;
        g_UploadError = 6;
        return;
    }
    later(10.0, "timeoutCounting", &CPicasaUploadViewController::timeoutCounting);
}

// ---- the steps -------------------------------------------------------------------------------

void CPicasaUploadViewController::fetchQZAlbum() {
    g_UploadState = 0;
    // The client object shows the stored account again first, so that the user id and the
    // credentials belong to the same account.
    album::CPhotoAlbumService* service = googlePhotosService();
    const std::string user = m_pUsername->text();
    std::weak_ptr<CPicasaUploadViewController> weak = self();
    const unsigned run = g_nRun;
    keepForRun(service->fetchFeedWithURL(
        service->photoFeedURLForUserID(user, kAlbumTitle),
        [weak, run](const album::AlbumTicketPtr& t, std::shared_ptr<const album::AtomFeed> feed,
                    const album::AlbumServiceError* e) {
            if (auto s = ofThisRun(weak, run)) s->albumListFetchTicketFinishedWithFeed(t, std::move(feed), e);
        }));
}

void CPicasaUploadViewController::fetchAlbums() {
    g_UploadState = 1;
    setAlbumFeed(nullptr);
    album::CPhotoAlbumService* service = googlePhotosService();
    const std::string user = m_pUsername->text();
    std::weak_ptr<CPicasaUploadViewController> weak = self();
    const unsigned run = g_nRun;
    keepForRun(service->fetchFeedWithURL(
        service->photoFeedURLForUserID(user),
        [weak, run](const album::AlbumTicketPtr& t, std::shared_ptr<const album::AtomFeed> feed,
                    const album::AlbumServiceError* e) {
            if (auto s = ofThisRun(weak, run)) s->albumListFetchTicketFinishedWithFeed(t, std::move(feed), e);
        }));
}

void CPicasaUploadViewController::createQZAlbum() {
    album::CPhotoAlbumService* service = googlePhotosService();
    std::weak_ptr<CPicasaUploadViewController> weak = self();
    const unsigned run = g_nRun;
    const std::string postLink = g_AlbumFeed ? g_AlbumFeed->postLink() : std::string();
    if (postLink.empty()) {
        // Answered on a later turn, as the service would.
        plat::RunLoop::main().post([weak, run] {
            album::AlbumServiceError e{album::kAlbumErrorMissingAddress, "The album list names no address for new albums."};
            if (auto s = ofThisRun(weak, run)) s->createAlbumTicketFinishedWithEntry(nullptr, nullptr, &e);
        });
        return;
    }
    album::AlbumInsertEntry entry;
    entry.atomXml = album::albumEntryXml(kAlbumTitle, kAlbumDescription, kAlbumAccess);
    keepForRun(service->fetchEntryByInsertingEntry(
        std::move(entry), postLink,
        [weak, run](const album::AlbumTicketPtr& t, std::shared_ptr<const album::AtomEntry> e,
                    const album::AlbumServiceError* err) {
            if (auto s = ofThisRun(weak, run)) s->createAlbumTicketFinishedWithEntry(t, std::move(e), err);
        }));
}

void CPicasaUploadViewController::uploadPhoto() {
    if (!m_pUplaodImage) {
        g_UploadState = 8;
        return;
    }
    std::weak_ptr<CPicasaUploadViewController> weak = self();
    const unsigned run = g_nRun;
    // A failure before the request takes the same way as one from the service:
    // addPhotoTicketFinishedWithEntry, on a later turn, sets error 4 and state 8.
    auto failLater = [weak, run](std::string why) {
        plat::RunLoop::main().post([weak, run, why] {
            album::AlbumServiceError e{album::kAlbumErrorMissingAddress, why};
            if (auto s = ofThisRun(weak, run)) s->addPhotoTicketFinishedWithEntry(nullptr, nullptr, &e);
        });
    };
    std::vector<std::uint8_t> png;
    if (!m_pUplaodImage->encodePNG(&png) || png.empty()) return failLater("The photo could not be prepared for the upload.");
    // In state 4 g_AlbumFeed is the feed of the album itself, stored by the fetch of state 0; its
    // feed link is where the photo is posted.
    const std::string feedLink = g_AlbumFeed ? g_AlbumFeed->feedLink() : std::string();
    if (feedLink.empty()) return failLater("The album names no address for new photos.");

    album::CPhotoAlbumService* service = googlePhotosService();
    album::AlbumInsertEntry entry;
    entry.atomXml = album::photoEntryXml(kPhotoTitle);
    // The encoded bytes are copied as they are; a std::string can hold zero bytes.
    entry.uploadData.assign(png.begin(), png.end());
    entry.uploadMimeType = kPhotoMimeType;
    entry.uploadSlug = kPhotoSlug;
    // The service hands its current handler to each insert. It is set just before this one and
    // removed right after, so that only the photo moves the bar; the running upload keeps its own
    // copy.
    service->setServiceUploadProgressHandler([weak, run](std::uint64_t sent, std::uint64_t total) {
        if (auto s = ofThisRun(weak, run)) s->inputStreamHasDeliveredByteCountOfTotalByteCount(sent, total);
    });
    // The photo request is the only one whose ticket is kept, so it is the only one that
    // cancelUpload and a new login can stop. Answers of the others are held back by the state or
    // the run number.
    g_ticket = service->fetchEntryByInsertingEntry(std::move(entry), feedLink,
                                                   [weak, run](const album::AlbumTicketPtr& t,
                                                          std::shared_ptr<const album::AtomEntry> e,
                                                          const album::AlbumServiceError* err) {
                                                       if (auto s = ofThisRun(weak, run)) s->addPhotoTicketFinishedWithEntry(t, std::move(e), err);
                                                   });
    service->setServiceUploadProgressHandler({});
}

// Decides whether there is a tag step at all: without a queue the run goes from 5 directly to 8.
void CPicasaUploadViewController::writePhotoTag() {
    if (!g_pTagQueue) {
        g_UploadState = 8;
        return;
    }
    g_UploadState = 6;
    writingTags();
}

// 7 means a tag is under way and 6 that the next may go. With "a" and "b" queued, "b" is posted
// first, from the back; its answer finds "a" still queued and sets 6. After "a" the queue is empty
// and the answer sets 8.
void CPicasaUploadViewController::writingTags() {
    if (g_UploadState == 7) {
        later(0.5, "writingTags", &CPicasaUploadViewController::writingTags);
        return;
    }
    if (g_UploadState > 7 || !g_pTagQueue || g_pTagQueue->empty()) return;
    g_UploadState = 6;
    const std::string tag = g_pTagQueue->back();
    g_UploadState = 7;
    postToSelectedPhotoEntry(tag);
    g_pTagQueue->pop_back();
    if (g_pTagQueue->empty()) return;
    later(0.5, "writingTags", &CPicasaUploadViewController::writingTags);
}

void CPicasaUploadViewController::postToSelectedPhotoEntry(const std::string& tag) {
    if (!g_pPhotoEntry || g_pPhotoEntry->feedLink().empty()) return;
    album::AlbumInsertEntry entry;
    entry.atomXml = album::tagEntryXml(tag);
    std::weak_ptr<CPicasaUploadViewController> weak = self();
    const unsigned run = g_nRun;
    keepForRun(googlePhotosService()->fetchEntryByInsertingEntry(
        std::move(entry), g_pPhotoEntry->feedLink(),
        [weak, run](const album::AlbumTicketPtr& t, std::shared_ptr<const album::AtomEntry> e,
                    const album::AlbumServiceError* err) {
            if (auto s = ofThisRun(weak, run)) s->postToPhotoTicketFinishedWithEntry(t, std::move(e), err);
        }));
}

// ---- the client's answers --------------------------------------------------------------------
// A cancelled run stays cancelled: an answer already on its way when the requests were stopped
// changes nothing.

void CPicasaUploadViewController::albumListFetchTicketFinishedWithFeed(const album::AlbumTicketPtr&,
                                                                       std::shared_ptr<const album::AtomFeed> feed,
                                                                       const album::AlbumServiceError* error) {
    // For a first upload the path is: the fetch by name fails (0 to 1), the list arrives (1 to 2),
    // the album is created and fetched by name again (0), and its feed leads to 4.
    if (g_UploadState == 9) return;
    // After an error no feed is kept, so a later step cannot use links from an earlier answer.
    setAlbumFeed(error ? nullptr : std::move(feed));
    if (error) {
        if (g_UploadState == 0 && g_bAlbumCreated) {
            g_UploadState = 8;
            setError(1, error);
        } else if (g_UploadState == 0) {
            // A missing album, or any other failure, leads to the album list.
            g_UploadState = 1;
            // This failure is an expected turn of the path, not the end of the run, so no error is
            // kept.
            g_UploadError = 0;
        } else if (g_UploadState == 1) {
            g_UploadState = 8;
            setError(2, error);
            // Kept because 403 here means a refused login, which gets a message of its own at the
            // end.
            g_nErrorCode = error->code;
        }
        return;
    }
    // An answer that comes in another state, for example 8 after a timeout, leaves the state as it
    // is.
    if (g_UploadState == 1) g_UploadState = 2;
    else if (g_UploadState == 0) g_UploadState = 4;
}

void CPicasaUploadViewController::createAlbumTicketFinishedWithEntry(const album::AlbumTicketPtr&,
                                                                     std::shared_ptr<const album::AtomEntry>,
                                                                     const album::AlbumServiceError* error) {
    if (g_UploadState == 9) return;
    if (error) {
        g_UploadState = 8;
        setError(1, error);
        return;
    }
    // The entry the service returned is not used. The album is fetched by name instead, because
    // uploadPhoto takes its address from the feed in g_AlbumFeed.
    g_bAlbumCreated = true;
    g_UploadState = 3;
    fetchQZAlbum();
}

void CPicasaUploadViewController::addPhotoTicketFinishedWithEntry(const album::AlbumTicketPtr&,
                                                                  std::shared_ptr<const album::AtomEntry> entry,
                                                                  const album::AlbumServiceError* error) {
    // Dropped even for a cancelled run: the request is over and there is nothing left to stop.
    g_ticket.reset();
    if (g_UploadState == 9) return;
    if (error) {
        setError(4, error);
        g_UploadState = 8;
        return;
    }
    // Stored before state 5 starts the tag step, which posts to this entry's feed link.
    setPhotoEntry(std::move(entry));
    g_UploadState = 5;
}

void CPicasaUploadViewController::postToPhotoTicketFinishedWithEntry(const album::AlbumTicketPtr&,
                                                                     std::shared_ptr<const album::AtomEntry>,
                                                                     const album::AlbumServiceError* error) {
    if (g_UploadState == 9) return;
    if (error) {
        g_UploadState = 8;
        setError(5, error);
        return;
    }
    if (g_UploadState != 7) return;
    if (g_pTagQueue && !g_pTagQueue->empty()) {
        g_UploadState = 6;
    } else {
        g_pTagQueue.reset();
        g_UploadState = 8;
    }
}

void CPicasaUploadViewController::inputStreamHasDeliveredByteCountOfTotalByteCount(std::uint64_t sent, std::uint64_t total) {
    // A total of 0 would divide by zero, so it shows an empty bar; 25 of 100 bytes gives 0.25.
    if (m_pProgressView) m_pProgressView->setProgress(total ? float(sent) / float(total) : 0.f);
    // Bytes on the move count as life: a large photo may take longer than the limit as long as
    // progress is reported.
    g_nTimeoutCounter = 0;
}

// ---- cancel and the end ----------------------------------------------------------------------

void CPicasaUploadViewController::cancelUpload(plat::View*) {
    if (m_pCancelBtn) m_pCancelBtn->setEnabled(false);
    // Nothing of a cancelled run reaches the service any more, not even a step its login is
    // still waiting for.
    stopRequestsOfRun();
    g_UploadState = 9;
}

void CPicasaUploadViewController::delayDismissActionSheet() {
    if (g_UploadError != 0) {
        // A 403 for the album list means the account was refused; the number of its own selects
        // the login message and clears the password.
        if (g_UploadError == 2 && g_nErrorCode == 403) g_UploadError = 403;
        // The alert is put off a quarter second because the sheet is dismissed just below. After
        // an error doneUpload is not called.
        later(0.25, "alertIfhasError", &CPicasaUploadViewController::alertIfhasError);
    } else if (auto d = delegate.lock()) {
        d->doneUpload();
    }
    if (auto sheet = m_pUploadActionSheet) sheet->dismissWithClickedButtonIndex(0, true);
}

void CPicasaUploadViewController::alertIfhasError() {
    // Timeout and refused login get localized texts; the other errors show the description that
    // setError stored.
    if (g_UploadError == 6) g_pErrorMsg = localizedString("ID_ALBUM_PICASA_ERROE_MSG_TIMEOUT");
    if (g_UploadError == 403) {
        g_pErrorMsg = localizedString("ID_ALBUM_PICASA_ERROE_MSG_LOGIN");
        // The emptied password is saved too, since the next loadSettingData would otherwise bring
        // the refused one back. The account name stays.
        m_pPassword->setText("");
        saveSettingData();
    }
    // No delegate is given: this screen's alert methods belong to the login alert, and button 0
    // would run cancelLogin.
    auto alert = std::make_shared<plat::Alert>(localizedString("ID_ALBUM_PICASA_ERROE_ALERT_TITLE"), g_pErrorMsg.value_or(""),
                                               std::weak_ptr<plat::AlertDelegate>(),
                                               localizedString("ID_ALBUM_BTN_OK"));
    alert->show();
    g_pErrorMsg.reset();
}

// Clears up once the sheet is gone, after success, error or cancel alike. The cancel button is
// kept for the next sheet.
void CPicasaUploadViewController::actionSheetDidDismissWithButtonIndex(plat::ActionSheet*, int) {
    if (m_pProgressView) m_pProgressView->setProgress(0);
    m_pUploadActionSheet.reset();
    m_pUploadLabel.reset();
    m_pProgressView.reset();
    // The name has to match the one timeoutCounting passes to later, otherwise the tick would go
    // on after the sheet.
    plat::RunLoop::main().cancelPerformRequests(this, "timeoutCounting");
    // Scheduled directly and not through later, so removing the view does not depend on the run
    // number.
    plat::RunLoop::main().performAfterDelay(0.25, self(), "delayFinishView", &CPicasaUploadViewController::delayFinishView);
}

void CPicasaUploadViewController::delayFinishView() { view()->removeFromSuperview(); }
