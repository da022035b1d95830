// BMP through OpenCV's imgcodecs. The size is checked from the header first, so OpenCV never
// allocates for a hostile declared size.
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdlib>
#include <cstring>

#include "platform/graphics/codecs/Codecs.h"

namespace plat::codecs {

namespace {

std::int32_t le32(const std::uint8_t* p) {
    return static_cast<std::int32_t>(std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
                                     (std::uint32_t(p[3]) << 24));
}
int le16(const std::uint8_t* p) { return p[0] | (p[1] << 8); }

// Whether a run-length stream (RLE8, or RLE4 with `nibbles`) reaches the last pixel row of a
// picture `height` rows high. An end-of-bitmap escape leaves the remaining rows undefined; a
// stream that stops rows early does not hold the picture its header declares, and refusing it
// keeps a few bytes from asking for a huge one.
bool runLengthReachesLastRow(const std::uint8_t* p, std::size_t n, long long height, bool nibbles) {
    long long row = 0;
    std::size_t i = 0;
    while (i + 2 <= n && row < height - 1) {
        const int count = p[i], code = p[i + 1];
        i += 2;
        if (count > 0) continue;  // a run of `count` pixels
        if (code == 0) {
            ++row;  // end of line
        } else if (code == 1) {
            break;  // end of bitmap
        } else if (code == 2) {
            if (i + 2 > n) break;
            row += p[i + 1];  // delta: right and down
            i += 2;
        } else {
            // literal pixels, padded to a 16-bit boundary
            const std::size_t bytes = nibbles ? (std::size_t(code) + 1) / 2 : std::size_t(code);
            i += (bytes + 1) & ~std::size_t(1);
        }
    }
    return row >= height - 1;
}

}  // namespace

bool probeBMP(ByteSource& src, int* width, int* height, std::string* error) {
    std::uint8_t h[26];
    std::size_t got = src.read(0, h, sizeof h);
    if (got < 18 || h[0] != 'B' || h[1] != 'M') {
        setError(error, got < 18 ? "truncated BMP header" : "not a BMP file");
        return false;
    }
    std::int32_t infoSize = le32(h + 14);
    long long w = 0, ht = 0;
    if (infoSize == 12) {  // the old core header: 16-bit sizes
        if (got < 22) {
            setError(error, "truncated BMP header");
            return false;
        }
        w = le16(h + 18);
        ht = le16(h + 20);
    } else if (infoSize >= 40) {
        if (got < 26) {
            setError(error, "truncated BMP header");
            return false;
        }
        w = le32(h + 18);
        ht = std::llabs(static_cast<long long>(le32(h + 22)));  // negative: rows stored top-down
    } else {
        setError(error, "unsupported BMP header");
        return false;
    }
    if (w <= 0 || ht <= 0 || w > 0x7FFFFFFF || ht > 0x7FFFFFFF) {
        setError(error, "BMP header gives a bad size");
        return false;
    }
    *width = static_cast<int>(w);
    *height = static_cast<int>(ht);
    return true;
}

bool decodeBMP(const std::uint8_t* data, std::size_t size, Decoded* out, std::string* error) {
    MemorySource src(data, size);
    int w = 0, h = 0;
    if (!probeBMP(src, &w, &h, error) || !checkDimensions(w, h, error)) return false;
    // Uncompressed pixel rows must all be there; OpenCV would fail on them with a console line.
    if (size >= 30) {
        std::int32_t infoSize = le32(data + 14);
        std::uint64_t offset = std::uint32_t(le32(data + 10));
        int bpp = infoSize == 12 ? le16(data + 24) : le16(data + 28);
        std::int32_t compression = infoSize >= 40 && size >= 34 ? le32(data + 30) : 0;
        if ((compression == 0 || compression == 3) && bpp > 0 && bpp <= 32) {
            std::uint64_t rowBytes = (std::uint64_t(bpp) * std::uint64_t(w) + 31) / 32 * 4;
            if (offset + rowBytes * std::uint64_t(h) > size) {
                setError(error, "truncated BMP file");
                return false;
            }
        }
        if (compression == 1 || compression == 2) {
            if (offset >= size || !runLengthReachesLastRow(data + offset, size - offset, h, compression == 2)) {
                setError(error, "truncated BMP file: the compressed rows stop before the last of " +
                                    std::to_string(h) + " rows");
                return false;
            }
        }
    }
    cv::Mat decoded;
    try {
        cv::Mat raw(1, static_cast<int>(size), CV_8UC1, const_cast<std::uint8_t*>(data));
        decoded = cv::imdecode(raw, cv::IMREAD_UNCHANGED);
    } catch (const cv::Exception& e) {
        setError(error, std::string("corrupt BMP file: ") + e.what());
        return false;
    }
    if (decoded.empty() || decoded.depth() != CV_8U || decoded.cols != w || decoded.rows != h) {
        setError(error, "corrupt or truncated BMP file");
        return false;
    }
    try {
        cv::Mat rgba;
        switch (decoded.channels()) {
            case 1: cv::cvtColor(decoded, rgba, cv::COLOR_GRAY2RGBA); break;
            case 3: cv::cvtColor(decoded, rgba, cv::COLOR_BGR2RGBA); break;
            case 4: cv::cvtColor(decoded, rgba, cv::COLOR_BGRA2RGBA); break;
            default: setError(error, "unsupported BMP pixel format"); return false;
        }
        out->rgba.assign(rgba.data, rgba.data + rgbaBytes(w, h));
    } catch (const std::exception&) {
        setError(error, "not enough memory for the picture");
        return false;
    }
    // A fourth channel that is 0 everywhere is padding, not transparency; a real one is
    // straight alpha and gets premultiplied.
    std::uint8_t* p = out->rgba.data();
    std::size_t n = std::size_t(w) * h;
    bool allZero = true;
    for (std::size_t i = 0; i < n && allZero; ++i) allZero = p[i * 4 + 3] == 0;
    for (std::size_t i = 0; i < n; ++i, p += 4) {
        if (allZero) {
            p[3] = 255;
            continue;
        }
        unsigned a = p[3];
        if (a == 255) continue;
        for (int c = 0; c < 3; ++c) p[c] = static_cast<std::uint8_t>((p[c] * a + 127) / 255);
    }
    out->width = w;
    out->height = h;
    out->exifOrientation = 1;
    return true;
}

}  // namespace plat::codecs
