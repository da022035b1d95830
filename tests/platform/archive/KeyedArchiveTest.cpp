/*
 * Round-trips small records through KeyedArchiver and KeyedUnarchiver, and feeds the unarchiver
 * property lists built with libplist, written byte by byte or loaded from disk. Most tests turn an
 * object or a hand-built tree into bytes and pass them to readRecord or KeyedUnarchiver::open.
 * They then check either the decoded values or the exact reason for refusal. Refusal can come at
 * two stages: open rejects bytes that are no archive or exceed a bound, while a bad value, class
 * or reference may show only once an object is decoded. Tests that read the shared data folder
 * skip themselves when it is absent.
 */
#include "platform/archive/KeyedArchive.h"

#include <gtest/gtest.h>
#include <plist/plist.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>

namespace {

using plat::KeyedArchiver;
using plat::KeyedUnarchiver;

// A record shaped like the settings record: the value kinds the settings store uses.
struct Record : plat::Archivable {
    bool flag = false;
    std::int32_t size = 0, filter = 0;
    float smooth = 0, tone = 0;
    std::optional<std::string> id, oldPassword;

    // Must equal the first entry of archiveClassNames below: that list describes the class when
    // writing, and a record whose $class carries another name is refused when reading.
    static const char* archiveClassName() { return "CSettingDataCoder"; }
    std::vector<std::string> archiveClassNames() const override { return {"CSettingDataCoder", "NSObject"}; }
    // The keys here and in initWithCoder have to match letter for letter. A mistyped key would not
    // fail, because a missing key reads as nothing, and the field would quietly come back as its
    // default.
    void encodeWithCoder(KeyedArchiver& c) const override {
        c.encodeBool(flag, "Not First access");
        c.encodeInt32(size, "Upload Size");
        c.encodeInt32(filter, "Filter_Type");
        c.encodeString(id, "Picasa_ID");
        c.encodeFloat(smooth, "Beauty_Skin_Smooth");
        c.encodeFloat(tone, "Skin_Tone");
    }
    void initWithCoder(KeyedUnarchiver& c) {
        flag = c.decodeBool("Not First access");
        size = c.decodeInt32("Upload Size");
        filter = c.decodeInt32("Filter_Type");
        id = c.decodeString("Picasa_ID");
        // Read but never written: encodeWithCoder has no line for this key, so the value is found
        // only in files that already hold it and is dropped when the record is saved again.
        oldPassword = c.decodeString("Picasa_PW");
        smooth = c.decodeFloat("Beauty_Skin_Smooth");
        tone = c.decodeFloat("Skin_Tone");
    }
};

// A linked node, for shared references, cycles and depth.
struct Node : plat::Archivable {
    int value = 0;
    std::shared_ptr<Node> next, other;
    static const char* archiveClassName() { return "Node"; }
    std::vector<std::string> archiveClassNames() const override { return {"Node", "NSObject"}; }
    void encodeWithCoder(KeyedArchiver& c) const override {
        c.encodeInt32(value, "value");
        // Passes the bare pointer, null when there is no link. Two links to one node pass the same
        // address, which is what lets the archive hold that node once.
        c.encodeObject(next.get(), "next");
        c.encodeObject(other.get(), "other");
    }
    void initWithCoder(KeyedUnarchiver& c) {
        value = c.decodeInt32("value");
        // Decoding a link decodes the next node inside this call, so a chain of n nodes nests n
        // calls deep. That is why object depth has a bound of its own, apart from property list
        // nesting.
        next = c.decodeObject<Node>("next");
        other = c.decodeObject<Node>("other");
    }
};

// The key names the entry in $top under which the object is stored, and the reader must ask for
// the same one. The result is empty when the archiver refuses a value, for example text that is
// not UTF-8.
std::vector<std::uint8_t> archiveOf(const plat::Archivable& object, const char* key = "Data") {
    KeyedArchiver a;
    a.encodeObject(&object, key);
    return a.finishEncoding();
}

// What the settings store does with a file: nothing when it cannot be read.
std::shared_ptr<Record> readRecord(const std::vector<std::uint8_t>& bytes, std::string* why = nullptr) {
    // On failure open itself writes the reason into why. Later failures are kept in the unarchiver
    // and copied out below.
    auto u = KeyedUnarchiver::open(bytes, why);
    if (!u) return nullptr;
    auto r = u->decodeObject<Record>("Data");
    u->finishDecoding();
    // A bad value does not stop initWithCoder part way, so a record object may exist although one
    // of its fields was refused. Checking failed() after the whole decode drops such a record
    // instead of returning it half filled.
    if (u->failed()) {
        if (why) *why = u->error();
        return nullptr;
    }
    return r;
}

// --- building archives by hand, as the phone platform's archiver lays them out -----------

plist_t uid(std::uint64_t v) { return plist_new_uid(v); }

// Holds the skeleton of an archive. root owns the whole tree and the destructor frees it; top and
// objects only point into it, so they are good only while root still holds those nodes. Do not
// copy an Archive, since each copy would free the same root.
struct Archive {
    plist_t root = plist_new_dict();
    plist_t top = plist_new_dict();
    plist_t objects = plist_new_array();
    Archive() {
        plist_dict_set_item(root, "$version", plist_new_uint(100000));
        plist_dict_set_item(root, "$archiver", plist_new_string("NSKeyedArchiver"));
        plist_dict_set_item(root, "$top", top);
        plist_dict_set_item(root, "$objects", objects);
        // Takes slot 0, so a reference with uid 0 means nil and the first object added gets index
        // 1.
        plist_array_append_item(objects, plist_new_string("$null"));
    }
    ~Archive() { plist_free(root); }
    std::uint64_t count() const { return plist_array_get_size(objects); }
    // Hands the node over to the tree and returns its index, ready to be wrapped in uid(). The
    // caller may go on editing the node through its own pointer but must not free it.
    std::uint64_t add(plist_t node) {
        std::uint64_t n = plist_array_get_size(objects);
        plist_array_append_item(objects, node);
        return n;
    }
    std::vector<std::uint8_t> bin() const {
        char* b = nullptr;
        std::uint32_t len = 0;
        plist_to_bin(root, &b, &len);
        // The buffer belongs to libplist, so the bytes are copied out before it is released with
        // the matching free call.
        std::vector<std::uint8_t> out(b, b + len);
        plist_to_bin_free(b);
        return out;
    }
    std::vector<std::uint8_t> xml() const {
        char* b = nullptr;
        std::uint32_t len = 0;
        plist_to_xml(root, &b, &len);
        std::vector<std::uint8_t> out(b, b + len);
        plist_to_xml_free(b);
        return out;
    }
};

// The returned node has no owner yet; the caller must put it into a tree, usually with add, or it
// leaks.
plist_t classRecord(const char* name) {
    plist_t c = plist_new_dict();
    plist_t classes = plist_new_array();
    plist_array_append_item(classes, plist_new_string(name));
    plist_array_append_item(classes, plist_new_string("NSObject"));
    plist_dict_set_item(c, "$classes", classes);
    plist_dict_set_item(c, "$classname", plist_new_string(name));
    return c;
}

// An older settings file as the phone wrote it: record at 1, its strings, then the class.
struct PhoneSettingsFile : Archive {
    plist_t record = plist_new_dict();
    PhoneSettingsFile() {
        // The record goes into the tree while still empty and is filled through the pointer
        // afterwards. This order fixes the indices that other tests rely on: record 1, Picasa_ID
        // text 2, Picasa_PW text 3, class 4.
        plist_dict_set_item(top, "Data", uid(add(record)));
        plist_dict_set_item(record, "Not First access", plist_new_bool(1));
        plist_dict_set_item(record, "Upload Size", plist_new_uint(1));
        plist_dict_set_item(record, "Filter_Type", plist_new_uint(7));
        plist_dict_set_item(record, "Picasa_ID", uid(add(plist_new_string("someone@example.com"))));
        plist_dict_set_item(record, "Picasa_PW", uid(add(plist_new_string("old secret"))));
        plist_dict_set_item(record, "Beauty_Skin_Smooth", plist_new_real(0.6f));
        plist_dict_set_item(record, "Skin_Tone", plist_new_real(-50.0f));
        // The class is referenced by index like the strings, not stored inside the record. An
        // inline string or class would be a different layout.
        plist_dict_set_item(record, "$class", uid(add(classRecord("CSettingDataCoder"))));
    }
};

TEST(KeyedArchive, RoundTripKeepsEveryValueExactly) {
    Record r;
    r.flag = true;
    r.size = 1;
    r.filter = -7;  // unsigned fields go through the signed kind
    r.smooth = 0.6f;
    r.tone = -50.0f / 3.0f;
    r.id = "user@example.com";
    auto back = readRecord(archiveOf(r));
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->flag);
    EXPECT_EQ(back->size, 1);
    EXPECT_EQ(back->filter, -7);
    // Exact comparison is sound here: a real is held as a double, every float widens to a double
    // without loss, and narrowing it again gives the same float.
    EXPECT_EQ(back->smooth, 0.6f);
    EXPECT_EQ(back->tone, -50.0f / 3.0f);
    EXPECT_EQ(back->id, "user@example.com");
    EXPECT_FALSE(back->oldPassword);  // missing keys read as nothing

