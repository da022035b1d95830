// The EXIF orientation tag of a JPEG's APP1 segment: always one of 1..8 (1 when unreadable).
#include <cstdint>

#include "FuzzSupport.h"
#include "platform/graphics/codecs/Codecs.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const int orientation = plat::codecs::exifOrientation(data, size);
    FUZZ_CHECK(orientation >= 1 && orientation <= 8);
    return 0;
}
