/*
 * Supplies manager tests with two simulated cameras, a recording delegate and a helper that makes
 * and sets up the manager. A test may replace the devices with useDevices(), then calls
 * makeManager(), works on the manager, and calls settle() before judging anything a still
 * produces. The delegate can be called from more than one thread, so its log is guarded by a mutex
 * and read through copies.
 */
#pragma once
// A capture manager on simulated cameras, with a delegate that records what it hears and on
// which thread. Stills complete on the capture queue; settle() waits for it to run dry.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "camera/CAVCamCaptureManager.h"
#include "platform/base/RunLoop.h"
#include "platform/capture/CaptureDeviceList.h"
#include "platform/capture/CaptureQueue.h"
#include "platform/capture/SimulatedCaptureDevice.h"

namespace camtest {

struct RecordingDelegate : CAVCamCaptureManagerDelegate {
    struct Heard {
        std::string message;
        plat::CaptureErrorPtr error;
        plat::ImagePtr image;
        // Taken from the caller, so a test can tell whether a message arrived on the main thread.
        std::thread::id thread;
    };

    void didStopSession() override { note("didStopSession"); }
    void takeAVCamPhoto(plat::ImagePtr image) override { note("takeAVCamPhoto", nullptr, std::move(image)); }
    void someOtherError(plat::CaptureErrorPtr error) override { note("someOtherError", std::move(error)); }
    void acquiringDeviceLockFailedWithError(plat::CaptureErrorPtr error) override {
        note("acquiringDeviceLockFailedWithError", std::move(error));
    }
    void captureStillImageFailedWithError(plat::CaptureErrorPtr error) override {
        note("captureStillImageFailedWithError", std::move(error));
    }

    std::vector<Heard> heard() const {
        // The copy is made under the lock, so a test can walk through it while further messages
        // come in.
        std::lock_guard lock(mutex);
        return log;
    }
    std::vector<std::string> messages() const {
        std::vector<std::string> out;
        // The lock is taken inside heard(). Taking it here as well would block for good, as this
        // mutex cannot be locked twice by one thread.
        for (const Heard& h : heard()) out.push_back(h.message);
        return out;
    }
    void clear() {
        std::lock_guard lock(mutex);
        log.clear();
    }

private:
    void note(const char* message, plat::CaptureErrorPtr error = nullptr, plat::ImagePtr image = nullptr) {
        Heard h;
        h.message = message;
        h.error = std::move(error);
        h.image = std::move(image);
        h.thread = std::this_thread::get_id();
        // The entry is complete before the lock is taken, so the lock covers just the append.
        std::lock_guard lock(mutex);
        log.push_back(std::move(h));
    }
    mutable std::mutex mutex;
    std::vector<Heard> log;
};

class CaptureManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        plat::RunLoop::main().useManualClock();
        back = plat::SimulatedCaptureDevice::camera("back", plat::kCaptureDevicePositionBack,
                                                    plat::SimulatedCaptureDevice::fullCapabilities());
        plat::CaptureCapabilities frontCaps = plat::SimulatedCaptureDevice::fullCapabilities();
        frontCaps.flash = false;
        frontCaps.torch = false;
        front = plat::SimulatedCaptureDevice::camera("front", plat::kCaptureDevicePositionFront, frontCaps);
        useDevices({back, front});
        delegate = std::make_shared<RecordingDelegate>();
    }
    void TearDown() override {
        // A still under way finishes while its manager is alive. Stopping then sends its last
        // message to the delegate, which the fixture still holds, and the loop is run once more
        // after the manager is released.
        settle();
        if (manager) manager->stopRunningSession();
        manager.reset();
        plat::RunLoop::main().runPending();
        // Never fall back to the machine's own cameras.
        plat::CaptureDeviceList::shared().setDevices({});
    }

    void useDevices(std::vector<plat::CaptureDevicePtr> devices) {
        plat::CaptureDeviceList::shared().setDevices(std::move(devices));
    }
    // A manager set up with the photo preset, the recording delegate attached; the set-up is
    // expected to answer as told.
    std::shared_ptr<CAVCamCaptureManager> makeManager(plat::CaptureErrorPtr* error = nullptr, bool setUp = true) {
        // A second call in the same test replaces the manager but keeps the delegate and its log,
        // so tests that loop clear the log themselves.
        manager = CAVCamCaptureManager::make();
        // Attached before set-up, so a message sent during set-up would be recorded too.
        manager->setDelegate(delegate);
        plat::CaptureErrorPtr why;
        // An EXPECT, because ASSERT cannot be used in a function that returns a value, and because
        // tests of a failing set-up go on to use the manager.
        EXPECT_EQ(manager->setupSessionWithPreset(plat::kCaptureSessionPresetPhoto, &why), setUp);
        if (error) *error = why;
        return manager;
    }
    static void settle() {
        ASSERT_TRUE(plat::CaptureQueue::shared().waitUntilIdle(20.0));
        plat::RunLoop::main().runPending();
    }

    std::shared_ptr<plat::SimulatedCaptureDevice> back, front;
    std::shared_ptr<RecordingDelegate> delegate;
    std::shared_ptr<CAVCamCaptureManager> manager;
};

}  // namespace camtest
