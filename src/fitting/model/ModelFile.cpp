/*
 * Serialises a shape model to the binary file and parses it back, both through the single field
 * list ZEVModelFields. Writing gathers the fields in memory with FieldWriter and opens the path
 * only once they prove consistent; reading uses FieldReader, which spends a budget of bytes that
 * starts at the file's length. Each step answers true or false, and the first false ends the walk.
 */
#include "fitting/model/ModelFile.h"

#include <bit>
#include <climits>
#include <cstdint>
#include <fstream>

static_assert(std::endian::native == std::endian::little, "the model file is little-endian");

namespace {
// After false, acc may hold a wrapped sum, so the caller must give up the calculation, as
// ZEVModelFileSize does.
bool mulAdd(std::int64_t& acc, std::int64_t a, std::int64_t b) {
    std::int64_t p = 0;
    if (__builtin_mul_overflow(a, b, &p)) return false;
    return !__builtin_add_overflow(acc, p, &acc);
}
}  // namespace

// Example: N = 60, M = 0, E = 1, P = 17, L = 1 gives 41 + 960 + 24 + 960 + 60 * 306 * 8 = 148865
// bytes, where 306 = 17 + 17 * 17 is the reals of one point on one level.
std::int64_t ZEVModelFileSize(std::int64_t N, std::int64_t M, std::int64_t E, std::int64_t P, std::int64_t L) {
    if (N < 0 || M < 0 || E < 0 || P < 0 || L < 0) return -1;
    // signature, N, A, B, M, E, P, L: 8 ints; reference width: 1 real; bilinear: 1 byte.
    std::int64_t size = 8 * 4 + 8 + 1;
    std::int64_t perPoint = 0, p2 = 0;
    if (!mulAdd(perPoint, P, 1) || __builtin_mul_overflow(P, P, &p2) || __builtin_add_overflow(perPoint, p2, &perPoint))
        return -1;
    std::int64_t levelReals = 0, ln = 0;
    if (__builtin_mul_overflow(L, N, &ln) || !mulAdd(levelReals, ln, perPoint)) return -1;
    std::int64_t en = 0;
    if (__builtin_mul_overflow(E, N, &en)) return -1;
    if (!mulAdd(size, N, 16) || !mulAdd(size, M, 8) || !mulAdd(size, E, 24) || !mulAdd(size, en, 16) ||
        !mulAdd(size, levelReals, 8))
        return -1;
    return size;
}

namespace {

// Writes the fields into a byte string, checking that the data's sizes agree with its counts.
class FieldWriter {
public:
    bool word(std::int32_t v) {
        put(&v, 4);
        return true;
    }
    bool real(double v) {
        put(&v, 8);
        return true;
    }
    bool byte(std::uint8_t v) {
        bytes_.push_back(static_cast<char>(v));
        return true;
    }
    // Sets n from the data in hand, and later fields are checked against it: a mean of 121 values
    // gives N = 60, and reals then refuses 121 against 120.
    bool count(std::int32_t& n, std::size_t have, std::int64_t) {
        if (have > std::size_t(INT32_MAX)) return false;
        n = static_cast<std::int32_t>(have);
        return word(n);
    }
    bool reals(const std::vector<double>& v, std::int64_t n) {
        if (n < 0 || v.size() != std::size_t(n)) return false;
        put(v.data(), v.size() * 8);
        return true;
    }
    bool pairs(const std::vector<std::pair<std::int32_t, std::int32_t>>& v, std::int64_t n) {
        if (n < 0 || v.size() != std::size_t(n)) return false;
        for (const auto& pr : v) {
            word(pr.first);
            word(pr.second);
        }
        return true;
    }
    bool matrix(const cv::Mat& m, std::int64_t rows, std::int64_t cols) {
        if (m.rows != rows || m.cols != cols || m.type() != CV_64F) return false;
        for (int r = 0; r < m.rows; ++r) put(m.ptr<double>(r), std::size_t(m.cols) * 8);
        return true;
    }
    template <class T>
    bool levels(const std::vector<std::vector<T>>& v, std::int64_t levels, std::int64_t points) {
        // Keeps the [level][point] indexing of ZEVModelFields in range; the sizes of the single
        // profiles and matrices are checked when reals and matrix reach them.
        if (v.size() != std::size_t(levels)) return false;
        for (const auto& level : v)
            if (level.size() != std::size_t(points)) return false;
        return true;
    }
    bool finished() const { return true; }
    const std::string& bytes() const { return bytes_; }

private:
    void put(const void* p, std::size_t n) { bytes_.append(static_cast<const char*>(p), n); }
    std::string bytes_;
};

// Reads the fields, checking every count against the bytes left before anything is allocated.
class FieldReader {
public:
    FieldReader(std::istream& in, std::int64_t remaining) : in_(in), remaining_(remaining) {}

