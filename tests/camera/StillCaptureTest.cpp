/*
 * Drives the capture manager against a simulated camera and checks what its delegate hears: each
 * still ends in one message, either the picture or a failure. The usual order is to make the
 * manager, start the session, capture, and call settle() before reading the delegate, because the
 * answer arrives on another thread. Other tests capture with a session that is stopped,
 * interrupted or not yet set up, and drop the manager while a still is pending. The last one
 * covers the temporary movie path, which needs no session.
 */
#include <filesystem>
#include <fstream>
#include <latch>

#include "CaptureManagerFixture.h"
#include "platform/base/Files.h"

using namespace camtest;

namespace {

// The red quarter of the test card lies at the top left of the sensor's picture.
bool topLeftIsRed(const plat::Image& image) {
    // Reads the first stored pixel as R, G, B without applying the orientation, so the answer is
    // the same for every orientation tag. Limits instead of exact values leave room for small
    // colour changes.
    const std::uint8_t* p = image.pixels();
    return p[0] > 200 && p[1] < 60 && p[2] < 60;
}

TEST_F(CaptureManagerTest, AStillCarriesTheOrientationOfTheDeviceOrientation) {
    struct Case {
        int deviceOrientation;
        plat::ImageOrientation expected;
        float width, height;  // the size the platform reports, upright
    };
    // 0 and 5 are not video orientations: the connection keeps the last one (4, then 1).
    const Case cases[] = {
        {1, plat::kOrientationRight, 480, 640}, {2, plat::kOrientationLeft, 480, 640},
        {3, plat::kOrientationUp, 640, 480},    {4, plat::kOrientationDown, 640, 480},
        {0, plat::kOrientationDown, 640, 480},  {1, plat::kOrientationRight, 480, 640},
        {5, plat::kOrientationRight, 480, 640},
    };
    makeManager();
    manager->startRunningSession();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.deviceOrientation);
        // Each round starts with an empty record, so the count of one below belongs to this still
        // alone.
        delegate->clear();
        // Must come before the capture. The cases share one manager, so their order matters: the 0
        // after 4 still expects down, and the 5 after 1 still expects right.
        manager->setOrientation(c.deviceOrientation);
        manager->captureStillImage();
        settle();
        auto heard = delegate->heard();
        ASSERT_EQ(heard.size(), 1u);
        ASSERT_EQ(heard[0].message, "takeAVCamPhoto");
        ASSERT_NE(heard[0].image, nullptr);
        EXPECT_EQ(heard[0].image->orientation(), c.expected);
        EXPECT_EQ(heard[0].image->size(), (plat::Size{c.width, c.height}));
        // The stored picture stays 640 wide in every case. Only the tag changes, and size() swaps
        // the sides for it: tagged right, 640 x 480 reports 480 x 640.
        EXPECT_EQ(heard[0].image->pixelWidth(), 640);
        EXPECT_TRUE(topLeftIsRed(*heard[0].image));
        // Delivered on the capture thread; the screen moves it to the main thread itself.
        EXPECT_NE(heard[0].thread, std::this_thread::get_id());
    }
}

