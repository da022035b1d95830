// Main screen set-up, the device check, the orientation from the accelerometer, button enabling
// and titles, the busy indicator and the slide-up pages' opening and closing.
#include "app/mainscreen/VellomiViewController.h"

#include <sys/sysinfo.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "app/util/Utility.h"
#include "platform/base/Files.h"
#include "platform/base/RunLoop.h"
#include "platform/base/Localization.h"
#include "platform/graphics/NamedImages.h"
#include "platform/ui/InterfaceLoader.h"

// The header declares this object extern and this is its single definition; as a namespace-scope
// object it is constructed during static initialization.
CQZZEVFITAPI m_ZEVFit;

namespace {

// One known device: the exact machine text, the id that goes to m_enumIphoneDiviceID and the size
// limit that goes to m_nMaxImportImageSize.
struct DeviceRow {
    const char* machine;
    int id;
    int maxImportSize;
};

// Compared whole and case-sensitively, first equal row wins.
constexpr DeviceRow kDeviceTable[] = {
    {"i386", 1, 2592},      {"iPhone1,1", 2, 1600}, {"iPhone1,2", 3, 1600}, {"iPhone2,1", 4, 2048},
    {"iPhone3,1", 5, 2592}, {"iPod1,1", 6, 1600},   {"iPod2,1", 7, 1600},   {"iPod3,1", 8, 2048},
    {"iPod4,1", 9, 2592},   {"iPad", 10, 2048},
};
// Used when no row equals the machine text, in which case the id stays 0. It equals the smallest
// limit in the table, so an unknown device gets the most cautious value.
constexpr int kUnknownDeviceImportSize = 1600;

// The leading numeric part of a version text: "3.1.3" reads as 3.1, "4" as 4, "" as 0.
float leadingVersionNumber(const std::string& text) {
    // The cast to unsigned char is needed because std::isdigit is undefined for negative values,
    // which a plain char can hold for non-ASCII text.
    std::size_t i = 0;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
    // One decimal point is accepted and a second one ends the scan: for "10.2.1" i stops at 4 and
    // the part is "10.2".
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
    }
    const std::string part = text.substr(0, i);
    // Text that starts with neither a digit nor a point leaves i at 0, so the part is empty and
    // the result is 0. A lone point is caught here as well.
    return part.empty() || part == "." ? 0.0f : std::strtof(part.c_str(), nullptr);
}

// The initializer of the local static runs once per process, so creating several screens still
// registers the class name a single time.
void registerPhotoView() {
    static const bool once = [] {
        plat::registerViewClass("TapImageView", [] { return std::make_shared<TapImageView>(); });
        return true;
    }();
    (void)once;
}

}  // namespace

// Ties interface names to this object before any view is loaded. The names are plain strings that
// the compiler cannot check against the fields and methods beside them. A null vault is accepted
// here and replaced in viewDidLoad.
VellomiViewController::VellomiViewController(std::shared_ptr<PasswordVault> vault,
                                             std::optional<std::filesystem::path> documents)
    : plat::ViewController("VellomiViewController"), m_vault(std::move(vault)), m_documents(std::move(documents)) {
    registerPhotoView();
    // Each outlet receives the address of its field, so the field can be filled later; until then
    // it is null, which is why the methods below test the views before using them.
    outlet("m_pNaviBar", &m_pNaviBar);
    outlet("m_pToolBar", &m_pToolBar);
    outlet("m_plblTitle", &m_plblTitle);
    outlet("m_pBtnFlash", &m_pBtnFlash);
    outlet("m_pBtnSkin", &m_pBtnSkin);
    outlet("m_pBtnFilter", &m_pBtnFilter);
    outlet("m_pBtnImport", &m_pBtnImport);
    outlet("m_pBtnExport", &m_pBtnExport);
    outlet("m_pBtnAbout", &m_pBtnAbout);
    outlet("m_pBtnFitting", &m_pBtnFitting);
    outlet("m_pIndication", &m_pIndication);
    outlet("m_pProgressBar", &m_pProgressBar);
    outlet("m_pBtnCompare", &m_pBtnCompare);
    outlet("m_plblBefore", &m_plblBefore);
    actionNamed("pressImportBtn", &VellomiViewController::pressImportBtn);
    actionNamed("pressExportBtn", &VellomiViewController::pressExportBtn);
    actionNamed("pressInfoBtn", &VellomiViewController::pressInfoBtn);
    actionNamed("pressFlashBtn", &VellomiViewController::pressFlashBtn);
    actionNamed("pressSkinFilterBtn", &VellomiViewController::pressSkinFilterBtn);
    actionNamed("pressLomoFilterBtn", &VellomiViewController::pressLomoFilterBtn);
    actionNamed("pressFPAdjustBtn", &VellomiViewController::pressFPAdjustBtn);
    actionNamed("doComparePressDown", &VellomiViewController::doComparePressDown);
    actionNamed("doComparePressUP", &VellomiViewController::doComparePressUP);
}

