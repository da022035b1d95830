/*
 * Decides whether a promotion may offer itself, and carries out the user's answer to it. The check
 * box only changes a flag in memory; the marker file is written when the user cancels or confirms
 * joining, and canAutoShow reads that file later. Joining takes two steps, the button and then an
 * alert, whose answer returns through the delegate call. The owner is told through a weak delegate
 * to close the dialog.
 */
#include "sharing/promotion/FBActivityViewController.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/base/Files.h"
#include "platform/base/Localization.h"
#include "platform/base/RunLoop.h"
#include "platform/base/UrlOpener.h"
#include "platform/graphics/NamedImages.h"
#include "sharing/common/MakerLinks.h"
#include "sharing/common/ScreenTexts.h"

using plat::localizedString;

namespace {
// Shared by the entry animation and the delayed removal on cancel.
constexpr double kSlideSeconds = 0.25;
}

FBActivityViewController::FBActivityViewController() : plat::ViewController("FBActivityViewController") {
    outlet("m_pBtnCheckBox", &m_pBtnCheckBox);
    actionNamed("pressCheckBtn", &FBActivityViewController::pressCheckBtn);
    actionNamed("pressConnectToFBBtn", &FBActivityViewController::pressConnectToFBBtn);
    actionNamed("pressCancelBtn", &FBActivityViewController::pressCancelBtn);
}

void FBActivityViewController::viewDidLoad() { sharing::localizeInterfaceTexts(*view()); }

void FBActivityViewController::viewDidUnload() { m_pBtnCheckBox.reset(); }

std::string FBActivityViewController::getAutoShowingFilePath() const {
    return plat::documentsDirectory().string() + "/" + kMarkerFileName;
}

std::optional<double> FBActivityViewController::dateLimit() {
    // Zeroed first, since strptime sets only the fields its format names.
    std::tm tm{};
    const char* end = ::strptime(kDateLimit, kDateLimitFormat, &tm);
    // The whole text must be consumed; anything left after the seconds makes the limit unreadable.
    if (!end || *end != '\0') return std::nullopt;
    tm.tm_isdst = -1;  // whatever the zone's rule is on that day
    ::tzset();
    const std::time_t t = std::mktime(&tm);
    // mktime reports failure as -1, so a limit one second before 1970 would also count as
    // unreadable.
    if (t == std::time_t(-1)) return std::nullopt;
    return double(t);
}

bool FBActivityViewController::canAutoShow() const {
    // When the status cannot be read for a reason other than absence, ec is set and the marker
    // does not count; the date then decides.
    std::error_code ec;
    // Anything at the path counts, even a broken link or a folder.
    if (std::filesystem::symlink_status(getAutoShowingFilePath(), ec).type() != std::filesystem::file_type::not_found &&
        !ec)
        return false;
    const std::optional<double> limit = dateLimit();
    // Without a readable limit the dialog does not offer itself.
    if (!limit) return false;
    // The limit itself still counts: a difference of 0 passes, while half a second later gives
    // -0.5 and fails.
    return *limit - plat::RunLoop::main().clock().wallTime() >= 0;
}

void FBActivityViewController::displayView() {
    plat::Animation a;
    a.type = "moveIn";
    a.subtype = "fromTop";
    a.duration = kSlideSeconds;
    auto self = std::static_pointer_cast<FBActivityViewController>(shared_from_this());
    // Shares this controller's ownership while pointing at its animation-delegate base.
    a.delegate = std::shared_ptr<plat::AnimationDelegate>(self, static_cast<plat::AnimationDelegate*>(this));
    view()->layer().addAnimation(a, "transitionViewAnimation");
}

void FBActivityViewController::pressCheckBtn() {
    // The flag flips even when the button is not loaded; only the picture depends on it.
    m_bChecked = !m_bChecked;
    if (m_pBtnCheckBox)
        m_pBtnCheckBox->setImage(plat::imageNamed(m_bChecked ? "checkbox_check.png" : "checkbox_uncheck.png"));
}

// Only asks. The marker, the closing and the web page wait for the alert's answer.
void FBActivityViewController::pressConnectToFBBtn() {
    auto self = std::static_pointer_cast<FBActivityViewController>(shared_from_this());
    auto alert = std::make_shared<plat::Alert>(
        localizedString("ID_FB_PROMOTE_JOIN_TITLE"), localizedString("ID_FB_PROMOTE_JOIN_CONTENT"),
        std::shared_ptr<plat::AlertDelegate>(self, static_cast<plat::AlertDelegate*>(this)),
        localizedString("ID_FB_PROMOTE_JOIN_CANCEL"), std::vector<std::string>{localizedString("ID_FB_PROMOTE_JOIN_OK")});
    alert->setTag(kJoinAlertTag);
    alert->show();
}

void FBActivityViewController::writeMarkerWhenChecked() {
    if (!m_bChecked) return;
    // Only the file's presence counts; a failed write leaves the dialog offering itself.
    (void)plat::writeFileAtomically(getAutoShowingFilePath(), std::string_view(kMarkerContent));
}

void FBActivityViewController::alertViewClickedButtonAtIndex(plat::Alert* alert, int index) {
    // The tag ties the answer to the join alert. An index other than 1 leaves the dialog open and
    // writes no marker.
    if (!alert || alert->tag() != kJoinAlertTag || index != 1) return;
    writeMarkerWhenChecked();
    if (auto d = m_delegate.lock()) d->closeView();
    plat::openUrl(sharing::makerLinks().socialNetworkPage);
}

void FBActivityViewController::pressCancelBtn() {
    // Cancelling also honours a ticked box; an unticked one writes nothing and leaves an existing
    // marker in place.
    writeMarkerWhenChecked();
    if (auto d = m_delegate.lock()) d->closeView();
    // The view stays for the slide time after the delegate is told, then leaves its parent.
    view()->removeFromSuperviewAfterDelay(kSlideSeconds);
}

// With the marker gone, canAutoShow depends on the date alone.
bool FBActivityViewController::deleteSentinelFile() { return plat::removeFile(getAutoShowingFilePath()); }
