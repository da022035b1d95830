#include "app/settings/SettingData.h"

#include <fstream>
#include <iterator>

#include "platform/base/Files.h"

namespace {
constexpr const char* kFileName = "Setting.plist";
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
// The record under "Data", or null for a missing, unreadable or malformed file.
std::shared_ptr<CSettingDataCoder> readRecord(const std::filesystem::path& path) {
    std::error_code ec;
    auto size = std::filesystem::file_size(path, ec);
    if (ec || size == 0 || size > kMaxFileBytes) return nullptr;
    std::ifstream in(path, std::ios::binary);
    if (!in) return nullptr;
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto u = plat::KeyedUnarchiver::open(bytes);
    if (!u) return nullptr;
    auto record = u->decodeObject<CSettingDataCoder>("Data");
    bool failed = u->failed();
    u->finishDecoding();
    return failed ? nullptr : record;
}
}  // namespace

void CSettingDataHelper::initSettingData() {
    std::filesystem::path path = dataFilePath(kFileName);
    if (auto record = readRecord(path)) {
        coder_ = record;
        m_bIsNotFirst = coder_->m_bIsNotFirstAccess;
    }
    if (!coder_->m_pstrPicasaPW.empty()) {
        // An earlier version's file holds the password: move it into the credential store. The
        // file loses it only once the store has it; until then the file is left as it is.
        if (vault_ && vault_->store(coder_->m_pstrPicasaPW).ok()) writeFile();
        else migrationPending_ = true;
    } else {
        auto r = vault_ ? vault_->read() : plat::CredentialResult{};
        coder_->m_pstrPicasaPW = r.ok() ? r.secret : std::string();
        // An empty "Picasa_PW" of an earlier file is dropped by the next write.
    }
    if (!m_bIsNotFirst) {
        CSettingDataCoder& c = *coder_;
        c.m_bIsNotFirstAccess = true;
        c.m_pstrPicasaID.clear();
        c.m_pstrPicasaPW.clear();
        migrationPending_ = false;  // the defaults drop the old password on purpose
        if (vault_) vault_->remove();
        c.m_nUploadSize = 1;
        c.m_nFilterType = 0;
        c.m_nFlashStrength = 1;
        c.m_fSkinSmooth = 0;
        c.m_fBigEye = 0;
        c.m_fThinFace = 0;
        c.m_fSkinTone = 0;
        writeFile();
    }
}

bool CSettingDataHelper::writeFile() {
    if (migrationPending_) {
        // The file still holds an earlier password that the credential store has not taken:
        // try again, and keep the file as it is while the store refuses.
        if (!vault_ || !vault_->store(coder_->m_pstrPicasaPW).ok()) return false;
        migrationPending_ = false;
    }
    plat::KeyedArchiver archiver;
    archiver.encodeObject(coder_.get(), "Data");
    std::vector<std::uint8_t> bytes = archiver.finishEncoding();
    return plat::writeFileAtomically(dataFilePath(kFileName), bytes, plat::FileAccess::UserData);
}

std::string CSettingDataHelper::getObjectData(int index) const {
    if (index == kSettingPicasaID) return coder_->m_pstrPicasaID;
    if (index == kSettingPicasaPW) return coder_->m_pstrPicasaPW;
    return {};
}

void CSettingDataHelper::setObjectData(int index, const std::string& value) {
    if (index == kSettingPicasaID) {
        coder_->m_pstrPicasaID = value;
    } else if (index == kSettingPicasaPW) {
        coder_->m_pstrPicasaPW = value;
        // A failing store keeps the password in memory for this run only.
        if (vault_) {
            bool ok = value.empty() ? vault_->remove().status != plat::CredentialStatus::Failed : vault_->store(value).ok();
            if (ok) migrationPending_ = false;
        }
    }
    writeFile();
}

std::uint32_t CSettingDataHelper::getIntData(int index) const {
    switch (index) {
        case kSettingUploadSize: return coder_->m_nUploadSize;
        case kSettingFilterType: return coder_->m_nFilterType;
        case kSettingFlashStrength: return coder_->m_nFlashStrength;
        default: return 0;
    }
}

void CSettingDataHelper::setIntData(int index, std::uint32_t v) {
    switch (index) {
        case kSettingUploadSize: coder_->m_nUploadSize = v; break;
        case kSettingFilterType: coder_->m_nFilterType = v; break;
        case kSettingFlashStrength: coder_->m_nFlashStrength = v; break;
        default: break;
    }
    writeFile();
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

void CSettingDataHelper::setFloatData(int index, float v) {
    switch (index) {
        case kSettingSkinSmooth: coder_->m_fSkinSmooth = v; break;
        case kSettingBigEye: coder_->m_fBigEye = v; break;
        case kSettingThinFace: coder_->m_fThinFace = v; break;
        case kSettingSkinTone: coder_->m_fSkinTone = v; break;
        default: break;
    }
    writeFile();
}

bool CSettingDataHelper::getBoolData(int) const { return false; }

void CSettingDataHelper::setBoolData(int, bool) { writeFile(); }