// Calls still queued on the main run loop for this screen are dropped, because they would
// otherwise reach a destroyed object.
VellomiViewController::~VellomiViewController() {
    // Workers hold their own references to what they use; the screen only lets go of them.
    plat::RunLoop::main().cancelPerformRequests(this);
}

// shared_from_this works only while a shared_ptr owns the screen, so this cannot be called from
// the constructor or the destructor. The delegates are therefore connected in viewDidLoad.
std::shared_ptr<VellomiViewController> VellomiViewController::self() {
    return std::static_pointer_cast<VellomiViewController>(shared_from_this());
}

// Runs in two parts. The block under m_bLoadedView happens on the first load only and builds what
// survives an unload: settings, scroll view, photo view, sample photo and preview processor. The
// rest runs on each load and connects those kept objects to the new view tree. It uses
// m_pScrollView and m_pImageView without a null test, so it depends on the first part having
// finished once.
void VellomiViewController::viewDidLoad() {
    if (!m_bLoadedView) {
        plat::Accelerometer::shared().setDelegate(std::static_pointer_cast<plat::AccelerometerDelegate>(self()));
        plat::Accelerometer::shared().setUpdateInterval(0.1);

        m_fSystemVersion = leadingVersionNumber(plat::Device::current().systemVersion());
        m_nMaxImportImageSize = 0;
        m_enumIphoneDiviceID = 0;
        m_bUseNewCameraMode = false;
        // checkPlatform also fills m_enumIphoneDiviceID and m_nMaxImportImageSize, so it has to
        // run before the next line reads the id.
        m_pstrDeviceType = checkPlatform();
        // True from version 4.0 on, except for id 3. "4.1" on "iPhone3,1" (id 5) gives true, "4.1"
        // on "iPhone1,2" (id 3) gives false, and "3.1.3" gives false on each device.
        m_bUseNewCameraMode = !(m_fSystemVersion < 4.0f || m_enumIphoneDiviceID == 3);

        // A vault passed to the constructor wins over the default one. The store must exist before
        // resetEffectSettings, which dereferences it unchecked.
        m_pSettingDataHelper = std::make_shared<CSettingDataHelper>(m_vault ? m_vault : makeAlbumPasswordVault(),
                                                                    m_documents);
        resetEffectSettings();

        m_bHasSetBgImage = false;
        m_bTapScale = false;
        m_nFaceCount = 0;
        m_bManualFit = false;
        m_pSavingImgProcesser = nullptr;
        m_pPicasa = nullptr;
        m_pResultImage = nullptr;
        m_pProcessingThread = nullptr;
        m_pSaveAndProcessThread = nullptr;
        m_pFlashPage = nullptr;
        m_pCautionAlert = nullptr;
        m_pCameraView = nullptr;
        m_pFittingViewController = nullptr;

        m_pScrollView = std::make_shared<plat::ScrollView>(
            plat::Rect(0, kPhotoAreaTop, kPhotoAreaWidth, kPhotoAreaHeight));
        m_pScrollView->setMaximumZoomScale(2.0f);
        m_pImageView = std::make_shared<TapImageView>(plat::Rect(0, 0, kPhotoAreaWidth, kPhotoAreaHeight));
        m_pImageView->setContentMode(plat::ContentMode::ScaleAspectFit);
        m_pImageView->setImage(plat::imageNamed("background.png"));
        m_pImageView->delegate = std::static_pointer_cast<TapImageViewDelegate>(self());
        // The content is as large as the scroll view itself, so at scale 1 there is nothing to
        // scroll.
        m_pScrollView->setContentSize(m_pImageView->frame().size);
        m_pScrollView->addSubview(m_pImageView);

        // The sample portrait is prepared but not shown.
        m_pOriImage = plat::imageNamed("Default_Tamsio.jpg");
        m_pPreviewOriImg = generatePreviewSizeImage(m_pOriImage);
        m_bPreviewImgIsDefault = true;
        m_pZEV2FacePoints = std::make_shared<std::vector<std::string>>(defaultImagePoints());
        generateZEVSizeImgWithOriImg(m_pOriImage);
        // The sample's points are stored ones, so the face flag and the count are set directly and
        // no detection runs here.
        m_bFaceDetected = true;
        m_nFaceCount = 1;
        // Comes last because it reads the preview image, the fitting copy, the points, the scale
        // ratio and the face flag, which the lines above prepare.
        makePreviewProcessorFromFittedPoints();

        createSocialNetworkSession();

        // Set at the end of the first-time part. viewDidUnload does not clear it, so a reload
        // keeps the current photo and settings instead of going back to the sample.
        m_bLoadedView = true;
        if (m_pBtnFlash) m_pBtnFlash->setEnabled(false);
        if (m_pBtnFilter) m_pBtnFilter->setEnabled(false);
        if (m_pBtnSkin) m_pBtnSkin->setEnabled(false);
        if (m_pBtnExport) m_pBtnExport->setEnabled(false);
    }

    if (m_plblBefore) {
        m_plblBefore->setHidden(true);
        m_plblBefore->setText(plat::localizedString("ID_VELLOMI_LEBEL_BEFORE"));
    }
    if (m_pBtnCompare) {
        m_pBtnCompare->setHidden(true);
        m_pBtnCompare->setEnabled(false);
    }
    if (m_pBtnFitting) {
        m_pBtnFitting->setHidden(true);
        m_pBtnFitting->setEnabled(false);
    }
    if (m_pProgressBar) m_pProgressBar->setHidden(true);
    // The indicator is hidden through its alpha, the same property that startBusyCursor and
    // stopBusyCursor switch.
    if (m_pIndication) m_pIndication->setAlpha(0);

    m_pScrollView->delegate = std::static_pointer_cast<plat::ScrollViewDelegate>(self());
    m_pImageView->delegate = std::static_pointer_cast<TapImageViewDelegate>(self());
    m_pLoadedRootView = view();
    // Index 0 puts the photo area behind the views that came from the interface file, so it does
    // not cover them.
    m_pLoadedRootView->insertSubviewAtIndex(m_pScrollView, 0);

    // A reload makes a new frame view; the old one leaves the photo view.
    if (m_pFaceRectView) m_pFaceRectView->removeFromSuperview();
    m_pFaceRectView = std::make_shared<plat::ImageView>(plat::Rect(0, kPhotoAreaTop, kPhotoAreaWidth, kPhotoAreaHeight));
    m_pFaceRectView->setImage(plat::imageNamed("focus.png"));
    m_pImageView->addSubview(m_pFaceRectView);
    // The frame is attached but invisible until its alpha is raised.
    m_pFaceRectView->setAlpha(0);

    if (m_pBtnFlash) m_pBtnFlash->setTitle(plat::localizedString("ID_BUTTON_TITLE_FLASH_ON"));
    if (m_pBtnSkin) m_pBtnSkin->setTitle(plat::localizedString("ID_BUTTON_TITLE_SKIN_FILTER"));
    if (m_pBtnFilter) m_pBtnFilter->setTitle(plat::localizedString("ID_BUTTON_TITLE_FILTER"));
    if (m_plblTitle) m_plblTitle->setText(plat::localizedString("ID_VELLOMI_PROGRAM_TITLE"));

    // Button states are derived again from the kept screen state, since a reload brings new button
    // objects. On the first load there is no photo and all four are disabled. With a photo but no
    // detected face, flash, filter and export are enabled and skin is not.
    const bool photo = m_bHasSetBgImage;
    if (m_pBtnFlash) m_pBtnFlash->setEnabled(photo);
    if (m_pBtnFilter) m_pBtnFilter->setEnabled(photo);
    if (m_pBtnExport) m_pBtnExport->setEnabled(photo);
    if (m_pBtnSkin) m_pBtnSkin->setEnabled(photo && m_bFaceDetected);

    // The test ignores case and looks for a part of the machine text: "iPhone3,1" gets the iPhone
    // title, "iPod4,1" and "i386" get the other one.
    if (m_pBtnImport)
        m_pBtnImport->setTitle(plat::localizedString(containsNoCase(m_pstrDeviceType, "iphone")
                                                         ? "ID_VELLOMI_CAMERA_TITLE_FOR_IPHONE"
                                                         : "ID_VELLOMI_CAMERA_TITLE_FOR_OTHERS"));
}

