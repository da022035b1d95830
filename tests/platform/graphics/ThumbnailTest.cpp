// Thumbnails: the upright centre square of every format, from the cheapest source, and a clear
// refusal for files that are no pictures or only pretend to be huge ones.
#include "platform/graphics/Thumbnail.h"

#include <gtest/gtest.h>
#include <png.h>

#include <opencv2/imgcodecs.hpp>

#include <cstdio>
#include <functional>
#include <fstream>

#include "TestImages.h"
#include "platform/base/Files.h"

using namespace testimg;

namespace {

// The scene as it is to be seen: 96 x 64, magenta margins left and right of the centre square,
// which holds four solid quadrants. A thumbnail squashed instead of cut shows magenta at its
// sides.
constexpr int kW = 96, kH = 64;
const Rgb kTopLeft{230, 20, 20}, kTopRight{20, 200, 40}, kBottomLeft{30, 40, 220}, kBottomRight{240, 240, 240};
const Rgb kMargin{255, 0, 255};

Rgb scene(int x, int y, int w = kW, int h = kH) {
    const int margin = (w - h) / 2;
    if (x < margin || x >= w - margin) return kMargin;
    bool right = x >= w / 2, bottom = y >= h / 2;
    return bottom ? (right ? kBottomRight : kBottomLeft) : (right ? kTopRight : kTopLeft);
}

// The stored bitmap a camera writes for a w x h scene with this EXIF value.
Picture storedFor(int exif, int w = kW, int h = kH) {
    return storedScene(exif, w, h, [w, h](int x, int y) { return scene(x, y, w, h); });
}

Picture solid(int w, int h, Rgb c) {
    Picture p(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) p.set(x, y, c);
    return p;
}

Rgb pixel(const plat::Image& img, int x, int y) {
    const std::uint8_t* p = img.pixels() + (std::size_t(y) * img.pixelWidth() + x) * 4;
    return {p[0], p[1], p[2]};
}

// The quadrants where they belong, and no margin colour at the sides.
void expectUprightSquare(const plat::ImagePtr& img, int side, const std::string& what) {
    ASSERT_TRUE(img) << what;
    ASSERT_EQ(img->pixelWidth(), side) << what;
    ASSERT_EQ(img->pixelHeight(), side) << what;
    EXPECT_EQ(img->orientation(), plat::kOrientationUp) << what;
    struct Probe {
        double fx, fy;
        Rgb want;
    };
    const Probe probes[] = {{0.25, 0.25, kTopLeft},  {0.75, 0.25, kTopRight},   {0.25, 0.75, kBottomLeft},
                            {0.75, 0.75, kBottomRight}, {0.07, 0.1, kTopLeft},  {0.93, 0.1, kTopRight},
                            {0.07, 0.9, kBottomLeft},   {0.93, 0.9, kBottomRight}};
    for (const Probe& pr : probes) {
        const int x = int(pr.fx * side), y = int(pr.fy * side);
        const Rgb got = pixel(*img, x, y);
        EXPECT_LT(colourDistance(got, pr.want), 60) << what << " at (" << x << ", " << y << "): got " << int(got.r)
                                                    << "," << int(got.g) << "," << int(got.b);
    }
}

// A PNG written row by row, so that a huge one never sits in memory. fillRow(y, row) writes the
// RGB bytes of row y; the row keeps what it held for the row before.
bool writePng(const std::string& path, int w, int h, bool interlaced,
              const std::function<void(int, png_bytep)>& fillRow, int level = 6) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::vector<png_byte> row(std::size_t(w) * 3);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_compression_level(png, level);
    png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), 8, PNG_COLOR_TYPE_RGB,
                 interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    const int passes = interlaced ? png_set_interlace_handling(png) : 1;
    for (int pass = 0; pass < passes; ++pass)
        for (int y = 0; y < h; ++y) {
            fillRow(y, row.data());
            png_write_row(png, row.data());
        }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fclose(f) == 0;
}

