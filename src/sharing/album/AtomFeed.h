#pragma once
// The album service's Atom documents: feeds and entries read from its answers, and the entries
// the client posts (a new album, a photo's metadata, a tag).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace album {

inline constexpr const char* kAtomNamespace = "http://www.w3.org/2005/Atom";
inline constexpr const char* kPhotoNamespace = "http://schemas.google.com/photos/2007";
inline constexpr const char* kLinkRelFeed = "http://schemas.google.com/g/2005#feed";
inline constexpr const char* kLinkRelPost = "http://schemas.google.com/g/2005#post";
inline constexpr const char* kLinkRelNext = "next";

struct AtomLink {
    std::string rel, type, href;
};

struct AtomEntry {
    std::string id, title, summary;
    std::string access;  // gphoto:access of an album
    std::vector<AtomLink> links;
    // The href of the first link with this rel, or "".
    std::string link(std::string_view rel) const;
    std::string feedLink() const { return link(kLinkRelFeed); }
};

struct AtomFeed {
    std::string id, title;
    std::vector<AtomLink> links;
    std::vector<AtomEntry> entries;
    std::string link(std::string_view rel) const;
    std::string feedLink() const { return link(kLinkRelFeed); }
    std::string postLink() const { return link(kLinkRelPost); }
    std::string nextLink() const { return link(kLinkRelNext); }
};

// Documents larger than this are refused unread.
inline constexpr std::size_t kMaxAtomDocumentBytes = std::size_t(8) << 20;
// What one answer may cost to parse, counted on its bytes before the parser sees them. A page of
// a real album list holds at most some thousand entries of a few dozen elements each, and no
// element has more than a handful of attributes; the parser's tree takes some 500 bytes an
// element, and its time grows with the square of the attributes on one element.
inline constexpr std::size_t kMaxXmlElements = 100000;
inline constexpr std::size_t kMaxXmlAttributesPerElement = 100;
inline constexpr std::size_t kMaxAtomEntriesPerPage = 2000;

// Whether an answer may be handed to the XML parser: within the element and attribute bounds and
// without a document type (Atom needs none; one could declare entities that blow up when read).
// Linear in the bytes; false with the reason in *error.
[[nodiscard]] bool isXmlWithinParseBounds(std::string_view xml, std::string* error = nullptr);

// Reads an Atom feed (root element atom:feed). Nothing on a broken or foreign document, with
// the reason in *error.
[[nodiscard]] std::optional<AtomFeed> parseAtomFeed(std::string_view xml, std::string* error = nullptr);
// Reads an Atom entry (root element atom:entry).
[[nodiscard]] std::optional<AtomEntry> parseAtomEntry(std::string_view xml, std::string* error = nullptr);

// The entries the client posts, as Atom XML with every text escaped.
std::string albumEntryXml(std::string_view title, std::string_view summary, std::string_view access);
std::string photoEntryXml(std::string_view title);
std::string tagEntryXml(std::string_view tag);

}  // namespace album
