/*
 * Holds the per-format tables for unpacking and packing pixels, and fills image records.
 */
#include "imaging/raster/KX2Image.h"

// In format 2 the word 0xF800 gives red (0xF800 >> 11) & 0x1F = 31, with green and blue 0.
const unsigned KX2Image_BGR_Shift[KX2_TABLE_FORMATS][3] = {
    {0, 0, 0}, {0, 8, 16}, {0, 5, 11}, {0, 5, 10}, {0, 4, 8}, {0, 0, 0}};
const unsigned KX2Image_BGR_Mask[KX2_TABLE_FORMATS][3] = {
    {0, 0, 0}, {0xFF, 0xFF, 0xFF}, {0x1F, 0x3F, 0x1F}, {0x1F, 0x1F, 0x1F}, {0xF, 0xF, 0xF}, {0xFF, 0, 0}};
// Applied before a write: 0xFFFF0000 clears the low 16 bits, which hold a two-byte pixel.
const unsigned KX2Image_Color32_Filter[KX2_TABLE_FORMATS] = {
    0x00000000u, 0xFF000000u, 0xFFFF0000u, 0xFFFF0000u, 0xFFFF0000u, 0xFFFFFF00u};

int KX2ImagePixelBytes(int format) { return QZPixelBytes(format); }

int KX2ImageWrapKX2Image(KX2Image* out, int width, int height, int format, void* pixels) {
    const int pb = KX2ImagePixelBytes(format);
    if (!out || pb == 0) return 0;
    out->width = width;
    out->height = height;
    out->pixelBytes = pb;
    out->pitch = width * pb;
    out->format = format;
    out->reserved = 0;
    out->pixels = pixels;
    return 1;
}
