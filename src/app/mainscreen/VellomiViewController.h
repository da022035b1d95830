#pragma once
// The main screen: the photo view with its zoom container, the toolbar buttons, the photo being
// edited in its kept sizes (full size, preview, fitting copy), the face-fitting results, the
// preview and saving image-process bridges with their worker threads, and the settings store.
// It is the owner of every other screen; those report back through its delegate methods.
//
// The concerns live in separate files: set-up and screen state (VellomiViewController.cpp), the
// photo view's zoom (MainScreenZoom.cpp), photo import and face preparation (PhotoImport.cpp),
// the processing workers and the comparison (ProcessingWorkers.cpp), the slide-up pages
// (SlideUpPages.cpp), manual fitting (ManualFitting.cpp), the about screen (AboutScreen.cpp),
// the camera hand-over (CameraHandOver.cpp) and export and sharing (ExportAndSharing.cpp).
#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/bridge/ImageProcessHelper.h"
#include "app/mainscreen/CameraScreenLink.h"
#include "app/mainscreen/SharingScreens.h"
#include "app/manualfit/FittingViewController.h"
#include "app/pages/BeautyPageViewController.h"
#include "app/pages/FilterPageViewController.h"
#include "app/pages/FlashPageViewController.h"
#include "app/pages/PreviewViewController.h"
#include "app/photoview/TapImageView.h"
#include "app/settings/SettingData.h"
#include "fitting/facade/CQZZEVFITAPI.h"
#include "platform/base/Device.h"
#include "platform/base/WorkerThread.h"
#include "platform/services/MailComposer.h"
#include "platform/services/SocialNetwork.h"
#include "platform/ui/Alert.h"
#include "platform/ui/PhotoPicker.h"
#include "platform/ui/ViewController.h"

// The one fitting facade of the process; built before the entry runs, destroyed at exit.
extern CQZZEVFITAPI m_ZEVFit;

class CAboutViewController;
class CHelpViewController;

// Tags of the main screen's alerts and sheets; every other alert has tag 0.
enum EMainAlertTag : int {
    kTagImportSheet = 100,
    kTagExportAlert = 200,
    kTagProcessAlert = 500,
    kTagCautionAlert = 600,
};

