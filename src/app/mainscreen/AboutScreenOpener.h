#pragma once
// The about and help screens belong to the sharing screens, which are built on this library.
// So that the main screen opens them without depending on that library, the program installs
// their opener at start-up (sharing::installAboutScreenOpener).
#include <functional>
#include <memory>

class CAboutViewController;
class CHelpViewController;
namespace plat {
class View;
}

struct AboutScreens {
    std::shared_ptr<CAboutViewController> about;
    std::shared_ptr<CHelpViewController> help;
};

// Makes the about screen and its help screen linked both ways, adds the about screen's view on
// top of host and slides it in.
using AboutScreenOpener = std::function<AboutScreens(plat::View& host)>;

// Main thread only; an empty opener leaves the about button without effect.
void setAboutScreenOpener(AboutScreenOpener opener);
