/*
 * Drives the capture manager's focus, exposure, white balance, flash and torch calls against a
 * simulated camera and checks what reaches the device. A test chooses the camera's capabilities if
 * the full set will not do, makes a manager, calls it, and then reads the camera's own state, its
 * log of configuration steps and its count of lock requests. The log and the count belong to the
 * camera and build up, so a test that wants one call's share clears them right before it. Devices
 * must be in place before makeManager(), because set-up is where the manager picks its camera.
 */
#include <functional>

#include "CaptureManagerFixture.h"

using namespace camtest;
using plat::CaptureDevice;

namespace {

// One row of the mode table. The three functions are filled from member pointers, so the same loop
// can drive any of the settings. The start mode makes the request a real change, and expected
// differs from requested where the manager turns one mode into another, as with exposure 1, which
// ends as 2.
struct ModeCase {
    const char* name;
    std::function<void(CAVCamCaptureManager&, int)> set;
    std::function<int(const CaptureDevice&)> read;
    std::function<int(const CAVCamCaptureManager&)> readBack;
    int start, requested, expected;
};

// Automatic-once means continuous for exposure and white balance only.
TEST_F(CaptureManagerTest, ModeSettersTakeTheLockAndSetTheModeTheCameraIsToUse) {
    const ModeCase cases[] = {
        {"focus 1", &CAVCamCaptureManager::setFocusMode, &CaptureDevice::focusMode, &CAVCamCaptureManager::focusMode, 0, 1, 1},
        {"focus 2", &CAVCamCaptureManager::setFocusMode, &CaptureDevice::focusMode, &CAVCamCaptureManager::focusMode, 0, 2, 2},
        {"exposure 1", &CAVCamCaptureManager::setExposureMode, &CaptureDevice::exposureMode,
         &CAVCamCaptureManager::exposureMode, 0, 1, 2},
        {"exposure 0", &CAVCamCaptureManager::setExposureMode, &CaptureDevice::exposureMode,
         &CAVCamCaptureManager::exposureMode, 2, 0, 0},
        {"white balance 1", &CAVCamCaptureManager::setWhiteBalanceMode, &CaptureDevice::whiteBalanceMode,
         &CAVCamCaptureManager::whiteBalanceMode, 0, 1, 2},
        {"flash 1", &CAVCamCaptureManager::setFlashMode, &CaptureDevice::flashMode, &CAVCamCaptureManager::flashMode, 0, 1, 1},
        {"flash 2", &CAVCamCaptureManager::setFlashMode, &CaptureDevice::flashMode, &CAVCamCaptureManager::flashMode, 0, 2, 2},
        {"torch 1", &CAVCamCaptureManager::setTorchMode, &CaptureDevice::torchMode, &CAVCamCaptureManager::torchMode, 0, 1, 1},
    };
    makeManager();
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // One camera serves the whole table, so a row first undoes what the row before left
        // behind. The row "focus 2" shows why: a camera already in mode 2 would take no lock, and
        // the log would be empty instead of holding three steps.
        c.set(*manager, c.start);
        ASSERT_EQ(c.read(*back), c.start);
        back->clearConfigurationLog();
        c.set(*manager, c.requested);
        EXPECT_EQ(c.read(*back), c.expected);
        EXPECT_EQ(c.readBack(*manager), c.expected);
        // The three steps are the lock, a single mode change and the unlock. This has to be an
        // ASSERT, since front() and back() on an empty log are undefined.
        ASSERT_EQ(back->configurationLog().size(), 3u);
        EXPECT_EQ(back->configurationLog().front(), "lock");
        EXPECT_EQ(back->configurationLog().back(), "unlock");
        EXPECT_FALSE(back->isLockedForConfiguration());

        // Asking again for the current mode takes no lock at all.
        back->clearConfigurationLog();
        // The check for "already set" has to use the mode after the change of meaning. In the row
        // "exposure 1" the camera now stands at 2; comparing it with the raw 1 would take the lock
        // again.
        c.set(*manager, c.requested);
        EXPECT_EQ(back->lockRequests(), 0);
    }
    EXPECT_TRUE(delegate->messages().empty());
}

