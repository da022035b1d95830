/*
 * Exercises the folder lookups, atomic writes and size-limited reads against real files. Tests
 * that need a home folder hold a ScopedHome and build the expected paths from its root. Looking up
 * the documents or photo library folder also creates it, so existence and mode can be checked
 * straight after the lookup. Files are written through writeFileAtomically, then read back or
 * passed to modeOf for their permission bits.
 */
#include "platform/base/Files.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/base/PhotoLibrary.h"
#include "platform/base/TestEnv.h"

namespace {
namespace fs = std::filesystem;

// Keeps the permission, set-id and sticky bits and drops the file type, so a plain private file
// compares equal to 0600 and a stray special bit would show. If stat fails, the zeroed struct
// gives mode 0, which none of the checks expects.
mode_t modeOf(const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 07777;
}

TEST(Folders, FollowTheXdgVariablesWithHomeDefaults) {
    testenv::ScopedHome home;
    EXPECT_EQ(plat::documentsDirectory(), home.root() / ".local/share/ombrix/Documents");
    EXPECT_EQ(plat::photoLibraryDirectory(), home.root() / "Pictures/Ombrix");
    // Nothing in the test makes this folder; the lookup above did.
    EXPECT_TRUE(fs::is_directory(home.root() / ".local/share/ombrix/Documents"));
    EXPECT_EQ(modeOf(plat::documentsDirectory()), 0700u);

    ::setenv("XDG_DATA_HOME", (home.root() / "data").c_str(), 1);
    ::setenv("XDG_PICTURES_DIR", (home.root() / "pics").c_str(), 1);
    // The same function returned the default a few lines up, so the variables have to be read at
    // each call and not remembered from the first one.
    EXPECT_EQ(plat::documentsDirectory(), home.root() / "data/ombrix/Documents");
    EXPECT_EQ(plat::photoLibraryDirectory(), home.root() / "pics/Ombrix");

    // A relative XDG value is not a base folder: the default applies.
    ::setenv("XDG_DATA_HOME", "relative/dir", 1);
    EXPECT_EQ(plat::documentsDirectory(), home.root() / ".local/share/ombrix/Documents");
}

// The order of preference is the environment variable, then the entry in user-dirs.dirs, then
// Pictures below the home folder. An entry that names the home folder itself counts as no entry,
// so photos are not saved straight into it.
TEST(Folders, PicturesFolderComesFromTheDesktopsUserDirs) {
    struct Case {
        const char* userDirs;  // ~/.config/user-dirs.dirs, null: no file
        const char* env;       // XDG_PICTURES_DIR, null: unset
        const char* expected;  // below the home folder
    };
    const Case cases[] = {
        {nullptr, nullptr, "Pictures"},
        {"XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\nXDG_PICTURES_DIR=\"$HOME/Bilder\"\n", nullptr, "Bilder"},
        {"# only the desktop\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n", nullptr, "Pictures"},
        {"XDG_PICTURES_DIR=\"$HOME/\"\n", nullptr, "Pictures"},  // the home folder: none
        {"XDG_PICTURES_DIR=\"$HOME/Bilder\"\n", "@/pics", "pics"},  // an explicit variable wins
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.userDirs ? c.userDirs : "no user-dirs.dirs");
        // A new home for each case keeps the user-dirs file and the folders of one case out of the
        // next.
        testenv::ScopedHome home;
        if (c.userDirs) {
            fs::create_directories(home.root() / ".config");
            ASSERT_TRUE(plat::writeFileAtomically(home.root() / ".config/user-dirs.dirs", std::string_view(c.userDirs)));
        }
        // The home root is known only at run time, so a leading "@/" in the table stands for it.
        // Adding 2 skips both characters: "@/pics" becomes the root followed by pics.
        const std::string env = c.env ? (home.root() / (c.env + 2)).string() : std::string();
        // A null value unsets the variable, so a setting from the environment the tests run in
        // cannot decide the result.
        testenv::ScopedEnv pictures("XDG_PICTURES_DIR", c.env ? env.c_str() : nullptr);
        EXPECT_EQ(plat::picturesDirectory(), home.root() / c.expected);
        EXPECT_EQ(plat::photoLibraryDirectory(), home.root() / c.expected / "Ombrix");
        EXPECT_TRUE(fs::is_directory(home.root() / c.expected / "Ombrix"));
    }
}

TEST(Folders, TemporaryFolderIsPrivateAndEndsWithASlash) {
    std::string tmp = plat::temporaryDirectoryPath();
    ASSERT_FALSE(tmp.empty());
    EXPECT_EQ(tmp.back(), '/');
    EXPECT_TRUE(fs::is_directory(tmp));
    EXPECT_EQ(modeOf(tmp), 0700u);
    EXPECT_EQ(plat::temporaryDirectoryPath(), tmp);  // one folder for the whole run
    EXPECT_NE(tmp.find("ombrix-"), std::string::npos);
}

