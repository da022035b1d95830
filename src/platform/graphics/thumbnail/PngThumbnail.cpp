// A PNG read row by row into a copy reduced by a whole factor (box average of premultiplied
// pixels), so a 12000 x 12000 picture costs a few rows and the reduced copy, not its 576 MB.
#include <png.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstring>
#include <new>

#include "platform/graphics/codecs/Codecs.h"
#include "platform/graphics/thumbnail/ThumbnailParts.h"

namespace plat::thumbnail {

namespace {

// An interlaced picture is read whole up to this size; a larger one is read only as far as its
// first pass, which holds every eighth pixel of every eighth row.
constexpr long long kMaxInterlacedPixels = 16ll << 20;
constexpr int kFirstPassStep = 8;
constexpr png_alloc_size_t kMaxChunkBytes = 8u << 20;

struct Reader {
    int fd = -1;
    std::string message;
};

void readBytes(png_structp png, png_bytep buffer, png_size_t n) {
    auto* r = static_cast<Reader*>(png_get_io_ptr(png));
    png_size_t got = 0;
    while (got < n) {
        const ssize_t k = ::read(r->fd, buffer + got, n - got);
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) png_error(png, "the file ends early");
        got += png_size_t(k);
    }
}

void onError(png_structp png, png_const_charp message) {
    auto* r = static_cast<Reader*>(png_get_error_ptr(png));
    r->message = message ? message : "";
    png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp) {}

// The buffers, held by pointer so that a jump out of libpng skips no destructor.
struct Work {
    std::vector<std::uint8_t> row;        // one decoded row (or the whole interlaced picture)
    std::vector<std::uint8_t> firstPass;  // the first pass's pixels of one row
    std::vector<std::uint64_t> sums;      // one reduced row's running sums
    std::vector<png_bytep> rowPointers;   // interlaced only
    Reduced reduced;
    std::string why;  // why no thumbnail can be made
};

// Adds one RGBA row (straight alpha) into the sums of its reduced row.
void addRow(const std::uint8_t* row, int factor, int reducedWidth, std::uint64_t* sums) {
    for (int rx = 0; rx < reducedWidth; ++rx, sums += 4) {
        std::uint32_t r = 0, g = 0, b = 0, a = 0;
        for (int k = 0; k < factor; ++k, row += 4) {
            const std::uint32_t alpha = row[3];
            if (alpha == 255) {
                r += row[0], g += row[1], b += row[2];
            } else {
                r += (row[0] * alpha + 127) / 255, g += (row[1] * alpha + 127) / 255, b += (row[2] * alpha + 127) / 255;
            }
            a += alpha;
        }
        sums[0] += r, sums[1] += g, sums[2] += b, sums[3] += a;
    }
}

void emitRow(std::uint64_t* sums, int reducedWidth, std::uint64_t area, std::uint8_t* out) {
    for (int i = 0; i < reducedWidth * 4; ++i) {
        out[i] = std::uint8_t((sums[i] + area / 2) / area);
        sums[i] = 0;
    }
}

}  // namespace

bool reducePNG(int fd, int side, Reduced* out, std::string* error) {
    Reader reader;
    reader.fd = fd;
    if (::lseek(fd, 0, SEEK_SET) != 0) {
        codecs::setError(error, "the file cannot be read");
        return false;
    }
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &reader, onError, onWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    Work* work = info ? new (std::nothrow) Work : nullptr;
    if (!work) {
        if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
        codecs::setError(error, "cannot start the PNG decoder");
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        delete work;
        codecs::setError(error, "corrupt or truncated PNG file: " + reader.message);
        return false;
    }
    png_set_read_fn(png, &reader, readBytes);
    png_set_user_limits(png, Image::kMaxSide, Image::kMaxSide);
    png_set_chunk_malloc_max(png, kMaxChunkBytes);
    png_read_info(png, info);
    png_uint_32 w = 0, h = 0;
    int depth = 0, colour = 0, interlace = 0;
    png_get_IHDR(png, info, &w, &h, &depth, &colour, &interlace, nullptr, nullptr);
    std::string& why = work->why;
    const bool interlaced = interlace != PNG_INTERLACE_NONE;
    const bool fits = codecs::checkDimensions(w, h, &why);
    const bool whole = interlaced && (long long)w * h <= kMaxInterlacedPixels;
    const int step = interlaced && !whole ? kFirstPassStep : 1;
    if (fits) {
        if (colour == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
        if (colour == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
        if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
        if (depth == 16) png_set_strip_16(png);
        if (colour == PNG_COLOR_TYPE_GRAY || colour == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
        png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
        if (interlaced) png_set_interlace_handling(png);
        png_read_update_info(png, info);
    }
    const int width = int(w), height = int(h);
    // The picture that is reduced: every pixel, or the first pass's.
    const int sw = (width + step - 1) / step, sh = (height + step - 1) / step;
    const int shorter = sw < sh ? sw : sh;
    const int factor = shorter / side > 1 ? shorter / side : 1;
    const int rw = sw / factor, rh = sh / factor;
    bool allocated = false;
    if (fits && png_get_rowbytes(png, info) == std::size_t(width) * 4) {
        try {
            work->row.resize(whole ? codecs::rgbaBytes(width, height) : std::size_t(width) * 4);
            if (step > 1) work->firstPass.resize(std::size_t(sw) * 4);
            work->sums.assign(std::size_t(rw) * 4, 0);
            work->reduced.rgba.resize(codecs::rgbaBytes(rw, rh));
            if (whole) {
                work->rowPointers.resize(std::size_t(height));
                for (int y = 0; y < height; ++y) work->rowPointers[y] = work->row.data() + std::size_t(y) * width * 4;
            }
            allocated = true;
        } catch (const std::bad_alloc&) {
            why = "not enough memory for the thumbnail";
        }
    } else if (fits) {
        why = "unexpected PNG row layout";
    }
    if (!allocated) {
        codecs::setError(error, std::move(why));
        png_destroy_read_struct(&png, &info, nullptr);
        delete work;
        return false;
    }
    if (whole) png_read_image(png, work->rowPointers.data());
    const std::uint64_t area = std::uint64_t(factor) * std::uint64_t(factor);
    // With interlacing, the first `height` rows read are the first pass: libpng puts that pass's
    // pixels where they belong in the row and returns at once for rows that have none.
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = work->row.data();
        if (whole) row = work->rowPointers[y];
        else png_read_row(png, work->row.data(), nullptr);
        if (y % step) continue;
        if (step > 1) {
            for (int k = 0; k < sw; ++k)
                std::memcpy(&work->firstPass[std::size_t(k) * 4], row + std::size_t(k) * step * 4, 4);
            row = work->firstPass.data();
        }
        const int sy = y / step;
        const int ry = sy / factor;
        if (ry >= rh) break;  // the rest of the file is not needed
        addRow(row, factor, rw, work->sums.data());
        if (sy % factor == factor - 1)
            emitRow(work->sums.data(), rw, area, work->reduced.rgba.data() + std::size_t(ry) * rw * 4);
    }
    png_destroy_read_struct(&png, &info, nullptr);
    work->reduced.width = rw;
    work->reduced.height = rh;
    work->reduced.exifOrientation = 1;
    *out = std::move(work->reduced);
    delete work;
    return true;
}

}  // namespace plat::thumbnail
