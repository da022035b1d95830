// Interface files (JSON view trees): a tree or a clear error, never a crash or a runaway tree.
#include <cstdint>
#include <functional>
#include <string>

#include "FuzzSupport.h"
#include "platform/ui/InterfaceLoader.h"

namespace {

std::size_t countViews(const plat::View& v, int depth) {
    FUZZ_CHECK(depth < 10000);
    std::size_t n = 1;
    for (const auto& child : v.subviews()) n += countViews(*child, depth + 1);
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    plat::InterfaceLoadResult result = plat::loadInterfaceText(text, nullptr);
    if (!result.root) {
        FUZZ_CHECK(!result.error.empty());
        return 0;
    }
    FUZZ_CHECK(result.error.empty());
    countViews(*result.root, 0);
    return 0;
}
