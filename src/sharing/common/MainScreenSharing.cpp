/*
 * Builds the about, help, album upload and social login pieces behind the SharingScreens interface
 * and registers the factory for them. Album calls pass through an adapter to the upload
 * controller, and its completion callback returns by the same adapter to the owner.
 */
#include "sharing/common/MainScreenSharing.h"

#include "app/mainscreen/SharingScreens.h"
#include "app/mainscreen/VellomiViewController.h"
#include "platform/base/Localization.h"
#include "sharing/about/AboutViewController.h"
#include "sharing/album/PicasaUploadViewController.h"
#include "sharing/help/HelpViewController.h"
#include "sharing/social/SocialLoginButton.h"

namespace {

// The upload screen reports doneUpload to the main screen, which does nothing with it.
class AlbumUploadAdapter : public AlbumUploadScreen,
                           public CPicasaUploadViewControllerDelegate,
                           public std::enable_shared_from_this<AlbumUploadAdapter> {
public:
    std::shared_ptr<plat::ViewController> controller() override { return m_screen; }
    // The controller stores this as a raw pointer, so the settings object must outlive its use
    // there.
    void setSettings(CSettingDataHelper* settings) override { m_screen->setM_pSetting(settings); }
    void setOwner(std::weak_ptr<VellomiViewController> owner) override {
        m_owner = std::move(owner);
        // shared_from_this needs an adapter already held by a shared_ptr, so this cannot move into
        // the constructor. The controller keeps only a weak reference, which avoids an ownership
        // cycle; callbacks stop once the adapter is released.
        m_screen->setDelegate(std::weak_ptr<CPicasaUploadViewControllerDelegate>(shared_from_this()));
    }
    void uploadWithImage(plat::ImagePtr image) override { m_screen->uploadWithImage(std::move(image)); }
    void doneUpload() override {
        // If the owner has already been destroyed, lock yields null and the notification is
        // dropped.
        if (auto owner = m_owner.lock()) owner->doneUpload();
    }

private:
    std::shared_ptr<CPicasaUploadViewController> m_screen =
        std::make_shared<CPicasaUploadViewController>("PicasaUploadViewController");
    std::weak_ptr<VellomiViewController> m_owner;
};

class InstalledSharingScreens : public SharingScreens {
public:
    AboutScreens openAboutScreen(plat::View& host) override {
        AboutScreens screens;
        screens.about = std::make_shared<CAboutViewController>();
        screens.about->title = plat::localizedString("ID_ABOUT_TITLE");
        screens.help = std::make_shared<CHelpViewController>();
        // Both screens are linked to each other before the about view is displayed.
        screens.about->setM_pHelpViewController(screens.help);
        screens.help->setM_pAboutViewController(screens.about);
        host.addSubview(screens.about->view());
        screens.about->displayAboutView();
        return screens;
    }
    std::shared_ptr<AlbumUploadScreen> makeAlbumUploadScreen() override { return std::make_shared<AlbumUploadAdapter>(); }
    std::shared_ptr<plat::Control> makeSocialLoginButton(plat::Rect frame, VellomiViewController* parent) override {
        auto button = std::make_shared<SocialLoginButton>(frame);
        button->m_pParent = parent;
        return button;
    }
};

}  // namespace

// The factory has no fields, so one instance can serve repeated requests, each building new
// objects.
void installSharingScreens() { setSharingScreens(std::make_shared<InstalledSharingScreens>()); }