// An APP1 "Exif" segment with the orientation in IFD0 and a JPEG thumbnail in IFD1.
std::vector<std::uint8_t> exifWithThumbnail(int orientation, const std::vector<std::uint8_t>& thumb) {
    std::vector<std::uint8_t> t;
    auto u16 = [&](unsigned v) { t.push_back(std::uint8_t(v)), t.push_back(std::uint8_t(v >> 8)); };
    auto u32 = [&](unsigned v) { u16(v & 0xFFFF), u16(v >> 16); };
    t.push_back('I'), t.push_back('I'), u16(42), u32(8);
    u16(1), u16(0x0112), u16(3), u32(1), u16(unsigned(orientation)), u16(0), u32(26);  // IFD0, then IFD1 at 26
    u16(2), u16(0x0201), u16(4), u32(1), u32(56), u16(0x0202), u16(4), u32(1), u32(unsigned(thumb.size())), u32(0);
    t.insert(t.end(), thumb.begin(), thumb.end());
    std::vector<std::uint8_t> seg = {0xFF, 0xE1};
    const std::size_t len = 2 + 6 + t.size();
    seg.push_back(std::uint8_t(len >> 8)), seg.push_back(std::uint8_t(len));
    for (std::uint8_t c : {'E', 'x', 'i', 'f', '\0', '\0'}) seg.push_back(c);
    seg.insert(seg.end(), t.begin(), t.end());
    return seg;
}

// Row y of the w x h scene.
std::function<void(int, png_bytep)> sceneRows(int w, int h) {
    return [w, h](int y, png_bytep row) {
        for (int x = 0; x < w; ++x) {
            const Rgb c = scene(x, y, w, h);
            row[std::size_t(x) * 3] = c.r, row[std::size_t(x) * 3 + 1] = c.g, row[std::size_t(x) * 3 + 2] = c.b;
        }
    };
}

long peakResidentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}
bool resetPeakResident() { return bool(std::ofstream("/proc/self/clear_refs") << "5"); }

}  // namespace

TEST(Thumbnail, EveryFormatAndOrientationGivesTheUprightCentreSquare) {
    TempDir dir;
    struct Case {
        std::string name;
        std::vector<std::uint8_t> bytes;
        int side;
    };
    std::vector<Case> cases;
    for (int exif = 1; exif <= 8; ++exif) {
        // 1/2 and 1/4 scaled decodes, and one larger than the picture.
        for (int side : {32, 16, 100}) {
            cases.push_back({"jpeg-exif" + std::to_string(exif) + "-" + std::to_string(side),
                             withSegment(encodeJpeg(storedFor(exif)), exifOrientationSegment(exif, exif % 2 == 0)),
                             side});
        }
    }
    const Picture upright = storedFor(1);
    std::vector<std::uint8_t> png, bmp;
    ASSERT_TRUE(plat::Image::fromRGBA(kW, kH, upright.rgba)->encodePNG(&png));
    cases.push_back({"png", png, 32});
    cv::Mat bgr(kH, kW, CV_8UC3);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const Rgb c = upright.get(x, y);
            bgr.at<cv::Vec3b>(y, x) = cv::Vec3b(c.b, c.g, c.r);
        }
    ASSERT_TRUE(cv::imencode(".bmp", bgr, bmp));
    cases.push_back({"bmp", bmp, 32});
    for (const Case& c : cases) {
        const std::string path = dir.file(c.name);
        writeBytes(path, c.bytes);
        std::string error;
        expectUprightSquare(plat::decodeThumbnail(path, c.side, &error), c.side, c.name + " " + error);
    }
    // PNG read row by row (reduced by 4 on the way), interlaced read whole, and a large interlaced
    // one read only as far as its first pass.
    struct Png {
        const char* name;
        int w, h;
        bool interlaced;
    };
    for (const Png& p : {Png{"large.png", 3 * kW * 4, 2 * kW * 4, false}, Png{"interlaced.png", 3 * kW * 4, 2 * kW * 4, true},
                         Png{"interlaced-large.png", 4800, 3600, true}}) {
        const std::string path = dir.file(p.name);
        const auto rows = sceneRows(p.w, p.h);
        ASSERT_TRUE(writePng(path, p.w, p.h, p.interlaced, [&](int y, png_bytep row) {
            if (y == 0 || y == p.h / 2) rows(y, row);  // the scene's rows change only at its middle
        }));
        std::string error;
        expectUprightSquare(plat::decodeThumbnail(path, 80, &error), 80, path + " " + error);
    }
}

