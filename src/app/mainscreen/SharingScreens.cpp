/*
 * Holds the program's one shared pointer to the sharing screens, empty until set; setting again
 * replaces it.
 */
#include "app/mainscreen/SharingScreens.h"

namespace {
std::shared_ptr<SharingScreens>& installed() {
    static std::shared_ptr<SharingScreens> screens;
    return screens;
}
}  // namespace

void setSharingScreens(std::shared_ptr<SharingScreens> screens) { installed() = std::move(screens); }
std::shared_ptr<SharingScreens> sharingScreens() { return installed(); }
