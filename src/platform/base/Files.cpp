#include "platform/base/Files.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>

#include <glib.h>

namespace plat {
namespace fs = std::filesystem;

namespace {

std::string envOrEmpty(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

// XDG paths must be absolute; a relative value is ignored as the base directory rules say.
fs::path absoluteEnv(const char* name) {
    std::string v = envOrEmpty(name);
    if (v.empty() || v[0] != '/') return {};
    return fs::path(v);
}

// userOnly: 0700; else the mode the umask gives new folders.
fs::path ensureFolder(const fs::path& p, bool userOnly = true) {
    std::error_code ec;
    if (!fs::is_directory(p, ec)) {
        fs::create_directories(p, ec);
        if (!ec && userOnly) ::chmod(p.c_str(), 0700);
    }
    return p;
}

std::string errnoText(const char* what, const fs::path& p) {
    return std::string(what) + " " + p.string() + ": " + std::strerror(errno);
}

// Deletes the folder with its contents when destroyed. As a static object in
// temporaryDirectoryPath this happens at normal process exit; an empty path means no folder was
// made.
struct TempFolder {
    std::string path;
    ~TempFolder() {
        if (path.empty()) return;
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

}  // namespace

fs::path homeDirectory() {
    fs::path home = absoluteEnv("HOME");
    if (!home.empty()) return home;
    // Without a usable HOME, the password database entry of the real user decides.
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return fs::path(pw->pw_dir);
    return fs::path("/");
}

fs::path documentsDirectory() {
    fs::path base = absoluteEnv("XDG_DATA_HOME");
    if (base.empty()) base = homeDirectory() / ".local" / "share";
    return ensureFolder(base / "ombrix" / "Documents");
}

// Whether user-dirs.dirs names a Pictures folder now: GLib keeps an entry that has gone from
// the file across reloads, so its answer counts only while the file still has one.
static bool userDirsNamePictures() {
    fs::path config = absoluteEnv("XDG_CONFIG_HOME");
    if (config.empty()) config = homeDirectory() / ".config";
    // A file above 64 KiB is not read and so counts as having no entry.
    const std::optional<std::string> text = readTextFile(config / "user-dirs.dirs", 64 << 10);
    if (!text) return false;
    std::size_t pos = 0;
    while (pos < text->size()) {
        std::size_t end = text->find('\n', pos);
        if (end == std::string::npos) end = text->size();
        // The search may run past the line: on a blank line it stops at the newline or later, so
        // start < end fails and the line is skipped. A commented-out entry starts with "#" and
        // does not match. The 17 is the length of the key with its "=".
        const std::size_t start = text->find_first_not_of(" \t", pos);
        if (start < end && text->compare(start, 17, "XDG_PICTURES_DIR=") == 0) return true;
        pos = end + 1;
    }
    return false;
}

fs::path picturesDirectory() {
    fs::path base = absoluteEnv("XDG_PICTURES_DIR");
    if (!base.empty()) return base;
    if (userDirsNamePictures()) {
        // GLib reads user-dirs.dirs once and keeps the table; reloading it on every call lets a
        // change of the file (or of HOME) be seen, and the mutex keeps the reload and the copy
        // of its answer together, since a reload frees the strings of the one before.
        static std::mutex mutex;
        std::lock_guard lock(mutex);
        g_reload_user_special_dirs_cache();
        if (const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_PICTURES); dir && dir[0] == '/') base = dir;
    }
    // An entry naming the home folder itself means "no Pictures folder" to the desktop.
    std::error_code ec;
    // The comparison looks at the folders on disk, so another spelling or a link to the home
    // folder matches too. A folder that does not exist compares as different and is kept.
    if (base.empty() || fs::equivalent(base, homeDirectory(), ec)) base = homeDirectory() / "Pictures";
    return base;
}

fs::path photoLibraryDirectory() { return ensureFolder(picturesDirectory() / "Ombrix", false); }

fs::path temporaryDirectory() { return fs::path(temporaryDirectoryPath()); }

std::string temporaryDirectoryPath() {
    static std::mutex mutex;
    static TempFolder folder;
    std::lock_guard lock(mutex);
    // Looked at on each call, so a folder that was deleted while the program runs is replaced by a
    // new one.
    if (folder.path.empty() || !fs::is_directory(folder.path)) {
        fs::path base = absoluteEnv("TMPDIR");
        if (base.empty()) base = "/tmp";
        fs::path cache = absoluteEnv("XDG_CACHE_HOME");
        if (cache.empty()) cache = homeDirectory() / ".cache";
        // When the system's temporary folder is not usable, a private folder in the user's cache.
        for (const fs::path& where : {base, ensureFolder(cache / "ombrix")}) {
            std::string templ = (where / "ombrix-XXXXXX").string();
            // mkdtemp writes the chosen name over the X characters, so it needs a writable buffer
            // with a closing zero.
            std::vector<char> buf(templ.begin(), templ.end());
            buf.push_back('\0');
            if (::mkdtemp(buf.data()) != nullptr) {
                folder.path = std::string(buf.data()) + "/";
                break;
            }
        }
    }
    // Empty only when no private folder could be made anywhere.
    return folder.path;
}

int createUniqueFile(std::string& templ, FileAccess access) {
    constexpr std::size_t kRandomChars = 6;
    if (templ.size() < kRandomChars || templ.compare(templ.size() - kRandomChars, kRandomChars, "XXXXXX") != 0) {
        errno = EINVAL;
        return -1;
    }
    static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937 random{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kChars - 2);
    // open() applies the umask (and a default ACL) to 0666, as for any program's new file; the
    // other accesses are created private and then given their fixed mode.
    const mode_t createMode = access == FileAccess::Default ? 0666 : 0600;
    for (int attempt = 0; attempt < 100; ++attempt) {
        for (std::size_t i = templ.size() - kRandomChars; i < templ.size(); ++i) templ[i] = kChars[pick(random)];
        const int fd = ::open(templ.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, createMode);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return -1;
        }
        if (access != FileAccess::Default && ::fchmod(fd, access == FileAccess::UserData ? 0600 : 0644) != 0) {
            const int why = errno;
            ::close(fd);
            ::unlink(templ.c_str());
            errno = why;
            return -1;
        }
        return fd;
    }
    errno = EEXIST;
    return -1;
}

bool writeFileAtomically(const fs::path& path, const void* data, std::size_t size, FileAccess access,
                         std::string* error) {
    auto fail = [&](std::string message) {
        if (error) *error = std::move(message);
        return false;
    };
    if (path.empty() || !path.has_filename()) return fail("no file name");
    fs::path dir = path.parent_path();
    if (dir.empty()) dir = ".";
    std::string tmpName(1, '.');
    tmpName += path.filename().string();
    tmpName += ".XXXXXX";
    std::string templ = (dir / tmpName).string();
    int fd = createUniqueFile(templ, access);
    if (fd < 0) return fail(errnoText("cannot create a temporary file in", dir));
    const fs::path tmpPath(templ);
    auto cleanup = [&](std::string message) {
        ::close(fd);
        ::unlink(tmpPath.c_str());
        return fail(std::move(message));
    };
    const char* p = static_cast<const char*>(data);
    std::size_t left = size;
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return cleanup(errnoText("cannot write", tmpPath));
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) return cleanup(errnoText("cannot flush", tmpPath));
    if (::close(fd) != 0) {
        ::unlink(tmpPath.c_str());
        return fail(errnoText("cannot close", tmpPath));
    }
    if (::rename(tmpPath.c_str(), path.c_str()) != 0) {
        std::string message = errnoText("cannot replace", path);
        ::unlink(tmpPath.c_str());
        return fail(message);
    }
    // Make the rename itself durable.
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return true;
}

// On success the caller owns the descriptor and must close it. Reads on it behave normally, since
// O_NONBLOCK is cleared again once the file is known to be regular.
int openRegularFileForReading(const fs::path& path, std::uint64_t* size, bool* notRegular) {
    if (notRegular) *notRegular = false;
    // Without O_NONBLOCK, opening a named pipe would wait for a writer.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return -1;
    struct stat st {};
    // The open descriptor is asked, not the path, so the file checked is the file read even if the
    // path is replaced meanwhile.
    if (::fstat(fd, &st) != 0) {
        // close may change errno, which callers read to learn the reason.
        const int why = errno;
        ::close(fd);
        errno = why;
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        if (notRegular) *notRegular = true;
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (size) *size = static_cast<std::uint64_t>(st.st_size);
    return fd;
}

std::optional<std::vector<std::uint8_t>> readFile(const fs::path& path, std::size_t maxBytes) {
    std::uint64_t size = 0;
    int fd = openRegularFileForReading(path, &size);
    if (fd < 0) return std::nullopt;
    // Refuses a large file before reading any of it; a file of exactly maxBytes is accepted.
    if (size > maxBytes) {
        ::close(fd);
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes;
    bytes.reserve(static_cast<std::size_t>(size));
    std::uint8_t buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        // Checked again while reading, because a file can grow after it was opened, and some
        // report size 0 yet have content, such as those in /proc.
        if (bytes.size() + static_cast<std::size_t>(n) > maxBytes) {
            ::close(fd);
            return std::nullopt;
        }
        bytes.insert(bytes.end(), buf, buf + n);
    }
    ::close(fd);
    return bytes;
}

std::optional<std::string> readTextFile(const fs::path& path, std::size_t maxBytes) {
    auto bytes = readFile(path, maxBytes);
    if (!bytes) return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
}

bool fileExists(const fs::path& path) {
    std::error_code ec;
    // Looks at the link itself, so a symbolic link counts as existing even when its target is
    // gone.
    return fs::exists(fs::symlink_status(path, ec));
}

bool removeFile(const fs::path& path) {
    std::error_code ec;
    // A missing file is no error to remove, but it returns false. A symbolic link is removed, not
    // its target.
    return fs::remove(path, ec) && !ec;
}

}  // namespace plat
