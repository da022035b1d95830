#pragma once
// The album upload screen: asks for the album account in a login alert, keeps it in the
// settings store, then finds or creates the album "Ombrix" and uploads the photo into it while
// an action sheet shows each step and the progress. The upload is a state machine in the
// module's own values (one upload at a time in the process), driven by delayed polls on the
// main loop; the client's answers only change the state.
#include <cstdint>
#include <memory>
#include <string>

#include "app/settings/SettingData.h"
#include "platform/graphics/Image.h"
#include "platform/ui/Alert.h"
#include "platform/ui/ViewController.h"
#include "sharing/album/AlbumServiceConfig.h"
#include "sharing/album/PhotoAlbumService.h"

class CPicasaUploadViewControllerDelegate {
public:
    virtual ~CPicasaUploadViewControllerDelegate() = default;
    // An upload ended without error.
    virtual void doneUpload() {}
    // The user cancelled an upload.
    virtual void cancelUpload2Picasa() {}
};

class CPicasaUploadViewController : public plat::ViewController,
                                    public plat::AlertDelegate,
                                    public plat::ActionSheetDelegate {
public:
    explicit CPicasaUploadViewController(std::string nibName = "PicasaUploadViewController");
    ~CPicasaUploadViewController() override;

    // The album service's address and login rules (the bundle's settings unless replaced
    // before the first upload).
    void setServiceConfig(album::AlbumServiceConfig config) { m_kServiceConfig = std::move(config); }
    const album::AlbumServiceConfig& serviceConfig() const { return m_kServiceConfig; }

    void setM_pSetting(CSettingDataHelper* setting) { m_pSetting = setting; }
    CSettingDataHelper* getM_pSetting() const { return m_pSetting; }
    void setDelegate(std::weak_ptr<CPicasaUploadViewControllerDelegate> d) { delegate = std::move(d); }

    // Entry of one album export.
    void uploadWithImage(plat::ImagePtr image);
    void loadSettingData();
    void saveSettingData();
    void showLoginView();
    void textFieldDoneEditing(plat::View* sender);
    void doneLogin();
    void cancelLogin();
    // The one client object of the process, with the stored credentials set again.
    album::CPhotoAlbumService* googlePhotosService();

    // The upload.
    void queryUploadState();
    void timeoutCounting();
    void fetchQZAlbum();
    void fetchAlbums();
    void createQZAlbum();
    void uploadPhoto();
    void writePhotoTag();
    void writingTags();
    void postToSelectedPhotoEntry(const std::string& tag);
    void albumListFetchTicketFinishedWithFeed(const album::AlbumTicketPtr& ticket,
                                              std::shared_ptr<const album::AtomFeed> feed,
                                              const album::AlbumServiceError* error);
    void createAlbumTicketFinishedWithEntry(const album::AlbumTicketPtr& ticket,
                                            std::shared_ptr<const album::AtomEntry> entry,
                                            const album::AlbumServiceError* error);
    void addPhotoTicketFinishedWithEntry(const album::AlbumTicketPtr& ticket,
                                         std::shared_ptr<const album::AtomEntry> entry,
                                         const album::AlbumServiceError* error);
    void postToPhotoTicketFinishedWithEntry(const album::AlbumTicketPtr& ticket,
                                            std::shared_ptr<const album::AtomEntry> entry,
                                            const album::AlbumServiceError* error);
    void inputStreamHasDeliveredByteCountOfTotalByteCount(std::uint64_t sent, std::uint64_t total);
    void startUpload();
    void cancelUpload(plat::View* sender);
    void delayDismissActionSheet();
    void alertIfhasError();
    void delayFinishView();

    static std::shared_ptr<const album::AtomFeed> albumFeed();
    static void setAlbumFeed(std::shared_ptr<const album::AtomFeed> feed);
    static std::shared_ptr<const album::AtomEntry> PhotoEntry();
    static void setPhotoEntry(std::shared_ptr<const album::AtomEntry> entry);

    // The current upload state (-1 before the first upload), for the owner and tests.
    static int uploadState();
    static int uploadError();

    // Alert and sheet answers.
    void willPresentAlertView(plat::Alert* alert) override;
    void alertViewClickedButtonAtIndex(plat::Alert* alert, int index) override;
    void alertViewDidDismissWithButtonIndex(plat::Alert* alert, int index) override;
    void willPresentActionSheet(plat::ActionSheet* sheet) override;
    void actionSheetClickedButtonAtIndex(plat::ActionSheet* sheet, int index) override;
    void actionSheetDidDismissWithButtonIndex(plat::ActionSheet* sheet, int index) override;

    void viewDidUnload() override;

    std::weak_ptr<CPicasaUploadViewControllerDelegate> delegate;
    std::shared_ptr<plat::ActionSheet> m_pUploadActionSheet;
    std::shared_ptr<plat::Label> m_pUploadLabel;
    std::shared_ptr<plat::ProgressView> m_pProgressView;
    std::shared_ptr<plat::TextField> m_pUsername;
    std::shared_ptr<plat::TextField> m_pPassword;
    plat::ImagePtr m_pUplaodImage;
    std::shared_ptr<plat::Button> m_pCancelBtn;
    CSettingDataHelper* m_pSetting = nullptr;

private:
    std::shared_ptr<CPicasaUploadViewController> self();
    void showStateText(const char* key);
    void leaveRun();
    // A delayed step of the current run; it does nothing once another run has begun.
    void later(double delay, const char* name, void (CPicasaUploadViewController::*step)());
    album::AlbumServiceConfig m_kServiceConfig;
};
