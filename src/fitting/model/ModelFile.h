#pragma once
// The binary shape-model file ("Model.zev"). All integers are signed 32-bit and all reals 64-bit
// IEEE floats, little-endian, one after the other with no padding; a matrix is its elements in
// row-major order with no header. N points, M pairs, E shape modes, P profile length, L levels:
//
//   int32  signature 0x3BAB4795        int32  N          2N reals  mean shape x0, y0, x1, y1, ...
//   int32  reference point A           int32  reference point B
//   int32  M                           M x (int32, int32) pairs
//   real   reference width             int32  E
//   E reals mode values                E x 2N reals shape modes (row k = mode k)
//   E reals parameter centres          E reals parameter half-ranges
//   int32  P                           1 byte bilinear (0 nearest, other bilinear)   int32 L
//   L level blocks, the first for level L-1 (coarsest), the last for level 0 (finest); each holds
//   N mean profiles (1 x P) and then N distance matrices (P x P), in point order.
//
// Only the first 17 values of a mean profile and the top-left 17 x 17 block of a distance matrix
// are used. The loader requires N >= 60, P >= 17, L >= 1, E >= 1, M >= 0, 0 <= A, B < N, x of B
// greater than x of A in the mean shape, a positive reference width, and a file of exactly the
// length these counts give.
#include <cstdint>
#include <istream>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

constexpr int kZEVModelMinPoints = 60;
constexpr int kZEVModelMinProfile = 17;

// Length in bytes of a model file with these counts; -1 when it would not fit in 63 bits.
std::int64_t ZEVModelFileSize(std::int64_t N, std::int64_t M, std::int64_t E, std::int64_t P, std::int64_t L);

// Everything a model file holds, for the programs that write one.
struct ZEVModelData {
    std::int32_t signature = 0x3BAB4795;
    std::vector<double> mean;                        // 2N
    std::int32_t refIndexA = 0, refIndexB = 0;
    std::vector<std::pair<std::int32_t, std::int32_t>> mesh;
    double refWidth = 0;
    std::vector<double> modeValues;                  // E
    cv::Mat eigenVectors;                            // E x 2N, CV_64F
    std::vector<double> paramCenter, paramRange;     // E each
    std::int32_t profLength = 17;                    // P
    std::uint8_t bilinear = 1;
    // [level][point], level 0 the finest; written coarsest first.
    std::vector<std::vector<std::vector<double>>> meanProfiles;  // each P values
    std::vector<std::vector<cv::Mat>> distanceMatrices;          // each P x P, CV_64F
};

// Writes the file; false when it cannot be written or the data's sizes disagree (nothing is
// written then).
[[nodiscard]] bool WriteZEVModelFile(const std::string& path, const ZEVModelData& model);

// Reads a whole file of `length` bytes from `in`: true when every field was read and no byte is
// left over. Counts are checked against the bytes left before anything is allocated; the
// values themselves are not checked (the loader does that).
[[nodiscard]] bool ReadZEVModelFile(std::istream& in, std::int64_t length, ZEVModelData* model);

// The file's fields in order, the one description the reader and the writer follow: Io reads
// into `m` or writes from it (Data is then const). A count names the bytes one of its items
// takes in the file, so that the reader refuses a count the file cannot hold before allocating.
template <class Io, class Data>
bool ZEVModelFields(Io& io, Data& m) {
    std::int32_t N = 0, M = 0, E = 0, L = 0;
    if (!io.word(m.signature) || !io.count(N, m.mean.size() / 2, 16) || !io.reals(m.mean, 2 * std::int64_t(N)))
        return false;
    if (!io.word(m.refIndexA) || !io.word(m.refIndexB) || !io.count(M, m.mesh.size(), 8) || !io.pairs(m.mesh, M))
        return false;
    if (!io.real(m.refWidth) || !io.count(E, m.modeValues.size(), 24 + 16 * std::int64_t(N)) ||
        !io.reals(m.modeValues, E) || !io.matrix(m.eigenVectors, E, 2 * std::int64_t(N)) ||
        !io.reals(m.paramCenter, E) || !io.reals(m.paramRange, E))
        return false;
    if (!io.word(m.profLength) || !io.byte(m.bilinear)) return false;
    const std::int64_t P = m.profLength;
    const std::int64_t withLevel = ZEVModelFileSize(N, 0, 0, P, 1), none = ZEVModelFileSize(N, 0, 0, 0, 0);
    const std::int64_t levelBytes = withLevel < 0 ? -1 : withLevel - none;
    if (!io.count(L, m.meanProfiles.size(), levelBytes) || !io.levels(m.meanProfiles, L, N) ||
        !io.levels(m.distanceMatrices, L, N))
        return false;
    // Coarsest level first.
    for (std::int32_t l = L - 1; l >= 0; --l) {
        for (std::int32_t i = 0; i < N; ++i)
            if (!io.reals(m.meanProfiles[l][i], P)) return false;
        for (std::int32_t i = 0; i < N; ++i)
            if (!io.matrix(m.distanceMatrices[l][i], P, P)) return false;
    }
    return io.finished();
}