TEST_F(CaptureManagerTest, ModesACameraDoesNotSupportAreSkippedWithoutTheLock) {
    plat::CaptureCapabilities caps;
    // The position in the list is the mode number, so this camera focuses only in mode 2, exposes
    // only in mode 0 and balances white only in mode 2. Flash and torch keep their default, which
    // is absent.
    caps.focusModes = {false, false, true};
    caps.exposureModes = {true, false, false};
    caps.whiteBalanceModes = {false, false, true};
    auto plain = plat::SimulatedCaptureDevice::camera("plain", plat::kCaptureDevicePositionBack, caps);
    useDevices({plain});
    makeManager();
    const int focus = plain->focusMode(), exposure = plain->exposureMode();
    manager->setFocusMode(1);
    // A number beyond the three known modes must end the same way as a known mode the camera
    // lacks: no lock and no message.
    manager->setFocusMode(7);
    manager->setExposureMode(1);  // becomes 2, which this camera lacks
    manager->setWhiteBalanceMode(0);
    manager->setFlashMode(2);
    manager->setTorchMode(1);
    // Both taps fail on the mode they would set: focus needs mode 1 and exposure needs mode 2, and
    // this camera has neither.
    manager->focusAtPoint({0.2f, 0.3f});
    manager->exposureAtPoint({0.2f, 0.3f});
    // The count was never cleared, so zero covers the eight calls above and the set-up before
    // them.
    EXPECT_EQ(plain->lockRequests(), 0);
    EXPECT_EQ(plain->focusMode(), focus);
    EXPECT_EQ(plain->exposureMode(), exposure);
    EXPECT_TRUE(delegate->messages().empty());
}

