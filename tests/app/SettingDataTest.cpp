/*
 * Runs the settings helper against a real Setting.plist in a temporary directory and an in-memory
 * credential store that can be told to fail. Most tests lay down a file, construct a helper, which
 * loads the file at once, and then look at three places: the helper's values, the bytes on disk
 * and the store's item. A further helper on the same directory and store plays the next program
 * start. The rule behind many checks is that the album password belongs in the store, and stays in
 * the file just while an old file's password waits for a store that refuses it.
 */
#include <gtest/gtest.h>
#include <plist/plist.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <fstream>
#include <cstdlib>
#include <iterator>

#include "app/settings/SettingData.h"

namespace fs = std::filesystem;

namespace {

// A credential store held in memory. The tests share one instance among successive helpers, so its
// item outlives a helper as a real store's item outlives a run. While failing is set, read, store
// and remove return Failed and leave the item as it was.
class FakeVault : public PasswordVault {
public:
    bool failing = false;
    std::optional<std::string> item;
    int stores = 0;
    plat::CredentialResult read() override {
        if (failing) return {plat::CredentialStatus::Failed, "", "down"};
        // An absent item is reported apart from a failure; the two statuses let the helper tell
        // "no password" from "store down".
        if (!item) return {plat::CredentialStatus::NotFound, "", ""};
        return {plat::CredentialStatus::Ok, *item, ""};
    }
    plat::CredentialResult store(const std::string& pw) override {
        ++stores;
        if (failing) return {plat::CredentialStatus::Failed, "", "down"};
        item = pw;
        return {plat::CredentialStatus::Ok, "", ""};
    }
    plat::CredentialResult remove() override {
        if (failing) return {plat::CredentialStatus::Failed, "", "down"};
        // Taken before the reset, which would lose the answer. Removing an absent item gives
        // NotFound, and the helper is expected to count that as a successful clearing.
        bool had = item.has_value();
        item.reset();
        return {had ? plat::CredentialStatus::Ok : plat::CredentialStatus::NotFound, "", ""};
    }
};

// The tree as a binary property list; the tree is freed.
std::vector<std::uint8_t> binaryAndFree(plist_t root) {
    char* bin = nullptr;
    uint32_t len = 0;
    plist_to_bin(root, &bin, &len);
    // The library allocated the buffer, so the bytes are copied out before it is released.
    std::vector<std::uint8_t> out(bin, bin + len);
    free(bin);
    // Frees the whole tree, as a container owns the nodes put into it. Callers must not touch the
    // root or any node below it afterwards.
    plist_free(root);
    return out;
}

// A settings file laid out as the phone platform's keyed archiver writes it, built key by key.
std::vector<std::uint8_t> phoneArchive(bool notFirst, const char* account, const char* password, float tone) {
    // The object table is laid out by hand, and the UIDs below are positions in it: 0 is "$null",
    // 1 the record, 2 the account name. With a password, 3 is the password and 4 the class;
    // without one, the class moves up to 3.
    plist_t root = plist_new_dict();
    plist_dict_set_item(root, "$archiver", plist_new_string("NSKeyedArchiver"));
    plist_dict_set_item(root, "$version", plist_new_uint(100000));
    plist_t top = plist_new_dict();
    // The root entry refers to the record by its place in the table, right after "$null".
    plist_dict_set_item(top, "Data", plist_new_uid(1));
    plist_dict_set_item(root, "$top", top);
    plist_t objects = plist_new_array();
    plist_array_append_item(objects, plist_new_string("$null"));
    plist_t rec = plist_new_dict();
    // Must follow the append order further down: the class comes last, so its index depends on
    // whether a password stands before it.
    plist_dict_set_item(rec, "$class", plist_new_uid(password ? 4 : 3));
    plist_dict_set_item(rec, "Not First access", plist_new_bool(notFirst));
    plist_dict_set_item(rec, "Upload Size", plist_new_uint(1));
    plist_dict_set_item(rec, "Filter_Type", plist_new_uint(7));
    plist_dict_set_item(rec, "Picasa_ID", plist_new_uid(2));
    // Without a password the key is left out altogether, as in a file whose password has already
    // moved to the store.
    if (password) plist_dict_set_item(rec, "Picasa_PW", plist_new_uid(3));
    plist_dict_set_item(rec, "Beauty_Skin_Smooth", plist_new_real(0.6));
    // Stored as a double, while the settings are floats; the reading test therefore compares with
    // float(-1.0 / 3).
    plist_dict_set_item(rec, "Beauty_Big_Eye", plist_new_real(-1.0 / 3));
    plist_dict_set_item(rec, "Beauty_Thin_Face", plist_new_real(0));
    plist_dict_set_item(rec, "Skin_Tone", plist_new_real(tone));
    plist_dict_set_item(rec, "Flash_Strength", plist_new_uint(2));
    plist_array_append_item(objects, rec);
    // Appending in this order gives the account index 2 and the password index 3, the numbers
    // already written into the record.
    plist_array_append_item(objects, plist_new_string(account));
    if (password) plist_array_append_item(objects, plist_new_string(password));
    plist_t cls = plist_new_dict();
    plist_dict_set_item(cls, "$classname", plist_new_string("CSettingDataCoder"));
    plist_t classes = plist_new_array();
    plist_array_append_item(classes, plist_new_string("CSettingDataCoder"));
    plist_array_append_item(classes, plist_new_string("NSObject"));
    plist_dict_set_item(cls, "$classes", classes);
    plist_array_append_item(objects, cls);
    // Hands the finished table to the root, so freeing the root releases the record, the texts and
    // the class entry too.
    plist_dict_set_item(root, "$objects", objects);
    return binaryAndFree(root);
}

// A file the store cannot use, and what the store keeps of its account name.
struct UnusableFile {
    std::string what;
    std::vector<std::uint8_t> bytes;
    // Empty when nothing of the record can be recovered; "album-user" for the wrongly typed
    // record, whose name is still readable.
    std::string account;
};

// A file that cannot be opened gives an empty text rather than an error, so the fixture test
// asserts that its original is not empty before using it.
std::string fileText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Gives each test its own directory and an empty credential store, so that no setting or password
// carries over from one test to the next.
class SettingDataTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process number and the test name keep tests running in parallel out of each other's
        // files.
        dir = fs::temp_directory_path() / ("ombrix-settings-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A directory left by an aborted run with the same process number would otherwise pass for
        // an earlier start of the program.
        fs::remove_all(dir);
        fs::create_directories(dir);
        vault = std::make_shared<FakeVault>();
    }
    void TearDown() override { fs::remove_all(dir); }
    void writeFixture(const std::vector<std::uint8_t>& bytes) {
        // The stream is a temporary: it closes at the end of the statement, so the bytes are on
        // disk before a helper is constructed. An existing file is replaced.
        std::ofstream(dir / "Setting.plist", std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                                     std::streamsize(bytes.size()));
    }
    void expectEachReadsAsNoFile(const std::vector<UnusableFile>& cases);
    fs::path dir;
    std::shared_ptr<FakeVault> vault;
};

}  // namespace

