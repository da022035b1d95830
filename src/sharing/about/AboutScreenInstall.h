#pragma once
// Lets the main screen's about button open the about screen with its help screen.

namespace sharing {

// Installs the main screen's about-screen opener; call once at start-up, on the main thread.
void installAboutScreenOpener();

}  // namespace sharing
