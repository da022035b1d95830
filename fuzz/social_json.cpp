// The social network's JSON settings: a refused text leaves the settings as they were; accepted
// settings give a positive time-out, and the address check answers for any address they hold.
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "platform/services/SocialNetwork.h"

namespace {

bool sameConfig(const plat::SocialNetworkConfig& a, const plat::SocialNetworkConfig& b) {
    return a.apiKey == b.apiKey && a.apiSecret == b.apiSecret && a.restUrl == b.restUrl && a.loginUrl == b.loginUrl &&
           a.permissionUrl == b.permissionUrl && a.allowInsecureLoopback == b.allowInsecureLoopback &&
           a.trustedCertificatesFile == b.trustedCertificatesFile && a.requestTimeoutSeconds == b.requestTimeoutSeconds;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    plat::SocialNetworkConfig config;
    const plat::SocialNetworkConfig defaults;
    std::string error;
    if (!plat::parseSocialNetworkConfig(text, &config, &error)) {
        FUZZ_CHECK(!error.empty());
        FUZZ_CHECK(sameConfig(config, defaults));
        return 0;
    }
    FUZZ_CHECK(config.requestTimeoutSeconds > 0);
    for (const std::string* url : {&config.restUrl, &config.loginUrl, &config.permissionUrl, &config.apiKey})
        plat::isAllowedSocialAddress(config, *url);
    return 0;
}
