/*
 * Reads "key" = "value"; text into lookup tables and fills printf-style formats from typed
 * arguments. File bytes pass from load to parse, which converts them to UTF-8 and runs Parser over
 * them to fill a StringsTable. The default table sits in g_table and is loaded from the bundle on
 * first use unless one was installed before. Lookups copy its shared_ptr under g_tableMutex and
 * read without the lock, so a replaced table lives until its last reader lets go. formatString
 * works apart from the tables and reports no errors: a conversion it cannot carry out stays in the
 * output as written.
 */
#include "platform/base/Localization.h"

#include <glib.h>

#include <cstdio>
#include <iostream>
#include <memory>
#include <mutex>

#include "platform/base/Bundle.h"
#include "platform/base/Files.h"

namespace plat {
namespace {

// A code point that is no character (a lone surrogate, past U+10FFFF) stands as U+FFFD.
void appendUtf8(std::string& out, std::uint32_t cp) {
    if (!g_unichar_validate(cp)) cp = 0xFFFD;
    // g_unichar_to_utf8 writes up to six bytes and no terminator, so the length it returns decides
    // how much is appended.
    char bytes[6];
    out.append(bytes, std::size_t(g_unichar_to_utf8(cp, bytes)));
}

// UTF-16 (with its byte-order mark) to UTF-8; UTF-8 passes through without its mark.
std::string toUtf8(std::string_view bytes) {
    auto b = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    if (bytes.size() >= 3 && b(0) == 0xEF && b(1) == 0xBB && b(2) == 0xBF) return std::string(bytes.substr(3));
    bool le = bytes.size() >= 2 && b(0) == 0xFF && b(1) == 0xFE;
    bool be = bytes.size() >= 2 && b(0) == 0xFE && b(1) == 0xFF;
    // Without a mark the bytes are taken as they stand; nothing here checks that they are UTF-8.
    if (!le && !be) return std::string(bytes);
    std::string out;
    // Reads two bytes, so the caller must make sure that i + 1 is still inside the text.
    auto unit = [&](std::size_t i) -> std::uint32_t { return le ? (b(i) | (b(i + 1) << 8)) : ((b(i) << 8) | b(i + 1)); };
    // Starts after the two-byte mark; an odd byte left at the end is dropped.
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
        std::uint32_t u = unit(i);
        if (u >= 0xD800 && u < 0xDC00 && i + 3 < bytes.size()) {
            std::uint32_t lo = unit(i + 2);
            if (lo >= 0xDC00 && lo < 0xE000) {
                // A high and a low surrogate make one code point: D83D DE00 gives 0x10000 + (0x3D
                // << 10) + 0x200 = 0x1F600. A half without its partner falls through to appendUtf8
                // below and becomes U+FFFD.
                appendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
                i += 2;
                continue;
            }
        }
        appendUtf8(out, u);
    }
    return out;
}

// A single pass over the text, with m_pos as the only state, so one Parser serves one run. It
// holds a view, and the text must outlive it.
class Parser {
public:
    explicit Parser(std::string_view s) : m_s(s) {}

    // Entries go into the map as they are read, so after a failure it still holds those before the
    // error. When a key occurs twice, the later value wins.
    bool run(std::map<std::string, std::string, std::less<>>& entries, std::string* error) {
        for (;;) {
            if (!skipSpaceAndComments()) return fail(error, "unterminated comment");
            // The text may end only here, between entries; an empty text is a valid table without
            // entries. Further on, peek() gives '\0' at the end, which matches none of the
            // expected characters and so becomes an error.
            if (atEnd()) return true;
            std::string key, value;
            if (!readToken(key)) return fail(error, "expected a quoted key");
            if (!skipSpaceAndComments()) return fail(error, "unterminated comment");
            if (peek() == ';') {  // "key"; stands for "key" = "key";
                ++m_pos;
                entries[key] = key;
                continue;
            }
            if (peek() != '=') return fail(error, "expected '='");
            ++m_pos;
            if (!skipSpaceAndComments()) return fail(error, "unterminated comment");
            if (!readToken(value)) return fail(error, "expected a quoted value");
            if (!skipSpaceAndComments()) return fail(error, "unterminated comment");
            if (peek() != ';') return fail(error, "expected ';'");
            ++m_pos;
            entries[std::move(key)] = std::move(value);
        }
    }

private:
    bool atEnd() const { return m_pos >= m_s.size(); }
    char peek() const { return atEnd() ? '\0' : m_s[m_pos]; }

    bool fail(std::string* error, const char* what) {
        if (error) {
            int line = 1;
            for (std::size_t i = 0; i < m_pos && i < m_s.size(); ++i) line += m_s[i] == '\n';
            *error = "line " + std::to_string(line) + ": " + what;
        }
        return false;
    }

