// The social-network login button on its own and over the main screen's export alert, and the
// album export handing the processed preview to the album upload screen.
#include <gtest/gtest.h>

#include "app/ExportFixture.h"
#include "platform/graphics/NamedImages.h"
#include "sharing/album/PicasaUploadViewController.h"
#include "sharing/common/MainScreenSharing.h"
#include "sharing/social/SocialLoginButton.h"

using namespace exporttest;

namespace {

plat::ImagePtr clientImage(const char* name) { return plat::imageNamed(std::string("SocialNetwork.bundle/images/") + name); }

class SocialLoginButtonTest : public ExportFixture {
protected:
    void SetUp() override {
        ExportFixture::SetUp();
        installSharingScreens();
    }
    void TearDown() override {
        ExportFixture::TearDown();
        setSharingScreens(nullptr);
    }
    std::shared_ptr<SocialLoginButton> loginButton() const {
        return std::dynamic_pointer_cast<SocialLoginButton>(screen->m_pLoginButton);
    }
    void tapCentreOf(const std::shared_ptr<plat::View>& v) {
        const plat::Rect r = v->convertRectToView(v->bounds(), nullptr);
        window->tap({r.midX(), r.midY()});
    }
};

TEST_F(SocialLoginButtonTest, ImageFollowsSessionStyleAndHighlight) {
    launch();
    auto session = screen->m_pSession;
    SocialLoginButton button(plat::Rect(0, 0, 100, 30));
    EXPECT_EQ(button.session(), session);
    EXPECT_TRUE(session->hasListener(&button));
    EXPECT_EQ(button.style(), 1);
    struct Case {
        int style;
        bool connected;
        const char *normal, *pressed;
    };
    const Case cases[] = {{0, false, "login.png", "login_down.png"},   {1, false, "login2.png", "login2_down.png"},
                          {2, false, nullptr, nullptr},                {0, true, "logout.png", "logout_down.png"},
                          {2, true, "logout.png", "logout_down.png"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style * 10 + c.connected);
        if (c.connected) session->completeLogin({1, "t"});
        else if (session->isConnected()) session->logout();
        button.setStyle(c.style);
        EXPECT_EQ(button.imageView()->image(), c.normal ? clientImage(c.normal) : nullptr);
        button.setHighlighted(true);
        EXPECT_EQ(button.imageView()->image(), c.pressed ? clientImage(c.pressed) : nullptr);
        button.setHighlighted(false);
        EXPECT_EQ(button.accessibilityLabel(), c.connected ? "Disconnect from Facebook" : "Connect to Facebook");
    }
    ASSERT_TRUE(clientImage("login2.png"));

    // Sized to its image from an empty frame; style 2 has none.
    session->logout();
    SocialLoginButton fitted;
    EXPECT_EQ(fitted.frame().size.width, 280);
    fitted.setStyle(2);
    fitted.sizeToFit();
    EXPECT_EQ(fitted.frame().size.width, 0);

    // Leaving a session leaves its listeners.
    auto other = plat::SocialSession::sessionForApplication({}, {}, social.service, social.vault);
    button.setSession(other);
    EXPECT_FALSE(session->hasListener(&button));
    EXPECT_TRUE(other->hasListener(&button));
}

TEST_F(SocialLoginButtonTest, TapWithoutParentOpensNothingAndTapWhileConnectedLogsOut) {
    launch();
    SocialLoginButton button(plat::Rect(0, 0, 100, 30));
    button.touchUpInside();
    EXPECT_TRUE(social.service->logins.empty());
    screen->m_pSession->completeLogin({3, "t"});
    button.m_pParent = screen.get();
    button.touchUpInside();
    EXPECT_FALSE(screen->m_pSession->isConnected());
    EXPECT_TRUE(social.service->logins.empty());
    EXPECT_EQ(button.imageView()->image(), clientImage("login2.png"));
}

TEST_F(SocialLoginButtonTest, LoginThroughTheExportAlertAndLogoutAgain) {
    launchWithSample();
    auto button = loginButton();
    ASSERT_TRUE(button);
    EXPECT_EQ(button->m_pParent, screen.get());
    EXPECT_EQ(button->frame(), plat::Rect(20, 70, 280, 50));

    auto alert = openExportAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(button->superview(), alert.get());
    EXPECT_EQ(button->frame(), alert->buttons()[3]->frame());
    EXPECT_EQ(button->alpha(), 1);
    snapshot("export_alert_login.png");

    // A tap on the upload choice lands on the button: the alert goes, the login dialog comes.
    tapCentreOf(alert->buttons()[3]);
    EXPECT_FALSE(alert->isVisible());
    ASSERT_EQ(social.service->logins.size(), 1u);
    EXPECT_TRUE(social.service->calls.empty());
    std::weak_ptr<plat::SocialLoginDialog> first = button->loginDialog();

    social.service->logins[0](true, {77, "secret-token"}, {});
    EXPECT_TRUE(screen->m_pSession->isConnected());
    EXPECT_EQ(screen->m_pFaceBookUserID.load(), 77u);
    EXPECT_EQ(button->alpha(), 0);
    EXPECT_EQ(button->imageView()->image(), clientImage("logout.png"));
    ASSERT_TRUE(social.service->lastCall("facebook.Users.hasAppPermission"));
    // The token lives only in the vault.
    ASSERT_TRUE(social.vault->secret);
    EXPECT_NE(social.vault->secret->find("secret-token"), std::string::npos);
    EXPECT_FALSE(plat::fileExists(home.root() / "Documents" / "Setting.plist") &&
                 plat::readTextFile(home.root() / "Documents" / "Setting.plist")->find("secret-token") != std::string::npos);

    // Connected: no overlay, and a logout choice.
    alert = openExportAlert();
    EXPECT_EQ(alert->numberOfButtons(), 6);
    EXPECT_NE(button->superview(), alert.get());
    alert->clickButtonAtIndex(0);

    button->touchUpInside();
    EXPECT_FALSE(screen->m_pSession->isConnected());
    EXPECT_EQ(button->imageView()->image(), clientImage("login2.png"));

    // A second dialog replaces the first, which goes once nothing else holds it.
    social.service->logins.clear();
    button->touchUpInside();
    EXPECT_TRUE(first.expired());
    EXPECT_EQ(social.service->logins.size(), 1u);
    // A failed login is reported with the service's text.
    social.service->logins[0](false, {}, {5, "wrong password"});
    auto failed = plat::topAlert();
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->title(), L("ID_FB_UPLOAD_ALERT_TITLE"));
    EXPECT_EQ(failed->message(), "wrong password");
    EXPECT_FALSE(screen->m_pSession->isConnected());
}

