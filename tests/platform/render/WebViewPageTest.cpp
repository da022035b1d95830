// Web pages as the user sees them: laid out by the HTML engine, links tapped where they stand,
// long pages scrolled by drag and wheel, style sheets and images read from the bundle only, and pages over the
// limits refused with an error.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/RunLoop.h"
#include "platform/graphics/Image.h"
#include "platform/render/HtmlEngine.h"
#include "platform/render/Renderer.h"
#include "platform/ui/WebView.h"
#include "platform/ui/Window.h"

using namespace plat;

namespace {

// Keeps what the web view reports to its delegate. Tapped links are recorded before the answer is
// given, so refused ones are listed too.
struct Recorder : WebViewDelegate {
    std::vector<std::string> tapped;
    std::vector<WebError> failures;
    int finished = 0;
    // While this is false a tapped link does not replace the page, so a test can tap several links
    // on the same layout.
    bool allow = false;
    bool webViewShouldStartLoadWithRequest(WebView*, const URLRequest& r, NavigationType t) override {
        if (t == NavigationType::LinkClicked) tapped.push_back(r.url);
        // Only link clicks can be refused; other kinds of navigation go ahead whatever allow says.
        return allow || t != NavigationType::LinkClicked;
    }
    void webViewDidFinishLoad(WebView*) override { ++finished; }
    void webViewDidFailLoadWithError(WebView*, const WebError& e) override { failures.push_back(e); }
};

// Where pixels of one colour lie in the web view's area of a frame (window points at scale 1).
struct Box {
    // The minimums start very high and the maximums at -1, so the first matching pixel sets all
    // four. Until then the edges mean nothing, and empty() must be checked before centre() is
    // used.
    int minX = 1 << 30, minY = 1 << 30, maxX = -1, maxY = -1, count = 0;
    bool empty() const { return count == 0; }
    Point centre() const { return {float(minX + maxX) / 2, float(minY + maxY) / 2}; }
};

// Gathers the bounds and number of pixels whose red, green and blue each differ from the wanted
// colour by at most tolerance. For 0xff0000 and 40, 0xe01010 matches with differences of 31, 16
// and 16. Rows stop at 436, the web view's height, so the rest of the window is never counted.
Box find(const RenderedFrame& f, std::uint32_t rgb, int tolerance = 40) {
    Box b;
    for (int y = 0; y < std::min(f.height, 436); ++y)
        for (int x = 0; x < f.width; ++x) {
            const std::uint32_t p = f.pixelAt(x, y);
            const int dr = std::abs(int((p >> 16) & 0xff) - int((rgb >> 16) & 0xff));
            const int dg = std::abs(int((p >> 8) & 0xff) - int((rgb >> 8) & 0xff));
            const int db = std::abs(int(p & 0xff) - int(rgb & 0xff));
            if (dr > tolerance || dg > tolerance || db > tolerance) continue;
            b.minX = std::min(b.minX, x), b.maxX = std::max(b.maxX, x);
            b.minY = std::min(b.minY, y), b.maxY = std::max(b.maxY, y);
            ++b.count;
        }
    return b;
}

class WebViewPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The bundle sits one folder down, so its parent can hold files that are near it but
        // outside it.
        bundle = std::filesystem::path(OMBRIX_TEST_OUTPUT_DIR) / "webpage" / "bundle";
        std::filesystem::create_directories(bundle);
        // Points the bundle at the test's own folder; TearDown removes the variable again so that
        // later tests in the same process do not inherit it.
        setenv("OMBRIX_BUNDLE_DIR", bundle.c_str(), 1);
        clock = RunLoop::main().useManualClock();
        window = std::make_shared<Window>();
        window->makeKeyAndVisible();
        installHtmlEngine();
        web = std::make_shared<WebView>(Rect(0, 0, 320, 436));
        web->setBackgroundColor(Color::white());
        web->delegate = recorder;
        window->addSubview(web);
    }
    void TearDown() override { unsetenv("OMBRIX_BUNDLE_DIR"); }

    // Loading is followed by the run loop's pending work, so callers can look at the page and the
    // delegate's counts straight away.
    void load(const std::string& html, const std::string& base) {
        web->loadHTMLString(html, base);
        RunLoop::main().runPending();
    }
    // The closing slash makes the folder itself the base: a.htm resolves inside the bundle instead
    // of replacing its last folder.
    std::string bundleURL() const { return "file://" + bundle.string() + "/"; }
    // Writes an opaque 16 by 16 picture, 256 pixels of one colour. A failed ASSERT returns only
    // from this helper, so the test is marked as failed but its caller carries on.
    static void writeSquare(const std::filesystem::path& path, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
        std::vector<std::uint8_t> px;
        for (int i = 0; i < 16 * 16; ++i) px.insert(px.end(), {r, g, b, 255});
        ASSERT_TRUE(Image::fromRGBA(16, 16, px)->writePNG(path.string()));
    }

    std::filesystem::path bundle;
    std::shared_ptr<ManualClock> clock;
    std::shared_ptr<Window> window;
    std::shared_ptr<WebView> web;
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
};

}  // namespace

