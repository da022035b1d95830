/*
 * Converts between objects and keyed archives held as libplist property lists. On the writing
 * side, each value goes into the dictionary on top of a scope stack, while strings, data and
 * objects are appended to one object table and referred to by index. On the reading side, the
 * input bytes are measured first and parsed only if they fit the limits, and then keys are looked
 * up in the record on top of a similar stack. Entering an object pushes its record and leaving it
 * pops it, so the two must stay paired. Reading faults are collected in one lasting failure flag
 * with the first message, and a finished archiver ignores further values.
 */
#include "platform/archive/KeyedArchive.h"

#include "platform/base/Utf8.h"

#include <plist/plist.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <vector>

namespace plat {
namespace {

constexpr const char* kArchiverName = "NSKeyedArchiver";
constexpr std::uint64_t kArchiveVersion = 100000;

// Keys of the archive's own ("$class", ...) begin with "$"; a caller's key that does is stored
// with one more "$" in front, as the phone platform's archiver does.
std::string storedKey(std::string_view key) {
    std::string k;
    // "$class" becomes "$$class" and "$$x" becomes "$$$x", so different caller keys stay different
    // and none can hit the archive's own entries. The empty test must come before key[0] is read.
    if (!key.empty() && key[0] == '$') k += '$';
    k.append(key);
    return k;
}

bool isString(plist_t n, const char* value) {
    // The null test lets callers pass a dictionary or array lookup straight in; a missing entry
    // simply compares as unequal.
    return n && plist_get_node_type(n) == PLIST_STRING && plist_string_val_compare(n, value) == 0;
}

std::string stringOf(plist_t n) {
    std::uint64_t len = 0;
    // The pointer belongs to the node, so the text is copied out by its length. A node without
    // string text gives an empty string.
    const char* p = plist_get_string_ptr(n, &len);
    return p ? std::string(p, static_cast<std::size_t>(len)) : std::string();
}

// A reference: a UID node, or the {"CF$UID": n} form of XML archives.
bool uidOf(plist_t n, std::uint64_t& uid) {
    if (!n) return false;
    if (plist_get_node_type(n) == PLIST_UID) {
        plist_get_uid_val(n, &uid);
        return true;
    }
    // Exactly one entry is required, so an ordinary record that merely has such a key among others
    // is not taken for a reference. When the result is false, uid is left as it was.
    if (plist_get_node_type(n) == PLIST_DICT && plist_dict_get_size(n) == 1) {
        plist_t v = plist_dict_get_item(n, "CF$UID");
        if (v && plist_get_node_type(v) == PLIST_UINT) {
            plist_get_uint_val(v, &uid);
            return true;
        }
    }
    return false;
}

// Text as both sides keep it: UTF-8 that a C string holds whole (libplist's strings end at NUL).
bool isStorableText(std::string_view text) {
    // The writer hands text to libplist through c_str(), so text with a NUL after its first letter
    // would be stored as that one letter. Both encodeString and decodeString use this test, so
    // text that was read can be written again.
    return text.find('\0') == std::string_view::npos && isValidUtf8(text);
}

// Takes the most significant byte first: the two bytes 01 2C give 1 * 256 + 44 = 300. The count
// may be at most 8, or the high bytes would be shifted out; callers must also have checked that
// the bytes exist.
std::uint64_t bigEndian(const std::uint8_t* p, int bytes) {
    std::uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v = (v << 8) | p[i];
    return v;
}

// What parsing a property list would build, measured on its bytes before libplist sees them:
// libplist's binary reader builds a fresh copy of an object for every reference to it (24
// levels of arrays sharing one child make 2^24 nodes from 138 bytes), it slows down with the
// square of the nesting, and it frees a tree by recursion, so a deep XML list overflows the
// stack. Keyed archives are shallow and small; anything beyond the limits is refused unbuilt.
enum class Measure { Fits, Malformed, TooDeep, TooLarge };

// KeyedUnarchiver::open fills this by position from its kMax constants, so the order of the fields
// matters.
struct PlistLimits {
    std::size_t depth;      // containers in one chain
    std::uint64_t objects;  // objects built, every use counted
    std::uint64_t bytes;    // text and data bytes built, every use counted
};

// The length of a binary object that holds its own count (data, strings, containers): the low
// four bits of the marker, or an integer object after it. p is moved past the count; false when
// the count runs past the end.
bool binaryCount(const std::uint8_t* d, std::uint64_t end, std::uint64_t& p, std::uint64_t& n) {
    // The caller guarantees p < end. For the bytes 5F 10 20 the low four bits are F, so the count
    // follows as an integer: 10 announces one byte, 20 gives n = 32, and p ends three bytes past
    // the marker.
    n = d[p] & 0xF;
    ++p;
    if (n != 0xF) return true;
    // The object after the marker must be an integer (high bits 1) of 1, 2, 4 or 8 bytes. A larger
    // size code would not fit in n.
    if (p >= end || (d[p] >> 4) != 1 || (d[p] & 0xF) > 3) return false;
    const int bytes = 1 << (d[p] & 0xF);
    // Since p < end was just tested, this subtraction cannot wrap around.
    if (end - p - 1 < std::uint64_t(bytes)) return false;
    n = bigEndian(d + p + 1, bytes);
    p += 1 + std::uint64_t(bytes);
    return true;
}

// Reads the trailer, then follows references from the top object only. Table entries that nothing
// reaches from there are not examined and add nothing to the figures.
Measure measureBinary(const std::uint8_t* d, std::size_t size, const PlistLimits& limits) {
    // The least that can be read is the 8-byte signature at the front and the 32-byte trailer at
    // the end; without this test the trailer pointer could lie before the data.
    if (size < 8 + 32) return Measure::Malformed;
    const std::uint8_t* trailer = d + size - 32;
    const int offsetSize = trailer[6], refSize = trailer[7];
    const std::uint64_t count = bigEndian(trailer + 8, 8), top = bigEndian(trailer + 16, 8);
    const std::uint64_t tableAt = bigEndian(trailer + 24, 8);
    // The order of these tests matters. The bound on tableAt keeps the subtraction after it from
    // wrapping, and the count is compared by division because multiplying it by the entry size
    // could overflow. Once they pass, each index below count has a complete table entry before the
    // trailer.
    if (offsetSize < 1 || offsetSize > 8 || refSize < 1 || refSize > 8 || tableAt < 8 || tableAt > size - 32 ||
        count == 0 || count > (size - 32 - tableAt) / std::uint64_t(offsetSize) || top >= count)
        return Measure::Malformed;
    // This also bounds the two per-object vectors allocated further down, so a huge count costs no
    // memory.
    if (count > limits.objects) return Measure::TooLarge;  // a table larger than any tree allowed

    // One object: a container's references, or the bytes a plain value builds.
    struct Object {
        bool container = false;
        std::uint64_t refsAt = 0, refs = 0, bytes = 0;
    };
    // Decodes the object at a table index without following its references. Callers must pass an
    // index below count. On success, the payload or reference list is known to end before the
    // offset table, so the walk can read references without checking again.
    auto objectAt = [&](std::uint64_t index, Object& o) {
        const std::uint64_t at = bigEndian(d + tableAt + index * std::uint64_t(offsetSize), offsetSize);
        // Objects lie between the signature and the offset table; an offset elsewhere would
        // interpret other bytes as a marker.
        if (at < 8 || at >= tableAt) return false;
        const int kind = d[at] >> 4;
        o = Object{};
        std::uint64_t p = at, n = 0;
        switch (kind) {
            case 0x4:  // data
            case 0x5:  // ASCII string
                if (!binaryCount(d, tableAt, p, n) || n > tableAt - p) return false;
                // The extra byte means that even an empty string or empty data adds to the total.
                // n is already bounded by the file size, so the sum cannot overflow.
                o.bytes = n + 1;
                return true;
            case 0x6:  // UTF-16 string: up to three bytes of UTF-8 a unit
                // Counts are in two-byte units here, so the space left is halved instead of
                // doubling n, which could overflow.
                if (!binaryCount(d, tableAt, p, n) || n > (tableAt - p) / 2) return false;
                o.bytes = 3 * n + 1;
                return true;
            case 0xA:  // array
            case 0xB:  // ordered set
            case 0xC:  // set
            case 0xD:  // dictionary: keys, then values
                if (!binaryCount(d, tableAt, p, n)) return false;
                if (kind == 0xD) {
                    // Tested before the doubling, because a count near 2^64 would wrap to a small
                    // number and pass the next check.
                    if (n > (tableAt - p) / 2) return false;
                    n *= 2;
                }
                // Dividing by refSize avoids the overflow a product could have; with 2-byte
                // references and 10 bytes left, at most 5 fit.
                if (n > (tableAt - p) / std::uint64_t(refSize)) return false;
                o.container = true;
                o.refsAt = p;
                o.refs = n;
                return true;
            default:  // numbers, booleans, dates, references: one node, nothing more
                return true;
        }
    };

    // Per object once walked: the containers in its deepest chain and what it builds with
    // everything below it. The walk is depth-first without recursion; a shared object is
    // measured once and counted at every use.
    struct Built {
        std::uint16_t depth = 0;
        std::uint64_t objects = 0, bytes = 0;
    };
    // kOnPath marks the ancestors of the object being walked, so meeting one again means a cycle.
    // Meeting a kDone object is plain sharing, and its stored figures are reused.
    enum : std::uint8_t { kUnseen, kOnPath, kDone };
    std::vector<std::uint8_t> state(static_cast<std::size_t>(count), kUnseen);
    std::vector<Built> built(static_cast<std::size_t>(count));
    // One open container: next is the index of the reference to look at next, and sum gathers the
    // container itself and the children finished so far.
    struct Frame {
        std::uint64_t index;
        Object object;
        std::uint64_t next;
        Built sum;
    };
    // Adds a child's figures to its parent's, capped just above the limits.
    auto add = [&](Built& to, const Built& child) {
        // Both terms are at most one above the limit, so the addition cannot overflow, and a
        // capped total still compares as too large. With two references per level, 11 levels over
        // a leaf build 4095 objects and fit a limit of 4096; the twelfth would build 8191, is
        // capped at 4097 and makes add return false.
        to.objects = std::min(to.objects + child.objects, limits.objects + 1);
        to.bytes = std::min(to.bytes + child.bytes, limits.bytes + 1);
        // A leaf has depth 0, so it leaves a container's own depth of 1 unchanged; a child
        // container of depth 3 raises its parent to at least 4.
        if (child.depth + 1 > to.depth) to.depth = static_cast<std::uint16_t>(child.depth + 1);
        return to.objects <= limits.objects && to.bytes <= limits.bytes;
    };

    Object o;
    if (!objectAt(top, o)) return Measure::Malformed;
    // A single plain value has no references to walk, so only its bytes can break a limit.
    if (!o.container) return o.bytes <= limits.bytes ? Measure::Fits : Measure::TooLarge;
    std::vector<Frame> path;
    // The frame starts at depth 1, one object and no bytes, which counts the container itself
    // before its children.
    path.push_back({top, o, 0, {1, 1, 0}});
    state[top] = kOnPath;
    Built result;
    while (!path.empty()) {
        Frame& cur = path.back();
        if (cur.next == cur.object.refs) {
            // Copied because pop_back destroys the frame that cur refers to. The parent is then
            // the new back of the path and receives the total.
            const Built done = cur.sum;
            state[cur.index] = kDone;
            built[cur.index] = done;
            path.pop_back();
            if (path.empty()) result = done;
            else if (!add(path.back().sum, done)) return Measure::TooLarge;
            continue;
        }
        const std::uint64_t child = bigEndian(d + cur.object.refsAt + cur.next * std::uint64_t(refSize), refSize);
        // Advanced before any push_back, which may move the frames and leave cur dangling. It also
        // makes the parent go on with its next reference once the child is popped.
        ++cur.next;
        if (child >= count || state[child] == kOnPath) return Measure::Malformed;  // out of range, or a cycle
        if (state[child] == kDone) {
            // A shared object may be reached again at a greater depth than the first time, so its
            // stored depth is tested at every use. With a limit of 64, a subtree of depth 5 fits
            // under 59 open containers but not under 60.
            if (path.size() + built[child].depth > limits.depth) return Measure::TooDeep;
            if (!add(cur.sum, built[child])) return Measure::TooLarge;
            continue;
        }
        if (!objectAt(child, o)) return Measure::Malformed;
        if (!o.container) {
            state[child] = kDone;
            // A leaf is finished at once, with depth 0 and one object. Storing it means later
            // references take the kDone branch.
            built[child] = {0, 1, o.bytes};
            if (!add(cur.sum, built[child])) return Measure::TooLarge;
            continue;
        }
        if (path.size() + 1 > limits.depth) return Measure::TooDeep;
        state[child] = kOnPath;
        path.push_back({child, o, 0, {1, 1, 0}});
    }
    return result.objects <= limits.objects && result.bytes <= limits.bytes ? Measure::Fits : Measure::TooLarge;
}

// The XML form has no shared objects, so what it builds is its elements and its text. The walk
// follows libplist's reading of the markup (declarations, comments, a document type, container
// elements, and text elements whose content may hold comments and CDATA sections) and refuses
// anything else, so that it never sees a shallower tree than the parser would build.
Measure measureXml(const char* s, std::size_t n, const PlistLimits& limits) {
    // p moves forward only, and each branch leaves it just past the markup it recognised.
    std::size_t p = 0;
    auto startsWith = [&](std::size_t at, std::string_view what) {
        // Callers keep at <= n, so n - at cannot wrap, and the length test comes before the
        // compare so that no byte past the end is read.
        return n - at >= what.size() && std::memcmp(s + at, what.data(), what.size()) == 0;
    };
    // Moves p to the first `what` at or after it, stepping over quoted text when asked; false at
    // the end.
    auto findFrom = [&](std::string_view what, bool skipQuotes) {
        while (p < n) {
            // A '>' inside a quoted attribute value must not end the tag, so p jumps from the
            // opening quote to just after the closing one. A quote that is never closed counts as
            // not found.
            if (skipQuotes && s[p] == '"') {
                const void* close = std::memchr(s + p + 1, '"', n - p - 1);
                if (!close) return false;
                p = static_cast<std::size_t>(static_cast<const char*>(close) - s) + 1;
                continue;
            }
            // p stays on the first character of the match; callers add the length of the match
            // themselves.
            if (startsWith(p, what)) return true;
            ++p;
        }
        return false;
    };
    auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    auto nameEnd = [&](std::size_t at) {
        while (at < n && !isSpace(s[at]) && s[at] != '>' && s[at] != '/') ++at;
        return at;
    };
    // The views point into the input, which must outlive the walk. A closing tag must equal the
    // last name here, so a "dict" closed by "/array" is malformed.
    std::vector<std::string_view> open;  // the container elements around p
    std::uint64_t elements = 0;
    while (p < n) {
        if (s[p] != '<') {
            ++p;  // text between elements (libplist allows only white space; it judges that)
            continue;
        }
        // Declarations, comments and the document type are tested before the general case, which
        // would otherwise read them as element names and refuse them.
        if (startsWith(p, "<?")) {
            if (!findFrom("?>", true)) return Measure::Malformed;
            p += 2;
        } else if (startsWith(p, "<!--")) {
            p += 4;
            if (!findFrom("-->", false)) return Measure::Malformed;
            p += 3;
        } else if (startsWith(p, "<!DOCTYPE")) {
            p += 9;
            while (p < n && s[p] != '>' && s[p] != '[') {
                // Quoted identifiers may contain '>' or '[', so the scan skips to the closing
                // quote, and the increment below then steps over it.
                if (s[p] == '"') {
                    const void* close = std::memchr(s + p + 1, '"', n - p - 1);
                    if (!close) return Measure::Malformed;
                    p = static_cast<std::size_t>(static_cast<const char*>(close) - s);
                }
                ++p;
            }
            if (p >= n) return Measure::Malformed;
            if (s[p] == '[' && !findFrom("]>", true)) return Measure::Malformed;
            // p is either on '>' or on the "]>" that ends an internal subset, hence one or two
            // characters.
            p += s[p] == '>' ? 1 : 2;
        } else if (startsWith(p, "</")) {
            const std::size_t end = nameEnd(p + 2);
            const std::string_view name(s + p + 2, end - p - 2);
            if (open.empty() || open.back() != name) return Measure::Malformed;
            open.pop_back();
            p = end;
            if (!findFrom(">", false)) return Measure::Malformed;
            ++p;
        } else {
            const std::size_t end = nameEnd(p + 1);
            const std::string_view name(s + p + 1, end - p - 1);
            p = end;
            if (!findFrom(">", true)) return Measure::Malformed;
            // p is on '>', so the character before it tells a self-closing element such as
            // <array/>. Such an element has no content and no closing tag, so it must not be
            // pushed on the stack or scanned for text.
            const bool empty = s[p - 1] == '/';
            ++p;
            // Counted before the name is looked at, so keys, empty elements and the outer plist
            // element all use up the object limit.
            if (++elements > limits.objects) return Measure::TooLarge;
            if (name == "plist" || name == "array" || name == "dict") {
                if (empty) continue;
                // The plist element is a container here too, so it takes one of the permitted
                // levels.
                if (open.size() + 1 > limits.depth) return Measure::TooDeep;
                open.push_back(name);
            } else if (name == "key" || name == "string" || name == "data" || name == "date" || name == "integer" ||
                       name == "real" || name == "true" || name == "false") {
                if (empty) continue;
                // The content, up to its closing tag; only comments and CDATA sections may sit in it.
                while (true) {
                    // Plain text needs no inspection; only the next '<' can start a comment, a
                    // CDATA section or the closing tag.
                    const void* lt = std::memchr(s + p, '<', n - p);
                    if (!lt) return Measure::Malformed;
                    p = static_cast<std::size_t>(static_cast<const char*>(lt) - s);
                    if (startsWith(p, "<!--")) {
                        p += 4;
                        if (!findFrom("-->", false)) return Measure::Malformed;
                        p += 3;
                    } else if (startsWith(p, "<![CDATA[")) {
                        // Markup inside a CDATA section is text, so everything up to "]]>" is
                        // skipped. A closing tag written in there does not end the element.
                        p += 9;
                        if (!findFrom("]]>", false)) return Measure::Malformed;
                        p += 3;
                    } else if (startsWith(p, "</") && nameEnd(p + 2) - (p + 2) == name.size() &&
                               std::memcmp(s + p + 2, name.data(), name.size()) == 0) {
                        // The full name was compared, length included, so "</strings>" does not
                        // close a "string".
                        p += 2 + name.size();
                        if (!findFrom(">", false)) return Measure::Malformed;
                        ++p;
                        break;
                    } else {
                        return Measure::Malformed;
                    }
                }
            } else {
                return Measure::Malformed;
            }
        }
    }
    // Text and data decode to no more bytes than their markup holds.
    if (n > limits.bytes) return Measure::TooLarge;
    // Containers still open at the end mean that closing tags are missing.
    return open.empty() ? Measure::Fits : Measure::Malformed;
}

}  // namespace

// --- writing ----------------------------------------------------------------------------

struct KeyedArchiver::Impl {
    // Impl owns both trees until finishEncoding hands them to the root dictionary.
    plist_t objects = plist_new_array();
    plist_t top = plist_new_dict();
    // Borrowed pointers; the last is the record that set writes into. Members are initialised in
    // declaration order, so top must stay declared before this.
    std::vector<plist_t> scopes{top};
    // Identity is the address, so an encoded object must stay alive until encoding ends; another
    // one created at the same address would be taken for it.
    std::map<const Archivable*, std::uint64_t> objectUids;
    std::map<std::string, std::uint64_t> stringUids;
    std::map<std::vector<std::string>, std::uint64_t> classUids;
    bool finished = false;
    bool failed = false;  // a value could not be stored: nothing is written