// Two login attempts that overlap (the button pressed twice, or a login tried again while the
// first is still under way): only the answer to the later one counts; the earlier one's success
// or failure, arriving last, changes nothing.
TEST_F(SocialLoginButtonTest, OnlyTheAnswerToTheLatestLoginCounts) {
    launchWithSample();
    auto button = loginButton();
    ASSERT_TRUE(button);
    struct Late {
        const char* what;
        bool ok;
        plat::SocialError error;
    };
    const Late lates[] = {{"success", true, {}}, {"failure", false, {5, "wrong password"}}};
    for (const Late& late : lates) {
        SCOPED_TRACE(late.what);
        if (screen->m_pSession->isConnected()) screen->m_pSession->logout();
        social.service->logins.clear();
        social.service->calls.clear();
        button->touchUpInside();
        button->touchUpInside();
        ASSERT_EQ(social.service->logins.size(), 2u);

        social.service->logins[1](true, {2, "second-token"}, {});
        ASSERT_TRUE(screen->m_pSession->isConnected());
        const auto alertsBefore = plat::topAlert();
        const std::size_t callsBefore = social.service->calls.size();
        social.service->logins[0](late.ok, {1, "first-token"}, late.error);

        EXPECT_EQ(screen->m_pSession->uid(), 2u);
        EXPECT_EQ(screen->m_pSession->accessToken(), "second-token");
        EXPECT_EQ(screen->m_pFaceBookUserID.load(), 2u);
        ASSERT_TRUE(social.vault->secret);
        EXPECT_EQ(social.vault->secret->find("first-token"), std::string::npos);
        EXPECT_EQ(social.service->calls.size(), callsBefore);  // no second permission query
        EXPECT_EQ(plat::topAlert(), alertsBefore);             // no failure alert
        EXPECT_EQ(button->imageView()->image(), clientImage("logout.png"));
    }
}

// Setting the session the button already shows changes nothing: no new look, no second
// listener entry.
TEST_F(SocialLoginButtonTest, SettingTheSameSessionChangesNothing) {
    launch();
    auto session = screen->m_pSession;
    SocialLoginButton button(plat::Rect(0, 0, 100, 30));
    ASSERT_EQ(button.session(), session);
    EXPECT_EQ(button.imageView()->image(), clientImage("login2.png"));
    // The button is not told of this login, so it still shows what it showed.
    session->removeListener(&button);
    session->completeLogin({1, "t"});
    button.setSession(session);
    EXPECT_EQ(button.imageView()->image(), clientImage("login2.png"));
    EXPECT_FALSE(session->hasListener(&button));
    session->logout();
}

