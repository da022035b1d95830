#pragma once
// Pixel formats of the image descriptor (_tmpQZSFImage::Format) and of the rasteriser's image
// record (KX2Image::format): one numbering for both, stored in records callers fill, so the
// values never change. Formats 6 and 8 name no layout; no engine reads or writes them.

enum QZPixelFormat : int {
    kQZFormat32 = 0,        // four bytes a pixel, read by the rasteriser as a word without channels
    kQZFormatBGR888 = 1,    // three bytes a pixel: blue, green, red
    kQZFormatRGB565 = 2,    // two bytes, 5-6-5
    kQZFormatRGB555 = 3,    // two bytes, 5-5-5
    kQZFormatRGB444 = 4,    // two bytes, 4-4-4
    kQZFormatGrey8 = 5,     // one byte a pixel
    kQZFormatRGBA8888 = 7,  // four bytes a pixel: red, green, blue, alpha (premultiplied)
};

// Bytes a pixel of the format takes, or 0 for a format without a layout.
constexpr int QZPixelBytes(int format) {
    switch (format) {
        case kQZFormat32:
        case kQZFormatRGBA8888: return 4;
        case kQZFormatBGR888: return 3;
        case kQZFormatRGB565:
        case kQZFormatRGB555:
        case kQZFormatRGB444: return 2;
        case kQZFormatGrey8: return 1;
        default: return 0;
    }
}

// The two formats whose bytes the colour engines read as red, green and blue.
constexpr bool QZHasColourRoles(int format) { return format == kQZFormatBGR888 || format == kQZFormatRGBA8888; }

// Byte offsets of red, green and blue inside a pixel of a format with colour roles.
struct QZChannelOrder {
    int r, g, b;
};
constexpr QZChannelOrder QZChannelOrderOf(int format) {
    return format == kQZFormatBGR888 ? QZChannelOrder{2, 1, 0} : QZChannelOrder{0, 1, 2};
}
