#pragma once
// The review page that slides over the camera screen after a shot: the shot (turned to fill the
// portrait screen when it is a landscape picture), Retake, Save (once) and Use, which puts the
// shot into the main screen, runs face detection on it and closes the camera.
#include <memory>

#include "app/pages/MainSubPageParent.h"
#include "platform/graphics/Image.h"
#include "platform/ui/Control.h"
#include "platform/ui/Views.h"

class VellomiViewController;

class CCameraPreviewControllerDelegate {
public:
    virtual ~CCameraPreviewControllerDelegate() = default;
    // The shot has been put into the main screen.
    virtual void doneCloseCameraPreview() {}
    // The user wants another shot.
    virtual void doneRetake() {}
};

class CCameraPreviewController : public CMainSubPageParent {
public:
    static constexpr double kUseDelay = 0.25;
    static constexpr float kPreviewWidth = 320, kPreviewHeight = 427;

    CCameraPreviewController();
    ~CCameraPreviewController() override;

    void viewDidLoad() override;
    void viewDidUnload() override;
    void setOrientation(int orientation) { m_nCurOrientation = orientation; }
    void setPreviewFrameWithPreviewImg(const plat::ImagePtr& image);
    void pressRetake();
    void pressSave();
    void pressUse();
    // The photo library's completion of Save; error empty on success. A failure is shown and
    // leaves Save on.
    void imageDidFinishSavingWithError(const std::string& error);
    void UsePhoto();
    void enableButtons(bool enable);
    void startBusyCursor();
    void stopBusyCursor();

    std::weak_ptr<CCameraPreviewControllerDelegate> delegate;
    std::shared_ptr<plat::Button> m_pBtnRetake;
    std::shared_ptr<plat::Button> m_pBtnSave;
    std::shared_ptr<plat::Button> m_pBtnUse;
    std::shared_ptr<plat::ImageView> m_pPreview;
    plat::ImagePtr m_pOriImg;
    VellomiViewController* m_pParent = nullptr;
    std::shared_ptr<plat::ActivityIndicator> m_pActIndicatorSaveImg;
    int m_nCurOrientation = 0;

private:
    std::shared_ptr<CCameraPreviewController> self();
};
