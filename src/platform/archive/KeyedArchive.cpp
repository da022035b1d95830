#include "platform/archive/KeyedArchive.h"

#include <plist/plist.h>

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
    if (!key.empty() && key[0] == '$') k += '$';
    k.append(key);
    return k;
}

bool isString(plist_t n, const char* value) {
    return n && plist_get_node_type(n) == PLIST_STRING && plist_string_val_compare(n, value) == 0;
}

std::string stringOf(plist_t n) {
    std::uint64_t len = 0;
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
    if (plist_get_node_type(n) == PLIST_DICT && plist_dict_get_size(n) == 1) {
        plist_t v = plist_dict_get_item(n, "CF$UID");
        if (v && plist_get_node_type(v) == PLIST_UINT) {
            plist_get_uint_val(v, &uid);
            return true;
        }
    }
    return false;
}

std::uint64_t bigEndian(const std::uint8_t* p, int bytes) {
    std::uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v = (v << 8) | p[i];
    return v;
}

// Whether a binary property list holds containers (arrays, sets, dictionaries) nested deeper
// than maxDepth below its top object. libplist's reader slows down with the square of the
// nesting, so a small hostile file could keep it busy for an hour, while keyed archives nest
// only a few levels. Anything this walk cannot make sense of is left to libplist to judge.
bool nestsTooDeeply(const std::uint8_t* d, std::size_t size, std::size_t maxDepth) {
    if (size < 8 + 32) return false;
    const std::uint8_t* trailer = d + size - 32;
    const int offsetSize = trailer[6], refSize = trailer[7];
    const std::uint64_t count = bigEndian(trailer + 8, 8), top = bigEndian(trailer + 16, 8);
    const std::uint64_t tableAt = bigEndian(trailer + 24, 8);
    if (offsetSize < 1 || offsetSize > 8 || refSize < 1 || refSize > 8 || tableAt < 8 || tableAt > size - 32 ||
        count == 0 || count > (size - 32 - tableAt) / std::uint64_t(offsetSize) || top >= count)
        return false;
    struct Frame {
        std::uint64_t object, refsAt, refs, next;
        std::uint16_t below;  // deepest chain of containers found under it so far
    };
    // The references of a container object; false for anything else.
    auto container = [&](std::uint64_t object, Frame& f) {
        const std::uint64_t at = bigEndian(d + tableAt + object * std::uint64_t(offsetSize), offsetSize);
        if (at < 8 || at >= tableAt) return false;
        const int kind = d[at] >> 4;
        if (kind != 0xA && kind != 0xB && kind != 0xC && kind != 0xD) return false;
        std::uint64_t n = d[at] & 0xF, p = at + 1;
        if (n == 0xF) {  // the count follows as an integer object
            if (p >= tableAt || (d[p] >> 4) != 1 || (d[p] & 0xF) > 3) return false;
            const int bytes = 1 << (d[p] & 0xF);
            if (p + 1 + std::uint64_t(bytes) > tableAt) return false;
            n = bigEndian(d + p + 1, bytes);
            p += 1 + std::uint64_t(bytes);
        }
        if (kind == 0xD) n = n > (std::uint64_t(1) << 62) ? n : n * 2;  // keys, then values
        if (n > (tableAt - p) / std::uint64_t(refSize)) return false;
        f = {object, p, n, 0, 0};
        return true;
    };
    // Per object: 0 not seen, kOnPath while being walked, else 1 + its depth of containers.
    constexpr std::uint16_t kOnPath = 0xFFFF;
    std::vector<std::uint16_t> seen(static_cast<std::size_t>(count), 0);
    std::vector<Frame> path;
    Frame f{};
    if (!container(top, f)) return false;
    seen[top] = kOnPath;
    path.push_back(f);
    while (!path.empty()) {
        Frame& cur = path.back();
        if (cur.next == cur.refs) {
            const std::uint16_t depth = static_cast<std::uint16_t>(cur.below + 1);
            seen[cur.object] = static_cast<std::uint16_t>(depth + 1);
            path.pop_back();
            if (!path.empty() && path.back().below < depth) path.back().below = depth;
            continue;
        }
        const std::uint64_t child = bigEndian(d + cur.refsAt + cur.next * std::uint64_t(refSize), refSize);
        ++cur.next;
        if (child >= count || seen[child] == kOnPath) continue;  // libplist refuses these itself
        if (seen[child] != 0) {
            const std::uint16_t depth = static_cast<std::uint16_t>(seen[child] - 1);
            if (path.size() + depth > maxDepth) return true;
            if (cur.below < depth) cur.below = depth;
            continue;
        }
        if (!container(child, f)) {
            seen[child] = 1;  // no containers below a plain value
            continue;
        }
        seen[child] = kOnPath;
        path.push_back(f);
        if (path.size() > maxDepth) return true;
    }
    return false;
}

}  // namespace