TEST(AtomicWrite, ReplacesWholeFileWithUserOnlyModeAndLeavesNoTemporaryFile) {
    testenv::ScopedHome home;
    fs::path file = plat::documentsDirectory() / "Setting.plist";
    // The first version is much longer than the second, so that a leftover tail would be seen:
    // after 10000 bytes the file must read back as just the five of "short".
    ASSERT_TRUE(plat::writeFileAtomically(file, std::string(10000, 'a')));
    ASSERT_TRUE(plat::writeFileAtomically(file, std::string_view("short")));
    EXPECT_EQ(plat::readTextFile(file).value(), "short");
    EXPECT_EQ(modeOf(file), 0600u);
    // Counting the folder's entries catches a temporary file left beside the target, whatever its
    // name.
    int entries = 0;
    for (auto& e : fs::directory_iterator(file.parent_path())) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(entries, 1);

    fs::path shared = plat::documentsDirectory() / "outbox.eml";
    // Shared access gives 0644, readable by other users, where a write that names no access gave
    // 0600 above.
    ASSERT_TRUE(plat::writeFileAtomically(shared, std::string_view("x"), plat::FileAccess::Shared));
    EXPECT_EQ(modeOf(shared), 0644u);
}

TEST(AtomicWrite, FailureKeepsTheOldFileAndSaysWhy) {
    testenv::ScopedHome home;
    // The folder stays writable, so the failures below come from the targets themselves and not
    // from permissions.
    fs::path dir = home.root() / "ro";
    fs::create_directories(dir);
    fs::path file = dir / "keep.txt";
    ASSERT_TRUE(plat::writeFileAtomically(file, std::string_view("old")));
    std::string error;
    // A missing folder and a target that is a folder both fail without touching anything.
    EXPECT_FALSE(plat::writeFileAtomically(dir / "missing" / "f", std::string_view("x"), plat::FileAccess::UserData, &error));
    EXPECT_FALSE(error.empty());
    fs::create_directories(dir / "adir");
    // With a child inside, the target is a folder with contents, which a write must not replace by
    // a file.
    fs::path inside = dir / "adir" / "child";
    ASSERT_TRUE(plat::writeFileAtomically(inside, std::string_view("c")));
    EXPECT_FALSE(plat::writeFileAtomically(dir / "adir", std::string_view("x")));
    EXPECT_EQ(plat::readTextFile(file).value(), "old");
    // An empty path is refused as well. The error pointer is optional and left out here.
    EXPECT_FALSE(plat::writeFileAtomically("", std::string_view("x")));
}

// Saved photos and their folder sit among the user's pictures and take the modes the user's
// umask gives new files and folders; the settings file and its temporary stay private whatever
// the umask.
TEST(AtomicWrite, SavedPhotosFollowTheUmaskAndSettingsStayPrivate) {
    // The masks give files 0644, 0664, 0600 and 0666, and folders 0755, 0775, 0700 and 0777. Under
    // mask 0 nothing is taken away, so the settings reach 0600 only if the code asks for that mode
    // itself.
    for (const mode_t mask : {mode_t(022), mode_t(002), mode_t(077), mode_t(0)}) {
        SCOPED_TRACE(testing::Message() << "umask 0" << std::oct << mask);
        testenv::ScopedHome home;
        // The umask belongs to the whole process. Results are collected in variables and the old
        // mask is put back before the first ASSERT, because a failing ASSERT leaves the test at
        // once and would leave the changed mask to later tests.
        const mode_t before = ::umask(mask);
        std::string error;
        // This save comes before the other photo calls, so the library folder is created under the
        // changed mask; its mode is checked below.
        const fs::path photo = plat::addPhotoToLibrary({0xff, 0xd8, 0xff, 0xd9}, "Ombrix", &error);
        const fs::path shot = plat::photoLibraryDirectory() / "Camera_0001.jpg";
        const bool shotWritten = plat::writeFileAtomically(shot, std::string_view("jpeg"), plat::FileAccess::Default);
        const fs::path settings = plat::documentsDirectory() / "Setting.plist";
        const bool settingsWritten = plat::writeFileAtomically(settings, std::string_view("plist"));
        ::umask(before);
        ASSERT_FALSE(photo.empty()) << error;
        ASSERT_TRUE(shotWritten);
        ASSERT_TRUE(settingsWritten);
        EXPECT_EQ(photo.parent_path(), home.root() / "Pictures/Ombrix");
        EXPECT_EQ(modeOf(photo), 0666u & ~mask);
        EXPECT_EQ(modeOf(shot), 0666u & ~mask);
        EXPECT_EQ(modeOf(photo.parent_path()), 0777u & ~mask);
        EXPECT_EQ(modeOf(settings), 0600u);
        EXPECT_EQ(modeOf(settings.parent_path()), 0700u);
    }
}

TEST(ReadFile, RefusesMissingFoldersAndOversizedFiles) {
    testenv::ScopedHome home;
    fs::path f = home.root() / "f.bin";
    ASSERT_TRUE(plat::writeFileAtomically(f, std::string(100, 'z')));
    EXPECT_EQ(plat::readFile(f)->size(), 100u);
    // A file of 100 bytes against a limit of 99 is refused as a whole, not cut to the limit.
    EXPECT_FALSE(plat::readFile(f, 99).has_value());
    EXPECT_FALSE(plat::readFile(home.root()).has_value());
    EXPECT_FALSE(plat::readFile(home.root() / "nope").has_value());
    // A named pipe is refused at once; opening it must not wait for a writer.
    ASSERT_EQ(::mkfifo((home.root() / "pipe").c_str(), 0600), 0);
    EXPECT_FALSE(plat::readFile(home.root() / "pipe").has_value());
    EXPECT_FALSE(plat::readTextFile(home.root() / "pipe").has_value());
    EXPECT_TRUE(plat::fileExists(f));
    EXPECT_TRUE(plat::removeFile(f));
    EXPECT_FALSE(plat::fileExists(f));
    // Removing a file that is already gone reports false.
    EXPECT_FALSE(plat::removeFile(f));
}

}  // namespace
