/*
 * Resolves a name to a bundle path, then to an entry for that path whose own lock covers the
 * decode. The map lock is held just for the lookup, so a slow decode holds up callers of the same
 * image and no others.
 */
#include "platform/graphics/NamedImages.h"

#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/base/Bundle.h"

namespace plat {

namespace {

struct Entry {
    std::mutex decoding;
    ImagePtr image;
};

// Keyed by the file's full path, so a different bundle folder never hands out a stale image.
std::mutex g_entriesMutex;
std::unordered_map<std::string, std::shared_ptr<Entry>> g_entries;

}  // namespace

ImagePtr imageNamed(std::string_view name) {
    std::string_view stem = name, type = "png";
    std::size_t slash = name.rfind('/');
    std::size_t dot = name.rfind('.');
    // With a slash, the dot must lie past the first character after it: "a.b/Mask" and "dir/.x"
    // both stay whole and get type "png".
    if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash + 1)) {
        stem = name.substr(0, dot);
        type = name.substr(dot + 1);
    }
    std::string path = Bundle::pathForResource(stem, type);
    if (path.empty()) return nullptr;

    std::shared_ptr<Entry> entry;
    {
        std::lock_guard<std::mutex> lock(g_entriesMutex);
        auto& slot = g_entries[path];
        if (!slot) slot = std::make_shared<Entry>();
        entry = slot;
    }
    std::lock_guard<std::mutex> lock(entry->decoding);
    if (!entry->image) entry->image = Image::decodeFile(path);
    return entry->image;
}

}  // namespace plat
