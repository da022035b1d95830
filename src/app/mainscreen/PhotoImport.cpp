// Taking a photo into the main screen: the import sheet, the library picker with its size limit,
// the sample portrait, the working sizes of a photo, its display, the brightening and face
// fitting, and the no-face caution with the short-lived face frame.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/mainscreen/DefaultImagePoints.h"
#include "app/mainscreen/VellomiViewController.h"
#include "imaging/image/LightAdjustment.h"
#include "platform/base/Bundle.h"
#include "platform/base/Files.h"
#include "platform/base/Localization.h"
#include "platform/base/RunLoop.h"
#include "platform/graphics/Drawing.h"
#include "platform/graphics/NamedImages.h"

namespace {
// All four times are in seconds.
constexpr double kSizeErrorDelay = 0.25;
constexpr double kPreProcessDelay = 0.1;
constexpr double kFaceFrameShowTime = 1.0;
constexpr double kFaceFrameFadeTime = 0.5;

float longerSide(plat::Size s) { return s.width > s.height ? s.width : s.height; }

// Whether the preview and the fitting copy of a photo of this size keep at least one pixel a
// side, by the same arithmetic that makes them (sizes cut to whole pixels). A sliver of a photo
// would leave one of them without pixels, and the screen working on the previous photo's.
bool workingSizesHavePixels(plat::Size size, float previewMax, float fittingSide) {
    // With previewMax 1000 and fittingSide 320, a 4000 x 3 photo scales by 0.25 to 1000 x 0.75,
    // cut to 1000 x 0, and is refused here. A 4000 x 8 photo passes this step as 1000 x 2, but its
    // fitting copy would be 320 x 0.64, cut to 0, so the last test refuses it.
    plat::Size preview = size;
    if (size.width > previewMax || size.height > previewMax) {
        const float s = previewMax / longerSide(size);
        preview = {std::trunc(size.width * s), std::trunc(size.height * s)};
    }
    // Written as a negated test so that a NaN side is refused too; it also keeps a zero side out
    // of the division below.
    if (!(preview.width >= 1 && preview.height >= 1)) return false;
    const float ratio = fittingSide / (preview.width >= preview.height ? preview.width : preview.height);
    return std::trunc(preview.width * ratio) >= 1 && std::trunc(preview.height * ratio) >= 1;
}
}  // namespace

std::vector<std::string> VellomiViewController::defaultImagePoints() {
    return std::vector<std::string>(g_pstrDefaultImgPoints, g_pstrDefaultImgPoints + kDefaultImgPointCount);
}

void VellomiViewController::pressImportBtn() {
    leaveComparison();
    setZoomStatus(false);
    std::vector<std::string> buttons;
    // Kept in a member because the click handler must read the button index by the same layout
    // this sheet was built with, even if the camera's availability changes while it is open.
    m_bHasCameraSource = cameraSourceAvailable();
    if (m_bHasCameraSource) buttons.push_back(plat::localizedString("ID_VELLOMI_IMAGE_PICKER_SNAP_SHOT"));
    buttons.push_back(plat::localizedString("ID_VELLOMI_IMAGE_PICKER_CAMERA_ROLL"));
    buttons.push_back(plat::localizedString("ID_VELLOMI_IMAGE_PICKER_DEFAULT_IMG"));
    m_pImportSheet = std::make_shared<plat::ActionSheet>(
        plat::localizedString("ID_VELLOMI_IMAGE_PICKER_TITLE"), std::static_pointer_cast<plat::ActionSheetDelegate>(self()),
        plat::localizedString("ID_VELLOMI_IMAGE_PICKER_CANCEL"), "", buttons);
    m_pImportSheet->setTag(kTagImportSheet);
    m_pImportSheet->showInView(view().get());
}

void VellomiViewController::actionSheetClickedButtonAtIndex(plat::ActionSheet* sheet, int index) {
    if (!sheet || sheet->tag() != kTagImportSheet) return;
    // With a camera the choices are 0 snapshot, 1 library, 2 sample; without one the last two move
    // up to 0 and 1. Other indices do nothing.
    if (m_bHasCameraSource) {
        if (index == 0) switchTakePhoto();
        else if (index == 1) switchChoosePhotoFromCameraRoll();
        else if (index == 2) switchChooseDefaultImg();
    } else {
        if (index == 0) switchChoosePhotoFromCameraRoll();
        else if (index == 1) switchChooseDefaultImg();
    }
}