// --- writing ----------------------------------------------------------------------------

struct KeyedArchiver::Impl {
    plist_t objects = plist_new_array();
    plist_t top = plist_new_dict();
    std::vector<plist_t> scopes{top};
    std::map<const Archivable*, std::uint64_t> objectUids;
    std::map<std::string, std::uint64_t> stringUids;
    std::map<std::vector<std::string>, std::uint64_t> classUids;
    bool finished = false;

    Impl() { plist_array_append_item(objects, plist_new_string("$null")); }
    ~Impl() {
        if (objects) plist_free(objects);
        if (top) plist_free(top);
    }
    std::uint64_t append(plist_t node) {
        std::uint64_t uid = plist_array_get_size(objects);
        plist_array_append_item(objects, node);
        return uid;
    }
    void set(std::string_view key, plist_t value) {
        if (finished) {
            plist_free(value);
            return;
        }
        plist_dict_set_item(scopes.back(), storedKey(key).c_str(), value);
    }
    std::uint64_t classUid(const std::vector<std::string>& names) {
        auto it = classUids.find(names);
        if (it != classUids.end()) return it->second;
        plist_t record = plist_new_dict();
        plist_t classes = plist_new_array();
        for (const auto& n : names) plist_array_append_item(classes, plist_new_string(n.c_str()));
        plist_dict_set_item(record, "$classes", classes);
        plist_dict_set_item(record, "$classname", plist_new_string(names.empty() ? "NSObject" : names.front().c_str()));
        std::uint64_t uid = append(record);
        classUids.emplace(names, uid);
        return uid;
    }
};

KeyedArchiver::KeyedArchiver() : m(std::make_unique<Impl>()) {}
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
    auto it = m->stringUids.find(*value);
    std::uint64_t uid;
    if (it != m->stringUids.end()) {
        uid = it->second;
    } else {
        // libplist strings end at the first NUL; such a text is cut there.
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
    m->objectUids.emplace(object, uid);
    m->set(key, plist_new_uid(uid));
    m->scopes.push_back(record);
    object->encodeWithCoder(*this);
    m->scopes.pop_back();
    plist_dict_set_item(record, "$class", plist_new_uid(m->classUid(object->archiveClassNames())));
}

std::vector<std::uint8_t> KeyedArchiver::finishEncoding() {
    if (m->finished) return {};
    m->finished = true;
    plist_t root = plist_new_dict();
    plist_dict_set_item(root, "$version", plist_new_uint(kArchiveVersion));
    plist_dict_set_item(root, "$archiver", plist_new_string(kArchiverName));
    plist_dict_set_item(root, "$top", m->top);
    plist_dict_set_item(root, "$objects", m->objects);
    m->top = nullptr;
    m->objects = nullptr;
    char* bin = nullptr;
    std::uint32_t length = 0;
    plist_to_bin(root, &bin, &length);
    std::vector<std::uint8_t> out;
    if (bin) out.assign(reinterpret_cast<std::uint8_t*>(bin), reinterpret_cast<std::uint8_t*>(bin) + length);
    plist_to_bin_free(bin);
    plist_free(root);
    return out;
}

// --- reading ----------------------------------------------------------------------------

