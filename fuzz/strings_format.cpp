// "Localizable.strings" and the formatting of its texts: a table or an error; every value of a
// table formats with numbers and texts without reading past its arguments.
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "platform/base/Localization.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::string error;
    auto table = plat::StringsTable::parse(bytes, &error);
    if (!table) FUZZ_CHECK(!error.empty());
    else table->lookup("ID_IMPORT_ERROR_MSG");

    // The input as a format text, with arguments of every kind and with none.
    plat::formatString(bytes, {});
    plat::formatString(bytes, {std::int64_t(-3), std::uint64_t(7), 2.5, std::string("text")});
    plat::formatString(bytes, {std::string("a"), std::string("b"), std::int64_t(1) << 40});
    return 0;
}
