#pragma once
// The localisation table: "Localizable.strings" in the phone platform's format
//     /* comment */  "key" = "value";   // comment
// (UTF-8, or UTF-16 with a byte-order mark; escapes \" \\ \n \t \r \Uxxxx and octal), and the
// lookup every screen uses, where a key the table does not hold shows as the key itself.
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace plat {

class StringsTable {
public:
    // Parses a whole file's bytes. On a syntax error returns nothing and says where in *error.
    [[nodiscard]] static std::optional<StringsTable> parse(std::string_view bytes,
                                                           std::string* error = nullptr);
    [[nodiscard]] static std::optional<StringsTable> load(const std::filesystem::path& path,
                                                          std::string* error = nullptr);

    // The value for the key, or the key itself when the table does not hold it.
    std::string lookup(std::string_view key) const;
    const std::string* find(std::string_view key) const;
    std::size_t size() const { return m_entries.size(); }
    void set(std::string key, std::string value) { m_entries[std::move(key)] = std::move(value); }

private:
    std::map<std::string, std::string, std::less<>> m_entries;
};

// The application's default table, read on first use from "Localizable.strings" in the bundle
// (Bundle::resourceDirectory()). A missing or broken file leaves the table empty, so every text
// shows its key.
std::shared_ptr<const StringsTable> defaultStringsTable();
// Replaces the default table (start-up with another bundle, tests).
void setDefaultStringsTable(StringsTable table);
// Reads "Localizable.strings" of the bundle folder into the default table. A missing or broken
// file gives an empty table and false (with *error saying why).
[[nodiscard]] bool loadDefaultStringsTable(const std::filesystem::path& bundleDir,
                                           std::string* error = nullptr);
// The lookup of the screens: default table, empty default value.
std::string localizedString(std::string_view key);

// One argument of formatString.
using FormatArg = std::variant<std::int64_t, std::uint64_t, double, std::string>;

// printf-style formatting for format texts that come from a table or a file. Each conversion is
// checked against the argument it takes: %d %i %u %x %X %o %c take a number, %f %e %g %a take a
// number, %@ and %s take a text (or a number, shown as text); flags, width, precision, length
// modifiers and positions (%1$@) are understood. A conversion without a fitting argument, %n,
// and "*" widths are copied out as they stand instead of being formatted.
std::string formatString(std::string_view format, std::initializer_list<FormatArg> args);

template <class... Args>
std::string format(std::string_view fmt, const Args&... args) {
    [[maybe_unused]] auto toArg = [](const auto& a) -> FormatArg {
        using A = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<A, bool>)
            return std::int64_t(a ? 1 : 0);
        else if constexpr (std::is_integral_v<A> && std::is_signed_v<A>)
            return std::int64_t(a);
        else if constexpr (std::is_integral_v<A>)
            return std::uint64_t(a);
        else if constexpr (std::is_floating_point_v<A>)
            return double(a);
        else
            return std::string(std::string_view(a));
    };
    return formatString(fmt, {toArg(args)...});
}

}  // namespace plat