std::unique_ptr<KeyedUnarchiver> KeyedUnarchiver::open(const void* data, std::size_t size, std::string* error) {
    auto refuse = [&](const char* why) -> std::unique_ptr<KeyedUnarchiver> {
        if (error) *error = why;
        return nullptr;
    };
    if (!data || size == 0) return refuse("empty");
    if (size > kMaxArchiveBytes) return refuse("too large");
    const char* bytes = static_cast<const char*>(data);
    plist_t root = nullptr;
    if (size >= 8 && std::memcmp(bytes, "bplist00", 8) == 0) {
        if (nestsTooDeeply(static_cast<const std::uint8_t*>(data), size, kMaxPlistNesting))
            return refuse("property list nested too deeply");
        plist_from_bin(bytes, static_cast<std::uint32_t>(size), &root);
    }
    else if ((size >= 5 && std::memcmp(bytes, "<?xml", 5) == 0) || (size >= 6 && std::memcmp(bytes, "<plist", 6) == 0))
        plist_from_xml(bytes, static_cast<std::uint32_t>(size), &root);
    else
        return refuse("not a property list");
    if (!root) return refuse("not a property list");
    std::unique_ptr<KeyedUnarchiver> u(new KeyedUnarchiver());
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
    u->m_objects = objects;
    u->m_objectCount = plist_array_get_size(objects);
    u->m_scopes.push_back(top);
    return u;
}

KeyedUnarchiver::~KeyedUnarchiver() {
    m_decoded.clear();
    if (m_root) plist_free(static_cast<plist_t>(m_root));
}

void KeyedUnarchiver::fail(std::string message) {
    if (!m_failed) m_error = std::move(message);
    m_failed = true;
}

void KeyedUnarchiver::finishDecoding() { m_scopes.clear(); }

void* KeyedUnarchiver::valueFor(std::string_view key) const {
    if (m_scopes.empty()) return nullptr;
    return plist_dict_get_item(static_cast<plist_t>(m_scopes.back()), storedKey(key).c_str());
}

bool KeyedUnarchiver::containsValueForKey(std::string_view key) const { return valueFor(key) != nullptr; }

void* KeyedUnarchiver::resolve(void* node, bool& isNil) {
    isNil = false;
    std::uint64_t uid = 0;
    if (!uidOf(static_cast<plist_t>(node), uid)) {
        fail("expected an object reference");
        return nullptr;
    }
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
    if (!std::isfinite(r) || r < -9.2e18 || r > 9.2e18) {
        fail("value of key \"" + std::string(key) + "\" is out of range");
        return 0;
    }
    return static_cast<std::int64_t>(r);
}

std::int32_t KeyedUnarchiver::decodeInt32(std::string_view key) {
    bool before = m_failed;
    std::int64_t v = decodeInt64(key);
    if (m_failed && !before) return 0;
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
    if (isNil || !target) return std::nullopt;
    if (plist_get_node_type(target) == PLIST_STRING) return stringOf(target);
    // A mutable string is archived as an object with its text under "NS.string".
    if (plist_get_node_type(target) == PLIST_DICT) {
        plist_t text = plist_dict_get_item(target, "NS.string");
        if (text && plist_get_node_type(text) == PLIST_STRING) return stringOf(text);
    }
    fail("value of key \"" + std::string(key) + "\" is not a string");
    return std::nullopt;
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
        return std::vector<std::uint8_t>(reinterpret_cast<const std::uint8_t*>(p),
                                         reinterpret_cast<const std::uint8_t*>(p) + len);
    }
    fail("value of key \"" + std::string(key) + "\" is not data");
    return std::nullopt;
}

KeyedUnarchiver::Entry KeyedUnarchiver::enterObject(std::string_view key, const char* className, std::uint64_t& uid) {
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
    if (m_inProgress.count(uid)) {
        fail("reference cycle");
        return Entry::None;
    }
    if (m_decoded.count(uid)) return Entry::AlreadyDecoded;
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
        for (std::uint32_t i = 0; i < n && !known; ++i) known = isString(plist_array_get_item(classes, i), className);
    }
    if (!known) {
        fail("object of class " + stringOf(name) + " where " + className + " was expected");
        return Entry::None;
    }
    m_inProgress.insert(uid);
    m_scopes.push_back(record);
    return Entry::Entered;
}

void KeyedUnarchiver::leaveObject(std::uint64_t uid) {
    m_inProgress.erase(uid);
    if (!m_scopes.empty()) m_scopes.pop_back();
}

std::shared_ptr<void> KeyedUnarchiver::cachedObject(std::uint64_t uid, std::type_index type) {
    auto it = m_decoded.find(uid);
    if (it == m_decoded.end() || it->second.first != type) {
        fail("one object read as two different classes");
        return nullptr;
    }
    return it->second.second;
}

void KeyedUnarchiver::rememberObject(std::uint64_t uid, std::type_index type, std::shared_ptr<void> object) {
    m_decoded.insert_or_assign(uid, std::make_pair(type, std::move(object)));
}

}  // namespace plat
