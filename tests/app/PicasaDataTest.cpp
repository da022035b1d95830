// The album account record through the keyed archive.
#include "app/settings/PicasaData.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// What a "PicasaData" record of an archive holds under its two keys.
struct PicasaDataKeys {
    // The name matches the first one a "PicasaData" record archives, so the tests can decode the
    // same bytes as this probe or as the real class.
    static const char* archiveClassName() { return "PicasaData"; }
    void initWithCoder(plat::KeyedUnarchiver& c) {
        // Presence is recorded instead of the text, which lets a test tell an absent password from
        // one that was archived empty.
        account = c.containsValueForKey("PicasaAccount");
        password = c.containsValueForKey("PicasaPassword");
    }
    bool account = false, password = false;
};

// A record that also carries a password, as another writer may have archived it.
struct RecordWithPassword : plat::Archivable {
    // Takes the place of a real record: the list starts with the class name that PicasaData is
    // decoded by, followed by its base class.
    std::vector<std::string> archiveClassNames() const override { return {"PicasaData", "NSObject"}; }
    void encodeWithCoder(plat::KeyedArchiver& c) const override {
        c.encodeString(std::string("someone@example.com"), "PicasaAccount");
        c.encodeString(std::string("s3cret"), "PicasaPassword");
    }
};

std::vector<std::uint8_t> archived(const plat::Archivable& record) {
    plat::KeyedArchiver archiver;
    archiver.encodeObject(&record, "Data");
    return archiver.finishEncoding();
}

template <class T>
std::shared_ptr<T> unarchived(const std::vector<std::uint8_t>& bytes) {
    auto u = plat::KeyedUnarchiver::open(bytes);
    // Bytes that do not open as an archive and a decode that failed both end in a null pointer, so
    // the callers need a single ASSERT_TRUE.
    if (!u) return nullptr;
    auto record = u->decodeObject<T>("Data");
    u->finishDecoding();
    // Asked after finishDecoding, so a failure at any step before this discards the record.
    return u->failed() ? nullptr : record;
}

TEST(PicasaData, RoundTripKeepsTheAccountAndNeverArchivesThePassword) {
    PicasaData fresh;
    EXPECT_EQ(fresh.m_pPicasaAccount, "");
    EXPECT_EQ(fresh.m_pPicasaPassword, "");

    PicasaData record;
    record.m_pPicasaAccount = "someone@example.com";
    record.m_pPicasaPassword = "s3cret";
    const std::vector<std::uint8_t> bytes = archived(record);
    ASSERT_FALSE(bytes.empty());
    // An empty password after the round trip would prove little, since a fresh record has one too.
    // The probe shows that the key itself is missing from the bytes.
    const auto keys = unarchived<PicasaDataKeys>(bytes);
    ASSERT_TRUE(keys);
    EXPECT_TRUE(keys->account);
    EXPECT_FALSE(keys->password);
    const auto back = unarchived<PicasaData>(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->m_pPicasaAccount, "someone@example.com");
    EXPECT_EQ(back->m_pPicasaPassword, "");

    // Reading takes both keys when an archive holds them.
    const auto both = unarchived<PicasaData>(archived(RecordWithPassword{}));
    ASSERT_TRUE(both);
    EXPECT_EQ(both->m_pPicasaAccount, "someone@example.com");
    EXPECT_EQ(both->m_pPicasaPassword, "s3cret");
}

}  // namespace
