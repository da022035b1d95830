#include "sharing/social/SocialLoginButton.h"

#include "app/mainscreen/VellomiViewController.h"
#include "platform/base/Localization.h"
#include "platform/graphics/NamedImages.h"

namespace {
// The client's images live in its own resource bundle.
plat::ImagePtr clientImage(const char* name) {
    return plat::imageNamed(std::string("SocialNetwork.bundle/images/") + name);
}
}  // namespace

SocialLoginButton::SocialLoginButton(plat::Rect frame) : plat::Control(frame) {
    initButton();
    // Comes after initButton, because the size is taken from the image chosen there.
    if (frame.size.width == 0 && frame.size.height == 0) sizeToFit();
}

SocialLoginButton::~SocialLoginButton() {
    // The session was given a plain pointer to this button, so the registration must end before
    // the button does.
    if (m_pSession) m_pSession->removeListener(this);
}

// May run twice on one button, in the constructor and again in awakeFromNib, so it removes the
// earlier image view and tap target before adding new ones. A second target would make one tap act
// twice. It also puts the style back to 1.
void SocialLoginButton::initButton() {
    m_nStyle = 1;
    if (m_pImageView) m_pImageView->removeFromSuperview();
    m_pImageView = std::make_shared<plat::ImageView>(plat::Rect());
    m_pImageView->setContentMode(plat::ContentMode::ScaleAspectFill);
    addSubview(m_pImageView);
    setBackgroundColor(plat::Color::clear());
    removeAllTargets();
    addTarget(plat::ControlEvent::TouchUpInside, [this](plat::View*) { touchUpInside(); });
    // On a second run the session is usually unchanged; setSession then just fills the new image
    // view.
    setSession(plat::SocialSession::session());
    layoutSubviews();
}

void SocialLoginButton::setStyle(int style) {
    m_nStyle = style;
    updateImage();
}

void SocialLoginButton::setSession(std::shared_ptr<plat::SocialSession> session) {
    if (session == m_pSession) return;
    if (m_pSession) m_pSession->removeListener(this);
    m_pSession = std::move(session);
    if (m_pSession) m_pSession->addListener(this);
    updateImage();
}

plat::ImagePtr SocialLoginButton::imageForState(bool highlighted) const {
    // A connected session overrides the style. While disconnected, a style other than 0 or 1 gives
    // no image, and sizeThatFits then returns the default size.
    if (m_pSession && m_pSession->isConnected()) return clientImage(highlighted ? "logout_down.png" : "logout.png");
    if (m_nStyle == 0) return clientImage(highlighted ? "login_down.png" : "login.png");
    if (m_nStyle == 1) return clientImage(highlighted ? "login2_down.png" : "login2.png");
    return nullptr;
}

plat::ImagePtr SocialLoginButton::buttonImage() const { return imageForState(false); }
plat::ImagePtr SocialLoginButton::buttonHighlightedImage() const { return imageForState(true); }

void SocialLoginButton::updateImage() {
    if (m_pImageView) m_pImageView->setImage(isHighlighted() ? buttonHighlightedImage() : buttonImage());
}

void SocialLoginButton::setHighlighted(bool highlighted) {
    plat::Control::setHighlighted(highlighted);
    updateImage();
}

void SocialLoginButton::layoutSubviews() {
    if (m_pImageView) m_pImageView->setFrame(bounds());
}

plat::Size SocialLoginButton::sizeThatFits() const {
    const plat::ImagePtr image = m_pImageView ? m_pImageView->image() : nullptr;
    return image ? image->size() : plat::Size();
}

void SocialLoginButton::sizeToFit() {
    const plat::Rect f = frame();
    // Keeps the top left corner and takes the size of the image now shown.
    setFrame(plat::Rect(f.minX(), f.minY(), sizeThatFits().width, sizeThatFits().height));
}

void SocialLoginButton::touchUpInside() {
    if (m_pSession && m_pSession->isConnected()) {
        // The image is not changed here; sessionDidLogout does that when the session reports it.
        m_pSession->logout();
        return;
    }
    // Login needs both the main screen and a session; logging out above works without a parent.
    if (!m_pParent || !m_pSession) return;
    // The main screen is told before the dialog is made and shown.
    m_pParent->FBDialogDidShow();
    auto dialog = std::make_shared<plat::SocialLoginDialog>(m_pSession);
    // shared_from_this requires the main screen to be owned by a shared_ptr; the raw m_pParent
    // alone would not do.
    dialog->delegate = std::static_pointer_cast<plat::SocialDialogDelegate>(
        std::static_pointer_cast<VellomiViewController>(m_pParent->shared_from_this()));
    m_pLoginDialog = dialog;
    dialog->show();
}

std::string SocialLoginButton::accessibilityLabel() const {
    // The English texts serve as localisation keys, so changing them here also changes the lookup.
    return plat::localizedString(m_pSession && m_pSession->isConnected() ? "Disconnect from Facebook" : "Connect to Facebook");
}

std::uint64_t SocialLoginButton::accessibilityTraits() const {
    return kAccessibilityTraitImage | kAccessibilityTraitButton;
}

// The pressed image follows the touch.
void SocialLoginButton::touchesBegan(const plat::TouchSet& t, const plat::TouchEvent& e) {
    // The base class goes first, so that updateImage reads the highlight state this touch has
    // produced; the other touch handlers keep the same order.
    plat::Control::touchesBegan(t, e);
    updateImage();
}
void SocialLoginButton::touchesMoved(const plat::TouchSet& t, const plat::TouchEvent& e) {
    plat::Control::touchesMoved(t, e);
    updateImage();
}
void SocialLoginButton::touchesEnded(const plat::TouchSet& t, const plat::TouchEvent& e) {
    plat::Control::touchesEnded(t, e);
    updateImage();
}
void SocialLoginButton::touchesCancelled(const plat::TouchSet& t, const plat::TouchEvent& e) {
    // A cancelled touch refreshes the image too, so the pressed picture does not depend on a
    // normal touch end.
    plat::Control::touchesCancelled(t, e);
    updateImage();
}