    Record empty;  // nil text and zeroes
    auto e = readRecord(archiveOf(empty));
    ASSERT_TRUE(e);
    EXPECT_FALSE(e->id);
    EXPECT_FALSE(e->flag);
    EXPECT_EQ(e->tone, 0.0f);
    r.id = "";
    // Compares an optional with "", so this holds only when a value is present and empty; a nil id
    // would fail.
    EXPECT_EQ(readRecord(archiveOf(r))->id, "");  // an empty text is not nil
}

// Parses the output with libplist directly instead of KeyedUnarchiver, so a layout mistake shared
// by writer and reader cannot cancel itself out.
TEST(KeyedArchive, WritesThePhonePlatformLayout) {
    Record r;
    r.id = "x";
    auto bytes = archiveOf(r);
    ASSERT_GE(bytes.size(), 8u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 8), "bplist00");
    plist_t root = nullptr;
    plist_from_bin(reinterpret_cast<const char*>(bytes.data()), static_cast<std::uint32_t>(bytes.size()), &root);
    ASSERT_TRUE(root);
    EXPECT_EQ(plist_string_val_compare(plist_dict_get_item(root, "$archiver"), "NSKeyedArchiver"), 0);
    EXPECT_EQ(plist_uint_val_compare(plist_dict_get_item(root, "$version"), 100000), 0);
    plist_t objects = plist_dict_get_item(root, "$objects");
    EXPECT_EQ(plist_string_val_compare(plist_array_get_item(objects, 0), "$null"), 0);
    plist_t top = plist_dict_get_item(root, "$top");
    EXPECT_EQ(plist_get_node_type(plist_dict_get_item(top, "Data")), PLIST_UID);
    // The first object encoded is expected straight after $null, at index 1.
    plist_t record = plist_array_get_item(objects, 1);
    EXPECT_EQ(plist_get_node_type(plist_dict_get_item(record, "Not First access")), PLIST_BOOLEAN);
    EXPECT_EQ(plist_get_node_type(plist_dict_get_item(record, "Upload Size")), PLIST_UINT);
    EXPECT_EQ(plist_get_node_type(plist_dict_get_item(record, "Beauty_Skin_Smooth")), PLIST_REAL);
    // The class index is taken from the record and followed, so the test does not depend on where
    // the writer places the class among the objects.
    uint64_t classUid = 0;
    plist_get_uid_val(plist_dict_get_item(record, "$class"), &classUid);
    plist_t cls = plist_array_get_item(objects, static_cast<uint32_t>(classUid));
    EXPECT_EQ(plist_string_val_compare(plist_dict_get_item(cls, "$classname"), "CSettingDataCoder"), 0);
    EXPECT_EQ(plist_array_get_size(plist_dict_get_item(cls, "$classes")), 2u);
    plist_free(root);
}

