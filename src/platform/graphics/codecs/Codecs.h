#pragma once
// Per-format readers and writers behind plat::Image. Internal to platform_graphics.
#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace plat::codecs {

// A decoded picture as stored in its file: RGBA premultiplied, rows tightly packed, plus the
// EXIF orientation tag (1..8, 1 when absent or unreadable).
struct Decoded {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
    int exifOrientation = 1;
};

enum class Format { Unknown, JPEG, PNG, BMP };
Format sniffFormat(const std::uint8_t* data, std::size_t size);

// Refuses sizes beyond Image::kMaxSide / kMaxPixels before anything is allocated.
[[nodiscard]] bool checkDimensions(long long width, long long height, std::string* error);
// 4 * width * height for sizes that passed checkDimensions.
std::size_t rgbaBytes(int width, int height);

void setError(std::string* error, std::string message);

[[nodiscard]] bool decodeJPEG(const std::uint8_t* data, std::size_t size, Decoded* out, std::string* error);
// Whether a JPEG's compressed data can hold the picture its frame header declares (checked
// before a decoder allocates for that size).
bool jpegDataCanHold(const std::uint8_t* data, std::size_t size, std::string* error);
[[nodiscard]] bool decodePNG(const std::uint8_t* data, std::size_t size, Decoded* out, std::string* error);
[[nodiscard]] bool decodeBMP(const std::uint8_t* data, std::size_t size, Decoded* out, std::string* error);

// Header readers: the stored pixel size, reading only as much of the file as they need.
// read(offset, buffer, n) returns how many bytes it could read.
struct ByteSource {
    virtual ~ByteSource() = default;
    virtual std::size_t read(std::uint64_t offset, void* buffer, std::size_t n) = 0;
};
struct MemorySource final : ByteSource {
    const std::uint8_t* data;
    std::size_t size;
    MemorySource(const std::uint8_t* d, std::size_t n) : data(d), size(n) {}
    std::size_t read(std::uint64_t offset, void* buffer, std::size_t n) override {
        if (offset >= size) return 0;
        std::size_t avail = static_cast<std::size_t>(std::min<std::uint64_t>(n, size - offset));
        if (avail) std::memcpy(buffer, data + offset, avail);
        return avail;
    }
};
[[nodiscard]] bool probeJPEG(ByteSource& src, int* width, int* height, std::string* error);
// Where the payload of a JPEG's first APP1 "Exif" segment before the frame header lies (from
// "Exif\0\0" on); false when there is none or the header is broken.
[[nodiscard]] bool findJpegExif(const std::uint8_t* data, std::size_t size, std::size_t* offset, std::size_t* length);
[[nodiscard]] bool probePNG(ByteSource& src, int* width, int* height, std::string* error);
[[nodiscard]] bool probeBMP(ByteSource& src, int* width, int* height, std::string* error);

// The EXIF orientation tag of a JPEG's APP1 "Exif" segment (payload from "Exif\0\0" on).
int exifOrientation(const std::uint8_t* segment, std::size_t size);

// Encoders take opaque or premultiplied RGBA rows of 4 * width bytes.
[[nodiscard]] bool encodeJPEG(const std::uint8_t* rgba, int width, int height, float quality,
                              std::vector<std::uint8_t>* out);
[[nodiscard]] bool encodePNG(const std::uint8_t* rgba, int width, int height, std::vector<std::uint8_t>* out);

}  // namespace plat::codecs
