#pragma once
// The social-network login button: shows the session's state as an image (login while no session
// is connected, logout while one is), logs out on a tap while connected and otherwise opens the
// login dialog on behalf of the main screen, which is the dialog's delegate.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/graphics/Image.h"
#include "platform/services/SocialNetwork.h"
#include "platform/ui/Control.h"
#include "platform/ui/Views.h"

class VellomiViewController;

class SocialLoginButton : public plat::Control, public plat::SocialSessionDelegate {
public:
    // Accessibility traits of the platform.
    static constexpr std::uint64_t kAccessibilityTraitButton = 1;
    static constexpr std::uint64_t kAccessibilityTraitImage = 4;

    // An empty frame sizes the button to its image.
    explicit SocialLoginButton(plat::Rect frame = {});
    ~SocialLoginButton() override;
    const char* className() const override { return "SocialLoginButton"; }

    // A button from an interface file.
    void awakeFromNib() { initButton(); }

    int style() const { return m_nStyle; }
    void setStyle(int style);
    const std::shared_ptr<plat::SocialSession>& session() const { return m_pSession; }
    void setSession(std::shared_ptr<plat::SocialSession> session);
    VellomiViewController* m_pParent = nullptr;  // not owned
    const std::shared_ptr<plat::SocialLoginDialog>& loginDialog() const { return m_pLoginDialog; }
    void setM_pLoginDialog(std::shared_ptr<plat::SocialLoginDialog> dialog) { m_pLoginDialog = std::move(dialog); }

    void updateImage();
    plat::ImagePtr buttonImage() const;
    plat::ImagePtr buttonHighlightedImage() const;
    void setHighlighted(bool highlighted);
    void layoutSubviews() override;
    plat::Size sizeThatFits() const;
    void sizeToFit();
    void touchUpInside();
    const std::shared_ptr<plat::ImageView>& imageView() const { return m_pImageView; }

    bool isAccessibilityElement() const { return true; }
    std::string accessibilityLabel() const;
    std::uint64_t accessibilityTraits() const;

    void sessionDidLogin(plat::SocialSession*, std::uint64_t) override { updateImage(); }
    void sessionDidLogout(plat::SocialSession*) override { updateImage(); }

    void touchesBegan(const plat::TouchSet& t, const plat::TouchEvent& e) override;
    void touchesMoved(const plat::TouchSet& t, const plat::TouchEvent& e) override;
    void touchesEnded(const plat::TouchSet& t, const plat::TouchEvent& e) override;
    void touchesCancelled(const plat::TouchSet& t, const plat::TouchEvent& e) override;

private:
    void initButton();
    plat::ImagePtr imageForState(bool highlighted) const;
    int m_nStyle = 1;
    std::shared_ptr<plat::SocialSession> m_pSession;
    std::shared_ptr<plat::ImageView> m_pImageView;
    std::shared_ptr<plat::SocialLoginDialog> m_pLoginDialog;
};