// Releases the view tree, the pages and the workers but keeps the photo images, the fitted points,
// the preview processor and the settings store, so that the next viewDidLoad can carry on with the
// same photo.
void VellomiViewController::viewDidUnload() {
    // As at exit: running workers are asked to stop and waited for, so that none outlives the
    // screen state it works on.
    for (const auto& worker : {m_pProcessingThread, m_pSaveAndProcessThread})
        if (worker) worker->cancel();
    // Both workers have been cancelled before the first wait, so the second is already winding
    // down while the first is waited for. The thread pointers are cleared only after both waits.
    waitProcessingThread();
    waitSaveAndProcessThread();
    // Views kept across the unload leave the old tree while it still exists.
    for (const plat::ViewPtr& kept : std::initializer_list<plat::ViewPtr>{
             m_pScrollView, m_pBtnAbout, m_pIndication, m_pProgressBar, m_pBtnCompare, m_plblBefore})
        if (kept) kept->removeFromSuperview();
    // The root view may go only now, after the kept views have left it.
    m_pLoadedRootView = nullptr;
    m_pNaviBar = nullptr;
    m_pToolBar = nullptr;
    m_pBtnFlash = nullptr;
    m_pBtnSkin = nullptr;
    m_pBtnFilter = nullptr;
    m_pBtnImport = nullptr;
    m_pBtnExport = nullptr;
    m_pBtnFitting = nullptr;
    m_pUploadAlert = nullptr;
    m_pExportAlert = nullptr;
    m_pProcessAlert = nullptr;
    m_pAboutView = nullptr;
    m_pHelpView = nullptr;
    m_pBeautyPage = nullptr;
    m_pFilterPage = nullptr;
    m_pFlashPage = nullptr;
    m_plblTitle = nullptr;
    m_pProcessingThread = nullptr;
    m_pSaveAndProcessThread = nullptr;
    if (m_pFaceRectView) m_pFaceRectView->removeFromSuperview();
    m_pFaceRectView = nullptr;
    m_pSavingImgProcesser = nullptr;
    m_pCameraView = nullptr;
    m_pFittingViewController = nullptr;
}

