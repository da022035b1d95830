/*
 * Reads, writes and removes secrets through libsecret's blocking calls, with the pair of service
 * and account as the key of an item. Each operation first refuses text that cannot be passed as a
 * C string, then makes its call and turns the outcome into a CredentialResult. Failures, its own
 * and libsecret's, end in failure(), so they carry a message. The only state kept is the service
 * name.
 */
#include "platform/keychain/CredentialStore.h"

#include <libsecret/secret.h>

namespace plat {
namespace {

// The entry with the null name ends the attribute list. With SECRET_SCHEMA_NONE libsecret matches
// the schema name as well as the attributes, so under a changed name items stored before would not
// be found.
const SecretSchema* schema() {
    static const SecretSchema s = {
        "org.ombrix.Credential",
        SECRET_SCHEMA_NONE,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &s;
}

// The service's attributes and secrets are UTF-8 text without NULs.
bool isText(std::string_view s) {
    // The texts reach libsecret as C strings, which end at the first NUL: "a\0b" would address the
    // item of "a".
    return s.find('\0') == std::string_view::npos && g_utf8_validate(s.data(), static_cast<gssize>(s.size()), nullptr);
}

CredentialResult failure(std::string message) {
    CredentialResult r;
    r.status = CredentialStatus::Failed;
    r.error = std::move(message);
    return r;
}

// Takes over error and frees it after copying its message, so callers must not use their pointer
// afterwards. A null error is allowed and gives "unknown error".
CredentialResult fromError(GError* error, const char* what) {
    std::string message = std::string(what) + ": " + (error && error->message ? error->message : "unknown error");
    g_clear_error(&error);
    return failure(std::move(message));
}

}  // namespace

CredentialStore::CredentialStore(std::string service) : m_service(std::move(service)) {}

CredentialResult CredentialStore::read(std::string_view account) const {
    if (!isText(m_service) || !isText(account)) return failure("service and account must be UTF-8 text");
    const std::string acc(account);
    GError* error = nullptr;
    gchar* secret = secret_password_lookup_nonpageable_sync(schema(), nullptr, &error, "service", m_service.c_str(),
                                                            "account", acc.c_str(), nullptr);
    if (error) {
        if (secret) secret_password_free(secret);
        return fromError(error, "cannot read the credential");
    }
    CredentialResult r;
    // No error and no secret means that no item matched.
    if (!secret) {
        r.status = CredentialStatus::NotFound;
        return r;
    }
    r.status = CredentialStatus::Ok;
    r.secret = secret;
    secret_password_free(secret);  // wipes the service's copy
    return r;
}

CredentialResult CredentialStore::store(std::string_view account, std::string_view secret) {
    if (!isText(m_service) || !isText(account)) return failure("service and account must be UTF-8 text");
    if (!isText(secret)) return failure("the secret must be UTF-8 text");
    const std::string acc(account), sec(secret);
    const std::string label = "Ombrix: " + m_service + " (" + acc + ")";
    GError* error = nullptr;
    gboolean done = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), sec.c_str(),
                                               nullptr, &error, "service", m_service.c_str(), "account", acc.c_str(),
                                               nullptr);
    if (error || !done) return fromError(error, "cannot store the credential");
    CredentialResult r;
    r.status = CredentialStatus::Ok;
    return r;
}

CredentialResult CredentialStore::remove(std::string_view account) {
    if (!isText(m_service) || !isText(account)) return failure("service and account must be UTF-8 text");
    const std::string acc(account);
    GError* error = nullptr;
    gboolean removed = secret_password_clear_sync(schema(), nullptr, &error, "service", m_service.c_str(), "account",
                                                  acc.c_str(), nullptr);
    // The call returns false both on an error and when nothing matched, so error has to be looked
    // at first.
    if (error) return fromError(error, "cannot remove the credential");
    CredentialResult r;
    r.status = removed ? CredentialStatus::Ok : CredentialStatus::NotFound;
    return r;
}

}  // namespace plat
