// The thumbnail decoder: picks the cheapest reduced source of each format, then cuts the centre
// square and turns it upright.
#include <libexif/exif-data.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "platform/base/Files.h"
#include "platform/graphics/Thumbnail.h"
#include "platform/graphics/codecs/Codecs.h"
#include "platform/graphics/thumbnail/ThumbnailParts.h"

namespace plat {
namespace thumbnail {

// As for whole decodes: far above any photo within Image::kMaxPixels.
constexpr std::uint64_t kMaxFileBytes = std::uint64_t(1) << 30;
// A BMP has no reduced decode; beyond this it gets no thumbnail (a 16-megapixel picture takes
// 64 MB for a moment).
constexpr long long kMaxBmpPixels = 16ll << 20;

namespace {
// An EXIF thumbnail is used only when its aspect is the picture's (some cameras pad a 16:9
// picture into a 4:3 thumbnail with black bars).
constexpr double kAspectTolerance = 0.02;
constexpr long long kMaxExifThumbnailPixels = 1 << 20;

struct TjDeleter {
    void operator()(void* h) const { tjDestroy(h); }
};
using TjHandle = std::unique_ptr<void, TjDeleter>;

bool isFrameMarker(int m) { return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC; }

// The APP1 "Exif" segment's payload (from "Exif\0\0" on), looked for before the frame header.
bool findExifSegment(const std::uint8_t* data, std::size_t size, std::size_t* offset, std::size_t* length) {
    std::size_t pos = 2;
    while (pos < size) {
        if (data[pos] != 0xFF) return false;
        while (pos < size && data[pos] == 0xFF) ++pos;  // fill bytes
        if (pos >= size) return false;
        const int marker = data[pos++];
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) continue;  // no length
        if (marker == 0xD9 || marker == 0xDA || pos + 2 > size) return false;
        const std::size_t len = (std::size_t(data[pos]) << 8) | data[pos + 1];
        if (len < 2 || len > size - pos || isFrameMarker(marker)) return false;
        if (marker == 0xE1 && len >= 8 && std::memcmp(data + pos + 2, "Exif\0\0", 6) == 0) {
            *offset = pos + 2;
            *length = len - 2;
            return true;
        }
        pos += len;
    }
    return false;
}

// The JPEG thumbnail that IFD1 of the EXIF data points at (empty when there is none).
std::vector<std::uint8_t> exifThumbnail(const std::uint8_t* segment, std::size_t size) {
    std::vector<std::uint8_t> out;
    if (size < 14 || size > 65535) return out;
    ExifData* ed = exif_data_new();
    if (!ed) return out;
    exif_data_unset_option(ed, EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
    exif_data_load_data(ed, segment, static_cast<unsigned int>(size));
    if (ed->data && ed->size > 3 && ed->data[0] == 0xFF && ed->data[1] == 0xD8) out.assign(ed->data, ed->data + ed->size);
    exif_data_unref(ed);
    return out;
}

// Decodes at the given scaled size. Warnings stop the decode (a file that declares a huge
// picture and then runs out of data stops at once); stray bytes between segments, common in
// camera files, are let through, and a missing end marker is put back, as for whole decodes.
bool decodeScaled(void* tj, const std::uint8_t* data, std::size_t size, int width, int height, Reduced* out,
                  std::string* error) {
    std::vector<std::uint8_t> rgba;
    try {
        rgba.resize(codecs::rgbaBytes(width, height));
    } catch (const std::bad_alloc&) {
        codecs::setError(error, "not enough memory for the thumbnail");
        return false;
    }
    auto run = [&](const std::uint8_t* bytes, std::size_t n, int flags, std::string* message) {
        if (tjDecompress2(tj, bytes, static_cast<unsigned long>(n), rgba.data(), width, 0, height, TJPF_RGBA, flags) == 0)
            return true;
        *message = tjGetErrorStr2(tj);
        return false;
    };
    const int strict = TJFLAG_LIMITSCANS | TJFLAG_STOPONWARNING;
    std::string message;
    bool ok = run(data, size, strict, &message);
    if (!ok && message.find("extraneous bytes") != std::string::npos) {
        ok = run(data, size, TJFLAG_LIMITSCANS, &message) ||
             (tjGetErrorCode(tj) == TJERR_WARNING && message.find("extraneous bytes") != std::string::npos);
    } else if (!ok && message.find("Premature end of JPEG file") != std::string::npos && size >= 2 &&
               !(data[size - 2] == 0xFF && data[size - 1] == 0xD9)) {
        std::vector<std::uint8_t> closed;
        try {
            closed.assign(data, data + size);
            closed.push_back(0xFF);
            closed.push_back(0xD9);
            ok = run(closed.data(), closed.size(), strict, &message);
        } catch (const std::bad_alloc&) {
        }
    }
    if (!ok) {
        codecs::setError(error, "corrupt or truncated JPEG file: " + message);
        return false;
    }
    out->width = width;
    out->height = height;
    out->rgba = std::move(rgba);
    return true;
}

bool sameAspect(int w1, int h1, int w2, int h2) {
    const double a = double(w1) / h1, b = double(w2) / h2;
    return std::abs(a - b) <= kAspectTolerance * b;
}

}  // namespace

bool reduceJPEG(const std::uint8_t* data, std::size_t size, int side, Reduced* out, std::string* error) {
    TjHandle tj(tjInitDecompress());
    if (!tj) {
        codecs::setError(error, "cannot start the JPEG decoder");
        return false;
    }
    int w = 0, h = 0, subsamp = 0, colorspace = 0;
    if (tjDecompressHeader3(tj.get(), data, static_cast<unsigned long>(size), &w, &h, &subsamp, &colorspace) != 0) {
        codecs::setError(error, std::string("corrupt JPEG header: ") + tjGetErrorStr2(tj.get()));
        return false;
    }
    if (!codecs::checkDimensions(w, h, error) || !codecs::jpegDataCanHold(data, size, error)) return false;
    if (colorspace == TJCS_CMYK || colorspace == TJCS_YCCK) {
        codecs::setError(error, "CMYK JPEG files are not supported");
        return false;
    }
    std::size_t exifOffset = 0, exifLength = 0;
    if (findExifSegment(data, size, &exifOffset, &exifLength)) {
        out->exifOrientation = codecs::exifOrientation(data + exifOffset, exifLength);
        const std::vector<std::uint8_t> small = exifThumbnail(data + exifOffset, exifLength);
        int tw = 0, th = 0, ts = 0, tc = 0;
        if (!small.empty() &&
            tjDecompressHeader3(tj.get(), small.data(), static_cast<unsigned long>(small.size()), &tw, &th, &ts, &tc) == 0 &&
            tw > 0 && th > 0 && std::min(tw, th) >= side && (long long)tw * th <= kMaxExifThumbnailPixels &&
            tc != TJCS_CMYK && tc != TJCS_YCCK && sameAspect(tw, th, w, h) &&
            decodeScaled(tj.get(), small.data(), small.size(), tw, th, out, nullptr))
            return true;
    }
    // The smallest scaled size whose shorter side still covers the thumbnail (the whole size
    // for a picture smaller than the thumbnail).
    int count = 0;
    const tjscalingfactor* factors = tjGetScalingFactors(&count);
    int sw = w, sh = h;
    for (int i = 0; factors && i < count; ++i) {
        const tjscalingfactor f = factors[i];
        if (f.num > f.denom) continue;
        const int fw = TJSCALED(w, f), fh = TJSCALED(h, f);
        if (std::min(fw, fh) >= side && (long long)fw * fh < (long long)sw * sh) sw = fw, sh = fh;
    }
    return decodeScaled(tj.get(), data, size, sw, sh, out, error);
}

ImagePtr uprightSquare(const Reduced& p, int side, std::string* error) {
    const int n = std::min(p.width, p.height);
    if (n <= 0 || p.rgba.size() < codecs::rgbaBytes(p.width, p.height)) {
        codecs::setError(error, "the picture has no pixels");
        return nullptr;
    }
    std::vector<std::uint8_t> square, upright;
    try {
        const cv::Mat stored(p.height, p.width, CV_8UC4, const_cast<std::uint8_t*>(p.rgba.data()));
        const cv::Mat centre = stored(cv::Rect((p.width - n) / 2, (p.height - n) / 2, n, n));
        square.resize(codecs::rgbaBytes(side, side));
        cv::Mat resized(side, side, CV_8UC4, square.data());
        // Area averaging when shrinking keeps fine detail from turning into noise.
        cv::resize(centre, resized, resized.size(), 0, 0, n > side ? cv::INTER_AREA : cv::INTER_LINEAR);
        upright.resize(square.size());
    } catch (const std::exception&) {
        codecs::setError(error, "not enough memory for the thumbnail");
        return nullptr;
    }
    // Output pixel (dx, dy) comes from stored pixel (x, y) of the square, by the EXIF value.
    const int last = side - 1;
    const auto* src = reinterpret_cast<const std::uint32_t*>(square.data());
    auto* dst = reinterpret_cast<std::uint32_t*>(upright.data());
    for (int dy = 0; dy < side; ++dy) {
        for (int dx = 0; dx < side; ++dx) {
            int x = dx, y = dy;
            switch (p.exifOrientation) {
                case 2: x = last - dx; break;
                case 3: x = last - dx, y = last - dy; break;
                case 4: y = last - dy; break;
                case 5: x = dy, y = dx; break;
                case 6: x = dy, y = last - dx; break;
                case 7: x = last - dy, y = last - dx; break;
                case 8: x = last - dy, y = dx; break;
                default: break;
            }
            dst[std::size_t(dy) * side + dx] = src[std::size_t(y) * side + x];
        }
    }
    ImagePtr img = Image::fromRGBA(side, side, std::move(upright));
    if (!img) codecs::setError(error, "not enough memory for the thumbnail");
    return img;
}

}  // namespace thumbnail

ImagePtr decodeThumbnail(const std::string& path, int side, std::string* error) {
    side = std::clamp(side, 1, kMaxThumbnailSide);
    std::uint64_t size = 0;
    bool notRegular = false;
    const int fd = openRegularFileForReading(path, &size, &notRegular);
    if (fd < 0) {
        codecs::setError(error, notRegular ? "not a regular file" : "the file cannot be opened");
        return nullptr;
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    std::uint8_t magic[8] = {};
    const ssize_t got = ::pread(fd, magic, sizeof magic, 0);
    if (got <= 0) {
        codecs::setError(error, size == 0 ? "the file is empty" : "the file cannot be read");
        return nullptr;
    }
    thumbnail::Reduced picture;
    const codecs::Format format = codecs::sniffFormat(magic, std::size_t(got));
    if (format == codecs::Format::Unknown) {
        codecs::setError(error, "not a JPEG, PNG or BMP picture");
        return nullptr;
    }
    if (format == codecs::Format::PNG) {
        if (!thumbnail::reducePNG(fd, side, &picture, error)) return nullptr;
        return thumbnail::uprightSquare(picture, side, error);
    }
    // JPEG and BMP are decoded from memory.
    if (size > thumbnail::kMaxFileBytes) {
        codecs::setError(error, "the file is too large");
        return nullptr;
    }
    std::vector<std::uint8_t> bytes;
    try {
        bytes.resize(std::size_t(size));
    } catch (const std::bad_alloc&) {
        codecs::setError(error, "not enough memory for the file");
        return nullptr;
    }
    std::size_t have = 0;
    while (have < bytes.size()) {
        const ssize_t n = ::pread(fd, bytes.data() + have, bytes.size() - have, off_t(have));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        have += std::size_t(n);
    }
    bytes.resize(have);
    bool ok = false;
    if (format == codecs::Format::JPEG) {
        ok = thumbnail::reduceJPEG(bytes.data(), bytes.size(), side, &picture, error);
    } else {
        codecs::MemorySource header(bytes.data(), bytes.size());
        int w = 0, h = 0;
        codecs::Decoded d;
        if (!codecs::probeBMP(header, &w, &h, error)) return nullptr;
        if ((long long)w * h > thumbnail::kMaxBmpPixels) {
            codecs::setError(error, "the BMP picture is too large for a thumbnail");
            return nullptr;
        }
        ok = codecs::decodeBMP(bytes.data(), bytes.size(), &d, error);
        picture.width = d.width, picture.height = d.height, picture.rgba = std::move(d.rgba);
    }
    if (!ok) return nullptr;
    return thumbnail::uprightSquare(picture, side, error);
}

}  // namespace plat
