#pragma once
// The sharing screens that the main screen opens (the about screen with its help screen, the album
// upload screen and the social-network login button) live in the sharing library, which builds
// on this one. The main screen reaches them through this maker, which the program installs at
// start-up (main.cpp); without one those buttons have nothing to open.
#include <memory>

#include "app/settings/SettingData.h"
#include "platform/graphics/Image.h"
#include "platform/ui/Control.h"
#include "platform/ui/ViewController.h"

class VellomiViewController;
class CAboutViewController;
class CHelpViewController;

struct AboutScreens {
    std::shared_ptr<CAboutViewController> about;
    std::shared_ptr<CHelpViewController> help;
};

// The album upload screen as the main screen uses it.
class AlbumUploadScreen {
public:
    virtual ~AlbumUploadScreen() = default;
    virtual std::shared_ptr<plat::ViewController> controller() = 0;
    virtual void setSettings(CSettingDataHelper* settings) = 0;
    // The owner hears doneUpload.
    virtual void setOwner(std::weak_ptr<VellomiViewController> owner) = 0;
    virtual void uploadWithImage(plat::ImagePtr image) = 0;
};

class SharingScreens {
public:
    virtual ~SharingScreens() = default;
    // Makes the about screen and its help screen linked both ways, adds the about screen's view
    // on top of host and slides it in.
    virtual AboutScreens openAboutScreen(plat::View& host) = 0;
    // Made from the interface file "PicasaUploadViewController".
    virtual std::shared_ptr<AlbumUploadScreen> makeAlbumUploadScreen() = 0;
    // The social-network login button on the shared session, with the main screen as its parent.
    virtual std::shared_ptr<plat::Control> makeSocialLoginButton(plat::Rect frame, VellomiViewController* parent) = 0;
};

void setSharingScreens(std::shared_ptr<SharingScreens> screens);
std::shared_ptr<SharingScreens> sharingScreens();
