#pragma once
// The settings store: the user's effect and album choices under fixed indices, kept in
// "Setting.plist" in the Documents folder (a keyed archive whose root key "Data" holds one
// record) and rewritten after every change. The album password lives in the credential store.
//
// A file that cannot be read or decoded gives the default settings, but it is no reason to forget
// the album account: the credential store keeps the password, the account name is kept when the
// record still shows it, and the file itself is kept beside the new one as
// "Setting.plist.damaged". Nothing is written that the next start could not read back.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/archive/KeyedArchive.h"
#include "platform/keychain/CredentialStore.h"

enum ESettingDataIndex : int {
    kSettingPicasaID = 1,
    kSettingPicasaPW = 2,
    kSettingUploadSize = 3,
    kSettingFilterType = 4,
    kSettingFlashStrength = 5,
    kSettingSkinSmooth = 6,
    kSettingBigEye = 7,
    kSettingThinFace = 8,
    kSettingSkinTone = 9,
};

enum EFilterType : unsigned {
    kFilterNoEffect = 0,
    kFilterLomo1 = 1,
    kFilterLomo2 = 2,
    kFilterLomo3 = 3,
    kFilterLomo4 = 4,
    kFilterWarm = 5,
    kFilterCold = 6,
    kFilterSepia1 = 7,
    kFilterSepia2 = 8,
    kFilterSepia3 = 9,
    kFilterBW = 10,
    kFilterVivid = 11,
};
// Localisation key of a filter's label ("ID_FILTER_NO_EFFECT" ...); empty for an unknown number.
const char* filterLabelKey(unsigned filterType);

enum EFlashStrength : unsigned {
    kFlashOff = 0,
    kFlashNormal = 1,
    kFlashStrong = 2,
};
const char* flashLabelKey(unsigned flashStrength);

// The record. The effect values are read by the preview worker while the main thread may set
// them, so each is one atomic word.
class CSettingDataCoder : public plat::Archivable {
public:
    static const char* archiveClassName() { return "CSettingDataCoder"; }
    std::vector<std::string> archiveClassNames() const override { return {"CSettingDataCoder", "NSObject"}; }
    void encodeWithCoder(plat::KeyedArchiver& coder) const override;
    void initWithCoder(plat::KeyedUnarchiver& coder);

    std::atomic<bool> m_bIsNotFirstAccess{false};
    std::atomic<float> m_fSkinSmooth{0}, m_fBigEye{0}, m_fThinFace{0}, m_fSkinTone{0};
    std::atomic<std::uint32_t> m_nUploadSize{0}, m_nFilterType{0}, m_nFlashStrength{0};
    // Texts are main-thread only.
    std::string m_pstrPicasaID;
    std::string m_pstrPicasaPW;  // memory only; never archived
    bool hadPicasaPW = false;     // the file held "Picasa_PW" (an earlier version's file)
    // Set while that password has not reached the credential store: the file is rewritten with
    // it, so that later settings are saved and the password is not lost.
    bool writesEarlierPassword = false;
};

// Where the album password is kept. The program uses the desktop's credential store; tests
// give their own.
class PasswordVault {
public:
    virtual ~PasswordVault() = default;
    virtual plat::CredentialResult read() = 0;
    virtual plat::CredentialResult store(const std::string& password) = 0;
    virtual plat::CredentialResult remove() = 0;
};
std::shared_ptr<PasswordVault> makeAlbumPasswordVault();

class CSettingDataHelper {
public:
    // Loads "Setting.plist" from the Documents folder (or the given folder) or writes the defaults.
    explicit CSettingDataHelper(std::shared_ptr<PasswordVault> vault = makeAlbumPasswordVault(),
                                std::optional<std::filesystem::path> folder = std::nullopt);

    void initSettingData();
    std::filesystem::path dataFilePath(const std::string& name) const;

    // The set calls rewrite the file and say whether it was written; when it was not, the value
    // stays in memory and the old file as it was. A text that is not UTF-8 or holds a NUL cannot
    // be stored and is refused (false, nothing changes). Setting the password is also false when
    // the credential store refused it (or refused to forget the old one); it then lasts this run.
    std::string getObjectData(int index) const;
    [[nodiscard]] bool setObjectData(int index, const std::string& value);
    std::uint32_t getIntData(int index) const;
    [[nodiscard]] bool setIntData(int index, std::uint32_t value);
    float getFloatData(int index) const;
    [[nodiscard]] bool setFloatData(int index, float value);
    bool getBoolData(int index) const;
    [[nodiscard]] bool setBoolData(int index, bool value);

    CSettingDataCoder& m_pSettingDataCoder() { return *coder_; }
    // True while an earlier file's password could not be moved into the credential store; every
    // write tries again and, while the store refuses, keeps the password in the file. Setting a
    // password (or clearing it) ends this.
    bool passwordMigrationPending() const { return migrationPending_; }

private:
    [[nodiscard]] bool writeFile();
    std::shared_ptr<PasswordVault> vault_;
    std::filesystem::path folder_;
    std::shared_ptr<CSettingDataCoder> coder_;
    bool m_bIsNotFirst = false;
    bool migrationPending_ = false;
    bool damagedFileInPlace_ = false;  // the unreadable file is still to be kept aside
};
