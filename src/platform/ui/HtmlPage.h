#pragma once
// A laid-out HTML page as the web view sees it: it lays out to a width, draws itself, tells
// which link stands at a point, and lists its text and links. The engine behind it lives with
// the renderer, which installs a maker for pages (WebView::setHtmlEngine); the view knows only
// this interface. Pages are made, used and dropped on the main thread.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/Geometry.h"
#include "platform/ui/Color.h"

namespace plat {

class GraphicsContext;

// What one page may cost. The HTML comes from the bundle or from the network; a page over a
// limit is refused before it is laid out.
struct HtmlLimits {
    std::size_t maxBytes = std::size_t(256) << 10;  // bytes of HTML
    std::size_t maxElements = 10000;                // start tags, and elements once parsed
    std::size_t maxDepth = 256;                     // nesting of elements
    std::size_t maxStyleBytes = std::size_t(256) << 10;  // each style sheet the page links
    int maxImageSide = 4096;                        // pixels, each side of a linked image
    std::size_t maxAttributes = 256;                // attributes of one element
    // Selectors of the page's style blocks and linked sheets, together; and what matching them
    // may cost: every selector is tried on every element and may look at each of its
    // ancestors, so elements times nesting depth a selector, times the depth again for each
    // further descendant combinator and times the elements for each "~" or pseudo-class that
    // counts siblings (:nth-child, :last-of-type, ...) in it.
    std::size_t maxStyleSelectors = 1000;
    std::uint64_t maxStyleMatching = 20000000;
    // What laying out the page's tables may cost: its elements, each counted three times over
    // for every table around it (the engine lays a table's content out once for each width it
    // tries), so a deep nest of tables is refused.
    std::uint64_t maxTableLayout = 1000000;
};

struct HtmlLink {
    std::string href;   // as written in the page
    std::string title;  // the text the link shows
};

class HtmlPage {
public:
    virtual ~HtmlPage() = default;
    // Lays the page out to a width in points; returns the page's height.
    virtual float layout(float width) = 0;
    // Draws the part of the page inside visible (page coordinates, the page's top left at 0, 0).
    virtual void draw(GraphicsContext& ctx, Rect visible) = 0;
    // The href of the link a tap at p (page coordinates) follows, or empty.
    virtual std::string linkAt(Point p) = 0;
    // The page's text without markup, blocks on lines of their own.
    virtual const std::string& text() const = 0;
    // The page's links in document order, each anchor once.
    virtual const std::vector<HtmlLink>& links() const = 0;
};

struct HtmlPageRequest {
    const std::string& html;
    const std::string& baseURL;  // address of the page; linked style sheets and images resolve against it
    Color textColor;             // text without a colour of its own
    const HtmlLimits& limits;
};

// Makes a page, or null with a reason when the page is refused.
using HtmlEngine = std::function<std::unique_ptr<HtmlPage>(const HtmlPageRequest&, std::string* error)>;

}  // namespace plat