    bool skipSpaceAndComments() {
        while (!atEnd()) {
            char c = m_s[m_pos];
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
                ++m_pos;
            } else if (m_s.substr(m_pos, 2) == "/*") {
                auto end = m_s.find("*/", m_pos + 2);
                if (end == std::string_view::npos) return false;
                m_pos = end + 2;
            } else if (m_s.substr(m_pos, 2) == "//") {
                auto end = m_s.find('\n', m_pos);
                m_pos = end == std::string_view::npos ? m_s.size() : end + 1;
            } else {
                break;
            }
        }
        return true;
    }

    static bool isBareChar(char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
               c == '$' || c == ':' || c == '/' || c == '-';
    }

    // A token is quoted or a run of bare characters. A bare one cannot be empty, while "" is a
    // valid empty token.
    bool readToken(std::string& out) {
        if (peek() == '"') return readQuoted(out);
        std::size_t start = m_pos;
        // '/' is a bare character, so a comment's start has to be tested separately: a/b is one
        // token, but a//b ends after a.
        while (!atEnd() && isBareChar(m_s[m_pos]) && m_s.substr(m_pos, 2) != "//" && m_s.substr(m_pos, 2) != "/*")
            ++m_pos;
        if (m_pos == start) return false;
        out.assign(m_s.substr(start, m_pos - start));
        return true;
    }

    // Reads at most count digits, leaves the first other character unread and returns how many it
    // took, so \U41 followed by a quote gives 0x41 from two digits.
    int hexDigits(std::size_t count, std::uint32_t& value) {
        value = 0;
        std::size_t n = 0;
        for (; n < count && !atEnd(); ++n) {
            char c = m_s[m_pos];
            int d = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
            if (d < 0) break;
            value = value * 16 + std::uint32_t(d);
            ++m_pos;
        }
        return int(n);
    }

    // Appends to out without clearing it, so the caller passes an empty string, as run does with
    // fresh ones for each entry. False means that the text ended before the closing quote.
    bool readQuoted(std::string& out) {
        ++m_pos;  // opening quote
        while (!atEnd()) {
            char c = m_s[m_pos++];
            if (c == '"') return true;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (atEnd()) return false;
            char e = m_s[m_pos++];
            switch (e) {
                case 'n': out += '\n'; break;
                case 't': out += '\t'; break;
                case 'r': out += '\r'; break;
                case 'a': out += '\a'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'v': out += '\v'; break;
                case 'U':
                case 'u': {
                    std::uint32_t cp;
                    // Without any hex digit the escape is just its letter.
                    if (hexDigits(4, cp) == 0) {
                        out += e;
                        break;
                    }
                    // A surrogate pair written as two escapes.
                    if (cp >= 0xD800 && cp < 0xDC00 && m_s.substr(m_pos, 2).size() == 2 && m_s[m_pos] == '\\' &&
                        (m_s[m_pos + 1] == 'U' || m_s[m_pos + 1] == 'u')) {
                        // If the second escape is no low surrogate, m_pos goes back so that the
                        // main loop reads it on its own: \UD83D\U0041 gives U+FFFD and then A.
                        std::size_t save = m_pos;
                        m_pos += 2;
                        std::uint32_t lo;
                        if (hexDigits(4, lo) == 4 && lo >= 0xDC00 && lo < 0xE000)
                            cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
                        else
                            m_pos = save;
                    }
                    appendUtf8(out, cp);
                    break;
                }
                default:
                    if (e >= '0' && e <= '7') {
                        // One to three octal digits name a code point, not a raw byte: \101 is 8 *
                        // 8 + 1 = 65, an A, and \377 is U+00FF, two bytes in UTF-8.
                        std::uint32_t v = std::uint32_t(e - '0');
                        for (int k = 0; k < 2 && !atEnd() && m_s[m_pos] >= '0' && m_s[m_pos] <= '7'; ++k)
                            v = v * 8 + std::uint32_t(m_s[m_pos++] - '0');
                        appendUtf8(out, v);
                    } else {
                        out += e;  // \" \\ \' and any other character stand for themselves
                    }
            }
        }
        return false;
    }

    std::string_view m_s;
    std::size_t m_pos = 0;
};

// Guards the pointer g_table, not the table's content, which is const once it is published.
std::mutex g_tableMutex;
std::shared_ptr<const StringsTable> g_table;

// Never returns null: when loading fails the table is empty and *error says why.
std::shared_ptr<const StringsTable> tableFromBundle(const std::filesystem::path& bundleDir, std::string* error) {
    auto t = StringsTable::load(bundleDir / "Localizable.strings", error);
    return std::make_shared<const StringsTable>(t ? std::move(*t) : StringsTable());
}

