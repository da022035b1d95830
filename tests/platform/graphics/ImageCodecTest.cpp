/*
 * Exercises image decoding, header probing, encoding and the wrapping of raw pixels, mostly with
 * inputs built in memory. Small generated pictures are encoded as PNG, BMP or JPEG, and helpers
 * then cut those bytes or rewrite the size fields in their headers, so one valid file yields many
 * broken ones. The tests hand the bytes to the decoder directly or go through files in a temporary
 * folder, then compare the pixels, sizes or error text that come back. A refused input is expected
 * to give a null image and a message.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <opencv2/imgcodecs.hpp>
#include <random>

#include "TestImages.h"
#include "platform/graphics/Image.h"

using namespace testimg;
using plat::Image;
using plat::ImagePtr;

namespace {

// Red grows with x and green with y, so a mirrored, flipped or turned result shows up as a pixel
// difference. Both sides must be at least 2, because the divisors are w - 1 and h - 1.
Picture gradient(int w, int h) {
    Picture p(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) p.set(x, y, {std::uint8_t(x * 255 / (w - 1)), std::uint8_t(y * 255 / (h - 1)), 128});
    return p;
}

std::vector<std::uint8_t> pngOf(const Picture& p) {
    ImagePtr img = Image::fromRGBA(p.width, p.height, p.rgba);
    std::vector<std::uint8_t> out;
    EXPECT_TRUE(img && img->encodePNG(&out));
    return out;
}

// OpenCV writes these bytes, so the BMP decoder is checked against an independent encoder, while
// pngOf relies on the image class's own.
std::vector<std::uint8_t> bmpOf(const Picture& p) {
    cv::Mat bgr(p.height, p.width, CV_8UC3);
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            Rgb c = p.get(x, y);
            // OpenCV keeps colour as blue, green, red, hence the reversed channels.
            bgr.at<cv::Vec3b>(y, x) = {c.b, c.g, c.r};
        }
    std::vector<std::uint8_t> out;
    cv::imencode(".bmp", bgr, out);
    return out;
}

// Bit-by-bit CRC-32 in the form PNG uses: the register starts as all ones and is inverted at the
// end.
std::uint32_t crc32(const std::uint8_t* p, std::size_t n) {
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < n; ++i) {
        c ^= p[i];
        // 0u - (c & 1u) is all ones when the low bit is set and zero otherwise, so the polynomial
        // is mixed in only for a set bit.
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
}

void put32be(std::vector<std::uint8_t>& v, std::size_t at, std::uint32_t x) {
    v[at] = std::uint8_t(x >> 24), v[at + 1] = std::uint8_t(x >> 16), v[at + 2] = std::uint8_t(x >> 8),
    v[at + 3] = std::uint8_t(x);
}

// The PNG with a new size in its header (and the header's checksum fixed up).
std::vector<std::uint8_t> pngWithSize(std::vector<std::uint8_t> png, std::uint32_t w, std::uint32_t h) {
    // The 8-byte signature, the 4-byte chunk length and the 4-byte chunk type come first, which
    // puts the width at 16 and the height at 20.
    put32be(png, 16, w);
    put32be(png, 20, h);
    // The checksum covers the chunk type and its 13 data bytes (offsets 12 to 28, 17 bytes) and is
    // stored right after them at 29. With a stale checksum a reader could reject the file for that
    // and not for its size.
    put32be(png, 29, crc32(&png[12], 17));
    return png;
}

// Offset of the frame header's height field in a JPEG.
std::size_t sofSizeOffset(const std::vector<std::uint8_t>& jpeg) {
    // Starts after the two-byte start marker and steps from segment to segment. The bound i + 9
    // keeps the four size bytes, i + 5 to i + 8, inside the data.
    for (std::size_t i = 2; i + 9 < jpeg.size();) {
        int m = jpeg[i + 1];
        std::size_t len = (std::size_t(jpeg[i + 2]) << 8) | jpeg[i + 3];
        // C0 is a baseline frame and C2 a progressive one. The marker (2 bytes), length (2) and
        // sample precision (1) precede the height, hence i + 5.
        if (m == 0xC0 || m == 0xC2) return i + 5;
        // The length counts its own two bytes but not the marker's two, which are added here.
        i += 2 + len;
    }
    // Zero means that no such frame header was found; it cannot be a real offset, since the search
    // begins at 2.
    return 0;
}

// Needs a JPEG in which sofSizeOffset finds a frame header. Height comes before width, each as 16
// bits with the high byte first, so 65535 is the largest value that fits.
std::vector<std::uint8_t> jpegWithSize(std::vector<std::uint8_t> jpeg, int w, int h) {
    std::size_t at = sofSizeOffset(jpeg);
    jpeg[at] = std::uint8_t(h >> 8), jpeg[at + 1] = std::uint8_t(h);
    jpeg[at + 2] = std::uint8_t(w >> 8), jpeg[at + 3] = std::uint8_t(w);
    return jpeg;
}

std::vector<std::uint8_t> cut(std::vector<std::uint8_t> v, std::size_t n) {
    // The min keeps resize from growing the data with zeros when n is past the end.
    v.resize(std::min(n, v.size()));
    return v;
}

}  // namespace

TEST(ImageDecode, MalformedInputsGiveClearErrors) {
    // noise, so that the compressed data outweighs the headers
    Picture pic(160, 120);
    for (int y = 0; y < pic.height; ++y)
        for (int x = 0; x < pic.width; ++x)
            pic.set(x, y, {std::uint8_t(x * 7 + y * 13), std::uint8_t((x * y) ^ 0x5A), std::uint8_t(x * 31 + y)});
    const auto jpeg = encodeJpeg(pic), png = pngOf(pic), bmp = bmpOf(pic);
    auto corruptIdat = png;
    // XOR with a nonzero value always changes the byte, and with noise as the picture the middle
    // of the file lies in compressed data.
    corruptIdat[png.size() / 2] ^= 0x5A;
    auto bmpHuge = bmp;
    // BMP fields are little-endian, so a 1 in the third byte alone means 1 * 65536.
    bmpHuge[18] = 0x00, bmpHuge[19] = 0x00, bmpHuge[20] = 0x01, bmpHuge[21] = 0x00;  // width 65536
    bmpHuge[22] = 0x00, bmpHuge[23] = 0x00, bmpHuge[24] = 0x01, bmpHuge[25] = 0x00;  // height 65536
    std::vector<std::uint8_t> garbage(4096);
    // The first byte is 7, which starts none of the three formats' signatures.
    for (std::size_t i = 0; i < garbage.size(); ++i) garbage[i] = std::uint8_t(i * 131 + 7);

    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        const char* reason;  // expected part of the error text
    };
    // The 33-byte PNG cut keeps the signature (8) and the whole header chunk (4 + 4 + 13 + 4).
    // 40000 x 10 is only 400,000 pixels, so its refusal tests the limit on a side and not on the
    // area. Cutting 3 bytes from the JPEG takes the end marker and one byte of image data.
    const Case cases[] = {
        {"zero length", {}, "empty"},
        {"garbage", garbage, "not a JPEG, PNG or BMP"},
        {"JPEG start marker only", {0xFF, 0xD8, 0xFF}, "truncated JPEG header"},
        {"JPEG cut in the header", cut(jpeg, 120), "JPEG"},
        {"JPEG cut in the image data", cut(jpeg, jpeg.size() / 2), "truncated JPEG"},
        {"JPEG cut 3 bytes before the end", cut(jpeg, jpeg.size() - 3), "truncated JPEG"},
        {"JPEG declaring 65000 x 65000", jpegWithSize(jpeg, 65000, 65000), "too large"},
        {"JPEG declaring 40000 x 10", jpegWithSize(jpeg, 40000, 10), "too large"},
        {"JPEG declaring width 0", jpegWithSize(jpeg, 0, 48), "empty size"},
        {"JPEG start then garbage", [&] { auto v = garbage; v[0] = 0xFF, v[1] = 0xD8, v[2] = 0xFF; return v; }(), "JPEG"},
        {"PNG signature only", cut(png, 8), "PNG"},
        {"PNG header only", cut(png, 33), "PNG"},
        {"PNG cut in the image data", cut(png, png.size() / 2), "PNG"},
        {"PNG with a damaged data chunk", corruptIdat, "PNG"},
        {"PNG declaring 100000 x 100000", pngWithSize(png, 100000, 100000), "too large"},
        {"PNG declaring 20000 x 20000", pngWithSize(png, 20000, 20000), "too large"},
        {"BMP magic only", {'B', 'M'}, "BMP"},
        {"BMP cut in the pixels", cut(bmp, bmp.size() / 2), "BMP"},
        {"BMP declaring 65536 x 65536", bmpHuge, "too large"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        std::string error;
        ImagePtr img = Image::decodeData(c.bytes.data(), c.bytes.size(), &error);
        EXPECT_FALSE(img) << c.name;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.name << ": " << error;

        // the same through a file, and the header probe must not crash either
        std::string path = dir.file("bad.img");
        writeBytes(path, c.bytes);
        std::string fileError;
        EXPECT_FALSE(Image::decodeFile(path, &fileError)) << c.name;
        // Errors from the file route must also name the path, which decodeData cannot know.
        EXPECT_NE(fileError.find(path), std::string::npos) << fileError;
        int w = -1, h = -1;
        std::string probeError;
        // A damaged body may still have a readable header: only a clean answer is asked for.
        (void)Image::probeFileSize(path, &w, &h, &probeError);
    }
}

TEST(ImageDecode, FormatsDecodeToTheSamePixels) {
    const Picture pic = gradient(40, 30);
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        int tolerance;
    };
    // PNG and BMP are lossless and must match exactly; JPEG may drift a little even at quality
    // 100.
    const Case cases[] = {{"png", pngOf(pic), 0}, {"bmp", bmpOf(pic), 0}, {"jpeg", encodeJpeg(pic, 100), 12}};
    for (const Case& c : cases) {
        std::string error;
        ImagePtr img = Image::decodeData(c.bytes.data(), c.bytes.size(), &error);
        ASSERT_TRUE(img) << c.name << ": " << error;
        ASSERT_EQ(img->pixelWidth(), 40);
        ASSERT_EQ(img->pixelHeight(), 30);
        EXPECT_EQ(img->orientation(), plat::kOrientationUp);
        int worst = 0;
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x) {
                const std::uint8_t* p = img->pixels() + (y * 40 + x) * 4;
                worst = std::max(worst, colourDistance({p[0], p[1], p[2]}, pic.get(x, y)));
                ASSERT_EQ(p[3], 255);
            }
        EXPECT_LE(worst, c.tolerance) << c.name;
    }
}

TEST(ImageDecode, JpegWithoutEndMarkerIsComplete) {
    // a file whose writer left out the end marker still has all its pixels
    const Picture pic = gradient(40, 30);
    auto jpeg = encodeJpeg(pic, 100);
    ImagePtr whole = Image::decodeData(jpeg.data(), jpeg.size());
    // Drops just the two-byte end marker. One byte more would cut into the image data, which
    // MalformedInputsGiveClearErrors expects to be refused.
    jpeg.resize(jpeg.size() - 2);
    std::string error;
    ImagePtr open = Image::decodeData(jpeg.data(), jpeg.size(), &error);
    ASSERT_TRUE(whole && open) << error;
    EXPECT_EQ(std::memcmp(whole->pixels(), open->pixels(), 40 * 30 * 4), 0);
}

TEST(ImageDecode, PngAlphaIsPremultipliedAndRoundTrips) {
    // straight (200, 100, 50) at alpha 128 is premultiplied (100, 50, 25)
    std::vector<std::uint8_t> px = {100, 50, 25, 128, 0, 0, 0, 0, 255, 255, 255, 255};
    ImagePtr img = Image::fromRGBA(3, 1, px);
    std::vector<std::uint8_t> png;
    ASSERT_TRUE(img->encodePNG(&png));
    ImagePtr back = Image::decodeData(png.data(), png.size());
    ASSERT_TRUE(back);
    // PNG stores straight colour, so saving divides by alpha and loading multiplies again.
    // Rounding can cost a step: 100 * 255 / 128 is about 199, not 200, hence the tolerance of 1.
    for (int i = 0; i < 12; ++i) EXPECT_NEAR(back->pixels()[i], px[i], 1) << i;
}

// The probe reports the declared size as it stands: 100000 x 3 is returned without a size limit,
// and an EXIF quarter turn leaves 70 x 50 unswapped.
TEST(ImageProbe, ReadsTheHeaderOnly) {
    const Picture pic = gradient(70, 50);
    const auto jpeg = encodeJpeg(pic);
    TempDir dir;
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        int w, h;
    };
    // a JPEG cut right after its frame header and a PNG after its image header still probe
    const Case cases[] = {
        {"jpeg", jpeg, 70, 50},
        {"jpeg header", cut(jpeg, sofSizeOffset(jpeg) + 8), 70, 50},
        {"jpeg with exif", withSegment(jpeg, exifOrientationSegment(6, false)), 70, 50},  // stored size
        {"png", pngOf(pic), 70, 50},
        {"png header", cut(pngOf(pic), 33), 70, 50},
        {"png declaring 100000 x 3", pngWithSize(pngOf(pic), 100000, 3), 100000, 3},
        {"bmp", bmpOf(pic), 70, 50},
    };
    for (const Case& c : cases) {
        std::string path = dir.file("probe.bin");
        writeBytes(path, c.bytes);
        int w = 0, h = 0;
        std::string error;
        ASSERT_TRUE(Image::probeFileSize(path, &w, &h, &error)) << c.name << ": " << error;
        EXPECT_EQ(w, c.w) << c.name;
        EXPECT_EQ(h, c.h) << c.name;
    }
    int w = 0, h = 0;
    std::string error;
    EXPECT_FALSE(Image::probeFileSize(dir.file("missing.jpg"), &w, &h, &error));
    EXPECT_NE(error.find("missing.jpg"), std::string::npos);
    // a folder or a named pipe is refused at once (opening the pipe must not wait for a writer)
    ASSERT_EQ(mkfifo(dir.file("pipe.jpg").c_str(), 0600), 0);
    EXPECT_FALSE(Image::probeFileSize(dir.file("pipe.jpg"), &w, &h, &error));
    EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
    // Full decoding must refuse the pipe too, and on the next line the folder itself, without
    // blocking.
    EXPECT_FALSE(Image::decodeFile(dir.file("pipe.jpg"), &error));
    EXPECT_FALSE(Image::decodeFile(dir.path.string(), &error));
}

TEST(ImageEncode, JpegQualityIsClampedAndSmallerAtLowQuality) {
    ImagePtr img = Image::fromRGBA(64, 48, gradient(64, 48).rgba);
    std::vector<std::uint8_t> low, high, below, nan;
    ASSERT_TRUE(img->encodeJPEG(0.0f, &low));
    ASSERT_TRUE(img->encodeJPEG(1.0f, &high));
    ASSERT_TRUE(img->encodeJPEG(-3.0f, &below));
    // NaN compares false with every bound, so a plain range check can let it through; it has to
    // end up as quality 0, like -3.
    ASSERT_TRUE(img->encodeJPEG(std::nanf(""), &nan));
    EXPECT_LT(low.size(), high.size());
    EXPECT_EQ(below, low);
    EXPECT_EQ(nan, low);
    for (auto* bytes : {&low, &high}) EXPECT_TRUE(Image::decodeData(bytes->data(), bytes->size()));
}

TEST(ImageEncode, WritesReplaceFilesAtomically) {
    TempDir dir;
    ImagePtr img = Image::fromRGBA(16, 8, gradient(16, 8).rgba);
    std::string path = dir.file("photo.jpg");
    // Puts an old file in place, so the write below has to replace something.
    writeBytes(path, {1, 2, 3});
    std::string error;
    ASSERT_TRUE(img->writeJPEG(path, 0.9f, &error)) << error;
    ImagePtr back = Image::decodeFile(path, &error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(back->pixelWidth(), 16);
    ASSERT_TRUE(img->writePNG(dir.file("photo.png"), &error)) << error;
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // The result is readable and writable by its owner only.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // nothing but the two files is left behind
    int files = 0;
    for (auto& e : std::filesystem::directory_iterator(dir.path)) files += e.is_regular_file();
    EXPECT_EQ(files, 2);

    EXPECT_FALSE(img->writeJPEG(dir.file("no/such/folder/x.jpg"), 0.9f, &error));
    EXPECT_NE(error.find("no/such/folder"), std::string::npos) << error;
    // a failed write leaves the old file as it was
    std::filesystem::create_directory(dir.file("ro"));
    std::string kept = dir.file("ro/kept.png");
    writeBytes(kept, {9, 9});
    // Without write permission on the folder, no new entry can be created or renamed in it. Root
    // bypasses this, so the check is skipped for user 0.
    chmod(dir.file("ro").c_str(), 0500);
    if (geteuid() != 0) {
        EXPECT_FALSE(img->writePNG(kept, &error));
        EXPECT_EQ(readBytes(kept), (std::vector<std::uint8_t>{9, 9}));
    }
    // Gives the permission back so that the folder's contents can be deleted afterwards.
    chmod(dir.file("ro").c_str(), 0700);
}

TEST(ImageWrap, RefusesBadSizes) {
    EXPECT_FALSE(Image::fromRGBA(0, 4, {}));
    // One byte short of the 2 * 2 * 4 = 16 that the size calls for.
    EXPECT_FALSE(Image::fromRGBA(2, 2, std::vector<std::uint8_t>(15)));
    EXPECT_FALSE(Image::fromRGBA(Image::kMaxSide + 1, 1, {}));
    EXPECT_FALSE(Image::fromRGBA(2, 2, std::vector<std::uint8_t>(16), plat::ImageOrientation(5)));
    EXPECT_FALSE(Image::fromRGBA(2, 2, std::vector<std::uint8_t>(16), plat::kOrientationUp, 0.0f));
    ImagePtr img = Image::fromRGBA(4, 2, std::vector<std::uint8_t>(32), plat::kOrientationRight, 2.0f);
    ASSERT_TRUE(img);
    // 4 x 2 pixels at scale 2 are 2 x 1 points, and the quarter turn swaps them to 1 x 2.
    EXPECT_EQ(img->size(), (plat::Size{1.0f, 2.0f}));  // points, turned
    EXPECT_EQ(img->bytesPerRow(), 16u);
}

TEST(ImageDecode, RealPhotos) {
    const std::string data = OMBRIX_SHARED_DATA_DIR;
    if (!std::filesystem::exists(data + "/sample/astronaut.png")) GTEST_SKIP() << "no shared data";
    for (const char* name : {"/sample/astronaut.png", "/nonface/rocket.jpg", "/nonface/coffee.png"}) {
        std::string error;
        ImagePtr img = Image::decodeFile(data + name, &error);
        ASSERT_TRUE(img) << name << ": " << error;
        int w = 0, h = 0;
        ASSERT_TRUE(Image::probeFileSize(data + name, &w, &h, &error)) << error;
        // The probe and the full decode must agree on the stored size.
        EXPECT_EQ(w, img->pixelWidth()) << name;
        EXPECT_EQ(h, img->pixelHeight()) << name;
    }
}

TEST(ImageDecode, DamagedFilesNeverCrash) {
    // fixed-seed byte damage and cuts of each format; every outcome is an image or an error
    Picture pic(48, 40);
    for (int y = 0; y < pic.height; ++y)
        for (int x = 0; x < pic.width; ++x) pic.set(x, y, {std::uint8_t(x * 5), std::uint8_t(y * 6), std::uint8_t(x ^ y)});
    // The JPEG carries an EXIF segment so that damage can reach the orientation parsing as well.
    const std::vector<std::uint8_t> originals[] = {
        withSegment(encodeJpeg(pic), exifOrientationSegment(6, true)), pngOf(pic), bmpOf(pic)};
    // The fixed seed repeats the same damage on each run, so a failure can be reproduced. The
    // generator is shared by all formats, so changing one format's data or rounds alters what the
    // later ones receive.
    std::mt19937 rng(11);
    for (const auto& original : originals) {
        for (int round = 0; round < 300; ++round) {
            auto bytes = original;
            int flips = 1 + int(rng() % 8);
            // Overwrites 1 to 8 bytes at random places; a place may repeat or receive the value it
            // already had.
            for (int f = 0; f < flips; ++f) bytes[rng() % bytes.size()] = std::uint8_t(rng());
            // Every third round also cuts the data to between 1 and its full length, so it is
            // never empty and never grows.
            if (round % 3 == 0) bytes.resize(rng() % bytes.size() + 1);
            std::string error;
            ImagePtr img = Image::decodeData(bytes.data(), bytes.size(), &error);
            if (img) {
                EXPECT_GT(img->pixelWidth(), 0);
                // The cast comes before the multiplication so that the product is not computed in
                // int, where it could overflow.
                EXPECT_LE(std::size_t(img->pixelWidth()) * img->pixelHeight(), Image::kMaxPixels);
            } else {
                EXPECT_FALSE(error.empty());
            }
        }
    }
}
