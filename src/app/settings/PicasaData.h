#pragma once
// One photo-album account as an archivable record: the account name and the password. Only the
// account name is ever archived; a password read from an archive lasts as long as the record.
#include <string>
#include <vector>

#include "platform/archive/KeyedArchive.h"

class PicasaData : public plat::Archivable {
public:
    static const char* archiveClassName() { return "PicasaData"; }
    std::vector<std::string> archiveClassNames() const override { return {"PicasaData", "NSObject"}; }
    void encodeWithCoder(plat::KeyedArchiver& coder) const override;
    void initWithCoder(plat::KeyedUnarchiver& coder);

    std::string m_pPicasaAccount;
    std::string m_pPicasaPassword;
};
