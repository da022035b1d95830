#pragma once
// The application bundle: the read-only resources folder shipped with the program.
//
// It is the folder "resources" next to the running executable, or the folder named by the
// environment variable OMBRIX_BUNDLE_DIR when that is set and not empty (tests and development
// runs point it at the build's copy).
#include <filesystem>
#include <string>
#include <string_view>

namespace plat {

class Bundle {
public:
    static std::filesystem::path resourceDirectory();

    // Full path of the file name.type in the bundle ("Model", "zev" -> ".../resources/Model.zev";
    // an empty type means name is the whole file name; a leading dot in type is allowed).
    // Empty when the file is missing or is not a regular file, and for names that could leave
    // the bundle: absolute paths, "..", empty or "." path parts, a type holding "/".
    static std::string pathForResource(std::string_view name, std::string_view type);
};

}  // namespace plat