    // Index 0 must be "$null", because UID 0 stands for nil and the reader refuses a table that
    // begins otherwise.
    Impl() { plist_array_append_item(objects, plist_new_string("$null")); }
    ~Impl() {
        if (objects) plist_free(objects);
        if (top) plist_free(top);
    }
    std::uint64_t append(plist_t node) {
        // The size before appending is the index of the new node, so the first value stored after
        // "$null" gets UID 1. The array owns the node from then on.
        std::uint64_t uid = plist_array_get_size(objects);
        plist_array_append_item(objects, node);
        return uid;
    }
    void set(std::string_view key, plist_t value) {
        // After finishEncoding the dictionaries in scopes have been freed, so the stack must not
        // be used. set owns the value it is given and therefore frees it here.
        if (finished) {
            plist_free(value);
            return;
        }
        plist_dict_set_item(scopes.back(), storedKey(key).c_str(), value);
    }
    // One class record is shared by all objects with the same list of names. The whole list is the
    // key, so two classes with the same first name but different bases get separate records.
    std::uint64_t classUid(const std::vector<std::string>& names) {
        auto it = classUids.find(names);
        if (it != classUids.end()) return it->second;
        plist_t record = plist_new_dict();
        plist_t classes = plist_new_array();
        for (const auto& n : names) plist_array_append_item(classes, plist_new_string(n.c_str()));
        plist_dict_set_item(record, "$classes", classes);
        // The record's own "$" keys are written directly, without storedKey, which would add
        // another "$". An empty list of names falls back to "NSObject".
        plist_dict_set_item(record, "$classname", plist_new_string(names.empty() ? "NSObject" : names.front().c_str()));
        std::uint64_t uid = append(record);
        classUids.emplace(names, uid);
        return uid;
    }
};

KeyedArchiver::KeyedArchiver() : m(std::make_unique<Impl>()) {}
bool KeyedArchiver::canEncodeText(std::string_view text) { return isStorableText(text); }
KeyedArchiver::~KeyedArchiver() = default;

void KeyedArchiver::encodeBool(bool value, std::string_view key) { m->set(key, plist_new_bool(value)); }
void KeyedArchiver::encodeInt32(std::int32_t value, std::string_view key) { encodeInt64(value, key); }
void KeyedArchiver::encodeInt64(std::int64_t value, std::string_view key) {
    // Negative values go out as 8-byte two's-complement integers, the format's signed form.
    m->set(key, plist_new_uint(static_cast<std::uint64_t>(value)));
}
void KeyedArchiver::encodeFloat(float value, std::string_view key) { m->set(key, plist_new_real(value)); }
void KeyedArchiver::encodeDouble(double value, std::string_view key) { m->set(key, plist_new_real(value)); }
void KeyedArchiver::encodeData(const std::vector<std::uint8_t>& bytes, std::string_view key) {
    // Tested before append, because the object table is no longer there once encoding has
    // finished. Data is not looked up for duplicates: equal bytes encoded twice take two table
    // entries.
    if (m->finished) return;
    std::uint64_t uid = m->append(plist_new_data(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    m->set(key, plist_new_uid(uid));
}

void KeyedArchiver::encodeString(const std::optional<std::string>& value, std::string_view key) {
    if (m->finished) return;
    if (!value) {
        m->set(key, plist_new_uid(0));
        return;
    }
    if (!isStorableText(*value)) {
        // The key is left out and encoding goes on, but finishEncoding will return an empty
        // result.
        m->failed = true;
        return;
    }
    // Equal strings share one table entry, whichever object or key they belong to.
    auto it = m->stringUids.find(*value);
    std::uint64_t uid;
    if (it != m->stringUids.end()) {
        uid = it->second;
    } else {
        uid = m->append(plist_new_string(value->c_str()));
        m->stringUids.emplace(*value, uid);
    }
    m->set(key, plist_new_uid(uid));
}

void KeyedArchiver::encodeObject(const Archivable* object, std::string_view key) {
    if (m->finished) return;
    if (!object) {
        m->set(key, plist_new_uid(0));
        return;
    }
    auto it = m->objectUids.find(object);
    if (it != m->objectUids.end()) {  // stored once, also when it refers back to itself
        m->set(key, plist_new_uid(it->second));
        return;
    }
    plist_t record = plist_new_dict();
    std::uint64_t uid = m->append(record);
    // The UID is registered before the object encodes itself, so a reference back to it finds this
    // entry instead of recursing without end.
    m->objectUids.emplace(object, uid);
    m->set(key, plist_new_uid(uid));
    // While encodeWithCoder runs, the keys it writes go into this record; the pop returns to the
    // enclosing one.
    m->scopes.push_back(record);
    object->encodeWithCoder(*this);
    m->scopes.pop_back();
    // The class record is added after the contents. In a fresh archiver, an object with one string
    // gets UID 1, the string UID 2 and the class record UID 3.
    plist_dict_set_item(record, "$class", plist_new_uid(m->classUid(object->archiveClassNames())));
}

std::vector<std::uint8_t> KeyedArchiver::finishEncoding() {
    if (m->finished) return {};
    // Set first, so that later encode calls are ignored and a second finishEncoding returns an
    // empty result.
    m->finished = true;
    plist_t root = plist_new_dict();
    plist_dict_set_item(root, "$version", plist_new_uint(kArchiveVersion));
    plist_dict_set_item(root, "$archiver", plist_new_string(kArchiverName));
    plist_dict_set_item(root, "$top", m->top);
    plist_dict_set_item(root, "$objects", m->objects);
    // The root dictionary owns both trees now. Without these resets, the Impl destructor would
    // free them a second time after plist_free(root).
    m->top = nullptr;
    m->objects = nullptr;
    char* bin = nullptr;
    std::uint32_t length = 0;
    plist_to_bin(root, &bin, &length);
    std::vector<std::uint8_t> out;
    if (bin && !m->failed) out.assign(reinterpret_cast<std::uint8_t*>(bin), reinterpret_cast<std::uint8_t*>(bin) + length);
    plist_to_bin_free(bin);
    plist_free(root);
    return out;
}

// --- reading ----------------------------------------------------------------------------

std::unique_ptr<KeyedUnarchiver> KeyedUnarchiver::open(const void* data, std::size_t size, std::string* error) {
    // Every refusal goes through here. On success *error is not touched, so a caller should judge
    // by the returned pointer and not by the text.
    auto refuse = [&](const char* why) -> std::unique_ptr<KeyedUnarchiver> {
        if (error) *error = why;
        return nullptr;
    };
    if (!data || size == 0) return refuse("empty");
    // This bound also makes the later casts of size to 32 bits lossless.
    if (size > kMaxArchiveBytes) return refuse("too large");
    const char* bytes = static_cast<const char*>(data);
    const PlistLimits limits{kMaxPlistNesting, kMaxBuiltObjects, kMaxBuiltBytes};
    const bool binary = size >= 8 && std::memcmp(bytes, "bplist00", 8) == 0;
    // The signature must be the very first bytes; an XML list with white space in front of it is
    // refused.
    const bool xml = !binary && ((size >= 5 && std::memcmp(bytes, "<?xml", 5) == 0) ||
                                 (size >= 6 && std::memcmp(bytes, "<plist", 6) == 0));
    if (!binary && !xml) return refuse("not a property list");
    // Must come before the parser calls below, since its purpose is to keep an oversized or deeply
    // nested tree from being built.
    switch (binary ? measureBinary(static_cast<const std::uint8_t*>(data), size, limits)
                   : measureXml(bytes, size, limits)) {
        case Measure::Fits: break;
        case Measure::Malformed: return refuse("not a property list");
        case Measure::TooDeep: return refuse("property list nested too deeply");
        case Measure::TooLarge: return refuse("property list builds too much");
    }
    plist_t root = nullptr;
    if (binary) plist_from_bin(bytes, static_cast<std::uint32_t>(size), &root);
    else plist_from_xml(bytes, static_cast<std::uint32_t>(size), &root);
    if (!root) return refuse("not a property list");
    std::unique_ptr<KeyedUnarchiver> u(new KeyedUnarchiver());
    // Handed over right after parsing, so that each later refusal frees the tree through the
    // destructor of u.
    u->m_root = root;
    if (plist_get_node_type(root) != PLIST_DICT) return refuse("not a keyed archive");
    if (!isString(plist_dict_get_item(root, "$archiver"), kArchiverName)) return refuse("not a keyed archive");
    plist_t version = plist_dict_get_item(root, "$version");
    if (!version || plist_get_node_type(version) != PLIST_UINT || plist_uint_val_compare(version, kArchiveVersion) != 0)
        return refuse("unknown archive version");
    plist_t top = plist_dict_get_item(root, "$top");
    plist_t objects = plist_dict_get_item(root, "$objects");
    if (!top || plist_get_node_type(top) != PLIST_DICT) return refuse("no $top");
    if (!objects || plist_get_node_type(objects) != PLIST_ARRAY || plist_array_get_size(objects) == 0)
        return refuse("no $objects");
    if (!isString(plist_array_get_item(objects, 0), "$null")) return refuse("$objects does not begin with $null");
    // A borrowed pointer into m_root's tree, like the entries of m_scopes; none of them may be
    // freed separately.
    u->m_objects = objects;
    u->m_objectCount = plist_array_get_size(objects);
    u->m_scopes.push_back(top);
    return u;
}

KeyedUnarchiver::~KeyedUnarchiver() {
    m_decoded.clear();
    // Frees the whole tree, including the nodes that m_objects and m_scopes point to. Decoded
    // objects that callers still hold live on through their shared pointers.
    if (m_root) plist_free(static_cast<plist_t>(m_root));
}

void KeyedUnarchiver::fail(std::string message) {
    // The first fault is kept, because later ones are often only its consequences. The flag is not
    // reset by any method here.
    if (!m_failed) m_error = std::move(message);
    m_failed = true;
}

// With no scope left, valueFor returns null, and the decode methods treat that as a missing key,
// not as a failure.
void KeyedUnarchiver::finishDecoding() { m_scopes.clear(); }

void* KeyedUnarchiver::valueFor(std::string_view key) const {
    if (m_scopes.empty()) return nullptr;
    // Uses the same key mapping as the writer, so asking for "$class" looks up "$$class" and
    // cannot return the record's own class reference.
    return plist_dict_get_item(static_cast<plist_t>(m_scopes.back()), storedKey(key).c_str());
}

bool KeyedUnarchiver::containsValueForKey(std::string_view key) const { return valueFor(key) != nullptr; }

void* KeyedUnarchiver::resolve(void* node, bool& isNil) {
    // A null result has two meanings, which isNil tells apart: true for a valid reference to nil,
    // false for a fault already reported through fail.
    isNil = false;
    std::uint64_t uid = 0;
    if (!uidOf(static_cast<plist_t>(node), uid)) {
        fail("expected an object reference");
        return nullptr;
    }
    // With 5 table entries the valid UIDs are 0 to 4. The check must precede the cast to 32 bits,
    // which could turn a large UID into a valid index.
    if (uid >= m_objectCount) {
        fail("object reference out of range");
        return nullptr;
    }
    if (uid == 0) {
        isNil = true;
        return nullptr;
    }
    return plist_array_get_item(static_cast<plist_t>(m_objects), static_cast<std::uint32_t>(uid));
}

// Fills either integer or real and tells which through isReal. False means no value: silently for
// a missing key, with a failure for a node that is not a number, such as a reference.
bool KeyedUnarchiver::numberValue(std::string_view key, double& real, std::int64_t& integer, bool& isReal) {
    plist_t v = static_cast<plist_t>(valueFor(key));
    if (!v) return false;
    switch (plist_get_node_type(v)) {
        case PLIST_BOOLEAN: {
            std::uint8_t b = 0;
            plist_get_bool_val(v, &b);
            integer = b ? 1 : 0;
            isReal = false;
            return true;
        }
        case PLIST_UINT: {
            std::uint64_t u = 0;
            plist_get_uint_val(v, &u);
            integer = static_cast<std::int64_t>(u);  // the format's integers are signed
            isReal = false;
            return true;
        }
        case PLIST_REAL:
            plist_get_real_val(v, &real);
            isReal = true;
            return true;
        default:
            fail("value of key \"" + std::string(key) + "\" is not a number");
            return false;
    }
}

bool KeyedUnarchiver::decodeBool(std::string_view key) {
    double r = 0;
    std::int64_t i = 0;
    bool isReal = false;
    if (!numberValue(key, r, i, isReal)) return false;
    return isReal ? r != 0 : i != 0;
}

std::int64_t KeyedUnarchiver::decodeInt64(std::string_view key) {
    double r = 0;
    std::int64_t i = 0;
    bool isReal = false;
    if (!numberValue(key, r, i, isReal)) return 0;
    if (!isReal) return i;
    // The bounds lie just inside the 64-bit range of about 9.223e18, because converting a real
    // outside that range is undefined. NaN and infinities are refused too. Accepted values are cut
    // toward zero, so 2.9 gives 2.
    if (!std::isfinite(r) || r < -9.2e18 || r > 9.2e18) {
        fail("value of key \"" + std::string(key) + "\" is out of range");
        return 0;
    }
    return static_cast<std::int64_t>(r);
}

std::int32_t KeyedUnarchiver::decodeInt32(std::string_view key) {
    bool before = m_failed;
    std::int64_t v = decodeInt64(key);
    // Only a failure raised by this very call returns here; one from earlier does not keep the
    // value from being read.
    if (m_failed && !before) return 0;
    // 2147483647 is accepted and 2147483648 fails the decoding, so a value is never silently cut
    // to 32 bits.
    if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max()) {
        fail("value of key \"" + std::string(key) + "\" does not fit 32 bits");
        return 0;
    }
    return static_cast<std::int32_t>(v);
}

double KeyedUnarchiver::decodeDouble(std::string_view key) {
    double r = 0;
    std::int64_t i = 0;
    bool isReal = false;
    if (!numberValue(key, r, i, isReal)) return 0;
    return isReal ? r : static_cast<double>(i);
}

float KeyedUnarchiver::decodeFloat(std::string_view key) { return static_cast<float>(decodeDouble(key)); }

std::optional<std::string> KeyedUnarchiver::decodeString(std::string_view key) {
    plist_t v = static_cast<plist_t>(valueFor(key));
    if (!v) return std::nullopt;
    bool isNil = false;
    plist_t target = static_cast<plist_t>(resolve(v, isNil));
    // Nil and a bad reference both return nothing, but the bad one has already marked the decoding
    // as failed. The same holds in decodeData.
    if (isNil || !target) return std::nullopt;
    plist_t text = nullptr;
    if (plist_get_node_type(target) == PLIST_STRING) {
        text = target;
    } else if (plist_get_node_type(target) == PLIST_DICT) {
        // A mutable string is archived as an object with its text under "NS.string".
        text = plist_dict_get_item(target, "NS.string");
        // An entry of another kind is treated like a missing one, so both end in the same failure
        // below.
        if (text && plist_get_node_type(text) != PLIST_STRING) text = nullptr;
    }
    if (!text) {
        fail("value of key \"" + std::string(key) + "\" is not a string");
        return std::nullopt;
    }
    std::string value = stringOf(text);
    if (!isStorableText(value)) {
        fail("value of key \"" + std::string(key) + "\" is not UTF-8 text");
        return std::nullopt;
    }
    return value;
}

std::optional<std::vector<std::uint8_t>> KeyedUnarchiver::decodeData(std::string_view key) {
    plist_t v = static_cast<plist_t>(valueFor(key));
    if (!v) return std::nullopt;
    bool isNil = false;
    plist_t target = static_cast<plist_t>(resolve(v, isNil));
    if (isNil || !target) return std::nullopt;
    if (plist_get_node_type(target) == PLIST_DATA) {
        std::uint64_t len = 0;
        const char* p = plist_get_data_ptr(target, &len);
        // Copied out, because the pointer is into the tree, which is freed with the unarchiver.
        return std::vector<std::uint8_t>(reinterpret_cast<const std::uint8_t*>(p),
                                         reinterpret_cast<const std::uint8_t*>(p) + len);
    }
    fail("value of key \"" + std::string(key) + "\" is not data");
    return std::nullopt;
}

KeyedUnarchiver::Entry KeyedUnarchiver::enterObject(std::string_view key, const char* className, std::uint64_t& uid) {
    // After any fault no further object is entered, so nested initWithCoder calls unwind quickly
    // instead of walking the rest of the archive.
    if (m_failed) return Entry::None;
    plist_t v = static_cast<plist_t>(valueFor(key));
    if (!v) return Entry::None;
    if (!uidOf(v, uid)) {
        fail("value of key \"" + std::string(key) + "\" is not an object");
        return Entry::None;
    }
    bool isNil = false;
    plist_t record = static_cast<plist_t>(resolve(v, isNil));
    if (isNil || !record) return Entry::None;
    // An object is remembered only after its initWithCoder has returned, so a reference to one
    // still being read has nothing to give back and is refused as a cycle.
    if (m_inProgress.count(uid)) {
        fail("reference cycle");
        return Entry::None;
    }
    // Returned before the depth and class checks, since nothing is entered; cachedObject checks
    // the type instead.
    if (m_decoded.count(uid)) return Entry::AlreadyDecoded;
    // "$top" takes one place on the stack. The 32nd nested object is entered with a size of 32,
    // and the next one finds 33 and is refused.
    if (static_cast<int>(m_scopes.size()) > kMaxObjectDepth) {
        fail("objects nested too deeply");
        return Entry::None;
    }
    if (plist_get_node_type(record) != PLIST_DICT) {
        fail("object record is not a dictionary");
        return Entry::None;
    }
    bool classNil = false;
    plist_t classNode = plist_dict_get_item(record, "$class");
    plist_t classRecord = classNode ? static_cast<plist_t>(resolve(classNode, classNil)) : nullptr;
    if (!classRecord || classNil || plist_get_node_type(classRecord) != PLIST_DICT) {
        fail("object without a class record");
        return Entry::None;
    }
    bool known = false;
    plist_t name = plist_dict_get_item(classRecord, "$classname");
    if (!name || plist_get_node_type(name) != PLIST_STRING) {
        fail("class record without a name");
        return Entry::None;
    }
    known = isString(name, className);
    plist_t classes = plist_dict_get_item(classRecord, "$classes");
    if (classes && plist_get_node_type(classes) == PLIST_ARRAY) {
        const std::uint32_t n = plist_array_get_size(classes);
        // Any name in the list will do, so a record of class "Sub" with the classes "Sub", "Base"
        // and "NSObject" can be read where "Base" is expected.
        for (std::uint32_t i = 0; i < n && !known; ++i) known = isString(plist_array_get_item(classes, i), className);
    }
    if (!known) {
        fail("object of class " + stringOf(name) + " where " + className + " was expected");
        return Entry::None;
    }
    // Nothing is changed before all checks have passed, so only Entered needs a matching
    // leaveObject with the same uid.
    m_inProgress.insert(uid);
    m_scopes.push_back(record);
    return Entry::Entered;
}

void KeyedUnarchiver::leaveObject(std::uint64_t uid) {
    m_inProgress.erase(uid);
    // The stack can be empty here when initWithCoder called finishDecoding, which clears it.
    if (!m_scopes.empty()) m_scopes.pop_back();
}

std::shared_ptr<void> KeyedUnarchiver::cachedObject(std::uint64_t uid, std::type_index type) {
    auto it = m_decoded.find(uid);
    // decodeObject casts the untyped pointer back to T with no check of its own, so the stored
    // type must match exactly; even a base class of the stored type is refused.
    if (it == m_decoded.end() || it->second.first != type) {
        fail("one object read as two different classes");
        return nullptr;
    }
    return it->second.second;
}

void KeyedUnarchiver::rememberObject(std::uint64_t uid, std::type_index type, std::shared_ptr<void> object) {
    // operator[] would not compile here, because std::type_index has no default constructor.
    m_decoded.insert_or_assign(uid, std::make_pair(type, std::move(object)));
}

}  // namespace plat
