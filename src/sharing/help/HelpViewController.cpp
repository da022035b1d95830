#include "sharing/help/HelpViewController.h"

#include <optional>

#include "platform/base/Bundle.h"
#include "platform/base/Files.h"
#include "platform/base/Localization.h"
#include "platform/base/Utf8.h"
#include "platform/ui/Alert.h"
#include "sharing/about/AboutViewController.h"

using plat::localizedString;

CHelpViewController::CHelpViewController() : plat::ViewController("HelpViewController") {
    outlet("m_pHelpNavigationBar", &m_pHelpNavigationBar);
    outlet("m_pHelpWebView", &m_pHelpWebView);
}

std::string CHelpViewController::bundleBaseAddress() {
    std::string dir = plat::Bundle::resourceDirectory().string();
    // The slash matters because a relative link replaces whatever follows the last slash of its
    // base; without it the resource folder's own name would drop out.
    if (dir.empty() || dir.back() != '/') dir += '/';
    return "file://" + dir;
}

void CHelpViewController::viewDidLoad() {
    if (m_pHelpNavigationBar) {
        m_pHelpNavigationItem = m_pHelpNavigationBar->topItem();
        if (!m_pHelpNavigationItem) {
            m_pHelpNavigationItem = std::make_shared<plat::NavigationItem>();
            m_pHelpNavigationBar->pushNavigationItem(m_pHelpNavigationItem);
        }
        m_pHelpBackBtn = std::make_shared<plat::BarButtonItem>(
            "", plat::BarButtonItem::Style::Bordered,
            plat::whileControllerAlive(this, [](CHelpViewController& c, plat::BarButtonItem*) { c.CloseHelp(); }));
        m_pHelpBackBtn->keyEquivalent = plat::KeyEquivalent::Cancel;
        m_pHelpNavigationItem->leftBarButtonItem = m_pHelpBackBtn;
    }
    if (m_pHelpNavigationItem) m_pHelpNavigationItem->title = localizedString("ID_HELP_NAME");
    if (m_pHelpBackBtn) m_pHelpBackBtn->title = localizedString("ID_BACK_BTN");
    if (m_pHelpNavigationBar) m_pHelpNavigationBar->setNeedsDisplay();

    if (!m_pHelpWebView) return;
    auto self = std::static_pointer_cast<CHelpViewController>(shared_from_this());
    m_pHelpWebView->delegate = std::shared_ptr<plat::WebViewDelegate>(self, static_cast<plat::WebViewDelegate*>(this));
    m_pHelpWebView->setBackgroundColor(plat::Color::white());

    const std::string path = plat::Bundle::pathForResource("index", "htm");
    std::optional<std::string> page = path.empty() ? std::nullopt : plat::readTextFile(path);
    // An unreadable page leaves the view empty; there is nothing the user could do about it.
    if (page && plat::isValidUtf8(*page)) m_pHelpWebView->loadHTMLString(*page, bundleBaseAddress());
}

// Drops the views and bar items, but keeps the link to the about screen, which viewDidLoad does
// not restore.
void CHelpViewController::viewDidUnload() {
    m_pHelpNavigationBar.reset();
    m_pHelpNavigationItem.reset();
    m_pHelpBackBtn.reset();
    m_pHelpWebView.reset();
}

void CHelpViewController::CloseHelp() {
    if (auto about = m_pAboutViewController.lock()) about->CloseHelp();
}

void CHelpViewController::webViewDidStartLoad(plat::WebView*) {
    if (auto about = m_pAboutViewController.lock()) about->startBusyCursor();
}

void CHelpViewController::webViewDidFinishLoad(plat::WebView*) {
    if (auto about = m_pAboutViewController.lock()) about->stopBusyCursor();
}

void CHelpViewController::webViewDidFailLoadWithError(plat::WebView*, const plat::WebError& error) {
    // A failed load ends the busy state here, before the alert appears. The alert needs no answer,
    // so it gets an empty delegate, and it shows even when the about screen is gone.
    if (auto about = m_pAboutViewController.lock()) about->stopBusyCursor();
    auto alert = std::make_shared<plat::Alert>(localizedString("ID_KWX_UPLOAD_ALERT_TITLE"), error.description,
                                               std::weak_ptr<plat::AlertDelegate>(), localizedString("ID_OK_BTN"));
    alert->show();
}
