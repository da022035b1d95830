#include "app/settings/PicasaData.h"

void PicasaData::encodeWithCoder(plat::KeyedArchiver& coder) const {
    // A password is never written into an archive.
    coder.encodeString(m_pPicasaAccount, "PicasaAccount");
}

void PicasaData::initWithCoder(plat::KeyedUnarchiver& coder) {
    m_pPicasaAccount = coder.decodeString("PicasaAccount").value_or("");
    m_pPicasaPassword = coder.decodeString("PicasaPassword").value_or("");
}
