/*
 * Builds the full path of a resource from a name and a type, and answers with an empty string when
 * the name is refused or no regular file is there. The name is checked purely as text before the
 * disk is touched. The resources folder is worked out on each call, so a changed environment
 * variable takes effect, while the executable's own folder is found once and kept.
 */
#include "platform/base/Bundle.h"

#include <unistd.h>

#include <cstdlib>
#include <system_error>

namespace plat {

namespace {

std::filesystem::path executableDirectory() {
    static const std::filesystem::path dir = [] {
        std::error_code ec;
        std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
        if (ec || exe.empty()) return std::filesystem::current_path(ec);
        return exe.parent_path();
    }();
    return dir;
}

// A relative path whose every part is a real name.
bool isInsideName(std::string_view name) {
    if (name.empty() || name.front() == '/' || name.find('\0') != std::string_view::npos) return false;
    std::size_t start = 0;
    // The <= gives a trailing slash one more round: "a/" yields the parts "a" and "", and the
    // empty one is refused.
    while (start <= name.size()) {
        std::size_t end = name.find('/', start);
        if (end == std::string_view::npos) end = name.size();
        std::string_view part = name.substr(start, end - start);
        if (part.empty() || part == "." || part == "..") return false;
        start = end + 1;
    }
    return true;
}

}  // namespace

std::filesystem::path Bundle::resourceDirectory() {
    const char* env = std::getenv("OMBRIX_BUNDLE_DIR");
    if (env && *env) return std::filesystem::path(env);
    return executableDirectory() / "resources";
}

std::string Bundle::pathForResource(std::string_view name, std::string_view type) {
    if (!type.empty() && type.front() == '.') type.remove_prefix(1);
    if (type.find('/') != std::string_view::npos || type.find('\0') != std::string_view::npos) return {};
    std::string file(name);
    if (!type.empty()) {
        file += '.';
        file += type;
    }
    if (!isInsideName(file)) return {};
    std::filesystem::path path = resourceDirectory() / file;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return {};
    return path.string();
}

}  // namespace plat
