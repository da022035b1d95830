#pragma once
// Addresses: libcurl's URL parser splits and joins them, so the host the program checks is the
// host a transfer goes to; GLib's escaper percent-encodes text for them. Any thread.
#include <optional>
#include <string>
#include <string_view>

namespace plat {

struct WebAddress {
    std::string scheme;  // "http" or "https"
    std::string host;    // lower case; an IPv6 address in its brackets, "[::1]"
    int port = 0;        // the one given, else the scheme's own
    std::string path;    // as written, "/" at least
};

// An absolute http or https address as libcurl reads it; nothing for any other address, and
// for one with user information ("name@host"), which can make an address look like another
// host's. IPv4 hosts come in dotted decimal whatever their spelling ("0x7f.1" is 127.0.0.1).
std::optional<WebAddress> parseWebAddress(std::string_view url);

// localhost, 127.0.0.0/8 and [::1], as parseWebAddress gives hosts.
bool isLoopbackHost(std::string_view host);

// Scheme, host and port the same: the addresses reach the same server.
bool isSameOrigin(const WebAddress& a, const WebAddress& b);

// The path of a file address, as written ("file:///folder/a page.htm" gives "/folder/a page.htm");
// nothing for any other address, and for a file address naming another host.
std::optional<std::string> fileAddressPath(std::string_view url);

// The address href names when read on the page at base (RFC 3986 reference resolution); href
// itself when it is absolute ("scheme:..."), when base is empty, or when the two make no address.
std::string resolveAddress(std::string_view base, std::string_view href);

// Percent-encodes every byte but the unreserved characters (letters, digits, "-._~") and those
// in keep, as "%XX" with upper-case hex digits; UTF-8 text becomes its escaped bytes.
std::string percentEncode(std::string_view text, const char* keep = "");

// What may stand unescaped in a whole address: the unreserved and reserved characters and "%"
// (an address already escaped stays as it is).
inline constexpr const char* kAddressCharacters = "!$&'()*+,;=:/?#[]@%";

}  // namespace plat
