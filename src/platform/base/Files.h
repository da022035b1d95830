#pragma once
// The program's folders and safe file writing.
//
// Documents:      $XDG_DATA_HOME/ombrix/Documents (default ~/.local/share/ombrix/Documents)
// Pictures:       $XDG_PICTURES_DIR, else the desktop's Pictures folder from user-dirs.dirs
//                 (XDG_PICTURES_DIR there, e.g. ~/Bilder), else ~/Pictures
// Photo library:  <Pictures>/Ombrix, where photos are saved
// Temporary:      a private folder made with mkdtemp on first use, removed at exit
// The program's own folders are made (0700) when first asked for; the photo library, among the
// user's pictures, takes the mode the user's umask gives, as its photos do. Every write goes to
// a temporary file in the same folder, is flushed to disk and then renamed over the old file, so
// a reader sees either the old or the new content, never a torn file.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

std::filesystem::path homeDirectory();
std::filesystem::path documentsDirectory();
// The user's Pictures folder (not made when missing); the picker offers the photos below it.
std::filesystem::path picturesDirectory();
std::filesystem::path photoLibraryDirectory();
std::filesystem::path temporaryDirectory();
// The temporary folder as text with a trailing "/", so that a file name can be appended directly
// (empty only when no private folder can be made at all).
std::string temporaryDirectoryPath();

enum class FileAccess {
    UserData,  // 0600: settings, credentials-adjacent data
    Shared,    // 0644: files meant to be read by other programs (e.g. an outbox message)
    Default,   // 0666 less the user's umask, as other programs' new files: saved photos
};

// Creates a new file from a path ending in "XXXXXX", which is replaced (in templ) by a name no
// file there has, as mkostemp does; open for writing, close-on-exec, with the access's mode.
// Returns the descriptor, or -1 with errno saying why.
int createUniqueFile(std::string& templ, FileAccess access);

// Writes the whole file atomically. Returns false (and sets *error) when anything fails; the old
// file is then left as it was.
[[nodiscard]] bool writeFileAtomically(const std::filesystem::path& path, const void* data, std::size_t size,
                                       FileAccess access = FileAccess::UserData,
                                       std::string* error = nullptr);
[[nodiscard]] inline bool writeFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                                              FileAccess access = FileAccess::UserData,
                                              std::string* error = nullptr) {
    return writeFileAtomically(path, bytes.data(), bytes.size(), access, error);
}
[[nodiscard]] inline bool writeFileAtomically(const std::filesystem::path& path,
                                              const std::vector<std::uint8_t>& bytes,
                                              FileAccess access = FileAccess::UserData,
                                              std::string* error = nullptr) {
    return writeFileAtomically(path, bytes.data(), bytes.size(), access, error);
}

// Opens a regular file for reading (close-on-exec). Opening never blocks, so a named pipe or a
// device is refused at once, as a folder is. Returns the descriptor, or -1: with *notRegular set
// when the path is no regular file, else with errno saying why it could not be opened.
int openRegularFileForReading(const std::filesystem::path& path, std::uint64_t* size = nullptr,
                              bool* notRegular = nullptr);

// Reads a regular file whole; nothing when it is missing, not a regular file, larger than
// maxBytes or unreadable.
std::optional<std::vector<std::uint8_t>> readFile(const std::filesystem::path& path,
                                                  std::size_t maxBytes = std::size_t(256) << 20);
std::optional<std::string> readTextFile(const std::filesystem::path& path,
                                        std::size_t maxBytes = std::size_t(64) << 20);

bool fileExists(const std::filesystem::path& path);
// Removes a file; true when it was there and is now gone.
bool removeFile(const std::filesystem::path& path);

}  // namespace plat
