// The program's own start-up with each hostile settings file in its Documents folder, against
// the desktop's credential store as the program uses it. CTest runs these under a private
// Secret Service (tests/platform/keychain/with-secret-service.sh), in a throw-away home folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/mainscreen/VellomiViewController.h"
#include "app/startup/VellomiAppDelegate.h"
#include "platform/base/Device.h"
#include "platform/base/Files.h"
#include "platform/base/RunLoop.h"
#include "platform/render/Renderer.h"
#include "platform/ui/Window.h"

namespace fs = std::filesystem;

namespace {

std::string fileText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct HostileSettings {
    std::string name;
    std::string bytes;
};

// Starts the program with each file as its settings file: it starts as on a first run, keeps
// the damaged file aside and the album password in the credential store.
void expectEachStartsNormally(const std::vector<HostileSettings>& files) {
    setenv("OMBRIX_BUNDLE_DIR", OMBRIX_BUNDLE_DIR, 1);
    plat::RunLoop::main().useManualClock();
    const fs::path settings = plat::documentsDirectory() / "Setting.plist";
    const fs::path damaged = plat::documentsDirectory() / "Setting.plist.damaged";
    auto vault = makeAlbumPasswordVault();  // the credential-store item the program uses

    for (const auto& hostile : files) {
        SCOPED_TRACE(hostile.name);
        ASSERT_GT(hostile.bytes.size(), 100u) << "no such file in the shared data";
        fs::remove(damaged);
        ASSERT_TRUE(plat::writeFileAtomically(settings, hostile.bytes));
        ASSERT_TRUE(vault->store("album-pw").ok());
        plat::Device::current().reset();
        plat::Accelerometer::shared().reset();

        // As main() does it: the main interface with the program's own folders and store.
        std::unique_ptr<VellomiAppDelegate> app = loadMainInterface();
        ASSERT_TRUE(app->applicationDidFinishLaunchingWithOptions());
        auto screen = app->viewController;
        EXPECT_TRUE(screen->loadError().empty()) << screen->loadError();
        EXPECT_FALSE(app->window->subviews().empty());
        CSettingDataHelper* store = screen->settingDataHelper();
        ASSERT_TRUE(store);
        EXPECT_EQ(store->getObjectData(kSettingPicasaPW), "album-pw");
        EXPECT_EQ(store->getIntData(kSettingFlashStrength), 1u);
        if (hostile.name == "bomb30.bplist") {
            fs::create_directories(OMBRIX_TEST_OUTPUT_DIR);
            std::string error;
            EXPECT_TRUE(plat::snapshot(*app->window, std::string(OMBRIX_TEST_OUTPUT_DIR) + "/startup-hostile-settings.png",
                                       1, &error))
                << error;
        }
        screen->waitProcessingThread();
        screen->waitSaveAndProcessThread();
        plat::RunLoop::main().runPending();
        app.reset();

        auto item = vault->read();
        EXPECT_TRUE(item.ok()) << item.error;
        EXPECT_EQ(item.secret, "album-pw");
        EXPECT_EQ(fileText(damaged), hostile.bytes);  // kept, not overwritten
        // What was written instead reads at the next start, the password still there.
        CSettingDataHelper next(vault, plat::documentsDirectory());
        EXPECT_EQ(next.getObjectData(kSettingPicasaPW), "album-pw");
        EXPECT_EQ(next.getIntData(kSettingUploadSize), 1u);
        EXPECT_EQ(fileText(damaged), hostile.bytes);
    }
    EXPECT_TRUE(vault->remove().ok());
}

bool underThePrivateSecretService() {
    const char* service = std::getenv("OMBRIX_TEST_SECRET_SERVICE");
    return service && *service;
}

}  // namespace

TEST(SettingsAtStartup, ADeeplyNestedSettingsFileStartsNormallyAndKeepsTheAlbumPassword) {
    if (!underThePrivateSecretService()) GTEST_SKIP() << "run through ctest (with-secret-service.sh)";
    // The README's generated file, 200,000 arrays deep; made here, never kept.
    std::string deep = "<?xml version=\"1.0\"?><plist version=\"1.0\">";
    for (int i = 0; i < 200000; ++i) deep += "<array>";
    for (int i = 0; i < 200000; ++i) deep += "</array>";
    expectEachStartsNormally({{"deep.plist (generated)", deep + "</plist>"}});
}

TEST(SettingsAtStartup, EveryHostileSettingsFileStartsNormallyAndKeepsTheAlbumPassword) {
    if (!underThePrivateSecretService()) GTEST_SKIP() << "run through ctest (with-secret-service.sh)";
    const std::string hostile = std::string(OMBRIX_SHARED_DATA_DIR) + "/hostile/";
    if (!fs::exists(hostile)) GTEST_SKIP() << "no hostile files at " << hostile;
    std::vector<HostileSettings> files;
    for (const char* name : {"bomb24.bplist", "bomb30.bplist", "min_badutf8.plist", "bin_badutf8.plist"})
        files.push_back({name, fileText(hostile + name)});
    expectEachStartsNormally(files);
}
