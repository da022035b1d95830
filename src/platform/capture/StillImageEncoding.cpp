/*
 * Turns a camera picture into a JPEG that carries its own viewing orientation, leaving the pixels
 * unturned. stillExifOrientation picks the tag value and encodeStillJPEG writes it into a small
 * EXIF segment.
 */
#include "platform/capture/StillImageEncoding.h"

#include "platform/capture/CaptureTypes.h"

namespace plat {

// Portrait, for example, gives 6, a quarter turn clockwise when shown, and 5 when mirrored.
int stillExifOrientation(int videoOrientation, bool mirrored) {
    switch (videoOrientation) {
        case kCaptureVideoOrientationLandscapeRight: return mirrored ? 2 : 1;
        case kCaptureVideoOrientationLandscapeLeft: return mirrored ? 4 : 3;
        case kCaptureVideoOrientationPortraitUpsideDown: return mirrored ? 7 : 8;
        case kCaptureVideoOrientationPortrait:
        default: return mirrored ? 5 : 6;
    }
}

bool encodeStillJPEG(const Image& frame, int exifOrientation, float quality, std::vector<std::uint8_t>* out) {
    if (!out || exifOrientation < 1 || exifOrientation > 8) return false;
    std::vector<std::uint8_t> jpeg;
    if (!frame.encodeJPEG(quality, &jpeg) || jpeg.size() < 2 || jpeg[0] != 0xFF || jpeg[1] != 0xD8) return false;
    // APP1: "Exif\0\0", a big-endian TIFF header, IFD0 with the one orientation entry.
    const std::uint8_t o = static_cast<std::uint8_t>(exifOrientation);
    // The length counts itself but not the marker: 2 + 6 + 8 + 2 + 12 + 4 = 34, so the array has
    // 36 bytes. Adding an entry changes both length and entry count.
    const std::uint8_t app1[] = {
        0xFF, 0xE1, 0x00, 0x22,                          // marker, length 34
        'E', 'x', 'i', 'f', 0x00, 0x00,                  // identifier
        'M', 'M', 0x00, 0x2A, 0x00, 0x00, 0x00, 0x08,    // TIFF header, IFD0 at 8
        0x00, 0x01,                                      // one entry
        0x01, 0x12, 0x00, 0x03, 0x00, 0x00, 0x00, 0x01,  // orientation, SHORT, count 1
        0x00, o, 0x00, 0x00,                             // value
        0x00, 0x00, 0x00, 0x00,                          // no next IFD
    };
    std::vector<std::uint8_t> result;
    result.reserve(jpeg.size() + sizeof app1);
    // EXIF readers expect APP1 right after the two-byte start marker, so the encoder's other
    // segments move behind it.
    result.insert(result.end(), jpeg.begin(), jpeg.begin() + 2);
    result.insert(result.end(), app1, app1 + sizeof app1);
    result.insert(result.end(), jpeg.begin() + 2, jpeg.end());
    *out = std::move(result);
    return true;
}

}  // namespace plat
