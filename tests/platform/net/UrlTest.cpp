/*
 * Checks the address helpers from platform/net/Url.h through tables of literal inputs and expected
 * outputs, with no server or transfer involved. Parsed addresses feed the same-origin checks,
 * while loopback hosts, reference resolution and percent-encoding are tested on plain strings. The
 * tests share no state, so they can run in any order, and a new case is usually one more table
 * row.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/net/Url.h"

namespace {

// The parts are libcurl's: the host is the one a transfer would connect to.
TEST(WebAddress, PartsAreTheOnesATransferUses) {
    struct Case {
        const char* url;
        // When false, the address must be refused and the fields below are never compared.
        bool ok;
        const char *scheme, *host;
        int port;
        const char* path;
    };
    // Numeric hosts come back in dotted form: in 0x7f.1 the first part is 127 and the 1 fills the
    // other three bytes, and 2130706433 is 127 * 2^24 + 1, so both give 127.0.0.1. A # ends the
    // host, so an @ after it belongs to the fragment. User info before the host is refused, even
    // when empty.
    const Case cases[] = {
        {"https://api.example/rest?x=1", true, "https", "api.example", 443, "/rest"},
        {"HTTP://API.Example.COM", true, "http", "api.example.com", 80, "/"},
        {"http://[::1]:8080/x", true, "http", "[::1]", 8080, "/x"},
        {"http://0x7f.1/x", true, "http", "127.0.0.1", 80, "/x"},
        {"http://2130706433/x", true, "http", "127.0.0.1", 80, "/x"},
        {"https://evil.example#@allowed.example/", true, "https", "evil.example", 443, "/"},
        {"https://allowed.example@evil.example/", false, "", "", 0, ""},
        {"https://@evil.example/", false, "", "", 0, ""},
        {"https://a:b@evil.example/", false, "", "", 0, ""},
        {"https://", false, "", "", 0, ""},
        {"https://api.example:99999/", false, "", "", 0, ""},
        {"https://exa mple.example/", false, "", "", 0, ""},
        {"https://api.example/\r\nHost: evil", false, "", "", 0, ""},
        {"ftp://api.example/", false, "", "", 0, ""},
        {"file:///etc/passwd", false, "", "", 0, ""},
        {"api.example/rest", false, "", "", 0, ""},
        {"", false, "", "", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const std::optional<plat::WebAddress> a = plat::parseWebAddress(c.url);
        // ASSERT, because the lines below dereference the result.
        ASSERT_EQ(a.has_value(), c.ok);
        if (!a) continue;
        EXPECT_EQ(a->scheme, c.scheme);
        EXPECT_EQ(a->host, c.host);
        EXPECT_EQ(a->port, c.port);
        EXPECT_EQ(a->path, c.path);
    }
    // The explicit length carries the NUL and the text after it into the string; without it the
    // string would end at api.example and parse as a good address.
    EXPECT_FALSE(plat::parseWebAddress(std::string("https://api.example\0.evil/", 26)));

    for (const char* host : {"localhost", "127.0.0.1", "127.1.2.3", "[::1]"})
        EXPECT_TRUE(plat::isLoopbackHost(host)) << host;
    // Near misses: a name that merely starts with 127. or localhost is not loopback, nor is the
    // first address past 127.x.x.x.
    for (const char* host :
         {"127.0.0.1.evil.example", "127.evil", "128.0.0.1", "[::2]", "localhost.example", ""})
        EXPECT_FALSE(plat::isLoopbackHost(host)) << host;

    // Dereferences unchecked, so pass only addresses that parse.
    const auto origin = [](const char* url) { return *plat::parseWebAddress(url); };
    // Equal despite host case, a spelled-out default port, and a different path and query.
    EXPECT_TRUE(plat::isSameOrigin(origin("https://Api.example/a"), origin("https://api.example:443/b?c")));
    EXPECT_FALSE(plat::isSameOrigin(origin("https://api.example/a"), origin("http://api.example/a")));
    EXPECT_FALSE(plat::isSameOrigin(origin("https://api.example/a"), origin("https://api.example:444/a")));
    EXPECT_FALSE(plat::isSameOrigin(origin("https://api.example/a"), origin("https://api.example.evil/a")));
}

TEST(WebAddress, ReferencesResolveAgainstTheirPage) {
    struct Case {
        const char *base, *href, *resolved;
    };
    // A base without a trailing slash loses its last segment: ../c against /a/b starts from /a/,
    // goes up to / and gives /c.
    const Case cases[] = {
        {"https://example.com/a/b/", "c.htm", "https://example.com/a/b/c.htm"},
        {"https://example.com/a/b", "c.htm", "https://example.com/a/c.htm"},
        {"https://example.com/a/b/", "/d", "https://example.com/d"},
        {"https://example.com:8080/a/b", "../c?x=http://y", "https://example.com:8080/c?x=http://y"},
        {"https://example.com/a/", "http://other.example/", "http://other.example/"},
        {"https://example.com/a/", "mailto:anna@example.org", "mailto:anna@example.org"},
        {"file:///res dir/help/index.htm", "img.png", "file:///res dir/help/img.png"},
        {"file:///res dir/help/", "../x.css", "file:///res dir/x.css"},
        {"", "c.htm", "c.htm"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(plat::resolveAddress(c.base, c.href), c.resolved) << c.base << " + " << c.href;
}

TEST(PercentEncode, EscapesAllButUnreservedAndWhatIsKept) {
    struct Case {
        // A std::string, so that a row can hold a NUL byte.
        std::string text;
        const char* keep;
        const char* encoded;
    };
    // Escaping goes byte by byte, so a two-byte character gives two escapes and invalid UTF-8 is
    // still encoded. A % becomes %25 unless kept; the address set keeps it, so %41 passes through
    // unchanged.
    const Case cases[] = {
        {"AZaz09-._~", "", "AZaz09-._~"},
        {"a b&c=d/e?f#g%h+i@j", "", "a%20b%26c%3Dd%2Fe%3Ff%23g%25h%2Bi%40j"},
        {"anna@example.org", "@", "anna@example.org"},
        {"\xC3\xA9\xE2\x82\xAC", "", "%C3%A9%E2%82%AC"},
        {"\xFF\x80", "", "%FF%80"},
        {std::string("a\0b", 3), "", "a%00b"},
        {std::string("\0", 1), "", "%00"},
        {"\r\n\t\x7F", "", "%0D%0A%09%7F"},
        {"https://h.example/p a?lid=1&x=\"<>\\^`{|}\"%41", plat::kAddressCharacters,
         "https://h.example/p%20a?lid=1&x=%22%3C%3E%5C%5E%60%7B%7C%7D%22%41"},
        {"", "", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(plat::percentEncode(c.text, c.keep), c.encoded) << c.text;
}

}  // namespace
