#pragma once
// The credential store: secrets kept by the desktop's Secret Service (GNOME Keyring, KWallet,
// KeePassXC) through libsecret, one item per service and account. When the service cannot be
// reached or refuses, the call reports the failure; the secret is never kept anywhere else.
// Calls block while the service answers; they are made on the main thread.
#include <string>
#include <string_view>

namespace plat {

enum class CredentialStatus {
    Ok,        // done; for read, the secret is in the result
    NotFound,  // no item for this service and account
    Failed,    // the service failed or could not be reached; see error
};

// Callers must look at the result: a failed store or removal is not silent.
struct [[nodiscard]] CredentialResult {
    CredentialStatus status = CredentialStatus::Failed;
    std::string secret;  // read only
    std::string error;
    bool ok() const { return status == CredentialStatus::Ok; }
};

class CredentialStore {
public:
    explicit CredentialStore(std::string service);
    const std::string& service() const { return m_service; }

    CredentialResult read(std::string_view account) const;
    // Creates the item or replaces the secret of the existing one.
    CredentialResult store(std::string_view account, std::string_view secret);
    // Ok when an item was removed, NotFound when there was none.
    CredentialResult remove(std::string_view account);

private:
    std::string m_service;
};

}  // namespace plat