void VellomiViewController::alertViewClickedButtonAtIndex(plat::Alert* alert, int index) {
    if (!alert) return;
    switch (alert->tag()) {
        case kTagExportAlert: exportChoiceClicked(index); break;
        case kTagCautionAlert:
            // The caution appears when no face was found, so the manual fit opens with the square
            // and not with fitted points.
            if (index == 1) showFittingScreenWithSquare();
            break;
        case kTagProcessAlert:
            if (index == 0) {
                // The flag is atomic and is raised before the stop is asked for, so a pass that is
                // still running can already see it.
                if (m_pSavingImgProcesser) m_pSavingImgProcesser->m_bCancelProcess = true;
                stopSaveAndProcessThread();
            }
            break;
        default: break;
    }
}

void VellomiViewController::switchChoosePhotoFromCameraRoll() {
    // The whole Pictures folder is offered; saved photos go into its Ombrix folder.
    m_pPhotoPicker = std::make_shared<plat::PhotoPicker>(plat::picturesDirectory());
    m_pPhotoPicker->delegate = std::static_pointer_cast<plat::PhotoPickerDelegate>(self());
    presentModalViewController(m_pPhotoPicker, true);
}

void VellomiViewController::imagePickerControllerDidCancel(plat::PhotoPicker*) {
    dismissModalViewControllerAnimated(true);
    m_pPhotoPicker = nullptr;
}

void VellomiViewController::imagePickerControllerDidFinishPickingMediaWithInfo(plat::PhotoPicker*,
                                                                              const plat::PickedMedia& info) {
    if (info.mediaType != "public.image") return;
    auto target = self();
    // The stored size decides before anything is decoded; a turn does not change the longer side.
    const int storedLonger = info.pixelWidth > info.pixelHeight ? info.pixelWidth : info.pixelHeight;
    // A header without a size gives 0 here and passes; the check after decoding catches it.
    if (storedLonger > m_nMaxImportImageSize) {
        plat::RunLoop::main().performAfterDelay(kSizeErrorDelay, target, "showErrorMsg", &VellomiViewController::showErrorMsg);
        return;
    }
    std::string error;
    plat::ImagePtr photo = info.loadOriginalImage(&error);
    if (!photo || photo->pixelWidth() <= 0 || photo->pixelHeight() <= 0 ||
        !workingSizesHavePixels(photo->size(), kPreviewMaxSide, kFittingSide)) {
        // A file that cannot be read, or cannot be worked on, changes nothing; the picker stays
        // for another choice.
        plat::RunLoop::main().performAfterDelay(kSizeErrorDelay, target, "showReadErrorMsg",
                                                &VellomiViewController::showReadErrorMsg);
        return;
    }
    // A file whose header told no size is held to the same limit once decoded.
    if (std::max(photo->pixelWidth(), photo->pixelHeight()) > m_nMaxImportImageSize) {
        plat::RunLoop::main().performAfterDelay(kSizeErrorDelay, target, "showErrorMsg", &VellomiViewController::showErrorMsg);
        return;
    }
    const plat::Size size = photo->size();
    // A wide photo gets 3, a tall or square one 1. setPreviewFrameWithPreviewImg turns the view
    // the other way only for 4, so an imported photo never takes that turn.
    m_nTakePhotoOrientation = size.width > size.height ? 3 : 1;
    // The manual points belong to the previous photo; with the flag left on, the fitting screen
    // would place its controls from them.
    m_bManualFit = false;
    m_pOriImage = photo;
    startBusyCursor();
    // preProcess runs from a later pass of the run loop, so the picker's dismissal below starts
    // first. It reads m_pOriImage, which must therefore be set by now.
    plat::RunLoop::main().performAfterDelay(kPreProcessDelay, target, "preProcess", &VellomiViewController::preProcess);
    dismissModalViewControllerAnimated(true);
    m_pPhotoPicker = nullptr;
}

