// Files whose header asks for far more than their data can hold, and the same limits against
// real, highly compressed pictures that must still decode.
#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <filesystem>
#include <fstream>

#include "TestImages.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/Thumbnail.h"

using namespace testimg;
using plat::Image;
using plat::ImagePtr;

namespace {

const std::string kHostile = std::string(OMBRIX_SHARED_DATA_DIR) + "/hostile/";

std::vector<std::uint8_t> uniformJpeg(int w, int h, bool progressive) {
    Picture pic(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) pic.set(x, y, {250, 250, 250});
    tjhandle tj = tjInitCompress();
    unsigned char* buf = nullptr;
    unsigned long size = 0;
    tjCompress2(tj, pic.rgba.data(), w, w * 4, h, TJPF_RGBA, &buf, &size, TJSAMP_444, 50,
                progressive ? TJFLAG_PROGRESSIVE : 0);
    std::vector<std::uint8_t> out(buf, buf + size);
    tjFree(buf);
    tjDestroy(tj);
    return out;
}

std::vector<std::uint8_t> uniformPng(int w, int h) {
    ImagePtr img = Image::fromRGBA(w, h, std::vector<std::uint8_t>(std::size_t(w) * h * 4, 255));
    std::vector<std::uint8_t> out;
    EXPECT_TRUE(img && img->encodePNG(&out));
    return out;
}

// An 8-bit run-length BMP, w x h, whose stream holds only the first `rowsWritten` rows (striped
// black and white) and then ends with the end-of-bitmap escape.
std::vector<std::uint8_t> rle8Bmp(int w, int h, int rowsWritten) {
    std::vector<std::uint8_t> b(14 + 40 + 8, 0);
    auto le32 = [&](std::size_t at, std::uint32_t v) {
        for (int k = 0; k < 4; ++k) b[at + k] = std::uint8_t(v >> (8 * k));
    };
    b[0] = 'B', b[1] = 'M';
    le32(10, 14 + 40 + 8);
    le32(14, 40);
    le32(18, std::uint32_t(w));
    le32(22, std::uint32_t(h));
    b[26] = 1;
    b[28] = 8;
    le32(30, 1);  // RLE8
    le32(46, 2);  // two palette entries: black, white
    b[54 + 4] = b[54 + 5] = b[54 + 6] = 255;
    for (int y = 0; y < rowsWritten; ++y) {
        for (int x = 0; x < w; x += 255) {
            b.push_back(std::uint8_t(std::min(255, w - x)));
            b.push_back(std::uint8_t(y & 1));
        }
        b.push_back(0), b.push_back(y + 1 < h ? 0 : 1);  // end of line; end of bitmap after the last
    }
    if (rowsWritten < h) b.push_back(0), b.push_back(1);
    le32(2, std::uint32_t(b.size()));
    return b;
}

}  // namespace

TEST(HostileImages, TinyFilesDeclaringHugePicturesAreRefusedBeforeDecoding) {
    if (!std::filesystem::exists(kHostile)) GTEST_SKIP() << "no shared data";
    struct Case {
        const char* file;
        const char* reason;
    };
    const Case cases[] = {
        {"tiny_huge.png", "image data is far too short for 16384 x 16384"},
        {"tiny_huge_baseline.jpg", "image data is far too short for 16384 x 16384"},
        {"tiny_huge_progressive.jpg", "image data is far too short for 16384 x 16384"},
        {"tiny_huge_rle.bmp", "compressed rows stop before the last of 16384 rows"},
    };
    for (const Case& c : cases) {
        const std::string path = kHostile + c.file;
        std::string error;
        EXPECT_FALSE(Image::decodeFile(path, &error)) << c.file;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.file << ": " << error;
        // The header itself is sound: the probe reports what it declares, so the picker's size
        // check can refuse it without decoding.
        int w = 0, h = 0;
        EXPECT_TRUE(Image::probeFileSize(path, &w, &h, &error)) << c.file << ": " << error;
        EXPECT_EQ(w, 16384) << c.file;
        EXPECT_EQ(h, 16384) << c.file;
        // The picker's reduced JPEG decode refuses them for the same reason, before its scaled
        // decode allocates for an eighth of the declared size (its PNGs are read row by row and
        // its BMPs have a pixel limit of their own).
        if (!std::string(c.file).ends_with(".jpg")) continue;
        error.clear();
        EXPECT_FALSE(plat::decodeThumbnail(path, 150, &error)) << c.file;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.file << ": " << error;
    }
}

TEST(HostileImages, JpegOfFillBytesIsRefusedWithoutWalkingTheFile) {
    TempDir dir;
    const std::string path = dir.file("ff.jpg");
    {
        std::ofstream out(path, std::ios::binary);
        out.write("\xFF\xD8", 2);
        const std::string fill(1 << 20, '\xFF');
        for (int k = 0; k < 20; ++k) out.write(fill.data(), std::streamsize(fill.size()));
    }
    int w = 0, h = 0;
    std::string error;
    EXPECT_FALSE(Image::probeFileSize(path, &w, &h, &error));
    EXPECT_NE(error.find("fill bytes"), std::string::npos) << error;
    EXPECT_FALSE(Image::decodeFile(path, &error));
    EXPECT_NE(error.find("fill bytes"), std::string::npos) << error;
}

TEST(HostileImages, HighlyCompressedRealPicturesStillDecode) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        int w, h;
        bool ok;
    };
    const Case cases[] = {
        {"uniform baseline JPEG", uniformJpeg(2400, 1800, false), 2400, 1800, true},
        {"uniform progressive JPEG", uniformJpeg(2400, 1800, true), 2400, 1800, true},
        {"uniform PNG", uniformPng(3000, 2000), 3000, 2000, true},
        {"run-length BMP", rle8Bmp(600, 40, 40), 600, 40, true},
        {"run-length BMP ending after 39 of 40 rows", rle8Bmp(600, 40, 39), 600, 40, true},
        {"run-length BMP ending after 10 of 40 rows", rle8Bmp(600, 40, 10), 600, 40, false},
    };
    for (const Case& c : cases) {
        std::string error;
        ImagePtr img = Image::decodeData(c.bytes.data(), c.bytes.size(), &error);
        EXPECT_EQ(bool(img), c.ok) << c.name << ": " << error;
        if (!img) continue;
        EXPECT_EQ(img->pixelWidth(), c.w) << c.name;
        EXPECT_EQ(img->pixelHeight(), c.h) << c.name;
    }
    // the run-length picture holds its striped rows (stored bottom-up)
    const auto bmp = rle8Bmp(600, 40, 40);
    ImagePtr img = Image::decodeData(bmp.data(), bmp.size());
    ASSERT_TRUE(img);
    EXPECT_EQ(img->pixels()[(39 * 600) * 4], 0);    // bottom row: the first stored, black
    EXPECT_EQ(img->pixels()[(38 * 600) * 4], 255);  // the second stored, white
}
