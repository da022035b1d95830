/*
 * Follows a still picture from the camera to its JPEG and checks that it decodes the right way up,
 * then looks at the live preview. A test card with a different colour in each quarter makes every
 * turn and mirroring recognisable from four corner samples. The output delivers stills through a
 * callback on the capture thread, and the fixture turns that into a plain return value. The
 * fixture wires camera, session and output together but leaves the session stopped, so each test
 * decides when to start it.
 */
#include <gtest/gtest.h>

#include <array>
#include <future>

#include "platform/base/RunLoop.h"
#include "platform/capture/CaptureQueue.h"
#include "platform/capture/CaptureSession.h"
#include "platform/capture/CaptureVideoPreviewLayer.h"
#include "platform/capture/SimulatedCaptureDevice.h"
#include "platform/capture/StillImageEncoding.h"

namespace {

using plat::SimulatedCaptureDevice;

// Other means that no colour was clear, so a smeared or wrong sample fails the comparison instead
// of passing as its nearest neighbour.
enum Colour { Red, Green, Blue, White, Other };

// The colour at (x, y) of the picture as it is shown upright.
Colour uprightColour(const plat::Image& img, int x, int y) {
    // This is the stored size. For left and right the upright picture is H wide and W high, so
    // there x stays below H and y below W.
    const int W = img.pixelWidth(), H = img.pixelHeight();
    int sx = x, sy = y;
    // Goes backwards, from the upright point to the stored pixel. With 64 x 48 stored and
    // orientation right, upright (2, 2) comes from (2, 48 - 1 - 2) = (2, 45), the stored bottom
    // left.
    switch (img.orientation()) {
        case plat::kOrientationUp: break;
        case plat::kOrientationDown: sx = W - 1 - x, sy = H - 1 - y; break;
        case plat::kOrientationRight: sx = y, sy = H - 1 - x; break;
        case plat::kOrientationLeft: sx = W - 1 - y, sy = x; break;
    }
    const std::uint8_t* p = img.pixels() + (std::size_t(sy) * std::size_t(W) + std::size_t(sx)) * 4;
    // JPEG changes the values a little, so pure 255 and 0 cannot be expected; anything from 60 to
    // 200 counts as neither.
    auto on = [](std::uint8_t v) { return v > 200; };
    auto off = [](std::uint8_t v) { return v < 60; };
    if (on(p[0]) && off(p[1]) && off(p[2])) return Red;
    if (off(p[0]) && on(p[1]) && off(p[2])) return Green;
    if (off(p[0]) && off(p[1]) && on(p[2])) return Blue;
    if (on(p[0]) && on(p[1]) && on(p[2])) return White;
    return Other;
}

// Corners of the upright picture: top left, top right, bottom left, bottom right.
std::array<Colour, 4> corners(const plat::Image& img) {
    // size() is the upright size, with the sides already swapped for left and right, and so fits
    // the coordinates uprightColour takes.
    const plat::Size s = img.size();
    const int w = int(s.width), h = int(s.height);
    return {uprightColour(img, 2, 2), uprightColour(img, w - 3, 2), uprightColour(img, 2, h - 3),
            uprightColour(img, w - 3, h - 3)};
}

// Held in landscape right the camera's picture stands upright; every other orientation is a
// turn of it, and a mirrored still is that picture flipped left to right.
TEST(StillImageEncoding, EachVideoOrientationDecodesToTheUprightPicture) {
    struct Case {
        int videoOrientation;
        plat::ImageOrientation orientation;
        std::array<Colour, 4> upright;
    };
    // The card is stored red, green over blue, white. For video orientation 1 it is shown turned
    // clockwise, which brings the bottom left blue to the top left.
    const Case cases[] = {
        {3, plat::kOrientationUp, {Red, Green, Blue, White}},
        {4, plat::kOrientationDown, {White, Blue, Green, Red}},
        {1, plat::kOrientationRight, {Blue, Red, White, Green}},
        {2, plat::kOrientationLeft, {Green, White, Red, Blue}},
    };
    // The quarters meet at x = 32 and y = 24, far from the corner samples.
    auto card = SimulatedCaptureDevice::testCard(64, 48);
    for (const Case& c : cases) {
        for (bool mirrored : {false, true}) {
            SCOPED_TRACE(std::to_string(c.videoOrientation) + (mirrored ? " mirrored" : ""));
            std::vector<std::uint8_t> jpeg;
            ASSERT_TRUE(plat::encodeStillJPEG(*card, plat::stillExifOrientation(c.videoOrientation, mirrored), 0.9f, &jpeg));
            auto img = plat::Image::decodeData(jpeg.data(), jpeg.size());
            ASSERT_NE(img, nullptr);
            std::array<Colour, 4> want = c.upright;
            // Flipping swaps the columns after the turn: orientation 1 becomes red, blue over
            // green, white.
            if (mirrored) want = {want[1], want[0], want[3], want[2]};
            else EXPECT_EQ(img->orientation(), c.orientation);
            EXPECT_EQ(corners(*img), want);
        }
    }
    // An unknown video orientation falls back to EXIF 6, a picture to be turned 90 degrees
    // clockwise for showing.
    EXPECT_EQ(plat::stillExifOrientation(0, false), 6);
    std::vector<std::uint8_t> out;
    // EXIF orientations end at 8.
    EXPECT_FALSE(plat::encodeStillJPEG(*card, 9, 0.9f, &out));
}

class StillOutputTest : public ::testing::Test {
protected:
    void SetUp() override {
        plat::RunLoop::main().useManualClock();
        session = plat::CaptureSession::make();
        cam = SimulatedCaptureDevice::camera("back", plat::kCaptureDevicePositionBack, {});
        session->addInput(plat::CaptureDeviceInput::deviceInputWithDevice(cam, nullptr));
        output = plat::CaptureStillImageOutput::make();
        session->addOutput(output);
    }
    struct Result {
        plat::CaptureSampleBufferPtr buffer;
        plat::CaptureErrorPtr error;
        bool onCaptureThread = false;
    };
    // Blocks until the callback has delivered, so the callback must come on failure too and must
    // not need the main loop. It refers to the local promise and may come only once, as a second
    // set_value throws.
    Result capture(const plat::CaptureConnectionPtr& connection) {
        std::promise<Result> done;
        output->captureStillImageAsynchronouslyFromConnection(connection, [&done](auto buffer, auto error) {
            done.set_value({buffer, error, plat::CaptureQueue::shared().isQueueThread()});
        });
        auto f = done.get_future();
        EXPECT_EQ(f.wait_for(std::chrono::seconds(20)), std::future_status::ready);
        return f.get();
    }
    plat::CaptureSessionPtr session;
    std::shared_ptr<SimulatedCaptureDevice> cam;
    plat::CaptureStillImageOutputPtr output;
};

TEST_F(StillOutputTest, AStillIsAJpegTakenOnTheCaptureThread) {
    session->startRunning();
    Result r = capture(output->connections()[0]);
    EXPECT_EQ(r.error, nullptr);
    ASSERT_NE(r.buffer, nullptr);
    EXPECT_TRUE(r.onCaptureThread);
    auto jpeg = plat::CaptureStillImageOutput::jpegStillImageDataRepresentation(r.buffer);
    ASSERT_GT(jpeg.size(), 2u);
    // FF D8 is the marker every JPEG starts with.
    EXPECT_EQ(jpeg[0], 0xFF);
    EXPECT_EQ(jpeg[1], 0xD8);
    EXPECT_TRUE(plat::CaptureStillImageOutput::jpegStillImageDataRepresentation(nullptr).empty());
}

TEST_F(StillOutputTest, AStillWithoutARunningSessionOrFromAForeignConnectionFails) {
    // The connection exists before the session runs, so the error is about the stopped session and
    // not about a missing connection.
    Result stopped = capture(output->connections()[0]);
    EXPECT_EQ(stopped.buffer, nullptr);
    ASSERT_NE(stopped.error, nullptr);
    EXPECT_EQ(stopped.error->code, plat::kCaptureErrorSessionNotRunning);

    session->startRunning();
    // Made outside the session, this connection belongs to no output.
    auto foreign = std::make_shared<plat::CaptureConnection>();
    for (const plat::CaptureConnectionPtr& c : {plat::CaptureConnectionPtr{}, foreign}) {
        Result r = capture(c);
        EXPECT_EQ(r.buffer, nullptr);
        EXPECT_NE(r.error, nullptr);
    }
    // All three failures are decided before the camera is asked for a picture.
    EXPECT_EQ(cam->stillsTaken(), 0);
}

TEST_F(StillOutputTest, ThePreviewShowsTheRunningCameraAspectFilled) {
    auto layer = plat::CaptureVideoPreviewLayer::layerWithSession(session);
    layer->setFrame(plat::Rect(0, 0, 320, 480));
    layer->setVideoGravity(plat::kLayerVideoGravityResizeAspectFill);
    // Unknown gravities and orientations are ignored, leaving the last valid value.
    layer->setVideoGravity("sideways");
    layer->setOrientation(1);
    layer->setOrientation(7);
    EXPECT_EQ(layer->videoGravity(), plat::kLayerVideoGravityResizeAspectFill);
    EXPECT_EQ(layer->orientation(), 1);
    // Filling takes the larger scale: max(320 / 480, 480 / 640) = 0.75 gives 360 x 480, and the 40
    // points too many are shared as 20 on each side.
    EXPECT_EQ(layer->pictureRect({480, 640}), plat::Rect(-20, 0, 360, 480));
    layer->setVideoGravity(plat::kLayerVideoGravityResize);
    // Plain resize scales each side by itself, so the picture fits the frame exactly but is
    // distorted.
    EXPECT_EQ(layer->pictureRect({480, 640}), plat::Rect(0, 0, 320, 480));

    EXPECT_EQ(layer->currentFrame(), nullptr);
    session->startRunning();
    auto frame = layer->currentFrame();
    ASSERT_NE(frame, nullptr);
    // The frame comes as the camera delivers it, 640 wide, although the layer is upright.
    EXPECT_EQ(frame->pixelWidth(), 640);
    session->interrupt();
    EXPECT_EQ(layer->currentFrame(), nullptr);
    layer->setAffineTransform(plat::AffineTransform::scale(2, 2));
    EXPECT_EQ(layer->affineTransform().a, 2.0f);
}

}  // namespace