void VellomiViewController::showErrorMsg() {
    // The limit is a side length, but the message speaks of megapixels: at 4:3, 2048 x 1536 is
    // about 3.1 million pixels and 2592 x 1944 about 5.0 million. Any other limit is reported as
    // 2.
    const int megapixels = m_nMaxImportImageSize == 2048 ? 3 : m_nMaxImportImageSize == 2592 ? 5 : 2;
    auto alert = std::make_shared<plat::Alert>(plat::localizedString("ID_VELLOMI_PROGRAM_TITLE"),
                                               plat::format(plat::localizedString("ID_IMPORT_ERROR_MSG"), megapixels),
                                               std::static_pointer_cast<plat::AlertDelegate>(self()),
                                               plat::localizedString("ID_VELLOMI_OK"));
    alert->show();
}

void VellomiViewController::showReadErrorMsg() {
    auto alert = std::make_shared<plat::Alert>(plat::localizedString("ID_VELLOMI_PROGRAM_TITLE"),
                                               plat::localizedString("ID_IMPORT_READ_ERROR_MSG"),
                                               std::static_pointer_cast<plat::AlertDelegate>(self()),
                                               plat::localizedString("ID_VELLOMI_OK"));
    alert->show();
}

// The order matters. The preview comes first because the fitting copy is measured from it;
// detection then sets the scale ratio, the fitting copy and the point list; the processor is made
// after those, and the worker starts once the old result is gone.
void VellomiViewController::preProcess() {
    if (!m_pOriImage) {
        stopBusyCursor();
        return;
    }
    m_pPreviewOriImg = generatePreviewSizeImage(m_pOriImage);
    setBGImage(m_pPreviewOriImg);
    m_bFaceDetected = doZEV2FaceDetection(m_pOriImage);
    m_nFaceCount = m_ZEVFit.getFaceCount();
    resetEffectSettings();
    makePreviewProcessorFromFittedPoints();
    m_pResultImage = nullptr;
    showFaceCountCaution();
    enableButtons(true);
    startProcessingThread();
    updateUIText();
    if (m_pBtnFitting) {
        m_pBtnFitting->setHidden(false);
        m_pBtnFitting->setEnabled(true);
    }
}

void VellomiViewController::switchChooseDefaultImg() {
    plat::ImagePtr sample = plat::imageNamed("Default_Tamsio.jpg");
    if (!sample) {
        // A bundle whose sample cannot be read keeps the current photo.
        showReadErrorMsg();
        return;
    }
    // From here on the current photo is replaced; the early return above has changed nothing.
    m_bManualFit = false;
    m_pOriImage = std::move(sample);
    m_pPreviewOriImg = generatePreviewSizeImage(m_pOriImage);
    // The stored points take the place of a fit, so doZEV2FaceDetection is not called. They are a
    // fresh list, and the fitting copy they refer to is made right after from the new preview.
    m_pZEV2FacePoints = std::make_shared<std::vector<std::string>>(defaultImagePoints());
    generateZEVSizeImgWithOriImg(m_pOriImage);
    m_bFaceDetected = true;
    m_bHasSetBgImage = true;
    // Set by hand because the count in m_ZEVFit still describes the last photo that was really
    // fitted.
    m_nFaceCount = 1;
    resetEffectSettings();
    makePreviewProcessorFromFittedPoints();
    m_pResultImage = nullptr;
    enableButtons(true);
    startProcessingThread();
    updateUIText();
    if (m_pBtnFitting) {
        // Manual fitting is not offered on the sample; preProcess and doneUseImage bring the
        // button back for other photos.
        m_pBtnFitting->setHidden(true);
        m_pBtnFitting->setEnabled(false);
    }
}

plat::ImagePtr VellomiViewController::generatePreviewSizeImage(const plat::ImagePtr& image) {
    if (!image) return nullptr;
    const plat::Size size = image->size();
    // A photo that already fits is returned as the same object, not a copy, and is never enlarged.
    if (size.width <= kPreviewMaxSide && size.height <= kPreviewMaxSide) return image;
    // One factor for both sides keeps the proportions and brings the longer side to the limit.
    const float s = kPreviewMaxSide / longerSide(size);
    return resizeTo(image, {size.width * s, size.height * s}, 1);
}