class VellomiViewController : public plat::ViewController,
                              public plat::AccelerometerDelegate,
                              public plat::ActionSheetDelegate,
                              public plat::AlertDelegate,
                              public plat::PhotoPickerDelegate,
                              public plat::ScrollViewDelegate,
                              public plat::AnimationDelegate,
                              public CImageProcessHelperDelegate,
                              public CCameraViewControllerDelegate,
                              public TapImageViewDelegate,
                              public PageParent,
                              public BeautyPageViewControllerDelegate,
                              public FilterPageViewControllerDelegate,
                              public FlashPageViewControllerDelegate,
                              public CPreviewViewControllerDelegate,
                              public FittingViewControllerDelegate,
                              public plat::MailComposeDelegate,
                              public plat::SocialSessionDelegate,
                              public plat::SocialRequestDelegate,
                              public plat::SocialDialogDelegate {
public:
    // Longer side of the preview, the display copy and the fitting copy, in pixels.
    static constexpr float kPreviewMaxSide = 760;
    static constexpr float kDisplayMaxSide = 960;
    static constexpr float kFittingSide = 320;
    // The photo area below the top bar.
    static constexpr float kPhotoAreaTop = 44, kPhotoAreaWidth = 320, kPhotoAreaHeight = 380;

    // vault and documents stand in for the album password store and the Documents folder (tests);
    // by default the desktop's credential store and the user's Documents folder are used.
    explicit VellomiViewController(std::shared_ptr<PasswordVault> vault = nullptr,
                                   std::optional<std::filesystem::path> documents = std::nullopt);
    ~VellomiViewController() override;

    // ---- set-up and screen state --------------------------------------------------------
    void viewDidLoad() override;
    void viewDidUnload() override;
    void viewDidAppear(bool animated) override;
    // Portrait only (platform value 1).
    bool shouldAutorotateToInterfaceOrientation(int orientation) const { return orientation == 1; }
    std::string checkPlatform();
    void accelerometerDidAccelerate(plat::Accelerometer& accelerometer, const plat::Acceleration& a) override;
    void enableButtons(bool enable);
    void startBusyCursor();
    void stopBusyCursor();
    void updateUIText();
    void havePhoneCall(bool interrupted);
    void openSubMenu();
    void closeSubMenu();
    void receivedRotate();
    double availableMemory() const;
    void freeMemory(int megabytes);
    std::filesystem::path getDocumentPath() const;

    // ---- buttons ------------------------------------------------------------------------
    void pressImportBtn();
    void pressExportBtn();
    void pressInfoBtn();
    void pressFlashBtn();
    void pressSkinFilterBtn();
    void pressLomoFilterBtn();
    void pressFPAdjustBtn();
    void doComparePressDown();
    void doComparePressUP();

    // ---- page callbacks -----------------------------------------------------------------
    void doneApplyFilterPageSetting() override;
    void doneCloseFilterPageView() override;
    void doneApplyBeautyPageSetting() override;
    void doneCloseBeautyPageView() override;
    void doneApplyFlash() override;
    void doneCloseFlashPageView() override;
    void reprocessAfterPageApply();
    // The settings store the pages read and write.
    CSettingDataHelper* settingDataHelper() const override;

    // ---- zoom ---------------------------------------------------------------------------
    plat::ViewPtr viewForZoomingInScrollView(plat::ScrollView*) override;
    void setZoomStatus(bool zoom);
    void tapImageViewEnableZomming(TapImageView* view, bool enable) override;
    void tapImageViewDoubleTapAtPoint(TapImageView* view, plat::Point point) override;
    void scrollViewDidEndZooming(plat::ScrollView* scrollView, plat::View* view, float scale) override;
    plat::Rect zoomRectForScale(float scale, plat::Point center) const;

    // ---- photo import and face preparation ----------------------------------------------
    void actionSheetClickedButtonAtIndex(plat::ActionSheet* sheet, int index) override;
    void alertViewClickedButtonAtIndex(plat::Alert* alert, int index) override;
    void switchChoosePhotoFromCameraRoll();
    void imagePickerControllerDidFinishPickingMediaWithInfo(plat::PhotoPicker* picker,
                                                           const plat::PickedMedia& info) override;
    void imagePickerControllerDidCancel(plat::PhotoPicker* picker) override;
    void showErrorMsg();
    void showReadErrorMsg();
    void switchChooseDefaultImg();
    void preProcess();
    plat::ImagePtr generatePreviewSizeImage(const plat::ImagePtr& image);
    void setBGImage(const plat::ImagePtr& image);
    void setPreviewFrameWithPreviewImg(const plat::ImagePtr& image);
    void generateZEVSizeImgWithOriImg(const plat::ImagePtr& image);
    static plat::ImagePtr resizeTo(const plat::ImagePtr& image, plat::Size size, unsigned quality);
    bool doZEV2FaceDetection(const plat::ImagePtr& image);
    void showFaceCountCaution();
    void hideFaceRectView();
    // The 60 stored points of the sample portrait, in index order.
    static std::vector<std::string> defaultImagePoints();

    // ---- processing workers, progress and comparison ------------------------------------
    // A processor made from fitted points; it keeps the list it reads alive as long as it lives,
    // so a worker still running on it is safe when the screen moves on to a new list.
    static std::shared_ptr<CImageProcessHelper> processorFromFittedPoints(
        plat::ImagePtr image, plat::ImagePtr fittingCopy, std::shared_ptr<std::vector<std::string>> points,
        float scaleRatio, bool detectedFace, bool useForSavingImg);
    void startProcessingThread();
    void waitProcessingThread();
    void stopProcessingThread();
    void startSaveAndProcessThread();
    void waitSaveAndProcessThread();
    void stopSaveAndProcessThread();
    void getProcessProgress(float progress) override;
    void showImgProcessProgress(float progress);

    // ---- manual fitting -----------------------------------------------------------------
    // From the fitting button: the last manual points, else the fitted ones, else a square.
    virtual void showFittingScreen();
    // From the no-face alert: a square in the middle whatever points exist.
    virtual void showFittingScreenWithSquare();
    // Four points of the fitting screen's control-point view, label order; made fitting-copy
    // pixels in place.
    void doPressApply(plat::Point* fourPoints) override;
    void doPressExit() override;
    void applyNewFeaturePoint();

    // ---- about screen -------------------------------------------------------------------
    // The about screen with its help screen, made by the opener the program installed.
    virtual void showAboutScreen();

    // ---- camera hand-over (CameraHandOver.cpp) -------------------------------------------
    // Whether the device offers a camera source for the import sheet.
    virtual bool cameraSourceAvailable() const;
    virtual void switchTakePhoto();
    void initCameraWithViewController(plat::ViewController& cameraScreen);
    void startCamera();
    void stopCamera();
    void doneUseImage() override;
    void doneCloseCameraView() override;

    // ---- export and sharing (ExportAndSharing.cpp) ----------------------------------------
    virtual void showExportChoice();
    virtual void createSocialNetworkSession();
    void willPresentAlertView(plat::Alert* alert) override;
    void imageSavedToPhotosAlbum(const plat::ImagePtr& image, const std::string* error);
    void saveToCameraRoll();
    void displayComposerSheet();
    void launchMailAppOnDevice();
    void showMailFailedAlert();
    void mailComposeControllerDidFinishWithResult(plat::MailComposer* composer, plat::MailComposeResult result,
                                                  const std::string& error) override;
    void uploadPhoto();
    void doUploadFBPhoto();
    void FBDialogDidShow();
    void doPicasaUpload();
    void doneUpload() {}
    static plat::Size getNewImageSize(const plat::ImagePtr& image, bool upload);
    void sessionDidLogin(plat::SocialSession* session, std::uint64_t uid) override;
    void sessionDidNotLogin(plat::SocialSession* session, bool cancelled) override;
    void requestDidLoad(plat::SocialRequest* request, const std::string& result) override;
    void requestDidFailWithError(plat::SocialRequest* request, const plat::SocialError& error) override;
    void dialogDidSucceed(plat::SocialDialog* dialog) override;
    void dialogDidCancel(plat::SocialDialog* dialog) override;
    void dialogDidFailWithError(plat::SocialDialog* dialog, const plat::SocialError& error) override;


    // ---- slide-up pages (SlideUpPages.cpp) -------------------------------------------------
    // Open a slide-up page; false when its interface file did not load, which the press handler
    // then treats as a page closed at once.
    virtual bool presentFilterPage();
    virtual bool presentBeautyPage();
    virtual bool presentFlashPage();
    // Writes a full-size result to the photo library and reports how that went.
    virtual void saveImageToPhotosAlbum(const plat::ImagePtr& image);

    // ---- fields -------------------------------------------------------------------------
    std::shared_ptr<plat::View> m_pNaviBar;
    std::shared_ptr<plat::View> m_pToolBar;
    std::shared_ptr<TapImageView> m_pImageView;
    std::shared_ptr<plat::Label> m_plblTitle;
    bool m_bHasCameraSource = false;
    bool m_bTapScale = false;
    std::shared_ptr<plat::Button> m_pBtnFlash;
    std::shared_ptr<plat::Button> m_pBtnSkin;
    std::shared_ptr<plat::Button> m_pBtnFilter;
    std::shared_ptr<plat::Button> m_pBtnImport;
    std::shared_ptr<plat::Button> m_pBtnExport;
    std::shared_ptr<plat::Button> m_pBtnAbout;
    std::shared_ptr<plat::Button> m_pBtnFitting;
    std::shared_ptr<plat::ActivityIndicator> m_pIndication;
    plat::ImagePtr m_pOriImage;
    plat::ImagePtr m_pPreviewProcessImg;
    plat::ImagePtr m_pPreviewOriImg;
    plat::ImagePtr m_pResultImage;
    plat::Size m_EmailImageSize;
    plat::Size m_UploadImageSize;
    int m_eUploadType = 0;
    std::shared_ptr<plat::ScrollView> m_pScrollView;
    std::shared_ptr<CAboutViewController> m_pAboutView;
    std::shared_ptr<CHelpViewController> m_pHelpView;
    std::atomic<std::uint64_t> m_pFaceBookUserID{0};
    std::shared_ptr<plat::Alert> m_pUploadAlert;
    std::shared_ptr<plat::Alert> m_pExportAlert;
    std::shared_ptr<plat::Alert> m_pProcessAlert;
    std::shared_ptr<plat::Alert> m_pCautionAlert;
    std::shared_ptr<plat::ViewController> m_pPicasa;  // the album upload screen, made on first use
    std::shared_ptr<AlbumUploadScreen> m_pPicasaScreen;
    std::shared_ptr<plat::SocialSession> m_pSession;
    std::shared_ptr<plat::Control> m_pLoginButton;
    std::shared_ptr<plat::MailComposer> m_pMailComposer;  // while it is up
    std::shared_ptr<CImageProcessHelper> m_pImgProcesser;
    // Made on the main thread when a save starts and only handed to its worker, so the cancel
    // button always reaches the processor of the running save.
    std::shared_ptr<CImageProcessHelper> m_pSavingImgProcesser;
    std::shared_ptr<plat::ProgressView> m_pProgressBar;
    std::shared_ptr<CSettingDataHelper> m_pSettingDataHelper;
    // The last page of each kind; kept after it slid out until the next one of its kind opens.
    std::shared_ptr<CBeautyPageViewController> m_pBeautyPage;
    std::shared_ptr<CFilterPageViewController> m_pFilterPage;
    std::shared_ptr<CFlashPageViewController> m_pFlashPage;
    std::shared_ptr<plat::Button> m_pBtnCompare;
    std::shared_ptr<plat::ViewController> m_pCameraView;  // the camera screen
    std::shared_ptr<plat::ViewController> m_pCamera;      // the system camera picker, when the device has a camera
    bool m_bLoadedView = false;
    std::string m_pstrDeviceType;
    float m_fSystemVersion = 0;
    std::shared_ptr<plat::WorkerThread> m_pProcessingThread;
    std::shared_ptr<plat::WorkerThread> m_pSaveAndProcessThread;
    // Replaced, never emptied in place, for a new photo: a processor keeps the list it reads.
    std::shared_ptr<std::vector<std::string>> m_pZEV2FacePoints = std::make_shared<std::vector<std::string>>();
    plat::ImagePtr m_pResizedZEVImage;
    float m_fZEVImgScaleRatio = 1;
    bool m_bFaceDetected = false;
    int m_nFaceCount = 0;
    int m_nLastFlashSetting = 0;
    bool m_bCheckFlashChange = false;
    bool m_bPreviewImgIsDefault = false;
    bool m_bHasSetBgImage = false;
    std::shared_ptr<plat::Label> m_plblBefore;
    int m_nCurOrientation = 1;
    int m_nTakePhotoOrientation = 1;
    std::shared_ptr<plat::ImageView> m_pFaceRectView;
    int m_enumIphoneDiviceID = 0;
    int m_nMaxImportImageSize = 0;
    bool m_bUseNewCameraMode = false;
    std::shared_ptr<FittingViewController> m_pFittingViewController;
    bool m_bManualFit = false;
    _tmpQZSFPoint m_featurePoint[16] = {};

    // The import sheet and the library picker while they are up.
    std::shared_ptr<plat::ActionSheet> m_pImportSheet;
    std::shared_ptr<plat::PhotoPicker> m_pPhotoPicker;

private:
    std::shared_ptr<VellomiViewController> self();
    // Effect settings back to a new photo's: strengths 0, no filter, normal flash.
    void resetEffectSettings();
    // The preview processor for the current photo from the fitted points.
    void makePreviewProcessorFromFittedPoints();
    // Opens the fitting screen; square: a square in the middle whatever points exist.
    void openFittingScreen(bool square);
    // Leaves the before/after comparison.
    void leaveComparison();
    // Processing bodies; run on the worker threads.
    void doImageProcess(std::shared_ptr<CSettingDataHelper> settings, std::shared_ptr<CImageProcessHelper> processor,
                        bool manual, bool changeFlash);
    void doSaveAndProcess(std::shared_ptr<CSettingDataHelper> settings, std::shared_ptr<CImageProcessHelper> saving,
                          bool manual);
    static void applySettings(CSettingDataHelper& settings, CImageProcessHelper& processor);

    // Answers of the export alert.
    void exportChoiceClicked(int index);

    // The loaded root view, kept until viewDidUnload has taken the views that outlive it out of
    // it: a view does not outlive its superview safely.
    plat::ViewPtr m_pLoadedRootView;
    std::shared_ptr<PasswordVault> m_vault;
    std::optional<std::filesystem::path> m_documents;
};
