/*
 * Turns JPEG, PNG and BMP data into RGBA images and writes images back out as JPEG or PNG. A file
 * is opened, its header probed and its dimensions checked before it is read whole and handed to
 * the in-memory decoder, which picks a codec by the leading bytes. Mirroring is applied to the
 * pixels at decode time, while a turn is only recorded as the image's orientation and carried out
 * when the image is encoded. Failures come back as null or false, with the reason in an optional
 * error string.
 */
#include "platform/graphics/Image.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "platform/base/Files.h"
#include "platform/graphics/Drawing.h"
#include "platform/graphics/codecs/Codecs.h"

namespace plat {

namespace codecs {

// A null error means the caller does not want the reason, as when fromRGBA checks dimensions.
void setError(std::string* error, std::string message) {
    if (error) *error = std::move(message);
}

bool checkDimensions(long long width, long long height, std::string* error) {
    if (width <= 0 || height <= 0) {
        setError(error, "the picture has no pixels");
        return false;
    }
    // The side limits are tested first, so the product is formed only from two sides already
    // within kMaxSide.
    if (width > Image::kMaxSide || height > Image::kMaxSide ||
        static_cast<unsigned long long>(width) * static_cast<unsigned long long>(height) > Image::kMaxPixels) {
        setError(error, "the picture is too large (" + std::to_string(width) + " x " + std::to_string(height) +
                            " pixels)");
        return false;
    }
    return true;
}

// Each factor is widened before multiplying: 40000 x 20000 pixels need 3,200,000,000 bytes, more
// than a 32-bit int can hold.
std::size_t rgbaBytes(int width, int height) { return std::size_t(width) * std::size_t(height) * 4; }

// Each signature is compared only when size covers it, so a buffer shorter than eight bytes can
// still match JPEG or BMP but never PNG.
Format sniffFormat(const std::uint8_t* data, std::size_t size) {
    if (!data) return Format::Unknown;
    if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) return Format::JPEG;
    if (size >= 8 && std::memcmp(data, "\x89PNG\r\n\x1a\n", 8) == 0) return Format::PNG;
    if (size >= 2 && data[0] == 'B' && data[1] == 'M') return Format::BMP;
    return Format::Unknown;
}

}  // namespace codecs

namespace {

// Largest file read whole for decoding; far above any photo within kMaxPixels.
constexpr std::uint64_t kMaxFileBytes = std::uint64_t(1) << 30;

// Header readers ask for a few bytes at a time; they are served from one buffered window, so a
// probe costs a read per window, not a seek per byte.
struct FileSource final : codecs::ByteSource {
    // Borrowed: the FilePtr in the calling function closes it and must outlive this source.
    std::FILE* f;
    std::uint8_t window[16384];
    std::uint64_t windowStart = 0;
    std::size_t windowLength = 0;
    explicit FileSource(std::FILE* file) : f(file) {}
    // Returns the number of bytes copied, which is less than n near the end of the file and 0 when
    // a seek fails. A read of 8 bytes at offset 96 of a 100-byte file gives 4.
    std::size_t read(std::uint64_t offset, void* buffer, std::size_t n) override {
        // Keeps the cast to the signed off_t from going negative, and offset + n below from
        // wrapping.
        if (offset > static_cast<std::uint64_t>(INT64_MAX)) return 0;
        // A request larger than the window goes straight into the caller's buffer. The window
        // stays valid, because it is keyed by file offset and each load seeks first.
        if (n > sizeof window) {
            if (fseeko(f, static_cast<off_t>(offset), SEEK_SET) != 0) return 0;
            return std::fread(buffer, 1, n, f);
        }
        // The window is reloaded unless it holds the whole request. With bytes 0 to 16383 loaded,
        // 4 bytes at 16382 would end at 16386, so a new window starts at 16382.
        if (offset < windowStart || offset + n > windowStart + windowLength) {
            windowStart = offset;
            // Cleared before the seek, so a failure leaves an empty window rather than old bytes
            // filed under the new start.
            windowLength = 0;
            if (fseeko(f, static_cast<off_t>(offset), SEEK_SET) != 0) return 0;
            windowLength = std::fread(window, 1, sizeof window, f);
        }
        if (offset >= windowStart + windowLength) return 0;
        const std::size_t got = std::min<std::size_t>(n, windowStart + windowLength - offset);
        std::memcpy(buffer, window + (offset - windowStart), got);
        return got;
    }
};

// unique_ptr calls its deleter only for a non-null pointer, so fclose never receives null.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Opens a picture file; a named pipe in a photo folder must not hang the program.
FilePtr openPictureFile(const std::string& path, std::uint64_t* size, std::string* error) {
    bool notRegular = false;
    int fd = openRegularFileForReading(path, size, &notRegular);
    if (fd < 0) {
        codecs::setError(error, notRegular ? path + " is not a regular file"
                                           : "cannot open " + path + ": " + std::strerror(errno));
        return nullptr;
    }
    // On success the stream owns fd and fclose releases both; on failure fd still belongs to this
    // function and has to be closed by hand.
    FilePtr f(::fdopen(fd, "rb"));
    if (!f) {
        ::close(fd);
        codecs::setError(error, "cannot open " + path);
        return nullptr;
    }
    return f;
}

// Mirrors every row in place. After this the stored pixels differ from the upright picture by a
// pure turn for every mirrored EXIF orientation.
void mirrorRows(std::vector<std::uint8_t>& rgba, int width, int height) {
    std::uint32_t* px = reinterpret_cast<std::uint32_t*>(rgba.data());
    for (int y = 0; y < height; ++y) {
        std::uint32_t* row = px + std::size_t(y) * width;
        // The indices meet in the middle: a width of 5 swaps 0 with 4 and 1 with 3, and leaves 2
        // in place.
        for (int a = 0, b = width - 1; a < b; ++a, --b) std::swap(row[a], row[b]);
    }
}

// EXIF orientation (1..8) to the platform's value; mirrored values also ask for mirrorRows.
// 6 means the stored picture must be turned a quarter clockwise to stand upright: the
// platform's "right"; 8 the other quarter turn, "left".
ImageOrientation orientationFromExif(int exif, bool* mirror) {
    *mirror = exif == 2 || exif == 4 || exif == 5 || exif == 7;
    // Once its rows are mirrored, 4 reads like 3, 5 like 8, 7 like 6 and 2 like 1, which is why
    // the pairs share a result. Values outside 1 to 8 count as upright.
    switch (exif) {
        case 3:
        case 4: return kOrientationDown;
        case 5:
        case 8: return kOrientationLeft;
        case 6:
        case 7: return kOrientationRight;
        default: return kOrientationUp;
    }
}

}  // namespace