// Loads under the lock, so threads that arrive together share one load. The mutex is not
// recursive, so nothing called while it is held may look up a localized string. A failed load
// leaves an empty table in place, which keeps it from being tried and reported again on each
// lookup.
std::shared_ptr<const StringsTable> currentTable() {
    std::lock_guard lock(g_tableMutex);
    if (!g_table) {
        const std::string path = Bundle::pathForResource("Localizable", "strings");
        std::string error;
        std::optional<StringsTable> t = path.empty() ? std::nullopt : StringsTable::load(path, &error);
        if (!path.empty() && !t) std::cerr << "Localizable.strings: " << error << "\n";
        g_table = std::make_shared<const StringsTable>(t ? std::move(*t) : StringsTable());
    }
    return g_table;
}

}  // namespace

std::optional<StringsTable> StringsTable::parse(std::string_view bytes, std::string* error) {
    std::string text = toUtf8(bytes);
    StringsTable table;
    // The parser looks into text, so text has to stay alive until run returns; the entries own
    // their strings.
    Parser parser(text);
    // Entries read before the error are discarded with the table.
    if (!parser.run(table.m_entries, error)) return std::nullopt;
    return table;
}

std::optional<StringsTable> StringsTable::load(const std::filesystem::path& path, std::string* error) {
    // At most 16 MiB; a larger file counts as unreadable.
    auto text = readTextFile(path, std::size_t(16) << 20);
    if (!text) {
        if (error) *error = "cannot read " + path.string();
        return std::nullopt;
    }
    return parse(*text, error);
}

// The pointer leads into this table, so the caller must keep the table alive while using it.
const std::string* StringsTable::find(std::string_view key) const {
    auto it = m_entries.find(key);
    return it == m_entries.end() ? nullptr : &it->second;
}

// A missing key comes back as its own text, while an entry with an empty value gives the empty
// string.
std::string StringsTable::lookup(std::string_view key) const {
    const std::string* v = find(key);
    return v ? *v : std::string(key);
}

std::shared_ptr<const StringsTable> defaultStringsTable() { return currentTable(); }

void setDefaultStringsTable(StringsTable table) {
    auto t = std::make_shared<const StringsTable>(std::move(table));
    std::lock_guard lock(g_tableMutex);
    g_table = std::move(t);
}

// The default table is replaced even on failure, by an empty one, after which lookups return their
// keys. load sets a text for each of its failures, so an empty why means success.
bool loadDefaultStringsTable(const std::filesystem::path& bundleDir, std::string* error) {
    std::string why;
    auto t = tableFromBundle(bundleDir, &why);
    const bool ok = why.empty();
    if (error) *error = why;
    std::lock_guard lock(g_tableMutex);
    g_table = std::move(t);
    return ok;
}

// The temporary shared_ptr holds the table until the result has been copied out, even if another
// thread replaces the default meanwhile.
std::string localizedString(std::string_view key) { return currentTable()->lookup(key); }

// --- formatting -------------------------------------------------------------------------

namespace {

std::string numberText(const FormatArg& a) {
    char buf[64];
    if (auto* i = std::get_if<std::int64_t>(&a)) std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(*i));
    else if (auto* u = std::get_if<std::uint64_t>(&a)) std::snprintf(buf, sizeof buf, "%llu", static_cast<unsigned long long>(*u));
    else if (auto* d = std::get_if<double>(&a)) std::snprintf(buf, sizeof buf, "%g", *d);
    else return std::get<std::string>(a);
    return buf;
}

// Measures first and then prints into a buffer of that size plus the terminator, so long output is
// not cut. The conversion must match the type of value exactly, which formatString ensures by
// choosing both together.
std::string runSnprintf(const std::string& conversion, auto value) {
    int n = std::snprintf(nullptr, 0, conversion.c_str(), value);
    if (n < 0) return std::string();
    std::string out(static_cast<std::size_t>(n) + 1, '\0');
    std::snprintf(out.data(), out.size(), conversion.c_str(), value);
    out.resize(static_cast<std::size_t>(n));
    return out;
}

}  // namespace

