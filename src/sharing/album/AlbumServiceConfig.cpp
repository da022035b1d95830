/*
 * Lays the settings found in a JSON text over the values an AlbumServiceConfig already holds.
 * Loading starts from the defaults, looks up the bundled resource, reads it and hands its text to
 * the parser. The parser works on a copy and stores it back only once the known keys have passed,
 * so a caller gets either the full set of overrides or the values it began with. Keys the parser
 * does not know are ignored.
 */
#include "sharing/album/AlbumServiceConfig.h"

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/base/Bundle.h"
#include "platform/base/Files.h"

namespace album {

bool parseAlbumServiceConfig(const std::string& json, AlbumServiceConfig* config, std::string* error) {
    nlohmann::json j = nlohmann::json::parse(json, nullptr, false);
    if (j.is_discarded() || !j.is_object()) {
        if (error) *error = "the album service settings are not a JSON object";
        return false;
    }
    AlbumServiceConfig c = *config;
    // An absent key succeeds and leaves the field alone; a present value that is not a string,
    // null included, fails.
    auto text = [&](const char* key, std::string* out) {
        auto it = j.find(key);
        if (it == j.end()) return true;
        if (!it->is_string()) return false;
        *out = it->get<std::string>();
        return true;
    };
    bool ok = text("loginUrl", &c.loginUrl) && text("feedBaseUrl", &c.feedBaseUrl) &&
              text("loginServiceName", &c.loginServiceName) && text("defaultAccountDomain", &c.defaultAccountDomain) &&
              text("userAgent", &c.userAgent) && text("trustedCertificatesFile", &c.trustedCertificatesFile);
    // Testing ok first keeps an earlier failure from being overwritten by a good value here.
    if (auto it = j.find("allowInsecureLoopback"); ok && it != j.end()) {
        ok = it->is_boolean();
        if (ok) c.allowInsecureLoopback = it->get<bool>();
    }
    for (auto [key, out] : {std::pair{"requestTimeoutSeconds", &c.requestTimeoutSeconds},
                            std::pair{"requestDeadlineSeconds", &c.requestDeadlineSeconds}}) {
        if (auto it = j.find(key); ok && it != j.end()) {
            // Zero passes, as does a whole number such as 120; -1 or a quoted "120" rejects the
            // entire text.
            ok = it->is_number() && it->get<double>() >= 0;
            if (ok) *out = it->get<double>();
        }
    }
    if (!ok) {
        if (error) *error = "an album service setting has a value of the wrong kind";
        return false;
    }
    *config = c;
    return true;
}

AlbumServiceConfig loadAlbumServiceConfig(std::string* error) {
    AlbumServiceConfig config;
    const std::string path = plat::Bundle::pathForResource("AlbumService", "json");
    // Having no bundled file is a normal case, so error is left untouched.
    if (path.empty()) return config;
    std::optional<std::string> text = plat::readTextFile(path);
    if (!text) {
        if (error) *error = "the album service settings cannot be read";
        return config;
    }
    // A file that cannot be parsed leaves the defaults; *error says why.
    (void)parseAlbumServiceConfig(*text, &config, error);
    return config;
}

}  // namespace album
