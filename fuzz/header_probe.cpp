// The header probe of a picture file (through the buffered file reader): a size within int range
// or an error, never a walk over the whole file; the in-memory reader agrees with it.
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/codecs/Codecs.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static fuzz::MemoryFile file("probe");
    const std::string& path = file.write(data, size);
    int w = -1, h = -1;
    std::string error;
    const bool ok = plat::Image::probeFileSize(path, &w, &h, &error);
    if (!ok) {
        FUZZ_CHECK(!error.empty() && w == -1 && h == -1);  // a refused header sets nothing
    } else {
        FUZZ_CHECK(w > 0 && h > 0);
    }
    plat::codecs::MemorySource src(data, size);
    int mw = -1, mh = -1;
    bool memoryOk = false;
    switch (plat::codecs::sniffFormat(data, size)) {
        case plat::codecs::Format::JPEG: memoryOk = plat::codecs::probeJPEG(src, &mw, &mh, &error); break;
        case plat::codecs::Format::PNG: memoryOk = plat::codecs::probePNG(src, &mw, &mh, &error); break;
        case plat::codecs::Format::BMP: memoryOk = plat::codecs::probeBMP(src, &mw, &mh, &error); break;
        case plat::codecs::Format::Unknown: break;
    }
    FUZZ_CHECK(memoryOk == ok);
    if (ok) FUZZ_CHECK(mw == w && mh == h);
    return 0;
}
