/*
 * Makes a new about controller and a new help controller each time the opener runs, links the two
 * to each other, puts the about view into the host and starts its transition. The caller receives
 * both controllers in AboutScreens.
 */
#include "sharing/about/AboutScreenInstall.h"

#include "app/mainscreen/AboutScreenOpener.h"
#include "platform/base/Localization.h"
#include "platform/ui/Views.h"
#include "sharing/about/AboutViewController.h"
#include "sharing/help/HelpViewController.h"

namespace sharing {

void installAboutScreenOpener() {
    setAboutScreenOpener([](plat::View& host) {
        AboutScreens screens;
        screens.about = std::make_shared<CAboutViewController>();
        screens.about->title = plat::localizedString("ID_ABOUT_TITLE");
        screens.help = std::make_shared<CHelpViewController>();
        screens.about->setM_pHelpViewController(screens.help);
        screens.help->setM_pAboutViewController(screens.about);
        host.addSubview(screens.about->view());
        screens.about->displayAboutView();
        return screens;
    });
}

}  // namespace sharing
