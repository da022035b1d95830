#pragma once
// Images of the application bundle by name, decoded once and shared.
#include <string_view>

#include "platform/graphics/Image.h"

namespace plat {

// "Mask_P.jpg" is the bundle file of that name; a name without an extension means a ".png"
// file. Null when the file is missing or cannot be decoded (not remembered, so a later call
// tries again). Safe to call from any thread: callers asking for the same image at the same
// time wait for one decode and get the same object.
ImagePtr imageNamed(std::string_view name);

}  // namespace plat
