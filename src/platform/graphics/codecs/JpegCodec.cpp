// JPEG through the TurboJPEG API; the frame size and the EXIF segment are found by walking the
// markers, so a header probe never reads the compressed data.
#include <turbojpeg.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "platform/graphics/codecs/Codecs.h"

namespace plat::codecs {

namespace {

bool isFrameMarker(int m) {
    // SOF0..SOF15 except DHT (C4), JPG (C8) and DAC (CC)
    return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
}

struct HeaderInfo {
    int width = 0, height = 0;
    int frameMarker = 0;
    std::uint64_t frameOffset = 0;  // of the frame header's length field
    std::size_t frameLength = 0;
    std::uint64_t exifOffset = 0;
    std::size_t exifSize = 0;
};

// Fill bytes (0xFF) may pad any marker; no writer puts more than a few, and a header made of
// them alone must not be walked byte by byte to the end of a large file.
constexpr int kMaxFillBytes = 64 * 1024;

bool scanHeader(ByteSource& src, HeaderInfo* info, std::string* error) {
    std::uint8_t b[8];
    if (src.read(0, b, 2) != 2 || b[0] != 0xFF || b[1] != 0xD8) {
        setError(error, "not a JPEG file");
        return false;
    }
    std::uint64_t pos = 2;
    int fill = 0;
    for (int segments = 0; segments < 100000; ++segments) {
        if (src.read(pos, b, 1) != 1) break;
        if (b[0] != 0xFF) {
            setError(error, "corrupt JPEG header (marker expected)");
            return false;
        }
        int marker = 0xFF;
        while (marker == 0xFF) {  // fill bytes
            if (++fill > kMaxFillBytes) {
                setError(error, "corrupt JPEG header (fill bytes without a marker)");
                return false;
            }
            if (src.read(++pos, b, 1) != 1) break;
            marker = b[0];
        }
        if (marker == 0xFF) break;
        ++pos;
        if (marker == 0x01 || marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7)) continue;  // no length
        if (marker == 0xD9 || marker == 0xDA) {
            setError(error, "corrupt JPEG header (no frame header before the image data)");
            return false;
        }
        if (src.read(pos, b, 2) != 2) break;
        std::size_t length = (std::size_t(b[0]) << 8) | b[1];
        if (length < 2) {
            setError(error, "corrupt JPEG header (bad segment length)");
            return false;
        }
        if (isFrameMarker(marker)) {
            if (src.read(pos + 2, b, 5) != 5) break;
            info->height = (b[1] << 8) | b[2];
            info->width = (b[3] << 8) | b[4];
            if (info->width == 0 || info->height == 0) {
                setError(error, "JPEG frame header gives an empty size");
                return false;
            }
            info->frameMarker = marker;
            info->frameOffset = pos;
            info->frameLength = length;
            return true;
        }
        if (marker == 0xE1 && length >= 8 && info->exifSize == 0) {
            std::uint8_t tag[6];
            if (src.read(pos + 2, tag, 6) == 6 && std::memcmp(tag, "Exif\0\0", 6) == 0) {
                info->exifOffset = pos + 2;
                info->exifSize = length - 2;
            }
        }
        pos += length;
    }
    setError(error, "truncated JPEG header");
    return false;
}

// Bytes of entropy-coded data after the frame header: everything inside the scans, with
// stuffed zero bytes and restart markers left out. One pass, no allocation.
std::uint64_t entropyCodedBytes(const std::uint8_t* data, std::size_t size, std::size_t pos) {
    std::uint64_t count = 0;
    bool inScan = false;
    while (pos < size) {
        if (!inScan) {
            if (data[pos] != 0xFF) {  // stray byte between segments
                ++pos;
                continue;
            }
            while (pos < size && data[pos] == 0xFF) ++pos;
            if (pos >= size) break;
            const int marker = data[pos++];
            if (marker == 0xD9) break;
            if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;
            if (pos + 2 > size) break;
            pos += (std::size_t(data[pos]) << 8) | data[pos + 1];
            inScan = marker == 0xDA;
            continue;
        }
        const void* hit = std::memchr(data + pos, 0xFF, size - pos);
        if (!hit) {
            count += size - pos;
            break;
        }
        const std::size_t at = static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - data);
        count += at - pos;
        if (at + 1 >= size) break;
        const int next = data[at + 1];
        if (next == 0x00) {
            ++count;  // a stuffed 0xFF data byte
            pos = at + 2;
        } else if (next >= 0xD0 && next <= 0xD7) {
            pos = at + 2;  // restart marker
        } else if (next == 0xFF) {
            pos = at + 1;  // fill before a marker
        } else {
            inScan = false;
            pos = at;
        }
    }
    return count;
}

