#pragma once
// The image object: one picture as an owned pixel buffer, in either of two layouts
//   RGBA     4 bytes a pixel, memory order red, green, blue, alpha (premultiplied)
//   SpecRGB  row-planar: each row is width red bytes, width green bytes, width blue bytes
// converted in place and lazily whenever an operation needs the other one. The buffer is always
// 4 * width * height bytes; the planar layout uses its first 3 * width * height bytes.
#include <cstddef>
#include <memory>

#include "imaging/image/ColourEffectTypes.h"
#include "imaging/image/ImageRecords.h"
#include "platform/graphics/Image.h"

class CQZImageWrapper;
using CQZImageWrapperPtr = std::shared_ptr<CQZImageWrapper>;

// Interpolation of CQZImage::resizeTo: 1 low, 2 high, any other value none.
enum eScaleQuality : int {
    kScaleQualityNone = 0,
    kScaleQualityLow = 1,
    kScaleQualityHigh = 2,
};

class CQZImage {
  public:
    // Draws the image upright into a new RGBA buffer. A null image, or one whose buffer cannot
    // be allocated, gives an empty object (no pixels, width and height 0).
    explicit CQZImage(const plat::ImagePtr& image);
    // Raw pixels, centre crop by zoom (values below 1 count as 1), nearest-sample scaling to
    // width x height, turned upright.
    CQZImage(const plat::ImagePtr& image, float zoom, int width, int height);
    ~CQZImage();

    // The object owns its buffer; it is never copied.
    CQZImage(const CQZImage&) = delete;
    CQZImage& operator=(const CQZImage&) = delete;

    static CQZImageWrapperPtr CreateImage(const plat::ImagePtr& image);
    static CQZImageWrapperPtr CreateImageWithCropZoom(const plat::ImagePtr& image, float zoom, int width,
                                                      int height);

    // Converts to RGBA when needed and makes an upright platform image (null for an empty object).
    plat::ImagePtr toUIImage();
    // Converts to RGBA when needed, refills and returns the object's own descriptor, which stays
    // valid until the object is deleted. A later planar operation rearranges the bytes it points
    // at, so call it again before reading pixels through it.
    _tmpQZSFImage* toQZImage();
    // Switches the buffer to the planar layout.
    void GenerateRGBbuffer();

    static plat::ImagePtr resizeTo(const plat::ImagePtr& image, int width, int height, eScaleQuality quality);
    static plat::ImagePtr resizeTo(const plat::ImagePtr& image, plat::Size size, eScaleQuality quality);

    // ---- Lookup-table colour effects ------------------------------------------------------
    // Runs effect `type` (ELomoEffectType). A null mask loads "Mask_L.jpg" for a landscape
    // object, "Mask_P.jpg" otherwise. Always 1.
    int enhancerLomoEffect(const plat::ImagePtr& mask, int level, int type);
    // table[] on the channel(s) selected (kChannelRGB/Red/Green/Blue), then the mask weighting
    // when the mask is not empty. Returns the pixel buffer.
    unsigned char* adjustChannelWithMask(_tmpMaskImgData mask, const unsigned char* table, int channel);
    // Saturation matrix around the luma (0.299, 0.587, 0.114); 1 leaves pixels unchanged.
    unsigned char* setSaturation(float s);
    // Fills out (mask width x mask height bytes, size in points) with the mask's red channel.
    // 0 when the mask has no size or cannot be drawn.
    int getMaskGrayBuffer(const plat::ImagePtr& mask, unsigned char* out);
    // Grey = 0.1 R + 0.6 G + 0.3 B into all three planes; leaves the planar layout. 0 without pixels.
    int enhancerGray();

    // ---- Exposure and backlight glue (declared and implemented under imaging/enhancer/) ----
    // BEGIN enhancer glue
    // Face-aware exposure ("flash" with a found face). small is the fitting-size copy of this
    // photo; faces holds one contour point list per face, in pixels of small. level 0 or 25.
    // variant != 0 selects the second preview (the application always passes 1).
    // 1 when the table was applied (an identity table too), 0 without pixels or when the print failed.
    // Leaves the buffer in the planar layout.
    int enhancerSmartPortrait(int level, const plat::ImagePtr& small,
                              const std::vector<std::vector<plat::Point>>& faces, signed char variant);
    // mode 1 or 6 (the preview variant).
    int enhancerBase3(int mode, int level, const plat::ImagePtr& small,
                      const std::vector<std::vector<plat::Point>>& faces);
    // Backlight correction ("flash" without a face), level 0 or 25. 1 when the printed result
    // replaced the pixels, else 0 (the photo is then unchanged). Leaves the planar layout.
    int enhancerBackLight(int level);
    // mode 3 backlight, 4 landscape, 5 ink saving.
    int enhancerBase2(int mode, int level);
    // END enhancer glue

