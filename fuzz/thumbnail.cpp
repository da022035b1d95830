// The photo picker's thumbnails (reduced JPEG and PNG decodes, BMP): a square of the asked side or
// a clear error, within the memory bounds however large the declared picture.
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "platform/graphics/Thumbnail.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static fuzz::MemoryFile file("thumbnail");
    const std::string& path = file.write(data, size);
    std::string error;
    plat::ImagePtr thumb = plat::decodeThumbnail(path, 75, &error);
    if (!thumb) {
        FUZZ_CHECK(!error.empty());
        return 0;
    }
    FUZZ_CHECK(thumb->pixelWidth() == 75 && thumb->pixelHeight() == 75);
    FUZZ_CHECK(thumb->orientation() == plat::kOrientationUp);
    return 0;
}