// Whether the scans can hold the picture the frame header declares. Huffman coding spends at
// least one bit on every 8 x 8 block of a component its scans cover, so the component with the
// fewest blocks gives a floor that no valid file is under. Arithmetic coding has no such floor
// (its decoder reads zeros past the end of the data): there one byte must come per 1024 blocks,
// far below what any real picture takes, so that a header alone cannot ask for a huge picture.
bool entropyDataCanHold(const std::uint8_t* data, std::size_t size, const HeaderInfo& info, std::string* error) {
    const std::size_t frame = static_cast<std::size_t>(info.frameOffset);
    if (info.frameLength < 8 || frame + info.frameLength > size) {
        setError(error, "truncated JPEG header");
        return false;
    }
    const std::uint8_t* f = data + frame;
    const int components = f[7];
    if (components < 1 || info.frameLength < 8 + std::size_t(components) * 3) {
        setError(error, "corrupt JPEG header (bad frame header)");
        return false;
    }
    int hMax = 1, vMax = 1;
    for (int c = 0; c < components; ++c) {
        const int hv = f[8 + c * 3 + 1];
        hMax = std::max(hMax, hv >> 4);
        vMax = std::max(vMax, hv & 15);
    }
    std::uint64_t fewestBlocks = UINT64_MAX;
    for (int c = 0; c < components; ++c) {
        const int hv = f[8 + c * 3 + 1];
        const int hs = std::max(1, hv >> 4), vs = std::max(1, hv & 15);
        const std::uint64_t cw = (std::uint64_t(info.width) * hs + hMax - 1) / hMax;
        const std::uint64_t ch = (std::uint64_t(info.height) * vs + vMax - 1) / vMax;
        fewestBlocks = std::min(fewestBlocks, ((cw + 7) / 8) * ((ch + 7) / 8));
    }
    const bool arithmetic = info.frameMarker >= 0xC9;
    const std::uint64_t bytes = entropyCodedBytes(data, size, frame + info.frameLength);
    const std::uint64_t blocksHeld = arithmetic ? bytes * 1024 : bytes * 8;
    if (blocksHeld < fewestBlocks) {
        setError(error, "truncated JPEG file: the image data is far too short for " + std::to_string(info.width) +
                            " x " + std::to_string(info.height) + " pixels");
        return false;
    }
    return true;
}

struct TjDeleter {
    void operator()(void* h) const { tjDestroy(h); }
};
using TjHandle = std::unique_ptr<void, TjDeleter>;

}  // namespace

bool probeJPEG(ByteSource& src, int* width, int* height, std::string* error) {
    HeaderInfo info;
    if (!scanHeader(src, &info, error)) return false;
    *width = info.width;
    *height = info.height;
    return true;
}

bool jpegDataCanHold(const std::uint8_t* data, std::size_t size, std::string* error) {
    MemorySource src(data, size);
    HeaderInfo info;
    return scanHeader(src, &info, error) && entropyDataCanHold(data, size, info, error);
}

