#pragma once
// The promotion dialog: invites the user to join the maker's page on the social network, with
// a check box asking not to show it again and a date after which it no longer offers itself.
// The marker file "AutoShow.plist" in the Documents folder means "not again". Main thread
// only; made with std::make_shared, since its alert and animation hold it as their delegate.
#include <ctime>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/Alert.h"
#include "platform/ui/ViewController.h"

class FBActivityViewControllerDelegate {
public:
    virtual ~FBActivityViewControllerDelegate() = default;
    // The dialog closes.
    virtual void closeView() {}
};

class FBActivityViewController : public plat::ViewController,
                                 public plat::AlertDelegate,
                                 public plat::AnimationDelegate {
public:
    static constexpr int kJoinAlertTag = 1000;
    static constexpr const char* kMarkerFileName = "AutoShow.plist";
    static constexpr const char* kMarkerContent = "Mutable data";
    // The last moment the dialog offers itself, in the device's time zone.
    static constexpr const char* kDateLimit = "2011-03-31 23:59:59";
    static constexpr const char* kDateLimitFormat = "%Y-%m-%d %H:%M:%S";

    FBActivityViewController();

    bool canAutoShow() const;
    void displayView();
    void pressCheckBtn();
    void pressConnectToFBBtn();
    void pressCancelBtn();
    void alertViewClickedButtonAtIndex(plat::Alert* alert, int index) override;
    std::string getAutoShowingFilePath() const;
    bool deleteSentinelFile();

    void setDelegate(std::weak_ptr<FBActivityViewControllerDelegate> d) { m_delegate = std::move(d); }
    std::shared_ptr<FBActivityViewControllerDelegate> delegate() const { return m_delegate.lock(); }
    void setM_pBtnCheckBox(std::shared_ptr<plat::Button> b) { m_pBtnCheckBox = std::move(b); }
    std::shared_ptr<plat::Button> getM_pBtnCheckBox() const { return m_pBtnCheckBox; }
    bool isChecked() const { return m_bChecked; }

    void viewDidLoad() override;
    void viewDidUnload() override;

    // The date limit as seconds since 1970 in the current time zone (TZ); nothing when the
    // text cannot be read as a date of that zone.
    static std::optional<double> dateLimit();

private:
    void writeMarkerWhenChecked();

    std::shared_ptr<plat::Button> m_pBtnCheckBox;
    bool m_bChecked = false;
    std::weak_ptr<FBActivityViewControllerDelegate> m_delegate;
};
