// PNG through libpng's simplified API (it converts every colour type and depth to 8-bit RGBA).
#include <png.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/graphics/codecs/Codecs.h"

namespace plat::codecs {

namespace {

// The casts come before the shifts because a byte of 0x80 or more shifted by 24 would overflow a
// plain int. The caller must have four readable bytes at p.
std::uint32_t be32(const std::uint8_t* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

const std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

// Deflate gives at most 258 bytes for a 2-bit code: no image data stream expands further.
constexpr std::uint64_t kMaxDeflateRatio = 1032;

// Whether the image data chunks can hold the picture the header declares: the filtered rows
// of the smallest (non-interlaced) layout must fit what the compressed bytes can give.
bool imageDataCanHold(const std::uint8_t* data, std::size_t size, std::uint32_t width, std::uint32_t height,
                      std::string* error) {
    // 33 bytes are the signature (8), the chunk length and type (8), the IHDR body (13) and its
    // CRC (4), so the two reads below stay inside the buffer.
    if (size < 33) return true;  // libpng reports the short file itself
    const int depth = data[24], colourType = data[25];
    // Samples per pixel: three for RGB, two for grey with alpha, four for RGBA, and one for plain
    // grey and palette indexes.
    const int channels = colourType == 2 ? 3 : colourType == 4 ? 2 : colourType == 6 ? 4 : 1;
    // Rounds up to whole bytes: 10 pixels of 1 bit give (10 + 7) / 8 = 2. The sum is done in 64
    // bits, since width times bits can pass 32.
    const std::uint64_t rowBytes = (std::uint64_t(width) * channels * depth + 7) / 8;
    // The extra byte is the filter type that precedes each row.
    const std::uint64_t rawBytes = std::uint64_t(height) * (1 + rowBytes);
    std::uint64_t compressed = 0;
    for (std::size_t pos = 8; pos + 8 <= size;) {
        const std::uint64_t length = be32(data + pos);
        // A chunk may declare more than the buffer has left; only bytes really present count.
        if (std::memcmp(data + pos + 4, "IDAT", 4) == 0) compressed += std::min<std::uint64_t>(length, size - pos - 8);
        if (std::memcmp(data + pos + 4, "IEND", 4) == 0) break;
        // Length, type and CRC add 12, so even an empty chunk moves the walk on and the loop ends.
        // Capping the length at size ends it for a huge value too.
        pos += 12 + static_cast<std::size_t>(std::min<std::uint64_t>(length, size));
    }
    // Example: 1000 x 1000 in 8-bit RGBA needs 1000 * 4001 = 4,001,000 bytes. With 3875 compressed
    // bytes the limit is 3876 * 1032 = 4,000,032, so it is refused; with 3876 it passes.
    if (rawBytes > (compressed + 1) * kMaxDeflateRatio) {
        setError(error, "truncated PNG file: the image data is far too short for " + std::to_string(width) + " x " +
                            std::to_string(height) + " pixels");
        return false;
    }
    return true;
}

}  // namespace

// Reads just the first 24 bytes, which end right after the height. The outputs are written only on
// success.
bool probePNG(ByteSource& src, int* width, int* height, std::string* error) {
    std::uint8_t h[24];
    if (src.read(0, h, sizeof h) != sizeof h) {
        setError(error, "truncated PNG header");
        return false;
    }
    // IHDR has to be the first chunk and its body 13 bytes long; otherwise the offsets 16 and 20
    // below would not be width and height.
    if (std::memcmp(h, kSignature, 8) != 0 || std::memcmp(h + 12, "IHDR", 4) != 0 || be32(h + 8) != 13) {
        setError(error, "not a PNG file (no image header)");
        return false;
    }
    std::uint32_t w = be32(h + 16), ht = be32(h + 20);
    // PNG limits both sides to 2^31 - 1, which also makes the casts to int below lossless.
    if (w == 0 || ht == 0 || w > 0x7FFFFFFFu || ht > 0x7FFFFFFFu) {
        setError(error, "PNG header gives a bad size");
        return false;
    }
    *width = static_cast<int>(w);
    *height = static_cast<int>(ht);
    return true;
}

bool decodePNG(const std::uint8_t* data, std::size_t size, Decoded* out, std::string* error) {
    png_image img;
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    // Parses the header only; the pixels wait for png_image_finish_read. Until that call, each way
    // out has to free img.
    if (!png_image_begin_read_from_memory(&img, data, size)) {
        setError(error, std::string("corrupt PNG file: ") + img.message);
        png_image_free(&img);
        return false;
    }
    // Both checks come before the resize, so a tiny file that declares a huge picture is turned
    // away before its pixel buffer is allocated.
    if (!checkDimensions(img.width, img.height, error) || !imageDataCanHold(data, size, img.width, img.height, error)) {
        png_image_free(&img);
        return false;
    }
    int w = static_cast<int>(img.width), h = static_cast<int>(img.height);
    // Has to be set between the begin and finish calls: it tells libpng what to convert to.
    img.format = PNG_FORMAT_RGBA;
    std::vector<std::uint8_t> rgba;
    try {
        rgba.resize(rgbaBytes(w, h));
    } catch (const std::bad_alloc&) {
        png_image_free(&img);
        setError(error, "not enough memory for the picture");
        return false;
    }
    // The stride is w * 4 because RGBA takes one byte per component. No background is needed as
    // alpha is kept. libpng frees its own state in this call, so the success path has no
    // png_image_free.
    if (!png_image_finish_read(&img, nullptr, rgba.data(), w * 4, nullptr)) {
        setError(error, std::string("corrupt or truncated PNG file: ") + img.message);
        png_image_free(&img);
        return false;
    }
    // libpng gives straight alpha; the platform image holds premultiplied pixels.
    std::uint8_t* p = rgba.data();
    for (std::size_t i = 0, n = std::size_t(w) * h; i < n; ++i, p += 4) {
        unsigned a = p[3];
        // Full alpha would leave the colours unchanged, so the divisions are skipped.
        if (a == 255) continue;
        // Adding 127 rounds to nearest: 200 at alpha 128 gives (25600 + 127) / 255 = 100. At alpha
        // 0 the colour becomes 0.
        p[0] = static_cast<std::uint8_t>((p[0] * a + 127) / 255);
        p[1] = static_cast<std::uint8_t>((p[1] * a + 127) / 255);
        p[2] = static_cast<std::uint8_t>((p[2] * a + 127) / 255);
    }
    out->width = w;
    out->height = h;
    out->rgba = std::move(rgba);
    out->exifOrientation = 1;
    return true;
}

// Takes tightly packed premultiplied RGBA, as decodePNG produces. *out is replaced only when the
// whole encode succeeds.
bool encodePNG(const std::uint8_t* rgba, int width, int height, std::vector<std::uint8_t>* out) {
    if (!rgba || width <= 0 || height <= 0) return false;
    std::size_t n = std::size_t(width) * height;
    bool opaque = true;
    // Stops at the first pixel that is not fully opaque.
    for (std::size_t i = 0; i < n && opaque; ++i) opaque = rgba[i * 4 + 3] == 255;
    std::vector<std::uint8_t> straight;
    try {
        // Opaque pictures (photos) are written as RGB; others un-premultiplied as RGBA.
        straight.resize(n * (opaque ? 3 : 4));
    } catch (const std::bad_alloc&) {
        return false;
    }
    const std::uint8_t* s = rgba;
    std::uint8_t* d = straight.data();
    for (std::size_t i = 0; i < n; ++i, s += 4) {
        if (opaque) {
            // At full alpha, premultiplied and straight colours are equal, so a copy is enough.
            d[0] = s[0], d[1] = s[1], d[2] = s[2];
            d += 3;
            continue;
        }
        unsigned a = s[3];
        // Reverses the premultiplication with rounding: 100 at alpha 128 gives (25500 + 64) / 128
        // = 199, so a round trip can be off by a little. Alpha 0 is handled apart to avoid
        // dividing by zero, and min caps a colour larger than its alpha.
        for (int c = 0; c < 3; ++c)
            d[c] = a == 0 ? 0 : static_cast<std::uint8_t>(std::min(255u, (s[c] * 255u + a / 2) / a));
        d[3] = static_cast<std::uint8_t>(a);
        d += 4;
    }
    png_image img;
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    img.width = static_cast<png_uint_32>(width);
    img.height = static_cast<png_uint_32>(height);
    img.format = opaque ? PNG_FORMAT_RGB : PNG_FORMAT_RGBA;
    png_alloc_size_t bytes = 0;
    // With a null buffer the call only reports the size needed. A row stride of 0 means the rows
    // are packed without gaps.
    if (!png_image_write_to_memory(&img, nullptr, &bytes, 0, straight.data(), 0, nullptr) || bytes == 0) return false;
    std::vector<std::uint8_t> encoded;
    try {
        encoded.resize(bytes);
    } catch (const std::bad_alloc&) {
        return false;
    }
    // bytes goes in as the capacity and comes back as the count written, hence the resize after
    // it.
    if (!png_image_write_to_memory(&img, encoded.data(), &bytes, 0, straight.data(), 0, nullptr)) return false;
    encoded.resize(bytes);
    *out = std::move(encoded);
    return true;
}

}  // namespace plat::codecs
