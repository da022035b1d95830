/*
 * Drives a capture session with simulated cameras and watches what it does to them. Inputs and
 * outputs are added to the session, which joins them through connections, and starting, stopping
 * or interrupting it switches the camera's stream. A listener records the session's notifications
 * in order; those raised on another thread reach it only once the main loop is run, which the test
 * does by hand. Changes made between beginConfiguration and commitConfiguration take effect at the
 * commit.
 */
#include "platform/capture/CaptureSession.h"

#include <gtest/gtest.h>

#include <any>
#include <thread>

#include "platform/base/NotificationCenter.h"
#include "platform/base/RunLoop.h"
#include "platform/capture/CaptureQueue.h"
#include "platform/capture/SimulatedCaptureDevice.h"

namespace {

using plat::CaptureDeviceInput;
using plat::SimulatedCaptureDevice;

// Keeps the notifications in their order of arrival.
struct Listener {
    std::vector<std::string> names;
    std::vector<plat::CaptureErrorPtr> errors;
    void heard(const plat::Notification& n) {
        names.push_back(n.name);
        // The pointer form of any_cast gives null for another type instead of throwing, so
        // notifications without an error are passed over. A null CaptureErrorPtr would still be
        // added, which is why a test also looks at the entry itself.
        if (auto e = std::any_cast<plat::CaptureErrorPtr>(&n.userInfo)) errors.push_back(*e);
    }
};

// Gives each test a fresh session with no inputs, a listener on it, and two cameras: back can do
// everything, front has the default capabilities.
class CaptureSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        plat::RunLoop::main().useManualClock();
        session = plat::CaptureSession::make();
        listener = std::make_shared<Listener>();
        // Observing is limited to this session, so a second session made in a test adds nothing to
        // the list.
        for (const char* n : {plat::kCaptureSessionRuntimeErrorNotification, plat::kCaptureSessionDidStartRunningNotification,
                              plat::kCaptureSessionDidStopRunningNotification, plat::kCaptureSessionWasInterruptedNotification,
                              plat::kCaptureSessionInterruptionEndedNotification})
            plat::NotificationCenter::defaultCenter().addObserver(listener, n, session.get(), &Listener::heard);
        back = SimulatedCaptureDevice::camera("back", plat::kCaptureDevicePositionBack, SimulatedCaptureDevice::fullCapabilities());
        front = SimulatedCaptureDevice::camera("front", plat::kCaptureDevicePositionFront, {});
    }
    void TearDown() override {
        // The capture queue outlives the test, so its work must be done before the fixture's
        // objects go away.
        ASSERT_TRUE(plat::CaptureQueue::shared().waitUntilIdle(20.0));
        plat::NotificationCenter::defaultCenter().removeObserver(listener.get());
    }
    plat::CaptureDeviceInputPtr input(const plat::CaptureDevicePtr& d) {
        auto in = CaptureDeviceInput::deviceInputWithDevice(d, nullptr);
        EXPECT_NE(in, nullptr);
        return in;
    }

    plat::CaptureSessionPtr session;
    std::shared_ptr<Listener> listener;
    std::shared_ptr<SimulatedCaptureDevice> back, front;
};

TEST_F(CaptureSessionTest, InputsCarryTheCameraAndItsCleanAperture) {
    plat::CaptureErrorPtr error;
    EXPECT_EQ(CaptureDeviceInput::deviceInputWithDevice(nullptr, &error), nullptr);
    ASSERT_NE(error, nullptr);
    auto in = CaptureDeviceInput::deviceInputWithDevice(back, &error);
    ASSERT_NE(in, nullptr);
    // Success clears the error left by the failed call above.
    EXPECT_EQ(error, nullptr);
    ASSERT_EQ(in->ports().size(), 1u);
    EXPECT_EQ(in->ports()[0]->mediaType(), plat::kCaptureMediaTypeVideo);
    EXPECT_EQ(in->ports()[0]->cleanAperture(), plat::Rect(0, 0, 640, 480));
    back->setInputFailure(true);
    // Callers must judge by the returned input and not by the error, since both can be null.
    EXPECT_EQ(CaptureDeviceInput::deviceInputWithDevice(back, &error), nullptr);
    EXPECT_EQ(error, nullptr);  // the camera gave no reason
}

// Which inputs fit depends on what the session already holds: a second camera is refused, a
// microphone beside the camera is not, and removing the first camera makes room for the other.
TEST_F(CaptureSessionTest, OneCameraAtATimeAndEachOutputInOneSession) {
    auto b = input(back), f = input(front);
    EXPECT_TRUE(session->addInput(b));
    EXPECT_FALSE(session->canAddInput(b));
    EXPECT_FALSE(session->canAddInput(f));
    EXPECT_TRUE(session->canAddInput(input(SimulatedCaptureDevice::microphone("mic"))));
    EXPECT_FALSE(session->canAddInput(nullptr));
    session->removeInput(b);
    EXPECT_TRUE(session->canAddInput(f));
    // Front was acceptable one line earlier, so this refusal comes from the camera itself.
    front->setSessionRefuses(true);
    EXPECT_FALSE(session->canAddInput(f));

    auto output = plat::CaptureStillImageOutput::make();
    EXPECT_TRUE(session->addOutput(output));
    EXPECT_FALSE(session->canAddOutput(output));
    auto other = plat::CaptureSession::make();
    // An output belongs to one session until it is removed there; only then can the other take it.
    EXPECT_FALSE(other->canAddOutput(output));
    session->removeOutput(output);
    EXPECT_TRUE(other->addOutput(output));
}