    bool word(std::int32_t& v) { return get(&v, 4); }
    bool real(double& v) { return get(&v, 8); }
    bool byte(std::uint8_t& v) { return get(&v, 1); }
    bool count(std::int32_t& n, std::size_t, std::int64_t bytesEach) {
        // Items of no bytes (no points, no profile) make no model and could be counted without end.
        std::int64_t total = 0;
        // With 1000 bytes left and 16 bytes each, a count of 62 passes (992) and 63 is refused
        // (1008).
        return word(n) && n >= 0 && bytesEach > 0 && !__builtin_mul_overflow(std::int64_t(n), bytesEach, &total) &&
               total <= remaining_;
    }
    bool reals(std::vector<double>& v, std::int64_t n) {
        if (n < 0 || n > remaining_ / 8) return false;
        v.resize(std::size_t(n));
        return get(v.data(), std::size_t(n) * 8);
    }
    bool pairs(std::vector<std::pair<std::int32_t, std::int32_t>>& v, std::int64_t n) {
        if (n < 0 || n > remaining_ / 8) return false;
        v.resize(std::size_t(n));
        for (auto& pr : v)
            if (!word(pr.first) || !word(pr.second)) return false;
        return true;
    }
    bool matrix(cv::Mat& m, std::int64_t rows, std::int64_t cols) {
        // Tested by division so that rows * cols * 8 cannot overflow; cols = 0 skips the division.
        // With 17 columns, 2312 bytes left allow 17 rows, 2311 only 16.
        if (rows < 0 || cols < 0 || rows > INT_MAX || cols > INT_MAX || (cols && rows > remaining_ / 8 / cols))
            return false;
        m.create(int(rows), int(cols), CV_64F);
        for (int r = 0; r < m.rows; ++r)
            if (!get(m.ptr<double>(r), std::size_t(m.cols) * 8)) return false;
        return true;
    }
    template <class T>
    bool levels(std::vector<std::vector<T>>& v, std::int64_t levels, std::int64_t points) {
        // The counts were checked against the bytes left: a level block takes more than a point.
        v.assign(std::size_t(levels), std::vector<T>(std::size_t(points)));
        return true;
    }
    bool finished() const { return remaining_ == 0; }

private:
    // Two limits apply: the stated length, and the stream itself, whose short read sets its fail
    // state. After false the budget may no longer match the stream position, so reading must stop.
    bool get(void* p, std::size_t n) {
        if (std::int64_t(n) > remaining_) return false;
        remaining_ -= std::int64_t(n);
        in_.read(static_cast<char*>(p), static_cast<std::streamsize>(n));
        return static_cast<bool>(in_);
    }
    std::istream& in_;
    std::int64_t remaining_;
};

}  // namespace

// On false the model may already hold the fields read before the failure, so read into a fresh
// object, as LoadModelFromFile does.
bool ReadZEVModelFile(std::istream& in, std::int64_t length, ZEVModelData* model) {
    if (!model || length < 0) return false;
    FieldReader reader(in, length);
    return ZEVModelFields(reader, *model);
}

bool WriteZEVModelFile(const std::string& path, const ZEVModelData& m) {
    FieldWriter writer;
    // Comes before the open, which truncates: a refused model leaves an existing file as it was.
    if (!ZEVModelFields(writer, m)) return false;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(writer.bytes().data(), static_cast<std::streamsize>(writer.bytes().size()));
    // Closing flushes the buffer, so a late write error still shows in the returned state.
    out.close();
    return static_cast<bool>(out);
}
