#include "app/settings/SettingData.h"

#include <cmath>
#include <system_error>

#include "platform/base/Files.h"

namespace {
constexpr const char* kFileName = "Setting.plist";
constexpr const char* kDamagedFileName = "Setting.plist.damaged";
constexpr const char* kVaultService = "Ombrix photo album";
constexpr const char* kVaultAccount = "album-password";
constexpr std::size_t kMaxFileBytes = plat::KeyedUnarchiver::kMaxArchiveBytes;

class KeychainVault : public PasswordVault {
public:
    plat::CredentialResult read() override { return store_.read(kVaultAccount); }
    plat::CredentialResult store(const std::string& pw) override { return store_.store(kVaultAccount, pw); }
    plat::CredentialResult remove() override { return store_.remove(kVaultAccount); }

private:
    plat::CredentialStore store_{kVaultService};
};
}  // namespace

std::shared_ptr<PasswordVault> makeAlbumPasswordVault() { return std::make_shared<KeychainVault>(); }

const char* filterLabelKey(unsigned f) {
    static const char* keys[] = {"ID_FILTER_NO_EFFECT", "ID_FILTER_LOMO1", "ID_FILTER_LOMO2", "ID_FILTER_LOMO3",
                                 "ID_FILTER_LOMO4",     "ID_FILTER_WARM",  "ID_FILTER_COLD",  "ID_FILTER_SEPIA1",
                                 "ID_FILTER_SEPIA2",    "ID_FILTER_SEPIA3", "ID_FILTER_BW",   "ID_FILTER_VIVID"};
    return f < 12 ? keys[f] : "";
}

const char* flashLabelKey(unsigned s) {
    static const char* keys[] = {"ID_FLASH_OFF", "ID_FLASH_NORMAL", "ID_FLASH_STRONG"};
    return s < 3 ? keys[s] : "";
}

// ---- record ---------------------------------------------------------------------------------

void CSettingDataCoder::encodeWithCoder(plat::KeyedArchiver& c) const {
    c.encodeBool(m_bIsNotFirstAccess, "Not First access");
    // The unsigned fields go through the signed 32-bit kind, as the phone platform's file has them.
    c.encodeInt32(std::int32_t(m_nUploadSize.load()), "Upload Size");
    c.encodeInt32(std::int32_t(m_nFilterType.load()), "Filter_Type");
    c.encodeString(m_pstrPicasaID, "Picasa_ID");
    if (writesEarlierPassword) c.encodeString(m_pstrPicasaPW, "Picasa_PW");
    c.encodeFloat(m_fSkinSmooth, "Beauty_Skin_Smooth");
    c.encodeFloat(m_fBigEye, "Beauty_Big_Eye");
    c.encodeFloat(m_fThinFace, "Beauty_Thin_Face");
    c.encodeFloat(m_fSkinTone, "Skin_Tone");
    c.encodeInt32(std::int32_t(m_nFlashStrength.load()), "Flash_Strength");
}

void CSettingDataCoder::initWithCoder(plat::KeyedUnarchiver& c) {
    m_bIsNotFirstAccess = c.decodeBool("Not First access");
    m_nUploadSize = std::uint32_t(c.decodeInt32("Upload Size"));
    m_nFilterType = std::uint32_t(c.decodeInt32("Filter_Type"));
    m_pstrPicasaID = c.decodeString("Picasa_ID").value_or("");
    std::optional<std::string> pw = c.decodeString("Picasa_PW");
    hadPicasaPW = pw.has_value();
    m_pstrPicasaPW = pw.value_or("");
    m_fSkinSmooth = c.decodeFloat("Beauty_Skin_Smooth");
    m_fBigEye = c.decodeFloat("Beauty_Big_Eye");
    m_fThinFace = c.decodeFloat("Beauty_Thin_Face");
    m_fSkinTone = c.decodeFloat("Skin_Tone");
    m_nFlashStrength = std::uint32_t(c.decodeInt32("Flash_Strength"));
}

// ---- store ----------------------------------------------------------------------------------

CSettingDataHelper::CSettingDataHelper(std::shared_ptr<PasswordVault> vault, std::optional<std::filesystem::path> folder)
    : vault_(std::move(vault)),
      folder_(folder ? *folder : plat::documentsDirectory()),
      coder_(std::make_shared<CSettingDataCoder>()) {
    initSettingData();
}

std::filesystem::path CSettingDataHelper::dataFilePath(const std::string& name) const { return folder_ / name; }

