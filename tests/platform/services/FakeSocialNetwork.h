/*
 * Test doubles that keep everything in memory: a vault with one optional secret, and a service
 * that queues calls and logins together with their completion callbacks. The code under test acts
 * first, then the test finds the record and runs its callback to play the service's answer.
 * Permission requests differ: they are granted on the spot. The scoped struct makes both doubles
 * the session defaults and withdraws them when it goes.
 */
#pragma once
// A social-network wire and token vault for tests: logins, calls and permission requests are
// recorded and answered by the test.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/RunLoop.h"
#include "platform/services/SocialNetwork.h"

namespace testsocial {

class MemoryTokenVault : public plat::SocialTokenVault {
public:
    std::optional<std::string> secret;
    plat::CredentialResult read() override {
        // Only an unset secret counts as not found; a stored empty string still reads as Ok, so a
        // test can plant a blank item.
        if (!secret) return {plat::CredentialStatus::NotFound, "", ""};
        return {plat::CredentialStatus::Ok, *secret, ""};
    }
    plat::CredentialResult store(const std::string& s) override {
        secret = s;
        return {plat::CredentialStatus::Ok, "", ""};
    }
    plat::CredentialResult remove() override {
        const bool had = secret.has_value();
        secret.reset();
        return {had ? plat::CredentialStatus::Ok : plat::CredentialStatus::NotFound, "", ""};
    }
};

class FakeSocialService : public plat::SocialNetworkService {
public:
    struct Call {
        std::string token, method;
        std::map<std::string, std::string> params;
        plat::ImagePtr picture;
        CallDone done;
    };
    std::vector<Call> calls;
    std::vector<LoginDone> logins;
    std::vector<std::string> permissions;

    void showLogin(const plat::SocialNetworkConfig&, LoginDone done) override { logins.push_back(std::move(done)); }
    std::shared_ptr<plat::SocialCall> call(const plat::SocialNetworkConfig&, const std::string& token,
                                           const std::string& method, const std::map<std::string, std::string>& params,
                                           const plat::ImagePtr& picture, CallDone done) override {
        // The returned handle has no link to this record, so cancelling through it leaves the
        // entry and its callback in place.
        calls.push_back({token, method, params, picture, std::move(done)});
        return std::make_shared<plat::SocialCall>();
    }
    void showPermission(const plat::SocialNetworkConfig&, const std::string& permission,
                        std::function<void(bool, const plat::SocialError&)> done) override {
        permissions.push_back(permission);
        // The answer arrives before showPermission returns, so the caller must be ready for it by
        // then.
        done(true, {});
    }
    // Searches from the newest call back and gives nullptr if none matches. The pointer goes into
    // the vector, so a later call() may invalidate it.
    const Call* lastCall(const std::string& method) const {
        for (auto it = calls.rbegin(); it != calls.rend(); ++it)
            if (it->method == method) return &*it;
        return nullptr;
    }
};

// Installs the fakes for every session made while it lives.
struct ScopedFakeSocialNetwork {
    std::shared_ptr<FakeSocialService> service = std::make_shared<FakeSocialService>();
    std::shared_ptr<MemoryTokenVault> vault = std::make_shared<MemoryTokenVault>();
    ScopedFakeSocialNetwork() { plat::SocialSession::setDefaults(service, vault); }
    // Recorded answers hold their requests, which hold the session holding this service.
    ~ScopedFakeSocialNetwork() {
        plat::SocialSession::setDefaults(nullptr, nullptr);
        service->calls.clear();
        service->logins.clear();
    }
};

}  // namespace testsocial
