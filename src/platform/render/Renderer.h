#pragma once
// Draws a window's view tree (alerts and sheets on top) to pixels, the whole of it or the part
// that changed, and writes PNG snapshots.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/Window.h"

typedef struct _cairo cairo_t;  // as cairo.h declares it

namespace plat {

struct RenderedFrame {
    int width = 0, height = 0;               // pixels
    std::vector<std::uint32_t> argb;         // cairo's native-endian premultiplied ARGB, row by row
    std::uint32_t pixelAt(int x, int y) const { return argb[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }
};

// Paints the part of the root's view tree that lies in area (root points) onto cr, whose user
// space the caller has set to the root's points (scale and offset on the target). The area is
// widened to whole target pixels and cleared to black first; views whose bounds miss it are
// skipped. Returns true when a view was shown part-way through an animation: the picture will
// change again without anything asking for display.
bool paintWindow(cairo_t* cr, View& root, Rect area);

// The whole root in a new frame. scale: pixels per point.
RenderedFrame renderWindow(View& root, float scale = 1);
// Renders and writes a PNG; false with a reason on failure.
[[nodiscard]] bool snapshot(View& root, const std::string& pngPath, float scale = 1,
                            std::string* error = nullptr);

}  // namespace plat
