#pragma once
// Pixel records shared across the imaging library. Plain structs with natural alignment: the
// skin filter, the box blur, the rasteriser and the enhancers all read them field by field.
#include <cstdint>

// Image descriptor. Format 7: four bytes a pixel in memory order red, green, blue, alpha
// (premultiplied). Formats share one numbering with the rasteriser's image record.
struct _tmpQZSFImage {
    int Width;
    int Height;
    int PixelBytes;
    int Format;
    char* pBuffer;  // not owned
    int XResolution;
    int YResolution;
    int MemPitch;
    std::uint16_t MemType;
    std::uint16_t Padding;
    std::uint32_t ulMMFID;
    int iMapReference;
};

// A point in image pixels.
struct _tmpQZSFPoint {
    float x;
    float y;
};

// Core enhancer image over one caller-owned buffer in the row-planar layout: each row holds
// width red bytes, then width green bytes, then width blue bytes.
struct KakouImg {
    int width;
    int height;
    int bytesPerPixel;     // 3
    int colorFormat;       // 0
    int planeLayout;       // 1 = row-planar
    unsigned char* red;    // red plane of row 0
    unsigned char* green;  // red + width
    unsigned char* blue;   // red + 2 * width
};

// Reduced image of the backlight glue. Row-planar, row stride = pitch.
struct QZASMImg {
    int width;
    int height;
    int type;   // 1 = row-planar RGB
    int pitch;  // 3 * width
    unsigned char* red;
    unsigned char* green;  // red + width
    unsigned char* blue;   // red + 2 * width
};

// Image of the backlight enhancer; the same layout as QZASMImg.
struct QZASMEImg {
    int width;
    int height;
    int type;   // 1 = row-planar RGB
    int pitch;  // 3 * width
    unsigned char* red;
    unsigned char* green;
    unsigned char* blue;
};
