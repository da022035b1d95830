#pragma once
// The platform image: decoded pixels as they lie in the file (RGBA, premultiplied alpha, rows
// tightly packed) plus the orientation in which they are to be shown. Files with a mirrored
// EXIF orientation come out with their rows mirrored back, so the stored pixels differ from the
// upright picture by a turn only.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/Geometry.h"

namespace plat {

// The phone platform's orientation numbers. Mirrored EXIF orientations are folded into the
// pixels at decode time, so only these four reach the drawing code.
enum ImageOrientation : int { kOrientationUp = 0, kOrientationDown = 1, kOrientationLeft = 2, kOrientationRight = 3 };

class Image;
using ImagePtr = std::shared_ptr<const Image>;

class Image {
public:
    // Largest side and pixel count accepted from a file; larger images are refused before any
    // buffer is allocated.
    static constexpr int kMaxSide = 32768;
    static constexpr std::size_t kMaxPixels = std::size_t(1) << 28;

    // Decodes JPEG, PNG or BMP. On failure returns null and, when error is given, a readable reason.
    [[nodiscard]] static ImagePtr decodeFile(const std::string& path, std::string* error = nullptr);
    [[nodiscard]] static ImagePtr decodeData(const std::uint8_t* data, std::size_t size,
                                             std::string* error = nullptr);
    // Reads the stored pixel size from the header alone (no decode). Orientation is not applied.
    [[nodiscard]] static bool probeFileSize(const std::string& path, int* width, int* height,
                                            std::string* error = nullptr);

    // Wraps RGBA premultiplied pixels (4 * width * height bytes). Returns null for a bad size.
    static ImagePtr fromRGBA(int width, int height, std::vector<std::uint8_t> rgba,
                             ImageOrientation orientation = kOrientationUp, float scale = 1.0f);

    int pixelWidth() const { return width_; }
    int pixelHeight() const { return height_; }
    ImageOrientation orientation() const { return orientation_; }
    float scale() const { return scale_; }
    // Size in points as the platform reports it: pixels / scale, width and height exchanged
    // for the left and right orientations.
    Size size() const;
    const std::uint8_t* pixels() const { return rgba_.data(); }
    std::size_t bytesPerRow() const { return std::size_t(width_) * 4; }

    // The upright pixels are encoded (orientation applied), as a saved photo is: no EXIF
    // orientation is written. JPEG quality 0..1 (clamped). Return false (and leave out
    // untouched) on failure. The write functions replace the file atomically (a temporary file
    // in the same folder, then rename); the file is readable by its owner only.
    [[nodiscard]] bool encodeJPEG(float quality, std::vector<std::uint8_t>* out) const;
    [[nodiscard]] bool encodePNG(std::vector<std::uint8_t>* out) const;
    [[nodiscard]] bool writeJPEG(const std::string& path, float quality, std::string* error = nullptr) const;
    [[nodiscard]] bool writePNG(const std::string& path, std::string* error = nullptr) const;

  private:
    Image() = default;
    int width_ = 0, height_ = 0;
    ImageOrientation orientation_ = kOrientationUp;
    float scale_ = 1.0f;
    std::vector<std::uint8_t> rgba_;
};

}  // namespace plat