TEST_F(CaptureManagerTest, StillFailuresReachTheDelegate) {
    // One shared error object, kept so that the delegate's pointer can be compared with it.
    const auto failure = plat::makeCaptureError(plat::kCaptureErrorNoData, "sensor failure");
    struct Case {
        const char* name;
        plat::CaptureFrameResult result;
        const char* message;
        // True where the delegate must get the very error object that was queued, not just some
        // error.
        bool sameError;
    };
    plat::CaptureFrameResult errorOnly;
    errorOnly.error = failure;
    // With both present the picture wins: the delegate gets the photo and no failure message.
    plat::CaptureFrameResult pictureAndError;
    pictureAndError.frame = plat::SimulatedCaptureDevice::testCard(64, 48);
    pictureAndError.error = failure;
    plat::CaptureFrameResult broken;
    broken.encodedData = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F'};  // a JPEG that stops short
    plat::CaptureFrameResult nothing;
    const Case cases[] = {
        {"error without picture", errorOnly, "captureStillImageFailedWithError", true},
        {"picture with an error", pictureAndError, "takeAVCamPhoto", false},
        {"picture that does not decode", broken, "captureStillImageFailedWithError", false},
        {"neither picture nor error", nothing, "captureStillImageFailedWithError", false},
    };
    makeManager();
    manager->startRunningSession();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        delegate->clear();
        // Queued before the capture, so that the next still is answered with this result instead
        // of the usual test card.
        back->enqueueResult(c.result);
        manager->captureStillImage();
        settle();
        auto heard = delegate->heard();
        ASSERT_EQ(heard.size(), 1u);
        EXPECT_EQ(heard[0].message, c.message);
        if (c.sameError) {
            EXPECT_EQ(heard[0].error, failure);
        }
        if (heard[0].message == std::string("captureStillImageFailedWithError")) {
            // In two of the cases the queued result holds no error, so one has to be made on the
            // way; a failure must not reach the delegate with null.
            EXPECT_NE(heard[0].error, nullptr);
        }
    }
}

TEST_F(CaptureManagerTest, AStillFromAStoppedOrInterruptedSessionFails) {
    makeManager();
    manager->captureStillImage();  // never started
    settle();
    manager->startRunningSession();
    manager->m_pSession->interrupt();
    // Drops the message from the still that was never started, so the check below speaks for the
    // interrupted session alone. The count of stills taken covers both attempts.
    delegate->clear();
    manager->captureStillImage();
    settle();
    EXPECT_EQ(delegate->messages(), (std::vector<std::string>{"captureStillImageFailedWithError"}));
    EXPECT_EQ(back->stillsTaken(), 0);
}

TEST_F(CaptureManagerTest, AStillBeforeSetUpFailsInsteadOfWaitingForEver) {
    // Built with make() alone, so no session has been prepared when the still is asked for. A
    // failure must come back all the same, or a caller waiting for an answer would hang.
    manager = CAVCamCaptureManager::make();
    manager->setDelegate(delegate);
    manager->captureStillImage();
    settle();
    EXPECT_EQ(delegate->messages(), (std::vector<std::string>{"captureStillImageFailedWithError"}));
}

TEST_F(CaptureManagerTest, TheCompletionKeepsTheManagerAliveUntilItHasRun) {
    makeManager();
    manager->startRunningSession();
    manager->setOrientation(3);
    std::latch hold(1);
    // Occupies the shared capture queue until the latch opens, so the still cannot complete before
    // the test has let go of the manager. The latch is captured by reference and has to outlive
    // this task, which settle() sees to.
    plat::CaptureQueue::shared().dispatch([&hold] { hold.wait(); });
    manager->captureStillImage();
    auto session = manager->m_pSession;  // the screen stops the session; here it keeps running
    std::weak_ptr<CAVCamCaptureManager> weak = manager;
    manager.reset();
    // The test's own reference is gone, so whatever still holds the manager belongs to the pending
    // still.
    EXPECT_FALSE(weak.expired());
    hold.count_down();
    settle();
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(delegate->messages(), (std::vector<std::string>{"takeAVCamPhoto"}));
    // The manager is gone by now, so the session is stopped through the pointer saved earlier.
    session->stopRunning();
}

TEST_F(CaptureManagerTest, TempFileUrlIsInTheTemporaryFolderAndClearsAnOldFile) {
    manager = CAVCamCaptureManager::make();
    manager->setDelegate(delegate);
    const std::string path = plat::temporaryDirectoryPath() + "output.mov";
    // Checked before anything is written: with an empty folder the path would be a plain relative
    // output.mov in the working directory.
    ASSERT_FALSE(plat::temporaryDirectoryPath().empty());
    { std::ofstream(path) << "old movie"; }
    // The old file is closed by the end of its block, so it is complete on disk before this call
    // removes it.
    EXPECT_EQ(manager->tempFileURL(), "file://" + path);
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(manager->tempFileURL(), "file://" + path);  // nothing to remove: no message
    EXPECT_TRUE(delegate->messages().empty());
}

}  // namespace
