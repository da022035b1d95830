/*
 * Reads Atom feeds and entries into plain structs and builds the small entry documents for albums,
 * photos and tags. Both parsers share one reader that limits the size and refuses document types;
 * they then check the root element and copy what they need out of its direct children. The results
 * hold their own strings, so they outlive the libxml2 tree, which is freed on return. Documents
 * are built by joining strings, with the caller's text escaped on the way in.
 */
#include "sharing/album/AtomFeed.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <climits>
#include <memory>

namespace album {
namespace {

struct DocFree {
    void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};
using DocPtr = std::unique_ptr<xmlDoc, DocFree>;

// Compares the namespace address, not the prefix, so a feed may bind any prefix it likes. An
// element without a namespace never matches.
bool isElement(const xmlNode* n, const char* ns, const char* name) {
    return n->type == XML_ELEMENT_NODE && n->ns && n->ns->href &&
           xmlStrEqual(n->ns->href, reinterpret_cast<const xmlChar*>(ns)) &&
           xmlStrEqual(n->name, reinterpret_cast<const xmlChar*>(name));
}

// libxml2 returns an allocated copy that must be released with xmlFree. The text of nested
// elements is joined in, so markup inside a title loses its tags but keeps its words.
std::string textOf(const xmlNode* n) {
    xmlChar* c = xmlNodeGetContent(n);
    std::string s = c ? reinterpret_cast<const char*>(c) : "";
    xmlFree(c);
    return s;
}

// A missing attribute and an empty one both come back as an empty string.
std::string attribute(const xmlNode* n, const char* name) {
    xmlChar* c = xmlGetProp(n, reinterpret_cast<const xmlChar*>(name));
    std::string s = c ? reinterpret_cast<const char*>(c) : "";
    xmlFree(c);
    return s;
}

AtomLink readLink(const xmlNode* n) { return {attribute(n, "rel"), attribute(n, "type"), attribute(n, "href")}; }

// Links pile up in document order, while for a repeated id, title, summary or access the last one
// wins. Absent elements leave their field as it was constructed.
AtomEntry readEntry(const xmlNode* e) {
    AtomEntry entry;
    for (const xmlNode* c = e->children; c; c = c->next) {
        if (isElement(c, kAtomNamespace, "id")) entry.id = textOf(c);
        else if (isElement(c, kAtomNamespace, "title")) entry.title = textOf(c);
        else if (isElement(c, kAtomNamespace, "summary")) entry.summary = textOf(c);
        else if (isElement(c, kAtomNamespace, "link")) entry.links.push_back(readLink(c));
        else if (isElement(c, kPhotoNamespace, "access")) entry.access = textOf(c);
    }
    return entry;
}

// Parses without touching the network and without expanding entities into the tree.
DocPtr readDocument(std::string_view xml, std::string* error) {
    // The INT_MAX test protects the narrowing to int in the parse call below, whatever the
    // document limit is set to.
    if (xml.size() > kMaxAtomDocumentBytes || xml.size() > std::size_t(INT_MAX)) {
        if (error) *error = "the document is too large";
        return nullptr;
    }
    // Recovery mode is not requested, so malformed text gives null instead of a partial tree.
    DocPtr doc(xmlReadMemory(xml.data(), int(xml.size()), "answer.xml", nullptr,
                             XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
    if (!doc) {
        if (error) *error = "the document is not well-formed XML";
        return nullptr;
    }
    // Atom needs no document type; one could declare entities that blow up when read.
    if (doc->intSubset || doc->extSubset) {
        if (error) *error = "the document declares a document type";
        return nullptr;
    }
    return doc;
}

void escapeInto(std::string& out, std::string_view text) {
    for (char ch : text) {
        switch (ch) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            // The cast matters where char is signed: the bytes of a UTF-8 letter such as é would
            // be negative, fall below 0x20 and be dropped. The break leaves only the switch, so
            // the loop goes on with the next character.
            default:
                // Control characters other than tab and line breaks are not allowed in XML 1.0.
                if (static_cast<unsigned char>(ch) < 0x20 && ch != '\t' && ch != '\n' && ch != '\r') break;
                out += ch;
        }
    }
}

// Only the text is escaped; the name goes in as it is and must already be a valid element name.
std::string element(const char* name, std::string_view text) {
    std::string out = "<";
    out += name;
    out += ">";
    escapeInto(out, text);
    out += "</";
    out += name;
    out += ">";
    return out;
}

// Binds the gphoto prefix that albumEntryXml uses for its access element. Each builder has to
// append the closing tag itself.
const char* kEntryOpen =
    "<entry xmlns='http://www.w3.org/2005/Atom' xmlns:gphoto='http://schemas.google.com/photos/2007'>";

std::string kindCategory(const char* kind) {
    return std::string("<category scheme='http://schemas.google.com/g/2005#kind' term='http://schemas.google.com/photos/2007#") +
           kind + "'/>";
}

}  // namespace

// Returns the first link whose rel matches exactly, case included. An empty result can mean either
// no such link or one without an href.
std::string AtomEntry::link(std::string_view rel) const {
    for (const auto& l : links)
        if (l.rel == rel) return l.href;
    return {};
}

std::string AtomFeed::link(std::string_view rel) const {
    for (const auto& l : links)
        if (l.rel == rel) return l.href;
    return {};
}

// A well-formed document with another root, such as a single entry, is refused. On success error
// is not cleared, so callers should test the returned optional.
std::optional<AtomFeed> parseAtomFeed(std::string_view xml, std::string* error) {
    DocPtr doc = readDocument(xml, error);
    if (!doc) return std::nullopt;
    const xmlNode* root = xmlDocGetRootElement(doc.get());
    if (!root || !isElement(root, kAtomNamespace, "feed")) {
        if (error) *error = "the document is not an Atom feed";
        return std::nullopt;
    }
    AtomFeed feed;
    for (const xmlNode* c = root->children; c; c = c->next) {
        if (isElement(c, kAtomNamespace, "id")) feed.id = textOf(c);
        else if (isElement(c, kAtomNamespace, "title")) feed.title = textOf(c);
        else if (isElement(c, kAtomNamespace, "link")) feed.links.push_back(readLink(c));
        else if (isElement(c, kAtomNamespace, "entry")) feed.entries.push_back(readEntry(c));
    }
    return feed;
}

std::optional<AtomEntry> parseAtomEntry(std::string_view xml, std::string* error) {
    DocPtr doc = readDocument(xml, error);
    if (!doc) return std::nullopt;
    const xmlNode* root = xmlDocGetRootElement(doc.get());
    if (!root || !isElement(root, kAtomNamespace, "entry")) {
        if (error) *error = "the document is not an Atom entry";
        return std::nullopt;
    }
    return readEntry(root);
}

std::string albumEntryXml(std::string_view title, std::string_view summary, std::string_view access) {
    std::string out = kEntryOpen;
    out += element("title", title);
    out += element("summary", summary);
    out += element("gphoto:access", access);
    out += kindCategory("album");
    out += "</entry>";
    return out;
}

std::string photoEntryXml(std::string_view title) {
    std::string out = kEntryOpen;
    out += element("title", title);
    out += kindCategory("photo");
    out += "</entry>";
    return out;
}

// The tag's text travels as the entry's title; the category is what marks it as a tag.
std::string tagEntryXml(std::string_view tag) {
    std::string out = kEntryOpen;
    out += element("title", tag);
    out += kindCategory("tag");
    out += "</entry>";
    return out;
}

}  // namespace album
