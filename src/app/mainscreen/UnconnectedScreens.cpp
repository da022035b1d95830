// Steps of the main screen that lead into screens which are not part of this program yet: the
// camera, the about screen, the manual fitting screen and the slide-up pages. Each is one method, so that connecting a screen replaces one
// body and nothing else.
#include "app/mainscreen/VellomiViewController.h"

// No camera is connected, so the import sheet offers the library and the sample only.
bool VellomiViewController::cameraSourceAvailable() const { return false; }

// Opens the camera screen (or the system camera picker on the older path).
void VellomiViewController::switchTakePhoto() {}

// The about screen.
void VellomiViewController::pressInfoBtn() { showAboutScreen(); }
void VellomiViewController::showAboutScreen() {}

// The manual fitting screen, from the fitting button and from the no-face alert's button 1.
void VellomiViewController::pressFPAdjustBtn() { showFittingScreen(); }
void VellomiViewController::showFittingScreen() {}
void VellomiViewController::showFittingScreenWithSquare() {}

// The slide-up pages: made from their interface files, given this screen as parent and
// delegate, added to the view and told to display.
bool VellomiViewController::presentFilterPage() { return false; }
bool VellomiViewController::presentBeautyPage() { return false; }
bool VellomiViewController::presentFlashPage() { return false; }

