// The about button: the about screen with its help screen, made by the sharing screens that the
// program installed (see SharingScreens.h).
#include "app/mainscreen/SharingScreens.h"
#include "app/mainscreen/VellomiViewController.h"

void VellomiViewController::pressInfoBtn() { showAboutScreen(); }

void VellomiViewController::showAboutScreen() {
    m_pAboutView.reset();
    m_pHelpView.reset();
    auto installed = sharingScreens();
    if (!installed) return;
    AboutScreens screens = installed->openAboutScreen(*view());
    m_pAboutView = std::move(screens.about);
    m_pHelpView = std::move(screens.help);
}
