// The portrait effects run on worker threads: the preview worker turns the preview into the
// processed preview, the save worker re-processes the full-size photo. Workers hand every screen
// step to the main thread in order and never wait for it, since the main thread may itself be
// waiting for a worker. Also the progress display and the before/after comparison.
#include <chrono>
#include <thread>

#include "app/mainscreen/VellomiViewController.h"
#include "platform/base/RunLoop.h"

namespace {
// A wait can last up to this much longer than the worker itself, as the finish is only noticed at
// the next look.
constexpr auto kWorkerPollInterval = std::chrono::milliseconds(100);

// Keeps the list of points and the helper that was given a bare pointer to it in one object, so
// the list lives as long as the helper.
struct ProcessorWithPoints {
    ProcessorWithPoints(std::shared_ptr<std::vector<std::string>> list, plat::ImagePtr image, plat::ImagePtr fittingCopy,
                        float ratio, bool face, bool saving)
        : points(std::move(list)), helper(std::move(image), std::move(fittingCopy), points.get(), ratio, face, saving) {}
    // Must stay declared before helper: members are built in this order, so points.get() is valid
    // when the helper is made, and they are destroyed in reverse.
    std::shared_ptr<std::vector<std::string>> points;
    CImageProcessHelper helper;
};

// Blocks the calling thread; without a worker it returns at once.
void waitUntilFinished(const std::shared_ptr<plat::WorkerThread>& worker) {
    while (worker && !worker->isFinished()) std::this_thread::sleep_for(kWorkerPollInterval);
}
}  // namespace

std::shared_ptr<CImageProcessHelper> VellomiViewController::processorFromFittedPoints(
    plat::ImagePtr image, plat::ImagePtr fittingCopy, std::shared_ptr<std::vector<std::string>> points, float scaleRatio,
    bool detectedFace, bool useForSavingImg) {
    // An absent list becomes an empty one, so the helper never gets a null pointer.
    if (!points) points = std::make_shared<std::vector<std::string>>();
    auto holder = std::make_shared<ProcessorWithPoints>(std::move(points), std::move(image), std::move(fittingCopy),
                                                        scaleRatio, detectedFace, useForSavingImg);
    // The returned pointer shows the helper but shares ownership of the whole holder, so the
    // points stay alive until the last user of the helper lets go.
    return std::shared_ptr<CImageProcessHelper>(holder, &holder->helper);
}

void VellomiViewController::applySettings(CSettingDataHelper& settings, CImageProcessHelper& processor) {
    const std::uint32_t flash = settings.getIntData(kSettingFlashStrength);
    // Strength 0 means no flash; the processor's old strength is then left as it was, with
    // m_bFlash off.
    if (flash != 0) {
        processor.m_bFlash = true;
        processor.m_nFlashStrength = std::int32_t(flash);
    } else {
        processor.m_bFlash = false;
    }
    processor.m_nFilterType = settings.getIntData(kSettingFilterType);
    processor.m_fSkinSmoothStrength = settings.getFloatData(kSettingSkinSmooth);
    processor.m_fBigEyeStrength = settings.getFloatData(kSettingBigEye);
    processor.m_fThinFaceStrength = settings.getFloatData(kSettingThinFace);
    processor.m_fSkinToneStrength = settings.getFloatData(kSettingSkinTone);
}

namespace {
// Single precision on purpose: stored values 0, 0.2, ..., 1.0 give exactly the steps 0 to 5.
float smoothingStep(float storedSmooth) {
    // A stored 0.4 is halved to 0.2 and comes out as step 2; a stored 1.0 gives step 5.
    const float half = storedSmooth * 0.5f;
    return half * 10.0f;
}
}  // namespace

// Replaces the preview worker. The earlier one is cancelled and waited for, so that the two do not
// work on the same processor at once.
void VellomiViewController::startProcessingThread() {
    if (m_pProcessingThread) {
        m_pProcessingThread->cancel();
        waitProcessingThread();
        m_pProcessingThread = nullptr;
    }
    // The worker gets shared pointers and copies of the flags, so the screen, settings and
    // processor stay alive, and later changes to these members do not reach a run under way.
    auto target = self();
    auto settings = m_pSettingDataHelper;
    auto processor = m_pImgProcesser;
    const bool manual = m_bManualFit, changeFlash = m_bCheckFlashChange;
    m_pProcessingThread = plat::WorkerThread::start([target, settings, processor, manual, changeFlash](plat::WorkerThread&) {
        target->doImageProcess(settings, processor, manual, changeFlash);
    });
}

void VellomiViewController::waitProcessingThread() { waitUntilFinished(m_pProcessingThread); }

// Does not wait: the worker may run on with its own references after the member is cleared.
// stopSaveAndProcessThread, in contrast, waits.
void VellomiViewController::stopProcessingThread() {
    if (m_pProcessingThread) m_pProcessingThread->cancel();
    m_pProcessingThread = nullptr;
}

// Runs on the worker. Posting order matters: setBGImage hides the compare button, the full
// progress then shows it again if there is a result, and the busy cursor stops last.
void VellomiViewController::doImageProcess(std::shared_ptr<CSettingDataHelper> settings,
                                           std::shared_ptr<CImageProcessHelper> processor, bool manual,
                                           bool changeFlash) {
    auto target = self();
    plat::postToMain([target] { target->startBusyCursor(); });
    plat::ImagePtr result;
    if (processor && settings) {
        applySettings(*settings, *processor);
        processor->m_bChangeFlashSetting = changeFlash;
        processor->m_fSmoothSliderStep = smoothingStep(settings->getFloatData(kSettingSkinSmooth));
        result = processor->getProcessedImg(manual);
    }
    plat::postToMain([target, result] {
        if (result) {
            target->m_pResultImage = result;
            target->setBGImage(result);
            target->m_pPreviewProcessImg = result;
        } else {
            // Without a new image the last good result stays on show, or the photo itself if there
            // is none yet.
            target->setBGImage(target->m_pResultImage ? target->m_pResultImage : target->m_pOriImage);
        }
    });
    plat::postToMain([target] { target->showImgProcessProgress(1.0f); });
    plat::postToMain([target] { target->stopBusyCursor(); });
}