TEST(KeyedArchive, ReadsAnArchiveLaidOutByThePhonePlatform) {
    PhoneSettingsFile f;
    // The same tree goes through the binary and the XML form, and both must give the same record.
    for (const auto& bytes : {f.bin(), f.xml()}) {
        std::string why;
        auto r = readRecord(bytes, &why);
        ASSERT_TRUE(r) << why;
        EXPECT_TRUE(r->flag);
        EXPECT_EQ(r->filter, 7);
        EXPECT_EQ(r->id, "someone@example.com");
        EXPECT_EQ(r->oldPassword, "old secret");
        EXPECT_EQ(r->smooth, 0.6f);
        EXPECT_EQ(r->tone, -50.0f);
    }
}

TEST(KeyedArchive, MutableStringsAndNumbersOfOtherWidthsAreRead) {
    PhoneSettingsFile f;
    // A mutable string is an object of its own: a dictionary with the text under NS.string and a
    // $class reference, where a plain string is a bare string node.
    plist_t ms = plist_new_dict();
    plist_dict_set_item(ms, "NS.string", plist_new_string("mutable"));
    plist_dict_set_item(ms, "$class", uid(f.add(classRecord("NSMutableString"))));
    // Setting a key that exists replaces its value and frees the old node. Only the reference
    // goes; the first text stays at index 2, with nothing pointing to it.
    plist_dict_set_item(f.record, "Picasa_ID", uid(f.add(ms)));
    plist_dict_set_item(f.record, "Upload Size", plist_new_bool(1));        // a boolean read as a number
    plist_dict_set_item(f.record, "Beauty_Skin_Smooth", plist_new_uint(1));  // an integer read as a float
    auto r = readRecord(f.bin());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->id, "mutable");
    EXPECT_EQ(r->size, 1);
    EXPECT_EQ(r->smooth, 1.0f);
}

TEST(KeyedArchive, SharedObjectsAndSelfReferencesWhenWriting) {
    auto shared = std::make_shared<Node>();
    shared->value = 5;
    Node root;
    root.value = 1;
    root.next = shared;
    root.other = shared;
    auto u = KeyedUnarchiver::open(archiveOf(root, "root"));
    ASSERT_TRUE(u);
    auto back = u->decodeObject<Node>("root");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->next->value, 5);
    // Compares the pointers, not the values: both links must lead to the same decoded node.
    EXPECT_EQ(back->next, back->other);  // one object, not two copies

    // Writing an object that refers to itself terminates; reading it back is refused.
    auto loop = std::make_shared<Node>();
    loop->next = loop;
    auto bytes = archiveOf(*loop, "root");
    // The node owns itself through next, so without this reset it would never be freed. It has to
    // come after archiveOf, which needs the loop intact.
    loop->next.reset();
    auto u2 = KeyedUnarchiver::open(bytes);
    // open succeeds, since a loop made of uid references is a well-formed property list; the
    // refusal comes only when the object is decoded.
    ASSERT_TRUE(u2);
    EXPECT_FALSE(u2->decodeObject<Node>("root"));
    EXPECT_TRUE(u2->failed());
}

