// Steps of the main screen that lead into screens which are not part of this program yet: export
// and sharing, and the social-network session. Each is one method, so that
// connecting a screen replaces one body and nothing else.
#include "app/mainscreen/VellomiViewController.h"

// The export choice alert (tag 200): save, mail, social network, photo album.
void VellomiViewController::pressExportBtn() { showExportChoice(); }
void VellomiViewController::showExportChoice() {}

// The social-network session (resumed from a stored login) and its login button.
void VellomiViewController::createSocialNetworkSession() {}

// Until export is connected nothing is written; the busy indicator that the save started ends.
void VellomiViewController::saveImageToPhotosAlbum(const plat::ImagePtr&) { stopBusyCursor(); }
