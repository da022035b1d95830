#pragma once
// The web view's HTML engine: litehtml laying out and drawing through HtmlContainer. A page is
// refused (with a reason) when its HTML is over the byte limit, or its elements or their
// nesting over the limits, before it is laid out.
#include <memory>
#include <string>

#include "platform/ui/HtmlPage.h"

namespace plat {

std::unique_ptr<HtmlPage> makeHtmlPage(const HtmlPageRequest& request, std::string* error);

// Installs makeHtmlPage as the web views' engine (WebView::setHtmlEngine). Main thread.
void installHtmlEngine();

}  // namespace plat
