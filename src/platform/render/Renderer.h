#pragma once
// Draws a window's view tree (alerts and sheets on top) to pixels, and writes PNG snapshots.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/Window.h"

namespace plat {

struct RenderedFrame {
    int width = 0, height = 0;               // pixels
    std::vector<std::uint32_t> argb;         // cairo's native-endian premultiplied ARGB, row by row
    std::uint32_t pixelAt(int x, int y) const { return argb[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }
};

// scale: pixels per point (2 for the desktop window on a large screen).
RenderedFrame renderWindow(View& root, float scale = 1);
// Renders and writes a PNG; false with a reason on failure.
bool snapshot(View& root, const std::string& pngPath, float scale = 1, std::string* error = nullptr);

}  // namespace plat