TEST_F(CaptureManagerTest, CapabilityTestsFollowTheCurrentCamera) {
    struct Case {
        const char* name;
        // Receives the full capabilities. Rows about a single mode empty them first with c = {}
        // and then switch one entry on, while "flash without torch" just takes one away.
        std::function<void(plat::CaptureCapabilities&)> edit;
        bool focus, exposure, whiteBalance, flash, torch;
    };
    const Case cases[] = {
        {"everything", [](plat::CaptureCapabilities&) {}, true, true, true, true, true},
        {"nothing", [](plat::CaptureCapabilities& c) { c = {}; }, false, false, false, false, false},
        {"locked focus only", [](plat::CaptureCapabilities& c) { c = {}; c.focusModes[0] = true; }, true, false, false, false, false},
        {"continuous exposure only", [](plat::CaptureCapabilities& c) { c = {}; c.exposureModes[2] = true; }, false, true, false, false, false},
        // White balance counts locked and automatic-once only.
        {"continuous white balance only", [](plat::CaptureCapabilities& c) { c = {}; c.whiteBalanceModes[2] = true; }, false, false, false, false, false},
        {"white balance once", [](plat::CaptureCapabilities& c) { c = {}; c.whiteBalanceModes[1] = true; }, false, false, true, false, false},
        {"flash without torch", [](plat::CaptureCapabilities& c) { c.torch = false; }, true, true, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each row keeps one row's edit out of the next. The edit must come
        // before the camera is made from it.
        plat::CaptureCapabilities caps = plat::SimulatedCaptureDevice::fullCapabilities();
        c.edit(caps);
        useDevices({plat::SimulatedCaptureDevice::camera("cam", plat::kCaptureDevicePositionBack, caps)});
        makeManager();
        EXPECT_EQ(manager->hasFocus(), c.focus);
        EXPECT_EQ(manager->hasExposure(), c.exposure);
        EXPECT_EQ(manager->hasWhiteBalance(), c.whiteBalance);
        EXPECT_EQ(manager->hasFlash(), c.flash);
        EXPECT_EQ(manager->hasTorch(), c.torch);
    }
}

TEST_F(CaptureManagerTest, ARefusedLockIsReportedAndChangesNothing) {
    makeManager();
    const auto refusal = plat::makeCaptureError(plat::kCaptureErrorDeviceLocked, "in use by another program");
    back->setLockRefusal(refusal);
    const plat::Point focusBefore = back->focusPointOfInterest();
    // The modes asked for are supported and differ from the current ones, flash going from 0 to 1
    // and focus from 2 to 1. That matters, because a request for the current mode is dropped
    // before the lock and would report nothing, leaving fewer than four messages.
    manager->setFlashMode(1);
    manager->setFocusMode(1);
    manager->focusAtPoint({0.1f, 0.9f});
    manager->exposureAtPoint({0.1f, 0.9f});
    EXPECT_EQ(back->flashMode(), 0);
    EXPECT_EQ(back->focusMode(), 2);
    EXPECT_EQ(back->focusPointOfInterest(), focusBefore);
    const auto heard = delegate->heard();
    ASSERT_EQ(heard.size(), 4u);
    for (const auto& h : heard) {
        EXPECT_EQ(h.message, "acquiringDeviceLockFailedWithError");
        // The camera's own error object is handed on as it is, so the delegate can read its code
        // and text.
        EXPECT_EQ(h.error, refusal);
    }
}

TEST_F(CaptureManagerTest, TapPointsSetThePointThenTheModeUnderOneLock) {
    makeManager();
    back->clearConfigurationLog();
    manager->focusAtPoint({0.25f, 2.0f / 3.0f});
    EXPECT_EQ(back->focusPointOfInterest(), (plat::Point{0.25f, 2.0f / 3.0f}));
    EXPECT_EQ(back->focusMode(), 1);
    // The whole log is compared, so a second lock, an extra step or the mode written ahead of the
    // point would fail here.
    EXPECT_EQ(back->configurationLog(), (std::vector<std::string>{"lock", "focusPointOfInterest", "focusMode", "unlock"}));

    back->clearConfigurationLog();
    manager->exposureAtPoint({0.75f, 0.5f});
    EXPECT_EQ(back->exposurePointOfInterest(), (plat::Point{0.75f, 0.5f}));
    EXPECT_EQ(back->exposureMode(), 2);
    EXPECT_EQ(back->configurationLog(),
              (std::vector<std::string>{"lock", "exposurePointOfInterest", "exposureMode", "unlock"}));

    // A point off the picture is not taken; the lock is still given back.
    back->clearConfigurationLog();
    manager->focusAtPoint({1.5f, -0.5f});
    // The first tap's point is still there. 1.5 and -0.5 lie outside 0 to 1, and the pair is
    // dropped as a whole, not pulled in to 1 and 0.
    EXPECT_EQ(back->focusPointOfInterest(), (plat::Point{0.25f, 2.0f / 3.0f}));
    EXPECT_FALSE(back->isLockedForConfiguration());
    EXPECT_TRUE(delegate->messages().empty());
}

TEST_F(CaptureManagerTest, TapPointsNeedThePointAndTheModeTheyUse) {
    struct Case {
        const char* name;
        std::function<void(plat::CaptureCapabilities&)> edit;
        bool focusTaken, exposureTaken;
    };
    // Each row removes one thing from a complete camera. A focus tap needs the focus point and
    // mode 1, an exposure tap needs the exposure point and mode 2, and losing one side must leave
    // the other working.
    const Case cases[] = {
        {"no focus point", [](plat::CaptureCapabilities& c) { c.focusPointOfInterest = false; }, false, true},
        {"no automatic-once focus", [](plat::CaptureCapabilities& c) { c.focusModes[1] = false; }, false, true},
        {"no exposure point", [](plat::CaptureCapabilities& c) { c.exposurePointOfInterest = false; }, true, false},
        {"no continuous exposure", [](plat::CaptureCapabilities& c) { c.exposureModes[2] = false; }, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        plat::CaptureCapabilities caps = plat::SimulatedCaptureDevice::fullCapabilities();
        c.edit(caps);
        auto cam = plat::SimulatedCaptureDevice::camera("cam", plat::kCaptureDevicePositionBack, caps);
        useDevices({cam});
        makeManager();
        cam->clearConfigurationLog();
        manager->focusAtPoint({0.1f, 0.2f});
        // A lock request stands for "the tap was taken": one if it was, none if it was turned down
        // beforehand. Clearing between the two taps keeps their counts apart.
        EXPECT_EQ(cam->lockRequests(), c.focusTaken ? 1 : 0);
        cam->clearConfigurationLog();
        manager->exposureAtPoint({0.3f, 0.4f});
        EXPECT_EQ(cam->lockRequests(), c.exposureTaken ? 1 : 0);
    }
}

}  // namespace
