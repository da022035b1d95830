#pragma once
// Keyed archives in the phone platform's binary property-list layout:
//     { "$archiver": "NSKeyedArchiver", "$version": 100000,
//       "$top": { key: UID, ... },
//       "$objects": [ "$null", { "$class": UID, key: value-or-UID, ... }, "a string",
//                     { "$classname": "Name", "$classes": ["Name", "NSObject"] }, ... ] }
// Numbers and booleans sit in the object's own record; strings and objects are references
// (UIDs) into "$objects", with UID 0 ("$null") for nil. Files written by the phone platform's
// archiver are read, and files written here are read by it.
//
// Archives come from outside the program and are not trusted. Before a property list (binary or
// XML) is parsed, its bytes are measured: one nested deeper than kMaxPlistNesting, or one whose
// parsed tree would hold more than kMaxBuiltObjects objects or kMaxBuiltBytes bytes of text and
// data, is refused without being built. A binary list may refer to one object from many places
// and the parser builds a copy for every use, so each use counts. The decoder then checks every
// reference against the object table, refuses reference cycles and objects nested deeper than
// kMaxObjectDepth, text that is not UTF-8 or holds a NUL, and a value of the wrong kind. Any such
// fault marks the whole decoding as failed (failed()); the caller then treats the file as unreadable.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace plat {

class KeyedArchiver;
class KeyedUnarchiver;

// An object that can be written into a keyed archive.
class Archivable {
public:
    virtual ~Archivable() = default;
    // The class names of the class record, the object's own class first, e.g.
    // {"CSettingDataCoder", "NSObject"}.
    virtual std::vector<std::string> archiveClassNames() const = 0;
    virtual void encodeWithCoder(KeyedArchiver& coder) const = 0;
};

class KeyedArchiver {
public:
    KeyedArchiver();
    ~KeyedArchiver();
    KeyedArchiver(const KeyedArchiver&) = delete;
    KeyedArchiver& operator=(const KeyedArchiver&) = delete;

    void encodeBool(bool value, std::string_view key);
    void encodeInt32(std::int32_t value, std::string_view key);
    void encodeInt64(std::int64_t value, std::string_view key);
    void encodeFloat(float value, std::string_view key);
    void encodeDouble(double value, std::string_view key);
    void encodeData(const std::vector<std::uint8_t>& bytes, std::string_view key);
    // A string object; nothing encodes nil. The text must be UTF-8 without NUL (what the reader
    // accepts); other text fails the archiver.
    void encodeString(const std::optional<std::string>& value, std::string_view key);
    // An object; nullptr encodes nil. The same object encoded twice is stored once.
    void encodeObject(const Archivable* object, std::string_view key);

    // Whether encodeString can store the text: UTF-8 without NUL.
    static bool canEncodeText(std::string_view text);

    // The archive as a binary property list; empty when a value could not be stored (see
    // encodeString). The archiver is finished afterwards.
    std::vector<std::uint8_t> finishEncoding();

private:
    struct Impl;
    std::unique_ptr<Impl> m;
};

class KeyedUnarchiver {
public:
    static constexpr std::size_t kMaxArchiveBytes = std::size_t(16) << 20;
    static constexpr int kMaxObjectDepth = 32;
    // Containers of the property list itself nest only a few levels in an archive.
    static constexpr std::size_t kMaxPlistNesting = 64;
    // What parsing one archive may build: objects (each use of a shared one counted) and bytes
    // of text and data. An archive of settings builds under a hundred objects and a few hundred
    // bytes; libplist takes about half a microsecond an object.
    static constexpr std::uint64_t kMaxBuiltObjects = 1 << 12;
    static constexpr std::uint64_t kMaxBuiltBytes = std::uint64_t(1) << 20;

    // Nothing when the bytes are not a keyed archive (too large, nested too deeply or building
    // too much, not a property list, wrong archiver or version, malformed tables); *error says why.
    [[nodiscard]] static std::unique_ptr<KeyedUnarchiver> open(const void* data, std::size_t size,
                                                               std::string* error = nullptr);
    [[nodiscard]] static std::unique_ptr<KeyedUnarchiver> open(const std::vector<std::uint8_t>& bytes,
                                                               std::string* error = nullptr) {
        return open(bytes.data(), bytes.size(), error);
    }
    ~KeyedUnarchiver();

    bool containsValueForKey(std::string_view key) const;
    // Missing keys give NO, 0, 0.0 and nothing; a value of another kind fails the decoding.
    bool decodeBool(std::string_view key);
    std::int32_t decodeInt32(std::string_view key);
    std::int64_t decodeInt64(std::string_view key);
    float decodeFloat(std::string_view key);
    double decodeDouble(std::string_view key);
    std::optional<std::vector<std::uint8_t>> decodeData(std::string_view key);
    std::optional<std::string> decodeString(std::string_view key);

    // An object of class T, which names its class with a static archiveClassName() and reads
    // itself in initWithCoder(KeyedUnarchiver&). The class record must name that class. The
    // same reference decoded twice gives the same object.
    template <class T>
    std::shared_ptr<T> decodeObject(std::string_view key) {
        std::uint64_t uid = 0;
        const Entry entry = enterObject(key, T::archiveClassName(), uid);
        if (entry == Entry::None) return nullptr;
        if (entry == Entry::AlreadyDecoded) return std::static_pointer_cast<T>(cachedObject(uid, typeid(T)));
        auto object = std::make_shared<T>();
        object->initWithCoder(*this);
        rememberObject(uid, typeid(T), object);
        leaveObject(uid);
        return failed() ? nullptr : object;
    }

    // Ends decoding; further calls find nothing.
    void finishDecoding();
    bool failed() const { return m_failed; }
    const std::string& error() const { return m_error; }

private:
    KeyedUnarchiver() = default;
    void fail(std::string message);
    // The value stored under the key in the object being decoded, or null when missing.
    void* valueFor(std::string_view key) const;
    enum class Entry { None, Entered, AlreadyDecoded };
    // Resolves a reference under the key to an object record of the named class and makes it
    // the object being decoded (Entered), or finds it decoded before. None for nil, a missing
    // key and any fault.
    Entry enterObject(std::string_view key, const char* className, std::uint64_t& uid);
    void leaveObject(std::uint64_t uid);
    // The object decoded before under this reference; a failure when it was of another type.
    std::shared_ptr<void> cachedObject(std::uint64_t uid, std::type_index type);
    void rememberObject(std::uint64_t uid, std::type_index type, std::shared_ptr<void> object);
    // The object-table entry a reference points to, or null (with a failure for a bad one).
    void* resolve(void* node, bool& isNil);
    bool numberValue(std::string_view key, double& real, std::int64_t& integer, bool& isReal);

    void* m_root = nullptr;     // plist_t of the whole archive
    void* m_objects = nullptr;  // plist_t "$objects"
    std::uint32_t m_objectCount = 0;
    std::vector<void*> m_scopes;  // records being decoded; the first is "$top"
    std::unordered_set<std::uint64_t> m_inProgress;
    std::unordered_map<std::uint64_t, std::pair<std::type_index, std::shared_ptr<void>>> m_decoded;
    bool m_failed = false;
    std::string m_error;
};

}  // namespace plat
