#include "platform/base/PhotoLibrary.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/base/Files.h"

namespace plat {

namespace {
// write() may take fewer bytes than asked: if it takes 4 of 10, the loop goes on with the last 6.
// A call interrupted by a signal is repeated.
bool writeAll(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= std::size_t(n);
    }
    return true;
}
}  // namespace

std::filesystem::path addPhotoToLibrary(const std::vector<std::uint8_t>& jpeg, const std::string& stem,
                                        std::string* error, const std::filesystem::path& folderIn) {
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return std::filesystem::path();
    };
    if (jpeg.empty()) return fail("no picture data");
    if (stem.empty() || stem.find('/') != std::string::npos || stem == "." || stem == "..")
        return fail("bad file name");
    const std::filesystem::path folder = folderIn.empty() ? photoLibraryDirectory() : folderIn;
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (!std::filesystem::is_directory(folder)) return fail("the photo library folder cannot be made");

    // The picture goes to a hidden temporary file first; link() then gives it its final name
    // only when that name is free, so nothing is ever overwritten and no torn file is seen.
    std::string tmpl = (folder / (".incoming-" + stem + "-XXXXXX")).string();
    // A photo is the user's like any other picture there: the mode comes from the umask.
    const int fd = createUniqueFile(tmpl, FileAccess::Default);
    if (fd < 0) return fail(std::string("cannot create a file: ") + std::strerror(errno));
    const bool written = writeAll(fd, jpeg.data(), jpeg.size()) && ::fsync(fd) == 0;
    const int savedErrno = errno;
    ::close(fd);
    if (!written) {
        ::unlink(tmpl.c_str());
        return fail(std::string("cannot write the picture: ") + std::strerror(savedErrno));
    }
    for (int n = 1; n < 1000000; ++n) {
        const std::filesystem::path target = folder / (stem + "-" + std::to_string(n) + ".jpg");
        if (::link(tmpl.c_str(), target.c_str()) == 0) {
            ::unlink(tmpl.c_str());
            const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (dir >= 0) {
                ::fsync(dir);
                ::close(dir);
            }
            return target;
        }
        if (errno != EEXIST) {
            const int e = errno;
            ::unlink(tmpl.c_str());
            return fail(std::string("cannot name the picture: ") + std::strerror(e));
        }
    }
    ::unlink(tmpl.c_str());
    return fail("no free file name");
}

}  // namespace plat
