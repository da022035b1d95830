/*
 * Reads free memory from the kernel's meminfo text, encodes bytes as Base64 and searches text
 * without regard to case. The functions keep nothing between calls.
 */
#include "app/util/Utility.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

namespace {
constexpr char encodingTable[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr double kUnknownMemory = 2147483647.0;
}  // namespace

// The first line starting with "MemFree:" decides the result; without such a line, or without
// digits in it, the unknown value is returned.
double availableMemoryFromMeminfo(const std::string& meminfo) {
    std::istringstream in(meminfo);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("MemFree:", 0) != 0) continue;
        // "MemFree:   12345678 kB"; the count is read in 64 bits.
        std::uint64_t kb = 0;
        bool digits = false;
        for (char c : line.substr(8)) {
            if (c >= '0' && c <= '9') {
                // Checked before the multiplication, with room left for a digit of 9, so the count
                // cannot wrap round to a small number.
                if (kb > (UINT64_MAX - 9) / 10) return kUnknownMemory;
                kb = kb * 10 + std::uint64_t(c - '0');
                digits = true;
            } else if (digits) {
                break;
            }
        }
        // The count is in kB: 12345678 / 1024 gives about 12056.3 megabytes.
        return digits ? double(kb) / 1024.0 : kUnknownMemory;
    }
    return kUnknownMemory;
}

double availableMemory() {
    std::ifstream in("/proc/meminfo");
    if (!in) return kUnknownMemory;
    std::ostringstream ss;
    ss << in.rdbuf();
    return availableMemoryFromMeminfo(ss.str());
}

std::string utiliy::base64EncodingWithLineLength(unsigned lineLength, const std::uint8_t* data, std::size_t size) {
    std::string out;
    out.reserve(size * 4 / 3 + 4 + (lineLength ? size / lineLength + 1 : 0));
    unsigned lineCount = 0;
    for (std::size_t i = 0; i < size; i += 3) {
        std::size_t n = size - i < 3 ? size - i : 3;
        // Up to three bytes fill 24 bits from the top, and missing ones stay zero. The single byte
        // 0x4D gives the six-bit values 19 and 16, so "TQ==".
        std::uint32_t g = std::uint32_t(data[i]) << 16;
        if (n > 1) g |= std::uint32_t(data[i + 1]) << 8;
        if (n > 2) g |= data[i + 2];
        out += encodingTable[(g >> 18) & 63];
        out += encodingTable[(g >> 12) & 63];
        out += n > 1 ? encodingTable[(g >> 6) & 63] : '=';
        out += n > 2 ? encodingTable[g & 63] : '=';
        lineCount += 4;
        // The count grows by whole groups, so a line length of 5 breaks after 8 characters.
        if (lineLength != 0 && lineCount >= lineLength) {
            out += '\n';
            lineCount = 0;
        }
    }
    return out;
}

bool containsNoCase(std::string_view text, std::string_view needle) {
    if (needle.empty()) return true;
    auto it = std::search(text.begin(), text.end(), needle.begin(), needle.end(), [](char a, char b) {
        // tolower is undefined for negative values other than EOF, which a plain char of 128 or
        // more can be, hence the casts.
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    });
    return it != text.end();
}
