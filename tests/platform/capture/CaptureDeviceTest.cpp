/*
 * Checks how cameras are configured and found, without any hardware: simulated cameras take the
 * place of real ones, and the V4L2 code is pointed at a temporary folder. Settings are changed
 * between lockForConfiguration and unlockForConfiguration, and the simulated camera logs the
 * accepted steps, so a test can compare the final values as well as the way they were reached. The
 * device list is shared by the whole process, so the test that fills it empties it again at its
 * end.
 */
#include "platform/capture/CaptureDevice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>

#include "platform/base/TestEnv.h"
#include "platform/capture/CaptureDeviceList.h"
#include "platform/capture/SimulatedCaptureDevice.h"
#include "platform/capture/V4l2CaptureDevice.h"

namespace {

using plat::SimulatedCaptureDevice;

TEST(CaptureDevice, ModesAndPointsChangeOnlyUnderTheLockAndWhenSupported) {
    plat::CaptureCapabilities caps = SimulatedCaptureDevice::fullCapabilities();
    // The index is the mode number: mode 0 is missing, 1 and 2 are there, and the camera starts in
    // 2.
    caps.focusModes = {false, true, true};
    caps.exposurePointOfInterest = false;
    caps.flash = false;
    auto cam = SimulatedCaptureDevice::camera("cam", plat::kCaptureDevicePositionBack, caps);

    EXPECT_EQ(cam->focusMode(), 2);
    // Mode 1 is supported, so the missing lock is the only ground for this refusal.
    EXPECT_FALSE(cam->setFocusMode(1));  // no lock
    EXPECT_FALSE(cam->setFocusPointOfInterest({0.2f, 0.2f}));
    EXPECT_EQ(cam->focusMode(), 2);

    ASSERT_TRUE(cam->lockForConfiguration(nullptr));
    EXPECT_TRUE(cam->setFocusMode(1));
    EXPECT_FALSE(cam->setFocusMode(0));    // not supported
    EXPECT_FALSE(cam->setFocusMode(3));    // no such mode
    EXPECT_FALSE(cam->setFocusMode(-1));
    EXPECT_FALSE(cam->setFlashMode(1));    // no flash at all
    EXPECT_FALSE(cam->isFlashModeSupported(1));
    // The point itself is valid; it is the switched-off capability that refuses it.
    EXPECT_FALSE(cam->setExposurePointOfInterest({0.5f, 0.5f}));
    // Coordinates run from 0 to 1 with both ends included, so a corner is accepted.
    EXPECT_TRUE(cam->setFocusPointOfInterest({0.0f, 1.0f}));
    // NaN compares false with everything, so a check written as "x < 0 or x > 1" would let it
    // through.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (plat::Point bad : {plat::Point{nan, 0.5f}, plat::Point{0.5f, INFINITY}, plat::Point{-0.01f, 0.5f},
                            plat::Point{0.5f, 1.01f}})
        EXPECT_FALSE(cam->setFocusPointOfInterest(bad));
    cam->unlockForConfiguration();

    EXPECT_EQ(cam->focusMode(), 1);
    EXPECT_EQ(cam->focusPointOfInterest(), (plat::Point{0.0f, 1.0f}));
    // The eleven refused setter calls, two before the lock and nine under it, leave no trace in
    // the log.
    EXPECT_EQ(cam->configurationLog(),
              (std::vector<std::string>{"lock", "focusMode", "focusPointOfInterest", "unlock"}));
}

// The start mode comes from the capabilities, not from a fixed default: focus {true, false, false}
// leaves only 0, white balance {false, true, false} only 1.
TEST(CaptureDevice, ACameraStartsInAModeItSupports) {
    plat::CaptureCapabilities caps;
    caps.focusModes = {true, false, false};
    caps.whiteBalanceModes = {false, true, false};
    auto cam = SimulatedCaptureDevice::camera("cam", plat::kCaptureDevicePositionBack, caps);
    EXPECT_EQ(cam->focusMode(), 0);
    EXPECT_EQ(cam->whiteBalanceMode(), 1);
    EXPECT_EQ(cam->flashMode(), 0);
}