// The value is stored under "$class", the very key the archive uses for the class reference.
// Getting 42 back shows that both survive side by side in one record.
TEST(KeyedArchive, KeysBeginningWithDollarDoNotClashWithTheArchivesOwn) {
    struct Dollar : plat::Archivable {
        int v = 0;
        static const char* archiveClassName() { return "Dollar"; }
        std::vector<std::string> archiveClassNames() const override { return {"Dollar"}; }
        void encodeWithCoder(KeyedArchiver& c) const override { c.encodeInt32(v, "$class"); }
        void initWithCoder(KeyedUnarchiver& c) { v = c.decodeInt32("$class"); }
    } d;
    d.v = 42;
    auto u = KeyedUnarchiver::open(archiveOf(d, "d"));
    ASSERT_TRUE(u);
    auto back = u->decodeObject<Dollar>("d");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->v, 42);
}

// Each case damages a good phone-style file in one way; every one must read as "no file".
TEST(KeyedArchive, MalformedFilesReadAsNoFile) {
    struct Case {
        const char* what;
        std::function<void(PhoneSettingsFile&)> damage;
    };
    // The literal uids follow the layout of PhoneSettingsFile: 1 is the record itself, 2 the
    // Picasa_ID text, 0 is $null. Cases that replace $top or $objects free the nodes that f.top or
    // f.objects point to, which is fine only because bin() starts from root and nothing touches
    // those pointers afterwards.
    const std::vector<Case> cases = {
        {"wrong archiver", [](auto& f) { plist_dict_set_item(f.root, "$archiver", plist_new_string("Other")); }},
        {"archiver not a string", [](auto& f) { plist_dict_set_item(f.root, "$archiver", plist_new_uint(1)); }},
        {"unknown version", [](auto& f) { plist_dict_set_item(f.root, "$version", plist_new_uint(200000)); }},
        {"no $top", [](auto& f) { plist_dict_remove_item(f.root, "$top"); }},
        {"$top not a dictionary", [](auto& f) { plist_dict_set_item(f.root, "$top", plist_new_array()); }},
        {"$objects not an array", [](auto& f) { plist_dict_set_item(f.root, "$objects", plist_new_dict()); }},
        {"$objects without $null", [](auto& f) { plist_array_set_item(f.objects, plist_new_string("x"), 0); }},
        {"top reference out of range", [](auto& f) { plist_dict_set_item(f.top, "Data", uid(999)); }},
        {"top value not a reference", [](auto& f) { plist_dict_set_item(f.top, "Data", plist_new_uint(1)); }},
        {"top refers to a string", [](auto& f) { plist_dict_set_item(f.top, "Data", uid(2)); }},
        {"record without class", [](auto& f) { plist_dict_remove_item(f.record, "$class"); }},
        {"class reference out of range", [](auto& f) { plist_dict_set_item(f.record, "$class", uid(1u << 30)); }},
        {"class is $null", [](auto& f) { plist_dict_set_item(f.record, "$class", uid(0)); }},
        {"class record is a string", [](auto& f) { plist_dict_set_item(f.record, "$class", uid(2)); }},
        {"class of another name", [](auto& f) { plist_dict_set_item(f.record, "$class", uid(f.add(classRecord("Evil")))); }},
        {"class name not a string",
         [](auto& f) {
             // This class record lacks $classes as well, and its $classname is a number where text
             // is expected.
             plist_t c = plist_new_dict();
             plist_dict_set_item(c, "$classname", plist_new_uint(3));
             plist_dict_set_item(f.record, "$class", uid(f.add(c)));
         }},
        {"class refers to the record itself", [](auto& f) { plist_dict_set_item(f.record, "$class", uid(1)); }},
        {"integer where a number is a string", [](auto& f) { plist_dict_set_item(f.record, "Upload Size", plist_new_string("1")); }},
        {"integer out of 32 bits", [](auto& f) { plist_dict_set_item(f.record, "Filter_Type", plist_new_uint(1ull << 40)); }},
        {"float as data", [](auto& f) { plist_dict_set_item(f.record, "Skin_Tone", plist_new_data("abcd", 4)); }},
        {"bool as array", [](auto& f) { plist_dict_set_item(f.record, "Not First access", plist_new_array()); }},
        {"string stored inline", [](auto& f) { plist_dict_set_item(f.record, "Picasa_ID", plist_new_string("inline")); }},
        {"string reference out of range", [](auto& f) { plist_dict_set_item(f.record, "Picasa_ID", uid(12345)); }},
        {"string reference to a number", [](auto& f) { plist_dict_set_item(f.record, "Picasa_ID", uid(f.add(plist_new_uint(3)))); }},
        {"string reference to the record", [](auto& f) { plist_dict_set_item(f.record, "Picasa_PW", uid(1)); }},
        // One past the last object: the first reference that is out of range.
        {"top reference just past the objects", [](auto& f) { plist_dict_set_item(f.top, "Data", uid(f.count())); }},
        {"class reference just past the objects", [](auto& f) { plist_dict_set_item(f.record, "$class", uid(f.count())); }},
        {"string reference just past the objects", [](auto& f) { plist_dict_set_item(f.record, "Picasa_ID", uid(f.count())); }},
    };
    for (const auto& c : cases) {
        // A new file for each case, because damage changes the tree in place and would otherwise
        // add up from case to case.
        PhoneSettingsFile f;
        c.damage(f);
        std::string why;
        EXPECT_FALSE(readRecord(f.bin(), &why)) << c.what;
        // A refusal must also say why; an empty reason fails the case just as an accepted file
        // does.
        EXPECT_FALSE(why.empty()) << c.what;
    }
    // The undamaged file must read, or all the cases above could pass for a reason unrelated to
    // their damage.
    PhoneSettingsFile good;
    EXPECT_TRUE(readRecord(good.bin()));
}