void VellomiViewController::viewDidAppear(bool animated) { plat::ViewController::viewDidAppear(animated); }

// Returns the raw machine text and, as a side effect, sets the device id and the import limit. The
// defaults are written first and a matching row replaces them: "iPod3,1" gives id 8 and 2048,
// "x86_64" keeps id 0 and 1600.
std::string VellomiViewController::checkPlatform() {
    const std::string machine = plat::Device::current().machine();
    m_enumIphoneDiviceID = 0;
    m_nMaxImportImageSize = kUnknownDeviceImportSize;
    for (const DeviceRow& row : kDeviceTable) {
        if (machine == row.machine) {
            m_enumIphoneDiviceID = row.id;
            m_nMaxImportImageSize = row.maxImportSize;
            break;
        }
    }
    return machine;
}

void VellomiViewController::accelerometerDidAccelerate(plat::Accelerometer&, const plat::Acceleration& a) {
    const float x = float(a.x), y = float(a.y);
    // A NaN reading is dropped and the last orientation stays. Without this test each comparison
    // with NaN would be false and the result would fall through to 1.
    if (std::isnan(x) || std::isnan(y)) return;
    const float ax = std::fabs(x), ay = std::fabs(y);
    // The larger of the two axes decides, and a tie counts as sideways. x = -0.9, y = -0.3 gives
    // 3; x = 0.7, y = 0.7 gives 4; x = 0.1, y = 0.9 gives 1. The sign of y is not looked at, so 2
    // does not come from here.
    if (ax >= ay) m_nCurOrientation = x >= 0 ? 4 : 3;
    else m_nCurOrientation = 1;
}

