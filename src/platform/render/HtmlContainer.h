#pragma once
// litehtml's drawing container on cairo and pango: fonts (DejaVu through pango), text, borders,
// backgrounds, list markers and images. Points are the page's pixels (1 CSS px = 1 point), so
// pages draw crisp at every window scale. Style sheets and images are read only from the
// application bundle, and only for a page that itself comes from the bundle; everything else a
// page links to is left out. One container serves one page, on the main thread.
#include <cairo.h>
#include <litehtml/litehtml.h>
#include <pango/pango.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/HtmlPage.h"

namespace plat {

// What the style selectors of a page cost: how many the engine keeps, and how long matching them
// against the page's elements may take (HtmlLimits::maxStyleMatching).
struct StyleCost {
    std::size_t selectors = 0;
    std::uint64_t matching = 0;
};

// The selectors of a style sheet as the engine keeps them, at least (one for each comma-separated
// selector of each rule, inside @media blocks too), and what matching them against `elements`
// elements nested `depth` deep may cost. The engine tries every selector on every element, and a
// descendant combinator ("a b") tries every ancestor for the rest of the selector, a "~" every
// earlier sibling, and a pseudo-class such as :nth-child or :last-child goes through the siblings
// at every try: a selector costs the elements times the depth, times the depth again for each
// further descendant combinator, times the elements for each "~" and each such pseudo-class.
StyleCost styleSheetCost(std::string_view css, std::size_t elements, std::size_t depth);

class HtmlContainer : public litehtml::document_container {
public:
    HtmlContainer(std::string baseURL, const HtmlLimits& limits);
    ~HtmlContainer();
    HtmlContainer(const HtmlContainer&) = delete;
    HtmlContainer& operator=(const HtmlContainer&) = delete;

    // The viewport litehtml lays out in and answers media queries with.
    void setViewport(int width, int height) { viewportWidth_ = width, viewportHeight_ = height; }
    // What document_container::draw receives as hdc: the cairo context and the views' alpha.
    struct Target {
        cairo_t* cr;
        float alpha;
    };
    // The href of the last anchor litehtml reported clicked; cleared by taking it.
    std::string takeClickedHref() { return std::move(clicked_); }
    // What the selectors of the sheets the page links may cost on a page of these elements; a
    // sheet that costs more is not applied, and the page is then over its style limits.
    void setLinkedStyleAllowance(StyleCost left, std::size_t elements, std::size_t depth) {
        styleLeft_ = left, pageElements_ = elements, pageDepth_ = depth;
    }
    bool linkedStyleOverLimits() const { return styleOverLimits_; }
    // The file a resource address (a style sheet, an image) of this page names, when it may be
    // read: the page and the resource both lie in the bundle folder. Empty otherwise.
    std::string bundleFileFor(const std::string& src, const std::string& baseurl) const;

    litehtml::uint_ptr create_font(const litehtml::tchar_t* faceName, int size, int weight,
                                   litehtml::font_style italic, unsigned int decoration,
                                   litehtml::font_metrics* fm) override;
    void delete_font(litehtml::uint_ptr hFont) override;
    int text_width(const litehtml::tchar_t* text, litehtml::uint_ptr hFont) override;
    void draw_text(litehtml::uint_ptr hdc, const litehtml::tchar_t* text, litehtml::uint_ptr hFont,
                   litehtml::web_color color, const litehtml::position& pos) override;
    int pt_to_px(int pt) const override;
    int get_default_font_size() const override;
    const litehtml::tchar_t* get_default_font_name() const override;
    void draw_list_marker(litehtml::uint_ptr hdc, const litehtml::list_marker& marker) override;
    void load_image(const litehtml::tchar_t* src, const litehtml::tchar_t* baseurl, bool redraw_on_ready) override;
    void get_image_size(const litehtml::tchar_t* src, const litehtml::tchar_t* baseurl, litehtml::size& sz) override;
    void draw_background(litehtml::uint_ptr hdc, const litehtml::background_paint& bg) override;
    void draw_borders(litehtml::uint_ptr hdc, const litehtml::borders& borders, const litehtml::position& draw_pos,
                      bool root) override;
    void set_caption(const litehtml::tchar_t*) override {}
    void set_base_url(const litehtml::tchar_t*) override {}
    void link(const std::shared_ptr<litehtml::document>&, const litehtml::element::ptr&) override {}
    void on_anchor_click(const litehtml::tchar_t* url, const litehtml::element::ptr& el) override;
    void set_cursor(const litehtml::tchar_t*) override {}
    void transform_text(litehtml::tstring& text, litehtml::text_transform tt) override;
    void import_css(litehtml::tstring& text, const litehtml::tstring& url, litehtml::tstring& baseurl) override;
    void set_clip(const litehtml::position& pos, const litehtml::border_radiuses& bdr_radius, bool valid_x,
                  bool valid_y) override;
    void del_clip() override;
    void get_client_rect(litehtml::position& client) const override;
    std::shared_ptr<litehtml::element> create_element(const litehtml::tchar_t* tag_name,
                                                      const litehtml::string_map& attributes,
                                                      const std::shared_ptr<litehtml::document>& doc) override;
    void get_media_features(litehtml::media_features& media) const override;
    void get_language(litehtml::tstring& language, litehtml::tstring& culture) const override;

private:
    struct Font;
    // The image at a bundle address, decoded once; null when it may not or cannot be read.
    cairo_surface_t* image(const std::string& src, const std::string& baseurl);
    void applyClips(cairo_t* cr) const;
    PangoLayout* measuringLayout(const Font& font);

    std::string base_;
    const HtmlLimits& limits_;
    PangoContext* measuring_ = nullptr;  // unhinted, so widths do not depend on the window scale
    PangoLayout* layout_ = nullptr;
    cairo_font_options_t* fontOptions_ = nullptr;
    std::map<std::string, cairo_surface_t*> images_;
    std::vector<litehtml::position> clips_;
    std::size_t styleSheets_ = 0;
    StyleCost styleLeft_;
    std::size_t pageElements_ = 0, pageDepth_ = 0;
    bool styleOverLimits_ = false;
    std::string clicked_;
    int viewportWidth_ = 320, viewportHeight_ = 480;
};

}  // namespace plat
