#pragma once
// Opens an address in another program: the desktop's handler, started as
//     xdg-open <address>
// with an argument vector (no shell ever sees the address). Only http, https and mailto
// addresses are opened. Tests install an observer and see the requests instead.
#include <functional>
#include <string>
#include <string_view>

namespace plat {

// Whether the address is one that may be opened outside the program.
bool isOpenableUrl(std::string_view url);

// Returns false for an address that is refused or when the handler cannot be started.
bool openUrl(std::string_view url);

// With an observer set, openUrl hands accepted addresses to it and starts nothing.
// An empty function restores starting the handler.
void setUrlOpenObserver(std::function<void(const std::string&)> observer);

}  // namespace plat