TEST_F(SocialLoginButtonTest, AlbumExportHandsThePreviewToTheUploadScreen) {
    launchWithSample();
    openExportAlert()->clickButtonAtIndex(4);
    EXPECT_EQ(screen->m_eUploadType, 1);
    EXPECT_FALSE(screen->m_pPicasa);
    plat::RunLoop::main().advance(0);
    auto upload = std::dynamic_pointer_cast<CPicasaUploadViewController>(screen->m_pPicasa);
    ASSERT_TRUE(upload);
    EXPECT_EQ(upload->nibName(), "PicasaUploadViewController");
    EXPECT_EQ(upload->view()->superview(), screen->view().get());
    EXPECT_EQ(upload->m_pUplaodImage, screen->m_pPreviewProcessImg);
    EXPECT_EQ(upload->getM_pSetting(), screen->m_pSettingDataHelper.get());
    auto login = plat::topAlert();
    ASSERT_TRUE(login);
    EXPECT_EQ(login->title(), L("ID_ALBUM_LOGIN_PICASA"));
    login->clickButtonAtIndex(0);

    // The same screen serves the next album export.
    openExportAlert()->clickButtonAtIndex(4);
    plat::RunLoop::main().advance(0);
    EXPECT_EQ(screen->m_pPicasa, upload);
}

// The login dialog the button opens: both fields lie clear of the Cancel and OK buttons, inside
// the dialog and on the screen, so each can be tapped and typed into; its texts come from the
// strings table.
TEST_F(SocialLoginButtonTest, LoginDialogKeepsBothFieldsClearOfItsButtons) {
    launchWithSample();
    auto button = loginButton();
    ASSERT_TRUE(button);
    // The real client's dialog, on a session that sends nothing unless the user confirms.
    button->setSession(plat::SocialSession::sessionForApplication({}, {}, plat::makeHttpSocialNetworkService(), social.vault));
    auto exportAlert = openExportAlert();
    ASSERT_TRUE(exportAlert);
    tapCentreOf(exportAlert->buttons()[3]);
    auto dialog = plat::topAlert();
    ASSERT_TRUE(dialog);
    ASSERT_NE(dialog, exportAlert);
    EXPECT_EQ(dialog->title(), L("ID_FB_LOGIN_TITLE"));
    EXPECT_EQ(titles(*dialog), (std::vector<std::string>{L("ID_FB_LOGIN_CANCEL"), L("ID_FB_LOGIN_OK")}));
    std::vector<std::shared_ptr<plat::TextField>> fields;
    for (const auto& v : dialog->subviews())
        if (auto f = std::dynamic_pointer_cast<plat::TextField>(v)) fields.push_back(f);
    ASSERT_EQ(fields.size(), 2u);
    EXPECT_EQ(fields[0]->placeholder(), L("ID_FB_LOGIN_ACCOUNT"));
    EXPECT_EQ(fields[1]->placeholder(), L("ID_FB_LOGIN_PASSWORD"));
    EXPECT_TRUE(fields[1]->isSecureTextEntry());
    snapshot("social_login_dialog.png");

    auto inside = [](const plat::Rect& r, const plat::Rect& outer) {
        return r.minX() >= outer.minX() && r.maxX() <= outer.maxX() && r.minY() >= outer.minY() && r.maxY() <= outer.maxY();
    };
    auto overlap = [](const plat::Rect& a, const plat::Rect& b) {
        return a.minX() < b.maxX() && b.minX() < a.maxX() && a.minY() < b.maxY() && b.minY() < a.maxY();
    };
    EXPECT_TRUE(inside(dialog->frame(), plat::Rect(0, 0, plat::Window::kScreenWidth, plat::Window::kScreenHeight)));
    for (const auto& f : fields) {
        EXPECT_TRUE(inside(f->frame(), dialog->bounds()));
        for (const auto& b : dialog->buttons()) EXPECT_FALSE(overlap(b->frame(), f->frame())) << b->title();
    }
    // A tap on each field gives it the keyboard; what is typed lands in it.
    const char* typed[] = {"anna@example.org", "pw"};
    for (std::size_t i = 0; i < fields.size(); ++i) {
        tapCentreOf(fields[i]);
        ASSERT_TRUE(dialog->isVisible());
        EXPECT_TRUE(fields[i]->isFirstResponder());
        fields[i]->insertText(typed[i]);
        EXPECT_EQ(fields[i]->text(), typed[i]);
    }
    tapCentreOf(dialog->buttons()[0]);
    EXPECT_FALSE(dialog->isVisible());
}

}  // namespace