void VellomiViewController::setBGImage(const plat::ImagePtr& image) {
    setPreviewFrameWithPreviewImg(image);
    plat::ImagePtr shown = image;
    if (image) {
        const plat::Size size = image->size();
        if (size.width > kDisplayMaxSide || size.height > kDisplayMaxSide) {
            const float s = kDisplayMaxSide / longerSide(size);
            // If the reduction fails, the unreduced preview is shown instead of an empty view.
            if (plat::ImagePtr copy = resizeTo(image, {size.width * s, size.height * s}, 1)) shown = copy;
        }
    }
    if (m_pImageView) m_pImageView->setImage(shown);
    if (m_pBtnCompare) {
        m_pBtnCompare->setHidden(true);
        m_pBtnCompare->setEnabled(false);
    }
    if (m_plblBefore) m_plblBefore->setHidden(true);
    m_bHasSetBgImage = true;
}

void VellomiViewController::setPreviewFrameWithPreviewImg(const plat::ImagePtr& image) {
    if (!m_pScrollView || !m_pImageView || !image) return;
    const plat::Size size = image->size();
    m_pScrollView->setTransform(plat::AffineTransform::identity());
    // A square photo counts as wide, as it does for the fitting copy. The scroll view is turned a
    // quarter, so the image view inside it gets the photo area's height as its width and the other
    // way round.
    if (size.width >= size.height) {
        const float turn = m_nTakePhotoOrientation == 4 ? float(-std::numbers::pi / 2) : float(std::numbers::pi / 2);
        m_pScrollView->setTransform(plat::AffineTransform::rotation(turn));
        m_pScrollView->setFrame(plat::Rect(0, kPhotoAreaTop, kPhotoAreaWidth, kPhotoAreaHeight));
        m_pScrollView->setContentMode(plat::ContentMode::ScaleAspectFit);
        m_pImageView->setFrame(plat::Rect(0, 0, kPhotoAreaHeight, kPhotoAreaWidth));
    } else {
        m_pScrollView->setTransform(plat::AffineTransform::rotation(0));
        m_pScrollView->setFrame(plat::Rect(0, kPhotoAreaTop, kPhotoAreaWidth, kPhotoAreaHeight));
        m_pScrollView->setContentMode(plat::ContentMode::ScaleAspectFit);
        m_pImageView->setFrame(plat::Rect(0, 0, kPhotoAreaWidth, kPhotoAreaHeight));
    }
}

// The ratio is fitting-copy pixels per preview pixel, measured on the preview whatever the size of
// the image passed in. With a fitting side of 320, a 640 x 480 preview gives 0.5 and a 320 x 240
// copy; a fitted point at (100, 60) divided by 0.5 lies at (200, 120) on the preview. Without a
// preview, the old ratio and copy stay.
void VellomiViewController::generateZEVSizeImgWithOriImg(const plat::ImagePtr& image) {
    if (!image || !m_pPreviewOriImg) return;
    const plat::Size p = m_pPreviewOriImg->size();
    float ratio;
    plat::Size target;
    if (p.width >= p.height) {
        ratio = kFittingSide / p.width;
        target = {kFittingSide, ratio * p.height};
    } else {
        ratio = kFittingSide / p.height;
        target = {ratio * p.width, kFittingSide};
    }
    m_fZEVImgScaleRatio = ratio;
    m_pResizedZEVImage = (p == target) ? image : resizeTo(image, target, 1);
}

plat::ImagePtr VellomiViewController::resizeTo(const plat::ImagePtr& image, plat::Size size, unsigned quality) {
    if (!image) return nullptr;
    return plat::resizeImage(*image, size, plat::interpolationFromQuality(int(quality)));
}

