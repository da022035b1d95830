// The web view's HTML: any page is laid out and drawn, or refused with a reason; a laid-out page
// gives its text and links, every link resolves against the base address.
#include <cstdint>
#include <memory>
#include <string>

#include "FuzzSupport.h"
#include "platform/base/RunLoop.h"
#include "platform/render/HtmlEngine.h"
#include "platform/render/Renderer.h"
#include "platform/ui/WebView.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool setUp = (plat::RunLoop::main().useManualClock(), plat::installHtmlEngine(), true);
    (void)setUp;
    const std::string html(reinterpret_cast<const char*>(data), size);
    auto view = std::make_shared<plat::WebView>(plat::Rect(0, 0, 320, 436));
    view->loadHTMLString(html, "file:///bundle/help_start.htm");
    FUZZ_CHECK(view->links().size() == view->linkTitles().size());
    FUZZ_CHECK(view->text().size() <= 4 * html.size() + 16);
    if (!view->pageError().empty()) FUZZ_CHECK(view->text().empty() && view->links().empty());
    for (const std::string& link : view->links()) plat::WebView::resolveURL("https://example.com/a/b/", link);
    // The first screen of the page, drawn as the window would.
    const plat::RenderedFrame frame = plat::renderWindow(*view);
    FUZZ_CHECK(frame.width == 320 && frame.height == 436);
    // The page finishes (or fails) on the next pass of the run loop.
    plat::RunLoop::main().runPending();
    FUZZ_CHECK(!view->isLoading());
    return 0;
}
