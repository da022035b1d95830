/*
 * Lets litehtml lay out and draw a page with pango for text and cairo for everything painted. Font
 * handles from create_font travel through text_width and draw_text until delete_font ends them,
 * and the drawing callbacks take a Target pointer as their hdc, whose cairo context and alpha they
 * use under the clip stack kept by set_clip and del_clip. Addresses of images and style sheets
 * pass through bundleFileFor before a file is opened. Images are then cached by file, while
 * imported sheets are priced by styleSheetCost and charged to a budget the whole page shares.
 */
#include "platform/render/HtmlContainer.h"

#include <glib.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <unordered_map>

#include "platform/base/Files.h"
#include "platform/graphics/Drawing.h"
#include "platform/graphics/Image.h"
#include "platform/net/Url.h"
#include "platform/ui/WebView.h"

namespace plat {

namespace {

// Style sheets and images one page may read from the bundle.
constexpr std::size_t kMaxStyleSheets = 16;
// Compared with the number of entries in images_, so a file that failed to decode uses up a place
// too, while a file used many times takes only one.
constexpr std::size_t kMaxImages = 64;
// Font sizes a page may ask for, in points.
constexpr int kMinFontSize = 1, kMaxFontSize = 200;

// Components from 0 to 1, not premultiplied, as cairo_set_source_rgba expects them.
struct Rgba {
    double r, g, b, a;
};

// The colour's own alpha is multiplied by the target's: a colour alpha of 128 drawn at 0.5 gives
// 128 / 255 * 0.5, about 0.25.
Rgba rgba(const litehtml::web_color& c, float alpha) {
    return {c.red / 255.0, c.green / 255.0, c.blue / 255.0, c.alpha / 255.0 * alpha};
}

// A CSS family list in pango's terms: the generic names become the DejaVu faces the rest of
// the program draws with, and DejaVu Sans stands behind every list.
std::string pangoFamilies(const char* faceName) {
    // For example, "Foo, 'monospace'" comes out as "Foo,DejaVu Sans Mono,DejaVu Sans". Quotes are
    // stripped before the names are compared, so a quoted generic name is replaced as well.
    std::string out;
    std::string list = faceName ? faceName : "";
    std::size_t start = 0;
    // With "<=", an empty list or one ending in a comma still gets a last round with an empty
    // name, which the check below drops; substr accepts a start equal to the size.
    while (start <= list.size()) {
        std::size_t comma = list.find(',', start);
        std::string name = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        name.erase(std::remove(name.begin(), name.end(), '"'), name.end());
        name.erase(std::remove(name.begin(), name.end(), '\''), name.end());
        const std::size_t first = name.find_first_not_of(" \t\n");
        const std::size_t last = name.find_last_not_of(" \t\n");
        name = first == std::string::npos ? std::string() : name.substr(first, last - first + 1);
        if (g_ascii_strcasecmp(name.c_str(), "serif") == 0) name = "DejaVu Serif";
        else if (g_ascii_strcasecmp(name.c_str(), "monospace") == 0) name = "DejaVu Sans Mono";
        else if (g_ascii_strcasecmp(name.c_str(), "sans-serif") == 0 || g_ascii_strcasecmp(name.c_str(), "system-ui") == 0)
            name = "DejaVu Sans";
        if (!name.empty()) out += name + ",";
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return out + "DejaVu Sans";
}

// Upright premultiplied RGBA into cairo's native-endian ARGB; null on failure.
cairo_surface_t* surfaceFor(const Image& image) {
    // size() times scale() gives the pixel size, rounded to whole pixels; an image that rounds to
    // nothing is refused, so callers may divide by the surface's width and height.
    const Size up = image.size();
    const int w = int(std::lround(up.width * image.scale())), h = int(std::lround(up.height * image.scale()));
    if (w <= 0 || h <= 0) return nullptr;
    std::vector<std::uint8_t> pixels(std::size_t(w) * std::size_t(h) * 4);
    if (!drawImageUpright(BitmapTarget{pixels.data(), w, h, std::size_t(w) * 4}, image, Interpolation::None))
        return nullptr;
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    // Cairo reports failure through an error surface rather than a null pointer, and that surface
    // has to be destroyed as well.
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return nullptr;
    }
    // Cairo requires a flush before its pixels are written directly and cairo_surface_mark_dirty
    // afterwards, or it may go on using stale contents.
    cairo_surface_flush(s);
    unsigned char* dst = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* src = pixels.data() + std::size_t(y) * std::size_t(w) * 4;
        // Cairo chooses its own row length, so target rows advance by stride while source rows are
        // packed at w * 4 bytes.
        auto* row = reinterpret_cast<std::uint32_t*>(dst + std::size_t(y) * std::size_t(stride));
        // Building the whole word by shifts makes the result independent of byte order: the bytes
        // 10 20 30 FF (hex) become 0xFF102030.
        for (int x = 0; x < w; ++x, src += 4)
            row[x] = (std::uint32_t(src[3]) << 24) | (std::uint32_t(src[0]) << 16) | (std::uint32_t(src[1]) << 8) | src[2];
    }
    cairo_surface_mark_dirty(s);
    return s;
}

// Only adds the outline to the current path; the caller clips or fills with it. Each corner is a
// circular arc whose radius is the larger of the corner's two, held to half the shorter side so
// that neighbouring arcs cannot overlap: a radius of 30 on a 100 x 20 box becomes 10.
void roundedRect(cairo_t* cr, const litehtml::position& p, const litehtml::border_radiuses& r) {
    const double x = p.x, y = p.y, w = p.width, h = p.height;
    const double limit = std::min(w, h) / 2;
    auto rad = [&](int a, int b) { return std::clamp(double(std::max(a, b)), 0.0, limit); };
    const double tl = rad(r.top_left_x, r.top_left_y), tr = rad(r.top_right_x, r.top_right_y);
    const double br = rad(r.bottom_right_x, r.bottom_right_y), bl = rad(r.bottom_left_x, r.bottom_left_y);
    if (tl + tr + br + bl <= 0) {
        cairo_rectangle(cr, x, y, w, h);
        return;
    }
    // Starts without a current point, so the first arc is not joined by a line to whatever was
    // drawn before. From there the arcs run clockwise from the top right, and cairo adds the
    // straight edges between them.
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - tr, y + tr, tr, -M_PI / 2, 0);
    cairo_arc(cr, x + w - br, y + h - br, br, 0, M_PI / 2);
    cairo_arc(cr, x + bl, y + h - bl, bl, M_PI / 2, M_PI);
    cairo_arc(cr, x + tl, y + tl, tl, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

}  // namespace

// What a litehtml font handle points to. It owns the description and the attribute list, both
// released in delete_font. The ascent is the rounded-up value reported to litehtml, and draw_text
// needs that same number to find the baseline; the width cache grows for as long as the font
// lives.
struct HtmlContainer::Font {
    PangoFontDescription* description;
    PangoAttrList* attributes;  // underline, line-through, overline
    int ascent;
    // Widths already measured: litehtml asks for every word, and most words come again.
    std::unordered_map<std::string, int> widths;
};

namespace {

// Whether the pseudo-class named at `at` (":nth-child(...)", ":first-of-type", ...) is one the
// engine answers by going through the element's siblings.
bool countsSiblings(const std::string& css, std::size_t at) {
    while (at < css.size() && css[at] == ':') ++at;
    // Only the beginning of the name is compared, ignoring case, so any name with one of these
    // prefixes counts. That can make an estimate too high but spares a full list of names.
    for (const char* prefix : {"nth-", "first-", "last-", "only-"}) {
        std::size_t k = 0;
        while (prefix[k] && at + k < css.size() &&
               std::tolower(static_cast<unsigned char>(css[at + k])) == prefix[k])
            ++k;
        if (!prefix[k]) return true;
    }
    return false;
}

}  // namespace

// Estimates the work of applying a sheet to a page with this many elements and this nesting depth.
// With 100 elements and depth 5, "div p, a{}" gives 2 selectors: "div p" costs 100 * 5 for the one
// descendant step, and "a" costs the minimum of 100 * 5, so matching is 1000. Counts of 0 are
// taken as 1.
StyleCost styleSheetCost(std::string_view sheet, std::size_t elements, std::size_t depth) {
    // The sheet as litehtml reads it: comments gone, then a rule is the text up to the next "{"
    // with its declarations up to the next "}" (a stray "}" starts a rule of its own), and an
    // @-rule runs to its "{" or ";". The rules of an @media block are read as the sheet's own
    // here, and the "}" that ends the block as one more rule; every @-rule counts as a selector
    // too, which bounds how deeply @media blocks nest (litehtml reads each level again).
    std::string css;
    css.reserve(sheet.size());
    for (std::size_t i = 0; i < sheet.size(); ++i) {
        if (sheet[i] == '/' && i + 1 < sheet.size() && sheet[i + 1] == '*') {
            const std::size_t end = sheet.find("*/", i + 2);
            if (end == std::string_view::npos) break;
            i = end + 1;
            continue;
        }
        css += sheet[i];
    }
    // One selector's cost is held below 2^40, more than any limit, so that the sums below stay
    // exact for any sheet under 2^23 bytes.
    constexpr std::uint64_t kMostCost = std::uint64_t(1) << 40;
    const auto times = [&](std::uint64_t a, std::uint64_t b) {
        // Dividing first means the product is never formed when it would pass the cap, so it
        // cannot overflow. The divisor must not be 0, which holds because e, d and fan all start
        // at 1 or more.
        return a > kMostCost / b ? kMostCost : a * b;
    };
    const std::uint64_t e = std::max<std::size_t>(elements, 1), d = std::max<std::size_t>(depth, 1);
    const auto isSpace = [](char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f'; };
    // Commas, and the cost of the selectors that end at a ",", "{" or "}", before each position,
    // so that a prelude is counted in constant time however often a stray "}" makes litehtml read
    // it again. A "}" inside a prelude is part of a compound that matches no element, so the
    // selector costs no more than the part after it.
    std::vector<std::uint32_t> commas(css.size() + 1, 0);
    // Both tables are running totals: entry i covers the first i characters, so the difference of
    // two entries gives the amount for the text between them.
    std::vector<std::uint64_t> cost(css.size() + 1, 0);
    std::uint64_t fan = 1;  // the ancestors and siblings tried for one match of the selector so far
    bool inCompound = false, space = false;
    for (std::size_t i = 0; i < css.size(); ++i) {
        const char c = css[i];
        std::uint64_t ended = 0;
        if (c == ',' || c == '{' || c == '}') {
            // Every element is tried against the selector, and each try is charged at least the
            // page's depth, even for a selector without combinators.
            ended = times(e, std::max(d, fan));
            fan = 1, inCompound = space = false;
        } else if (c == ';') {
            // Ends an @-rule such as @import; inside a prelude, like "}", a compound of no element.
            fan = 1, inCompound = space = false;
        } else if (isSpace(c)) {
            // White space is only a possible descendant combinator until the next character is
            // seen: in "a > b" or "a ," the following sign cancels it, and leading space never
            // counts.
            space = inCompound;
        } else if (c == '>' || c == '+' || c == '~') {
            // A ">" or "+" leads to a single candidate and leaves the fan as it is, but "~" may
            // try every earlier sibling, for which the element count is the upper bound. "h1 ~ p"
            // on 100 elements therefore costs 100 * 100.
            if (c == '~') fan = times(fan, e);
            inCompound = space = false;
        } else {
            // Each descendant step may try every ancestor, so steps multiply: "a b c" at depth 5
            // has a fan of 25.
            if (space) fan = times(fan, d);  // a descendant combinator
            if (c == ':' && countsSiblings(css, i + 1)) fan = times(fan, e);
            inCompound = true, space = false;
        }
        commas[i + 1] = commas[i] + (c == ',');
        cost[i + 1] = cost[i] + ended;
    }
    StyleCost total;
    std::size_t pos = css.find_first_not_of(" \n\r\t");
    while (pos != std::string::npos) {
        if (css[pos] == '@') {
            ++total.selectors;
            total.matching += e * d;
            const std::size_t next = css.find_first_of("{;", pos);
            if (next == std::string::npos) break;
            pos = css.find_first_not_of(" \n\r\t", next + 1);
            continue;
        }
        // Both searches start at pos, so a stray "}" may come before the "{". In "} a{}" the first
        // round counts a rule reaching to the "{", then goes on after the stray "}" and counts "a"
        // again: 2 selectors. Without a further "{" or "}" no complete rule is left and the count
        // ends.
        const std::size_t open = css.find('{', pos), close = css.find('}', pos);
        if (open == std::string::npos || close == std::string::npos) break;
        total.selectors += 1 + (commas[open] - commas[pos]);
        // The selectors that end after pos, up to and with the one "{" ends.
        total.matching += cost[open + 1] - cost[pos + 1];
        pos = css.find_first_not_of(" \n\r\t", close + 1);
    }
    return total;
}

// Sets up one context and one layout for all measuring. Hinting is off because hinted metrics are
// rounded to device pixels, which would tie a word's width to the drawing scale; draw_text puts
// the same options on its own layouts so that drawn text fits the measured width.
HtmlContainer::HtmlContainer(std::string baseURL, const HtmlLimits& limits)
    : base_(std::move(baseURL)), limits_(limits) {
    fontOptions_ = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(fontOptions_, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(fontOptions_, CAIRO_HINT_STYLE_NONE);
    // The default font map belongs to pango and is not released here; the context made from it is
    // owned and released in the destructor.
    measuring_ = pango_font_map_create_context(pango_cairo_font_map_get_default());
    pango_cairo_context_set_font_options(measuring_, fontOptions_);
    layout_ = pango_layout_new(measuring_);
}

// Fonts are not released here, only through delete_font, so the litehtml document has to give its
// fonts back while the container still exists. Entries of images_ may be null, for files that
// could not be loaded.
HtmlContainer::~HtmlContainer() {
    for (auto& [src, surface] : images_)
        if (surface) cairo_surface_destroy(surface);
    g_object_unref(layout_);
    g_object_unref(measuring_);
    cairo_font_options_destroy(fontOptions_);
}

// Returns the local path for an address, or an empty string if it may not be read; images and
// imported sheets both depend on this check.
std::string HtmlContainer::bundleFileFor(const std::string& src, const std::string& baseurl) const {
    // The page's own address is tested even when another baseurl is given, so a page that does not
    // come from a file gets no files at all.
    if (!WebView::isFollowableLink(base_) || !fileAddressPath(base_)) return {};
    // Inside an imported sheet baseurl is that sheet's address, set by import_css, so relative
    // addresses start from the sheet and not from the page. The result is tested again because src
    // can lead somewhere other than the base.
    const std::string url = WebView::resolveURL(baseurl.empty() ? base_ : baseurl, src);
    if (!WebView::isFollowableLink(url)) return {};
    return fileAddressPath(url).value_or("");
}

litehtml::uint_ptr HtmlContainer::create_font(const litehtml::tchar_t* faceName, int size, int weight,
                                              litehtml::font_style italic, unsigned int decoration,
                                              litehtml::font_metrics* fm) {
    PangoFontDescription* d = pango_font_description_new();
    pango_font_description_set_family(d, pangoFamilies(faceName).c_str());
    // An absolute size is in device units, so pango applies no resolution of its own to it. The
    // size is clamped first: 0 becomes 1 and 500 becomes 200.
    pango_font_description_set_absolute_size(d, double(std::clamp(size, kMinFontSize, kMaxFontSize)) * PANGO_SCALE);
    pango_font_description_set_weight(d, PangoWeight(std::clamp(weight, 100, 900)));
    pango_font_description_set_style(d, italic == litehtml::fontStyleItalic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    // The list takes ownership of each attribute inserted, so releasing the list in delete_font is
    // enough.
    PangoAttrList* attrs = pango_attr_list_new();
    if (decoration & litehtml::font_decoration_underline) pango_attr_list_insert(attrs, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
    if (decoration & litehtml::font_decoration_linethrough) pango_attr_list_insert(attrs, pango_attr_strikethrough_new(TRUE));
    if (decoration & litehtml::font_decoration_overline) pango_attr_list_insert(attrs, pango_attr_overline_new(PANGO_OVERLINE_SINGLE));

    PangoFontMetrics* m = pango_context_get_metrics(measuring_, d, nullptr);
    // Pango's metrics are in units of 1 / PANGO_SCALE. Rounding up keeps the line box from being
    // smaller than the font: an ascent of 14.2 is reported as 15.
    const int ascent = int(std::ceil(double(pango_font_metrics_get_ascent(m)) / PANGO_SCALE));
    const int descent = int(std::ceil(double(pango_font_metrics_get_descent(m)) / PANGO_SCALE));
    pango_font_metrics_unref(m);
    // Made before the metrics are filled in, since measuringLayout needs a Font to measure the "x"
    // with.
    auto* font = new Font{d, attrs, ascent, {}};
    if (fm) {
        fm->ascent = ascent;
        fm->descent = descent;
        fm->height = ascent + descent;
        // The height of an "x", for litehtml's ex units and list markers.
        PangoLayout* l = measuringLayout(*font);
        pango_layout_set_text(l, "x", 1);
        PangoRectangle ink;
        pango_layout_get_pixel_extents(l, &ink, nullptr);
        // A font that draws no ink for "x" would give a height of 0; half the ascent stands in for
        // it.
        fm->x_height = ink.height > 0 ? ink.height : ascent / 2;
        // Decorated or slanted text draws its spaces too, so a link's underline runs on.
        fm->draw_spaces = italic == litehtml::fontStyleItalic || decoration != 0;
    }
    // The handle is the pointer itself, and litehtml holds it until it calls delete_font.
    return reinterpret_cast<litehtml::uint_ptr>(font);
}

void HtmlContainer::delete_font(litehtml::uint_ptr hFont) {
    auto* font = reinterpret_cast<Font*>(hFont);
    if (!font) return;
    pango_font_description_free(font->description);
    pango_attr_list_unref(font->attributes);
    delete font;
}

// Prepares the one shared layout for a font; the next call changes it again, so a caller must
// finish with the result first. Attributes are cleared because an underline would enlarge the ink
// rectangle from which create_font takes the x-height.
PangoLayout* HtmlContainer::measuringLayout(const Font& font) {
    pango_layout_set_font_description(layout_, font.description);
    pango_layout_set_attributes(layout_, nullptr);
    return layout_;
}

int HtmlContainer::text_width(const litehtml::tchar_t* text, litehtml::uint_ptr hFont) {
    auto* font = reinterpret_cast<Font*>(hFont);
    if (!font || !text) return 0;
    // Looks up and reserves the entry in one step; the 0 is only a placeholder until the measured
    // width is stored below.
    auto [it, added] = font->widths.try_emplace(text, 0);
    if (!added) return it->second;
    PangoLayout* l = measuringLayout(*font);
    pango_layout_set_text(l, text, -1);
    PangoRectangle logical;
    pango_layout_get_extents(l, nullptr, &logical);
    // Rounded up to whole pixels so that the box is not narrower than its text: 30.2 gives 31.
    it->second = int(std::ceil(double(logical.width) / PANGO_SCALE));
    return it->second;
}

// Narrows the clip to the intersection of all rectangles on the stack. The caller must have called
// cairo_save, since only the matching restore widens the clip again, and must build its own path
// afterwards, because cairo_clip clears the current one.
void HtmlContainer::applyClips(cairo_t* cr) const {
    for (const litehtml::position& c : clips_) {
        cairo_rectangle(cr, c.x, c.y, c.width, c.height);
        cairo_clip(cr);
    }
}

void HtmlContainer::draw_text(litehtml::uint_ptr hdc, const litehtml::tchar_t* text, litehtml::uint_ptr hFont,
                              litehtml::web_color color, const litehtml::position& pos) {
    auto* t = reinterpret_cast<Target*>(hdc);
    auto* font = reinterpret_cast<Font*>(hFont);
    if (!t || !font || !text || !*text) return;
    cairo_t* cr = t->cr;
    // A layout made for the target context takes on its transformation and resolution, which the
    // shared measuring layout does not have.
    PangoLayout* l = pango_cairo_create_layout(cr);
    pango_cairo_context_set_font_options(pango_layout_get_context(l), fontOptions_);
    // The layout was made before its context's font options changed, so it has to be told to drop
    // what it worked out from the old ones.
    pango_layout_context_changed(l);
    pango_layout_set_font_description(l, font->description);
    pango_layout_set_attributes(l, font->attributes);
    pango_layout_set_text(l, text, -1);
    const double baseline = double(pango_layout_get_baseline(l)) / PANGO_SCALE;
    cairo_save(cr);
    applyClips(cr);
    const Rgba c = rgba(color, t->alpha);
    cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a);
    // Pango places the layout's top at the current point, while litehtml reserved the rounded
    // ascent above the baseline. With pos.y 100, ascent 15 and a layout baseline of 14.2, the top
    // goes to 100.8 and the baseline lands on 115.
    cairo_move_to(cr, pos.x, pos.y + font->ascent - baseline);
    pango_cairo_show_layout(cr, l);
    cairo_restore(cr);
    g_object_unref(l);
}

// At CSS's 96 pixels and 72 points to the inch, 12 pt becomes 16 px and 10 pt becomes 13.
int HtmlContainer::pt_to_px(int pt) const { return int(std::lround(pt * 96.0 / 72.0)); }

int HtmlContainer::get_default_font_size() const { return 16; }

const litehtml::tchar_t* HtmlContainer::get_default_font_name() const { return "DejaVu Sans"; }

void HtmlContainer::draw_list_marker(litehtml::uint_ptr hdc, const litehtml::list_marker& marker) {
    auto* t = reinterpret_cast<Target*>(hdc);
    if (!t) return;
    cairo_t* cr = t->cr;
    const litehtml::position& p = marker.pos;
    if (!marker.image.empty()) {
        // When the image cannot be had, control falls through to the marker type's own shape, so
        // the item still gets a marker.
        if (cairo_surface_t* s = image(marker.image, marker.baseurl ? marker.baseurl : "")) {
            const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
            cairo_save(cr);
            applyClips(cr);
            cairo_translate(cr, p.x, p.y);
            // Stretches the image to the marker's box. Neither w nor h can be 0, as surfaceFor
            // refuses such images.
            cairo_scale(cr, double(p.width) / w, double(p.height) / h);
            cairo_set_source_surface(cr, s, 0, 0);
            cairo_paint_with_alpha(cr, t->alpha);
            cairo_restore(cr);
            return;
        }
    }
    cairo_save(cr);
    applyClips(cr);
    const Rgba c = rgba(marker.color, t->alpha);
    cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a);
    switch (marker.marker_type) {
        case litehtml::list_style_type_disc:
        case litehtml::list_style_type_circle:
            // Keeps the circle from being joined by a line to an earlier current point.
            cairo_new_sub_path(cr);
            cairo_arc(cr, p.x + p.width / 2.0, p.y + p.height / 2.0, std::min(p.width, p.height) / 2.0, 0, 2 * M_PI);
            if (marker.marker_type == litehtml::list_style_type_disc) {
                cairo_fill(cr);
            } else {
                cairo_set_line_width(cr, 1);
                cairo_stroke(cr);
            }
            break;
        case litehtml::list_style_type_square:
            cairo_rectangle(cr, p.x, p.y, p.width, p.height);
            cairo_fill(cr);
            break;
        default:
            break;  // numbered markers are text, which litehtml draws itself
    }
    cairo_restore(cr);
}

// Returns a surface that stays owned by images_, so callers must not destroy it. Null means the
// address is not allowed, the cache is full or the file could not be loaded. The key is the
// resolved file, so different spellings of one address share an entry.
cairo_surface_t* HtmlContainer::image(const std::string& src, const std::string& baseurl) {
    const std::string file = bundleFileFor(src, baseurl);
    if (file.empty()) return nullptr;
    auto it = images_.find(file);
    if (it != images_.end()) return it->second;
    // Checked after the lookup: a full cache turns away new files but still serves those it has.
    if (images_.size() >= kMaxImages) return nullptr;
    cairo_surface_t* surface = nullptr;
    int w = 0, h = 0;
    // The size is read from the header before any pixels are decoded.
    if (Image::probeFileSize(file, &w, &h) && w > 0 && h > 0 && w <= limits_.maxImageSide &&
        h <= limits_.maxImageSide)
        if (ImagePtr img = Image::decodeFile(file)) surface = surfaceFor(*img);
    images_[file] = surface;  // a failure is remembered too, so it is tried once
    return surface;
}

// Called only for its effect on the cache; later size and drawing requests find the surface, or
// the remembered failure, there.
void HtmlContainer::load_image(const litehtml::tchar_t* src, const litehtml::tchar_t* baseurl, bool) {
    if (src) image(src, baseurl ? baseurl : "");
}

void HtmlContainer::get_image_size(const litehtml::tchar_t* src, const litehtml::tchar_t* baseurl,
                                   litehtml::size& sz) {
    // A missing image is given a size of 0 x 0; otherwise one image pixel counts as one page
    // pixel.
    cairo_surface_t* s = src ? image(src, baseurl ? baseurl : "") : nullptr;
    sz.width = s ? cairo_image_surface_get_width(s) : 0;
    sz.height = s ? cairo_image_surface_get_height(s) : 0;
}

void HtmlContainer::draw_background(litehtml::uint_ptr hdc, const litehtml::background_paint& bg) {
    auto* t = reinterpret_cast<Target*>(hdc);
    if (!t) return;
    cairo_t* cr = t->cr;
    cairo_save(cr);
    applyClips(cr);
    // The rounded box becomes a clip, so the colour and the image painted over it are cut to the
    // same corners.
    roundedRect(cr, bg.clip_box, bg.border_radius);
    cairo_clip(cr);
    if (bg.color.alpha > 0) {
        const Rgba c = rgba(bg.color, t->alpha);
        cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a);
        cairo_paint(cr);
    }
    cairo_surface_t* s = bg.image.empty() ? nullptr : image(bg.image, bg.baseurl);
    // An empty tile is skipped, since its size is a divisor in the pattern's matrix below.
    if (s && bg.image_size.width > 0 && bg.image_size.height > 0) {
        const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
        // repeat-x and repeat-y tile along one band only.
        if (bg.repeat == litehtml::background_repeat_repeat_x || bg.repeat == litehtml::background_repeat_no_repeat) {
            // This band limits the rows and the next one the columns. With no-repeat both apply
            // and a single tile is left; with plain repeat neither does and the tiles fill the
            // box.
            cairo_rectangle(cr, bg.clip_box.x, bg.position_y, bg.clip_box.width, bg.image_size.height);
            cairo_clip(cr);
        }
        if (bg.repeat == litehtml::background_repeat_repeat_y || bg.repeat == litehtml::background_repeat_no_repeat) {
            cairo_rectangle(cr, bg.position_x, bg.clip_box.y, bg.image_size.width, bg.clip_box.height);
            cairo_clip(cr);
        }
        cairo_pattern_t* pattern = cairo_pattern_create_for_surface(s);
        cairo_matrix_t m;
        // A pattern matrix maps page coordinates to image pixels, the inverse of placing the
        // image. A 64-pixel-wide image shown 32 wide at position_x 10 maps x = 10 to 0 and x = 42
        // to 64.
        cairo_matrix_init_scale(&m, double(w) / bg.image_size.width, double(h) / bg.image_size.height);
        cairo_matrix_translate(&m, -bg.position_x, -bg.position_y);
        cairo_pattern_set_matrix(pattern, &m);
        cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
        cairo_pattern_set_filter(pattern, CAIRO_FILTER_GOOD);
        cairo_set_source(cr, pattern);
        cairo_paint_with_alpha(cr, t->alpha);
        // Drops only this function's reference; the cairo context keeps its own until the restore.
        cairo_pattern_destroy(pattern);
    }
    cairo_restore(cr);
}

void HtmlContainer::draw_borders(litehtml::uint_ptr hdc, const litehtml::borders& b, const litehtml::position& p,
                                 bool) {
    auto* t = reinterpret_cast<Target*>(hdc);
    if (!t) return;
    cairo_t* cr = t->cr;
    cairo_save(cr);
    applyClips(cr);
    // Fills one side as a plain rectangle, whatever its visible style.
    auto side = [&](const litehtml::border& border, double x, double y, double w, double h) {
        if (border.width <= 0 || border.style == litehtml::border_style_none ||
            border.style == litehtml::border_style_hidden || border.color.alpha == 0)
            return;
        const Rgba c = rgba(border.color, t->alpha);
        cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a);
        cairo_rectangle(cr, x, y, w, h);
        cairo_fill(cr);
    };
    // The sides share the corners, and the later ones are painted on top, so left and right cover
    // the ends of top and bottom.
    side(b.top, p.x, p.y, p.width, b.top.width);
    side(b.bottom, p.x, p.y + p.height - b.bottom.width, p.width, b.bottom.width);
    side(b.left, p.x, p.y, b.left.width, p.height);
    side(b.right, p.x + p.width - b.right.width, p.y, b.right.width, p.height);
    cairo_restore(cr);
}

// Only notes the address; nothing is opened here. A null address is stored as an empty string, and
// a further click replaces the one before.
void HtmlContainer::on_anchor_click(const litehtml::tchar_t* url, const litehtml::element::ptr&) {
    clicked_ = url ? url : "";
}

// Changes the text in place, and its length in bytes may change with it, as some letters have a
// longer form in the other case.
void HtmlContainer::transform_text(litehtml::tstring& text, litehtml::text_transform tt) {
    if (text.empty() || tt == litehtml::text_transform_none) return;
    gchar* changed = nullptr;
    if (tt == litehtml::text_transform_uppercase) {
        changed = g_utf8_strup(text.c_str(), gssize(text.size()));
    } else if (tt == litehtml::text_transform_lowercase) {
        changed = g_utf8_strdown(text.c_str(), gssize(text.size()));
    } else {
        // Capitalise: the first letter only (litehtml hands over one word at a time).
        if (!g_utf8_validate(text.c_str(), gssize(text.size()), nullptr)) return;
        // g_utf8_next_char trusts the first byte for the character's length, so without the
        // validation above a broken sequence could lead past the end of the text.
        const gchar* rest = g_utf8_next_char(text.c_str());
        gchar* first = g_utf8_strup(text.c_str(), rest - text.c_str());
        // The rest still points into text, so the new string is put together completely before it
        // is assigned.
        text = std::string(first) + rest;
        g_free(first);
        return;
    }
    if (changed) text = changed;
    g_free(changed);
}

void HtmlContainer::import_css(litehtml::tstring& text, const litehtml::tstring& url, litehtml::tstring& baseurl) {
    // Cleared first, so that each early return below hands litehtml an empty sheet.
    text.clear();
    const std::string file = bundleFileFor(url, baseurl);
    if (file.empty() || styleSheets_ >= kMaxStyleSheets) return;
    // Counted before reading, so a file that cannot be read, or is refused for its cost, uses up
    // one of the allowed sheets too.
    ++styleSheets_;
    if (auto css = readTextFile(file, limits_.maxStyleBytes)) {
        const StyleCost cost = styleSheetCost(*css, pageElements_, pageDepth_);
        // Both budgets are checked before either is charged. A refused sheet therefore takes
        // nothing from them, a cheaper one after it can still be accepted, and the subtractions
        // below cannot go under zero.
        if (cost.selectors > styleLeft_.selectors || cost.matching > styleLeft_.matching) {
            styleOverLimits_ = true;
            return;
        }
        styleLeft_.selectors -= cost.selectors;
        styleLeft_.matching -= cost.matching;
        text = *css;
        // From here on, addresses inside the sheet resolve against the sheet's own file. This has
        // to follow bundleFileFor, which needed the importing address.
        baseurl = "file://" + file;
    }
}

// Keeps the bounding rectangle only, without its rounded corners. The stack takes effect when a
// drawing callback runs applyClips.
void HtmlContainer::set_clip(const litehtml::position& pos, const litehtml::border_radiuses&, bool, bool) {
    clips_.push_back(pos);
}

void HtmlContainer::del_clip() {
    // A del_clip without a matching set_clip is ignored, as pop_back on an empty vector is
    // undefined.
    if (!clips_.empty()) clips_.pop_back();
}

void HtmlContainer::get_client_rect(litehtml::position& client) const {
    client = litehtml::position(0, 0, viewportWidth_, viewportHeight_);
}

std::shared_ptr<litehtml::element> HtmlContainer::create_element(const litehtml::tchar_t*, const litehtml::string_map&,
                                                                 const std::shared_ptr<litehtml::document>&) {
    // Null tells litehtml to create its own element for the tag.
    return nullptr;
}

// The device is reported as large as the viewport, so width and device-width queries agree. The
// resolution of 96 matches the conversion in pt_to_px.
void HtmlContainer::get_media_features(litehtml::media_features& media) const {
    media.type = litehtml::media_type_screen;
    media.width = media.device_width = viewportWidth_;
    media.height = media.device_height = viewportHeight_;
    media.color = 8;
    media.color_index = 256;
    media.monochrome = 0;
    media.resolution = 96;
}

void HtmlContainer::get_language(litehtml::tstring& language, litehtml::tstring& culture) const {
    language = "en";
    culture.clear();
}

}  // namespace plat