ImagePtr Image::fromRGBA(int width, int height, std::vector<std::uint8_t> rgba, ImageOrientation orientation,
                         float scale) {
    if (!codecs::checkDimensions(width, height, nullptr)) return nullptr;
    // The size must match exactly, since pixels are later located from width and height alone.
    if (rgba.size() != codecs::rgbaBytes(width, height)) return nullptr;
    if (orientation < kOrientationUp || orientation > kOrientationRight) return nullptr;
    // Written as a negation so that NaN is refused too; size() divides by this value.
    if (!(scale > 0.0f) || !std::isfinite(scale)) return nullptr;
    std::shared_ptr<Image> img(new (std::nothrow) Image());
    if (!img) return nullptr;
    img->width_ = width;
    img->height_ = height;
    img->orientation_ = orientation;
    img->scale_ = scale;
    img->rgba_ = std::move(rgba);
    return img;
}

ImagePtr Image::decodeData(const std::uint8_t* data, std::size_t size, std::string* error) {
    if (!data || size == 0) {
        codecs::setError(error, "empty picture data");
        return nullptr;
    }
    codecs::Decoded d;
    bool ok = false;
    switch (codecs::sniffFormat(data, size)) {
        case codecs::Format::JPEG: ok = codecs::decodeJPEG(data, size, &d, error); break;
        case codecs::Format::PNG: ok = codecs::decodePNG(data, size, &d, error); break;
        case codecs::Format::BMP: ok = codecs::decodeBMP(data, size, &d, error); break;
        case codecs::Format::Unknown: codecs::setError(error, "not a JPEG, PNG or BMP picture"); return nullptr;
    }
    if (!ok) return nullptr;
    bool mirror = false;
    ImageOrientation o = orientationFromExif(d.exifOrientation, &mirror);
    // Must happen before the pixels are moved into the image, because the orientation chosen above
    // is right only for mirrored rows.
    if (mirror) mirrorRows(d.rgba, d.width, d.height);
    ImagePtr img = fromRGBA(d.width, d.height, std::move(d.rgba), o);
    if (!img) codecs::setError(error, "not enough memory for the picture");
    return img;
}

namespace {

// The stored size from the header, through the reader of the file's format.
bool probeSource(codecs::ByteSource& src, int* width, int* height, std::string* why) {
    std::uint8_t magic[8] = {};
    // The count actually read is passed on, so a file shorter than the longest signature is not
    // matched against the zero padding.
    const std::size_t got = src.read(0, magic, sizeof magic);
    switch (codecs::sniffFormat(magic, got)) {
        case codecs::Format::JPEG: return codecs::probeJPEG(src, width, height, why);
        case codecs::Format::PNG: return codecs::probePNG(src, width, height, why);
        case codecs::Format::BMP: return codecs::probeBMP(src, width, height, why);
        case codecs::Format::Unknown: break;
    }
    *why = got == 0 ? "empty file" : "not a JPEG, PNG or BMP picture";
    return false;
}

}  // namespace

