// Unpacks the built-in face textures once, before main.
#include "imaging/skinfilter/FaceTextures.h"

#include <cstring>

#include "imaging/image/PixelFormat.h"

// Both buffers have static storage, so they are zero until the unpacker at the end of the file
// fills them. The image headers below point into this memory and copy nothing.
alignas(4) unsigned char Face4Buffer[kFace4Width * kFace4Height * 4];
alignas(4) unsigned char FaceAgingBuffer[kFaceAgingWidth * kFaceAgingHeight * 4];

constexpr int kTexturePixelBytes = QZPixelBytes(kQZFormatRGBA8888);
static_assert(kTexturePixelBytes == 4, "the texture buffers hold four bytes a pixel");

// The row pitch is exactly width x 4 with no padding. UnpackFaceTexture computes its row starts
// the same way, so the two must change together.
const _tmpQZSFImage GlobalFace4Mask = {kFace4Width, kFace4Height, kTexturePixelBytes, kQZFormatRGBA8888,
                                       reinterpret_cast<char*>(Face4Buffer), 96, 96, kFace4Width * 4, 0, 0, 0, 0};
const _tmpQZSFImage GlobalFaceAging = {kFaceAgingWidth, kFaceAgingHeight, kTexturePixelBytes, kQZFormatRGBA8888,
                                       reinterpret_cast<char*>(FaceAgingBuffer), 96, 96, kFaceAgingWidth * 4,
                                       0, 0, 0, 0};

// The packed stream holds four planes one after another, each a run-length coded list of vertical
// differences, and the output interleaves them as four-byte pixels. A false return can leave the
// output partly written, so the caller has to clear it.
bool UnpackFaceTexture(const unsigned char* packed, std::size_t packedSize, int width, int height,
                       unsigned char* out) {
    const std::size_t planeSize = (std::size_t)width * (std::size_t)height;
    std::size_t in = 0;
    for (int plane = 0; plane < 4; ++plane) {
        std::size_t n = 0;
        unsigned char* row = nullptr;
        unsigned char* prev = nullptr;
        // Deltas are decoded into the plane's pixel slots directly (stride 4).
        while (n < planeSize) {
            if (in >= packedSize) return false;
            const unsigned c = packed[in++];
            std::size_t count;
            bool literal = c < 128;
            // A control byte below 128 announces c + 1 literal bytes, a higher one repeats the
            // next byte c - 125 times. So 4 means five literals, and 130 means five copies of one
            // byte.
            count = literal ? c + 1 : c - 125;
            if (!literal && in >= packedSize) return false;
            const unsigned char rep = literal ? 0 : packed[in++];
            // The whole run is checked before its first write. It may continue into the next row
            // but not into the next plane.
            if (n + count > planeSize || (literal && in + count > packedSize)) return false;
            for (std::size_t k = 0; k < count; ++k, ++n) {
                const unsigned char d = literal ? packed[in++] : rep;
                const std::size_t x = n % (std::size_t)width;
                const std::size_t y = n / (std::size_t)width;
                row = out + (y * (std::size_t)width) * 4;
                prev = y ? row - (std::size_t)width * 4 : nullptr;
                const unsigned char above = prev ? prev[x * 4 + plane] : 0;
                // The sum wraps at 256, which lets one byte express a fall as well as a rise: 250
                // above and a delta of 10 give 4.
                row[x * 4 + plane] = (unsigned char)(above + d);
            }
        }
    }
    return in == packedSize;
}

namespace {

struct FaceTextureUnpacker {
    FaceTextureUnpacker() {
        // A failed unpack is replaced by zeros, so a half-decoded texture never stays in the
        // buffer.
        if (!UnpackFaceTexture(kFace4Packed, kFace4PackedSize, kFace4Width, kFace4Height, Face4Buffer))
            std::memset(Face4Buffer, 0, sizeof Face4Buffer);
        if (!UnpackFaceTexture(kFaceAgingPacked, kFaceAgingPackedSize, kFaceAgingWidth, kFaceAgingHeight,
                               FaceAgingBuffer))
            std::memset(FaceAgingBuffer, 0, sizeof FaceAgingBuffer);
    }
};

const FaceTextureUnpacker unpacker;

}  // namespace