// With no file present, constructing the helper is enough to create one. The inner scope ends the
// first helper before the second is made, so the second can know the changed values from the disk
// alone.
TEST_F(SettingDataTest, FirstLaunchWritesTheDefaults) {
    {
        CSettingDataHelper s(vault, dir);
        EXPECT_EQ(s.getIntData(kSettingUploadSize), 1u);
        EXPECT_EQ(s.getIntData(kSettingFlashStrength), 1u);
        EXPECT_EQ(s.getObjectData(kSettingPicasaPW), "");
        EXPECT_FALSE(s.getBoolData(kSettingFilterType));
        // The mask drops special bits and compares the nine access bits: read and write for the
        // owner, nothing for group or others.
        EXPECT_EQ(fs::status(dir / "Setting.plist").permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_TRUE(s.setFloatData(kSettingSkinTone, -50));
        // An index the call does not know: nothing changes, the file is written.
        EXPECT_TRUE(s.setIntData(7, 99));
        // Flash strength read 1 as an integer above, yet the float getter gives 0 for it: it does
        // not convert an integer setting.
        EXPECT_FLOAT_EQ(s.getFloatData(kSettingFlashStrength), 0.0f);
        EXPECT_TRUE(s.setObjectData(kSettingPicasaID, "someone"));
    }
    CSettingDataHelper again(vault, dir);
    EXPECT_EQ(again.getFloatData(kSettingSkinTone), -50.0f);
    EXPECT_EQ(again.getObjectData(kSettingPicasaID), "someone");
    // Shows that the 99 sent to the unknown index did not end up in the filter type on disk.
    EXPECT_EQ(again.getIntData(kSettingFilterType), 0u);
}

TEST_F(SettingDataTest, ReadsThePhoneArchiverFileAndMovesThePasswordIntoTheStore) {
    // The third argument puts a plain password into the file, which starts the migration when the
    // helper loads it.
    writeFixture(phoneArchive(true, "album-user", "s3cret!", -50));
    CSettingDataHelper s(vault, dir);
    EXPECT_EQ(s.getIntData(kSettingFilterType), 7u);
    EXPECT_EQ(s.getIntData(kSettingFlashStrength), 2u);
    EXPECT_FLOAT_EQ(s.getFloatData(kSettingSkinSmooth), 0.6f);
    EXPECT_FLOAT_EQ(s.getFloatData(kSettingBigEye), float(-1.0 / 3));
    EXPECT_EQ(s.getFloatData(kSettingSkinTone), -50.0f);
    EXPECT_EQ(s.getObjectData(kSettingPicasaID), "album-user");
    EXPECT_EQ(s.getObjectData(kSettingPicasaPW), "s3cret!");
    // No setter has been called yet, so the constructor alone moved the password.
    EXPECT_EQ(vault->item, std::optional<std::string>("s3cret!"));
    std::string file = fileText(dir / "Setting.plist");
    // Searching the raw bytes works for binary lists as well, because ASCII strings are stored
    // there one byte per character.
    EXPECT_EQ(file.find("s3cret!"), std::string::npos);
    // The key has to go too, not just its text.
    EXPECT_EQ(file.find("Picasa_PW"), std::string::npos);
    // A counter-check: the file was read and still holds the account name, so the searches above
    // did not pass on an empty text.
    EXPECT_NE(file.find("album-user"), std::string::npos);
    EXPECT_FALSE(s.passwordMigrationPending());
}

// A keyed archive's settings record as a property-list tree: its keys, with references into
// the object table resolved.
class ArchivedRecord {
public:
    // Accepts both binary and XML lists. Each step allows for a missing predecessor, so bytes that
    // do not parse leave record_ null and valid() false.
    explicit ArchivedRecord(const std::string& bytes) {
        plist_from_memory(bytes.data(), std::uint32_t(bytes.size()), &root_);
        objects_ = root_ ? plist_dict_get_item(root_, "$objects") : nullptr;
        plist_t top = root_ ? plist_dict_get_item(root_, "$top") : nullptr;
        record_ = top ? resolve(plist_dict_get_item(top, "Data")) : nullptr;
    }
    ~ArchivedRecord() {
        // objects_ and record_ point into this tree and are not freed on their own.
        if (root_) plist_free(root_);
    }
    // A copy would hold the same root and free it a second time.
    ArchivedRecord(const ArchivedRecord&) = delete;
    ArchivedRecord& operator=(const ArchivedRecord&) = delete;
    // To be checked before keys() or value(), which hand the record to the library as a dictionary
    // without looking again.
    bool valid() const { return record_ && plist_get_node_type(record_) == PLIST_DICT; }
    // The record's own keys, without the archive's "$class".
    std::set<std::string> keys() const {
        std::set<std::string> out;
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(record_, &it);
        for (;;) {
            char* key = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(record_, it, &key, &value);
            // The library signals the end with a null key. The key is a copy that must be freed
            // here, while the value still belongs to the tree.
            if (!key) break;
            if (std::string(key) != "$class") out.insert(key);
            free(key);
        }
        free(it);
        return out;
    }
    // A value as text, with its kind, so that two files can be compared key by key.
    std::string value(const std::string& key) const {
        // A missing key gives null, takes the default branch and comes out as "something else", so
        // it cannot equal a real value.
        plist_t v = plist_dict_get_item(record_, key.c_str());
        switch (v ? plist_get_node_type(v) : PLIST_NONE) {
            case PLIST_BOOLEAN: {
                std::uint8_t b = 0;
                plist_get_bool_val(v, &b);
                return b ? "boolean YES" : "boolean NO";
            }
            case PLIST_UINT: {
                std::uint64_t u = 0;
                plist_get_uint_val(v, &u);
                return "integer " + std::to_string(u);
            }
            case PLIST_REAL: {
                double d = 0;
                plist_get_real_val(v, &d);
                // Narrowed to float first, so a double 0.8 and a 0.8 that has been through a float
                // setting both read "float 0.800000".
                return "float " + std::to_string(float(d));
            }
            default: {
                // Texts are not stored in the record itself but referred to by index, so they are
                // compared by content. The index may differ between two files: removing the
                // password shifts the table.
                plist_t target = resolve(v);
                if (!target || plist_get_node_type(target) != PLIST_STRING) return "something else";
                char* text = nullptr;
                plist_get_string_val(target, &text);
                std::string out = std::string("string ") + (text ? text : "");
                free(text);
                return out;
            }
        }
    }

private:
    // A reference: a UID node, or the {"CF$UID": n} form of XML archives.
    plist_t resolve(plist_t ref) const {
        std::uint64_t uid = 0;
        if (!ref || !objects_) return nullptr;
        if (plist_get_node_type(ref) == PLIST_UID) {
            plist_get_uid_val(ref, &uid);
        } else if (plist_t n = plist_get_node_type(ref) == PLIST_DICT ? plist_dict_get_item(ref, "CF$UID") : nullptr) {
            plist_get_uint_val(n, &uid);
        } else {
            return nullptr;
        }
        // The range is checked in 64 bits before the index is narrowed: 4294967296 is rejected
        // here, whereas cut to 32 bits it would become 0 and find "$null". An index equal to the
        // table's size is rejected too.
        return uid < plist_array_get_size(objects_) ? plist_array_get_item(objects_, std::uint32_t(uid)) : nullptr;
    }
    plist_t root_ = nullptr, objects_ = nullptr, record_ = nullptr;
};

// The fixture is a file of an earlier version holding every key of the settings record, spelt as
// the file has them, each with a value other than its default. Every key is read into its
// index, and the file written back holds the same keys with the same values, all but the album
// password, which moves into the credential store.
TEST_F(SettingDataTest, EveryKeyOfTheFileIsReadAndWrittenUnderItsOwnName) {
    const fs::path fixture = fs::path(OMBRIX_SOURCE_DIR) / "tests/app/fixtures/Setting.plist";
    const std::string original = fileText(fixture);
    ASSERT_FALSE(original.empty()) << "no " << fixture;
    // The helper rewrites the file it loads, so it works on a copy and the fixture in the source
    // tree stays unchanged.
    writeFixture({original.begin(), original.end()});
    CSettingDataHelper s(vault, dir);
    EXPECT_EQ(s.getIntData(kSettingUploadSize), 3u);
    EXPECT_EQ(s.getIntData(kSettingFilterType), 11u);
    EXPECT_EQ(s.getIntData(kSettingFlashStrength), 2u);
    EXPECT_FLOAT_EQ(s.getFloatData(kSettingSkinSmooth), 0.8f);
    EXPECT_EQ(s.getFloatData(kSettingBigEye), -1.0f);
    EXPECT_EQ(s.getFloatData(kSettingThinFace), 1.0f);
    EXPECT_EQ(s.getFloatData(kSettingSkinTone), -50.0f);
    EXPECT_EQ(s.getObjectData(kSettingPicasaID), "album-user@example.com");
    EXPECT_EQ(s.getObjectData(kSettingPicasaPW), "earlier-secret");
    EXPECT_EQ(vault->item, std::optional<std::string>("earlier-secret"));

    // The original is compared from the text read before the helper ran, the result from the file
    // it wrote back.
    const ArchivedRecord before(original), after(fileText(dir / "Setting.plist"));
    ASSERT_TRUE(before.valid());
    ASSERT_TRUE(after.valid());
    std::set<std::string> written = before.keys();
    // Guards the comparison below: if the fixture lost a key, the two sets could still agree while
    // that key went untested.
    ASSERT_EQ(written.size(), 10u) << "the fixture holds nine keys and the earlier password";
    written.erase("Picasa_PW");
    EXPECT_EQ(after.keys(), written);
    // Comparing kind and value together also catches a setting written back under the right name
    // as another type, such as an integer turned into a float.
    for (const std::string& key : written) EXPECT_EQ(after.value(key), before.value(key)) << key;
}

// Three starts on one directory: the store refuses throughout the first, recovers during the
// second, and the third finds the password in it.
TEST_F(SettingDataTest, RefusedMigrationSavesLaterSettingsAndKeepsThePasswordUntilTheStoreTakesIt) {
    writeFixture(phoneArchive(true, "album-user", "s3cret!", 0));
    // Set before the helper exists, since the first attempt to move the password is made during
    // construction.
    vault->failing = true;
    {
        CSettingDataHelper s(vault, dir);
        EXPECT_TRUE(s.passwordMigrationPending());
        // The store holds nothing, so this value comes from the old file.
        EXPECT_EQ(s.getObjectData(kSettingPicasaPW), "s3cret!");
        // The store still refuses: the settings are saved all the same, the password with them.
        EXPECT_TRUE(s.setIntData(kSettingFilterType, 3));
        EXPECT_TRUE(s.setObjectData(kSettingPicasaID, "new-user"));
    }
    {
        CSettingDataHelper s(vault, dir);  // the next start, the store still down
        EXPECT_EQ(s.getIntData(kSettingFilterType), 3u);
        EXPECT_EQ(s.getObjectData(kSettingPicasaID), "new-user");
        // The store is still empty, so the password can have survived the restart only in the
        // settings file that the first run saved.
        EXPECT_EQ(s.getObjectData(kSettingPicasaPW), "s3cret!");
        EXPECT_TRUE(s.passwordMigrationPending());
        vault->failing = false;
        // An unrelated setting is enough: saving tries the pending move again, and once the store
        // accepts, the password leaves the file.
        EXPECT_TRUE(s.setIntData(kSettingFilterType, 4));  // now it takes the password
        EXPECT_FALSE(s.passwordMigrationPending());
    }
    EXPECT_EQ(vault->item, std::optional<std::string>("s3cret!"));
    EXPECT_EQ(fileText(dir / "Setting.plist").find("s3cret!"), std::string::npos);
    CSettingDataHelper again(vault, dir);
    EXPECT_EQ(again.getIntData(kSettingFilterType), 4u);
    EXPECT_EQ(again.getObjectData(kSettingPicasaID), "new-user");
    // By now the file no longer has the password, so it must come from the store.
    EXPECT_EQ(again.getObjectData(kSettingPicasaPW), "s3cret!");
}

// Covers a change made while a migration is pending. The user's newer choice cancels the move, so
// the old password must not come back at a later start, even though the store could not record the
// choice.
TEST_F(SettingDataTest, ANewOrClearedPasswordReplacesTheOldFilesOneWhileTheStoreIsDown) {
    for (const std::string newPassword : {"", "n3w-pass"}) {
        // Puts the old password back for the second round, as the first one removed it from the
        // file.
        writeFixture(phoneArchive(true, "album-user", "s3cret!", 0));
        vault->failing = true;
        {
            CSettingDataHelper s(vault, dir);
            ASSERT_TRUE(s.passwordMigrationPending());
            // The store took neither the new password nor its clearing: that is no success.
            EXPECT_FALSE(s.setObjectData(kSettingPicasaPW, newPassword));
            // Nothing is left to move: the old password has been superseded, and the new one does
            // not wait in the file.
            EXPECT_FALSE(s.passwordMigrationPending());
            EXPECT_EQ(s.getObjectData(kSettingPicasaPW), newPassword);  // for this run
        }
        // Neither the old password nor the new one is in the file; the store never took either.
        const std::string file = fileText(dir / "Setting.plist");
        EXPECT_EQ(file.find("s3cret!"), std::string::npos) << newPassword;
        EXPECT_EQ(file.find("Picasa_PW"), std::string::npos) << newPassword;
        EXPECT_EQ(file.find("n3w-pass"), std::string::npos) << newPassword;
        EXPECT_NE(file.find("album-user"), std::string::npos) << newPassword;
        CSettingDataHelper again(vault, dir);
        EXPECT_FALSE(again.passwordMigrationPending()) << newPassword;
        // The new password lived in the first helper's memory alone, so after a restart there is
        // none.
        EXPECT_EQ(again.getObjectData(kSettingPicasaPW), "") << newPassword;
        EXPECT_FALSE(vault->item) << newPassword;
    }
}

// The return value speaks for the credential store, not for the settings file. Clearing a password
// the store never had counts as success.
TEST_F(SettingDataTest, SettingThePasswordSaysWhetherTheStoreTookIt) {
    struct Case {
        const char* what;
        // No value means that the store starts the case without an item.
        std::optional<std::string> before;  // the store's item
        std::string value;
        bool storeDown;
        bool reported;
    };
    const Case cases[] = {
        {"new password", std::nullopt, "n3w-pass", false, true},
        {"cleared password", "old-pass", "", false, true},
        {"cleared when the store has none", std::nullopt, "", false, true},
        {"new password, store down", "old-pass", "n3w-pass", true, false},
        {"cleared password, store down", "old-pass", "", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        vault->item = c.before;
        // The store works while the helper loads and fails from the setter on, so the case tests
        // the setter and not a failed start.
        vault->failing = false;
        CSettingDataHelper s(vault, dir);
        vault->failing = c.storeDown;
        EXPECT_EQ(s.setObjectData(kSettingPicasaPW, c.value), c.reported);
        vault->failing = false;
        // A refused call leaves the item as it was: with "old-pass" before and "n3w-pass" refused,
        // "old-pass" is expected. An accepted empty value stands for no item, not for an item with
        // empty text.
        const std::optional<std::string> expected =
            c.storeDown ? c.before : (c.value.empty() ? std::nullopt : std::optional<std::string>(c.value));
        EXPECT_EQ(vault->item, expected);
        // "pass" is part of both "old-pass" and "n3w-pass", so one search covers the old and the
        // new password.
        EXPECT_EQ(fileText(dir / "Setting.plist").find("pass"), std::string::npos);  // never in the file
    }
}

TEST_F(SettingDataTest, TextsThatCannotBeStoredAreRefusedAndTheFileKept) {
    CSettingDataHelper s(vault, dir);
    // The two bytes C3 AB are one valid UTF-8 letter, so text beyond ASCII is accepted.
    ASSERT_TRUE(s.setObjectData(kSettingPicasaID, "Zo\xC3\xAB"));
    const std::string before = fileText(dir / "Setting.plist");
    // Three ways to be refused: 82 is a continuation byte with no lead byte, EB announces a
    // three-byte letter that never follows, and the last holds a zero byte. That one needs its
    // length of 3, or the string would end after the "a".
    for (const std::string& bad : {std::string("\x82omeone"), std::string("Zo\xEB"), std::string("a\0b", 3)}) {
        for (int index : {int(kSettingPicasaID), int(kSettingPicasaPW)}) {
            EXPECT_FALSE(s.setObjectData(index, bad)) << index;
        }
        EXPECT_EQ(s.getObjectData(kSettingPicasaID), "Zo\xC3\xAB");
        EXPECT_EQ(s.getObjectData(kSettingPicasaPW), "");
        // Byte for byte the same: a refused text leaves no trace in the file.
        EXPECT_EQ(fileText(dir / "Setting.plist"), before);
    }
    EXPECT_FALSE(vault->item);
    EXPECT_TRUE(s.setIntData(kSettingFilterType, 2));  // later settings are still saved
    CSettingDataHelper again(vault, dir);
    EXPECT_EQ(again.getObjectData(kSettingPicasaID), "Zo\xC3\xAB");
    EXPECT_EQ(again.getIntData(kSettingFilterType), 2u);
}

// The opposite of a failing store: here the settings file cannot be written while the credential
// store works.
TEST_F(SettingDataTest, AWriteThatCannotBeMadeIsReported) {
    fs::create_directories(dir / "Setting.plist");  // not a file: neither readable nor replaceable
    vault->item = "pw";
    CSettingDataHelper s(vault, dir);
    EXPECT_EQ(s.getObjectData(kSettingPicasaPW), "pw");
    EXPECT_FALSE(s.setIntData(kSettingFilterType, 3));
    // A failed save is reported, but the new value is not rolled back.
    EXPECT_FALSE(s.setObjectData(kSettingPicasaID, "someone"));
    EXPECT_EQ(s.getObjectData(kSettingPicasaID), "someone");  // kept in memory for this run
    EXPECT_TRUE(fs::is_directory(dir / "Setting.plist"));
    // Neither the unreadable file at the start nor the failed saves may cost the user the
    // password.
    EXPECT_EQ(vault->item, std::optional<std::string>("pw"));
}

// A record whose "Not First access" is false is treated as a first launch, even though it is well
// formed and has an account name. Unlike with an unusable file, the password already in the store
// is removed as well.
TEST_F(SettingDataTest, FileWithoutFirstAccessFlagFallsBackToDefaults) {
    vault->item = "old";
    writeFixture(phoneArchive(false, "album-user", nullptr, 10));
    CSettingDataHelper s(vault, dir);
    EXPECT_EQ(s.getObjectData(kSettingPicasaID), "");
    EXPECT_EQ(s.getObjectData(kSettingPicasaPW), "");
    EXPECT_FALSE(vault->item.has_value());
    EXPECT_EQ(s.getIntData(kSettingFilterType), 0u);
    // The file says 10, so the default shows that its values were not taken over.
    EXPECT_EQ(s.getFloatData(kSettingSkinTone), 0.0f);
}

// A record whose "Upload Size" is a text: wrongly typed, though its account name is fine.
std::vector<std::uint8_t> wronglyTypedArchive() {
    // Starts from a valid file without a password, so the one wrong type is the reason it is
    // rejected.
    auto bytes = phoneArchive(true, "album-user", nullptr, 5);
    plist_t root = nullptr;
    plist_from_bin(reinterpret_cast<const char*>(bytes.data()), std::uint32_t(bytes.size()), &root);
    // Index 1 is the record in the table phoneArchive builds. The node still belongs to the tree,
    // so it is changed in place and not freed here.
    plist_t rec = plist_array_get_item(plist_dict_get_item(root, "$objects"), 1);
    // Replaces the integer with a reference to entry 2, the account name: the reference itself is
    // valid, but it leads to a text.
    plist_dict_set_item(rec, "Upload Size", plist_new_uid(2));
    return binaryAndFree(root);
}

std::vector<std::uint8_t> hostileFile(const char* name) {
    std::ifstream in(std::string(OMBRIX_SHARED_DATA_DIR) + "/hostile/" + name, std::ios::binary);
    std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // Records the failure without leaving the function, which an ASSERT could not do here because
    // the function returns a value.
    if (bytes.empty()) ADD_FAILURE() << "no " << name << " in the shared data";
    return bytes;
}

// The XML property list of the hostile set's README: 200,000 arrays deep.
std::vector<std::uint8_t> deepXml() {
    // Every array is closed, so the list is well-formed and its depth alone is the trouble: about
    // 3 MB of tags that a parser descending by recursion would follow 200,000 levels down.
    const std::size_t n = 200000;
    std::string s = "<?xml version=\"1.0\"?><plist version=\"1.0\">";
    for (std::size_t i = 0; i < n; ++i) s += "<array>";
    for (std::size_t i = 0; i < n; ++i) s += "</array>";
    s += "</plist>";
    return {s.begin(), s.end()};
}

// Every file the store cannot use: the defaults apply, the album password stays in the
// credential store, the account name stays when the record still shows it, and the file is
// kept beside the new one.
void SettingDataTest::expectEachReadsAsNoFile(const std::vector<UnusableFile>& cases) {
    const fs::path damaged = dir / "Setting.plist.damaged";
    for (const auto& c : cases) {
        // Without this, the copy kept from the previous case could stand in for the one this case
        // must produce.
        fs::remove(damaged);
        writeFixture(c.bytes);
        // Set anew for each case, so a case that lost the password could not affect the next one.
        vault->item = "album-pw";
        {
            CSettingDataHelper s(vault, dir);
            EXPECT_EQ(s.getIntData(kSettingUploadSize), 1u) << c.what;
            EXPECT_EQ(s.getIntData(kSettingFlashStrength), 1u) << c.what;
            EXPECT_EQ(s.getFloatData(kSettingSkinTone), 0.0f) << c.what;
            EXPECT_EQ(s.getObjectData(kSettingPicasaID), c.account) << c.what;
            EXPECT_EQ(s.getObjectData(kSettingPicasaPW), "album-pw") << c.what;
        }
        EXPECT_EQ(vault->item, std::optional<std::string>("album-pw")) << c.what;
        // The rejected file is kept unchanged, byte for byte, under the ".damaged" name.
        EXPECT_EQ(fileText(damaged), std::string(c.bytes.begin(), c.bytes.end())) << c.what;
        // The defaults were written beside the bad file, and the next start reads them.
        CSettingDataHelper again(vault, dir);
        EXPECT_EQ(again.getIntData(kSettingFlashStrength), 1u) << c.what;
        EXPECT_EQ(again.getObjectData(kSettingPicasaID), c.account) << c.what;
        EXPECT_EQ(again.getObjectData(kSettingPicasaPW), "album-pw") << c.what;
        // The second start reads a good file, so it must not replace the kept copy with that one.
        EXPECT_EQ(fileText(damaged), std::string(c.bytes.begin(), c.bytes.end())) << c.what;
    }
}

TEST_F(SettingDataTest, MalformedFilesReadAsNoFile) {
    auto good = phoneArchive(true, "u", nullptr, 5);
    std::vector<UnusableFile> cases = {
        {"empty", {}, ""},
        {"header only", {'b', 'p', 'l', 'i', 's', 't', '0', '0'}, ""},
        {"cut in half", std::vector<std::uint8_t>(good.begin(), good.begin() + std::ptrdiff_t(good.size() / 2)), ""},
        {"noise", std::vector<std::uint8_t>(4096, 0xff), ""},
        {"wrongly typed", wronglyTypedArchive(), "album-user"},
        {"deep XML", deepXml(), ""},
    };
    // The record's class renamed: not a settings record.
    std::string renamed(good.begin(), good.end());
    // The new name is 17 characters long like the old one, so the offsets inside the binary list
    // still hold and the file parses. The four-letter key changed below works the same way.
    renamed.replace(renamed.find("CSettingDataCoder"), 17, "SomethingElseXYZW");
    cases.push_back({"renamed class", {renamed.begin(), renamed.end()}, ""});
    std::string noData(good.begin(), good.end());  // the root key spelt otherwise: no record
    noData.replace(noData.find("Data"), 4, "Date");
    cases.push_back({"no record under Data", {noData.begin(), noData.end()}, ""});
    expectEachReadsAsNoFile(cases);
}

TEST_F(SettingDataTest, HostileFilesReadAsNoFile) {
    const std::string hostile = std::string(OMBRIX_SHARED_DATA_DIR) + "/hostile";
    // Checked before hostileFile is called, which would report each missing file as a failure
    // instead of a skip.
    if (!fs::exists(hostile)) GTEST_SKIP() << "no hostile files at " << hostile;
    expectEachReadsAsNoFile({
        {"bomb24", hostileFile("bomb24.bplist"), ""},
        {"bomb30", hostileFile("bomb30.bplist"), ""},
        {"min_badutf8", hostileFile("min_badutf8.plist"), ""},
        {"bin_badutf8", hostileFile("bin_badutf8.plist"), ""},
    });
}

TEST(SettingLabels, FilterAndFlashKeys) {
    EXPECT_STREQ(filterLabelKey(kFilterNoEffect), "ID_FILTER_NO_EFFECT");
    EXPECT_STREQ(filterLabelKey(kFilterVivid), "ID_FILTER_VIVID");
    // An unknown filter gives an empty string and not null, two results that EXPECT_STREQ keeps
    // apart.
    EXPECT_STREQ(filterLabelKey(12), "");
    EXPECT_STREQ(flashLabelKey(kFlashStrong), "ID_FLASH_STRONG");
}