ImagePtr Image::decodeFile(const std::string& path, std::string* error) {
    std::uint64_t fileSize = 0;
    FilePtr f = openPictureFile(path, &fileSize, error);
    if (!f) return nullptr;
    if (fileSize > kMaxFileBytes) {
        codecs::setError(error, path + " is too large to be a picture");
        return nullptr;
    }
    {
        // A header that cannot be read, or one asking for too many pixels, is refused before
        // the file is read whole.
        FileSource src(f.get());
        int w = 0, h = 0;
        std::string why;
        // The sizes are checked only after a successful probe, and why holds the reason of
        // whichever step failed.
        if (!probeSource(src, &w, &h, &why) || !codecs::checkDimensions(w, h, &why)) {
            codecs::setError(error, path + ": " + why);
            return nullptr;
        }
        // Probing moved the stream position, and the full read has to start at byte 0.
        if (fseeko(f.get(), 0, SEEK_SET) != 0) {
            codecs::setError(error, "cannot read " + path);
            return nullptr;
        }
    }
    std::vector<std::uint8_t> bytes;
    try {
        bytes.resize(static_cast<std::size_t>(fileSize));
    } catch (const std::bad_alloc&) {
        codecs::setError(error, "not enough memory to read " + path);
        return nullptr;
    }
    // The size was taken at opening, so a file that has since shrunk gives a short count and is
    // refused.
    if (!bytes.empty() && std::fread(bytes.data(), 1, bytes.size(), f.get()) != bytes.size()) {
        codecs::setError(error, "cannot read " + path);
        return nullptr;
    }
    std::string why;
    ImagePtr img = decodeData(bytes.data(), bytes.size(), &why);
    if (!img) codecs::setError(error, path + ": " + why);
    return img;
}

// Reports the stored size without applying orientation: a 4000 x 3000 picture tagged for a quarter
// turn still gives 4000 x 3000. The outputs may be null and are written only on success.
bool Image::probeFileSize(const std::string& path, int* width, int* height, std::string* error) {
    FilePtr f = openPictureFile(path, nullptr, error);
    if (!f) return false;
    FileSource src(f.get());
    int w = 0, h = 0;
    std::string why;
    if (!probeSource(src, &w, &h, &why)) {
        codecs::setError(error, path + ": " + why);
        return false;
    }
    if (width) *width = w;
    if (height) *height = h;
    return true;
}

// Size in points as the picture is seen: 4000 x 3000 pixels at scale 2 give 2000 x 1500, or 1500 x
// 2000 when the orientation is left or right.
Size Image::size() const {
    float w = width_ / scale_, h = height_ / scale_;
    if (orientation_ == kOrientationLeft || orientation_ == kOrientationRight) return {h, w};
    return {w, h};
}

namespace {

// The pixels as the picture is seen: the stored ones when already upright, else a turned copy.
ImagePtr uprightPixels(const Image& img) {
    // Null here means no copy is needed, yet a failed resize below also gives null; callers tell
    // the two apart by the orientation.
    if (img.orientation() == kOrientationUp) return nullptr;
    bool across = img.orientation() == kOrientationLeft || img.orientation() == kOrientationRight;
    Size s = across ? Size{float(img.pixelHeight()), float(img.pixelWidth())}
                    : Size{float(img.pixelWidth()), float(img.pixelHeight())};
    // The target has as many pixels as the source, so nearest sampling turns the picture without
    // blending neighbours. Pixel sizes are used because size() would divide by the scale.
    return resizeImage(img, s, Interpolation::None);
}

}  // namespace

bool Image::encodeJPEG(float quality, std::vector<std::uint8_t>* out) const {
    if (!out) return false;
    // Kept in a local because src below may refer to the image it owns.
    ImagePtr turned = uprightPixels(*this);
    if (orientation_ != kOrientationUp && !turned) return false;
    const Image& src = turned ? *turned : *this;
    return codecs::encodeJPEG(src.pixels(), src.pixelWidth(), src.pixelHeight(), quality, out);
}

bool Image::encodePNG(std::vector<std::uint8_t>* out) const {
    if (!out) return false;
    ImagePtr turned = uprightPixels(*this);
    // A null copy is a failure only if a turn was required; encoding the stored pixels instead
    // would write the picture lying on its side or upside down.
    if (orientation_ != kOrientationUp && !turned) return false;
    const Image& src = turned ? *turned : *this;
    return codecs::encodePNG(src.pixels(), src.pixelWidth(), src.pixelHeight(), out);
}

// The whole picture is encoded in memory first, so a failed encode never touches the file at path.
bool Image::writeJPEG(const std::string& path, float quality, std::string* error) const {
    std::vector<std::uint8_t> bytes;
    if (!encodeJPEG(quality, &bytes)) {
        codecs::setError(error, "cannot encode the picture as JPEG");
        return false;
    }
    return writeFileAtomically(path, bytes, FileAccess::UserData, error);
}

bool Image::writePNG(const std::string& path, std::string* error) const {
    std::vector<std::uint8_t> bytes;
    if (!encodePNG(&bytes)) {
        codecs::setError(error, "cannot encode the picture as PNG");
        return false;
    }
    return writeFileAtomically(path, bytes, FileAccess::UserData, error);
}

}  // namespace plat
