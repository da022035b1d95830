#pragma once
// Keyboard and wheel input as the window hands it to views. The desktop front end turns its
// events into these and delivers them to the window's entry points (Window::handleKey,
// handleText, handleWheel); tests deliver them to the same entry points.
#include "platform/graphics/Geometry.h"

namespace plat {

// The keys the toolkit acts on. Select-all and paste arrive as commands, whatever keys the
// desktop binds them to.
enum class Key { Escape, Return, Tab, Backspace, Delete, Left, Right, Home, End, SelectAll, Paste };

struct KeyPress {
    Key key;
    bool shift = false;
};

// What a button stands for on the keyboard: Esc presses the front panel's Cancel button, Enter
// its Default one (OK, Apply, Done).
enum class KeyEquivalent { None, Cancel, Default };

// One step of a mouse wheel or of a touchpad's two-finger scroll, at a place in window
// coordinates. The amounts are in wheel notches (a touchpad gives fractions), positive towards
// the content's end (down, right). zoom: the wheel zooms instead (Ctrl was held).
struct WheelEvent {
    Point location;
    float dx = 0, dy = 0;
    bool zoom = false;
};

}  // namespace plat