// Conversions without a position take the arguments in turn; "n$" picks one, counted from 1, and
// does not move that turn. With 3 and Ann, "%2$s has %1$d" gives "Ann has 3".
std::string formatString(std::string_view fmt, std::initializer_list<FormatArg> argList) {
    const FormatArg* args = argList.begin();
    const std::size_t argCount = argList.size();
    std::string out;
    std::size_t nextArg = 0;
    std::size_t i = 0;
    while (i < fmt.size()) {
        char c = fmt[i];
        if (c != '%') {
            out += c;
            ++i;
            continue;
        }
        const std::size_t start = i++;
        if (i < fmt.size() && fmt[i] == '%') {
            out += '%';
            ++i;
            continue;
        }
        auto digits = [&](std::size_t& v) {
            std::size_t n = 0;
            v = 0;
            while (i < fmt.size() && fmt[i] >= '0' && fmt[i] <= '9') {
                // Stops growing once it reaches 100000, so a long digit run cannot overflow; all
                // its digits are still consumed, and the value stays far above the 4096 limit.
                if (v < 100000) v = v * 10 + std::size_t(fmt[i] - '0');
                ++i;
                ++n;
            }
            return n;
        };
        // Position "n$".
        std::size_t position = 0;
        {
            // Digits are a position only if '$' follows. In "%05d" they are not, so i goes back
            // and they are read again as the flag 0 and the width 5.
            std::size_t save = i, v;
            if (digits(v) > 0 && i < fmt.size() && fmt[i] == '$' && v > 0) {
                position = v;
                ++i;
            } else {
                i = save;
            }
        }
        std::string flags;
        while (i < fmt.size() && (fmt[i] == '-' || fmt[i] == '+' || fmt[i] == ' ' || fmt[i] == '#' || fmt[i] == '0' || fmt[i] == '\''))
            flags += fmt[i++];
        std::size_t width = 0, precision = 0;
        bool hasWidth = digits(width) > 0, hasPrecision = false, bad = false;
        if (i < fmt.size() && fmt[i] == '*') bad = true;
        if (i < fmt.size() && fmt[i] == '.') {
            ++i;
            hasPrecision = true;
            if (i < fmt.size() && fmt[i] == '*') bad = true;
            digits(precision);
        }
        while (i < fmt.size() && std::string_view("hlqLzjt").find(fmt[i]) != std::string_view::npos) ++i;
        // The format ended inside a conversion: the unfinished piece is copied as it is.
        if (i >= fmt.size()) {
            out.append(fmt.substr(start));
            break;
        }
        const char conv = fmt[i++];
        const std::string_view original = fmt.substr(start, i - start);
        const std::size_t argIndex = position ? position - 1 : nextArg;
        if (!position) ++nextArg;
        // The refused conversion has already used its turn, so those after it keep their
        // arguments. The limits bound the padding a format can ask for.
        if (bad || argIndex >= argCount || width > 4096 || precision > 4096) {
            out.append(original);
            continue;
        }
        const FormatArg& a = args[argIndex];
        // The conversion is rebuilt without the length letters of the format, because the value
        // passed on is 64 bits wide or a double: "%05ld" with 42 runs as "%05lld" and gives 00042.
        std::string prefix = "%" + flags;
        if (hasWidth) prefix += std::to_string(width);
        if (hasPrecision) prefix += "." + std::to_string(precision);
        const bool isText = std::holds_alternative<std::string>(a);
        switch (conv) {
            case 'd':
            case 'i':
            case 'c':
            case 'u':
            case 'x':
            case 'X':
            case 'o': {
                if (isText || std::holds_alternative<double>(a)) {
                    out.append(original);
                    break;
                }
                // The bits pass unchanged through the unsigned type, so -1 prints as -1 with %d
                // and as ffffffffffffffff with %x.
                std::uint64_t raw = std::holds_alternative<std::int64_t>(a) ? std::uint64_t(std::get<std::int64_t>(a))
                                                                            : std::get<std::uint64_t>(a);
                if (conv == 'c') {
                    // Only the low byte counts: 321 is 256 + 65 and prints A.
                    out += runSnprintf(prefix + "c", int(static_cast<unsigned char>(raw)));
                } else if (conv == 'd' || conv == 'i') {
                    out += runSnprintf(prefix + "lld", static_cast<long long>(raw));
                } else {
                    out += runSnprintf(prefix + "ll" + conv, static_cast<unsigned long long>(raw));
                }
                break;
            }
            case 'f':
            case 'F':
            case 'e':
            case 'E':
            case 'g':
            case 'G':
            case 'a':
            case 'A': {
                if (isText) {
                    out.append(original);
                    break;
                }
                double v = std::holds_alternative<double>(a)          ? std::get<double>(a)
                           : std::holds_alternative<std::int64_t>(a) ? double(std::get<std::int64_t>(a))
                                                                      : double(std::get<std::uint64_t>(a));
                out += runSnprintf(prefix + conv, v);
                break;
            }
            case '@':
            case 's': {
                // Text conversions accept every argument type; a double appears as %g shows it,
                // with six significant digits.
                std::string text = numberText(a);
                // Precision cuts before width pads, both counted in bytes: "%-6.3s" with abcdef
                // gives abc and three spaces.
                if (hasPrecision && precision < text.size()) text.resize(precision);
                if (hasWidth && text.size() < width) {
                    std::string pad(width - text.size(), ' ');
                    text = flags.find('-') != std::string::npos ? text + pad : pad + text;
                }
                out += text;
                break;
            }
            default:  // %n and anything unknown
                out.append(original);
        }
    }
    return out;
}

}  // namespace plat
