// The photo album service's answers and settings: Atom feeds and entries (a refused document
// gives an error and nothing else; an entry the client writes reads back with its texts, and is
// well-formed whatever bytes its texts hold) and the service's JSON settings (a refused text
// leaves the settings as they were).
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "sharing/album/AlbumServiceConfig.h"
#include "sharing/album/AtomFeed.h"

namespace {

bool sameConfig(const album::AlbumServiceConfig& a, const album::AlbumServiceConfig& b) {
    return a.loginUrl == b.loginUrl && a.feedBaseUrl == b.feedBaseUrl && a.loginServiceName == b.loginServiceName &&
           a.defaultAccountDomain == b.defaultAccountDomain && a.userAgent == b.userAgent &&
           a.allowInsecureLoopback == b.allowInsecureLoopback && a.trustedCertificatesFile == b.trustedCertificatesFile &&
           a.requestTimeoutSeconds == b.requestTimeoutSeconds && a.requestDeadlineSeconds == b.requestDeadlineSeconds;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string error;
    if (auto feed = album::parseAtomFeed(text, &error)) {
        feed->nextLink();
        feed->postLink();
        for (const auto& entry : feed->entries) entry.feedLink();
    } else {
        FUZZ_CHECK(!error.empty());
    }
    error.clear();
    if (auto entry = album::parseAtomEntry(text, &error)) {
        // The client's own album entry with the texts read reads back with the same texts.
        const std::string written = album::albumEntryXml(entry->title, entry->summary, entry->access);
        auto back = album::parseAtomEntry(written, &error);
        FUZZ_CHECK(back);
        FUZZ_CHECK(back->title == entry->title && back->summary == entry->summary && back->access == entry->access);
    } else {
        FUZZ_CHECK(!error.empty());
    }
    // Any bytes as the texts of a posted entry still give a well-formed entry.
    if (size <= 65536) FUZZ_CHECK(album::parseAtomEntry(album::albumEntryXml(text, text, text)));

    album::AlbumServiceConfig config;
    const album::AlbumServiceConfig defaults;
    if (!album::parseAlbumServiceConfig(std::string(text), &config, &error)) FUZZ_CHECK(sameConfig(config, defaults));
    else FUZZ_CHECK(config.requestTimeoutSeconds >= 0 && config.requestDeadlineSeconds >= 0);  // 0: none
    return 0;
}
