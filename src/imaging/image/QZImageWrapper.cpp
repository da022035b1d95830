/*
 * Passes a heap-allocated image to a shared holder, which deletes it with the last reference while
 * the ownership flag is still set.
 */
#include <memory>

#include "imaging/image/QZImage.h"

CQZImageWrapperPtr CQZImageWrapper::imageWithCPPImage(CQZImage* image) {
    std::unique_ptr<CQZImage> owned(image);  // not leaked if the wrapper cannot be made
    auto wrapper = std::make_shared<CQZImageWrapper>();
    wrapper->m_pQZImage = owned.release();
    wrapper->m_bHasImage = true;
    return wrapper;
}

CQZImageWrapper::~CQZImageWrapper() {
    if (m_bHasImage && m_pQZImage) delete m_pQZImage;
}