bool VellomiViewController::doZEV2FaceDetection(const plat::ImagePtr& image) {
    if (!image) return false;
    // The adjusted image serves for the fitting copy alone; m_pPreviewOriImg and m_pOriImage are
    // not replaced by it.
    generateZEVSizeImgWithOriImg(LightAdjustedImage(image));
    // A new list: a worker that still runs keeps the old one.
    m_pZEV2FacePoints = std::make_shared<std::vector<std::string>>();
    // Despite its name, the flag here decides whether the fitter still has to be given its model,
    // cascade and settings. It is cleared afterwards, so later photos skip this step.
    if (m_bPreviewImgIsDefault) {
        m_ZEVFit.initZEV(plat::Bundle::pathForResource("Model", "zev"), plat::Bundle::pathForResource("HaarCascade", "xml"),
                         plat::Bundle::pathForResource("Setting", "ini"));
        m_bPreviewImgIsDefault = false;
    }
    // The fitter gets the new list by reference to write its points into; a nonzero result counts
    // as a face.
    return m_ZEVFit.fitZEV(m_pResizedZEVImage, *m_pZEV2FacePoints) != 0;
}

void VellomiViewController::showFaceCountCaution() {
    if (m_nFaceCount == 0) {
        // A caution still on screen is left alone, so a second one is not stacked on it.
        if (m_pCautionAlert && m_pCautionAlert->isVisible()) return;
        m_pCautionAlert = std::make_shared<plat::Alert>(
            plat::localizedString("ID_SKIN_FILTER_NO_FACE_MSG_TITLE"),
            plat::localizedString("ID_SKIN_FILTER_NEED_ADJUST_MANUALLY"), std::static_pointer_cast<plat::AlertDelegate>(self()),
            plat::localizedString("ID_HELP_CAUTION_CANCEL"),
            std::vector<std::string>{plat::localizedString("ID_HELP_CAUTION_OK")});
        m_pCautionAlert->setTag(kTagCautionAlert);
        m_pCautionAlert->show();
        return;
    }
    if (!m_pPreviewOriImg || !m_pResizedZEVImage || !m_pFaceRectView) return;
    const float rx = float(m_ZEVFit.getFaceOriX()), ry = float(m_ZEVFit.getFaceOriY());
    const float rw = float(m_ZEVFit.getFaceWidth()), rh = float(m_ZEVFit.getFaceHeight());
    const plat::Size p = m_pPreviewOriImg->size(), z = m_pResizedZEVImage->size();
    const float Pw = p.width, Ph = p.height, Zw = z.width, Zh = z.height;
    // All four sides are divisors below.
    if (Pw <= 0 || Ph <= 0 || Zw <= 0 || Zh <= 0) return;
    plat::Rect frame;
    // Maps the face from fitting-copy pixels to a photo drawn 380 long and centred across 320. A
    // 640 x 480 preview with a 320 x 240 copy is shown 285 high with a margin of 17.5; a face at
    // (80, 60) of 160 x 120 gets the frame (95, 88.75) of 190 x 142.5. A tall photo works the same
    // way, with the margin on x.
    if (Pw > Ph) {
        const float shownHeight = 380.0f * Ph / Pw;
        frame = plat::Rect(rx * 380.0f / Zw, (320.0f - shownHeight) / 2.0f + ry * shownHeight / Zh, rw * 380.0f / Zw,
                           rh * shownHeight / Zh);
    } else {
        const float shownWidth = 380.0f * Pw / Ph;
        frame = plat::Rect((320.0f - shownWidth) / 2.0f + rx * 380.0f / Zh, ry * shownWidth / Zw, rw * 380.0f / Zh,
                           rh * shownWidth / Zw);
    }
    m_pFaceRectView->setFrame(frame);
    m_pFaceRectView->setAlpha(1);
    // A hide request left from an earlier photo would cut this frame's time short. It is found by
    // its name, so both strings must stay the same.
    plat::RunLoop::main().cancelPerformRequests(this, "hideFaceRectView");
    plat::RunLoop::main().performAfterDelay(kFaceFrameShowTime, self(), "hideFaceRectView",
                                            &VellomiViewController::hideFaceRectView);
}

// Fades the frame out but leaves the view in place, so the next photo needs only a new frame and
// an alpha of 1.
void VellomiViewController::hideFaceRectView() {
    if (!m_pFaceRectView) return;
    plat::View::beginAnimations("moveField");
    plat::View::setAnimationDuration(kFaceFrameFadeTime);
    plat::View::setAnimationDelegate(std::static_pointer_cast<plat::AnimationDelegate>(self()));
    m_pFaceRectView->setAlpha(0);
    plat::View::commitAnimations();
}