// Starts the full-size run. Without a photo no processor is made, the worker ends with an empty
// result, and the hand-over reports a failure.
void VellomiViewController::startSaveAndProcessThread() {
    if (m_pSaveAndProcessThread) {
        m_pSaveAndProcessThread->cancel();
        waitSaveAndProcessThread();
        m_pSaveAndProcessThread = nullptr;
    }
    auto target = self();
    auto settings = m_pSettingDataHelper;
    // A saving processor prepares nothing when made, so it is made here and the worker only runs it.
    std::shared_ptr<CImageProcessHelper> saving;
    if (m_pOriImage) {
        const plat::Size size = m_pOriImage->size();
        const float longer = size.width >= size.height ? size.width : size.height;
        // Here the ratio leads from the full photo, not the preview, to the fitting copy: with a
        // fitting side of 400, a photo of 2000 x 1500 gives 0.2. A size of zero gets 1 to avoid a
        // division by zero.
        const float ratio = longer > 0 ? kFittingSide / longer : 1.0f;
        saving = m_bManualFit ? std::make_shared<CImageProcessHelper>(m_pOriImage, m_pResizedZEVImage, m_featurePoint,
                                                                      ratio, m_bFaceDetected, true)
                              : processorFromFittedPoints(m_pOriImage, m_pResizedZEVImage, m_pZEV2FacePoints, ratio,
                                                          m_bFaceDetected, true);
        // A bare pointer; the screen outlives its use by the worker because the worker's function
        // holds target.
        saving->delegate = this;
        // Kept so that the progress alert's button can set m_bCancelProcess on the running
        // processor.
        m_pSavingImgProcesser = saving;
    }
    const bool manual = m_bManualFit;
    m_pSaveAndProcessThread = plat::WorkerThread::start([target, settings, saving, manual](plat::WorkerThread&) {
        target->doSaveAndProcess(settings, saving, manual);
    });
}

void VellomiViewController::waitSaveAndProcessThread() { waitUntilFinished(m_pSaveAndProcessThread); }

void VellomiViewController::stopSaveAndProcessThread() {
    if (m_pSaveAndProcessThread) m_pSaveAndProcessThread->cancel();
    // Blocks the main thread until the worker is done. This cannot lock up on screen steps, since
    // the worker only posts them.
    waitSaveAndProcessThread();
    m_pSaveAndProcessThread = nullptr;
}

void VellomiViewController::doSaveAndProcess(std::shared_ptr<CSettingDataHelper> settings,
                                             std::shared_ptr<CImageProcessHelper> saving, bool manual) {
    auto target = self();
    plat::ImagePtr result;
    if (saving && settings) {
        applySettings(*settings, *saving);
        saving->m_fSmoothSliderStep = smoothingStep(settings->getFloatData(kSettingSkinSmooth));
        result = saving->getProcessedImgforSavingImg(manual);
    }
    // Posted before the hand-over, so the progress alert is dismissed before saving or the failure
    // message begins.
    plat::postToMain([target] { target->showImgProcessProgress(1.0f); });
    plat::postToMain([target, result, saving] {
        // A cancel tapped after the last step but before this hand-over still writes nothing.
        if (saving && saving->m_bCancelProcess) return;
        if (!result) {
            // The processing failed: said, so that the user does not take the photo as kept.
            const std::string error = "the photo could not be processed";
            target->imageSavedToPhotosAlbum(nullptr, &error);
            return;
        }
        target->startBusyCursor();
        target->saveImageToPhotosAlbum(result);
    });
}

// May be called on the save worker, so the value is passed on to the main thread, where the views
// are touched.
void VellomiViewController::getProcessProgress(float progress) {
    auto target = self();
    plat::postToMain([target, progress] { target->showImgProcessProgress(progress); });
}

void VellomiViewController::showImgProcessProgress(float progress) {
    if (m_pProgressBar) m_pProgressBar->setProgress(progress);
    // The exact comparison works because both workers post the literal 1.0f at their end; smaller
    // values only move the bar.
    if (progress != 1.0f) return;
    // After a cancel the alert is left alone here.
    if (m_pSavingImgProcesser && !m_pSavingImgProcesser->m_bCancelProcess && m_pProcessAlert) m_pProcessAlert->dismissWithClickedButtonIndex(0, true);
    if (m_pBtnCompare) {
        // The button is offered only if there is a processed image to compare with.
        const bool result = m_pResultImage != nullptr;
        m_pBtnCompare->setEnabled(result);
        m_pBtnCompare->setHidden(!result);
    }
}

// While the button is held the unprocessed preview is shown with its label; doComparePressUP puts
// the processed one back.
void VellomiViewController::doComparePressDown() {
    if (m_pImageView) m_pImageView->setImage(m_pPreviewOriImg);
    if (m_plblBefore) m_plblBefore->setHidden(false);
}

void VellomiViewController::doComparePressUP() {
    if (m_pImageView) m_pImageView->setImage(m_pPreviewProcessImg);
    if (m_plblBefore) m_plblBefore->setHidden(true);
}
