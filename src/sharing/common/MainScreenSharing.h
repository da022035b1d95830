#pragma once
// Gives the main screen its sharing screens (the about and help screens, the album upload screen
// and the social-network login button); the program calls this once at start-up, before the main screen loads.
void installSharingScreens();
