/*
 * Runs CredentialStore's store, read and remove against a real Secret Service, and once with no
 * service reachable. Environment variables decide which half runs: the fixture skips its tests
 * unless one is set, and the last test checks another itself. Tests in the fixture may share one
 * keyring, so each uses service names of its own to stay clear of the others' items.
 */
#include "platform/keychain/CredentialStore.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

using plat::CredentialStatus;
using plat::CredentialStore;

// Only the exact text "1" counts, so unset, empty, "0" and "true" all mean no. The null check
// comes first because a std::string must not be built from a null pointer.
bool envSet(const char* name) {
    const char* v = ::getenv(name);
    return v && std::string(v) == "1";
}

// These tests write to the Secret Service of the session they run in, so they only run inside
// with-secret-service.sh (CTest starts them that way), never against a user's own keyring.
class CredentialStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping in SetUp keeps the test body from running, so no store is touched.
        if (!envSet("OMBRIX_TEST_SECRET_SERVICE")) GTEST_SKIP() << "run through ctest (with-secret-service.sh)";
    }
};

TEST_F(CredentialStoreTest, StoreReadReplaceRemove) {
    CredentialStore store("org.ombrix.test.album");
    // Needs a keyring without this item. The removal at the end restores that state, so the test
    // can run again in the same session.
    EXPECT_EQ(store.read("someone@example.com").status, CredentialStatus::NotFound);

    auto r = store.store("someone@example.com", "first secret");
    ASSERT_TRUE(r.ok()) << r.error;
    auto got = store.read("someone@example.com");
    ASSERT_TRUE(got.ok()) << got.error;
    EXPECT_EQ(got.secret, "first secret");

    ASSERT_TRUE(store.store("someone@example.com", "second secret").ok());  // replaces, one item
    EXPECT_EQ(store.read("someone@example.com").secret, "second secret");

    EXPECT_EQ(store.remove("someone@example.com").status, CredentialStatus::Ok);
    EXPECT_EQ(store.read("someone@example.com").status, CredentialStatus::NotFound);
    // Had the second store added an item beside the first, one would be left here and this would
    // not be NotFound.
    EXPECT_EQ(store.remove("someone@example.com").status, CredentialStatus::NotFound);
}

TEST_F(CredentialStoreTest, ItemsAreKeptApartByServiceAndAccount) {
    CredentialStore a("org.ombrix.test.a"), b("org.ombrix.test.b");
    struct Item { CredentialStore* store; const char* account; const char* secret; };
    const Item items[] = {{&a, "x", "a-x"}, {&a, "y", "a-y"}, {&b, "x", "b-x"}, {&b, "", "b-empty-account"},
                          {&a, "ünïcødé", "pässwörd ✓"}, {&b, "long", "0123456789abcdef0123456789abcdef0123456789"}};
    // Everything is stored before anything is read, so a clash shows up: if the service name were
    // ignored, b's "x" would overwrite a's, and reading a's "x" would give "b-x".
    for (const auto& i : items) ASSERT_TRUE(i.store->store(i.account, i.secret).ok()) << i.account;
    for (const auto& i : items) EXPECT_EQ(i.store->read(i.account).secret, i.secret) << i.account;
    ASSERT_TRUE(a.remove("x").ok());
    EXPECT_EQ(a.read("x").status, CredentialStatus::NotFound);
    EXPECT_EQ(b.read("x").secret, "b-x");
    ASSERT_TRUE(a.store("y", "").ok());  // an empty secret is a secret
    auto empty = a.read("y");
    // The status is what tells an empty secret from a missing one.
    EXPECT_TRUE(empty.ok());
    EXPECT_EQ(empty.secret, "");
}

TEST_F(CredentialStoreTest, TextThatTheServiceCannotHoldIsRefused) {
    CredentialStore store("org.ombrix.test.bad");
    // The explicit length of 10 carries the NUL into the string; without it the text would end at
    // "nul" and be perfectly storable.
    EXPECT_EQ(store.store("acc", std::string("nul\0inside", 10)).status, CredentialStatus::Failed);
    EXPECT_EQ(store.store("acc", "\xff\xfe not utf-8").status, CredentialStatus::Failed);
    EXPECT_EQ(store.store(std::string("a\0b", 3), "s").status, CredentialStatus::Failed);
    EXPECT_EQ(store.read("acc").status, CredentialStatus::NotFound);  // nothing was stored
}

// The keyring on disk is encrypted: the secret appears in no file of the session's home.
TEST_F(CredentialStoreTest, SecretIsNotWrittenInTheClear) {
    const std::string secret = "clear-text-canary-5f3a9";
    CredentialStore store("org.ombrix.test.canary");
    ASSERT_TRUE(store.store("acc", secret).ok());
    const char* home = ::getenv("HOME");
    ASSERT_TRUE(home);
    int files = 0;
    // Without this option, a folder that may not be opened would end the walk with an exception.
    for (auto& e : std::filesystem::recursive_directory_iterator(home, std::filesystem::directory_options::skip_permission_denied)) {
        // Passes over folders, sockets and pipes; opening a pipe for reading could block the test.
        if (!e.is_regular_file()) continue;
        ++files;
        std::ifstream in(e.path(), std::ios::binary);
        // Reads the whole file as raw bytes, so the search also works past NULs and line ends in
        // binary files.
        std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(content.find(secret), std::string::npos) << e.path();
    }
    // With no files the loop would check nothing and still pass.
    EXPECT_GT(files, 0);  // the keyring file exists
}

// Run by the second CTest entry with the session bus pointing nowhere.
TEST(CredentialStoreWithoutService, EveryCallReportsTheFailure) {
    // As a plain TEST this bypasses the fixture's SetUp, which would demand the other variable.
    if (!envSet("OMBRIX_TEST_NO_SECRET_SERVICE")) GTEST_SKIP() << "run through ctest";
    CredentialStore store("org.ombrix.test.none");
    auto w = store.store("acc", "secret");
    EXPECT_EQ(w.status, CredentialStatus::Failed);
    EXPECT_FALSE(w.error.empty());
    // The closing quote is part of the search because the bare word may well occur in an ordinary
    // message about the service.
    EXPECT_EQ(w.error.find("secret\""), std::string::npos);
    auto r = store.read("acc");
    // Failed rather than NotFound lets a caller tell an unreachable service from an absent item.
    EXPECT_EQ(r.status, CredentialStatus::Failed);
    EXPECT_TRUE(r.secret.empty());
    EXPECT_EQ(store.remove("acc").status, CredentialStatus::Failed);
}

}  // namespace