bool decodeJPEG(const std::uint8_t* data, std::size_t size, Decoded* out, std::string* error) {
    MemorySource src(data, size);
    HeaderInfo info;
    if (!scanHeader(src, &info, error)) return false;
    if (!checkDimensions(info.width, info.height, error)) return false;
    if (!entropyDataCanHold(data, size, info, error)) return false;

    TjHandle tj(tjInitDecompress());
    if (!tj) {
        setError(error, "cannot start the JPEG decoder");
        return false;
    }
    int w = 0, h = 0, subsamp = 0, colorspace = 0;
    if (tjDecompressHeader3(tj.get(), data, static_cast<unsigned long>(size), &w, &h, &subsamp, &colorspace) != 0) {
        setError(error, std::string("corrupt JPEG header: ") + tjGetErrorStr2(tj.get()));
        return false;
    }
    if (!checkDimensions(w, h, error)) return false;
    if (colorspace == TJCS_CMYK || colorspace == TJCS_YCCK) {
        setError(error, "CMYK JPEG files are not supported");
        return false;
    }
    std::vector<std::uint8_t> rgba;
    try {
        rgba.resize(rgbaBytes(w, h));
    } catch (const std::bad_alloc&) {
        setError(error, "not enough memory for the picture");
        return false;
    }
    const int flags = TJFLAG_LIMITSCANS;  // refuses progressive files built to take forever
    auto decode = [&](const std::uint8_t* bytes, std::size_t n, std::string* message) {
        if (tjDecompress2(tj.get(), bytes, static_cast<unsigned long>(n), rgba.data(), w, 0, h, TJPF_RGBA, flags) == 0)
            return true;
        *message = tjGetErrorStr2(tj.get());
        // Warnings leave gaps filled with grey. Stray bytes between segments are harmless and
        // common in camera files; any other damage is refused.
        return tjGetErrorCode(tj.get()) == TJERR_WARNING && message->find("extraneous bytes") != std::string::npos;
    };
    std::string message;
    bool ok = decode(data, size, &message);
    if (!ok && message.find("Premature end of JPEG file") != std::string::npos) {
        // Some writers leave out the end marker of an otherwise complete file: with the marker
        // put back, such a file decodes cleanly, while a file cut short still misses data.
        std::vector<std::uint8_t> closed;
        try {
            closed.resize(size + 2);
        } catch (const std::bad_alloc&) {
            closed.clear();
        }
        if (!closed.empty()) {
            std::memcpy(closed.data(), data, size);
            closed[size] = 0xFF;
            closed[size + 1] = 0xD9;
        }
        std::string second;
        if (!closed.empty() && decode(closed.data(), closed.size(), &second)) ok = true;
    }
    if (!ok) {
        bool truncated = message.find("remature end") != std::string::npos;
        setError(error, std::string(truncated ? "truncated JPEG file: " : "corrupt JPEG file: ") + message);
        return false;
    }
    out->width = w;
    out->height = h;
    out->rgba = std::move(rgba);
    out->exifOrientation = info.exifSize ? exifOrientation(data + info.exifOffset, info.exifSize) : 1;
    return true;
}

bool encodeJPEG(const std::uint8_t* rgba, int width, int height, float quality, std::vector<std::uint8_t>* out) {
    if (!rgba || width <= 0 || height <= 0 || width > 65500 || height > 65500) return false;
    if (!(quality >= 0.0f)) quality = 0.0f;  // NaN too
    if (quality > 1.0f) quality = 1.0f;
    int q = std::max(1, static_cast<int>(std::lround(quality * 100.0f)));
    TjHandle tj(tjInitCompress());
    if (!tj) return false;
    unsigned char* jpeg = nullptr;
    unsigned long jpegSize = 0;
    int r = tjCompress2(tj.get(), rgba, width, width * 4, height, TJPF_RGBA, &jpeg, &jpegSize, TJSAMP_420, q, 0);
    bool ok = r == 0 && jpeg && jpegSize > 0;
    if (ok) {
        try {
            out->assign(jpeg, jpeg + jpegSize);
        } catch (const std::bad_alloc&) {
            ok = false;
        }
    }
    tjFree(jpeg);
    return ok;
}

}  // namespace plat::codecs
