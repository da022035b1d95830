/*
 * Checks how a capture session is set up, started, stopped and interrupted, and how the manager
 * behaves when no camera can be had. Set-up chooses the back camera, adds its input and a still
 * output, and hands back an error if the input cannot be had; streaming is a later step with its
 * own failures. The session announces its changes through the notification centre, and the manager
 * passes on to its delegate just those that mean the session stopped. The last tests cover the
 * thread on which that happens and the end of the listening when the manager is released.
 */
#include <thread>

#include "CaptureManagerFixture.h"
#include "platform/base/NotificationCenter.h"

using namespace camtest;
using plat::CaptureErrorPtr;

namespace {

TEST_F(CaptureManagerTest, SetUpPutsTheBackCameraAndAJpegStillOutputIntoTheSession) {
    CaptureErrorPtr error;
    makeManager(&error);
    EXPECT_EQ(error, nullptr);
    ASSERT_NE(manager->m_pVideoInput, nullptr);
    EXPECT_EQ(manager->m_pVideoInput->device(), back);
    ASSERT_EQ(manager->m_pSession->inputs().size(), 1u);
    EXPECT_EQ(manager->m_pSession->inputs()[0], manager->m_pVideoInput);
    ASSERT_EQ(manager->m_pSession->outputs().size(), 1u);
    EXPECT_EQ(manager->m_pSession->outputs()[0], manager->m_pStillImageOutput);
    EXPECT_EQ(manager->m_pStillImageOutput->outputSettings(),
              (std::map<std::string, std::string>{{plat::kCaptureVideoCodecKey, plat::kCaptureVideoCodecJPEG}}));
    EXPECT_EQ(manager->m_pSession->sessionPreset(), plat::kCaptureSessionPresetPhoto);
    EXPECT_NE(CAVCamCaptureManager::connectionWithMediaType(plat::kCaptureMediaTypeVideo,
                                                            manager->m_pStillImageOutput->connections()),
              nullptr);
    // Asking for a kind of media the output does not carry gives null, not some other connection.
    EXPECT_EQ(CAVCamCaptureManager::connectionWithMediaType(plat::kCaptureMediaTypeAudio,
                                                            manager->m_pStillImageOutput->connections()),
              nullptr);
    EXPECT_EQ(manager->cameraCount(), 2u);
    EXPECT_TRUE(manager->hasMultipleCameras());
    EXPECT_EQ(manager->m_enumMirrorMode, 0);

    manager->startRunningSession();
    EXPECT_TRUE(back->isStreaming());
    EXPECT_FALSE(front->isStreaming());
    EXPECT_TRUE(delegate->messages().empty());
}

TEST_F(CaptureManagerTest, DevicesAreFoundByPositionInTheirOrderAndMicrophonesApart) {
    auto secondBack = plat::SimulatedCaptureDevice::camera("back2", plat::kCaptureDevicePositionBack, {});
    auto mic = plat::SimulatedCaptureDevice::microphone("mic");
    // The order is deliberate: a microphone and a front camera come before the back ones, and of
    // the two back cameras the first listed must win. Four devices give three cameras and one
    // microphone.
    useDevices({mic, front, back, secondBack});
    // No set-up is run here, so finding and counting devices must work on a bare manager.
    manager = CAVCamCaptureManager::make();
    EXPECT_EQ(manager->backFacingCamera(), back);
    EXPECT_EQ(manager->frontFacingCamera(), front);
    EXPECT_EQ(manager->audioDevice(), mic);
    EXPECT_EQ(manager->cameraCount(), 3u);
    EXPECT_EQ(manager->micCount(), 1u);
}

// Without a back camera (none at all, or only a front one) set-up answers no, hands the reason
// back, and gives the session no input; everything that needs a camera quietly does nothing,
// and a still is reported as failed so the screen is not left waiting.
TEST_F(CaptureManagerTest, NoBackCameraLeavesTheSessionWithoutInputAndNothingBreaks) {
    for (bool frontOnly : {false, true}) {
        SCOPED_TRACE(frontOnly ? "front camera only" : "no camera");
        delegate->clear();
        if (frontOnly) useDevices({front});
        else useDevices({});
        CaptureErrorPtr error;
        makeManager(&error, false);
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->code, plat::kCaptureErrorDeviceNotConnected);
        EXPECT_EQ(manager->m_pVideoInput, nullptr);
        EXPECT_TRUE(manager->m_pSession->inputs().empty());
        // The still output is added even though the input failed. That lets a later still request
        // be made and answered with a failure.
        EXPECT_EQ(manager->m_pSession->outputs().size(), 1u);
        EXPECT_FALSE(manager->hasFocus() || manager->hasExposure() || manager->hasWhiteBalance() ||
                     manager->hasFlash() || manager->hasTorch());
        EXPECT_EQ(manager->cameraCount(), frontOnly ? 1u : 0u);
        EXPECT_FALSE(manager->cameraToggle());
        manager->setFocusMode(2);
        manager->setFlashMode(2);
        manager->focusAtPoint({0.5f, 0.5f});
        manager->exposureAtPoint({0.5f, 0.5f});
        manager->setMirroringMode(1);
        // On the second pass the front camera is in the list, yet none of the calls above may fall
        // back to it.
        EXPECT_EQ(front->lockRequests(), 0);

        manager->startRunningSession();
        manager->setOrientation(1);
        manager->captureStillImage();
        settle();
        // The log was cleared at the top of the pass, so this one entry also proves that the
        // switch, the settings, the taps and the start said nothing.
        EXPECT_EQ(delegate->messages(), (std::vector<std::string>{"captureStillImageFailedWithError"}));
        manager->stopRunningSession();
        // The session runs even without an input, so stopping it is a real stop and is reported.
        EXPECT_EQ(delegate->messages().back(), "didStopSession");
    }
}