TEST(KeyedArchive, CyclesAndDeepNestingAreRefused) {
    // Builds a chain of Node records linked through "next". The class sits at 1 and the records
    // start at 2, so depth 3 gives 2 -> 3 -> 4, and with cycle set 4 points back to 2. Depth 1
    // with a cycle is a record that refers to itself. No record has "other", which reads as null.
    auto chain = [](int depth, bool cycle) {
        Archive a;
        std::uint64_t cls = a.add(classRecord("Node"));
        std::vector<plist_t> records;
        std::uint64_t first = plist_array_get_size(a.objects);
        for (int i = 0; i < depth; ++i) {
            plist_t r = plist_new_dict();
            plist_dict_set_item(r, "$class", uid(cls));
            plist_dict_set_item(r, "value", plist_new_uint(static_cast<std::uint64_t>(i)));
            a.add(r);
            // These pointers are borrowed from the tree and stay valid until a goes out of scope,
            // after bin() has copied the bytes out.
            records.push_back(r);
        }
        for (int i = 0; i + 1 < depth; ++i) plist_dict_set_item(records[i], "next", uid(first + i + 1));
        if (cycle) plist_dict_set_item(records.back(), "next", uid(first));
        plist_dict_set_item(a.top, "root", uid(first));
        return a.bin();
    };
    struct Case { int depth; bool cycle; bool ok; };
    // The chain with exactly kMaxObjectDepth nodes must still read; 200 lies beyond the bound.
    const Case cases[] = {{1, false, true}, {20, false, true}, {1, true, false}, {3, true, false},
                          {KeyedUnarchiver::kMaxObjectDepth, false, true}, {200, false, false}};
    for (const auto& c : cases) {
        auto u = KeyedUnarchiver::open(chain(c.depth, c.cycle));
        // Even the cyclic and overlong chains open, because the records lie side by side in
        // $objects and the property list stays shallow. Only following the references reveals the
        // depth.
        ASSERT_TRUE(u);
        auto n = u->decodeObject<Node>("root");
        EXPECT_EQ(bool(n) && !u->failed(), c.ok) << c.depth << (c.cycle ? " cycle" : "");
    }
}

TEST(KeyedArchive, NotAnArchiveAtAll) {
    // In order: nothing, a bare binary header, a header followed by bytes that make no sense as a
    // trailer, plain text, and input one byte over the size limit.
    const std::vector<std::vector<std::uint8_t>> inputs = {
        {},
        {'b', 'p', 'l', 'i', 's', 't', '0', '0'},
        {'b', 'p', 'l', 'i', 's', 't', '0', '0', 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
        {'h', 'e', 'l', 'l', 'o'},
        std::vector<std::uint8_t>(KeyedUnarchiver::kMaxArchiveBytes + 1, 'b'),
    };
    for (const auto& in : inputs) EXPECT_FALSE(readRecord(in)) << in.size();
    Archive plainArray;  // a property list, but its root is no archive
    // Frees top and objects along with the root, so from here on only root may be used; bin() and
    // the destructor touch nothing else.
    plist_free(plainArray.root);
    plainArray.root = plist_new_array();
    EXPECT_FALSE(readRecord(plainArray.bin()));
    plist_free(plainArray.root);
    // Gives the destructor a live node to free; otherwise it would free the array a second time.
    plainArray.root = plist_new_dict();
}

// A binary property list of arrays nested `depth` deep, written byte by byte (libplist itself
// cannot write one this deep quickly).
std::vector<std::uint8_t> nestedArrays(std::uint32_t depth) {
    // Appends v in big-endian order, highest byte first, as the binary format stores its integers.
    // For example v = 258 with bytes = 4 gives 0, 0, 1, 2.
    auto be = [](std::vector<std::uint8_t>& out, std::uint64_t v, int bytes) {
        for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    std::vector<std::uint8_t> out{'b', 'p', 'l', 'i', 's', 't', '0', '0'};
    std::vector<std::uint64_t> offsets;
    // Object i is an array holding object i + 1, and the last object is a boolean, so there are
    // depth + 1 objects. With depth 2 they start at 8, 13 and 18 and the offset table at 19,
    // because each array takes one marker byte and a 4-byte reference.
    for (std::uint32_t i = 0; i <= depth; ++i) {
        offsets.push_back(out.size());
        if (i == depth) {
            out.push_back(0x09);  // true
        } else {
            out.push_back(0xA1);  // an array of one: the next object
            be(out, i + 1, 4);
        }
    }
    const std::uint64_t table = out.size();
    for (auto o : offsets) be(out, o, 4);
    // Starts the 32-byte trailer: six zero bytes, then the width of a table offset and of an
    // object reference, 4 bytes each, matching the be() calls above. The object count, the index
    // of the top object and the table's position follow.
    out.insert(out.end(), {0, 0, 0, 0, 0, 0, 4, 4});
    be(out, offsets.size(), 8);
    be(out, 0, 8);
    be(out, table, 8);
    return out;
}

TEST(KeyedArchive, DeeplyNestedPropertyListsAreRefusedBeforeParsing) {
    std::string why;
    // Both depths are refused too, but for a different reason, so the text of why is what tells
    // the nesting check apart from the archive check.
    for (std::uint32_t shallow : {10u, std::uint32_t(KeyedUnarchiver::kMaxPlistNesting)}) {
        EXPECT_FALSE(KeyedUnarchiver::open(nestedArrays(shallow), &why));
        EXPECT_EQ(why, "not a keyed archive") << shallow;  // parsed, and found to be no archive
    }
    // Deep nesting would keep the parser busy for a long time; it is refused at once.
    EXPECT_FALSE(KeyedUnarchiver::open(nestedArrays(KeyedUnarchiver::kMaxPlistNesting + 1), &why));
    EXPECT_EQ(why, "property list nested too deeply");
    EXPECT_FALSE(KeyedUnarchiver::open(nestedArrays(200000), &why));
    EXPECT_EQ(why, "property list builds too much");  // its object table alone is over the bound
    // Real archives are shallow and still open.
    PhoneSettingsFile good;
    EXPECT_TRUE(readRecord(good.bin()));
}

// Every truncation and a spread of byte changes of a real file: never a crash (run under the
// sanitizers), and whatever is read back is either refused or a complete record.
TEST(KeyedArchive, TruncatedAndCorruptedFilesNeverCrash) {
    PhoneSettingsFile f;
    const auto good = f.bin();
    // Cuts the file at every length from empty to one byte short. The trailer stands at the end of
    // a binary property list, so each cut loses at least part of it.
    for (std::size_t n = 0; n < good.size(); ++n) {
        std::vector<std::uint8_t> cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n));
        EXPECT_FALSE(readRecord(cut)) << n;
    }
    // The fixed seed makes the generator give the same numbers on every run, so a failing trial
    // can be repeated.
    std::mt19937 rng(1234);
    int refused = 0;
    for (int trial = 0; trial < 3000; ++trial) {
        auto bad = good;
        int flips = 1 + trial % 3;
        // Flips one bit of a random byte, one to three times per trial. Some trials still read as
        // a record, for instance when the flip turns one letter of a text into another.
        for (int k = 0; k < flips; ++k) bad[rng() % bad.size()] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
        refused += readRecord(bad) == nullptr;
    }
    EXPECT_GT(refused, 0);
}

}  // namespace

