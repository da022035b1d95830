#include "platform/render/HtmlEngine.h"

#include <litehtml/litehtml.h>
#include <litehtml/el_text.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/render/CairoContext.h"
#include "platform/render/HtmlContainer.h"
#include "platform/ui/WebView.h"

namespace plat {

namespace {

// The styles every page starts from: which elements are blocks, lists, tables or hidden, and
// the usual sizes and margins of headings, paragraphs and lists.
constexpr const char* kMasterStyles = R"css(
html, address, article, aside, blockquote, body, center, dd, details, dir, div, dl, dt, fieldset,
figcaption, figure, footer, form, h1, h2, h3, h4, h5, h6, header, hr, main, menu, nav, ol, p, pre,
section, summary, ul { display: block; }
head, script, style, title, meta, link, base, noscript, template, area, datalist, param { display: none; }
li { display: list-item; }
table { display: table; border-collapse: separate; border-spacing: 2px; }
caption { display: table-caption; text-align: center; }
thead { display: table-header-group; vertical-align: middle; }
tbody { display: table-row-group; vertical-align: middle; }
tfoot { display: table-footer-group; vertical-align: middle; }
tr { display: table-row; vertical-align: inherit; }
td, th { display: table-cell; vertical-align: inherit; padding: 1px; }
col { display: table-column; }
colgroup { display: table-column-group; }
th { font-weight: bold; text-align: center; }
body { margin: 8px; }
h1 { font-size: 2em; margin: 0.67em 0; font-weight: bold; }
h2 { font-size: 1.5em; margin: 0.83em 0; font-weight: bold; }
h3 { font-size: 1.17em; margin: 1em 0; font-weight: bold; }
h4 { margin: 1.33em 0; font-weight: bold; }
h5 { font-size: 0.83em; margin: 1.67em 0; font-weight: bold; }
h6 { font-size: 0.67em; margin: 2.33em 0; font-weight: bold; }
p, blockquote, dl, fieldset, figure, pre { margin: 1em 0; }
blockquote, figure { margin-left: 40px; margin-right: 40px; }
dd { margin-left: 40px; }
ul, ol, menu, dir { margin: 1em 0; padding-left: 40px; }
ul, menu, dir { list-style-type: disc; }
ol { list-style-type: decimal; }
ul ul, ol ul { list-style-type: circle; margin-top: 0; margin-bottom: 0; }
ol ol, ul ol { margin-top: 0; margin-bottom: 0; }
b, strong { font-weight: bold; }
i, em, cite, var, dfn, address { font-style: italic; }
u, ins { text-decoration: underline; }
s, strike, del { text-decoration: line-through; }
pre, code, kbd, samp, tt { font-family: monospace; }
pre { white-space: pre; }
small { font-size: 0.83em; }
big { font-size: 1.17em; }
sub { vertical-align: sub; font-size: 0.83em; }
sup { vertical-align: super; font-size: 0.83em; }
center { text-align: center; }
hr { border-top: 1px solid #999; margin: 0.5em 0; height: 0; }
a[href] { color: #0645ad; text-decoration: underline; }
img { display: inline-block; }
)css";

bool isHtmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The most attributes a tag would have that begins at any "<" followed by a letter, read as the
// HTML tokenizer reads a tag: names end at a space, "/", ">" or "=", quoted values may hold
// spaces and ">". Every place a tag could begin is looked at, in comments and scripts too, so no
// tag the parser sees is missed. One pass from the end, with the attributes still to come
// in each state of the tokenizer, keeps this linear however such places overlap.
std::size_t mostAttributesOfATag(const std::string& html) {
    // The tokenizer's states inside a tag.
    enum State { TagName, BeforeName, Name, AfterName, BeforeValue, Quoted2, Quoted1, Unquoted, AfterQuoted,
                 SelfClosing, kStates };
    // The attributes from a position to the tag's end, in each state; at the end of the text none.
    std::uint32_t next[kStates] = {}, now[kStates] = {};
    std::uint32_t tagNameAfter[2] = {0, 0};  // TagName at the next two positions
    std::uint32_t most = 0;
    for (std::size_t i = html.size(); i-- > 0;) {
        const char c = html[i];
        const bool space = isHtmlSpace(c);
        // Each state reads c, or hands c to another state at the same place ("reconsume").
        if (space) now[AfterName] = next[AfterName];
        else if (c == '/') now[AfterName] = next[SelfClosing];
        else if (c == '=') now[AfterName] = next[BeforeValue];
        else if (c == '>') now[AfterName] = 0;
        else now[AfterName] = 1 + next[Name];  // a new attribute
        if (space || c == '/' || c == '>') now[Name] = now[AfterName];
        else if (c == '=') now[Name] = next[BeforeValue];
        else now[Name] = next[Name];
        if (space) now[BeforeName] = next[BeforeName];
        else if (c == '/' || c == '>') now[BeforeName] = now[AfterName];
        else now[BeforeName] = 1 + next[Name];  // a new attribute ("=" starts its name)
        if (space) now[AfterQuoted] = next[BeforeName];
        else if (c == '/') now[AfterQuoted] = next[SelfClosing];
        else if (c == '>') now[AfterQuoted] = 0;
        else now[AfterQuoted] = now[BeforeName];
        now[SelfClosing] = c == '>' ? 0 : now[BeforeName];
        if (space) now[Unquoted] = next[BeforeName];
        else if (c == '>') now[Unquoted] = 0;
        else now[Unquoted] = next[Unquoted];
        now[Quoted2] = c == '"' ? next[AfterQuoted] : next[Quoted2];
        now[Quoted1] = c == '\'' ? next[AfterQuoted] : next[Quoted1];
        if (space) now[BeforeValue] = next[BeforeValue];
        else if (c == '"') now[BeforeValue] = next[Quoted2];
        else if (c == '\'') now[BeforeValue] = next[Quoted1];
        else if (c == '>') now[BeforeValue] = 0;
        else now[BeforeValue] = now[Unquoted];
        if (space) now[TagName] = next[BeforeName];
        else if (c == '/') now[TagName] = next[SelfClosing];
        else if (c == '>') now[TagName] = 0;
        else now[TagName] = next[TagName];
        // "<" and a letter (or "</" and a letter) begin a tag whose name goes on after the letter.
        if (c == '<' && i + 1 < html.size()) {
            if (isAsciiLetter(html[i + 1])) most = std::max(most, tagNameAfter[0]);
            else if (html[i + 1] == '/' && i + 2 < html.size() && isAsciiLetter(html[i + 2]))
                most = std::max(most, tagNameAfter[1]);
        }
        tagNameAfter[1] = tagNameAfter[0];
        tagNameAfter[0] = next[TagName];
        std::copy(std::begin(now), std::end(now), std::begin(next));
    }
    return most;
}

// The selectors of the page's style blocks and what matching them costs: the text from each
// "<style" to the "</style" that ends it (as the parser ends such raw text), wherever such a
// block could begin; where these overlap, their union is counted once.
StyleCost styleBlockCost(const std::string& html, std::size_t elements, std::size_t depth) {
    auto startsWithNoCase = [&](std::size_t at, const char* word) {
        for (std::size_t k = 0; word[k]; ++k)
            if (at + k >= html.size() || std::tolower(static_cast<unsigned char>(html[at + k])) != word[k])
                return false;
        return true;
    };
    auto endsName = [&](std::size_t at) {
        return at >= html.size() || isHtmlSpace(html[at]) || html[at] == '/' || html[at] == '>';
    };
    StyleCost total;
    std::size_t i = 0;
    while ((i = html.find('<', i)) != std::string::npos) {
        if (!startsWithNoCase(i + 1, "style") || !endsName(i + 6)) {
            ++i;
            continue;
        }
        std::size_t end = i + 6;
        auto endsStyle = [&](std::size_t at) { return startsWithNoCase(at + 2, "style") && endsName(at + 7); };
        while ((end = html.find("</", end)) != std::string::npos && !endsStyle(end)) end += 2;
        if (end == std::string::npos) end = html.size();
        const StyleCost block =
            styleSheetCost(std::string_view(html).substr(i + 6, end - (i + 6)), elements, depth);
        total.selectors += block.selectors;
        total.matching += block.matching;
        i = end;
    }
    return total;
}

// What the raw text of a page holds, counted before any parsing.
struct PageCounts {
    std::size_t elements = 0, depth = 0;
    StyleCost style;  // of the style blocks
};

// Start tags and their nesting, the attributes of each tag and the selectors of its style
// blocks, counted on the raw text before any parsing, so a page over the limits is refused
// before litehtml builds (recursively) a tree of it or matches its style rules. Elements that
// the next one of their kind closes (paragraphs, list items, table cells) do not count as
// nesting.
bool withinTagLimits(const std::string& html, const HtmlLimits& limits, std::string* error, PageCounts* counts) {
    static const char* const kLeaves[] = {"area", "base", "br", "col", "embed", "hr", "img", "input", "link",
                                          "meta", "param", "source", "track", "wbr", "p", "li", "dt", "dd",
                                          "tr", "td", "th", "option"};
    std::size_t tags = 0, depth = 0, deepest = 0;
    std::string name;
    for (std::size_t i = 0; i + 1 < html.size(); ++i) {
        if (html[i] != '<') continue;
        const bool closing = html[i + 1] == '/';
        std::size_t end = i + (closing ? 2 : 1);
        name.clear();
        while (end < html.size() && std::isalnum(static_cast<unsigned char>(html[end])))
            name += char(std::tolower(static_cast<unsigned char>(html[end++])));
        if (name.empty()) continue;
        bool leaf = false;
        for (const char* l : kLeaves) leaf = leaf || name == l;
        if (closing) {
            if (!leaf && depth > 0) --depth;
            continue;
        }
        if (++tags > limits.maxElements) {
            if (error) *error = "the page has more than " + std::to_string(limits.maxElements) + " elements";
            return false;
        }
        if (!leaf && ++depth > limits.maxDepth) {
            if (error) *error = "the page nests elements deeper than " + std::to_string(limits.maxDepth);
            return false;
        }
        deepest = std::max(deepest, depth);
    }
    if (mostAttributesOfATag(html) > limits.maxAttributes) {
        if (error)
            *error = "an element of the page has more than " + std::to_string(limits.maxAttributes) + " attributes";
        return false;
    }
    counts->elements = tags;
    counts->depth = deepest;
    counts->style = styleBlockCost(html, tags, deepest);
    return true;
}

// What the sheets the page links may still cost, once its style blocks are counted; nothing when
// those blocks alone are over the limits.
std::optional<StyleCost> linkedStyleAllowance(const PageCounts& counts, const HtmlLimits& limits) {
    if (counts.style.selectors > limits.maxStyleSelectors || counts.style.matching > limits.maxStyleMatching)
        return std::nullopt;
    return StyleCost{limits.maxStyleSelectors - counts.style.selectors,
                     limits.maxStyleMatching - counts.style.matching};
}

std::string tooManySelectors(const PageCounts& counts, const HtmlLimits& limits) {
    if (counts.style.selectors > limits.maxStyleSelectors)
        return "the page has more than " + std::to_string(limits.maxStyleSelectors) + " style rules";
    return "the page has too many style rules for its " + std::to_string(counts.elements) + " elements nested " +
           std::to_string(counts.depth) + " deep";
}

// The text of a run of elements: spaces collapsed, no space at the start or end of a line.
void appendCollapsed(std::string& out, const std::string& run) {
    for (char c : run) {
        const bool space = c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
        if (!space) {
            // Looking at the end of out rather than of run collapses spaces across calls too: "a "
            // followed by " b" gives "a b".
            out += c;
        } else if (!out.empty() && out.back() != ' ' && out.back() != '\n') {
            out += ' ';
        }
    }
}

void endLine(std::string& out) {
    while (!out.empty() && out.back() == ' ') out.pop_back();
    // Nothing is added at the start or after an existing newline, so nested blocks that end
    // together produce one line break, not several.
    if (!out.empty() && out.back() != '\n') out += '\n';
}

// Table cells count as inline here so that the cells of a row share one line; the row, which is a
// block by this test, ends it.
bool isBlock(litehtml::style_display d) {
    return d != litehtml::display_inline && d != litehtml::display_inline_block &&
           d != litehtml::display_inline_text && d != litehtml::display_inline_table &&
           d != litehtml::display_table_cell;
}

std::string trimmed(std::string s) {
    std::string out;
    appendCollapsed(out, s);
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

class LitehtmlPage : public HtmlPage {
public:
    LitehtmlPage(const std::string& base, const HtmlLimits& limits) : container_(base, limits) {}

    // linked: what the style selectors of the sheets the page links may cost.
    bool load(const std::string& html, Color textColor, const HtmlLimits& limits, const PageCounts& counts,
              StyleCost linked, std::string* error) {
        container_.setLinkedStyleAllowance(linked, counts.elements, counts.depth);
        char colour[40];
        std::snprintf(colour, sizeof colour, "html { color: #%02x%02x%02x; }", int(std::lround(textColor.r * 255)),
                      int(std::lround(textColor.g * 255)), int(std::lround(textColor.b * 255)));
        context_.load_master_stylesheet((std::string(kMasterStyles) + colour).c_str());
        doc_ = litehtml::document::createFromUTF8(html.c_str(), &container_, &context_);
        if (!doc_ || !doc_->root()) {
            if (error) *error = "the page could not be read";
            return false;
        }
        if (container_.linkedStyleOverLimits()) {
            if (error) *error = "the style sheets the page links have too many rules";
            return false;
        }
        return walk(limits, error);
    }

    float layout(float width) override {
        const int w = std::max(1, int(std::floor(width)));
        // Set before render, which asks the container for the viewport. The height is one and a
        // half times the width, so 320 gives 480.
        container_.setViewport(w, std::max(1, w * 3 / 2));
        doc_->render(w);
        return float(std::max(0, doc_->height()));
    }

    void draw(GraphicsContext& ctx, Rect visible) override {
        auto* cairo = dynamic_cast<CairoContext*>(&ctx);
        if (!cairo) return;  // the page draws only on the renderer's own surfaces
        HtmlContainer::Target target{cairo->cairo(), cairo->globalAlpha()};
        // The origin is rounded down, which can pull the far edge in, so one extra pixel makes up
        // for it: x 10.6 and width 20 end at 30.6, while 10 + 20 would stop at 30 and 10 + 21
        // covers it.
        const litehtml::position clip(int(std::floor(visible.minX())), int(std::floor(visible.minY())),
                                      int(std::ceil(visible.size.width)) + 1, int(std::ceil(visible.size.height)) + 1);
        // The target lives on this stack frame and is passed as a plain handle, so it is valid
        // only during this call.
        doc_->draw(reinterpret_cast<litehtml::uint_ptr>(&target), 0, 0, &clip);
    }

    std::string linkAt(Point p) override {
        const int x = int(std::floor(p.x)), y = int(std::floor(p.y));
        litehtml::position::vector redraw;
        (void)container_.takeClickedHref();
        // A tap is a press and a release over the same element; litehtml reports the anchor.
        doc_->on_mouse_over(x, y, x, y, redraw);
        doc_->on_lbutton_down(x, y, x, y, redraw);
        doc_->on_lbutton_up(x, y, x, y, redraw);
        // Ends the hover begun above, so that hover styles do not stay on the element. The redraw
        // boxes collected are not used.
        doc_->on_mouse_leave(redraw);
        return container_.takeClickedHref();
    }

    const std::string& text() const override { return text_; }
    const std::vector<HtmlLink>& links() const override { return links_; }

private:
    // One pass over the tree without recursion: counts elements and depth against the limits,
    // and what laying out its tables costs (the engine lays out what a table holds again for
    // each width it tries, so about three times over for every table around an element), and
    // gathers the text and the links in document order.
    bool walk(const HtmlLimits& limits, std::string* error) {
        struct Step {
            litehtml::element::ptr el;
            std::size_t depth;
            bool leaving;
            std::uint64_t layouts;  // how often the element is laid out: 3 to the tables around it
        };
        std::vector<Step> stack{{doc_->root(), 1, false, 1}};
        std::size_t elements = 0;
        std::uint64_t tableLayout = 0;
        while (!stack.empty()) {
            Step s = std::move(stack.back());
            stack.pop_back();
            const litehtml::style_display display = s.el->get_display();
            if (s.leaving) {
                if (isBlock(display)) endLine(text_);
                else if (display == litehtml::display_table_cell) appendCollapsed(text_, " ");  // cells apart
                continue;
            }
            const bool isText = dynamic_cast<litehtml::el_text*>(s.el.get()) != nullptr;
            // Words and spaces are elements of their own in litehtml; the byte limit bounds those.
            if ((!isText && ++elements > limits.maxElements) || s.depth > limits.maxDepth) {
                if (error)
                    *error = elements > limits.maxElements
                                 ? "the page has more than " + std::to_string(limits.maxElements) + " elements"
                                 : "the page nests elements deeper than " + std::to_string(limits.maxDepth);
                return false;
            }
            tableLayout += s.layouts;
            if (tableLayout > limits.maxTableLayout) {
                if (error) *error = "the page nests its tables too deeply";
                return false;
            }
            if (display == litehtml::display_none) continue;
            if (isText) {
                std::string run;
                s.el->get_text(run);
                appendCollapsed(text_, run);
                continue;
            }
            const char* tag = s.el->get_tagName();
            if (tag && std::strcmp(tag, "br") == 0) text_ += '\n';
            if (tag && std::strcmp(tag, "a") == 0)
                if (const char* href = s.el->get_attr("href")) {
                    std::string title;
                    s.el->get_text(title);
                    links_.push_back({href, trimmed(title)});
                }
            if (isBlock(display)) endLine(text_);
            stack.push_back({s.el, s.depth, true, 0});
            const bool table =
                display == litehtml::display_table || display == litehtml::display_inline_table;
            // Held below 2^40, past any limit, so the sum stays exact.
            const std::uint64_t inner = table ? std::min(s.layouts * 3, std::uint64_t(1) << 40) : s.layouts;
            for (std::size_t i = s.el->get_children_count(); i-- > 0;)
                stack.push_back({s.el->get_child(int(i)), s.depth + 1, false, inner});
        }
        endLine(text_);
        if (!text_.empty() && text_.back() == '\n') text_.pop_back();
        return true;
    }

    // The order of these members matters: doc_ keeps pointers to the container and the context,
    // and being declared after them it is destroyed before them.
    HtmlContainer container_;
    litehtml::context context_;
    litehtml::document::ptr doc_;
    std::string text_;
    std::vector<HtmlLink> links_;
};

}  // namespace

std::unique_ptr<HtmlPage> makeHtmlPage(const HtmlPageRequest& request, std::string* error) {
    if (request.html.size() > request.limits.maxBytes) {
        if (error)
            *error = "the page is larger than " + std::to_string(request.limits.maxBytes >> 10) + " KB";
        return nullptr;
    }
    PageCounts counts;
    if (!withinTagLimits(request.html, request.limits, error, &counts)) return nullptr;
    const std::optional<StyleCost> linked = linkedStyleAllowance(counts, request.limits);
    if (!linked) {
        if (error) *error = tooManySelectors(counts, request.limits);
        return nullptr;
    }
    auto page = std::make_unique<LitehtmlPage>(request.baseURL, request.limits);
    if (!page->load(request.html, request.textColor, request.limits, counts, *linked, error)) return nullptr;
    return page;
}

void installHtmlEngine() { WebView::setHtmlEngine(makeHtmlPage); }

}  // namespace plat