TEST_F(CaptureSessionTest, TheStillConnectionFollowsTheCameraInputAndWaitsForTheCommit) {
    auto output = plat::CaptureStillImageOutput::make();
    session->addOutput(output);
    // A connection needs both ends, so an output alone has none until a camera input is added.
    EXPECT_TRUE(output->connections().empty());
    auto b = input(back), f = input(front);
    session->addInput(b);
    ASSERT_EQ(output->connections().size(), 1u);
    auto connection = output->connections()[0];
    EXPECT_EQ(connection->inputPorts(), b->ports());

    // Without the bracket, removing the input would take effect at once and the output would be
    // without a camera in between.
    session->beginConfiguration();
    session->removeInput(b);
    session->addInput(f);
    EXPECT_EQ(connection->inputPorts(), b->ports());  // not before the commit
    session->commitConfiguration();
    EXPECT_EQ(connection->inputPorts(), f->ports());
    // The swap keeps the connection object and changes only its ports, so a connection that a
    // caller holds stays usable.
    EXPECT_EQ(output->connections()[0], connection);

    connection->setVideoOrientation(3);
    // Valid orientations are 1 to 4; other values are ignored and the 3 set before stays.
    for (int bad : {0, 5, -1}) connection->setVideoOrientation(bad);
    EXPECT_EQ(connection->videoOrientation(), 3);
}

// Repeated starts and stops are silent: six calls give four notifications. The end of an
// interruption restarts the camera without announcing a second start. No loop is run here, as
// calls on the main thread are announced at once.
TEST_F(CaptureSessionTest, RunningStoppingAndInterruptionsAreAnnounced) {
    session->addInput(input(back));
    session->startRunning();
    session->startRunning();
    EXPECT_TRUE(session->isRunning());
    EXPECT_TRUE(back->isStreaming());
    session->interrupt();
    EXPECT_TRUE(session->isInterrupted());
    EXPECT_FALSE(back->isStreaming());
    session->endInterruption();
    EXPECT_TRUE(back->isStreaming());
    session->stopRunning();
    session->stopRunning();
    EXPECT_FALSE(back->isStreaming());
    EXPECT_EQ(listener->names,
              (std::vector<std::string>{plat::kCaptureSessionDidStartRunningNotification,
                                        plat::kCaptureSessionWasInterruptedNotification,
                                        plat::kCaptureSessionInterruptionEndedNotification,
                                        plat::kCaptureSessionDidStopRunningNotification}));
}

TEST_F(CaptureSessionTest, ACameraThatWillNotStartIsARuntimeErrorWithItsReason) {
    const auto busy = plat::makeCaptureError(plat::kCaptureErrorDeviceInUse, "busy");
    back->setStreamFailure(busy);
    session->addInput(input(back));
    session->startRunning();
    EXPECT_FALSE(session->isRunning());
    // The failed start is announced by the error alone, with no start notification before it, and
    // the error is the camera's own object.
    EXPECT_EQ(listener->names, (std::vector<std::string>{plat::kCaptureSessionRuntimeErrorNotification}));
    EXPECT_EQ(listener->errors, (std::vector<plat::CaptureErrorPtr>{busy}));
}

TEST_F(CaptureSessionTest, SwitchingCamerasWhileRunningMovesTheStream) {
    auto b = input(back), f = input(front);
    session->addInput(b);
    session->startRunning();
    session->beginConfiguration();
    session->removeInput(b);
    session->addInput(f);
    // The old camera streams on until the commit, which then stops it and starts the new one.
    EXPECT_TRUE(back->isStreaming());
    session->commitConfiguration();
    EXPECT_FALSE(back->isStreaming());
    EXPECT_TRUE(front->isStreaming());
}

TEST_F(CaptureSessionTest, NotificationsFromOtherThreadsArriveOnTheMainLoop) {
    session->addInput(input(back));
    session->startRunning();
    listener->names.clear();
    // The thread holds its own reference to the session, and the join makes sure both calls are
    // over before the list is looked at.
    std::thread([s = session] {
        s->interrupt();
        s->reportRuntimeError(nullptr);
    }).join();
    // Still empty, so nothing was delivered on the calling thread.
    EXPECT_TRUE(listener->names.empty());
    plat::RunLoop::main().runPending();
    EXPECT_EQ(listener->names, (std::vector<std::string>{plat::kCaptureSessionWasInterruptedNotification,
                                                         plat::kCaptureSessionRuntimeErrorNotification}));
    ASSERT_EQ(listener->errors.size(), 1u);
    // A runtime error reported with null reaches listeners with an error made for it, so they need
    // not expect null.
    EXPECT_NE(listener->errors[0], nullptr);
}

TEST_F(CaptureSessionTest, PresetsAreKnownNamesOnly) {
    EXPECT_TRUE(session->canSetSessionPreset(plat::kCaptureSessionPresetPhoto));
    session->setSessionPreset(plat::kCaptureSessionPresetPhoto);
    // An unknown name is ignored and the last valid preset stays.
    session->setSessionPreset("../../etc");
    EXPECT_EQ(session->sessionPreset(), plat::kCaptureSessionPresetPhoto);
}

TEST_F(CaptureSessionTest, ASessionThatGoesAwayClosesItsCameraSilently) {
    auto output = plat::CaptureStillImageOutput::make();
    session->addOutput(output);
    session->addInput(input(back));
    session->startRunning();
    listener->names.clear();
    // This drops the test's handle while the output and input are still connected. It ends the
    // session only if neither of them owns it, so a strong reference back to the session would
    // leave the camera streaming here.
    session.reset();
    EXPECT_FALSE(back->isStreaming());
    EXPECT_TRUE(listener->names.empty());
    EXPECT_TRUE(output->connections().empty());
}

}  // namespace
