// The "{x, y}" point text: whatever is read writes back as text that reads to the same point.
#include <cmath>
#include <cstdint>
#include <string_view>

#include "FuzzSupport.h"
#include "platform/graphics/PointText.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    plat::Point p{-7, -7};
    if (!plat::pointFromString(text, &p)) {
        FUZZ_CHECK(p.x == -7 && p.y == -7);  // a refused text leaves the point alone
        return 0;
    }
    FUZZ_CHECK(std::isfinite(p.x) && std::isfinite(p.y));
    plat::Point again{};
    FUZZ_CHECK(plat::pointFromString(plat::stringFromPoint(p), &again));
    FUZZ_CHECK(again.x == p.x && again.y == p.y);
    return 0;
}
