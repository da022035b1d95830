#pragma once
// Image record of the software rasteriser. Formats (imaging/image/PixelFormat.h): 0 and 7 four
// bytes a pixel, 1 three bytes (blue, green, red), 2 to 4 two bytes (5-6-5, 5-5-5, 4-4-4), 5 one
// byte.
#include "imaging/image/PixelFormat.h"

struct KX2Image {
    int width;
    int height;
    int pixelBytes;
    int pitch;  // bytes per row, width x pixel bytes
    int format;
    int reserved;
    void* pixels;
};

// Per-format channel layout (channel 0 blue, 1 green, 2 red) of a pixel read as a little-endian
// word, and the bits of the destination word that a write keeps. Formats 0 to 5.
inline constexpr int KX2_TABLE_FORMATS = kQZFormatGrey8 + 1;
extern const unsigned KX2Image_BGR_Shift[KX2_TABLE_FORMATS][3];
extern const unsigned KX2Image_BGR_Mask[KX2_TABLE_FORMATS][3];
extern const unsigned KX2Image_Color32_Filter[KX2_TABLE_FORMATS];

// Pixel bytes of a format, or 0 when the rasteriser does not know it (6, 8 and others).
int KX2ImagePixelBytes(int format);
// Fills the record; 1, or 0 for no record or an unrecognised format.
int KX2ImageWrapKX2Image(KX2Image* out, int width, int height, int format, void* pixels);