// Buttons that are not loaded are skipped. The compare button is left out because other methods
// control it.
void VellomiViewController::enableButtons(bool enable) {
    for (auto* b : {&m_pBtnImport, &m_pBtnExport, &m_pBtnAbout, &m_pBtnFitting, &m_pBtnFilter, &m_pBtnFlash})
        if (*b) (*b)->setEnabled(enable);
    // Skin needs a detected face, so enabling everything still leaves it disabled when no face was
    // found.
    if (m_pBtnSkin) m_pBtnSkin->setEnabled(enable && m_bFaceDetected);
}

// Starts are not counted: a single stopBusyCursor ends the busy state, however many starts came
// before it.
void VellomiViewController::startBusyCursor() {
    if (m_pIndication) {
        m_pIndication->startAnimating();
        m_pIndication->setAlpha(1);
    }
    enableButtons(false);
}

void VellomiViewController::stopBusyCursor() {
    if (m_pIndication) {
        m_pIndication->stopAnimating();
        m_pIndication->setAlpha(0);
    }
    enableButtons(true);
}

// Takes the flash and filter titles from the stored settings. A value whose label key is null or
// empty leaves the current title in place.
void VellomiViewController::updateUIText() {
    if (!m_pSettingDataHelper) return;
    const std::uint32_t flash = m_pSettingDataHelper->getIntData(kSettingFlashStrength);
    const char* flashKey = flashLabelKey(flash);
    if (m_pBtnFlash && flashKey && *flashKey) m_pBtnFlash->setTitle(plat::localizedString(flashKey));
    const std::uint32_t filter = m_pSettingDataHelper->getIntData(kSettingFilterType);
    const char* filterKey = filterLabelKey(filter);
    if (m_pBtnFilter && filterKey && *filterKey) m_pBtnFilter->setTitle(plat::localizedString(filterKey));
}

void VellomiViewController::leaveComparison() {
    if (m_pBtnCompare) m_pBtnCompare->setHighlighted(false);
    // With no processed preview yet, the photo view keeps the image it is showing.
    if (m_pPreviewProcessImg && m_pImageView) m_pImageView->setImage(m_pPreviewProcessImg);
    if (m_plblBefore) m_plblBefore->setHidden(true);
}

// Only the start of an interruption does anything; by its end the comparison has already been
// left, so there is nothing to restore.
void VellomiViewController::havePhoneCall(bool interrupted) {
    if (interrupted) leaveComparison();
}

// Uses alpha and not the hidden flag, so the two are independent: closeSubMenu cannot bring back a
// button that was hidden with setHidden while a page was open.
void VellomiViewController::openSubMenu() {
    if (m_pBtnCompare) m_pBtnCompare->setAlpha(0);
}

void VellomiViewController::closeSubMenu() {
    if (m_pBtnCompare) m_pBtnCompare->setAlpha(1);
}

// Writes the same field as the accelerometer callback, so whichever came last counts.
void VellomiViewController::receivedRotate() { m_nCurOrientation = plat::Device::current().orientation(); }

double VellomiViewController::availableMemory() const {
    struct sysinfo info {};
    // When the system call fails, a huge value is returned, which reads as plenty of memory and
    // not as none.
    if (::sysinfo(&info) != 0) return double(INT_MAX);
    // freeram is counted in units of mem_unit bytes. The conversion to double comes before the
    // product, which keeps it from overflowing an integer: 1048576 units of 4096 bytes give 4096
    // megabytes.
    return double(info.freeram) * double(info.mem_unit) / 1024.0 / 1024.0;
}

// Briefly claims the given amount of memory and gives it back. Zero, negative amounts and a failed
// allocation do nothing.
void VellomiViewController::freeMemory(int megabytes) {
    if (megabytes <= 0) return;
    // The conversion comes first so that the product is not computed as int, where 2048 megabytes
    // would already overflow.
    const std::size_t size = std::size_t(megabytes) * 1024 * 1024;
    void* block = std::malloc(size);
    if (!block) return;
    // Writing to the whole block matters, because pages that were only allocated may have no
    // physical memory behind them.
    std::memset(block, 1, size);
    std::free(block);
}

