#pragma once
// What the page tests share: a main-screen stand-in that owns a settings store in a private
// folder, a window on the manual clock, touches on views, and snapshots over a photo.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/pages/MainSubPageParent.h"
#include "app/settings/SettingData.h"
#include "platform/base/Localization.h"
#include "platform/base/RunLoop.h"
#include "platform/graphics/Image.h"
#include "platform/render/Renderer.h"
#include "platform/ui/Views.h"
#include "platform/ui/Window.h"
#include "platform/base/TestEnv.h"

namespace pagetest {

class MemoryVault : public PasswordVault {
public:
    plat::CredentialResult read() override {
        if (!item) return {plat::CredentialStatus::NotFound, "", ""};
        return {plat::CredentialStatus::Ok, *item, ""};
    }
    plat::CredentialResult store(const std::string& pw) override {
        item = pw;
        return {plat::CredentialStatus::Ok, "", ""};
    }
    plat::CredentialResult remove() override {
        item.reset();
        return {plat::CredentialStatus::Ok, "", ""};
    }
    std::optional<std::string> item;
};

// Stands in for the main screen: the pages reach the settings store through it.
class FakeMainScreen : public PageParent {
public:
    explicit FakeMainScreen(const std::filesystem::path& folder)
        : store(std::make_unique<CSettingDataHelper>(std::make_shared<MemoryVault>(), folder)) {}
    CSettingDataHelper* settingDataHelper() const override { return store.get(); }
    std::unique_ptr<CSettingDataHelper> store;
};

inline std::filesystem::file_time_type settingsFileTime(const FakeMainScreen& m) {
    return std::filesystem::last_write_time(m.store->dataFilePath("Setting.plist"));
}

class PageTest : public ::testing::Test {
protected:
    void SetUp() override {
        clock = plat::RunLoop::main().useManualClock();
        window = std::make_shared<plat::Window>();
        window->makeKeyAndVisible();
        mainView = std::make_shared<plat::View>(plat::Rect(0, 0, 320, 480));
        photoView = std::make_shared<plat::ImageView>(plat::Rect(0, 0, 320, 380));
        photoView->setContentMode(plat::ContentMode::ScaleAspectFit);
        photoView->setBackgroundColor(plat::Color::black());
        mainView->addSubview(photoView);
        window->addSubview(mainView);
        main = std::make_unique<FakeMainScreen>(folder.root());
    }
    void TearDown() override { advance(1.0); }
    static void advance(double seconds) { plat::RunLoop::main().advance(seconds); }

    // Adds the page's view over the main screen's and shows it, as the main screen does; unless
    // told otherwise, waits until it has slid in (it takes no touches before).
    template <class Page>
    void open(const std::shared_ptr<Page>& page, bool waitUntilArrived = true) {
        mainView->addSubview(page->view());
        ASSERT_TRUE(page->loadError().empty()) << page->loadError();
        page->displayView();
        if (waitUntilArrived) advance(CMainSubPageParent::kSlideDuration);
    }

    plat::Point centreOf(const plat::View& v) const {
        return v.convertPointToView({v.bounds().midX(), v.bounds().midY()}, nullptr);
    }
    void tap(const plat::View& v) { window->tap(centreOf(v)); }

    // A slider moved by the user: the value it reached, then its value-changed actions.
    static void moveSlider(plat::Slider& s, float v) {
        s.setValue(v);
        s.sendActionsForControlEvent(plat::ControlEvent::ValueChanged);
    }

    static plat::ImagePtr photo() {
        static plat::ImagePtr img = plat::Image::decodeFile(OMBRIX_SHARED_DATA_DIR "/sample/astronaut.png");
        return img;
    }

    // Writes the window to test-output/<name>.png and reads it back.
    plat::ImagePtr snapshotWindow(const std::string& name) {
        std::filesystem::create_directories(OMBRIX_TEST_OUTPUT_DIR);
        const std::string path = std::string(OMBRIX_TEST_OUTPUT_DIR) + "/" + name + ".png";
        std::string error;
        EXPECT_TRUE(plat::snapshot(*window, path, 1, &error)) << error;
        return plat::Image::decodeFile(path, &error);
    }
    static const std::uint8_t* pixel(const plat::Image& img, int x, int y) {
        return img.pixels() + (std::size_t(y) * std::size_t(img.pixelWidth()) + std::size_t(x)) * 4;
    }

    testenv::TempFolder folder{"ombrix-pages"};
    std::shared_ptr<plat::ManualClock> clock;
    std::shared_ptr<plat::Window> window;
    std::shared_ptr<plat::View> mainView;
    std::shared_ptr<plat::ImageView> photoView;
    std::unique_ptr<FakeMainScreen> main;
};

}  // namespace pagetest
