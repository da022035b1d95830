// The image object: construction from a platform image, layout switching, conversion back.
#include "imaging/image/QZImage.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "imaging/image/PixelFormat.h"
#include "imaging/image/PixelLayouts.h"
#include "platform/graphics/Drawing.h"

namespace {

// A size in points as whole pixels (truncated); 0 for anything that is not a usable side.
int pointsToPixels(float points) {
    // The negated comparison also turns NaN into 0, which makes rgbaBufferSize refuse the image
    // later.
    if (!(points >= 1.0f) || points >= float(plat::Image::kMaxSide) + 1.0f) return 0;
    return int(points);
}

// Draws the image upright, without interpolation, into a zero-filled RGBA buffer of
// width x height pixels. Null when the buffer cannot be allocated.
unsigned char* drawUprightRGBA(const plat::Image& image, int width, int height) {
    const std::size_t size = qzimage::rgbaBufferSize(width, height);
    if (size == 0) return nullptr;
    auto* buffer = static_cast<unsigned char*>(std::calloc(size, 1));
    if (!buffer) return nullptr;
    plat::BitmapTarget target{buffer, width, height, std::size_t(width) * 4};
    plat::drawImageUpright(target, image, plat::Interpolation::None);  // a failed draw leaves 0s
    return buffer;
}

}  // namespace

CQZImage::CQZImage(const plat::ImagePtr& image) {
    if (!image) return;
    const plat::Size size = image->size();
    const int width = pointsToPixels(size.width), height = pointsToPixels(size.height);
    if (unsigned char* buffer = drawUprightRGBA(*image, width, height)) adopt(buffer, width, height);
}

// Crops the centre, scales to the target and turns upright last, all on the stored pixels. Each
// stage writes a new buffer and frees the one before, so a failed allocation frees only the
// current buffer and leaves the object without pixels. Width and height describe the upright
// result, and the picture is stretched when their proportions differ from the crop's.
CQZImage::CQZImage(const plat::ImagePtr& image, float zoom, int width, int height) {
    if (!image || width <= 0 || height <= 0) return;
    // A zoom below 1 would crop outside the picture, 0 would divide by zero.
    if (!(zoom >= 1.0f)) zoom = 1.0f;

    const int orientation = image->orientation();
    const bool across = orientation == plat::kOrientationLeft || orientation == plat::kOrientationRight;
    // The raw bitmap lies across for the quarter turns: the target is swapped to match it.
    int cols = image->pixelWidth(), rows = image->pixelHeight();
    // For a quarter turn, a request for 300 x 400 scales to 400 columns by 300 rows, which
    // RotateBuffer then turns into 300 x 400.
    const int targetCols = across ? height : width;
    const int targetRows = across ? width : height;
    if (qzimage::rgbaBufferSize(targetCols, targetRows) == 0) return;

    unsigned char* current = getPixelDataFromUIImage(image);
    if (!current) return;

    if (zoom != 1.0f) {
        int cropCols = int(float(cols) / zoom), cropRows = int(float(rows) / zoom);
        if (cropCols < 1) cropCols = 1;
        if (cropRows < 1) cropRows = 1;
        // With 1000 columns and zoom 2.5 the crop is 400 columns and starts at column 300. The
        // upper limit, here 600, keeps the crop inside the row whatever the float rounding gives.
        const int left = std::min(int((float(cols) - float(cols) / zoom) * 0.5f), cols - cropCols);
        const int top = std::min(int((float(rows) - float(rows) / zoom) * 0.5f), rows - cropRows);
        auto* cropped = static_cast<unsigned char*>(std::malloc(qzimage::rgbaBufferSize(cropCols, cropRows)));
        if (!cropped) {
            std::free(current);
            return;
        }
        for (int r = 0; r < cropRows; ++r) {
            std::memcpy(cropped + std::size_t(r) * cropCols * 4,
                        current + (std::size_t(top + r) * cols + std::size_t(left)) * 4,
                        std::size_t(cropCols) * 4);
        }
        std::free(current);
        current = cropped;
        cols = cropCols;
        rows = cropRows;
    }

    if (targetCols != cols || targetRows != rows) {
        auto* scaled =
            static_cast<unsigned char*>(std::malloc(qzimage::rgbaBufferSize(targetCols, targetRows)));
        if (!scaled) {
            std::free(current);
            return;
        }
        // The ratios are destination over source: going from 400 columns to 200 gives 0.5, so
        // column 10 reads source column 20.
        scalebySampleRGBA(current, cols, rows, scaled, targetCols, targetRows,
                          double(float(targetCols) / float(cols)), double(float(targetRows) / float(rows)));
        std::free(current);
        current = scaled;
        cols = targetCols;
        rows = targetRows;
    }

    // RotateBuffer reads source pixels while it writes, so the turn needs a second buffer even
    // when the orientation is a plain copy.
    auto* upright = static_cast<unsigned char*>(std::malloc(qzimage::rgbaBufferSize(cols, rows)));
    if (!upright) {
        std::free(current);
        return;
    }
    RotateBuffer(current, cols, rows, orientation, upright);
    std::free(current);
    if (across)
        adopt(upright, rows, cols);
    else
        adopt(upright, cols, rows);
}

// The pixels come from malloc or calloc and the descriptor from new, hence the two ways of
// releasing them. The descriptor's pBuffer is the same memory as m_pBuffer and is not freed
// separately.
CQZImage::~CQZImage() {
    std::free(m_pBuffer);
    delete m_pQZSFImage;
}