namespace {

// --- what a read may build -----------------------------------------------------------------

std::vector<std::uint8_t> fileBytes(const std::string& path) {
    // A file that cannot be opened gives an empty vector and no error, so callers check for that
    // first.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

const std::string kHostile = std::string(OMBRIX_SHARED_DATA_DIR) + "/hostile/";

// `levels` arrays of two, each holding the next one twice, and a string at the bottom that the
// last level also holds twice: a few bytes that parse into 2^(levels+1) nodes.
std::vector<std::uint8_t> sharedChildBomb(int levels, std::size_t leafBytes = 1) {
    std::vector<std::uint8_t> out{'b', 'p', 'l', 'i', 's', 't', '0', '0'};
    std::vector<std::uint64_t> offsets;
    auto be = [&](std::uint64_t v, int bytes) {
        for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    // Level i refers twice to object i + 1, so each level doubles the uses of everything below it.
    // With 12 levels a file of 207 bytes describes 4095 arrays and 4096 uses of the string, 8191
    // nodes in all.
    for (int i = 0; i < levels; ++i) {
        offsets.push_back(out.size());
        out.push_back(0xA2);
        be(std::uint64_t(i + 1), 4);
        be(std::uint64_t(i + 1), 4);
    }
    offsets.push_back(out.size());
    out.push_back(0x5F);  // an ASCII string whose length follows as a 4-byte integer
    out.push_back(0x12);
    be(leafBytes, 4);
    out.insert(out.end(), leafBytes, 'x');
    const std::uint64_t table = out.size();
    for (auto o : offsets) be(o, 4);
    out.insert(out.end(), {0, 0, 0, 0, 0, 0, 4, 4});
    be(offsets.size(), 8);
    be(0, 8);
    be(table, 8);
    return out;
}

TEST(KeyedArchive, SharedReferenceBombFilesAreRefusedBeforeTheyAreBuilt) {
    if (!std::filesystem::exists(kHostile)) GTEST_SKIP() << "no shared data";
    // The files that took 14 s and 3.5 GB, or ran out of memory: refused without being parsed.
    for (const char* name : {"bomb24.bplist", "bomb30.bplist"}) {
        const auto bytes = fileBytes(kHostile + name);
        ASSERT_FALSE(bytes.empty()) << name;
        std::string why;
        EXPECT_FALSE(KeyedUnarchiver::open(bytes, &why)) << name;
        EXPECT_EQ(why, "property list builds too much") << name;
    }
}

TEST(KeyedArchive, SharedReferenceBombsAreRefusedBeforeTheyAreBuilt) {
    // Where the bounds lie: each use of the shared child counts, for objects and for bytes.
    struct Case {
        int levels;
        std::size_t leafBytes;
        bool refused;
    };
    // The last two cases stay far below the object bound and test bytes alone: 8 uses of 65,536
    // bytes make 524,288, while 16 uses make 1,048,576 before their ends are counted.
    const Case cases[] = {
        {8, 1, false},           // 2^9 - 1 nodes
        {11, 1, false},          // 4095: just under kMaxBuiltObjects
        {12, 1, true},           // 8191
        {3, 1 << 16, false},     // eight uses of a 64 KB string
        {4, 1 << 16, true},      // sixteen uses, plus their ends: over kMaxBuiltBytes
    };
    for (const auto& c : cases) {
        std::string why;
        EXPECT_FALSE(KeyedUnarchiver::open(sharedChildBomb(c.levels, c.leafBytes), &why));  // no archive either way
        // Every case fails to open, as the root is an array; only the reason shows whether a bound
        // was hit or the list was parsed and found to be no archive.
        EXPECT_EQ(why == "property list builds too much", c.refused) << c.levels << " levels: " << why;
    }
}

// A property list in its XML form, written out by hand.
std::vector<std::uint8_t> xmlOf(const std::string& body) {
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                       "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                       "<plist version=\"1.0\">" + body + "</plist>\n";
    return {text.begin(), text.end()};
}

std::string repeat(const std::string& s, std::size_t n) {
    std::string out;
    out.reserve(s.size() * n);
    for (std::size_t i = 0; i < n; ++i) out += s;
    return out;
}

TEST(KeyedArchive, DeepOrLargeXmlPropertyListsAreRefusedBeforeTheyAreBuilt) {
    // The file of the hostile set's README, 200,000 arrays deep, made here and never kept: its
    // parsed tree used to overflow the stack when it was freed.
    const auto dir = std::filesystem::temp_directory_path() / ("ombrix-deep-xml-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto path = dir / "deep.plist";
    {
        const std::size_t n = 200000;
        // The stream is a temporary that is destroyed at the end of this statement, which flushes
        // and closes the file before it is read back below.
        std::ofstream(path) << "<?xml version=\"1.0\"?><plist version=\"1.0\">" << repeat("<array>", n)
                            << repeat("</array>", n) << "</plist>";
    }
    std::string why;
    EXPECT_FALSE(KeyedUnarchiver::open(fileBytes(path.string()), &why));
    EXPECT_EQ(why, "property list nested too deeply");
    std::filesystem::remove_all(dir);

    // The <plist> element takes up one level itself, so this many arrays reach the bound exactly
    // and one more passes it.
    const std::size_t deepest = KeyedUnarchiver::kMaxPlistNesting - 1;  // below <plist>
    struct Case {
        const char* what;
        std::string body;
        const char* why;
    };
    // The expected reason separates three outcomes: parsed but no archive, over a bound, and
    // malformed. In the cases with hidden closing tags, a scan that counted those tags would see
    // the depth go 1, 0, 1, 0 and never notice the real nesting.
    const Case cases[] = {
        {"at the nesting bound", repeat("<array>", deepest) + repeat("</array>", deepest), "not a keyed archive"},
        {"one past it", repeat("<array>", deepest + 1) + repeat("</array>", deepest + 1),
         "property list nested too deeply"},
        {"empty elements do not nest", repeat("<array>", deepest) + repeat("<array/><dict/>", 100) +
                                           repeat("</array>", deepest),
         "not a keyed archive"},
        // Closing tags inside comments, CDATA and quoted attributes close nothing.
        {"closing tags in comments", repeat("<array><!-- </array> -->", deepest + 1) + repeat("</array>", deepest + 1),
         "property list nested too deeply"},
        {"closing tags in text", repeat("<array><string><![CDATA[</array>]]><!--</array>--></string>", deepest + 1) +
                                     repeat("</array>", deepest + 1),
         "property list nested too deeply"},
        {"a quoted '/>' ends no tag", repeat("<array a=\"/>\">", deepest + 1) + repeat("</array>", deepest + 1),
         "property list nested too deeply"},
        {"too many elements", "<array>" + repeat("<true/>", KeyedUnarchiver::kMaxBuiltObjects) + "</array>",
         "property list builds too much"},
        {"unknown element", "<array><script>x</script></array>", "not a property list"},
        {"unclosed", "<array><array></array>", "not a property list"},
        {"mismatched", "<array></dict>", "not a property list"},
        {"cut-off comment", "<array><!-- </array>", "not a property list"},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(KeyedUnarchiver::open(xmlOf(c.body), &why)) << c.what;
        EXPECT_EQ(why, c.why) << c.what;
    }
    // An archive in the XML form, with a comment and text in CDATA, still reads.
    PhoneSettingsFile f;
    auto text = f.xml();
    std::string s(text.begin(), text.end());
    s.insert(s.find("<dict>"), "<!-- written by hand -->");
    const auto at = s.find("someone@example.com");
    ASSERT_NE(at, std::string::npos);
    // The 19 characters replaced are the whole address. It becomes plain text, a CDATA section and
    // plain text again, and the reader must join all three to get the same id.
    s.replace(at, 19, "some<![CDATA[one@example]]>.com");
    auto r = readRecord(std::vector<std::uint8_t>(s.begin(), s.end()), &why);
    ASSERT_TRUE(r) << why;
    EXPECT_EQ(r->id, "someone@example.com");
}

// --- text -----------------------------------------------------------------------------------

TEST(KeyedArchive, HostileFilesWithTextThatIsNotUtf8AreRefused) {
    if (!std::filesystem::exists(kHostile)) GTEST_SKIP() << "no shared data";
    // An album ID with a byte that is no UTF-8.
    for (const char* name : {"min_badutf8.plist", "bin_badutf8.plist"}) {
        const auto bytes = fileBytes(kHostile + name);
        ASSERT_FALSE(bytes.empty()) << name;
        std::string why;
        EXPECT_FALSE(readRecord(bytes, &why)) << name;
        // The reason names the key, so these files pass open and are refused when that one value
        // is decoded.
        EXPECT_EQ(why, "value of key \"Picasa_ID\" is not UTF-8 text") << name;
    }
}

TEST(KeyedArchive, TextThatIsNotUtf8IsRefusedOnReadAndOnWrite) {
    struct Case {
        const char* what;
        std::string text;
        bool valid;
    };
    // The invalid cases break different rules: C0 AF spells '/' (0x2F) in two bytes where one is
    // enough, ED A0 80 would be the surrogate U+D800, and F4 90 80 80 would be 0x110000, one past
    // the last code point.
    const Case cases[] = {
        {"ASCII", "user@example.com", true},
        {"two-byte", "Zo\xC3\xAB", true},
        {"three-byte", "\xE6\x97\xA5\xE6\x9C\xAC", true},
        {"four-byte", "\xF0\x9F\x98\x80", true},
        {"lone continuation", "\x82omeone", false},
        {"overlong slash", "\xC0\xAF", false},
        {"surrogate", "\xED\xA0\x80", false},
        {"above U+10FFFF", "\xF4\x90\x80\x80", false},
        {"cut-off sequence", "ab\xE6\x97", false},
        {"Latin-1", "Zo\xEB", false},
    };
    for (const auto& c : cases) {
        // Read: the bytes as a file holds them, in both forms (libplist's writer would mend or
        // mangle them, so a stand-in of the same length is written and then overwritten).
        PhoneSettingsFile f;
        // The length must equal that of the real text, because the bytes are overwritten in place
        // and the string length and offsets in the binary form have to stay true.
        const std::string standIn(c.text.size(), '#');
        plist_dict_set_item(f.record, "Picasa_ID", uid(f.add(plist_new_string(standIn.c_str()))));
        // Takes each element by value: the elements of a braced list are const, and the bytes are
        // edited below.
        for (auto bytes : {f.xml(), f.bin()}) {
            auto at = std::search(bytes.begin(), bytes.end(), standIn.begin(), standIn.end());
            ASSERT_NE(at, bytes.end());
            std::copy(c.text.begin(), c.text.end(), at);
            auto r = readRecord(bytes);
            EXPECT_EQ(bool(r), c.valid) << c.what;
            if (r) {
                EXPECT_EQ(r->id, c.text) << c.what;
            }
        }
        // Write: the archiver stores only what its reader takes back.
        Record rec;
        rec.id = c.text;
        auto written = archiveOf(rec);
        // The archiver reports refused text by returning no bytes at all, so no partial archive
        // comes out.
        EXPECT_EQ(written.empty(), !c.valid) << c.what;
        if (c.valid) {
            EXPECT_EQ(readRecord(written)->id, c.text) << c.what;
        }
    }
    // The phone platform writes other text as UTF-16. A surrogate without its pair is no text:
    // libplist leaves it out, and what is read is UTF-8 all the same.
    struct Utf16Case {
        std::uint8_t unit[2];
        const char* utf8;  // what it reads as
    };
    // Each unit is given high byte first. 00 E9 is U+00E9, which is C3 A9 in UTF-8; D8 00 and DC
    // 00 are a high and a low surrogate standing alone.
    const Utf16Case units[] = {{{0x00, 0xE9}, "\xC3\xA9"}, {{0xD8, 0x00}, ""}, {{0xDC, 0x00}, ""}};
    for (const auto& c : units) {
        PhoneSettingsFile f;
        plist_dict_set_item(f.record, "Picasa_ID", uid(f.add(plist_new_string("#%"))));
        auto bytes = f.bin();
        const std::uint8_t standIn[] = {0x52, '#', '%'};  // an ASCII string of two
        auto at = std::search(bytes.begin(), bytes.end(), std::begin(standIn), std::end(standIn));
        ASSERT_NE(at, bytes.end());
        // Marker 0x52 means two ASCII characters and 0x61 one UTF-16 unit. Both take three bytes
        // with the marker, so no offset in the file moves.
        at[0] = 0x61;  // a UTF-16 string of one unit, in the same two bytes
        at[1] = c.unit[0];
        at[2] = c.unit[1];
        auto r = readRecord(bytes);
        ASSERT_TRUE(r) << int(c.unit[0]);
        // For the lone surrogates the id must be present and empty; a nil id would not equal "".
        EXPECT_EQ(r->id, c.utf8) << int(c.unit[0]);
    }
    Record withNul;  // a NUL would cut the text short in the file
    // The length is given explicitly, since building the string from the literal alone would stop
    // at the NUL and leave just "a".
    withNul.id = std::string("a\0b", 3);
    EXPECT_TRUE(archiveOf(withNul).empty());
}

}  // namespace
