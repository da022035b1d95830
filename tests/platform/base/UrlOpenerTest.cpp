/*
 * Checks which addresses openUrl accepts and how it hands an accepted one to the desktop. The
 * first test watches through an observer which addresses get through. The second puts a small
 * script named xdg-open first on the PATH and reads back the arguments it was started with.
 */
#include "platform/base/UrlOpener.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/base/Files.h"
#include "platform/base/TestEnv.h"

namespace {

TEST(UrlOpener, OnlyWebAndMailAddressesAreOpened) {
    std::vector<std::string> opened;
    // The observer refers to the local list, so it has to be cleared before the test returns.
    plat::setUrlOpenObserver([&](const std::string& u) { opened.push_back(u); });
    struct Case { const char* url; bool ok; };
    const Case cases[] = {
        {"http://example.com/a?b=c", true},
        {"HTTPS://Example.com", true},
        {"mailto:", true},
        {"mailto:someone@example.com?subject=Hi", true},
        {"http://", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"--help", false},
        {"-http://x", false},
        {"http://a b", false},
        {"http://a\nb", false},
        {"", false},
        {"ftp://host/", false},
        {"sms:123", false},
    };
    for (const auto& c : cases) EXPECT_EQ(plat::openUrl(c.url), c.ok) << c.url;
    EXPECT_EQ(opened, (std::vector<std::string>{"http://example.com/a?b=c", "HTTPS://Example.com", "mailto:",
                                                "mailto:someone@example.com?subject=Hi"}));
    plat::setUrlOpenObserver({});
}

// The handler gets the address as one argument, with no shell in between.
TEST(UrlOpener, StartsXdgOpenWithAnArgumentVector) {
    testenv::ScopedHome home;
    namespace fs = std::filesystem;
    fs::path bin = home.root() / "bin";
    fs::create_directories(bin);
    fs::path out = home.root() / "args.txt";
    {
        std::ofstream script(bin / "xdg-open");
        // The script writes the number of arguments and then each argument, with a bar after each.
        // It writes to a temporary name and renames it, so the awaited file is complete as soon as
        // it exists.
        script << "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > '" << out.string() << ".tmp'\nmv '" << out.string()
               << ".tmp' '" << out.string() << "'\n";
    }
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    std::string oldPath = ::getenv("PATH") ? ::getenv("PATH") : "";
    ::setenv("PATH", (bin.string() + ":" + oldPath).c_str(), 1);
    // Full of characters a shell would act on, but without spaces, which openUrl would refuse.
    const std::string url = "http://example.com/?q=$(touch${IFS}pwned);x='y'&z=`id`";
    ASSERT_TRUE(plat::openUrl(url));
    std::string got;
    // The handler runs as a separate process, so its output is awaited for up to 500 times 10 ms,
    // about five seconds.
    for (int i = 0; i < 500 && !plat::fileExists(out); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ::setenv("PATH", oldPath.c_str(), 1);
    ASSERT_TRUE(plat::fileExists(out));
    got = plat::readTextFile(out).value();
    // The leading 1 shows that the whole address arrived as a single argument, with nothing
    // expanded or split.
    EXPECT_EQ(got, "1|" + url + "|");
    EXPECT_FALSE(plat::fileExists(home.root() / "pwned"));
}

}  // namespace
