// The about button: the about screen with its help screen, opened through the opener that the
// program installed (see AboutScreenOpener.h).
#include "app/mainscreen/AboutScreenOpener.h"
#include "app/mainscreen/VellomiViewController.h"

namespace {
AboutScreenOpener& installedOpener() {
    static AboutScreenOpener opener;
    return opener;
}
}  // namespace

void setAboutScreenOpener(AboutScreenOpener opener) { installedOpener() = std::move(opener); }

void VellomiViewController::pressInfoBtn() { showAboutScreen(); }

void VellomiViewController::showAboutScreen() {
    m_pAboutView.reset();
    m_pHelpView.reset();
    const AboutScreenOpener& open = installedOpener();
    if (!open) return;
    AboutScreens screens = open(*view());
    m_pAboutView = std::move(screens.about);
    m_pHelpView = std::move(screens.help);
}