// Each link has its own colour, so its place can be found from the drawn pixels and tapped there,
// with no layout numbers written into the test.
TEST_F(WebViewPageTest, LinksAreTappedWhereTheyStandAndListedOnce) {
    load("<style>#one{color:#ff0000} #two{color:#00c000}</style><h1>Title</h1>"
         "<p>Read <a id=one href='a.htm'>the first</a> or <a id=two href='b.htm'>the second</a> page.</p>",
         bundleURL());
    EXPECT_EQ(recorder->finished, 1);
    EXPECT_EQ(web->links(), (std::vector<std::string>{bundleURL() + "a.htm", bundleURL() + "b.htm"}));
    EXPECT_EQ(web->linkTitles(), (std::vector<std::string>{"the first", "the second"}));
    // The heading and the paragraph become separate lines, while the links stay part of their
    // sentence.
    EXPECT_EQ(web->text(), "Title\nRead the first or the second page.");

    const RenderedFrame frame = renderWindow(*window);
    EXPECT_TRUE(snapshot(*window, std::string(OMBRIX_TEST_OUTPUT_DIR) + "/ui_web_links.png"));
    const Box first = find(frame, 0xff0000), second = find(frame, 0x00c000);
    // An empty box has no usable centre, so the taps below depend on both links having been found.
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    // Both links stand in the paragraph's line, side by side, under the heading.
    EXPECT_LT(first.maxX, second.minX);
    EXPECT_LT(std::abs(first.minY - second.minY), 4);
    EXPECT_LT(first.maxY, 120);

    // The recorder refuses both links, so the page stays and the second centre is still right
    // after the first tap. The heading and the blank area must add nothing to the list.
    window->tap(first.centre());
    window->tap(second.centre());
    window->tap({160, 30});   // the heading
    window->tap({160, 420});  // where nothing is written
    RunLoop::main().runPending();
    EXPECT_EQ(recorder->tapped, (std::vector<std::string>{bundleURL() + "a.htm", bundleURL() + "b.htm"}));
}

TEST_F(WebViewPageTest, LongPageScrollsAndItsLinksMoveWithIt) {
    std::string html = "<style>a{color:#ff0000}</style>";
    // Forty paragraphs make the page far taller than the 436-point view, which puts the link after
    // them out of sight at first.
    for (int i = 0; i < 40; ++i) html += "<p>Paragraph " + std::to_string(i) + "</p>";
    html += "<p><a href='https://maker.test/end'>The end</a></p>";
    load(html, "");
    ASSERT_NE(web->scrollView(), nullptr);
    EXPECT_GT(web->pageHeight(), 1000);
    EXPECT_FLOAT_EQ(web->scrollView()->contentSize().height, web->pageHeight());
    // The link is the only red on the page, so finding none shows that it starts below the visible
    // part.
    EXPECT_TRUE(find(renderWindow(*window), 0xff0000).empty());

    // The mouse wheel over the page scrolls it, and back.
    EXPECT_TRUE(window->handleWheel({{160, 200}, 0, 3}));
    const float wheeled = web->scrollView()->contentOffset().y;
    EXPECT_GT(wheeled, 0);
    // The opposite turn has the same size, so the offset must return to exactly 0.
    EXPECT_TRUE(window->handleWheel({{160, 200}, 0, -3}));
    EXPECT_EQ(web->scrollView()->contentOffset().y, 0);

    // The user drags the page up until its end shows; the offset stops at the page's end.
    for (int i = 0; i < 12; ++i) window->drag({160, 400}, {160, 40}, 8);
    // The largest offset puts the page's last row at the view's lower edge: a page 1500 points
    // high would stop at 1064. The checks allow half a point beyond that and up to 60 short of it.
    const float bottom = web->pageHeight() - 436;
    EXPECT_LE(web->scrollView()->contentOffset().y, bottom + 0.5f);
    EXPECT_GT(web->scrollView()->contentOffset().y, bottom - 60);
    const Box link = find(renderWindow(*window), 0xff0000);
    ASSERT_FALSE(link.empty());
    // The tap is given in window coordinates after scrolling, so the web view must take the offset
    // into account to find the link.
    window->tap(link.centre());
    RunLoop::main().runPending();
    EXPECT_EQ(recorder->tapped, std::vector<std::string>{"https://maker.test/end"});

    // A new page starts at its top.
    load("<p>Short</p>", "");
    EXPECT_EQ(web->scrollView()->contentOffset().y, 0);
}