// Takes ownership of an RGBA buffer that free can release. A buffer already held is not released
// here, so both constructors call this at most once, on an object that has none.
void CQZImage::adopt(unsigned char* buffer, int width, int height) {
    m_pBuffer = buffer;
    m_nWidth = width;
    m_nHeight = height;
    m_nBytesPerRow = 4 * width;
    m_nBitsPerComponent = 8;
    m_uBitmapInfo = 1;
    m_bRGBALayout = true;
}

// The flag changes only after a successful conversion, so callers test m_bRGBALayout afterwards to
// learn whether the pixels are really RGBA. The planar form uses 3 of the 4 bytes allocated per
// pixel, which leaves room to expand in place.
void CQZImage::ensureRGBA() {
    if (!m_bRGBALayout && m_pBuffer && qzimage::specRGBToRGBA(m_pBuffer, m_nWidth, m_nHeight))
        m_bRGBALayout = true;
}

// Alpha is dropped here, and ensureRGBA later writes 255 for it, so a round trip makes the image
// opaque.
void CQZImage::GenerateRGBbuffer() {
    if (m_bRGBALayout && m_pBuffer && qzimage::rgbaToSpecRGB(m_pBuffer, m_nWidth, m_nHeight))
        m_bRGBALayout = false;
}

CQZImageWrapperPtr CQZImage::CreateImage(const plat::ImagePtr& image) {
    return CQZImageWrapper::imageWithCPPImage(new CQZImage(image));
}

CQZImageWrapperPtr CQZImage::CreateImageWithCropZoom(const plat::ImagePtr& image, float zoom, int width,
                                                     int height) {
    return CQZImageWrapper::imageWithCPPImage(new CQZImage(image, zoom, width, height));
}

// Returns an independent copy of the pixels. As a side effect, an object in the planar layout is
// left in RGBA.
plat::ImagePtr CQZImage::toUIImage() {
    ensureRGBA();
    if (!m_pBuffer || !m_bRGBALayout) return nullptr;
    std::vector<std::uint8_t> pixels;
    try {
        pixels.assign(m_pBuffer, m_pBuffer + bufferSize());
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    return plat::Image::fromRGBA(m_nWidth, m_nHeight, std::move(pixels), plat::kOrientationUp, 1.0f);
}

// The object owns the returned record and refills the same one on each call, so callers must not
// delete it or use it after the object is gone. Its pBuffer shares the live pixels, and a later
// GenerateRGBbuffer rearranges them under the record.
_tmpQZSFImage* CQZImage::toQZImage() {
    ensureRGBA();
    if (!m_pQZSFImage) {
        m_pQZSFImage = new (std::nothrow) _tmpQZSFImage;
        if (!m_pQZSFImage) return nullptr;
    }
    std::memset(m_pQZSFImage, 0, sizeof *m_pQZSFImage);
    m_pQZSFImage->Width = m_nWidth;
    m_pQZSFImage->Height = m_nHeight;
    m_pQZSFImage->PixelBytes = QZPixelBytes(kQZFormatRGBA8888);
    m_pQZSFImage->Format = kQZFormatRGBA8888;
    m_pQZSFImage->pBuffer = reinterpret_cast<char*>(m_pBuffer);
    m_pQZSFImage->MemPitch = 4 * m_nWidth;
    return m_pQZSFImage;
}

plat::ImagePtr CQZImage::resizeTo(const plat::ImagePtr& image, int width, int height, eScaleQuality quality) {
    return resizeTo(image, plat::Size{float(width), float(height)}, quality);
}

plat::ImagePtr CQZImage::resizeTo(const plat::ImagePtr& image, plat::Size size, eScaleQuality quality) {
    if (!image) return nullptr;
    return plat::resizeImage(*image, size, plat::interpolationFromQuality(quality));
}

// Copies the pixels as stored, without applying the orientation; the caller releases the copy with
// free.
unsigned char* getPixelDataFromUIImage(const plat::ImagePtr& image) {
    if (!image) return nullptr;
    const std::size_t size = qzimage::rgbaBufferSize(image->pixelWidth(), image->pixelHeight());
    if (size == 0) return nullptr;
    auto* buffer = static_cast<unsigned char*>(std::malloc(size));
    if (!buffer) return nullptr;
    // Stored pixels are tightly packed RGBA already; the raw read is a copy.
    std::memcpy(buffer, image->pixels(), size);
    return buffer;
}

// On failure the sides stay 0 and the planes null. On success the caller owns the buffer through
// red and releases that pointer alone, since green and blue point inside it. At width 100 they
// start at bytes 100 and 200, and the next row at 300.
KakouImg UIImgToKakouImg(const plat::ImagePtr& image) {
    KakouImg out{0, 0, 3, 0, 1, nullptr, nullptr, nullptr};
    if (!image) return out;
    const plat::Size size = image->size();
    const int width = pointsToPixels(size.width), height = pointsToPixels(size.height);
    unsigned char* buffer = drawUprightRGBA(*image, width, height);
    if (!buffer) return out;
    if (!qzimage::rgbaToSpecRGB(buffer, width, height)) {
        std::free(buffer);
        return out;
    }
    out.width = width;
    out.height = height;
    out.red = buffer;
    out.green = buffer + width;
    out.blue = buffer + 2 * std::size_t(width);
    return out;
}
