/*
 * These tests check how plat::Bundle turns a name and a type into a file path, and where it finds
 * its resource folder. The first test fills a temporary folder, points OMBRIX_BUNDLE_DIR at it and
 * runs a table of lookups, where refusals and misses both come back as an empty string. The second
 * clears the variable, so it must put the process-wide environment back itself.
 */
#include "platform/base/Bundle.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <optional>

#include "platform/base/TestEnv.h"

namespace {

// Points OMBRIX_BUNDLE_DIR at a fresh folder for one test, and back afterwards.
class ScopedBundle {
public:
    void add(const std::string& relative) {
        // ofstream creates no folders, so "ui/Main.json" needs "ui" made first; for "Model.zev"
        // the parent is the root itself.
        std::filesystem::create_directories((root() / relative).parent_path());
        std::ofstream(root() / relative) << "x";
    }
    const std::filesystem::path& root() const { return folder_.root(); }

private:
    // Must stay declared before env_, whose initializer reads folder_.root(). Destruction runs in
    // reverse, so the variable is restored before the folder object goes.
    testenv::TempFolder folder_{"ombrix-bundle"};
    testenv::ScopedEnv env_{"OMBRIX_BUNDLE_DIR", folder_.root().c_str()};
};

}  // namespace

TEST(Bundle, FindsResourcesByNameAndType) {
    ScopedBundle bundle;
    bundle.add("Model.zev");
    bundle.add("Mask_P.jpg");
    bundle.add("ui/Main.json");
    // A folder whose name matches a lookup exactly, so the "folder" / "png" case fails on file
    // type and not on absence.
    std::filesystem::create_directory(bundle.root() / "folder.png");
    const std::string root = bundle.root().string();
    struct Case {
        const char* name;
        const char* type;
        const char* want;  // relative to the bundle; nullptr: not found
    };
    const Case cases[] = {
        {"Model", "zev", "Model.zev"},
        {"Model", ".zev", "Model.zev"},
        {"Mask_P.jpg", "", "Mask_P.jpg"},
        {"ui/Main", "json", "ui/Main.json"},
        {"Model", "ini", nullptr},     // missing
        {"folder", "png", nullptr},    // not a file
        {"../Model", "zev", nullptr},  // escapes
        {"ui/../Model", "zev", nullptr},
        {"Model", "/../zev", nullptr},
        {"Model", "zev/..", nullptr},
        {"/etc/passwd", "", nullptr},
        {"", "zev", nullptr},
        {"ui//Main", "json", nullptr},
        {"./Model", "zev", nullptr},
        {"..", "", nullptr},
    };
    for (const Case& c : cases) {
        std::string got = plat::Bundle::pathForResource(c.name, c.type);
        EXPECT_EQ(got, c.want ? root + "/" + c.want : "") << c.name << " / " << c.type;
    }
    // The explicit length 10 keeps the NUL inside the view: 5 letters, the NUL and 4 more
    // characters. Built from the bare literal, the view would stop at "Model".
    EXPECT_EQ(plat::Bundle::pathForResource(std::string_view("Model\0.zev", 10), ""), "");
}

TEST(Bundle, DefaultsToTheFolderNextToTheProgram) {
    std::optional<std::string> saved;
    // Copied into a string because the pointer from getenv may not survive the setenv and unsetenv
    // calls below.
    if (const char* v = ::getenv("OMBRIX_BUNDLE_DIR")) saved = v;
    ::unsetenv("OMBRIX_BUNDLE_DIR");
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe");
    EXPECT_EQ(plat::Bundle::resourceDirectory(), exe.parent_path() / "resources");
    // the build copies the bundle next to the test programs
    std::string cascade = plat::Bundle::pathForResource("HaarCascade", "xml");
    EXPECT_EQ(cascade, (exe.parent_path() / "resources" / "HaarCascade.xml").string());
    ::setenv("OMBRIX_BUNDLE_DIR", "", 1);  // empty counts as unset
    EXPECT_EQ(plat::Bundle::resourceDirectory(), exe.parent_path() / "resources");
    if (saved) ::setenv("OMBRIX_BUNDLE_DIR", saved->c_str(), 1);
    else ::unsetenv("OMBRIX_BUNDLE_DIR");
}