TEST_F(WebViewPageTest, PagesOverTheLimitsAreRefusedWithAnError) {
    auto repeat = [](const std::string& s, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += s;
        return out;
    };
    struct Case {
        const char* name;
        std::string html;
        bool refused;
    };
    // The cases are built from the engine's own default limits and follow them if they change.
    const HtmlLimits limits;
    // The tag <p> takes 3 bytes, so maxBytes - 3 letters make a page of exactly maxBytes, which is
    // still accepted. The unclosed paragraphs and items check that a new <p> or <li> ends the one
    // before it, so they stand side by side and do not count as ever deeper nesting.
    const Case cases[] = {
        {"too many bytes", "<p>" + std::string(limits.maxBytes, 'x'), true},
        {"bytes at the limit", "<p>" + std::string(limits.maxBytes - 3, 'x'), false},
        {"too many elements", repeat("<b>x</b>", int(limits.maxElements) + 1), true},
        {"nested too deep", repeat("<div>", int(limits.maxDepth) + 1) + "deep", true},
        {"nested deep but within", repeat("<div>", int(limits.maxDepth) - 8) + "deep", false},
        {"many unclosed paragraphs", repeat("<p>para", 2000), false},
        {"many unclosed items", "<ul>" + repeat("<li>item", 2000), false},
    };
    // The recorder is reset by assigning to the same object, because the web view's delegate
    // refers to that object. Without the reset, counts from earlier cases would add up.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        *recorder = Recorder();
        load(c.html, "");
        EXPECT_EQ(!web->pageError().empty(), c.refused) << web->pageError();
        if (c.refused) {
            // The size is asserted first because the next lines read the first entry.
            ASSERT_EQ(recorder->failures.size(), 1u);
            EXPECT_EQ(recorder->failures[0].code, -1103);
            EXPECT_EQ(recorder->failures[0].description, web->pageError());
            // A refused page must also clear what the case before it showed: no text and no height
            // remain.
            EXPECT_EQ(recorder->finished, 0);
            EXPECT_TRUE(web->text().empty());
            EXPECT_EQ(web->pageHeight(), 0);
        } else {
            EXPECT_TRUE(recorder->failures.empty());
            EXPECT_EQ(recorder->finished, 1);
            EXPECT_FALSE(web->text().empty());
        }
    }
}

// A page on the web: its references resolve as RFC 3986 says, dot segments removed.
TEST_F(WebViewPageTest, LinksOfAWebPageResolveAgainstItsAddress) {
    load(
        "<a href='../c.htm'>up</a> <a href='/d.htm?x=1'>root</a> <a href='//other.test/e'>other</a> "
        "<a href='mailto:anna@maker.test'>mail</a>",
        "https://maker.test/a/b/page.htm");
    EXPECT_EQ(web->links(),
              (std::vector<std::string>{"https://maker.test/a/c.htm", "https://maker.test/d.htm?x=1",
                                        "https://other.test/e", "mailto:anna@maker.test"}));
}

