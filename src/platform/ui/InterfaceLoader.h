#pragma once
// Interface files: a JSON view tree (class, frame, properties, outlet name, actions, subviews)
// turned into views, with outlets and actions bound to a controller by name.
//
// {"class": "View", "frame": [0, 0, 320, 480], "backgroundColor": [r, g, b, a],
//  "outlet": "m_pBtnOK", "title": "OK", "actions": [{"event": "touchUpInside", "action": "doApply"}],
//  "subviews": [ ... ]}
#include <functional>
#include <string>

#include "platform/ui/View.h"

namespace plat {

class ViewController;

struct InterfaceLoadResult {
    ViewPtr root;
    std::string error;  // empty on success
};

// Builds the tree of resources/ui/<name>.json; binds to owner when given. Unknown outlets and
// actions are errors (a misspelt name would otherwise fail silently).
InterfaceLoadResult loadInterfaceFile(const std::string& name, ViewController* owner);
InterfaceLoadResult loadInterfaceText(const std::string& json, ViewController* owner);

// Application view classes register themselves so interface files can name them.
using ViewFactory = std::function<ViewPtr()>;
void registerViewClass(const std::string& className, ViewFactory factory);

}  // namespace plat
