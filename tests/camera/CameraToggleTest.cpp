/*
 * Checks switching between back and front camera and what a failed switch leaves behind, along
 * with mirroring, which depends on the camera in use. The tests compare three views of the same
 * switch: the manager's current input, the session's list of inputs and which simulated camera is
 * streaming. They also read the delegate's messages, because cameraToggle() answers yes or no and
 * tells the reason, if there is one, only through the delegate.
 */
#include "CaptureManagerFixture.h"

using namespace camtest;

namespace {

TEST_F(CaptureManagerTest, ToggleSwapsBackAndFrontAndCapabilitiesFollow) {
    makeManager();
    manager->startRunningSession();
    EXPECT_TRUE(manager->hasFlash());

    ASSERT_TRUE(manager->cameraToggle());
    EXPECT_EQ(manager->m_pVideoInput->device(), front);
    // Exactly one input shows that the old camera was taken out and not just joined by the new
    // one.
    ASSERT_EQ(manager->m_pSession->inputs().size(), 1u);
    EXPECT_EQ(manager->m_pSession->inputs()[0]->device(), front);
    EXPECT_FALSE(manager->hasFlash());  // the front camera has none
    EXPECT_TRUE(front->isStreaming());
    EXPECT_FALSE(back->isStreaming());
    // The still output now takes its pictures from the front camera.
    auto connection = CAVCamCaptureManager::connectionWithMediaType(plat::kCaptureMediaTypeVideo,
                                                                    manager->m_pStillImageOutput->connections());
    ASSERT_NE(connection, nullptr);
    manager->captureStillImage();
    // The still completes on the capture queue, so the counts below mean nothing until it has run
    // dry.
    settle();
    EXPECT_EQ(front->stillsTaken(), 1);
    EXPECT_EQ(back->stillsTaken(), 0);

    ASSERT_TRUE(manager->cameraToggle());
    EXPECT_EQ(manager->m_pVideoInput->device(), back);
    EXPECT_TRUE(manager->hasFlash());
    EXPECT_TRUE(back->isStreaming());
    EXPECT_FALSE(front->isStreaming());
    // The single message comes from the still. Two switches of a running session must not tell the
    // delegate that the session stopped.
    EXPECT_EQ(delegate->messages(), (std::vector<std::string>{"takeAVCamPhoto"}));
}

TEST_F(CaptureManagerTest, ToggleWithOneCameraAnswersNoAndKeepsTheInput) {
    // The microphone is a second device but not a second camera, so it must not make a switch look
    // possible.
    useDevices({back, plat::SimulatedCaptureDevice::microphone("mic")});
    makeManager();
    auto input = manager->m_pVideoInput;
    EXPECT_FALSE(manager->hasMultipleCameras());
    EXPECT_FALSE(manager->cameraToggle());
    EXPECT_EQ(manager->m_pVideoInput, input);
    EXPECT_EQ(manager->m_pSession->inputs(), (std::vector<plat::CaptureDeviceInputPtr>{input}));
    EXPECT_TRUE(delegate->messages().empty());
}

TEST_F(CaptureManagerTest, AnInputThatCannotBeMadeIsReportedWhenThereIsAReason) {
    for (bool withReason : {true, false}) {
        SCOPED_TRACE(withReason ? "with an error" : "without an error");
        delegate->clear();
        makeManager();
        auto input = manager->m_pVideoInput;
        auto reason = withReason ? plat::makeCaptureError(plat::kCaptureErrorDeviceInUse, "front camera busy") : nullptr;
        // Set after makeManager(), although set-up uses the back camera and would not notice. With
        // a null reason the delegate hears nothing, and the answer no is the only sign of failure.
        front->setInputFailure(true, reason);
        EXPECT_FALSE(manager->cameraToggle());
        EXPECT_EQ(manager->m_pVideoInput, input);
        EXPECT_EQ(manager->m_pSession->inputs(), (std::vector<plat::CaptureDeviceInputPtr>{input}));
        auto heard = delegate->heard();
        if (withReason) {
            ASSERT_EQ(heard.size(), 1u);
            EXPECT_EQ(heard[0].message, "someOtherError");
            EXPECT_EQ(heard[0].error, reason);
        } else {
            EXPECT_TRUE(heard.empty());
        }
        front->setInputFailure(false);
    }
}

TEST_F(CaptureManagerTest, AnInputTheSessionRefusesLeavesTheOldCameraButStillAnswersYes) {
    makeManager();
    manager->startRunningSession();
    auto input = manager->m_pVideoInput;
    front->setSessionRefuses(true);
    // Yes here means that an input could be made, not that the camera changed. Code that needs to
    // know which camera is live has to look at m_pVideoInput.
    EXPECT_TRUE(manager->cameraToggle());
    EXPECT_EQ(manager->m_pVideoInput, input);
    EXPECT_EQ(manager->m_pSession->inputs(), (std::vector<plat::CaptureDeviceInputPtr>{input}));
    EXPECT_TRUE(back->isStreaming());
    EXPECT_FALSE(front->isStreaming());
    EXPECT_TRUE(delegate->messages().empty());
}

TEST_F(CaptureManagerTest, TwoCamerasWithoutAFrontOneCannotToggle) {
    // This camera stands first in the list but faces neither way, so set-up passes over it for the
    // back camera. It does count as a camera, so the switch gets past the count, looks for a front
    // camera, finds none and reports that, unlike the silent no with a single camera.
    auto other = plat::SimulatedCaptureDevice::camera("external", plat::kCaptureDevicePositionUnspecified, {});
    useDevices({other, back});
    makeManager();
    auto input = manager->m_pVideoInput;
    EXPECT_EQ(input->device(), back);
    EXPECT_FALSE(manager->cameraToggle());
    EXPECT_EQ(manager->m_pVideoInput, input);
    EXPECT_EQ(delegate->messages(), (std::vector<std::string>{"someOtherError"}));
}

TEST_F(CaptureManagerTest, MirroringFollowsItsModeAndTheCameraPosition) {
    makeManager();
    auto connection = CAVCamCaptureManager::connectionWithMediaType(plat::kCaptureMediaTypeVideo,
                                                                    manager->m_pStillImageOutput->connections());
    ASSERT_NE(connection, nullptr);
    // Mode 1 mirrors, mode 0 does not, and mode 2 follows the camera: mirrored for the front, not
    // for the back.
    manager->setMirroringMode(1);
    EXPECT_TRUE(connection->isVideoMirrored());
    manager->setMirroringMode(2);
    EXPECT_FALSE(connection->isVideoMirrored());  // back camera
    manager->setMirroringMode(9);
    // An unknown mode is stored as given, but does not turn mirroring on.
    EXPECT_EQ(manager->m_enumMirrorMode, 9);
    EXPECT_FALSE(connection->isVideoMirrored());
    ASSERT_TRUE(manager->cameraToggle());
    manager->setMirroringMode(2);
    // The connection was fetched before the switch and still shows the manager's setting, so it
    // survives the change of input.
    EXPECT_TRUE(connection->isVideoMirrored());
    manager->setMirroringMode(0);
    EXPECT_FALSE(connection->isVideoMirrored());
}

}  // namespace
