// Steps of the main screen that lead into screens which are not part of this program yet: the
// camera, export and sharing, the about screen, the manual fitting screen, the social-network
// session and the slide-up pages. Each is one method, so that connecting a screen replaces one
// body and nothing else.
#include "app/mainscreen/VellomiViewController.h"

// The export choice alert (tag 200): save, mail, social network, photo album.
void VellomiViewController::pressExportBtn() { showExportChoice(); }
void VellomiViewController::showExportChoice() {}

// The about screen.
void VellomiViewController::pressInfoBtn() { showAboutScreen(); }
void VellomiViewController::showAboutScreen() {}

// The manual fitting screen, from the fitting button and from the no-face alert's button 1.
void VellomiViewController::pressFPAdjustBtn() { showFittingScreen(); }
void VellomiViewController::showFittingScreen() {}
void VellomiViewController::showFittingScreenWithSquare() {}

// The social-network session (resumed from a stored login) and its login button.
void VellomiViewController::createSocialNetworkSession() {}

// The slide-up pages: made from their interface files, given this screen as parent and
// delegate, added to the view and told to display.
bool VellomiViewController::presentFilterPage() { return false; }
bool VellomiViewController::presentBeautyPage() { return false; }
bool VellomiViewController::presentFlashPage() { return false; }

// Until export is connected nothing is written; the busy indicator that the save started ends.
void VellomiViewController::saveImageToPhotosAlbum(const plat::ImagePtr&) { stopBusyCursor(); }