TEST(Thumbnail, ExifThumbnailIsUsedWhenItIsLargeEnoughAndShowsTheWholePicture) {
    TempDir dir;
    const Rgb grey{128, 128, 128};
    struct Case {
        const char* what;
        int exif, thumbWidth, thumbHeight, side;
        bool fromThumbnail;
    };
    const Case cases[] = {
        {"used", 1, 96, 64, 32, true},
        {"used, turned", 6, 96, 64, 48, true},
        {"too small for the side", 1, 96, 64, 80, false},
        {"another aspect (padded)", 1, 96, 96, 32, false},
    };
    for (const Case& c : cases) {
        // The photo itself is plain grey, so the quadrants can come only from the thumbnail.
        const bool across = c.exif >= 5;
        const Picture main = solid(across ? 320 : 480, across ? 480 : 320, grey);
        const Picture thumb = storedFor(c.exif, c.thumbWidth, c.thumbHeight);
        const std::string path = dir.file(std::string(c.what) + ".jpg");
        writeBytes(path, withSegment(encodeJpeg(main), exifWithThumbnail(c.exif, encodeJpeg(thumb))));
        std::string error;
        const plat::ImagePtr img = plat::decodeThumbnail(path, c.side, &error);
        ASSERT_TRUE(img) << c.what << ": " << error;
        if (c.fromThumbnail) {
            expectUprightSquare(img, c.side, c.what);
        } else {
            EXPECT_LT(colourDistance(pixel(*img, c.side / 4, c.side / 4), grey), 20) << c.what;
            EXPECT_LT(colourDistance(pixel(*img, 3 * c.side / 4, 3 * c.side / 4), grey), 20) << c.what;
        }
    }
}

TEST(Thumbnail, FilesThatAreNoPicturesAreRefusedWithAReason) {
    TempDir dir;
    std::vector<std::uint8_t> cut = encodeJpeg(storedFor(1));
    cut.resize(cut.size() / 2);
    writeBytes(dir.file("cut.jpg"), cut);
    writeBytes(dir.file("empty.jpg"), {});
    { std::ofstream(dir.file("notes.png")) << "not a picture at all"; }
    for (const std::string& f : {dir.file("cut.jpg"), dir.file("empty.jpg"), dir.file("notes.png"),
                                 dir.file("missing.jpg"), dir.path.string()}) {
        std::string error;
        EXPECT_FALSE(plat::decodeThumbnail(f, 150, &error)) << f;
        EXPECT_FALSE(error.empty()) << f;
    }
}

TEST(Thumbnail, HostileFilesAreRefusedWithAReason) {
    // Each declares an enormous picture and then runs out of data.
    const std::string hostile = std::string(OMBRIX_SHARED_DATA_DIR) + "/hostile/";
    if (!plat::fileExists(hostile + "tiny_huge.png")) GTEST_SKIP() << "no hostile files at " << hostile;
    for (const char* name :
         {"tiny_huge.png", "tiny_huge_baseline.jpg", "tiny_huge_progressive.jpg", "tiny_huge_rle.bmp"}) {
        std::string error;
        EXPECT_FALSE(plat::decodeThumbnail(hostile + name, 150, &error)) << name;
        EXPECT_FALSE(error.empty()) << name;
    }
}

TEST(Thumbnail, HugePngCostsAFewRowsNotTheWholePicture) {
    TempDir dir;
    constexpr int kSide = 12000;
    const std::string path = dir.file("huge.png");
    // Level 1 keeps writing the 432 MB of pixels quick; the scene's rows change only at its middle.
    const auto rows = sceneRows(kSide, kSide);
    ASSERT_TRUE(writePng(path, kSide, kSide, false,
                         [&](int y, png_bytep row) {
                             if (y == 0 || y == kSide / 2) rows(y, row);
                         },
                         1));
    ASSERT_TRUE(resetPeakResident());
    const long before = peakResidentKiB();
    std::string error;
    const plat::ImagePtr img = plat::decodeThumbnail(path, 150, &error);
    const long grown = peakResidentKiB() - before;
    ASSERT_TRUE(img) << error;
    EXPECT_EQ(img->pixelWidth(), 150);
    const Rgb got = pixel(*img, 30, 30);
    EXPECT_LT(colourDistance(got, kTopLeft), 30);
    EXPECT_LT(colourDistance(pixel(*img, 120, 120), kBottomRight), 30);
    // A whole decode would take 576 MB.
    EXPECT_LT(grown, 64 * 1024) << "peak grew by " << grown << " KiB";
}