// Pages inside the byte, element and depth limits that kept the engine busy for seconds to
// minutes: descendant style rules matched against deep elements (in the page, in a sheet it
// links, in one that sheet imports), a single rule of chained descendant or sibling combinators,
// one element with tens of thousands of attributes, and deeply nested tables. Each is refused at
// once with the page error; the same pages with a few rules, attributes or tables show.
TEST_F(WebViewPageTest, PagesThatWouldKeepTheEngineBusyAreRefusedAtOnce) {
    auto rules = [](int n) {
        std::string css;
        for (int i = 0; i < n; ++i) css += "div p" + std::to_string(i) + " span{color:red}";
        return css;
    };
    auto nested = [](const std::string& open, int n) {
        std::string html;
        for (int i = 0; i < n; ++i) html += open;
        return html + "x";
    };
    // Pseudo-classes the engine answers by going through an element's siblings.
    auto siblingRules = [](int n) {
        const char* const kinds[] = {":nth-child(", ":last-child", ":NTH-LAST-OF-TYPE(", ":only-of-type"};
        std::string css;
        for (int i = 0; i < n; ++i) {
            const std::string kind = kinds[i % 4];
            css += "span" + kind + (kind.back() == '(' ? std::to_string(i + 2) + "n+1)" : "") + "{color:red}";
        }
        return css;
    };
    auto deep = [](int depth, int spans) {
        std::string body;
        for (int i = 0; i < depth; ++i) body += "<div>";
        for (int i = 0; i < spans; ++i) body += "<span>x</span>";
        return body;
    };
    // The first n of a, b, ..., z, aa, ab, ..., zzzz: distinct attribute names.
    auto attributes = [](int n, const std::string& first = "") {
        std::string tag = "<p" + first;
        std::string name;
        for (int made = 0, length = 1; made < n; ++length) {
            name.assign(std::size_t(length), 'a');
            for (bool more = true; more && made < n; ++made) {
                tag += ' ' + name;
                more = false;
                for (std::size_t k = name.size(); k-- > 0;) {
                    if (name[k] != 'z') {
                        ++name[k];
                        more = true;
                        break;
                    }
                    name[k] = 'a';
                }
            }
        }
        return tag + ">t</p>";
    };
    std::ofstream(bundle / "rules.css") << rules(5000);
    std::ofstream(bundle / "imports.css") << "@import url(rules.css);";
    std::ofstream(bundle / "few.css") << rules(3);
    std::ofstream(bundle / "chain.css") << "span div div div div{color:red}";
    struct Case {
        const char* name;
        std::string html;
        bool refused;
    };
    const Case cases[] = {
        {"5,000 descendant rules, 9,000 elements 200 deep", "<style>" + rules(5000) + "</style>" + deep(200, 9000),
         true},
        {"250 such rules", "<style>" + rules(250) + "</style>" + deep(200, 9000), true},
        {"the rules in a linked sheet", "<link rel='stylesheet' href='rules.css'>" + deep(200, 9000), true},
        {"in a sheet the linked one imports", "<link rel='stylesheet' href='imports.css'>" + deep(200, 9000), true},
        {"56,225 attributes on one element", attributes(56225), true},
        // The same, where a scan that reads ahead for tags would miss them.
        {"attributes after a quoted \">\"", attributes(5000, " title='>'"), true},
        {"attributes after a comment that opens a quote", "<!-- <a title=' -->" + attributes(5000) + "'>", true},
        {"rules after an end tag that is none", "<style></styles>" + rules(5000) + "</style>" + deep(200, 9000),
         true},
        {"a selector list read again at every stray brace",
         "<style>" + std::string(60000, ',') + std::string(60000, '}') + "{}</style><p>x", true},
        // One rule whose descendant or sibling combinators each try every ancestor or earlier
        // sibling again for the rest of it: a second or a minute for one match.
        {"one rule of four descendant combinators, 200 deep",
         "<style>span div div div div{color:red}</style>" + deep(200, 1), true},
        {"the same rule in a linked sheet", "<link rel='stylesheet' href='chain.css'>" + deep(200, 1), true},
        {"two sibling combinators over 3,000 siblings",
         "<style>p ~ span ~ span{color:red}</style><p>x" + deep(1, 3000), true},
        {"200 rules that count siblings, over 9,000 siblings",
         "<style>" + siblingRules(200) + "</style>" + deep(1, 9000), true},
        // Each table laid out again for every width the one around it tries: seconds for a
        // few hundred bytes.
        {"tables nested 16 deep", nested("<table><tr><td>", 16), true},
        {"style tables nested 16 deep",
         nested("<div style='display:table'><div style='display:table-cell'>", 16), true},
        {"a few rules", "<style>" + rules(3) + "</style>" + deep(20, 100), false},
        {"tables nested 4 deep", nested("<table><tr><td>", 4), false},
        {"a few chained rules",
         "<style>div div span, p ~ span, div > span + span{color:red}</style>" + deep(20, 100), false},
        {"a few rules that count siblings", "<style>" + siblingRules(3) + "</style>" + deep(20, 100), false},
        {"a few rules linked", "<link rel='stylesheet' href='few.css'>" + deep(20, 100), false},
        {"a few attributes", attributes(40), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_LE(c.html.size(), HtmlLimits().maxBytes);
        // The engine alone, on a thread of its own: a page that keeps it busy fails here instead
        // of hanging the suite.
        auto made = std::make_shared<std::promise<bool>>();
        std::future<bool> done = made->get_future();
        std::thread([made, html = c.html, base = bundleURL() + "page.htm"] {
            std::string error;
            made->set_value(makeHtmlPage({html, base, Color::black(), HtmlLimits()}, &error) != nullptr);
        }).detach();
        ASSERT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "the engine is still busy";
        EXPECT_EQ(done.get(), !c.refused);

        *recorder = Recorder();
        load(c.html, bundleURL() + "page.htm");
        EXPECT_EQ(!web->pageError().empty(), c.refused) << web->pageError();
        if (c.refused) {
            ASSERT_EQ(recorder->failures.size(), 1u);
            EXPECT_EQ(recorder->failures[0].code, -1103);
            EXPECT_EQ(recorder->failures[0].description, web->pageError());
            EXPECT_TRUE(web->text().empty());
        } else {
            EXPECT_EQ(recorder->finished, 1);
            EXPECT_FALSE(web->text().empty());
        }
    }
}

TEST_F(WebViewPageTest, TappedLinksLeadOnlyToTheWebAndTheBundle) {
    std::ofstream(bundle / "inside.htm") << "<p>Inside</p>";
    const std::string b = bundleURL();
    const std::pair<std::string, bool> cases[] = {
        {"http://maker.test/a", true},
        {"HTTPS://maker.test/a", true},
        {b + "inside.htm", true},
        {b + "sub/../inside.htm", true},
        {b + "../outside.htm", false},
        {b + "sub/../../outside.htm", false},
        {"file:///etc/passwd", false},
        {"file://" + bundle.string() + "-other/x.htm", false},
        {"javascript:steal()", false},
        {"mailto:someone@maker.test", false},
        {"data:text/html,<p>x</p>", false},
        {"ftp://maker.test/a", false},
        // User information makes a link look like another host's.
        {"http://maker.test@evil.test/a", false},
        {"file://other.host" + bundle.string() + "/inside.htm", false},
    };
    recorder->allow = true;
    for (const auto& [url, followed] : cases) {
        SCOPED_TRACE(url);
        EXPECT_EQ(WebView::isFollowableLink(url), followed);
    }
    // Refused links leave the page as it is, even when the delegate agrees.
    load("<p>Start</p>", b);
    for (const auto& [url, followed] : cases) {
        if (followed) continue;
        web->tapLink(url);
        RunLoop::main().runPending();
        EXPECT_EQ(web->currentURL(), b) << url;
        EXPECT_EQ(web->text(), "Start") << url;
    }
    web->tapLink(b + "inside.htm");
    RunLoop::main().runPending();
    EXPECT_EQ(web->text(), "Inside");
}

TEST_F(WebViewPageTest, StyleSheetsAndImagesComeFromTheBundleOnly) {
    std::ofstream(bundle / "page.css") << "h1 { color: #ff0000; }";
    // This sheet would turn the paragraph blue, and the picture beside it is blue as well, so one
    // search for blue shows whether either got in.
    std::ofstream(bundle.parent_path() / "outside.css") << "p { color: #0000ff; }";
    writeSquare(bundle / "green.png", 0, 200, 0);
    writeSquare(bundle.parent_path() / "blue.png", 0, 0, 255);
    const std::string html =
        "<link rel='stylesheet' href='page.css'><link rel='stylesheet' href='../outside.css'>"
        "<h1>Styled</h1><p>Text <img src='green.png'> <img src='../blue.png'> "
        "<img src='file:///etc/passwd'></p>";

    load(html, bundleURL() + "page.htm");
    RenderedFrame frame = renderWindow(*window);
    EXPECT_TRUE(snapshot(*window, std::string(OMBRIX_TEST_OUTPUT_DIR) + "/ui_web_bundle_page.png"));
    EXPECT_FALSE(find(frame, 0xff0000).empty());  // the bundle's style sheet
    // 0x00c800 is the picture's green of 200. The narrow tolerance keeps other shades out, so the
    // count can be exact.
    const Box green = find(frame, 0x00c800, 10);
    EXPECT_EQ(green.count, 16 * 16);               // the bundle's picture, once, at its size
    EXPECT_TRUE(find(frame, 0x0000ff, 10).empty());  // nothing from outside the bundle

    // The same page from the network reads nothing from the disk.
    load(html, "https://maker.test/page.htm");
    frame = renderWindow(*window);
    EXPECT_TRUE(find(frame, 0xff0000).empty());
    EXPECT_TRUE(find(frame, 0x00c800, 10).empty());
}

TEST_F(WebViewPageTest, DarkPanelWritesItsPagesInWhite) {
    // Replaces the white set in SetUp before the page is loaded; text without a colour of its own
    // must then be drawn white to be readable.
    web->setBackgroundColor(Color::black());
    load("<p>Our apps: http://maker.test/apps</p>", "");
    EXPECT_GT(find(renderWindow(*window), 0xffffff, 30).count, 50);
    // A page's own colours still win.
    load("<p style='color:#ff0000'>Red</p>", "");
    EXPECT_FALSE(find(renderWindow(*window), 0xff0000).empty());
    // No white may remain, which shows that the page's red replaces the default colour for all of
    // its text.
    EXPECT_EQ(find(renderWindow(*window), 0xffffff, 30).count, 0);
}

TEST_F(WebViewPageTest, BordersBackgroundsAndListMarkersAreDrawn) {
    // The spans make the item text black, so the list colours are left to the markers alone and
    // each kind can be found by its colour.
    load("<style>span{color:#000} ul li{color:#00c000} ol li{color:#c000c0}</style>"
         "<div style='background:#0000ff;width:50px;height:20px'></div>"
         "<div style='border:3px solid #ff0000;width:40px;height:40px;margin-top:10px'></div>"
         "<ul><li><span>one</span><li><span>two</span></ul><ol><li><span>first</span><li><span>second</span></ol>",
         "");
    const RenderedFrame frame = renderWindow(*window);
    EXPECT_TRUE(snapshot(*window, std::string(OMBRIX_TEST_OUTPUT_DIR) + "/ui_web_boxes.png"));
    EXPECT_EQ(find(frame, 0x0000ff, 10).count, 50 * 20);
    // The 3-point border surrounds the 40 by 40 content, so the outer square is 46 wide: 2116 -
    // 1600 = 516 red pixels.
    EXPECT_EQ(find(frame, 0xff0000, 10).count, 46 * 46 - 40 * 40);
    // The markers in the items' colour, left of the items' black text.
    const Box discs = find(frame, 0x00c000, 60), numbers = find(frame, 0xc000c0, 60);
    ASSERT_FALSE(discs.empty());
    ASSERT_FALSE(numbers.empty());
    // Text starts at 8 + 40 = 48, so a marker ending before 46 leaves a small gap in front of it.
    EXPECT_LT(discs.maxX, 46);  // the text starts at the list's 40-point indent and the body's 8
    EXPECT_LT(numbers.maxX, 46);
    // The numbered list comes second, so its first marker must lie below the last disc.
    EXPECT_GT(numbers.minY, discs.maxY);
}
