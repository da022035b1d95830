#pragma once
// The photo library's save call: a picture becomes a new JPEG file in the photo library folder
// (see Files.h). The file gets a name no other file there has, so an earlier photo is never
// replaced, and it appears whole or not at all.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace plat {

// Writes the bytes as a new file "<stem>-<n>.jpg" in the folder (the photo library folder when
// none is given). Returns the new file's path, or an empty path with *error set.
[[nodiscard]] std::filesystem::path addPhotoToLibrary(const std::vector<std::uint8_t>& jpeg,
                                                      const std::string& stem, std::string* error = nullptr,
                                                      const std::filesystem::path& folder = {});

}  // namespace plat
