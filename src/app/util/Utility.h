#pragma once
// Stand-alone helpers: free memory and Base64.
#include <cstddef>
#include <cstdint>
#include <string>

// Free memory in megabytes (MemFree of /proc/meminfo, read in 64 bits); 2147483647.0 when it cannot be read.
double availableMemory();
// The same from a meminfo text, for tests.
double availableMemoryFromMeminfo(const std::string& meminfo);

class utiliy {
public:
    // RFC 4648 Base64 with "=" padding; a newline after every lineLength characters (rounded up to
    // whole groups of four) when lineLength is not 0, also after the last group.
    static std::string base64EncodingWithLineLength(unsigned lineLength, const std::uint8_t* data, std::size_t size);
};