namespace {

// What is left of a record whose other values cannot be read: the account name.
struct SettingAccountName {
    static const char* archiveClassName() { return CSettingDataCoder::archiveClassName(); }
    void initWithCoder(plat::KeyedUnarchiver& c) { name = c.decodeString("Picasa_ID").value_or(""); }
    std::string name;
};

struct SettingsFile {
    enum State { Missing, Read, Damaged } state = Missing;
    std::shared_ptr<CSettingDataCoder> record;  // Read
    std::string accountName;                    // Damaged: the name the record still shows, if any
};

SettingsFile readSettingsFile(const std::filesystem::path& path) {
    std::error_code ec;
    const auto status = std::filesystem::symlink_status(path, ec);
    if (status.type() == std::filesystem::file_type::not_found) return {};
    SettingsFile damaged{SettingsFile::Damaged, nullptr, {}};
    auto bytes = plat::readFile(path, kMaxFileBytes);
    if (!bytes) return damaged;
    auto u = plat::KeyedUnarchiver::open(*bytes);
    if (!u) return damaged;
    auto record = u->decodeObject<CSettingDataCoder>("Data");
    u->finishDecoding();
    if (record && !u->failed()) return {SettingsFile::Read, record, {}};
    // A value of the wrong kind elsewhere in the record does not make the account name wrong.
    if ((u = plat::KeyedUnarchiver::open(*bytes))) {
        auto left = u->decodeObject<SettingAccountName>("Data");
        if (left && !u->failed()) damaged.accountName = left->name;
    }
    return damaged;
}

bool sameFloat(float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); }

// Whether the bytes read back as the record: what the next start will find.
bool readsBackAs(const std::vector<std::uint8_t>& bytes, const CSettingDataCoder& c) {
    auto u = plat::KeyedUnarchiver::open(bytes);
    if (!u) return false;
    auto r = u->decodeObject<CSettingDataCoder>("Data");
    if (!r || u->failed()) return false;
    return r->m_bIsNotFirstAccess == c.m_bIsNotFirstAccess && r->m_nUploadSize == c.m_nUploadSize &&
           r->m_nFilterType == c.m_nFilterType && r->m_nFlashStrength == c.m_nFlashStrength &&
           sameFloat(r->m_fSkinSmooth, c.m_fSkinSmooth) && sameFloat(r->m_fBigEye, c.m_fBigEye) &&
           sameFloat(r->m_fThinFace, c.m_fThinFace) && sameFloat(r->m_fSkinTone, c.m_fSkinTone) &&
           r->m_pstrPicasaID == c.m_pstrPicasaID && r->hadPicasaPW == c.writesEarlierPassword &&
           (!c.writesEarlierPassword || r->m_pstrPicasaPW == c.m_pstrPicasaPW);
}

// Keeps the file at `path` under `kept` (replacing an older one there) before `path` is
// rewritten: a second name for the same file, or a copy where the file system has no links.
bool keepAside(const std::filesystem::path& path, const std::filesystem::path& kept) {
    std::error_code ec;
    if (std::filesystem::symlink_status(path, ec).type() == std::filesystem::file_type::not_found) return true;
    std::filesystem::remove(kept, ec);
    std::filesystem::create_hard_link(path, kept, ec);
    if (!ec) return true;
    ec.clear();
    if (!std::filesystem::is_regular_file(path, ec)) return false;
    return std::filesystem::copy_file(path, kept, ec) && !ec;
}

}  // namespace

void CSettingDataHelper::initSettingData() {
    std::filesystem::path path = dataFilePath(kFileName);
    const SettingsFile file = readSettingsFile(path);
    if (file.state == SettingsFile::Read) {
        coder_ = file.record;
        m_bIsNotFirst = coder_->m_bIsNotFirstAccess;
    }
    damagedFileInPlace_ = file.state == SettingsFile::Damaged;
    if (!coder_->m_pstrPicasaPW.empty()) {
        // An earlier version's file holds the password: move it into the credential store. The
        // file loses it only once the store has it; until then the file is left as it is.
        // A file that cannot be rewritten keeps the password until a later write succeeds.
        if (vault_ && vault_->store(coder_->m_pstrPicasaPW).ok()) (void)writeFile();
        else migrationPending_ = true;
    } else {
        auto r = vault_ ? vault_->read() : plat::CredentialResult{};
        coder_->m_pstrPicasaPW = r.ok() ? r.secret : std::string();
        // An empty "Picasa_PW" of an earlier file is dropped by the next write.
    }
    if (!m_bIsNotFirst) {
        CSettingDataCoder& c = *coder_;
        c.m_bIsNotFirstAccess = true;
        if (file.state == SettingsFile::Damaged) {
            // A damaged file is no sign that the user left the album account: its password stays
            // in the credential store, and the account name too when the record still shows it.
            c.m_pstrPicasaID = file.accountName;
        } else {
            c.m_pstrPicasaID.clear();
            c.m_pstrPicasaPW.clear();
            migrationPending_ = false;  // the defaults drop the old password on purpose
            // A store that cannot remove it keeps it; the defaults never read it back.
            if (vault_) (void)vault_->remove();
        }
        c.m_nUploadSize = 1;
        c.m_nFilterType = 0;
        c.m_nFlashStrength = 1;
        c.m_fSkinSmooth = 0;
        c.m_fBigEye = 0;
        c.m_fThinFace = 0;
        c.m_fSkinTone = 0;
        // Defaults that cannot be written hold in memory; every set call writes again.
        (void)writeFile();
    }
}