std::filesystem::path VellomiViewController::getDocumentPath() const {
    return m_documents ? *m_documents : plat::documentsDirectory();
}

void VellomiViewController::resetEffectSettings() {
    CSettingDataHelper& s = *m_pSettingDataHelper;
    // A settings file that cannot be written keeps the values in memory for this run.
    (void)s.setFloatData(kSettingSkinSmooth, 0);
    (void)s.setFloatData(kSettingBigEye, 0);
    (void)s.setFloatData(kSettingThinFace, 0);
    (void)s.setFloatData(kSettingSkinTone, 0);
    (void)s.setIntData(kSettingFilterType, kFilterNoEffect);
    (void)s.setIntData(kSettingFlashStrength, kFlashNormal);
}

void VellomiViewController::makePreviewProcessorFromFittedPoints() {
    m_pImgProcesser = processorFromFittedPoints(m_pPreviewOriImg, m_pResizedZEVImage, m_pZEV2FacePoints,
                                                m_fZEVImgScaleRatio, m_bFaceDetected, false);
    // Needed on each new processor, so that its progress reports reach getProcessProgress of this
    // screen.
    m_pImgProcesser->delegate = this;
}

// ---- buttons that open slide-up pages, and the pages' callbacks ----------------------------

void VellomiViewController::pressLomoFilterBtn() {
    // The buttons are disabled before the page opens and come back through the page's callbacks.
    // If the page cannot be presented no callback would follow, so the close callback is called
    // directly; otherwise the screen would stay disabled.
    enableButtons(false);
    openSubMenu();
    if (!presentFilterPage()) doneCloseFilterPageView();
}

void VellomiViewController::pressSkinFilterBtn() {
    enableButtons(false);
    openSubMenu();
    if (!presentBeautyPage()) doneCloseBeautyPageView();
}

void VellomiViewController::pressFlashBtn() {
    enableButtons(false);
    openSubMenu();
    // Remembers the strength before the page can change it; doneApplyFlash compares against this
    // value.
    m_nLastFlashSetting = int(m_pSettingDataHelper->getIntData(kSettingFlashStrength));
    if (!presentFlashPage()) doneCloseFlashPageView();
}

// Closing without applying only undoes what the press handler did; nothing is processed again.
void VellomiViewController::doneCloseFilterPageView() {
    enableButtons(true);
    closeSubMenu();
}

void VellomiViewController::doneCloseBeautyPageView() {
    enableButtons(true);
    closeSubMenu();
}

void VellomiViewController::doneCloseFlashPageView() {
    enableButtons(true);
    closeSubMenu();
}

// A page applied new settings: the preview is processed again from the unzoomed photo, with the
// compare button away until the new result is there.
void VellomiViewController::reprocessAfterPageApply() {
    setZoomStatus(false);
    if (m_pBtnCompare) {
        m_pBtnCompare->setHidden(true);
        m_pBtnCompare->setEnabled(false);
    }
    // Only the flash page asks for a flash comparison, so a value left from an earlier flash run
    // is cleared before the worker starts.
    m_bCheckFlashChange = false;
    startProcessingThread();
    enableButtons(true);
    closeSubMenu();
}

void VellomiViewController::doneApplyFilterPageSetting() {
    updateUIText();
    reprocessAfterPageApply();
}

// Skips updateUIText, which refreshes only the flash and filter titles.
void VellomiViewController::doneApplyBeautyPageSetting() { reprocessAfterPageApply(); }

void VellomiViewController::doneApplyFlash() {
    updateUIText();
    enableButtons(true);
    closeSubMenu();
    setZoomStatus(false);
    if (m_pBtnCompare) {
        m_pBtnCompare->setHidden(true);
        m_pBtnCompare->setEnabled(false);
    }
    // Must be set before the processing starts. A page opened at strength 2 and applied at 2 gives
    // false; applied at 3 it gives true. The cast matches the one used when the old value was
    // stored.
    m_bCheckFlashChange = int(m_pSettingDataHelper->getIntData(kSettingFlashStrength)) != m_nLastFlashSetting;
    startProcessingThread();
}