    int width() const { return m_nWidth; }
    int height() const { return m_nHeight; }
    int bytesPerRow() const { return m_nBytesPerRow; }
    unsigned char* buffer() const { return m_pBuffer; }
    std::size_t bufferSize() const { return std::size_t(m_nWidth) * std::size_t(m_nHeight) * 4; }
    // true: the buffer holds RGBA; false: SpecRGB.
    bool isRGBA() const { return m_bRGBALayout; }
    bool empty() const { return m_pBuffer == nullptr; }

  private:
    // Converts to RGBA when the buffer holds the planar layout.
    void ensureRGBA();
    // Takes ownership of a malloc'ed RGBA buffer of width x height pixels.
    void adopt(unsigned char* buffer, int width, int height);

    int m_nWidth = 0;
    int m_nHeight = 0;
    int m_nBytesPerRow = 0;
    int m_nBitsPerComponent = 8;
    unsigned m_uBitmapInfo = 1;  // alpha premultiplied, last component
    unsigned char* m_pBuffer = nullptr;
    bool m_bRGBALayout = true;
    _tmpQZSFImage* m_pQZSFImage = nullptr;
};

// Reference-counted holder through which screens and the image-process bridge keep image
// objects. It deletes its image when it owns it (m_bHasImage) on destruction.
class CQZImageWrapper {
  public:
    // A wrapper that owns image.
    static CQZImageWrapperPtr imageWithCPPImage(CQZImage* image);

    CQZImageWrapper() = default;
    ~CQZImageWrapper();
    CQZImageWrapper(const CQZImageWrapper&) = delete;
    CQZImageWrapper& operator=(const CQZImageWrapper&) = delete;

    CQZImage* m_pQZImage = nullptr;
    bool m_bHasImage = false;
};

// ---- Free pixel functions ------------------------------------------------------------------
// Buffers these return are malloc'ed and belong to the caller (release with std::free).

// RGBA -> SpecRGB in place (one temporary row). Does nothing when that row cannot be allocated.
void ConvertRGBAToSpecRGB(unsigned char* buffer, int width, int height);
// SpecRGB -> RGBA in place, alpha 255; the buffer must hold 4 x width x height bytes.
void ConvertSpecRGBToRGBA(unsigned char* buffer, int width, int height);
// Nearest-sample scaling: destination column j takes source column int(j / xRatio), row k takes
// source row int(k * (1 / yRatio)).
void scalebySampleRGBA(const unsigned char* src, int srcWidth, int srcHeight, unsigned char* dst,
                       int dstWidth, int dstHeight, double xRatio, double yRatio);
// The same for planar rows; the source advances int(1 / yRatio) rows per destination row.
void scalebySampleRGB(const unsigned char* src, int srcWidth, int srcHeight, unsigned char* dst, int dstWidth,
                      int dstHeight, double xRatio, double yRatio);
// RGBA copy turned by a platform orientation (1 half turn, 2 and 3 quarter turns, else a copy).
// Source and destination must not overlap; nothing happens when either is null.
void RotateBuffer(const unsigned char* src, int width, int height, int orientation, unsigned char* dst);
// Allocates and fills a reduced planar copy that fits box 0 (640x480), 1 (320x240) or
// 2 (1024x768); returns the percentage used (1..100). The caller frees out->red.
unsigned CreateZoomASMImgByBrScalingLib(QZASMImg* in, QZASMImg* out, long box);
// New RGBA buffer of the image's raw pixels (orientation not undone), or null.
unsigned char* getPixelDataFromUIImage(const plat::ImagePtr& image);
// New upright SpecRGB buffer of the image; the caller frees the red-plane pointer. A null image
// gives a record of size 0 with null planes.
KakouImg UIImgToKakouImg(const plat::ImagePtr& image);
