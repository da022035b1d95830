// Keyed archives (binary and XML property lists): opening and decoding stay within the reader's
// bounds, and a record that decodes is written back as an archive that reads to the same values.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "platform/archive/KeyedArchive.h"

namespace {

// A record with one value of every kind under the settings file's keys, and a nested record.
struct Record : plat::Archivable {
    static const char* archiveClassName() { return "CSettingDataCoder"; }
    std::vector<std::string> archiveClassNames() const override { return {"CSettingDataCoder", "NSObject"}; }

    bool flag = false;
    std::int32_t small = 0;
    std::int64_t large = 0;
    float single = 0;
    double real = 0;
    std::optional<std::string> text, other;
    std::optional<std::vector<std::uint8_t>> bytes;
    std::shared_ptr<Record> child;

    void initWithCoder(plat::KeyedUnarchiver& c) {
        flag = c.decodeBool("Not First access");
        small = c.decodeInt32("Upload Size");
        large = c.decodeInt64("Filter_Type");
        single = c.decodeFloat("Beauty_Skin_Smooth");
        real = c.decodeDouble("Skin_Tone");
        text = c.decodeString("Picasa_ID");
        other = c.decodeString("Picasa_PW");
        bytes = c.decodeData("Data");
        child = c.decodeObject<Record>("Child");
    }
    void encodeWithCoder(plat::KeyedArchiver& c) const override {
        c.encodeBool(flag, "Not First access");
        c.encodeInt32(small, "Upload Size");
        c.encodeInt64(large, "Filter_Type");
        c.encodeFloat(single, "Beauty_Skin_Smooth");
        c.encodeDouble(real, "Skin_Tone");
        c.encodeString(text, "Picasa_ID");
        c.encodeString(other, "Picasa_PW");
        if (bytes) c.encodeData(*bytes, "Data");
        c.encodeObject(child.get(), "Child");
    }
};

bool sameBits(double a, double b) { return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0; }

bool same(const Record* a, const Record* b, int depth) {
    if (!a || !b) return a == b;
    if (depth > plat::KeyedUnarchiver::kMaxObjectDepth + 1) return false;
    return a->flag == b->flag && a->small == b->small && a->large == b->large && sameBits(a->single, b->single) &&
           sameBits(a->real, b->real) && a->text == b->text && a->other == b->other && a->bytes == b->bytes &&
           same(a->child.get(), b->child.get(), depth + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string error;
    auto reader = plat::KeyedUnarchiver::open(data, size, &error);
    if (!reader) {
        FUZZ_CHECK(!error.empty());
        return 0;
    }
    reader->containsValueForKey("Data");
    std::shared_ptr<Record> record = reader->decodeObject<Record>("Data");
    const bool failed = reader->failed();
    reader->finishDecoding();
    if (failed || !record) return 0;

    // What was read is written, and the written archive reads back to the same record.
    plat::KeyedArchiver writer;
    writer.encodeObject(record.get(), "Data");
    const std::vector<std::uint8_t> written = writer.finishEncoding();
    auto again = plat::KeyedUnarchiver::open(written, &error);
    FUZZ_CHECK(again);
    std::shared_ptr<Record> back = again->decodeObject<Record>("Data");
    FUZZ_CHECK(!again->failed());
    FUZZ_CHECK(same(record.get(), back.get(), 0));
    return 0;
}