bool CSettingDataHelper::writeFile() {
    // An earlier file's password that the credential store has not taken yet: try again, and
    // while the store refuses, write the password back into the file beside the new settings.
    if (migrationPending_ && vault_ && vault_->store(coder_->m_pstrPicasaPW).ok()) migrationPending_ = false;
    coder_->writesEarlierPassword = migrationPending_;
    plat::KeyedArchiver archiver;
    archiver.encodeObject(coder_.get(), "Data");
    std::vector<std::uint8_t> bytes = archiver.finishEncoding();
    // A file the next start would refuse costs every setting there: the old file stays instead.
    const bool readable = !bytes.empty() && readsBackAs(bytes, *coder_);
    coder_->writesEarlierPassword = false;
    if (!readable) return false;
    const std::filesystem::path path = dataFilePath(kFileName);
    if (damagedFileInPlace_) {
        if (!keepAside(path, dataFilePath(kDamagedFileName))) return false;
        damagedFileInPlace_ = false;
    }
    return plat::writeFileAtomically(path, bytes, plat::FileAccess::UserData);
}

std::string CSettingDataHelper::getObjectData(int index) const {
    if (index == kSettingPicasaID) return coder_->m_pstrPicasaID;
    if (index == kSettingPicasaPW) return coder_->m_pstrPicasaPW;
    return {};
}

bool CSettingDataHelper::setObjectData(int index, const std::string& value) {
    if (index == kSettingPicasaID || index == kSettingPicasaPW) {
        if (!plat::KeyedArchiver::canEncodeText(value)) return false;
    }
    if (index == kSettingPicasaID) {
        coder_->m_pstrPicasaID = value;
    } else if (index == kSettingPicasaPW) {
        coder_->m_pstrPicasaPW = value;
        // The new password (or none) replaces an earlier file's one, also when the store fails:
        // a failing store keeps the password in memory for this run only, never in the file.
        migrationPending_ = false;
        if (vault_) {
            // Clearing a password the store never had is no failure.
            const plat::CredentialResult r = value.empty() ? vault_->remove() : vault_->store(value);
            const bool stored = r.status != plat::CredentialStatus::Failed;
            // The file is written all the same (the earlier file's password leaves it), but the
            // caller learns that the store kept an old password or never took the new one.
            return writeFile() && stored;
        }
    }
    return writeFile();
}

std::uint32_t CSettingDataHelper::getIntData(int index) const {
    switch (index) {
        case kSettingUploadSize: return coder_->m_nUploadSize;
        case kSettingFilterType: return coder_->m_nFilterType;
        case kSettingFlashStrength: return coder_->m_nFlashStrength;
        default: return 0;
    }
}

bool CSettingDataHelper::setIntData(int index, std::uint32_t v) {
    switch (index) {
        case kSettingUploadSize: coder_->m_nUploadSize = v; break;
        case kSettingFilterType: coder_->m_nFilterType = v; break;
        case kSettingFlashStrength: coder_->m_nFlashStrength = v; break;
        default: break;
    }
    return writeFile();
}

float CSettingDataHelper::getFloatData(int index) const {
    switch (index) {
        case kSettingSkinSmooth: return coder_->m_fSkinSmooth;
        case kSettingBigEye: return coder_->m_fBigEye;
        case kSettingThinFace: return coder_->m_fThinFace;
        case kSettingSkinTone: return coder_->m_fSkinTone;
        default: return 0.0f;
    }
}

bool CSettingDataHelper::setFloatData(int index, float v) {
    switch (index) {
        case kSettingSkinSmooth: coder_->m_fSkinSmooth = v; break;
        case kSettingBigEye: coder_->m_fBigEye = v; break;
        case kSettingThinFace: coder_->m_fThinFace = v; break;
        case kSettingSkinTone: coder_->m_fSkinTone = v; break;
        default: break;
    }
    return writeFile();
}

bool CSettingDataHelper::getBoolData(int) const { return false; }

bool CSettingDataHelper::setBoolData(int, bool) { return writeFile(); }