// A back camera that refuses to give an input, or a session that refuses the camera's input:
// set-up answers no with the reason, and the session holds no camera.
TEST_F(CaptureManagerTest, ACameraOrSessionThatRefusesFailsTheSetUp) {
    struct Case {
        const char* name;
        bool inputFails, sessionRefuses;
        int code;
    };
    const Case cases[] = {{"camera refuses", true, false, plat::kCaptureErrorDeviceInUse},
                          {"session refuses", false, true, plat::kCaptureErrorDeviceInUse}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the refusing camera is given an error to hand out. When the session refuses, nobody
        // supplies one here, and set-up must still come back with a reason carrying the same code.
        back->setInputFailure(c.inputFails, c.inputFails ? plat::makeCaptureError(c.code, "busy") : nullptr);
        back->setSessionRefuses(c.sessionRefuses);
        CaptureErrorPtr error;
        makeManager(&error, false);
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->code, c.code);
        EXPECT_EQ(manager->m_pVideoInput, nullptr);
        EXPECT_TRUE(manager->m_pSession->inputs().empty());
        // The back camera is reused by the next row, so its refusals are taken off again.
        back->setInputFailure(false);
        back->setSessionRefuses(false);
    }
}

TEST_F(CaptureManagerTest, StopAndInterruptionBothEndInDidStopSessionAndNothingElseDoes) {
    makeManager();
    manager->startRunningSession();
    EXPECT_TRUE(delegate->messages().empty());

    manager->m_pSession->interrupt();
    // Sent from the main thread, the interruption reaches the delegate at once, with no run of the
    // loop in between.
    EXPECT_EQ(delegate->messages(), (std::vector<std::string>{"didStopSession"}));
    EXPECT_FALSE(back->isStreaming());
    manager->m_pSession->endInterruption();
    manager->m_pSession->reportRuntimeError(nullptr);
    // The end of an interruption brings the stream back without a message, and a runtime error,
    // even one with a null reason, is not taken for a stop.
    EXPECT_EQ(delegate->messages().size(), 1u);
    EXPECT_TRUE(back->isStreaming());

    manager->stopRunningSession();
    EXPECT_EQ(delegate->messages(), (std::vector<std::string>{"didStopSession", "didStopSession"}));
    EXPECT_FALSE(back->isStreaming());
    manager->stopRunningSession();  // already stopped: nothing more
    EXPECT_EQ(delegate->messages().size(), 2u);
}

TEST_F(CaptureManagerTest, AnInterruptionFromAnotherThreadArrivesOnTheMainLoop) {
    makeManager();
    manager->startRunningSession();
    // The thread has been joined, so the interruption has already happened by the next line. The
    // delegate still hears nothing until the main loop runs, which shows that the message is
    // queued for it and not delivered on the calling thread.
    std::thread([session = manager->m_pSession] { session->interrupt(); }).join();
    EXPECT_TRUE(delegate->messages().empty());
    plat::RunLoop::main().runPending();
    auto heard = delegate->heard();
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].message, "didStopSession");
    EXPECT_EQ(heard[0].thread, std::this_thread::get_id());
}

TEST_F(CaptureManagerTest, ACameraThatCannotStartIsARuntimeErrorNotAStop) {
    // Set before set-up, which still succeeds, because the camera is not asked to stream until the
    // session starts.
    back->setStreamFailure(plat::makeCaptureError(plat::kCaptureErrorDeviceInUse, "busy"));
    makeManager();
    manager->startRunningSession();
    // The delegate is told nothing about this failure, so isRunning() is how a caller finds out.
    EXPECT_FALSE(manager->m_pSession->isRunning());
    EXPECT_TRUE(delegate->messages().empty());
}

TEST_F(CaptureManagerTest, AManagerThatGoesAwayStopsListeningAndLeavesOtherSessionsAlone) {
    makeManager();
    auto other = CAVCamCaptureManager::make();
    auto otherDelegate = std::make_shared<RecordingDelegate>();
    other->setDelegate(otherDelegate);
    // A null error pointer is allowed when the caller does not want the reason.
    other->setupSessionWithPreset(plat::kCaptureSessionPresetPhoto, nullptr);
    manager->startRunningSession();
    manager->stopRunningSession();
    // Both managers listen at the same centre, so each has to react to its own session alone.
    EXPECT_TRUE(otherDelegate->messages().empty());

    // Holding the session keeps it alive after its manager, so it can still send notifications
    // below.
    auto session = manager->m_pSession;
    const std::size_t before = plat::NotificationCenter::defaultCenter().observerCount();
    manager.reset();
    // A manager listens to five notifications and must remove them all when released. A change in
    // how many it listens to needs a change here; the other manager's five stay in both counts.
    EXPECT_EQ(plat::NotificationCenter::defaultCenter().observerCount(), before - 5);
    session->startRunning();
    session->stopRunning();
    // The one message is from the stop made through the manager. A second would mean that the
    // released manager's listening had outlived it.
    EXPECT_EQ(delegate->messages(), (std::vector<std::string>{"didStopSession"}));
}

}  // namespace
