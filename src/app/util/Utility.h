#pragma once
// Stand-alone helpers: free memory, Base64, case-blind text search.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Free memory in megabytes (MemFree of /proc/meminfo, read in 64 bits); 2147483647.0 when it cannot be read.
double availableMemory();
// The same from a meminfo text, for tests.
double availableMemoryFromMeminfo(const std::string& meminfo);

// Whether needle occurs in text, ASCII letters compared without case; an empty needle always does.
bool containsNoCase(std::string_view text, std::string_view needle);

class utiliy {
public:
    // RFC 4648 Base64 with "=" padding; a newline after every lineLength characters (rounded up to
    // whole groups of four) when lineLength is not 0, also after the last group.
    static std::string base64EncodingWithLineLength(unsigned lineLength, const std::uint8_t* data, std::size_t size);
};
