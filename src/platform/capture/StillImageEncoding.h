#pragma once
// How a still leaves the camera: the sensor's picture as JPEG, with the EXIF orientation that
// turns it upright for the connection's video orientation, as the phone's camera writes it.
// The camera's own picture is landscape, upright when the device is held in landscape right
// (video orientation 3).
#include <cstdint>
#include <vector>

#include "platform/graphics/Image.h"

namespace plat {

// EXIF orientation (1..8) for a video orientation 1..4; mirrored stills are flipped left to
// right as they are seen upright. Other orientations count as portrait.
int stillExifOrientation(int videoOrientation, bool mirrored);

// The frame's upright pixels as JPEG with an EXIF block that holds only the orientation tag.
[[nodiscard]] bool encodeStillJPEG(const Image& frame, int exifOrientation, float quality,
                                   std::vector<std::uint8_t>* out);

}  // namespace plat
