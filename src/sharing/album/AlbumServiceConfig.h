#pragma once
// Where the web photo album service lives and how the client talks to it. The values come from
// "AlbumService.json" in the bundle; a missing file or key keeps the default below.
#include <string>

namespace album {

struct AlbumServiceConfig {
    // Account login: a form post answered by "Auth=<token>" lines.
    std::string loginUrl = "https://www.google.com/accounts/ClientLogin";
    // Base of the user feeds: <feedBaseUrl>/user/<user id>[/album/<album name>].
    std::string feedBaseUrl = "https://picasaweb.google.com/data/feed/api";
    // The service name the login asks a token for.
    std::string loginServiceName = "lh2";
    // Appended with "@" to an account name that has none.
    std::string defaultAccountDomain = "gmail.com";
    std::string userAgent = "Kelvrin-iPhone Trevo Pro-1.0";
    // Logins and tokens go only over TLS. With this on, plain http is allowed as well when the
    // address is a loopback one (a local test service); never for any other host.
    bool allowInsecureLoopback = false;
    // A PEM file of authorities to trust instead of the system's (a private service); empty: system.
    std::string trustedCertificatesFile;
    // Time-outs: a transfer fails when no byte moves for this long; a listing (all its pages) or
    // a post (its login included) fails when it is not over by the deadline, however steadily
    // its bytes keep coming (0: none).
    double requestTimeoutSeconds = 120;
    double requestDeadlineSeconds = 600;
};

// The bundle's "AlbumService.json", over the defaults. A broken file gives the defaults and,
// when error is given, says why.
[[nodiscard]] AlbumServiceConfig loadAlbumServiceConfig(std::string* error = nullptr);
// Reads a configuration text over the defaults; false on a syntax error or a value of a wrong kind.
[[nodiscard]] bool parseAlbumServiceConfig(const std::string& json, AlbumServiceConfig* config,
                                           std::string* error = nullptr);

}  // namespace album