TEST(CaptureDevice, ARefusedLockGivesAReasonEvenWhenTheScriptHasNone) {
    auto cam = SimulatedCaptureDevice::camera("cam", plat::kCaptureDevicePositionBack, {});
    const auto busy = plat::makeCaptureError(plat::kCaptureErrorDeviceInUse, "busy");
    // The scripted refusal hands back this very error object and stays until it is cleared with
    // nullptr; a refused attempt still counts as a request.
    cam->setLockRefusal(busy);
    plat::CaptureErrorPtr error;
    EXPECT_FALSE(cam->lockForConfiguration(&error));
    EXPECT_EQ(error, busy);
    EXPECT_FALSE(cam->isLockedForConfiguration());
    EXPECT_EQ(cam->lockRequests(), 1);
    cam->setLockRefusal(nullptr);
    EXPECT_TRUE(cam->lockForConfiguration(&error));
}

TEST(CaptureDevice, TheTestCardHasOneColourAQuarter) {
    auto card = SimulatedCaptureDevice::testCard(4, 2);
    ASSERT_NE(card, nullptr);
    auto px = [&](int x, int y) {
        // Rows are packed without padding, four bytes a pixel: (3, 1) starts at byte (1 * 4 + 3) *
        // 4 = 28.
        const std::uint8_t* p = card->pixels() + (std::size_t(y) * 4 + std::size_t(x)) * 4;
        return std::array<int, 3>{p[0], p[1], p[2]};
    };
    EXPECT_EQ(px(0, 0), (std::array<int, 3>{255, 0, 0}));
    EXPECT_EQ(px(3, 0), (std::array<int, 3>{0, 255, 0}));
    EXPECT_EQ(px(0, 1), (std::array<int, 3>{0, 0, 255}));
    EXPECT_EQ(px(3, 1), (std::array<int, 3>{255, 255, 255}));
    EXPECT_EQ(SimulatedCaptureDevice::testCard(0, 10), nullptr);
}

// Nodes that are not cameras (here plain files with camera-like names) are left out, so a
// machine without a camera has no devices.
TEST(V4l2CaptureDevice, AFolderWithoutCamerasGivesNoDevices) {
    testenv::TempFolder folder("ombrix-v4l2");
    for (const char* name : {"video0", "video12", "videox", "video", "media0"})
        std::ofstream(folder.root() / name) << "not a camera";
    EXPECT_TRUE(plat::V4l2CaptureDevice::scan(folder.root().string()).empty());
    // A folder that does not exist gives an empty list too.
    EXPECT_TRUE(plat::V4l2CaptureDevice::scan((folder.root() / "missing").string()).empty());
}

TEST(V4l2CaptureDevice, AnUnopenedCameraReportsThatItIsNotRunning) {
    // Making the device does not need the node to exist, and an empty name falls back to the path.
    // The failure shows only when a picture is asked for, as an error in the result.
    auto cam = plat::V4l2CaptureDevice::make("/nonexistent/video0", 999, "", plat::kCaptureDevicePositionBack, {640, 480});
    EXPECT_EQ(cam->localizedName(), "/nonexistent/video0");
    EXPECT_TRUE(cam->hasFlash() == false && cam->isFocusModeSupported(2) && !cam->isFocusPointOfInterestSupported());
    plat::CaptureFrameResult r = cam->captureFrame();
    EXPECT_FALSE(r.hasPicture());
    ASSERT_NE(r.error, nullptr);
    EXPECT_EQ(r.error->code, plat::kCaptureErrorSessionNotRunning);
    EXPECT_EQ(cam->previewFrame(), nullptr);
}

TEST(CaptureDeviceList, SetDevicesReplacesTheMachinesAndFiltersByMediaType) {
    auto cam = SimulatedCaptureDevice::camera("cam", plat::kCaptureDevicePositionFront, {});
    auto mic = SimulatedCaptureDevice::microphone("mic");
    auto& list = plat::CaptureDeviceList::shared();
    list.setDevices({mic, cam});
    // The count is exactly two on every machine, because setDevices drops the devices that were
    // there before.
    EXPECT_EQ(list.devices().size(), 2u);
    EXPECT_EQ(list.devicesWithMediaType(plat::kCaptureMediaTypeVideo), (std::vector<plat::CaptureDevicePtr>{cam}));
    EXPECT_EQ(list.devicesWithMediaType(plat::kCaptureMediaTypeAudio), (std::vector<plat::CaptureDevicePtr>{mic}));
    list.setDevices({});
    EXPECT_TRUE(list.devices().empty());
}

}  // namespace
