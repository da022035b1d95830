// JPEG, PNG and BMP decoding: a picture within the platform's limits or a clear error; a decoded
// picture agrees with its header probe and, written as PNG, reads back the same.
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/codecs/Codecs.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string error;
    plat::ImagePtr img = plat::Image::decodeData(data, size, &error);
    if (!img) {
        FUZZ_CHECK(!error.empty());
        return 0;
    }
    const int w = img->pixelWidth(), h = img->pixelHeight();
    FUZZ_CHECK(w > 0 && h > 0 && w <= plat::Image::kMaxSide && h <= plat::Image::kMaxSide);
    FUZZ_CHECK(std::size_t(w) * h <= plat::Image::kMaxPixels);

    // The header probe reports the stored size of every picture that decodes.
    plat::codecs::MemorySource src(data, size);
    int pw = 0, ph = 0;
    bool probed = false;
    switch (plat::codecs::sniffFormat(data, size)) {
        case plat::codecs::Format::JPEG: probed = plat::codecs::probeJPEG(src, &pw, &ph, &error); break;
        case plat::codecs::Format::PNG: probed = plat::codecs::probePNG(src, &pw, &ph, &error); break;
        case plat::codecs::Format::BMP: probed = plat::codecs::probeBMP(src, &pw, &ph, &error); break;
        case plat::codecs::Format::Unknown: break;
    }
    FUZZ_CHECK(probed && pw == w && ph == h);

    // Written as PNG, the upright picture reads back with the same size; opaque pixels exactly.
    if (std::size_t(w) * h > (std::size_t(1) << 20)) return 0;
    std::vector<std::uint8_t> png;
    FUZZ_CHECK(img->encodePNG(&png));
    plat::ImagePtr back = plat::Image::decodeData(png.data(), png.size(), &error);
    FUZZ_CHECK(back);
    const bool turned = img->orientation() == plat::kOrientationLeft || img->orientation() == plat::kOrientationRight;
    FUZZ_CHECK(back->pixelWidth() == (turned ? h : w) && back->pixelHeight() == (turned ? w : h));
    if (img->orientation() == plat::kOrientationUp) {
        const std::uint8_t* a = img->pixels();
        const std::uint8_t* b = back->pixels();
        for (std::size_t i = 0, n = std::size_t(w) * h; i < n; ++i, a += 4, b += 4)
            if (a[3] == 255) FUZZ_CHECK(a[0] == b[0] && a[1] == b[1] && a[2] == b[2] && b[3] == 255);
    }
    return 0;
}
